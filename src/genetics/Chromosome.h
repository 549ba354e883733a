#pragma once

#include <ostream>
#include <utility>
#include <vector>

// One allele value per locus position, in locus order.
class Chromosome {
public:
    Chromosome() {}
    explicit Chromosome(std::vector<double> alleles) : alleles(std::move(alleles)) {}
    virtual ~Chromosome() {}

    const std::vector<double>& getAlleles() const { return alleles; }
    double getSumOfAlleles() const;

private:
    std::vector<double> alleles;
};

// Writes every allele, each followed by a tab; no end of line.
std::ostream& operator<<(std::ostream& os, const Chromosome& c);

// One chromosome pair per trait, in trait order.
using Genome = std::vector<std::pair<Chromosome, Chromosome>>;
