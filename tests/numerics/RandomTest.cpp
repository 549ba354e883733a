#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "numerics/Random.h"

TEST(LinearInterpolate, ExtrapolatesWithoutClamping) {
    EXPECT_DOUBLE_EQ(linearInterpolate(5, 0, 10, 100, 200), 150);
    EXPECT_DOUBLE_EQ(linearInterpolate(20, 0, 10, 100, 200), 300);
}

TEST(LinearInterpolate, HandlesDecreasingLinesAndPointsBeforeTheFirstEnd) {
    EXPECT_DOUBLE_EQ(linearInterpolate(0, 0, 10, 100, 200), 100);
    EXPECT_DOUBLE_EQ(linearInterpolate(10, 0, 10, 100, 200), 200);
    EXPECT_DOUBLE_EQ(linearInterpolate(-5, 0, 10, 100, 200), 50);
    // Temperature-factor style use: 1 at 15 degrees, 2.5 at 25 degrees.
    EXPECT_DOUBLE_EQ(linearInterpolate(20, 15, 25, 1, 2.5), 1.75);
    EXPECT_DOUBLE_EQ(linearInterpolate(2, 0, 4, 10, 0), 5);
    EXPECT_DOUBLE_EQ(linearInterpolate(3, 2, 4, 7, 7), 7);
}

// Each helper draws exactly once from its own generator and leaves the other
// one alone. Both generators are seeded; after the call, the next raw draw of
// each generator is compared with a fresh sequence from the same seed.
struct DrawCase {
    std::string name;
    bool usesRand;  // otherwise drand48
    std::function<void()> call;
};

class OneDrawPerCall : public ::testing::TestWithParam<DrawCase> {};

TEST_P(OneDrawPerCall, AdvancesOnlyItsGeneratorByOneDraw) {
    const unsigned int seed = 1234u;
    seedRandomGenerator(seed);
    std::srand(seed);
    const int rand0 = std::rand();
    const int rand1 = std::rand();
    srand48(seed);
    const double drand0 = drand48();
    const double drand1 = drand48();

    seedRandomGenerator(seed);
    GetParam().call();
    if (GetParam().usesRand) {
        EXPECT_EQ(std::rand(), rand1);
        EXPECT_EQ(drand48(), drand0);
    } else {
        EXPECT_EQ(std::rand(), rand0);
        EXPECT_EQ(drand48(), drand1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, OneDrawPerCall,
    ::testing::Values(DrawCase{"randomFloatInRange", true, [] { randomFloatInRange(1.0f, 5.0f); }},
                      DrawCase{"randomDoubleInRange", true, [] { randomDoubleInRange(1.0, 5.0); }},
                      DrawCase{"randomIntegerInRange", true, [] { randomIntegerInRange(0, 9); }},
                      DrawCase{"randomUniformRange", false, [] { randomUniform(1.0, 5.0); }},
                      DrawCase{"randomUniform", false, [] { randomUniform(); }},
                      DrawCase{"randomIndex", false, [] { randomIndex(10); }}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return info.param.name; });

TEST(RandomHelpers, ComputeTheirValuesFromTheRawDraw) {
    const unsigned int seed = 99u;

    std::srand(seed);
    const int r = std::rand();
    seedRandomGenerator(seed);
    EXPECT_EQ(randomFloatInRange(1.0f, 5.0f), 4.0f * static_cast<float>(r) / 2147483648.0f + 1.0f);
    seedRandomGenerator(seed);
    EXPECT_EQ(randomDoubleInRange(1.0, 5.0), 4.0 * r / 2147483647.0 + 1.0);
    seedRandomGenerator(seed);
    EXPECT_EQ(randomIntegerInRange(0, 9), r % 10);

    srand48(seed);
    const double u = drand48();
    seedRandomGenerator(seed);
    EXPECT_EQ(randomUniform(), u);
    seedRandomGenerator(seed);
    EXPECT_EQ(randomUniform(1.0, 5.0), u * 4.0 + 1.0);
    seedRandomGenerator(seed);
    EXPECT_EQ(randomIndex(7), static_cast<int>(u * 7));
}

TEST(RandomHelpers, ReversedRangesGiveTheSameDrawAsOrderedOnes) {
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        seedRandomGenerator(seed);
        const float ordered = randomFloatInRange(1.0f, 5.0f);
        seedRandomGenerator(seed);
        EXPECT_EQ(randomFloatInRange(5.0f, 1.0f), ordered);

        seedRandomGenerator(seed);
        const double orderedD = randomDoubleInRange(1.0, 5.0);
        seedRandomGenerator(seed);
        EXPECT_EQ(randomDoubleInRange(5.0, 1.0), orderedD);

        seedRandomGenerator(seed);
        const int orderedI = randomIntegerInRange(0, 9);
        seedRandomGenerator(seed);
        EXPECT_EQ(randomIntegerInRange(9, 0), orderedI);
    }
}

TEST(RandomHelpers, StayWithinTheirRanges) {
    seedRandomGenerator(7u);
    std::vector<bool> seenInteger(10, false);
    std::vector<bool> seenIndex(10, false);
    for (int i = 0; i < 2000; ++i) {
        const float f = randomFloatInRange(5.0f, 1.0f);
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 5.0f);
        const double d = randomDoubleInRange(-2.0, 3.0);
        EXPECT_GE(d, -2.0);
        EXPECT_LE(d, 3.0);
        const int n = randomIntegerInRange(0, 9);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 9);
        seenInteger[n] = true;
        const int k = randomIndex(10);
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 9);
        seenIndex[k] = true;
        // Bounds are not reordered: (3, 1) gives values in (1, 3].
        const double u = randomUniform(3.0, 1.0);
        EXPECT_GT(u, 1.0);
        EXPECT_LE(u, 3.0);
        const double v = randomUniform(2.0, 4.0);
        EXPECT_GE(v, 2.0);
        EXPECT_LT(v, 4.0);
        const int m = randomIntegerInRange(3, 7);
        EXPECT_GE(m, 3);
        EXPECT_LE(m, 7);
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(seenInteger[i]) << "integer " << i << " never drawn";
        EXPECT_TRUE(seenIndex[i]) << "index " << i << " never drawn";
    }
}

