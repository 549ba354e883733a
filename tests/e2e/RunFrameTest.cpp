/*
 * Pins the exact text the binary prints to standard output around a run. A zero-day run must print
 * the head banner, the world construction lines, the running banner, the day-0 snapshot lines and
 * a timing line, with nothing on standard error. runDays is read like atoi, which shows in both
 * the count of day lines and the name of the final snapshot. An unknown command-line argument is
 * refused with status 255 before anything is printed or any output directory is made.
 */
#include <gtest/gtest.h>

#include <regex>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace {
// This banner comes first on every run, before any line that depends on the configuration.
const std::string kFrameHead =
    "\n"
    "========================================\n"
    "Initializing Random Number Generator ...\n"
    "========================================\n"
    "\n"
    "DONE\n"
    "\n"
    "===============================================\n"
    "Reading configuration and initializing world...\n"
    "===============================================\n"
    "\n";

// The leading DONE closes the world construction that precedes this banner.
const std::string kRunningBanner =
    "DONE\n"
    "\n"
    "======================\n"
    "Running simulation ...\n"
    "======================\n"
    "\n";
}  // namespace

TEST(RunFrame, ZeroDayRunPrintsTheWholeFrame) {
    RunDir dir;
    // Even with zero days, initial and final snapshots are written, both for day 0.
    dir.write("run_params", ConfigBuilder().set("simulation.runDays", "0").json());
    RunResult r = dir.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expectedConstruction =
        "Initializing terrain voxels... DONE\n"
        "Initializing homogeneous water (50) for all soil space ... DONE\n"
        "Scientific name: Fungus one\n"
        "Initializing homogeneous fungus value for all cells (Fungus one) ... \n\n"
        "DONE\n"
        "\n"
        "Giving life to animals... DONE\n";
    const std::string expectedRun =
        "Saving Water volume as out/Snapshots/Water_initial_day_0.dat... DONE\n"
        "Saving Fungus as out/Snapshots/Fungus_initial_Fungus_one_day_0.dat... DONE\n"
        "Saving Water volume as out/Snapshots/Water_final_day_0.dat... DONE\n"
        "Saving Fungus as out/Snapshots/Fungus_final_Fungus_one_day_0.dat... DONE\n";
    const std::string prefix = kFrameHead + expectedConstruction + kRunningBanner + expectedRun;
    // Everything up to the timing line is compared byte for byte; only the elapsed time varies.
    ASSERT_EQ(r.out.substr(0, prefix.size()), prefix);
    const std::string tail = r.out.substr(prefix.size());
    // The character class allows forms such as 0.0123 or 1.2e-05.
    EXPECT_TRUE(std::regex_match(tail, std::regex("Time: [0-9.e+-]+ secs\\.\nDONE\n"))) << tail;
}

TEST(RunFrame, RunDaysIsReadLikeAtoi) {
    struct Case {
        const char* text;
        int days;
    } cases[] = {{"3", 3}, {"10.7", 10}, {"abc", 0}, {" 2days", 2}};
    for (const Case& c : cases) {
        RunDir dir;
        dir.write("run_params", ConfigBuilder().set("simulation.runDays", c.text).json());
        RunResult r = dir.run();
        ASSERT_EQ(r.status, 0) << c.text << r.err;
        int dayLines = 0;
        std::size_t at = 0;
        while ((at = r.out.find("Running on day ", at)) != std::string::npos) {
            ++dayLines;
            // Stepping one past the match start keeps the same occurrence from being counted
            // again.
            ++at;
        }
        EXPECT_EQ(dayLines, c.days) << c.text;
        // With 10 days the last line is "Running on day 9 out of 10"; with 0 days no such line
        // exists.
        if (c.days > 0) {
            EXPECT_NE(r.out.find("Running on day " + std::to_string(c.days - 1) + " out of " + std::to_string(c.days) +
                                 "\n"),
                      std::string::npos);
        }
        // The final snapshot is named after the parsed day count, so "abc" must still produce
        // Water_final_day_0.dat.
        EXPECT_TRUE(dir.exists("out/Snapshots/Water_final_day_" + std::to_string(c.days) + ".dat")) << c.text;
    }
}

TEST(RunFrame, UnknownArgumentsAreRefusedBeforeAnyRun) {
    RunDir dir;
    dir.write("run_params", ConfigBuilder().set("simulation.randomSeed", "7").json());
    RunResult r = dir.run("other");
    // Refusal means status 255 and a message that names the offending argument. Nothing is printed
    // on standard output, and no out directory is created.
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("other"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("out"));
}
