#include "genetics/ChromosomesGenerator.h"

#include "numerics/Random.h"
#include "species/AnimalSpecies.h"

ChromosomesGenerator::ChromosomesGenerator(AnimalSpecies* s) : species(s), crossoverPoint(0) {
    const unsigned int nLoci = species->getNumberOfLoci();
    const unsigned int nTraits = species->getNTraits();
    loci.reserve(nLoci);
    for (unsigned int l = 0; l < nLoci; ++l) {
        loci.push_back(Locus(static_cast<int>(species->getNumberOfAlleles())));
    }
    crossoverPoint = randomIndex(static_cast<int>(nLoci));
    shuffledSlots.resize(static_cast<std::size_t>(nTraits) * nLoci);
    for (std::size_t i = 0; i < shuffledSlots.size(); ++i) {
        shuffledSlots[i] = static_cast<int>(i);
    }
    shuffleWithRand(shuffledSlots);
}

Chromosome ChromosomesGenerator::getChromosome() const {
    std::vector<double> alleles;
    alleles.reserve(loci.size());
    for (const Locus& locus : loci) {
        alleles.push_back(locus.getAlleleRandomly());
    }
    return Chromosome(std::move(alleles));
}

Genome ChromosomesGenerator::getChromosomes() const {
    Genome genome;
    const unsigned int nTraits = species->getNTraits();
    genome.reserve(nTraits);
    for (unsigned int i = 0; i < nTraits; ++i) {
        Chromosome first = getChromosome();
        Chromosome second = getChromosome();
        // The pair holds the second chromosome drawn first.
        genome.emplace_back(std::move(second), std::move(first));
    }
    return genome;
}

Genome ChromosomesGenerator::getGametes(const Genome& parent1, const Genome& parent2) const {
    const unsigned int T = species->getNTraits();
    const unsigned int L = species->getNumberOfLoci();
    const unsigned int x = static_cast<unsigned int>(crossoverPoint);

    // Working strands A and B of every chromosome, for both parents.
    std::vector<std::vector<double>> a1(T, std::vector<double>(L)), b1(T, std::vector<double>(L));
    std::vector<std::vector<double>> a2(T, std::vector<double>(L)), b2(T, std::vector<double>(L));

    for (unsigned int j = 0; j < T; ++j) {
        for (unsigned int k = 0; k < L; ++k) {
            const unsigned int s = static_cast<unsigned int>(shuffledSlots[j * L + k]);
            const unsigned int c = s / L;
            const unsigned int l = s % L;
            const double p1First = parent1[c].first.getAlleles()[l];
            const double p1Second = parent1[c].second.getAlleles()[l];
            const double p2First = parent2[c].first.getAlleles()[l];
            const double p2Second = parent2[c].second.getAlleles()[l];
            if (k < x) {
                // The slot keeps its phase.
                a1[c][l] = p1First;
                b1[c][l] = p1Second;
                a2[c][l] = p2First;
                b2[c][l] = p2Second;
            } else {
                a1[c][l] = p1Second;
                b1[c][l] = p1First;
                a2[c][l] = p2Second;
                b2[c][l] = p2First;
            }
        }
    }

    const int coin1 = randomIndex(2);
    const int coin2 = randomIndex(2);
    Genome child;
    child.reserve(T);
    for (unsigned int k = 0; k < T; ++k) {
        child.emplace_back(Chromosome(coin1 == 1 ? std::move(b1[k]) : std::move(a1[k])),
                           Chromosome(coin2 == 1 ? std::move(b2[k]) : std::move(a2[k])));
    }
    return child;
}
