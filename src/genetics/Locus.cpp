/*
 * Builds one locus's allele values, one per stratum, and draws one of them uniformly.
 */
#include "genetics/Locus.h"

#include "numerics/Random.h"

Locus::Locus(int numberOfAlleles, RandomGenerators& random) : alleleStep(1.0 / numberOfAlleles) {
    alleles.reserve(numberOfAlleles);
    for (int k = 0; k < numberOfAlleles; ++k) {
        // With 4 alleles the step is 0.25, so allele 2 is drawn between 0.5 and 0.75.
        alleles.push_back(randomUniform(random, k * alleleStep, alleleStep + k * alleleStep));
    }
}

double Locus::getAlleleRandomly(RandomGenerators& random) const { return alleles[randomIndex(random, static_cast<int>(alleles.size()))]; }
