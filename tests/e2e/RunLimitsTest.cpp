#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"

namespace fs = boost::filesystem;
using json = nlohmann::ordered_json;

// What a run may take besides its days: a deadline (a cluster job's time
// limit) and a disk budget; and the trait log, the output a user most often
// does without.
namespace {
// The bench's small soil: days of a fifth of a second or so, long enough to
// time, short enough for a test.
ConfigBuilder slowDays(unsigned int days) {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/bench/S/run_params"));
    config.set("simulation.runDays", std::to_string(days));
    config.set("simulation.outputDirectory", "out");
    return config;
}

ConfigBuilder quickDays(unsigned int days) {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden2/run_params"));
    config.set("simulation.runDays", std::to_string(days));
    config.set("simulation.outputDirectory", "out");
    config.set("simulation.randomSeed", "7");
    return config;
}

std::time_t epochNow() { return std::time(nullptr); }

// The room a run keeps before its deadline for its last writes.
constexpr std::time_t kRunMarginSeconds = 5;

// `at` in ISO 8601 with the zone `offsetMinutes` east of UTC.
std::string isoTime(std::time_t at, int offsetMinutes) {
    const std::time_t shifted = at + offsetMinutes * 60;
    std::tm t;
    gmtime_r(&shifted, &t);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
    if (offsetMinutes == 0) {
        return std::string(text) + "Z";
    }
    char zone[24];
    const int m = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
    return text + std::string(zone);
}

// The files of two output directories, the manifest and the files in
// `besides` left out, must be the same bytes.
void expectSameFiles(const fs::path& expected, const fs::path& actual, const std::set<std::string>& besides) {
    auto a = readTree(expected);
    auto b = readTree(actual);
    for (auto* tree : {&a, &b}) {
        tree->erase("run.json");
        for (const std::string& name : besides) {
            tree->erase(name);
        }
    }
    EXPECT_GT(a.size(), 5u);
    for (const auto& entry : a) {
        auto other = b.find(entry.first);
        if (other == b.end()) {
            ADD_FAILURE() << entry.first << " missing";
        } else if (other->second != entry.second) {
            ADD_FAILURE() << entry.first << " differs";
        }
    }
    for (const auto& entry : b) {
        EXPECT_TRUE(a.count(entry.first)) << entry.first << " should not be there";
    }
}
}  // namespace

// --deadline takes an ISO 8601 time with its zone or @seconds; anything else,
// or a time already past, is refused before anything is written. A zone east
// of UTC is subtracted: an hour ago in +02:00 is past.
TEST(RunLimits, DeadlineForms) {
    const std::time_t t = epochNow();
    const struct {
        std::string deadline;
        int status;
    } cases[] = {
        {isoTime(t + 3600, 0), 0},
        {isoTime(t + 3600, 120), 0},
        {isoTime(t + 3600, -330), 0},
        {"@" + std::to_string(t + 3600), 0},
        {isoTime(t + 3600, 0).insert(19, ".250"), 0},
        {isoTime(t - 3600, 120), 255},
        {isoTime(t - 60, 0), 255},
        {"@" + std::to_string(t - 60), 255},
        {isoTime(t + 3600, 0).substr(0, 19), 255},  // no zone
        {"2026-02-30T10:00:00Z", 255},
        {"tomorrow", 255},
        {"@", 255},
        {"@12x", 255},
        {"", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deadline);
        RunDir dir;
        dir.write("run_params", quickDays(2).json());
        const RunResult r = dir.run("run --quiet --deadline '" + c.deadline + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 255) {
            EXPECT_NE(r.err.find("--deadline"), std::string::npos) << r.err;
            EXPECT_FALSE(dir.exists("out"));
        }
    }
}

