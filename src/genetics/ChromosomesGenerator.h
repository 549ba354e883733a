#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "genetics/Chromosome.h"
#include "genetics/Locus.h"

// One allele of a flat genome: the position of its value in the table of its
// locus position (see ChromosomesGenerator::alleleValue).
using AlleleIndex = std::uint16_t;

// Draws random genomes for a species and recombines parents' genomes. The
// loci, crossover point and slot permutation are drawn once, so every mating
// of a species uses the same recombination pattern. It needs only the sizes of
// the genome: traits (one chromosome pair each), loci, alleles per locus.
//
// An animal keeps its genome flat, in one block of getGenomeLength() entries:
// for each trait the loci of the pair's first chromosome, then those of its
// second.
class ChromosomesGenerator {
public:
    ChromosomesGenerator(unsigned int numberOfTraits, unsigned int numberOfLoci, unsigned int numberOfAlleles);
    virtual ~ChromosomesGenerator() {}

    Chromosome getChromosome() const;
    Genome getChromosomes() const;
    Genome getGametes(const Genome& parent1, const Genome& parent2) const;

    // The flat counterparts, with the same draws in the same order.
    std::size_t getGenomeLength() const { return static_cast<std::size_t>(2) * numberOfTraits * numberOfLoci; }
    void drawGenome(AlleleIndex* genes) const;
    void drawGametes(const AlleleIndex* parent1, const AlleleIndex* parent2, AlleleIndex* child) const;
    double alleleValue(unsigned int locus, AlleleIndex index) const { return values[locus][index]; }
    // A genome given as values; a value the table does not hold yet (a genome
    // built by hand) is added to it.
    void flatten(const Genome& genome, AlleleIndex* genes);
    Genome expand(const AlleleIndex* genes) const;

    const std::vector<Locus>& getLoci() const { return loci; }
    const std::vector<int>& getShuffledSlots() const { return shuffledSlots; }
    int getCrossoverPoint() const { return crossoverPoint; }

private:
    template <typename Write>
    void recombine(Write write) const;

    unsigned int numberOfTraits;
    unsigned int numberOfLoci;
    std::vector<Locus> loci;
    std::vector<int> shuffledSlots;
    int crossoverPoint;
    // Per locus position, the values an allele may take: the locus's own, in
    // its order, then any met in genomes built by hand.
    std::vector<std::vector<double>> values;
};
