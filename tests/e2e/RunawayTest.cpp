#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

// Values that make the simulation leave the finite numbers, search without
// end or outgrow the memory: refused before the run (255, naming the key)
// where that can be known, otherwise the run stops with status 1 naming
// species, quantity and day, and its manifest says "failed". No output ever
// holds a number that is not finite.

namespace fs = boost::filesystem;

namespace {
// The binary under test, not this driver, carries the sanitizers.
#if defined(EDAPHON_BINARY_SANITIZED)
constexpr bool kSanitizedBinary = true;
#else
constexpr bool kSanitizedBinary = false;
#endif
bool holdsNonFinite(const std::string& text) {
    for (const char* word : {"nan", "inf"}) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
            if (startsWord) {
                return true;
            }
        }
    }
    return false;
}
}  // namespace

TEST(Runaway, RunsThatLeaveTheFiniteNumbersStopFailedNamingWhatAndWhen) {
    const struct {
        const char* key;
        const char* value;
        int status;
        const char* message;  // for status 1, after "on day N the ..."
    } cases[] = {
        {"world.life.fungi.0.NORMALIZATION_B", "1E5", 255, "(\"world.life.fungi[0].NORMALIZATION_B\")"},
        {"world.life.fungi.0.maxRScale", "1.7976931348623157e308", 255, "(\"world.life.fungi[0].maxRScale\")"},
        {"world.life.animals.0.maxSearchAreaT", "2.2250738585072014e-308", 1, "animal species Folsomia candida:"},
        {"world.life.animals.0.maxVoracityT", "4.9e-324", 1, "animal species Folsomia candida:"},
        // Days that would never end: the search area explodes with them.
        {"world.soil.temperature", "2147483648", 1, "animal species Folsomia candida: search area"},
        // A condition factor far below 0 made the metabolism pay the animals
        // and their clutches endless: refused before the run.
        {"world.life.animals.0.minCondition", "-2147483649", 255, "(\"world.life.animals[0].minCondition\")"},
        // Clutches that would take the day without end.
        {"world.life.animals.0.keepForSurv", "-2147483648", 1,
         "animal species Folsomia candida: clutch of animal"},
        // Memory that outgrows what the run may use (limited below): clutches
        // within their bound, but of hundreds of thousands of eggs.
        {"world.life.animals.0.keepForSurv", "-2000000", 1, "need more memory than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // A sanitized binary cannot start under the address-space limit below,
        // and keeps no memory cap of its own.
        if (kSanitizedBinary && std::string(c.message) == "need more memory than") {
            continue;
        }
        RunDir dir;
        ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
        // Array elements by position: the builder's paths have no brackets.
        auto& tree = config.tree();
        std::string key = c.key;
        boost::property_tree::ptree* node = &tree;
        std::size_t start = 0;
        for (std::size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1) {
            const std::string part = key.substr(start, dot - start);
            if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
                auto it = node->begin();
                std::advance(it, std::stoi(part));
                node = &it->second;
            } else {
                node = &node->get_child(part);
            }
        }
        node->put(key.substr(start), c.value);
        dir.write("run_params", config.json());
        // A limit on the address space stands in for a small machine; a run
        // still going after minutes would be a day that never ends.
        RunResult result;
        const std::string limit = kSanitizedBinary ? "" : "ulimit -v 400000 && ";
        const std::string line = "cd '" + dir.path().string() + "' && " + limit + "timeout -s KILL 300 '" +
                                 EDAPHON_BINARY + "' run --quiet 2> .err < /dev/null > /dev/null";
        const int raw = std::system(("bash -c \"" + line + "\"").c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.err = dir.read(".err");
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.status == 255) {
            EXPECT_FALSE(dir.exists("output"));
            continue;
        }
        EXPECT_NE(result.err.find("Error, on day "), std::string::npos) << result.err;
        EXPECT_EQ(nlohmann::json::parse(dir.read("output/run.json")).at("status"), "failed");
        for (fs::recursive_directory_iterator it(dir.file("output")), end; it != end; ++it) {
            const std::string name = it->path().string();
            if (fs::is_regular_file(it->status()) && name.find(".dat") == std::string::npos) {
                EXPECT_FALSE(holdsNonFinite(RunDir::slurp(name))) << name;
            }
        }
    }
}
