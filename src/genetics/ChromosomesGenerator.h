#pragma once

#include <vector>

#include "genetics/Chromosome.h"
#include "genetics/Locus.h"

class AnimalSpecies;

// Draws random genomes for a species and recombines parents' genomes. The
// loci, crossover point and slot permutation are drawn once, so every mating
// of a species uses the same recombination pattern.
class ChromosomesGenerator {
public:
    explicit ChromosomesGenerator(AnimalSpecies* species);
    virtual ~ChromosomesGenerator() {}

    Chromosome getChromosome() const;
    Genome getChromosomes() const;
    Genome getGametes(const Genome& parent1, const Genome& parent2) const;

    const std::vector<Locus>& getLoci() const { return loci; }
    const std::vector<int>& getShuffledSlots() const { return shuffledSlots; }
    int getCrossoverPoint() const { return crossoverPoint; }

private:
    std::vector<Locus> loci;
    AnimalSpecies* species;
    std::vector<int> shuffledSlots;
    int crossoverPoint;
};