TEST(RandomHelpers, DegenerateRangesReturnTheirOnlyValue) {
    seedRandomGenerator(3u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(randomFloatInRange(2.0f, 2.0f), 2.0f);
        EXPECT_EQ(randomIntegerInRange(0, 0), 0);
        EXPECT_EQ(randomIndex(1), 0);
    }
}

TEST(RandomGenerator, SecondInitialisationLeavesTheSequencesUndisturbed) {
    initRandomGenerator();
    seedRandomGenerator(555u);
    const int r = std::rand();
    const double u = drand48();

    seedRandomGenerator(555u);
    initRandomGenerator();
    EXPECT_EQ(std::rand(), r);
    EXPECT_EQ(drand48(), u);
}

TEST(RandomGenerator, FixedSeedReproducesBothSequences) {
    seedRandomGenerator(2024u);
    std::vector<double> first;
    for (int i = 0; i < 5; ++i) {
        first.push_back(randomFloatInRange(0.0f, 1.0f));
        first.push_back(randomUniform());
    }
    EXPECT_EQ(currentRandomSeed(), 2024u);
    seedRandomGenerator(2024u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(randomFloatInRange(0.0f, 1.0f), first[2 * i]);
        EXPECT_EQ(randomUniform(), first[2 * i + 1]);
    }
}

// The shuffle, run by hand: for k = 1 .. n-1, swap element k with element
// rand() % (k + 1).
std::vector<int> handShuffle(std::vector<int> v, unsigned int seed) {
    std::srand(seed);
    for (std::size_t k = 1; k < v.size(); ++k) {
        std::size_t j = static_cast<std::size_t>(std::rand()) % (k + 1);
        std::swap(v[k], v[j]);
    }
    return v;
}

TEST(ShuffleWithRand, MatchesAHandRunWithTheSameSeed) {
    for (unsigned int seed : {1u, 17u, 4242u}) {
        for (std::size_t n : {2u, 3u, 10u, 57u}) {
            std::vector<int> v(n);
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = static_cast<int>(i * 10);
            }
            const std::vector<int> expected = handShuffle(v, seed);
            seedRandomGenerator(seed);
            shuffleWithRand(v);
            EXPECT_EQ(v, expected) << "seed " << seed << ", size " << n;
        }
    }
}

TEST(ShuffleWithRand, DrawsSizeMinusOneTimesFromRandOnly) {
    const unsigned int seed = 31u;
    std::srand(seed);
    std::vector<int> raw;
    for (int i = 0; i < 6; ++i) {
        raw.push_back(std::rand());
    }
    srand48(seed);
    const double drand0 = drand48();

    std::vector<int> v = {1, 2, 3, 4, 5};
    seedRandomGenerator(seed);
    shuffleWithRand(v);
    EXPECT_EQ(std::rand(), raw[4]);
    EXPECT_EQ(drand48(), drand0);

    // Lists of 0 and 1 elements draw nothing.
    std::vector<int> empty;
    std::vector<int> single = {42};
    seedRandomGenerator(seed);
    shuffleWithRand(empty);
    shuffleWithRand(single);
    EXPECT_EQ(single, std::vector<int>{42});
    EXPECT_EQ(std::rand(), raw[0]);
}

TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(roundHalfAway(2.5), 3.0);
    EXPECT_EQ(roundHalfAway(-2.5), -3.0);
    EXPECT_EQ(roundHalfAway(7.5), 8.0);
    EXPECT_EQ(roundHalfAway(2.4999), 2.0);
    EXPECT_EQ(roundHalfAway(-0.4), -0.0);
}
