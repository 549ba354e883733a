/*
 * Audits two parts of a run's setup. First, copying the configuration into the output directory
 * must leave the original intact, including when the output directory resolves to the working
 * directory itself. Second, typed real-number reads must refuse NaN, infinities, hexadecimal and
 * overflowing text with status 255 and a message naming the key, before any output is written.
 * Ordinary decimal forms must land exactly in the initial water snapshot. setFungusKey and
 * setMoistureValue edit the tree of a ConfigBuilder before it is written as run_params.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace {
// Edits the first entry of world.life.fungi, which the binary reports as fungi[0].
void setFungusKey(ConfigBuilder& config, const std::string& key, const std::string& text) {
    config.tree().get_child("world.life.fungi").begin()->second.put(key, text);
}

// Replaces all moisture patches with one homogeneous patch. The value is a JSON string, so the
// text reaches the binary's number reader exactly as given.
void setMoistureValue(ConfigBuilder& config, const std::string& text) {
    config.setJson("world.soil.moisture.patches", "[{\"type\": \"homogeneous\", \"value\": \"" + text + "\"}]");
}
}  // namespace

TEST(RunSpineAudit, ConfigurationCopyLeavesTheOriginalIntactWhateverTheOutputDirectory) {
    // The copy goes into the output directory; when that is the working
    // directory itself the file must not be copied onto itself and emptied.
    struct Case {
        const char* name;
        // Takes the RunDir because the absolute case needs the run's own path, which exists only
        // once the RunDir has been made.
        std::function<std::string(const RunDir&)> output;
        const char* copy;  // relative to the run directory
    } cases[] = {
        {"nested", [](const RunDir&) { return std::string("out"); }, "out/run_params"},
        {"dot", [](const RunDir&) { return std::string("."); }, "run_params"},
        {"dot slash", [](const RunDir&) { return std::string("./"); }, "run_params"},
        {"absolute working directory", [](const RunDir& d) { return d.path().string(); }, "run_params"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        const std::string params = ConfigBuilder().set("simulation.outputDirectory", c.output(dir)).json();
        dir.write("run_params", params);
        RunResult r = dir.run();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The original must be unchanged byte for byte. In the cases whose copy is run_params
        // itself, this check is the copy check too.
        EXPECT_EQ(dir.read("run_params"), params);
        EXPECT_EQ(dir.read(c.copy), params);
        // A second run in the same place still finds its configuration.
        RunResult again = dir.run();
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(dir.read("run_params"), params);
    }
}

TEST(RunSpineAudit, TypedRealReadsAcceptOnlyFiniteDecimalNumbers) {
    // A typed read must convert the whole text to a real number of its type:
    // "nan", infinities, hexadecimal forms and overflows do not.
    struct Case {
        const char* text;
        // 1e39 exceeds the largest float, about 3.4e38, but fits a double. The moisture value is
        // refused for it, while sporeMass would take it, so the fungus check skips this case.
        bool forFloatOnly;  // overflows a float but not a double
    } rejected[] = {{"nan", false},    {"NAN", false},   {"inf", false}, {"-Infinity", false},
                    {"0x1p3", false},  {"0X10", false},  {"1e400", false}, {"-1e400", false},
                    {"1e39", true}};
    for (const Case& c : rejected) {
        SCOPED_TRACE(c.text);
        {
            ConfigBuilder config;
            setMoistureValue(config, c.text);
            RunDir dir;
            dir.write("run_params", config.json());
            RunResult r = dir.run();
            EXPECT_EQ(r.status, 255) << r.err;
            // The message quotes the rejected text and the full key path, including the array
            // index.
            EXPECT_NE(r.err.find("the value \"" + std::string(c.text) +
                                 "\" of \"world.soil.moisture.patches[0].value\" is not a number"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(dir.exists("out"));
        }
        // sporeMass is checked only for texts that are invalid for a double as well.
        if (!c.forFloatOnly) {
            ConfigBuilder config;
            setFungusKey(config, "sporeMass", c.text);
            RunDir dir;
            dir.write("run_params", config.json());
            RunResult r = dir.run();
            EXPECT_EQ(r.status, 255) << r.err;
            EXPECT_NE(r.err.find("\"world.life.fungi[0].sporeMass\" is not a number"), std::string::npos) << r.err;
            EXPECT_FALSE(dir.exists("out"));
        }
    }
    // Ordinary decimal forms, exponents included, still read exactly.
    struct Accepted {
        const char* text;
        float water;
    } accepted[] = {{"2.5E1", 25.0f}, {"+7", 7.0f}, {"1e-2", 0.01f}, {"0", 0.0f}};
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(c.text);
        ConfigBuilder config;
        // Zero days suffice, since only the day-0 initial snapshot is read.
        config.set("simulation.runDays", "0");
        setMoistureValue(config, c.text);
        setFungusKey(config, "sporeMass", c.text);
        RunDir dir;
        dir.write("run_params", config.json());
        RunResult r = dir.run();
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = dir.read("out/Snapshots/Water_initial_day_0.dat");
        // The snapshot is raw floats with no header; this default world gives 18 of them.
        ASSERT_EQ(bytes.size(), 18 * sizeof(float));
        std::vector<float> water(18);
        std::memcpy(water.data(), bytes.data(), bytes.size());
        for (float w : water) {
            // Exact equality holds: the homogeneous patch puts the parsed value in every cell
            // unchanged.
            EXPECT_EQ(w, c.water);
        }
    }
}
