/*
 * Tests the numeric helpers built on RandomGenerators: linear interpolation, range draws on the
 * integer or the uniform generator, index picks, an in-place shuffle and half-away rounding. Each
 * draw helper is checked to take exactly one raw value from one generator, to turn it into its
 * result by a fixed formula, and to stay inside its range. The float, double and integer range
 * helpers give the same result for reversed bounds as for ordered ones, while randomUniform keeps
 * its bounds as given. Every test seeds its generators with fixed values, so the results repeat
 * from run to run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "numerics/Random.h"

// The arguments are x, then the two x ends, then the two y ends: x = 20 lies two spans past 0,
// giving 100 + 2 * 100 = 300, beyond the end value of 200.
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
    // A falling line: x = 2 is halfway from 0 to 4, so the result is halfway from 10 to 0.
    EXPECT_DOUBLE_EQ(linearInterpolate(2, 0, 4, 10, 0), 5);
    // Equal y ends give a flat line, so the result is 7 whatever x is.
    EXPECT_DOUBLE_EQ(linearInterpolate(3, 2, 4, 7, 7), 7);
}

// Each helper draws exactly once from its own generator and leaves the other
// one alone. After the call, the next raw draw of each generator is compared
// with a fresh sequence from the same seed.
struct DrawCase {
    std::string name;
    bool usesIntegers;  // otherwise the uniforms
    // Runs one helper and discards its result; only the state it leaves behind is checked.
    std::function<void(RandomGenerators&)> call;
};

class OneDrawPerCall : public ::testing::TestWithParam<DrawCase> {};

// fresh's first two draws of each kind are the reference: after one call, the generator the helper
// uses must give its second value and the other must still give its first.
TEST_P(OneDrawPerCall, AdvancesOnlyItsGeneratorByOneDraw) {
    const unsigned int seed = 1234u;
    RandomGenerators fresh(seed);
    const int rand0 = fresh.integers.next();
    const int rand1 = fresh.integers.next();
    const double uniform0 = fresh.uniforms.next();
    const double uniform1 = fresh.uniforms.next();

    RandomGenerators random(seed);
    GetParam().call(random);
    if (GetParam().usesIntegers) {
        EXPECT_EQ(random.integers.next(), rand1);
        EXPECT_EQ(random.uniforms.next(), uniform0);
    } else {
        EXPECT_EQ(random.integers.next(), rand0);
        EXPECT_EQ(random.uniforms.next(), uniform1);
    }
}

// The names become test suffixes, so they must be distinct and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Helpers, OneDrawPerCall,
    ::testing::Values(DrawCase{"randomFloatInRange", true, [](RandomGenerators& r) { randomFloatInRange(r, 1.0f, 5.0f); }},
                      DrawCase{"randomDoubleInRange", true, [](RandomGenerators& r) { randomDoubleInRange(r, 1.0, 5.0); }},
                      DrawCase{"randomIntegerInRange", true, [](RandomGenerators& r) { randomIntegerInRange(r, 0, 9); }},
                      DrawCase{"randomUniformRange", false, [](RandomGenerators& r) { randomUniform(r, 1.0, 5.0); }},
                      DrawCase{"randomUniform", false, [](RandomGenerators& r) { randomUniform(r); }},
                      DrawCase{"randomIndex", false, [](RandomGenerators& r) { randomIndex(r, 10); }}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return info.param.name; });

TEST(RandomHelpers, ComputeTheirValuesFromTheRawDraw) {
    const unsigned int seed = 99u;
    // r and u are the first raw draws for seed 99; each case rebuilds RandomGenerators from that
    // seed, so its helper sees exactly these values.
    const int r = AdditiveFeedbackGenerator(seed).next();
    const double u = Linear48Generator(seed).next();
    struct Case {
        std::string name;
        std::function<double(RandomGenerators&)> call;
        double expected;
    };
    // The float case divides by 2^31 and the double case by 2^31 - 1, so the two range helpers
    // scale the same raw draw differently; randomIndex truncates u * 7 toward zero, which gives 0
    // to 6 for any u below 1.
    const std::vector<Case> cases = {
        {"randomFloatInRange", [](RandomGenerators& g) { return randomFloatInRange(g, 1.0f, 5.0f); },
         4.0f * static_cast<float>(r) / 2147483648.0f + 1.0f},
        {"randomDoubleInRange", [](RandomGenerators& g) { return randomDoubleInRange(g, 1.0, 5.0); },
         4.0 * r / 2147483647.0 + 1.0},
        {"randomIntegerInRange", [](RandomGenerators& g) { return randomIntegerInRange(g, 0, 9); },
         static_cast<double>(r % 10)},
        {"randomUniform", [](RandomGenerators& g) { return randomUniform(g); }, u},
        {"randomUniformRange", [](RandomGenerators& g) { return randomUniform(g, 1.0, 5.0); }, u * 4.0 + 1.0},
        {"randomIndex", [](RandomGenerators& g) { return randomIndex(g, 7); }, static_cast<double>(static_cast<int>(u * 7))},
    };
    for (const Case& c : cases) {
        RandomGenerators random(seed);
        // Exact equality rather than a tolerance, so each helper must use exactly this arithmetic
        // and not an equivalent that rounds differently.
        EXPECT_EQ(c.call(random), c.expected) << c.name;
    }
}

// a and b start from the same seed, so the helpers must swap reversed bounds before scaling the
// same raw draw.
TEST(RandomHelpers, ReversedRangesGiveTheSameDrawAsOrderedOnes) {
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        RandomGenerators a(seed), b(seed);
        EXPECT_EQ(randomFloatInRange(b, 5.0f, 1.0f), randomFloatInRange(a, 1.0f, 5.0f));
        EXPECT_EQ(randomDoubleInRange(b, 5.0, 1.0), randomDoubleInRange(a, 1.0, 5.0));
        EXPECT_EQ(randomIntegerInRange(b, 9, 0), randomIntegerInRange(a, 0, 9));
    }
}

// Over 2000 rounds every value from 0 to 9 should appear; the seen flags catch a formula that
// never reaches one end of the range.
TEST(RandomHelpers, StayWithinTheirRanges) {
    RandomGenerators random(7u);
    std::vector<bool> seenInteger(10, false);
    std::vector<bool> seenIndex(10, false);
    for (int i = 0; i < 2000; ++i) {
        const float f = randomFloatInRange(random, 5.0f, 1.0f);
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 5.0f);
        const double d = randomDoubleInRange(random, -2.0, 3.0);
        EXPECT_GE(d, -2.0);
        EXPECT_LE(d, 3.0);
        const int n = randomIntegerInRange(random, 0, 9);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 9);
        seenInteger[n] = true;
        const int k = randomIndex(random, 10);
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 9);
        seenIndex[k] = true;
        // Bounds are not reordered: (3, 1) gives values in (1, 3].
        const double u = randomUniform(random, 3.0, 1.0);
        EXPECT_GT(u, 1.0);
        EXPECT_LE(u, 3.0);
        // With ordered bounds the top bound is expected to be excluded, the opposite of the (3, 1)
        // case above, where the low bound 1 is the excluded one.
        const double v = randomUniform(random, 2.0, 4.0);
        EXPECT_GE(v, 2.0);
        EXPECT_LT(v, 4.0);
        const int m = randomIntegerInRange(random, 3, 7);
        EXPECT_GE(m, 3);
        EXPECT_LE(m, 7);
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(seenInteger[i]) << "integer " << i << " never drawn";
        EXPECT_TRUE(seenIndex[i]) << "index " << i << " never drawn";
    }
}

// A range of width zero gives its only value for any raw draw: randomIntegerInRange(0, 0) reduces
// the draw modulo 1, and randomIndex(1) truncates a uniform below 1 to 0.
TEST(RandomHelpers, DegenerateRangesReturnTheirOnlyValue) {
    RandomGenerators random(3u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(randomFloatInRange(random, 2.0f, 2.0f), 2.0f);
        EXPECT_EQ(randomIntegerInRange(random, 0, 0), 0);
        EXPECT_EQ(randomIndex(random, 1), 0);
    }
}

// Float-range draws and uniform draws are interleaved; reseed with the same seed must restart both
// sequences, compared value by value.
TEST(RandomGenerator, FixedSeedReproducesBothSequences) {
    RandomGenerators random(2024u);
    std::vector<double> first;
    for (int i = 0; i < 5; ++i) {
        first.push_back(randomFloatInRange(random, 0.0f, 1.0f));
        first.push_back(randomUniform(random));
    }
    EXPECT_EQ(random.seed(), 2024u);
    random.reseed(2024u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(randomFloatInRange(random, 0.0f, 1.0f), first[2 * i]);
        EXPECT_EQ(randomUniform(random), first[2 * i + 1]);
    }
}

// The shuffle, run by hand: for k = 1 .. n-1, swap element k with element
// next() % (k + 1) of the integer generator.
std::vector<int> handShuffle(std::vector<int> v, unsigned int seed) {
    AdditiveFeedbackGenerator integers(seed);
    for (std::size_t k = 1; k < v.size(); ++k) {
        // The draw is a non-negative int, so casting it to size_t keeps the modulo unsigned; j
        // falls in 0..k, so an element can stay where it is.
        std::size_t j = static_cast<std::size_t>(integers.next()) % (k + 1);
        std::swap(v[k], v[j]);
    }
    return v;
}

TEST(ShuffleWithRand, MatchesAHandRunWithTheSameSeed) {
    for (unsigned int seed : {1u, 17u, 4242u}) {
        // n = 2 needs a single swap and n = 57 needs 56.
        for (std::size_t n : {2u, 3u, 10u, 57u}) {
            std::vector<int> v(n);
            for (std::size_t i = 0; i < n; ++i) {
                v[i] = static_cast<int>(i * 10);
            }
            const std::vector<int> expected = handShuffle(v, seed);
            RandomGenerators random(seed);
            shuffleWithRand(random, v);
            EXPECT_EQ(v, expected) << "seed " << seed << ", size " << n;
        }
    }
}

// Five elements take four draws, for k = 1 to 4, so the next integer draw is raw[4]; the uniform
// generator is never used, so its next value is still its first.
TEST(ShuffleWithRand, DrawsSizeMinusOneTimesFromTheIntegersOnly) {
    const unsigned int seed = 31u;
    AdditiveFeedbackGenerator integers(seed);
    std::vector<int> raw;
    for (int i = 0; i < 6; ++i) {
        raw.push_back(integers.next());
    }
    const double uniform0 = Linear48Generator(seed).next();

    std::vector<int> v = {1, 2, 3, 4, 5};
    RandomGenerators random(seed);
    shuffleWithRand(random, v);
    EXPECT_EQ(random.integers.next(), raw[4]);
    EXPECT_EQ(random.uniforms.next(), uniform0);

    // Lists of 0 and 1 elements draw nothing.
    std::vector<int> empty;
    std::vector<int> single = {42};
    // After the reseed, shuffling the empty and the one-element list must leave the integer
    // generator at raw[0], which shows that neither call draws.
    random.reseed(seed);
    shuffleWithRand(random, empty);
    shuffleWithRand(random, single);
    EXPECT_EQ(single, std::vector<int>{42});
    EXPECT_EQ(random.integers.next(), raw[0]);
}

// Halves round away from zero on both sides, so 2.5 gives 3 where rounding half to even would give
// 2; EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of the last result goes unchecked.
TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(roundHalfAway(2.5), 3.0);
    EXPECT_EQ(roundHalfAway(-2.5), -3.0);
    EXPECT_EQ(roundHalfAway(7.5), 8.0);
    EXPECT_EQ(roundHalfAway(2.4999), 2.0);
    EXPECT_EQ(roundHalfAway(-0.4), -0.0);
}
