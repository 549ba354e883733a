#include "genetics/ChromosomesGenerator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "numerics/Random.h"

namespace {
// The uniform generator stepped in a local copy for a burst of draws that
// nothing else interrupts (a new genome is hundreds of them), and handed back
// at the end: the draws and the state afterwards are those of as many calls
// of randomIndex.
class UniformBurst {
public:
    explicit UniformBurst(Linear48Generator& source) : source(source), local(source) {}
    ~UniformBurst() { source = local; }
    UniformBurst(const UniformBurst&) = delete;
    UniformBurst& operator=(const UniformBurst&) = delete;
    int index(int n) { return static_cast<int>(local.next() * n); }

private:
    Linear48Generator& source;
    Linear48Generator local;
};
}  // namespace

ChromosomesGenerator::ChromosomesGenerator(unsigned int nTraits, unsigned int nLoci, unsigned int nAlleles,
                                           RandomGenerators& random)
    : numberOfTraits(nTraits), numberOfLoci(nLoci), indexBytes(nAlleles <= 256 ? 1 : 2), crossoverPoint(0) {
    loci.reserve(nLoci);
    for (unsigned int l = 0; l < nLoci; ++l) {
        loci.push_back(Locus(static_cast<int>(nAlleles), random));
        values.push_back(loci.back().getAlleles());
    }
    crossoverPoint = randomIndex(random, static_cast<int>(nLoci));
    shuffledSlots.resize(static_cast<std::size_t>(nTraits) * nLoci);
    for (std::size_t i = 0; i < shuffledSlots.size(); ++i) {
        shuffledSlots[i] = static_cast<int>(i);
    }
    shuffleWithRand(random, shuffledSlots);
    // Where each slot of the recombination pattern writes, worked out once.
    const unsigned int x = static_cast<unsigned int>(crossoverPoint);
    pattern.reserve(shuffledSlots.size());
    for (unsigned int j = 0; j < nTraits; ++j) {
        for (unsigned int k = 0; k < nLoci; ++k) {
            const unsigned int slot = static_cast<unsigned int>(shuffledSlots[j * nLoci + k]);
            pattern.push_back({static_cast<std::size_t>(2) * (slot / nLoci) * nLoci + slot % nLoci, k < x});
        }
    }
}

Chromosome ChromosomesGenerator::getChromosome(RandomGenerators& random) const {
    std::vector<double> alleles;
    alleles.reserve(loci.size());
    for (const Locus& locus : loci) {
        alleles.push_back(locus.getAlleleRandomly(random));
    }
    return Chromosome(std::move(alleles));
}

Genome ChromosomesGenerator::getChromosomes(RandomGenerators& random) const {
    Genome genome;
    genome.reserve(numberOfTraits);
    for (unsigned int i = 0; i < numberOfTraits; ++i) {
        Chromosome first = getChromosome(random);
        Chromosome second = getChromosome(random);
        // The pair holds the second chromosome drawn first.
        genome.emplace_back(std::move(second), std::move(first));
    }
    return genome;
}

void ChromosomesGenerator::drawGenome(std::uint8_t* genes, RandomGenerators& random) const {
    const std::size_t L = numberOfLoci;
    UniformBurst draw(random.uniforms);
    for (std::size_t i = 0; i < numberOfTraits; ++i) {
        // As getChromosomes: the chromosome drawn first goes second in the pair.
        for (int drawn = 0; drawn < 2; ++drawn) {
            const std::size_t chromosome = (2 * i + (drawn == 0 ? 1 : 0)) * L;
            if (indexBytes == 1) {
                std::uint8_t* out = genes + chromosome;
                for (std::size_t l = 0; l < L; ++l) {
                    out[l] = static_cast<std::uint8_t>(draw.index(static_cast<int>(loci[l].getAlleles().size())));
                }
            } else {
                for (std::size_t l = 0; l < L; ++l) {
                    setIndex(genes, chromosome + l,
                             static_cast<unsigned int>(draw.index(static_cast<int>(loci[l].getAlleles().size()))));
                }
            }
        }
    }
}

// Each parent's chromosome is split into strand A, which keeps the phase of
// the slots before the crossover point and swaps the others, and strand B,
// its complement; a coin per parent picks the strand the child gets. The
// coins are the only draws, so they are drawn first and only the chosen
// strands are written, straight into the child. `write(c, l, first1, first2)`
// is told, for locus l of chromosome pair c, whether each parent gives the
// allele of its first chromosome.
template <typename Write>
void ChromosomesGenerator::recombine(RandomGenerators& random, Write write) const {
    const unsigned int T = numberOfTraits;
    const unsigned int L = numberOfLoci;
    const unsigned int x = static_cast<unsigned int>(crossoverPoint);
    const int coin1 = randomIndex(random, 2);
    const int coin2 = randomIndex(random, 2);
    for (unsigned int j = 0; j < T; ++j) {
        for (unsigned int k = 0; k < L; ++k) {
            const unsigned int s = static_cast<unsigned int>(shuffledSlots[j * L + k]);
            const bool keepsPhase = k < x;
            write(s / L, s % L, keepsPhase == (coin1 == 0), keepsPhase == (coin2 == 0));
        }
    }
}

