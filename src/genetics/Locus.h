#pragma once

#include <vector>

#include "numerics/RandomGenerators.h"

// The possible allele values of one locus position: one uniform draw in each
// of n equal strata of [0, 1), in increasing order.
class Locus {
public:
    Locus(int numberOfAlleles, RandomGenerators& random);
    virtual ~Locus() {}

    double getAlleleRandomly(RandomGenerators& random) const;
    const std::vector<double>& getAlleles() const { return alleles; }
    double getAlleleStep() const { return alleleStep; }

private:
    double alleleStep;
    std::vector<double> alleles;
};
