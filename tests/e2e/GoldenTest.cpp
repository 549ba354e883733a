#include <gtest/gtest.h>

#include <set>
#include <string>

#include <boost/property_tree/json_parser.hpp>

#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/TidyTables.h"

// Runs each fixed-seed golden configuration and compares every output file,
// byte for byte, with the expected files kept in tests/e2e/<golden>/expected.
// Any change of result shows here; regenerate the expected files only on
// purpose, with scripts/regenerate-golden.sh.
//
// golden:  two species, fungi below their cap, threshold chemostat idle.
// golden2: fungi that fill cells to the cap and spread, a sit-and-wait hunter,
//          two hunters eating each other (retaliation), a cannibal, module
//          correlations of -1 and 1, the threshold chemostat firing, snapshots
//          every 5 days.
// golden3: the same food web under the periodic chemostat, snapshots every
//          3 days.
class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, EveryOutputFileMatchesTheExpectedBytes) {
    const boost::filesystem::path golden = boost::filesystem::path(EDAPHON_SOURCE_DIR) / "tests/e2e" / GetParam();
    RunDir dir;
    dir.write("run_params", RunDir::slurp((golden / "run_params").string()));
    RunResult r = dir.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const auto expected = readTree(golden / "expected");
    const auto actual = readTree(dir.path() / "output");
    ASSERT_FALSE(expected.empty()) << "no expected files: run scripts/regenerate-golden.sh";
    for (const auto& entry : expected) {
        auto found = actual.find(entry.first);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing output file " << entry.first;
            continue;
        }
        EXPECT_TRUE(found->second == entry.second) << entry.first << " differs from the expected file";
    }
    // The manifest and the tidy tables are checked for what they say.
    const std::set<std::string> described = {"run.json", "populations.csv", "fungi.csv"};
    for (const auto& entry : actual) {
        EXPECT_TRUE(expected.count(entry.first) || described.count(entry.first))
            << "unexpected output file " << entry.first;
    }
    expectTidyTablesMatchTheSummary(actual);
    boost::property_tree::ptree config;
    boost::property_tree::read_json((golden / "run_params").string(), config);
    expectCompleteManifest(actual, config.get<unsigned int>("simulation.runDays"));
}

INSTANTIATE_TEST_SUITE_P(Configurations, Golden, ::testing::Values("golden", "golden2", "golden3"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
