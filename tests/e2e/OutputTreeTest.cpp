/*
 * Runs the program with configurations built by ConfigBuilder in a fresh RunDir, then reads back
 * what it wrote to check the output tree. The tests cover which files a rerun clears, where a
 * nested or current output directory puts its files, the exact summary headers with one line per
 * day, the byte layout of water snapshots, the days periodic snapshots are taken, and how the two
 * chemostat modes change fungus biomass. Binary snapshots are read as native floats and text files
 * are split into lines by the two helpers below.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "e2e/ConfigBuilder.h"
#include "e2e/RunHarness.h"

namespace fs = boost::filesystem;

namespace {
// Bytes past the last whole float are dropped by the division, so a 96-byte snapshot gives 24
// values.
std::vector<float> floatsOf(const std::string& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// A final line break adds no empty last line, while empty lines in between are kept: "a\n\nb\n"
// gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
}  // namespace

TEST(OutputTree, SecondRunEmptiesAnimalRecordsAndRemovesOnlyTheFilesOfTheFirst) {
    RunDir dir;
    const char* dayDirs[] = {"animals_each_day_start", "animals_each_day_end", "animals_each_day_voracities",
                             "animals_each_day_encounterProbabilities", "animals_each_day_predationProbabilities"};
    // With no base text, ConfigBuilder gives the default configuration, whose output lands in
    // out/, as the checks below show.
    dir.write("run_params", ConfigBuilder().set("simulation.runDays", "3").json());
    ASSERT_EQ(dir.run().status, 0);
    ASSERT_TRUE(dir.exists("out/animals_each_day_end/animals_day_2.txt"));
    for (const char* d : dayDirs) {
        dir.write(std::string("out/") + d + "/stale.txt", "old");
    }
    dir.write("out/Snapshots/old.dat", "old");
    dir.write("out/Matrices/old.txt", "old");

    // The shorter second run must leave no day-2 animal record from the first, while the unlisted
    // files planted in Snapshots and Matrices stay.
    dir.write("run_params", ConfigBuilder().set("simulation.runDays", "1").json());
    RunResult second = dir.run();
    ASSERT_EQ(second.status, 0) << second.err;
    for (const char* d : dayDirs) {
        EXPECT_FALSE(dir.exists(std::string("out/") + d + "/stale.txt")) << d;
    }
    EXPECT_FALSE(dir.exists("out/animals_each_day_end/animals_day_2.txt"));
    EXPECT_TRUE(dir.exists("out/animals_each_day_end/animals_day_0.txt"));
    EXPECT_TRUE(dir.exists("out/Snapshots/old.dat"));
    EXPECT_TRUE(dir.exists("out/Matrices/old.txt"));
    // The first run's manifest lists its snapshots: they go; files the
    // runs did not write stay.
    EXPECT_FALSE(dir.exists("out/Snapshots/Water_final_day_3.dat"));
    EXPECT_TRUE(dir.exists("out/Snapshots/Water_final_day_1.dat"));
    // The logs start again from their headers.
    EXPECT_EQ(dir.read("out/animal_genetics.txt"), "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\t\n");
}

TEST(OutputTree, NestedOutputDirectoryWithTrailingSlash) {
    RunDir dir;
    // A blank inside the path and a trailing slash must both end up as one nested directory.
    dir.write("run_params", ConfigBuilder().set("simulation.outputDirectory", "results/run 1/").json());
    RunResult r = dir.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists("results/run 1/run_params"));
    EXPECT_TRUE(dir.exists("results/run 1/Matrices/predationEvents.txt"));
    // The blank of the directory stays; the fungus name's blank becomes "_".
    EXPECT_TRUE(dir.exists("results/run 1/Snapshots/Fungus_final_Fungus_one_day_2.dat"));
}

TEST(OutputTree, SummaryHeadersAndOneLinePerDay) {
    RunDir dir;
    dir.write("run_params", ConfigBuilder().set("simulation.runDays", "4").json());
    ASSERT_EQ(dir.run().status, 0);
    EXPECT_EQ(dir.read("out/low_T_dailySummary_w_preds.txt"),
              "DAY\tBIOMASS\tPREY_UNBORN\tPREY_ACTIVE\tPREY_STARVED\tPREY_PREDATED\tPREY_REPRODUCING\tPREY_SENESCED\t"
              "PREDATOR_UNBORN\tPREDATOR_ACTIVE\tPREDATOR_STARVED\tPREDATOR_PREDATED\tPREDATOR_REPRODUCING\t"
              "PREDATOR_BACKGROUND\tPREDATOR_SENESCED\n");
    const std::vector<std::string> lines = linesOf(dir.read("out/low_T_extendedDailySummary_w_preds.txt"));
    // Four days give a header plus one line per day, days 0 to 3. The substr(0, 2) check covers
    // the day and its tab only because every day here has one digit.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "day\tFungus one_biomass\t");
    for (int day = 0; day < 4; ++day) {
        EXPECT_EQ(lines[day + 1].substr(0, 2), std::to_string(day) + "\t");
        EXPECT_EQ(lines[day + 1].back(), '\t');
    }
    EXPECT_EQ(dir.read("out/run_params"), dir.read("run_params"));
    // A tab and a line break alone: the file exists but records no predation event.
    EXPECT_EQ(dir.read("out/Matrices/predationEvents.txt"), "\t\n");
    EXPECT_EQ(dir.read("out/animals_each_day_end/animals_day_3.txt").back(), '\n');
}

TEST(OutputTree, ZeroDaysWritesHeadersAndInitialAndFinalSnapshots) {
    RunDir dir;
    dir.write("run_params", ConfigBuilder().set("simulation.runDays", "0").json());
    ASSERT_EQ(dir.run().status, 0);
    EXPECT_EQ(dir.read("out/low_T_extendedDailySummary_w_preds.txt"), "day\tFungus one_biomass\t\n");
    EXPECT_TRUE(dir.exists("out/Snapshots/Water_initial_day_0.dat"));
    EXPECT_TRUE(dir.exists("out/Snapshots/Fungus_initial_Fungus_one_day_0.dat"));
    EXPECT_TRUE(dir.exists("out/Snapshots/Water_final_day_0.dat"));
    EXPECT_TRUE(dir.exists("out/Snapshots/Fungus_final_Fungus_one_day_0.dat"));
    // With no day run, no predation matrix is written and the day-end animal directory stays
    // empty.
    EXPECT_FALSE(dir.exists("out/Matrices/predationEvents.txt"));
    EXPECT_TRUE(fs::is_empty(dir.file("out/animals_each_day_end")));
}

TEST(OutputTree, WaterSnapshotLayout) {
    // width 2, length 3, depth 4: the value of cell (x, y, z) sits at byte
    // 4 * ((z * length + y) * width + x).
    RunDir dir;
    ConfigBuilder config;
    config.set("world.soil.dimensions.width", "2").set("world.soil.dimensions.length", "3");
    config.set("world.soil.dimensions.depth", "4").set("simulation.runDays", "0");
    config.setJson("world.soil.moisture.patches",
                   R"([{"type": "homogeneous", "value": 5},
                       {"type": "sphere", "radius": 0, "xPos": 1, "yPos": 2, "zPos": 3, "value": 40},
                       {"type": "sphere", "radius": 0, "xPos": 0, "yPos": 1, "zPos": 0, "value": 7}])");
    dir.write("run_params", config.json());
    ASSERT_EQ(dir.run().status, 0);
    const std::string bytes = dir.read("out/Snapshots/Water_initial_day_0.dat");
    // 2 * 3 * 4 = 24 cells of 4 bytes. The sphere at (1, 2, 3) sits at index (3 * 3 + 2) * 2 + 1 =
    // 23, and (0, 1, 0) sits at (0 * 3 + 1) * 2 + 0 = 2. Cells 0, 1, 3 and 22 beside them keep the
    // homogeneous 5.
    ASSERT_EQ(bytes.size(), 96u);
    const std::vector<float> water = floatsOf(bytes);
    EXPECT_EQ(water[23], 40.0f);  // byte 92
    EXPECT_EQ(water[2], 7.0f);    // cell (0, 1, 0)
    for (int i : {0, 1, 3, 22}) {
        EXPECT_EQ(water[i], 5.0f) << i;
    }
    // With zero days nothing changes the water, so the final snapshot equals the initial one.
    EXPECT_EQ(dir.read("out/Snapshots/Water_final_day_0.dat"), bytes);
}

TEST(OutputTree, PeriodicSnapshotDays) {
    struct Case {
        int period;
        int days;
        std::vector<int> snapshotDays;
    } cases[] = {{10, 25, {9, 19}}, {1, 3, {0, 1, 2}}};
    for (const Case& c : cases) {
        RunDir dir;
        ConfigBuilder config;
        config.set("simulation.runDays", std::to_string(c.days)).set("simulation.saveIntermidiateVolumes", "true");
        config.set("simulation.saveIntermidiateVolumesPeriodicity", std::to_string(c.period));
        dir.write("run_params", config.json());
        ASSERT_EQ(dir.run().status, 0);
        std::vector<int> found;
        for (int day = 0; day <= c.days; ++day) {
            const bool water = dir.exists("out/Snapshots/Water_day_" + std::to_string(day) + ".dat");
            // Water and fungus snapshots must appear on exactly the same days.
            EXPECT_EQ(water, dir.exists("out/Snapshots/Fungus_Fungus_one_day_" + std::to_string(day) + ".dat"));
            if (water) found.push_back(day);
        }
        EXPECT_EQ(found, c.snapshotDays) << "period " << c.period;
        // The final snapshot is named after the day count and taken whatever the period.
        EXPECT_TRUE(dir.exists("out/Snapshots/Water_final_day_" + std::to_string(c.days) + ".dat"));
    }
}

TEST(OutputTree, ChemostatPeriodRestoresOnMultiplesOfThePeriodOnly) {
    // No growth (water outside the fungus' window), so only the chemostat
    // changes the biomass: the patch value 1 times the increase 2.
    RunDir dir;
    ConfigBuilder config;
    config.set("world.soil.timelapseForChemostatEffect", "3").set("world.soil.increaseForChemostatEffect", "2");
    config.setJson("world.soil.moisture.patches", R"([{"type": "homogeneous", "value": 95}])");
    config.set("simulation.runDays", "5");
    dir.write("run_params", config.json());
    ASSERT_EQ(dir.run().status, 0);
    const std::vector<std::string> lines = linesOf(dir.read("out/low_T_extendedDailySummary_w_preds.txt"));
    ASSERT_EQ(lines.size(), 6u);
    // 18 cells.
    EXPECT_EQ(lines[1], "0\t18\t");
    // lines[d + 1] is day d. Biomass stays 18 through day 2 and becomes 36 on day 3, the only
    // restore among days 1 to 4; day 0, though a multiple of 3, gets none.
    EXPECT_EQ(lines[3], "2\t18\t");
    EXPECT_EQ(lines[4], "3\t36\t");
    EXPECT_EQ(lines[5], "4\t36\t");
}

TEST(OutputTree, ChemostatThresholdModeRunsOnDayZero) {
    RunDir dir;
    ConfigBuilder config;
    config.set("world.soil.thresholdForChemostatEffect", "0.5").set("world.soil.increaseForChemostatEffect", "3");
    config.setJson("world.soil.moisture.patches", R"([{"type": "homogeneous", "value": 95}])");
    config.set("simulation.runDays", "2");
    dir.write("run_params", config.json());
    ASSERT_EQ(dir.run().status, 0);
    const std::vector<std::string> lines = linesOf(dir.read("out/low_T_extendedDailySummary_w_preds.txt"));
    ASSERT_EQ(lines.size(), 3u);
    // 18 of a capacity of 18 * 9.9: below half, so restored to 3 per cell.
    EXPECT_EQ(lines[1], "0\t54\t");
    // 54 of 178.2 is still below half.
    EXPECT_EQ(lines[2], "1\t54\t");
}

TEST(OutputTree, WorkingDirectoryItselfAsOutputDirectory) {
    // "." and "./" must both write straight into the working directory, not into a subdirectory
    // named after them.
    for (const char* output : {".", "./"}) {
        RunDir dir;
        dir.write("run_params", ConfigBuilder().set("simulation.outputDirectory", output).json());
        RunResult r = dir.run();
        ASSERT_EQ(r.status, 0) << output << r.err;
        EXPECT_TRUE(dir.exists("low_T_extendedDailySummary_w_preds.txt")) << output;
        EXPECT_TRUE(dir.exists("Snapshots/Water_final_day_2.dat")) << output;
        EXPECT_TRUE(dir.exists("animals_each_day_end/animals_day_1.txt")) << output;
    }
}
