#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "numerics/Random.h"
#include "numerics/RandomState.h"

namespace {
std::vector<long> draws(int n) {
    std::vector<long> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(std::rand());
        values.push_back(lrand48());
    }
    return values;
}
}  // namespace

// The state is taken at several positions of the table (the rear pointer
// wraps every 31 draws), after a restore and after a reseed.
TEST(RandomState, RestoreRepeatsTheNextTenThousandDraws) {
    for (int before : {0, 1, 17, 31, 1000}) {
        seedRandomGenerator(2026);
        draws(before);
        const RandomState saved = captureRandomState();
        const std::vector<long> expected = draws(10000);

        // Something else moves both generators on, then the state comes back.
        seedRandomGenerator(7);
        draws(123);
        restoreRandomState(saved);
        EXPECT_EQ(draws(10000), expected) << "after " << before << " draws";
    }
}

TEST(RandomState, CapturingLeavesTheSequenceAlone) {
    seedRandomGenerator(99);
    const std::vector<long> expected = draws(500);
    seedRandomGenerator(99);
    std::vector<long> seen;
    for (int i = 0; i < 500; ++i) {
        captureRandomState();
        const std::vector<long> one = draws(1);
        seen.insert(seen.end(), one.begin(), one.end());
    }
    EXPECT_EQ(seen, expected);
}

TEST(RandomState, RepeatedRestoresAndReseedingKeepWorking) {
    seedRandomGenerator(5);
    const RandomState first = captureRandomState();
    const std::vector<long> expected = draws(200);
    for (int i = 0; i < 3; ++i) {
        restoreRandomState(first);
        restoreRandomState(first);
        EXPECT_EQ(captureRandomState().randTable, first.randTable);
        EXPECT_EQ(captureRandomState().drand48State, first.drand48State);
        EXPECT_EQ(draws(200), expected);
    }
    // A seed after a restore starts the seed's own sequence.
    seedRandomGenerator(11);
    const std::vector<long> eleven = draws(50);
    restoreRandomState(first);
    seedRandomGenerator(11);
    EXPECT_EQ(draws(50), eleven);
}

TEST(RandomState, RejectsATableRandCouldNotHaveMade) {
    seedRandomGenerator(3);
    RandomState state = captureRandomState();
    const std::vector<long> expected = draws(10);
    for (std::int32_t header : {-1, 0, 5 * 31 + 3, 5 * 2 + 4}) {
        RandomState bad = state;
        bad.randTable[0] = header;
        EXPECT_THROW(restoreRandomState(bad), std::invalid_argument) << header;
    }
    // A refused state leaves the generators where they were.
    restoreRandomState(state);
    EXPECT_EQ(draws(10), expected);
}
