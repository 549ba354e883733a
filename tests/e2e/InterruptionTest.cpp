#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/Spawn.h"

namespace fs = boost::filesystem;

namespace {
const char* kSummary = "low_T_extendedDailySummary_w_preds.txt";

std::string params(const std::string& days) {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", days);
    return config.json();
}

unsigned int daysInManifest(const RunDir& dir) {
    if (!dir.exists("output/run.json")) {
        return 0;
    }
    try {
        return nlohmann::json::parse(dir.read("output/run.json")).at("daysCompleted").get<unsigned int>();
    } catch (const std::exception&) {
        return 0;  // caught between two writes of the manifest: never, it is renamed into place
    }
}

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Every file is whole: the files written whole each day end on a complete
// line and are the uninterrupted run's; snapshots hold one value per cell.
// The files appended through the day are the start of the uninterrupted
// run's: killed in the middle of a write, the kernel may have taken only part
// of it (it stops at a page boundary), so they may end in a cut-off line of
// the day in progress, which the readers in tools/ leave out.
void expectWholeFiles(const std::map<std::string, std::string>& killed, const std::map<std::string, std::string>& full) {
    for (const auto& entry : killed) {
        const std::string& name = entry.first;
        const std::string& bytes = entry.second;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            continue;  // being written when the run died; never a result
        }
        SCOPED_TRACE(name);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
            EXPECT_EQ(bytes.size(), 50u * 4u);
            continue;
        }
        if (name == "run.json") {
            EXPECT_NO_THROW(nlohmann::json::parse(bytes));
            continue;
        }
        auto reference = full.find(name);
        ASSERT_NE(reference, full.end());
        if (name == "animal_genetics.txt" || name == "animal_constitutive_traits.txt" || name.find(".csv") != std::string::npos ||
            name == kSummary || name == "low_T_dailySummary_w_preds.txt") {
            EXPECT_EQ(reference->second.compare(0, bytes.size(), bytes), 0) << "not a start of the full run's file";
            continue;
        }
        if (!bytes.empty()) {
            EXPECT_EQ(bytes.back(), '\n');
        }
        if (name.rfind("Matrices/", 0) != 0) {
            EXPECT_TRUE(reference->second == bytes);
        }
    }
}
}  // namespace