Genome ChromosomesGenerator::getGametes(const Genome& parent1, const Genome& parent2,
                                        RandomGenerators& random) const {
    const unsigned int T = numberOfTraits;
    std::vector<std::vector<double>> fromParent1(T, std::vector<double>(numberOfLoci));
    std::vector<std::vector<double>> fromParent2(T, std::vector<double>(numberOfLoci));
    recombine(random, [&](unsigned int c, unsigned int l, bool first1, bool first2) {
        fromParent1[c][l] = first1 ? parent1[c].first.getAlleles()[l] : parent1[c].second.getAlleles()[l];
        fromParent2[c][l] = first2 ? parent2[c].first.getAlleles()[l] : parent2[c].second.getAlleles()[l];
    });
    Genome child;
    child.reserve(T);
    for (unsigned int k = 0; k < T; ++k) {
        child.emplace_back(Chromosome(std::move(fromParent1[k])), Chromosome(std::move(fromParent2[k])));
    }
    return child;
}

// As recombine does it, from the pattern's positions: one child per pair of
// mates, so this runs for every egg.
void ChromosomesGenerator::drawGametes(const std::uint8_t* parent1, const std::uint8_t* parent2,
                                       std::uint8_t* child, RandomGenerators& random) const {
    const std::size_t L = numberOfLoci;
    const int coin1 = randomIndex(random, 2);
    const int coin2 = randomIndex(random, 2);
    for (const Slot& slot : pattern) {
        const std::size_t firstAt = slot.firstAt;
        const std::size_t secondAt = firstAt + L;
        const bool first1 = slot.keepsPhase == (coin1 == 0);
        const bool first2 = slot.keepsPhase == (coin2 == 0);
        setIndex(child, firstAt, indexAt(parent1, first1 ? firstAt : secondAt));
        setIndex(child, secondAt, indexAt(parent2, first2 ? firstAt : secondAt));
    }
}

void ChromosomesGenerator::flatten(const Genome& genome, std::uint8_t* genes) {
    const std::size_t L = numberOfLoci;
    if (genome.size() != numberOfTraits) {
        throw std::invalid_argument("a genome must hold one chromosome pair per trait");
    }
    const std::size_t capacity = indexBytes == 1 ? 0x100 : 0x10000;
    for (std::size_t c = 0; c < numberOfTraits; ++c) {
        const std::vector<double>* strands[2] = {&genome[c].first.getAlleles(), &genome[c].second.getAlleles()};
        for (std::size_t strand = 0; strand < 2; ++strand) {
            if (strands[strand]->size() != L) {
                throw std::invalid_argument("a chromosome must hold one allele per locus");
            }
            for (std::size_t l = 0; l < L; ++l) {
                const double v = (*strands[strand])[l];
                std::vector<double>& table = values[l];
                // Compared bit for bit, so 0 and -0 stay apart.
                std::size_t i = 0;
                while (i < table.size() && std::memcmp(&table[i], &v, sizeof v) != 0) {
                    ++i;
                }
                if (i == table.size()) {
                    if (i >= capacity) {
                        throw std::length_error("too many distinct allele values at one locus");
                    }
                    table.push_back(v);
                }
                setIndex(genes, (2 * c + strand) * L + l, static_cast<unsigned int>(i));
            }
        }
    }
}

Genome ChromosomesGenerator::expand(const std::uint8_t* genes) const {
    const std::size_t L = numberOfLoci;
    Genome genome;
    genome.reserve(numberOfTraits);
    for (std::size_t c = 0; c < numberOfTraits; ++c) {
        std::vector<double> strands[2];
        for (std::size_t strand = 0; strand < 2; ++strand) {
            strands[strand].reserve(L);
            for (std::size_t l = 0; l < L; ++l) {
                strands[strand].push_back(alleleAt(genes, (2 * c + strand) * L + l));
            }
        }
        genome.emplace_back(Chromosome(std::move(strands[0])), Chromosome(std::move(strands[1])));
    }
    return genome;
}

bool ChromosomesGenerator::holdsGenome(const GeneBlock& genes) const {
    if (genes.size() != getGenomeBytes()) {
        return false;
    }
    const std::size_t n = getGenomeLength();
    for (std::size_t i = 0; i < n; ++i) {
        if (indexAt(genes.data(), i) >= values[i % numberOfLoci].size()) {
            return false;
        }
    }
    return true;
}
