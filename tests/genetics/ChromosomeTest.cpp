/*
 * Checks that a Chromosome sums its alleles from 0.0 in locus order and streams each allele
 * followed by a tab, with an empty chromosome giving 0.0 and no output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "genetics/Chromosome.h"

TEST(Chromosome, SumsItsAllelesInLocusOrder) {
    EXPECT_DOUBLE_EQ(Chromosome({0.25, 0.5, 0.125}).getSumOfAlleles(), 0.875);
    EXPECT_DOUBLE_EQ(Chromosome(std::vector<double>{}).getSumOfAlleles(), 0.0);
    // Added from 0.0 in order: 1e16 absorbs the small values one at a time.
    EXPECT_EQ(Chromosome({1e16, 1.0, 1.0}).getSumOfAlleles(), (1e16 + 1.0) + 1.0);
}

TEST(Chromosome, WritesEveryAlleleFollowedByATab) {
    std::ostringstream out;
    out << Chromosome({0.25, 0.5, 0.123456789});
    // Default stream precision keeps six significant digits, so 0.123456789 is written as
    // 0.123457.
    EXPECT_EQ(out.str(), "0.25\t0.5\t0.123457\t");

    std::ostringstream empty;
    empty << Chromosome(std::vector<double>{});
    EXPECT_EQ(empty.str(), "");
}
