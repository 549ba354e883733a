#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/Spawn.h"

namespace fs = boost::filesystem;

namespace {
// The golden food web (a fungivore and an active hunter), long enough to be
// stopped part way, with a checkpoint every 50 days.
std::string longRun() {
    std::ifstream in(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params");
    ConfigBuilder config(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    config.set("simulation.randomSeed", "2026");
    config.set("simulation.runDays", "300");
    config.set("simulation.checkpointPeriodicity", "50");
    return config.json();
}

unsigned int daysDone(const RunDir& dir) {
    try {
        return nlohmann::json::parse(dir.read("output/run.json")).at("daysCompleted").get<unsigned int>();
    } catch (const std::exception&) {
        return 0;
    }
}
}  // namespace

// A run stopped by SIGTERM after some day writes a checkpoint there, off the
// periodic days as a rule; resumed, it must end with every file the same as
// the run never stopped, the checkpoint included: the same file list in the
// same order, and no state that depends on where the run was stopped.
TEST(CheckpointIdentity, StoppedAndResumedRunEndsWithTheUninterruptedCheckpoint) {
    RunDir whole;
    whole.write("run_params", longRun());
    const RunResult w = whole.run("run --quiet");
    ASSERT_EQ(w.status, 0) << w.err;
    const auto expected = readTree(whole.path() / "output");
    ASSERT_TRUE(expected.count("checkpoint"));

    // Stops after at least these many days: before the first periodic
    // checkpoint, between two, and one or more times in the same run.
    const std::vector<std::vector<unsigned int>> cases = {{2}, {73}, {30, 160}};
    for (const std::vector<unsigned int>& stops : cases) {
        SCOPED_TRACE(testing::Message() << "first stop after day " << stops.front());
        RunDir dir;
        dir.write("run_params", longRun());
        bool first = true;
        for (unsigned int after : stops) {
            Spawned run(dir.path().string(), first ? std::vector<std::string>{"run", "--quiet"}
                                                   : std::vector<std::string>{"run", "--resume", "output", "--quiet"});
            first = false;
            ASSERT_TRUE(waitFor([&] { return daysDone(dir) >= after || !run.running(); }, 120));
            run.signal(SIGTERM);
            run.wait();
        }
        const RunResult r = dir.run("run --resume output --quiet");
        ASSERT_EQ(r.status, 0) << r.err;
        auto actual = readTree(dir.path() / "output");
        const nlohmann::json ma = nlohmann::json::parse(expected.at("run.json"));
        const nlohmann::json mb = nlohmann::json::parse(actual.at("run.json"));
        for (const char* key : {"status", "daysCompleted", "files", "seed", "configDigest"}) {
            EXPECT_EQ(ma.at(key), mb.at(key)) << "run.json " << key;
        }
        actual.erase("run.json");
        for (const auto& entry : expected) {
            if (entry.first == "run.json") {
                continue;
            }
            auto other = actual.find(entry.first);
            if (other == actual.end()) {
                ADD_FAILURE() << entry.first << " missing after resume";
            } else {
                EXPECT_TRUE(other->second == entry.second) << entry.first << " differs after resume";
            }
        }
        EXPECT_EQ(actual.size() + 1, expected.size());
    }
}

// tests/e2e/checkpoint-0.2.0 holds the output directory of a 6-day run with
// a checkpoint every 4 days, written by release 0.2.0, whose checkpoints kept
// the C library's generator tables. Resumed by this version, the run must end
// as a run of this version never stopped.
TEST(CheckpointIdentity, ACheckpointOfTheEarlierReleaseResumesToTheSameOutputs) {
    const std::string fixture = std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/checkpoint-0.2.0/output.tar.gz";
    RunDir resumed;
    ASSERT_EQ(std::system(("tar -xzf '" + fixture + "' -C '" + resumed.path().string() + "'").c_str()), 0);
    const RunResult r = resumed.run("run --resume output --quiet");
    ASSERT_EQ(r.status, 0) << r.err;

    RunDir fresh;
    fresh.write("run_params", resumed.read("output/run_params"));
    const RunResult f = fresh.run("run --quiet");
    ASSERT_EQ(f.status, 0) << f.err;

    auto expected = readTree(fresh.path() / "output");
    auto actual = readTree(resumed.path() / "output");
    // The checkpoint lists its files in the order the earlier release noted
    // them; the manifest holds times.
    for (const char* name : {"run.json", "checkpoint"}) {
        expected.erase(name);
        actual.erase(name);
    }
    EXPECT_GT(expected.size(), 20u);
    for (const auto& entry : expected) {
        auto other = actual.find(entry.first);
        if (other == actual.end()) {
            ADD_FAILURE() << entry.first << " missing after resume";
        } else {
            EXPECT_TRUE(other->second == entry.second) << entry.first << " differs after resume";
        }
    }
    EXPECT_EQ(actual.size(), expected.size());
}

namespace {
// Replaces one byte of a file in place, keeping its size.
void flipByte(const RunDir& dir, const std::string& relative, std::size_t at) {
    std::string bytes = dir.read(relative);
    ASSERT_LT(at, bytes.size()) << relative;
    bytes[at] = bytes[at] == '7' ? '8' : '7';
    dir.write(relative, bytes);
}
}  // namespace

// An edit that keeps a file's size is found on resume when the file was
// written before the checkpoint, whether written whole or appended to; the
// part of a growing file written after the checkpoint is cut off and may hold
// anything.
TEST(CheckpointIdentity, ASameSizeEditOfAFileWrittenBeforeTheCheckpointIsFound) {
    struct Edit {
        std::string name;
        std::string file;
        // Where the byte is changed: from the start, or back from the end.
        bool fromEnd;
        std::size_t offset;
        int status;
    };
    // A 20-day run ends with a checkpoint after day 19; taken on to 25 days,
    // then given its day-19 checkpoint back, its outputs run past it.
    const std::vector<Edit> edits = {
        {"per-day table", "output/animals_each_day_end/animals_day_3.txt", false, 40, 1},
        {"initial snapshot", "output/Snapshots/Water_initial_day_0.dat", false, 2, 1},
        {"daily summary, its header", "output/low_T_dailySummary_w_preds.txt", false, 60, 1},
        {"populations table, a recorded line", "output/populations.csv", false, 30, 1},
        {"extended summary, a line after the checkpoint", "output/low_T_extendedDailySummary_w_preds.txt", true, 3, 0},
        {"populations table, a line after the checkpoint", "output/populations.csv", true, 3, 0},
        {"per-day table after the checkpoint", "output/animals_each_day_end/animals_day_22.txt", false, 40, 0},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        RunDir dir;
        std::ifstream in(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params");
        ConfigBuilder config(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        config.set("simulation.randomSeed", "7");
        config.set("simulation.runDays", "20");
        config.set("simulation.checkpointPeriodicity", "10");
        dir.write("run_params", config.json());
        ASSERT_EQ(dir.run("run --quiet").status, 0);
        const std::string checkpoint = dir.read("output/checkpoint");
        ASSERT_EQ(dir.run("run --resume output --days 25 --quiet").status, 0);
        dir.write("output/checkpoint", checkpoint);
        const std::size_t size = dir.read(e.file).size();
        flipByte(dir, e.file, e.fromEnd ? size - e.offset : e.offset);
        const RunResult r = dir.run("run --resume output --quiet");
        EXPECT_EQ(r.status, e.status) << r.err;
        if (e.status != 0) {
            EXPECT_NE(r.err.find(e.file), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("changed since the checkpoint"), std::string::npos) << r.err;
        }
    }
}
