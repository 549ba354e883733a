#pragma once

#include <vector>

// The possible allele values of one locus position: one uniform draw in each
// of n equal strata of [0, 1), in increasing order.
class Locus {
public:
    explicit Locus(int numberOfAlleles);
    virtual ~Locus() {}

    double getAlleleRandomly() const;
    const std::vector<double>& getAlleles() const { return alleles; }
    double getAlleleStep() const { return alleleStep; }

private:
    double alleleStep;
    std::vector<double> alleles;
};
