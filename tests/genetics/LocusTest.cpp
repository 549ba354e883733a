/*
 * Checks that a Locus built from a count n and a RandomGenerators bundle puts one allele in each
 * of the n equal strata of [0, 1), drawing them in stratum order from the uniform stream. Building
 * a Locus must leave the integer stream untouched. getAlleleRandomly must turn one uniform draw
 * into an allele index. Exact values are replayed with a Linear48Generator seeded like the bundle.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "genetics/Locus.h"
#include "numerics/Random.h"

// The n alleles of a locus are stratified: one uniform draw in each of the n
// equal strata of [0, 1), in increasing order.
class LocusStrata : public ::testing::TestWithParam<int> {};

TEST_P(LocusStrata, OneAlleleInEachStratumInOrder) {
    const int n = GetParam();
    // Twenty-five seeds per count, so the bounds are checked over many draws rather than one set.
    for (unsigned int seed = 1; seed <= 25; ++seed) {
        RandomGenerators random(seed);
        Locus locus(n, random);
        ASSERT_EQ(locus.getAlleles().size(), static_cast<std::size_t>(n));
        EXPECT_DOUBLE_EQ(locus.getAlleleStep(), 1.0 / n);
        for (int k = 0; k < n; ++k) {
            const double allele = locus.getAlleles()[k];
            // Allele k must lie in [k/n, (k+1)/n); for n = 4 and k = 2 that is [0.5, 0.75).
            EXPECT_GE(allele, k / static_cast<double>(n)) << "seed " << seed << ", allele " << k;
            EXPECT_LT(allele, (k + 1) / static_cast<double>(n)) << "seed " << seed << ", allele " << k;
        }
    }
}

// A count of 1 gives the single stratum [0, 1); a count of 7 gives a step that is not exact in
// binary.
INSTANTIATE_TEST_SUITE_P(AlleleCounts, LocusStrata, ::testing::Values(1, 4, 7));

TEST(Locus, DrawsItsAllelesFromTheUniformsInStratumOrder) {
    const unsigned int seed = 77u;
    Linear48Generator replay(seed);
    // Four uniforms are taken, one per allele, and the integer stream's first value is recorded so
    // construction can be shown to take nothing from it.
    const double u0 = replay.next(), u1 = replay.next(), u2 = replay.next(), u3 = replay.next();
    const int rand0 = AdditiveFeedbackGenerator(seed).next();

    RandomGenerators random(seed);
    Locus locus(4, random);
    // Exact equality: allele k is u_k * 0.25 + k * 0.25, so u1 = 0.4 gives 0.35.
    EXPECT_EQ(locus.getAlleles()[0], u0 * 0.25 + 0.0);
    EXPECT_EQ(locus.getAlleles()[1], u1 * 0.25 + 0.25);
    EXPECT_EQ(locus.getAlleles()[2], u2 * 0.25 + 0.5);
    EXPECT_EQ(locus.getAlleles()[3], u3 * 0.25 + 0.75);
    EXPECT_EQ(random.integers.next(), rand0);
}

TEST(Locus, PicksAnAlleleByIndexFromOneDraw) {
    RandomGenerators random(5u);
    Locus locus(4, random);
    const unsigned int seed = 901u;
    Linear48Generator replay(seed);
    const double u = replay.next();
    // The value after the first one shows that a pick consumes exactly one uniform.
    const double next = replay.next();

    random.reseed(seed);
    // The index is u * 4 truncated, so u = 0.6 picks allele 2.
    EXPECT_EQ(locus.getAlleleRandomly(random), locus.getAlleles()[static_cast<int>(u * 4)]);
    EXPECT_EQ(random.uniforms.next(), next);

    // Every allele is reachable.
    std::set<double> picked;
    for (int i = 0; i < 400; ++i) {
        picked.insert(locus.getAlleleRandomly(random));
    }
    EXPECT_EQ(picked, std::set<double>(locus.getAlleles().begin(), locus.getAlleles().end()));
}