// A run whose next day would end too close to its deadline stops at the day
// boundary with a checkpoint (written even when periodic checkpoints are
// off), run.json aborted with the reason, status 75; resumed, it ends with
// the uninterrupted run's files. The deadline may come from Slurm: the job's
// end time in SLURM_JOB_END_TIME, or as squeue tells it.
TEST(RunLimits, ARunStopsBeforeItsDeadlineAndResumesByteIdentical) {
    // The deadline is set closer than the run's margin, so the watch stops
    // the run after its first day however fast the machine is (a deadline a
    // few seconds further away let a fast machine finish all the days first).
    // When the watch stops after later days is the watch's own test.
    const unsigned int days = 20;
    RunDir whole;
    whole.write("run_params", slowDays(days).json());
    ASSERT_EQ(whole.run("run --quiet").status, 0);

    const struct {
        const char* name;
        const char* periodicity;  // simulation.checkpointPeriodicity, "" for none
        std::string environment;  // before the command; DEADLINE is replaced by the time
        std::string option;
        const char* origin;  // as the reason names it
        bool resume;
    } cases[] = {
        {"--deadline, no periodic checkpoints", "", "", "--deadline @DEADLINE", "(--deadline)", true},
        {"--deadline, checkpoints every 3 days", "3", "", "--deadline @DEADLINE", "(--deadline)", true},
        {"the Slurm job's end", "", "SLURM_JOB_ID=42 SLURM_JOB_END_TIME=DEADLINE", "", "Slurm job 42", false},
        {"the Slurm job's end from squeue", "", "SLURM_JOB_ID=42 PATH=\"$PWD/bin:$PATH\"", "", "Slurm job 42", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        ConfigBuilder config = slowDays(days);
        if (*c.periodicity != '\0') {
            config.set("simulation.checkpointPeriodicity", c.periodicity);
        }
        dir.write("run_params", config.json());
        const std::time_t deadline = epochNow() + kRunMarginSeconds;
        fs::create_directories(dir.path() / "bin");
        dir.write("bin/squeue", "#!/bin/sh\n[ \"$1 $2 $3\" = \"-h -j 42\" ] && date -d @" + std::to_string(deadline) +
                                    " +%Y-%m-%dT%H:%M:%S\n");
        fs::permissions(dir.path() / "bin/squeue", fs::owner_all);
        auto fill = [&](std::string text) {
            const std::size_t at = text.find("DEADLINE");
            return at == std::string::npos ? text : text.replace(at, 8, std::to_string(deadline));
        };
        // The environment goes before the program, which run() puts first.
        const std::string command = "cd '" + dir.path().string() + "' && " + fill(c.environment) + " '" +
                                    EDAPHON_BINARY + "' run --quiet " + fill(c.option) + " 2> err.txt";
        const int raw = std::system(command.c_str());
        const std::time_t ended = epochNow();
        ASSERT_TRUE(WIFEXITED(raw));
        ASSERT_EQ(WEXITSTATUS(raw), 75) << dir.read("err.txt");
        EXPECT_LE(ended, deadline);
        const json m = json::parse(dir.read("out/run.json"));
        EXPECT_EQ(m.at("status"), "aborted");
        const unsigned int completed = m.at("daysCompleted");
        EXPECT_GE(completed, 1u);
        EXPECT_LT(completed, days);
        EXPECT_EQ(m.at("lastCheckpointDay"), completed - 1);
        EXPECT_NE(m.at("reason").get<std::string>().find("deadline"), std::string::npos) << m.at("reason");
        EXPECT_NE(m.at("reason").get<std::string>().find(c.origin), std::string::npos) << m.at("reason");
        EXPECT_NE(dir.read("err.txt").find("--resume"), std::string::npos) << dir.read("err.txt");
        ASSERT_TRUE(dir.exists("out/checkpoint"));
        if (!c.resume) {
            continue;
        }

        // --deadline goes with --resume too.
        const RunResult resumed = dir.run("run --resume out --quiet --deadline @" + std::to_string(epochNow() + 3600));
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(json::parse(dir.read("out/run.json")).at("status"), "complete");
        expectSameFiles(whole.path() / "out", dir.path() / "out", {"checkpoint", "run_params", "err.txt"});
    }
}

// simulation.maxOutputBytes (--max-output-bytes N for short) fails a run
// whose directory holds more after a day: status 1, the budget and the
// largest files named, run.json failed with the reason.
TEST(RunLimits, ARunPassingItsOutputBudgetFails) {
    const struct {
        const char* arguments;
        int status;
        const char* manifestStatus;
    } cases[] = {
        {"--max-output-bytes 300000", 1, "failed"},
        {"--set simulation.maxOutputBytes=300000", 1, "failed"},
        {"--max-output-bytes 100000000", 0, "complete"},
        {"--max-output-bytes 0", 255, nullptr},
        {"--max-output-bytes 1e9", 255, nullptr},
        {"--set simulation.maxOutputBytes=-5", 255, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunDir dir;
        dir.write("run_params", slowDays(4).json());
        const RunResult r = dir.run(std::string("run --quiet ") + c.arguments);
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.manifestStatus == nullptr) {
            EXPECT_TRUE(r.err.find("max-output-bytes") != std::string::npos ||
                        r.err.find("maxOutputBytes") != std::string::npos)
                << r.err;
            EXPECT_FALSE(dir.exists("out"));
            continue;
        }
        const json m = json::parse(dir.read("out/run.json"));
        EXPECT_EQ(m.at("status"), c.manifestStatus);
        if (c.status == 1) {
            EXPECT_NE(r.err.find("simulation.maxOutputBytes, 300000 bytes"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("largest files: animals_each_day_end/animals_day_0.txt ("), std::string::npos)
                << r.err;
            EXPECT_NE(m.at("reason").get<std::string>().find("maxOutputBytes"), std::string::npos);
            EXPECT_LT(m.at("daysCompleted").get<unsigned int>(), 4u);
        }
    }
}

// simulation.traitLog false leaves out animal_constitutive_traits.txt and
// nothing else; true is the same as the key absent.
TEST(RunLimits, TheTraitLogCanBeSwitchedOff) {
    RunDir plain;
    plain.write("run_params", quickDays(6).json());
    ASSERT_EQ(plain.run("run --quiet").status, 0);
    ASSERT_TRUE(plain.exists("out/animal_constitutive_traits.txt"));
    for (const char* value : {"true", "false"}) {
        SCOPED_TRACE(value);
        RunDir dir;
        dir.write("run_params", quickDays(6).set("simulation.traitLog", value).json());
        const RunResult r = dir.run("run --quiet");
        ASSERT_EQ(r.status, 0) << r.err;
        const bool on = std::string(value) == "true";
        EXPECT_EQ(dir.exists("out/animal_constitutive_traits.txt"), on);
        expectSameFiles(plain.path() / "out", dir.path() / "out",
                        on ? std::set<std::string>{"run_params"}
                           : std::set<std::string>{"run_params", "animal_constitutive_traits.txt"});
        const std::string files = json::parse(dir.read("out/run.json")).at("files").dump();
        EXPECT_EQ(files.find("animal_constitutive_traits.txt") != std::string::npos, on);
    }
    RunDir bad;
    bad.write("run_params", quickDays(2).set("simulation.traitLog", "maybe").json());
    const RunResult r = bad.run("run --quiet");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("simulation.traitLog"), std::string::npos) << r.err;
}
