/*
 * Checks the optional simulation.animalTablesPeriodicity key end to end. For each parameter, a
 * seven-day run of the golden configuration is compared with a run that writes animal tables every
 * day, and only the table files due that day may differ, apart from run_params and run.json.
 * Invalid values must stop the run with status 255 before the output directory exists.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"

namespace {
const char* const TABLES = "out/animals_each_day_end";

std::set<int> daysWithTables(const RunDir& dir) {
    std::set<int> days;
    // Days up to 19 are probed, beyond the 7 days run, so tables written for days that never ran
    // would also show.
    for (int day = 0; day < 20; ++day) {
        if (dir.exists(std::string(TABLES) + "/animals_day_" + std::to_string(day) + ".txt")) {
            days.insert(day);
        }
    }
    return days;
}

// The golden food web (tables with rows), 7 days into "out".
ConfigBuilder sevenDaysWithAnimals() {
    ConfigBuilder config(RunDir::slurp(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params"));
    config.set("simulation.runDays", "7").set("simulation.outputDirectory", "out");
    return config;
}
}  // namespace

struct PeriodicityCase {
    const char* value;  // nullptr: key absent
    std::set<int> days;
};

class AnimalTablesPeriodicity : public ::testing::TestWithParam<PeriodicityCase> {};

// Days counted from day 0; every other output stays as with the tables every day.
TEST_P(AnimalTablesPeriodicity, WritesTheTablesOfTheDueDaysOnly) {
    RunDir everyDay;
    everyDay.write("run_params", sevenDaysWithAnimals().json());
    ASSERT_EQ(everyDay.run().status, 0);

    ConfigBuilder config = sevenDaysWithAnimals();
    if (GetParam().value) {
        config.set("simulation.animalTablesPeriodicity", GetParam().value);
    }
    RunDir dir;
    dir.write("run_params", config.json());
    const RunResult r = dir.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(daysWithTables(dir), GetParam().days);

    auto expected = readTree(everyDay.path() / "out");
    const auto actual = readTree(dir.path() / "out");
    for (int day = 0; day < 7; ++day) {
        // Tables for days that are not due are dropped from the every-day reference, so the
        // remaining files must match it.
        if (!GetParam().days.count(day)) {
            expected.erase("animals_each_day_end/animals_day_" + std::to_string(day) + ".txt");
        }
    }
    // The configuration and the manifest (times, digest, file list) differ by design.
    expected.erase("run_params");
    expected.erase("run.json");
    auto withoutParams = actual;
    withoutParams.erase("run_params");
    withoutParams.erase("run.json");
    EXPECT_TRUE(withoutParams == expected);
}

// A period of 3 gives days 0, 3 and 6. A period of 10 exceeds the run and leaves day 0 only. 0
// writes no tables, and an absent key behaves like 1.
INSTANTIATE_TEST_SUITE_P(Values, AnimalTablesPeriodicity,
                         ::testing::Values(PeriodicityCase{nullptr, {0, 1, 2, 3, 4, 5, 6}},
                                           PeriodicityCase{"1", {0, 1, 2, 3, 4, 5, 6}},
                                           PeriodicityCase{"3", {0, 3, 6}}, PeriodicityCase{"10", {0}},
                                           PeriodicityCase{"0", {}}),
                         [](const ::testing::TestParamInfo<PeriodicityCase>& info) {
                             const char* v = info.param.value;
                             // Test names become Absent, or Every followed by the value, such as
                             // Every3.
                             return v ? std::string("Every") + v : std::string("Absent");
                         });

// A value that is not a whole non-negative number stops the run before any
// output is touched, naming the key.
TEST(AnimalTablesPeriodicityErrors, RejectsValuesThatAreNotUnsigned) {
    // 4294967296 is 2 to the 32nd, one past the largest 32-bit unsigned value.
    for (const char* bad : {"-1", "1.5", "three", "", "4294967296"}) {
        RunDir dir;
        dir.write("run_params", sevenDaysWithAnimals().set("simulation.animalTablesPeriodicity", bad).json());
        const RunResult r = dir.run();
        EXPECT_EQ(r.status, 255) << bad;
        EXPECT_NE(r.err.find("simulation.animalTablesPeriodicity"), std::string::npos) << bad << ": " << r.err;
        EXPECT_FALSE(dir.exists("out")) << bad;
    }
}
