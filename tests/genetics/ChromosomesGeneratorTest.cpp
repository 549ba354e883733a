/*
 * Pins down how ChromosomesGenerator uses the shared RandomGenerators: building an AnimalSpecies
 * draws locus alleles and a crossover point from the uniform generator and a slot permutation from
 * the integer generator, random genomes draw alleles per locus, and a mating draws exactly two
 * uniform coins. Expected values are rebuilt by replaying Linear48Generator and
 * AdditiveFeedbackGenerator from the same seed, so each test reseeds the file-wide generators
 * before building a species or drawing. Parents with distinct alleles let the gamete tests tell
 * which parental chromosome each child allele came from. The flat-genome tests require the
 * byte-packed GeneBlock path to draw, recombine and round-trip exactly like the Genome path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "genetics/ChromosomesGenerator.h"
#include "numerics/Random.h"
#include "species/AnimalSpecies.h"

namespace {

// The generators the species and genomes of these tests draw from.
RandomGenerators generators;

// Every species here draws from the file's shared generators, so whatever seed the caller set last
// decides the species' loci, crossover point and slot order; only traits, loci and alleles vary
// between calls.
std::unique_ptr<AnimalSpecies> makeSpecies(unsigned int traits, unsigned int loci, unsigned int alleles) {
    return std::make_unique<AnimalSpecies>("Genetica testis", traits, loci, alleles, 0.0, 1, generators);
}

// A parent whose every allele is distinct, so an offspring's allele tells
// which chromosome of which parent it came from. Slot s holds base + s/1000
// on the first chromosome and base + 0.5 + s/1000 on the second.
Genome distinctParent(unsigned int traits, unsigned int loci, double base) {
    Genome genome;
    for (unsigned int c = 0; c < traits; ++c) {
        std::vector<double> first, second;
        for (unsigned int l = 0; l < loci; ++l) {
            // Example: with loci 3, c 1 and l 2, s is 5, so base 0.2 gives 0.205 and 0.705; while
            // traits times loci stays below 500 the offsets stay under 0.5 and the two chromosomes
            // never share a value.
            const double s = c * loci + l;
            first.push_back(base + s / 1000.0);
            second.push_back(base + 0.5 + s / 1000.0);
        }
        genome.emplace_back(Chromosome(first), Chromosome(second));
    }
    return genome;
}

// The two coins a mating draws right after seeding with `seed`.
std::pair<int, int> coinsAfterSeed(unsigned int seed) {
    Linear48Generator replay(seed);
    // Truncating next() times 2 turns a draw below 0.5 into coin 0 and a draw from 0.5 up into
    // coin 1.
    const int b1 = static_cast<int>(replay.next() * 2);
    const int b2 = static_cast<int>(replay.next() * 2);
    return {b1, b2};
}

// The slots that keep their phase: the first x entries of every block of the
// slot permutation.
std::set<int> keptSlots(const ChromosomesGenerator& gen, unsigned int traits, unsigned int loci) {
    std::set<int> kept;
    // The permutation is read as traits blocks of loci entries; with loci 10 and x 3, block 1
    // contributes the slot numbers stored at entries 10, 11 and 12.
    const int x = gen.getCrossoverPoint();
    for (unsigned int j = 0; j < traits; ++j) {
        for (int k = 0; k < x; ++k) {
            kept.insert(gen.getShuffledSlots()[j * loci + k]);
        }
    }
    return kept;
}

}  // namespace

// Construction draws the loci (uniforms), then the crossover point (uniforms),
// then shuffles the slots (integers); the test replays both sequences by hand.
struct Shape {
    // traits is the number of chromosome pairs, loci the length of each chromosome, alleles the
    // number of values each locus offers.
    unsigned int traits, loci, alleles;
};

class GeneratorConstruction : public ::testing::TestWithParam<Shape> {};

TEST_P(GeneratorConstruction, DrawsLociThenCrossoverThenShufflesSlots) {
    const Shape shape = GetParam();
    const unsigned int seed = 4711u;

    // Both replay generators take the seed the shared generators are reseeded with below, so their
    // sequences match what construction consumes.
    Linear48Generator uniforms(seed);
    std::vector<std::vector<double>> expectedLoci(shape.loci);
    const double step = 1.0 / shape.alleles;
    for (unsigned int l = 0; l < shape.loci; ++l) {
        for (unsigned int k = 0; k < shape.alleles; ++k) {
            // Allele k of a locus falls in [k*step, (k+1)*step): with 4 alleles, allele 2 lies in
            // [0.5, 0.75). All loci are drawn before the crossover point.
            expectedLoci[l].push_back(uniforms.next() * step + k * step);
        }
    }
    // The crossover point truncates one uniform times loci, so it is below loci; with one locus it
    // can only be 0, and with no loci it is 0 as well.
    const int expectedCrossover = static_cast<int>(uniforms.next() * shape.loci);
    // The following uniform is kept to show construction consumed exactly the draws replayed
    // above, no more.
    const double nextDrand = uniforms.next();

    AdditiveFeedbackGenerator integers(seed);
    std::vector<int> expectedSlots(shape.traits * shape.loci);
    for (std::size_t i = 0; i < expectedSlots.size(); ++i) {
        expectedSlots[i] = static_cast<int>(i);
    }
    for (std::size_t k = 1; k < expectedSlots.size(); ++k) {
        // Position k swaps with entry next() % (k+1), drawing one integer per position from 1 up,
        // so a shape with 2 slots draws one integer and an empty permutation draws none.
        std::swap(expectedSlots[k], expectedSlots[static_cast<std::size_t>(integers.next()) % (k + 1)]);
    }
    const int nextRand = integers.next();

    // Reseeding right before construction is what lines the species' draws up with the two
    // replays.
    generators.reseed(seed);
    auto species = makeSpecies(shape.traits, shape.loci, shape.alleles);
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();

    ASSERT_EQ(gen.getLoci().size(), shape.loci);
    for (unsigned int l = 0; l < shape.loci; ++l) {
        EXPECT_EQ(gen.getLoci()[l].getAlleles(), expectedLoci[l]) << "locus " << l;
    }
    EXPECT_EQ(gen.getCrossoverPoint(), expectedCrossover);
    EXPECT_EQ(gen.getShuffledSlots(), expectedSlots);
    // These two checks fail if construction takes any extra value from either generator.
    EXPECT_EQ(generators.uniforms.next(), nextDrand);
    EXPECT_EQ(generators.integers.next(), nextRand);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratorConstruction,
                         ::testing::Values(Shape{3, 5, 4}, Shape{13, 10, 2}, Shape{2, 1, 3}, Shape{4, 0, 2}));

TEST(GeneratorConstruction, CrossoverPointIsZeroForOneLocus) {
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        generators.reseed(seed);
        auto species = makeSpecies(5, 1, 3);
        EXPECT_EQ(species->getChromosomesGenerator().getCrossoverPoint(), 0);
    }
}

TEST(RandomGenomes, WithOneAlleleAllGenomesAreIdentical) {
    generators.reseed(12u);
    // With one allele per locus, random chromosomes and any mating of them can only repeat that
    // single value at each locus.
    auto species = makeSpecies(4, 6, 1);
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();
    std::vector<double> only;
    for (const Locus& locus : gen.getLoci()) {
        ASSERT_EQ(locus.getAlleles().size(), 1u);
        only.push_back(locus.getAlleles()[0]);
    }
    const Genome a = gen.getChromosomes(generators);
    const Genome b = gen.getChromosomes(generators);
    ASSERT_EQ(a.size(), 4u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first.getAlleles(), only);
        EXPECT_EQ(a[i].second.getAlleles(), only);
        EXPECT_EQ(b[i].first.getAlleles(), only);
        EXPECT_EQ(b[i].second.getAlleles(), only);
    }
    const Genome child = gen.getGametes(a, b, generators);
    for (std::size_t i = 0; i < child.size(); ++i) {
        EXPECT_EQ(child[i].first.getAlleles(), only);
        EXPECT_EQ(child[i].second.getAlleles(), only);
    }
}

TEST(RandomGenomes, ChromosomeTakesOneAlleleOfEachLocusInOrder) {
    generators.reseed(8u);
    auto species = makeSpecies(2, 6, 4);
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();
    for (int i = 0; i < 50; ++i) {
        const Chromosome chromosome = gen.getChromosome(generators);
        ASSERT_EQ(chromosome.getAlleles().size(), 6u);
        for (std::size_t l = 0; l < 6; ++l) {
            const std::vector<double>& choices = gen.getLoci()[l].getAlleles();
            // Each position l must hold one of the values offered by locus l itself, which shows
            // loci are taken in order.
            EXPECT_NE(std::find(choices.begin(), choices.end(), chromosome.getAlleles()[l]), choices.end())
                << "locus " << l;
        }
    }
}

TEST(RandomGenomes, PairHoldsTheSecondDrawnChromosomeFirst) {
    generators.reseed(21u);
    // Fifty alleles per locus make two drawn chromosomes differ, which the check inside the loop
    // relies on to notice a swapped order.
    auto species = makeSpecies(3, 5, 50);
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();

    const unsigned int seed = 333u;
    generators.reseed(seed);
    const Genome genome = gen.getChromosomes(generators);
    // Reseeding to the same seed lets the test redraw the chromosomes one at a time; a pair holds
    // the second chromosome drawn in .first and the first drawn in .second.
    generators.reseed(seed);
    ASSERT_EQ(genome.size(), 3u);
    for (std::size_t i = 0; i < genome.size(); ++i) {
        const Chromosome drawnFirst = gen.getChromosome(generators);
        const Chromosome drawnSecond = gen.getChromosome(generators);
        ASSERT_NE(drawnFirst.getAlleles(), drawnSecond.getAlleles()) << "seed gives equal chromosomes";
        EXPECT_EQ(genome[i].first.getAlleles(), drawnSecond.getAlleles()) << "pair " << i;
        EXPECT_EQ(genome[i].second.getAlleles(), drawnFirst.getAlleles()) << "pair " << i;
    }
}

TEST(Gametes, WithOneLocusEveryChromosomeIsPassedOnWhole) {
    const unsigned int traits = 5;
    generators.reseed(2u);
    auto species = makeSpecies(traits, 1, 3);
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();
    // With crossover point 0 no slot keeps its phase, so the coins alone decide which whole
    // chromosome of each parent reaches the child.
    ASSERT_EQ(gen.getCrossoverPoint(), 0);
    const Genome p1 = distinctParent(traits, 1, 0.0);
    const Genome p2 = distinctParent(traits, 1, 0.2);

    std::set<std::pair<int, int>> coinsSeen;
    for (unsigned int seed = 1; seed <= 12; ++seed) {
        // The coins are replayed from a fresh generator before the shared one is reseeded, so the
        // mating sees the same two draws.
        const auto coins = coinsAfterSeed(seed);
        coinsSeen.insert(coins);
        generators.reseed(seed);
        const Genome child = gen.getGametes(p1, p2, generators);
        ASSERT_EQ(child.size(), traits);
        for (unsigned int k = 0; k < traits; ++k) {
            // Every slot swaps its phase: strand A is the second chromosome.
            const Chromosome& from1 = coins.first == 1 ? p1[k].first : p1[k].second;
            // Coin 1 passes the parent's .first and coin 0 its .second; the first parent fills the
            // child's .first and the second parent its .second.
            const Chromosome& from2 = coins.second == 1 ? p2[k].first : p2[k].second;
            EXPECT_EQ(child[k].first.getAlleles(), from1.getAlleles()) << "seed " << seed << ", pair " << k;
            EXPECT_EQ(child[k].second.getAlleles(), from2.getAlleles()) << "seed " << seed << ", pair " << k;
        }
    }
    // Twelve seeds are expected to produce all four coin pairs, so both branches of each selection
    // are checked.
    EXPECT_EQ(coinsSeen.size(), 4u) << "the seeds should exercise all four coin combinations";
}

TEST(Gametes, KeepPhaseAtTheSameScatteredSlotsInEveryMating) {
    const unsigned int traits = 4, loci = 10;
    std::unique_ptr<AnimalSpecies> species;
    // A species whose crossover point leaves kept and swapped slots both.
    for (unsigned int seed = 1; !species; ++seed) {
        generators.reseed(seed);
        auto candidate = makeSpecies(traits, loci, 3);
        const int x = candidate->getChromosomesGenerator().getCrossoverPoint();
        // Keeping x between 2 and 8 of 10 loci leaves at least two kept and two swapped entries in
        // every block.
        if (x >= 2 && x <= 8) {
            species = std::move(candidate);
        }
    }
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();
    const unsigned int x = static_cast<unsigned int>(gen.getCrossoverPoint());
    const std::set<int> kept = keptSlots(gen, traits, loci);
    // Permutation entries are distinct slot numbers, so the kept set has exactly x slots per
    // block.
    ASSERT_EQ(kept.size(), traits * x);

    // The kept slots come from the permutation, not from each chromosome's
    // own first x loci.
    std::set<int> leading;
    for (unsigned int c = 0; c < traits; ++c) {
        for (unsigned int l = 0; l < x; ++l) {
            leading.insert(static_cast<int>(c * loci + l));
        }
    }
    // If the kept slots happened to be each chromosome's leading loci, the checks below could not
    // tell the permutation from a plain per-chromosome crossover.
    ASSERT_NE(kept, leading);

    const Genome p1 = distinctParent(traits, loci, 0.0);
    const Genome p2 = distinctParent(traits, loci, 0.2);
    std::set<int> coin1Seen;
    for (unsigned int mating = 0; mating < 200; ++mating) {
        const unsigned int seed = 1000u + mating;
        const auto coins = coinsAfterSeed(seed);
        coin1Seen.insert(coins.first);
        // A mating must leave the shared integer generator untouched, so its first value after
        // reseeding must still be this one.
        const int nextRand = AdditiveFeedbackGenerator(seed).next();

        generators.reseed(seed);
        const Genome child = gen.getGametes(p1, p2, generators);
        Linear48Generator replay(seed);
        replay.next();
        replay.next();
        const double third = replay.next();
        // The mating is run again from the same seed so the generators' state right after it can
        // be compared with a replay that skipped two draws.
        generators.reseed(seed);
        gen.getGametes(p1, p2, generators);
        EXPECT_EQ(generators.uniforms.next(), third) << "a mating draws exactly two coins";
        EXPECT_EQ(generators.integers.next(), nextRand) << "a mating does not touch the integer generator";

        ASSERT_EQ(child.size(), traits);
        std::set<int> keptFrom1, keptFrom2;
        for (unsigned int c = 0; c < traits; ++c) {
            ASSERT_EQ(child[c].first.getAlleles().size(), loci);
            ASSERT_EQ(child[c].second.getAlleles().size(), loci);
            for (unsigned int l = 0; l < loci; ++l) {
                const int s = static_cast<int>(c * loci + l);
                const double a1 = child[c].first.getAlleles()[l];
                const double a2 = child[c].second.getAlleles()[l];
                // Every child allele must come from the same pair and locus of its own parent,
                // whichever chromosome it takes.
                ASSERT_TRUE(a1 == p1[c].first.getAlleles()[l] || a1 == p1[c].second.getAlleles()[l]);
                ASSERT_TRUE(a2 == p2[c].first.getAlleles()[l] || a2 == p2[c].second.getAlleles()[l]);
                // Strand A agrees with the first chromosome at kept slots;
                // strand B is its complement.
                const bool agrees1 = a1 == p1[c].first.getAlleles()[l];
                const bool agrees2 = a2 == p2[c].first.getAlleles()[l];
                // Coin 0 passes strand A and coin 1 strand B, so a slot counts as kept when the
                // allele matches .first under coin 0 or .second under coin 1; coin 1 with an
                // allele equal to .first marks a swapped slot.
                if (agrees1 != (coins.first == 1)) {
                    keptFrom1.insert(s);
                }
                if (agrees2 != (coins.second == 1)) {
                    keptFrom2.insert(s);
                }
            }
        }
        // Both parents must show the same kept slots, and the same ones in each of the 200
        // matings, whatever the coins were.
        EXPECT_EQ(keptFrom1, kept) << "mating " << mating;
        EXPECT_EQ(keptFrom2, kept) << "mating " << mating;
    }
    // Both values of the first coin must occur, so the strand logic is exercised in each
    // direction.
    EXPECT_EQ(coin1Seen.size(), 2u);
}

TEST(Gametes, MixRandomGenomesOfTheSpeciesShape) {
    generators.reseed(64u);
    auto species = makeSpecies(13, 10, 4);
    const ChromosomesGenerator& gen = species->getChromosomesGenerator();
    // Random parents drawn from the species itself must still give a child whose alleles come from
    // the matching pair and locus.
    const Genome p1 = gen.getChromosomes(generators);
    const Genome p2 = gen.getChromosomes(generators);
    const Genome child = gen.getGametes(p1, p2, generators);
    ASSERT_EQ(child.size(), 13u);
    for (std::size_t c = 0; c < child.size(); ++c) {
        for (std::size_t l = 0; l < 10; ++l) {
            const double a1 = child[c].first.getAlleles()[l];
            const double a2 = child[c].second.getAlleles()[l];
            EXPECT_TRUE(a1 == p1[c].first.getAlleles()[l] || a1 == p1[c].second.getAlleles()[l]);
            EXPECT_TRUE(a2 == p2[c].first.getAlleles()[l] || a2 == p2[c].second.getAlleles()[l]);
        }
    }
}

namespace {
// Every allele value of a genome, pair by pair, first chromosome first.
std::vector<double> valuesOf(const Genome& genome) {
    std::vector<double> v;
    for (const auto& pair : genome) {
        v.insert(v.end(), pair.first.getAlleles().begin(), pair.first.getAlleles().end());
        v.insert(v.end(), pair.second.getAlleles().begin(), pair.second.getAlleles().end());
    }
    return v;
}
}  // namespace

// An animal keeps its genome flat; each flat call must draw what the
// chromosome call draws, value for value, and leave the draws where it does.
TEST(FlatGenome, DrawsAndRecombinesAsTheChromosomePairs) {
    struct Case {
        unsigned int traits, loci, alleles;
    };
    // The cases cover 1, 8 and 300 alleles per locus, the last more than one byte per entry can
    // index.
    const std::vector<Case> cases = {{13, 10, 8}, {14, 1, 1}, {13, 3, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.traits << " traits, " << c.loci << " loci, " << c.alleles << " alleles");
        generators.reseed(5);
        auto species = makeSpecies(c.traits, c.loci, c.alleles);
        ChromosomesGenerator& gen = species->getChromosomesGenerator();
        ASSERT_EQ(gen.getGenomeLength(), 2u * c.traits * c.loci);
        // The flat genome holds both chromosomes of every pair; each entry takes one byte for up
        // to 256 alleles, two otherwise, so {13, 3, 300} needs 2*13*3*2 = 156 bytes.
        EXPECT_EQ(gen.getGenomeBytes(), gen.getGenomeLength() * (c.alleles <= 256 ? 1u : 2u));
        for (unsigned int seed = 1; seed <= 4; ++seed) {
            generators.reseed(seed);
            const Genome p1 = gen.getChromosomes(generators);
            const Genome p2 = gen.getChromosomes(generators);
            const Genome child = gen.getGametes(p1, p2, generators);
            // This next uniform shows the flat path must leave the uniform generator where the
            // Genome path left it.
            const double next = generators.uniforms.next();

            generators.reseed(seed);
            GeneBlock f1(gen.getGenomeBytes()), f2(gen.getGenomeBytes()), fc(gen.getGenomeBytes());
            gen.drawGenome(f1.data(), generators);
            gen.drawGenome(f2.data(), generators);
            gen.drawGametes(f1.data(), f2.data(), fc.data(), generators);
            EXPECT_EQ(generators.uniforms.next(), next);
            // expand must give back exactly the values of the Genome path, compared with equality,
            // not within a tolerance.
            EXPECT_EQ(valuesOf(gen.expand(f1.data())), valuesOf(p1));
            EXPECT_EQ(valuesOf(gen.expand(f2.data())), valuesOf(p2));
            EXPECT_EQ(valuesOf(gen.expand(fc.data())), valuesOf(child));

            GeneBlock back(gen.getGenomeBytes());
            // Flattening the child's values must give back the same entries drawGametes wrote,
            // byte for byte.
            gen.flatten(child, back.data());
            EXPECT_EQ(back, fc) << "values of the loci keep their indices";
        }
    }
}

TEST(FlatGenome, AGenomeBuiltByHandKeepsEveryValueBitForBit) {
    auto species = makeSpecies(2, 2, 4);
    ChromosomesGenerator& gen = species->getChromosomesGenerator();
    Genome hand = distinctParent(2, 2, 0.25);
    // Negative and positive zero compare equal, so the signbit checks below are what show each
    // keeps its own sign through flatten and expand.
    hand[1].second = Chromosome(std::vector<double>{-0.0, 0.0});
    GeneBlock genes(gen.getGenomeBytes());
    gen.flatten(hand, genes.data());
    const Genome back = gen.expand(genes.data());
    ASSERT_EQ(valuesOf(back), valuesOf(hand));
    EXPECT_TRUE(std::signbit(back[1].second.getAlleles()[0]));
    EXPECT_FALSE(std::signbit(back[1].second.getAlleles()[1]));
    // A second genome with the same values reuses their entries.
    GeneBlock again(gen.getGenomeBytes());
    gen.flatten(hand, again.data());
    EXPECT_EQ(again, genes);
}

TEST(FlatGenome, AGenomeOfTheWrongShapeIsRefused) {
    auto species = makeSpecies(2, 2, 4);
    ChromosomesGenerator& gen = species->getChromosomesGenerator();
    GeneBlock genes(gen.getGenomeBytes());
    // Three pairs for a two-trait species, then three loci for a two-locus species: each mismatch
    // in count must throw invalid_argument.
    EXPECT_THROW(gen.flatten(distinctParent(3, 2, 0.0), genes.data()), std::invalid_argument);
    EXPECT_THROW(gen.flatten(distinctParent(2, 3, 0.0), genes.data()), std::invalid_argument);
    // One byte per entry holds 256 values per locus; genomes built by hand may not add more.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        try {
            // Each base adds up to four unseen values per locus (two pairs, two chromosomes), so
            // well within 200 genomes some locus would pass 256 entries and flatten must throw
            // length_error.
            gen.flatten(distinctParent(2, 2, 10.0 + i), genes.data());
        } catch (const std::length_error&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
}
