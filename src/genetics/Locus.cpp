#include "genetics/Locus.h"

#include "numerics/Random.h"

Locus::Locus(int numberOfAlleles) : alleleStep(1.0 / numberOfAlleles) {
    alleles.reserve(numberOfAlleles);
    for (int k = 0; k < numberOfAlleles; ++k) {
        alleles.push_back(randomUniform(k * alleleStep, alleleStep + k * alleleStep));
    }
}

double Locus::getAlleleRandomly() const { return alleles[randomIndex(static_cast<int>(alleles.size()))]; }
