#include <gtest/gtest.h>

#include <set>

#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"
#include "e2e/TidyTables.h"

// Runs the fixed-seed golden configuration and compares every output file,
// byte for byte, with the expected files kept in tests/e2e/golden/expected.
// Any change of result shows here; regenerate the expected files only on
// purpose, with scripts/regenerate-golden.sh.
TEST(Golden, EveryOutputFileMatchesTheExpectedBytes) {
    const boost::filesystem::path golden = boost::filesystem::path(EDAPHON_SOURCE_DIR) / "tests/e2e/golden";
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
    expectCompleteManifest(actual, 30);
}
