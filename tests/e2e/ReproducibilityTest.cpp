/*
 * Runs the binary on the golden run_params, cut to eight days, and compares what it writes. The
 * same seed must give byte-identical output trees apart from run.json, and two different seeds
 * must give different trait logs. A run with no seed must record the seed it drew in
 * output/random_seed, and putting that seed back must repeat the run. animalRunParams builds every
 * configuration here, and each run gets its own RunDir.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/ConfigBuilder.h"
#include "e2e/OutputFiles.h"
#include "e2e/RunHarness.h"

namespace {
// An empty seed removes the key, leaving the binary to pick a seed of its own, which it then
// writes to output/random_seed.
std::string animalRunParams(const std::string& seed) {
    std::ifstream in(std::string(EDAPHON_SOURCE_DIR) + "/tests/e2e/golden/run_params");
    std::ostringstream json;
    json << in.rdbuf();
    ConfigBuilder config(json.str());
    // Eight days are days 0 to 7, so animals_day_7.txt is the last day-end file the replay test
    // compares.
    config.set("simulation.runDays", "8");
    if (seed.empty()) {
        config.remove("simulation.randomSeed");
    } else {
        config.set("simulation.randomSeed", seed);
    }
    return config.json();
}
}  // namespace

TEST(Reproducibility, SameSeedGivesByteIdenticalOutputs) {
    RunDir first;
    RunDir second;
    first.write("run_params", animalRunParams("4242"));
    second.write("run_params", animalRunParams("4242"));
    RunResult a = first.run();
    RunResult b = second.run();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    auto filesA = readTree(first.path() / "output");
    auto filesB = readTree(second.path() / "output");
    // The manifest holds the times of the run.
    filesA.erase("run.json");
    filesB.erase("run.json");
    // This keeps two empty or near-empty trees from passing the comparison that follows.
    ASSERT_GT(filesA.size(), 10u);
    ASSERT_EQ(filesA.size(), filesB.size());
    for (const auto& entry : filesA) {
        auto other = filesB.find(entry.first);
        ASSERT_NE(other, filesB.end()) << entry.first;
        EXPECT_TRUE(entry.second == other->second) << entry.first << " differs";
    }
    // The seed file holds the seed in decimal followed by one newline.
    EXPECT_EQ(filesA.at("random_seed"), "4242\n");
}

TEST(Reproducibility, AnotherSeedGivesAnotherRun) {
    RunDir first;
    RunDir second;
    first.write("run_params", animalRunParams("1"));
    second.write("run_params", animalRunParams("2"));
    ASSERT_EQ(first.run().status, 0);
    ASSERT_EQ(second.run().status, 0);
    // Only the trait log is compared, and it must differ.
    EXPECT_NE(first.read("output/animal_constitutive_traits.txt"), second.read("output/animal_constitutive_traits.txt"));
}

TEST(Reproducibility, ClockSeedIsRecordedAndReplays) {
    RunDir clock;
    clock.write("run_params", animalRunParams(""));
    ASSERT_EQ(clock.run().status, 0);
    std::string seed = clock.read("output/random_seed");
    ASSERT_FALSE(seed.empty());
    // Dropping the newline leaves bare digits, which animalRunParams can feed back as the seed
    // text.
    ASSERT_EQ(seed.back(), '\n');
    seed.pop_back();
    ASSERT_EQ(seed.find_first_not_of("0123456789"), std::string::npos) << seed;

    // Putting the recorded seed into run_params repeats the run exactly.
    RunDir replay;
    replay.write("run_params", animalRunParams(seed));
    ASSERT_EQ(replay.run().status, 0);
    // Two files stand for the whole run here, since run.json and the timing-dependent parts are
    // not compared.
    EXPECT_EQ(replay.read("output/low_T_extendedDailySummary_w_preds.txt"),
              clock.read("output/low_T_extendedDailySummary_w_preds.txt"));
    EXPECT_EQ(replay.read("output/animals_each_day_end/animals_day_7.txt"),
              clock.read("output/animals_each_day_end/animals_day_7.txt"));
}