TEST(Interruption, KilledAtAnyMomentEveryFileIsWholeUpToItsLastDay) {
    RunDir reference;
    reference.write("run_params", params("40"));
    ASSERT_EQ(reference.run("run --quiet").status, 0);
    const auto full = readTree(reference.path() / "output");

    // After day k by the manifest, and at moments inside days.
    struct Case {
        unsigned int afterDay;
        int delayMs;
    } cases[] = {{1, 0}, {7, 0}, {20, 0}, {0, 0}, {0, 5}, {0, 40}, {3, 7}, {11, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE("after day " + std::to_string(c.afterDay) + " + " + std::to_string(c.delayMs) + " ms");
        RunDir dir;
        dir.write("run_params", params("40"));
        Spawned run(dir.path().string(), {"run", "--quiet"});
        // Delays count from the start of day 0 (the first manifest).
        ASSERT_TRUE(waitFor([&] { return dir.exists("output/run.json"); }, 60));
        ASSERT_TRUE(waitFor([&] { return daysInManifest(dir) >= c.afterDay; }, 60));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        run.signal(SIGKILL);
        run.wait();
        const auto killed = readTree(dir.path() / "output");
        expectWholeFiles(killed, full);
        if (killed.count(kSummary)) {
            // Killed before the header reached the file, it is empty.
            const std::size_t lines = lineCount(killed.at(kSummary));
            const std::size_t days = lines == 0 ? 0 : lines - 1;
            const unsigned int recorded = daysInManifest(dir);
            // The summary holds the days the manifest counts, or the one
            // whose manifest update the kill prevented.
            EXPECT_GE(days, recorded);
            EXPECT_LE(days, recorded + 1);
            EXPECT_GE(days, c.afterDay);
            if (days > 0) {
                EXPECT_TRUE(killed.count("animals_each_day_end/animals_day_" + std::to_string(days - 1) + ".txt"));
            }
        }
    }
}

TEST(Interruption, TerminationFinishesTheDayAndMarksTheRunAborted) {
    // Early in a long run, and during the last day, when the final snapshots
    // are skipped too and the run is not complete.
    const std::vector<std::string> largerSoil = {"--set", "world.soil.dimensions.width=100", "--set",
                                                 "world.soil.dimensions.length=100", "--set",
                                                 "world.soil.dimensions.depth=10"};
    const struct {
        const char* name;
        int signo;
        unsigned int days;
        unsigned int stopAfter;  // days the manifest counts when the signal is sent
        int delayMs;             // and the wait after that
        std::vector<std::string> extra;
    } cases[] = {
        {"SIGTERM early", SIGTERM, 400, 3, 0, {}},
        {"SIGINT early", SIGINT, 400, 3, 0, {}},
        // The larger soil makes the last day long enough to be hit; the
        // delay lets the day before it end.
        {"SIGTERM in the last day", SIGTERM, 6, 5, 20, largerSoil},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string finalWater = "output/Snapshots/Water_final_day_" + std::to_string(c.days) + ".dat";
        bool landed = false;
        // The last day may end before the signal comes; then try again.
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            RunDir dir;
            dir.write("run_params", params(std::to_string(c.days)));
            std::vector<std::string> arguments = {"run"};
            arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
            Spawned run(dir.path().string(), arguments);
            ASSERT_TRUE(waitFor([&] { return daysInManifest(dir) >= c.stopAfter; }, 60));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
            run.signal(c.signo);
            const int status = run.wait();
            ASSERT_TRUE(WIFEXITED(status));
            const nlohmann::json m = nlohmann::json::parse(dir.read("output/run.json"));
            const std::string out = dir.read(".stdout");
            if (WEXITSTATUS(status) == 0) {
                // Ended before the signal: whole, with its final snapshots.
                EXPECT_EQ(m.at("status"), "complete");
                EXPECT_TRUE(dir.exists(finalWater));
                EXPECT_NE(out.find("Time: "), std::string::npos);
                continue;
            }
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signo);
            EXPECT_EQ(m.at("status"), "aborted");
            const unsigned int days = m.at("daysCompleted").get<unsigned int>();
            EXPECT_GE(days, c.stopAfter);
            EXPECT_LE(days, c.days);
            EXPECT_EQ(lineCount(dir.read(std::string("output/") + kSummary)), days + 1);
            EXPECT_TRUE(dir.exists("output/animals_each_day_end/animals_day_" + std::to_string(days - 1) + ".txt"));
            EXPECT_FALSE(dir.exists("output/animals_each_day_end/animals_day_" + std::to_string(days) + ".txt"));
            EXPECT_EQ(out.find("Time: "), std::string::npos);
            EXPECT_NE(dir.read(".stderr").find("signal"), std::string::npos);
            if (dir.exists(finalWater)) {
                // Signalled while the final snapshots were written.
                EXPECT_EQ(days, c.days);
                continue;
            }
            // Signalled in the last day, the run must have finished it; a
            // signal that came before that day began stopped it sooner.
            const bool lastDay = c.stopAfter + 1 == c.days;
            landed = lastDay ? days == c.days : days < c.days;
        }
        EXPECT_TRUE(landed) << "the signal never came before the run ended";
    }
}

TEST(Interruption, ASecondSignalStopsAtOnce) {
    // Two signals sent together may merge into one; the second goes a
    // moment later and must land within the same day, so try a few times.
    bool stoppedAtOnce = false;
    for (int attempt = 0; attempt < 5 && !stoppedAtOnce; ++attempt) {
        RunDir dir;
        dir.write("run_params", params("400"));
        // A larger soil, so that a day lasts long enough for two signals: at
        // 40 x 40 x 10 a day took about 10 ms, close to the gap between them.
        Spawned run(dir.path().string(), {"run", "--quiet", "--set", "world.soil.dimensions.width=100", "--set",
                                          "world.soil.dimensions.length=100", "--set", "world.soil.dimensions.depth=10"});
        ASSERT_TRUE(waitFor([&] { return daysInManifest(dir) >= 2; }, 60));
        run.signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run.signal(SIGTERM);
        const int status = run.wait();
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            stoppedAtOnce = true;
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        }
    }
    EXPECT_TRUE(stoppedAtOnce);
}
