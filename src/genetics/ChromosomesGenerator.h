#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "genetics/Chromosome.h"
#include "genetics/Locus.h"
#include "numerics/Pool.h"
#include "numerics/RandomGenerators.h"

// A flat genome: one block of bytes per animal. Entry i (see below) is the
// position of the allele's value in the table of locus i % loci, stored in
// one byte when every table fits in 256 entries, else in two. Its storage
// comes from the world's pool, as there is one per animal
// (GeneBlock(bytes, 0, GeneAllocator(&pool))); made without one, from the
// general heap.
using GeneAllocator = PoolAllocator<std::uint8_t>;
using GeneBlock = std::vector<std::uint8_t, GeneAllocator>;

// Draws random genomes for a species and recombines parents' genomes. The
// loci, crossover point and slot permutation are drawn once, so every mating
// of a species uses the same recombination pattern. It needs only the sizes of
// the genome: traits (one chromosome pair each), loci, alleles per locus.
//
// An animal keeps its genome flat, in one block of getGenomeLength() entries
// (getGenomeBytes() bytes): for each trait the loci of the pair's first
// chromosome, then those of its second.
class ChromosomesGenerator {
public:
    ChromosomesGenerator(unsigned int numberOfTraits, unsigned int numberOfLoci, unsigned int numberOfAlleles,
                         RandomGenerators& random);
    virtual ~ChromosomesGenerator() {}

    Chromosome getChromosome(RandomGenerators& random) const;
    Genome getChromosomes(RandomGenerators& random) const;
    Genome getGametes(const Genome& parent1, const Genome& parent2, RandomGenerators& random) const;

    // The flat counterparts, with the same draws in the same order.
    std::size_t getGenomeLength() const { return static_cast<std::size_t>(2) * numberOfTraits * numberOfLoci; }
    std::size_t getGenomeBytes() const { return getGenomeLength() * indexBytes; }
    void drawGenome(std::uint8_t* genes, RandomGenerators& random) const;
    void drawGametes(const std::uint8_t* parent1, const std::uint8_t* parent2, std::uint8_t* child,
                     RandomGenerators& random) const;
    // The value of entry i of a flat genome.
    double alleleAt(const std::uint8_t* genes, std::size_t i) const { return values[i % numberOfLoci][indexAt(genes, i)]; }
    // The same when the caller knows the locus (i % loci), without the division.
    double alleleAt(const std::uint8_t* genes, std::size_t i, std::size_t locus) const {
        return values[locus][indexAt(genes, i)];
    }
    // A genome given as values; a value the table does not hold yet (a genome
    // built by hand) is added to it.
    void flatten(const Genome& genome, std::uint8_t* genes);
    Genome expand(const std::uint8_t* genes) const;
    // Whether `genes` is a flat genome of this generator whose every entry
    // names a value its table holds (a genome read back from a file).
    bool holdsGenome(const GeneBlock& genes) const;

    const std::vector<Locus>& getLoci() const { return loci; }
    const std::vector<int>& getShuffledSlots() const { return shuffledSlots; }
    int getCrossoverPoint() const { return crossoverPoint; }

private:
    template <typename Write>
    void recombine(RandomGenerators& random, Write write) const;
    unsigned int indexAt(const std::uint8_t* genes, std::size_t i) const {
        return indexBytes == 1 ? genes[i] : static_cast<unsigned int>(genes[2 * i] | (genes[2 * i + 1] << 8));
    }
    void setIndex(std::uint8_t* genes, std::size_t i, unsigned int index) const {
        if (indexBytes == 1) {
            genes[i] = static_cast<std::uint8_t>(index);
        } else {
            genes[2 * i] = static_cast<std::uint8_t>(index & 0xFF);
            genes[2 * i + 1] = static_cast<std::uint8_t>(index >> 8);
        }
    }

    unsigned int numberOfTraits;
    unsigned int numberOfLoci;
    unsigned int indexBytes;
    std::vector<Locus> loci;
    std::vector<int> shuffledSlots;
    int crossoverPoint;
    // For each slot in recombine's order: the position of the child's first
    // chromosome entry it writes, and whether it keeps the parents' phase.
    struct Slot {
        std::size_t firstAt;
        bool keepsPhase;
    };
    std::vector<Slot> pattern;
    // Per locus position, the values an allele may take: the locus's own, in
    // its order, then any met in genomes built by hand.
    std::vector<std::vector<double>> values;
};
