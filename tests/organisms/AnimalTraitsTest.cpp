/*
 * Tests how an Animal derives its traits. A hand-built genome and modular correlation rho give the
 * genetic values. The species' observed ranges and limits then map those values onto a restricted
 * target range. adjustTraits turns development time into a hatching day and sets reserve, speed,
 * condition and base values. Also covered are forced moulting of later instars, hatching and
 * encounter bookkeeping. Genomes are constructed directly, so every expected trait value can be
 * summed by hand from the allele formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "organisms/Animal.h"
#include "species/AnimalSpecies.h"
#include "support/TinyWorld.h"

// The generators the hand-built species draw their loci from.
static RandomGenerators generators;

namespace {

// One chromosome pair per trait, each chromosome carrying four loci.
constexpr unsigned int kTraits = 13;
constexpr unsigned int kLoci = 4;

// Alleles chosen so that every pair and every locus contributes a different
// amount: first chromosome of pair p at locus l holds 0.1 l + 0.01 p, the
// second holds 0.05 + 0.01 p.
double firstAllele(unsigned int p, unsigned int l) { return 0.1 * l + 0.01 * p; }
// For pair 2 at locus 3 the first allele is 0.32 and the second 0.07.
double secondAllele(unsigned int p) { return 0.05 + 0.01 * p; }

// Pair p feeds trait p, so the genome has exactly kTraits pairs.
Genome handGenome() {
    Genome g;
    for (unsigned int p = 0; p < kTraits; ++p) {
        std::vector<double> first, second;
        for (unsigned int l = 0; l < kLoci; ++l) {
            first.push_back(firstAllele(p, l));
            second.push_back(secondAllele(p));
        }
        g.emplace_back(Chromosome(first), Chromosome(second));
    }
    return g;
}

// Sum of both alleles of pair p over loci [from, to).
double own(unsigned int p, unsigned int from, unsigned int to) {
    // Over all four loci this is 0.6 + 0.2 + 0.08 p; pair 0 gives 0.8.
    double s = 0.0;
    for (unsigned int l = from; l < to; ++l) {
        s += firstAllele(p, l) + secondAllele(p);
    }
    return s;
}
// Sum of the complements (1 - allele) of pair p over loci [from, to).
double complement(unsigned int p, unsigned int from, unsigned int to) { return 2.0 * (to - from) - own(p, from, to); }

Genome uniformGenome(double allele) {
    Genome g;
    for (unsigned int p = 0; p < kTraits; ++p) {
        g.emplace_back(Chromosome(std::vector<double>(kLoci, allele)), Chromosome(std::vector<double>(kLoci, allele)));
    }
    return g;
}

struct GeneticCase {
    const char* name;
    double rho;
    unsigned int traitsPerModule;
    // Expected genetic value of trait i, with m = i mod M and h = i - m.
    std::function<double(unsigned int i, unsigned int m, unsigned int h)> expected;
};

}  // namespace

// Traits form modules of traitsPerModule consecutive indices led by the first index h. With |rho|
// 0.5, half the loci (2 and 3) come from the leader's pair; with |rho| 1, all of them do. A
// negative rho makes followers read 1 − allele at the shared loci, while the leader always reads
// its own pair.
TEST(GeneticTraitValues, FollowTheModuleAndCorrelationSign) {
    const std::vector<GeneticCase> cases = {
        {"rho 0: every trait reads its own pair", 0.0, 3,
         [](unsigned int i, unsigned int, unsigned int) { return own(i, 0, 4); }},
        {"rho 1: the whole module reads its first pair", 1.0, 3,
         [](unsigned int, unsigned int, unsigned int h) { return own(h, 0, 4); }},
        {"rho -1: followers read the complement of the first pair", -1.0, 3,
         [](unsigned int i, unsigned int m, unsigned int h) { return m == 0 ? own(i, 0, 4) : complement(h, 0, 4); }},
        {"rho 0.5: two own loci, two shared", 0.5, 3,
         [](unsigned int i, unsigned int, unsigned int h) { return own(i, 0, 2) + own(h, 2, 4); }},
        {"rho -0.5: two own loci, two shared complemented", -0.5, 3,
         [](unsigned int i, unsigned int m, unsigned int h) {
             return own(i, 0, 2) + (m == 0 ? own(i, 2, 4) : complement(h, 2, 4));
         }},
        {"one trait per module: rho has no effect", -1.0, 1,
         [](unsigned int i, unsigned int, unsigned int) { return own(i, 0, 4); }},
    };
    for (const GeneticCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fifth argument is the restrict value, 0 here, so no mapping narrows the results.
        AnimalSpecies species("Geneticus", kTraits, kLoci, 2, 0.0, c.traitsPerModule, generators);
        species.setCorrelationCoeficientRHO(c.rho);
        // Genetic trait values are computed at construction, so getTrait reads them without any
        // further call; no cell is needed for that.
        Animal a(handGenome(), nullptr, 0, 0, 0, -1, -1, &species, 0, DOES_NOT_HUNT, 1);
        for (unsigned int i = 0; i < kTraits; ++i) {
            const unsigned int m = i % c.traitsPerModule;
            // The tolerance absorbs the rounding of the decimal allele sums.
            EXPECT_NEAR(a.getTrait(i), c.expected(i, m, i - m), 1e-12) << "trait " << i;
        }
    }
}

TEST(GeneticTraitValues, RhoOneAndMinusOneMirrorTheModuleSum) {
    // Traits 0..2 form one module; with all loci shared their values are S
    // (positive correlation) or 2L - S for the followers (negative).
    AnimalSpecies positive("Plus", kTraits, kLoci, 2, 0.0, 3, generators);
    positive.setCorrelationCoeficientRHO(1.0);
    AnimalSpecies negative("Minus", kTraits, kLoci, 2, 0.0, 3, generators);
    negative.setCorrelationCoeficientRHO(-1.0);
    Animal p(handGenome(), nullptr, 0, 0, 0, -1, -1, &positive, 0, DOES_NOT_HUNT, 1);
    Animal n(handGenome(), nullptr, 0, 0, 0, -1, -1, &negative, 0, DOES_NOT_HUNT, 1);
    // S is 0.8, so negative followers read 8 − 0.8 = 7.2.
    const double S = own(0, 0, kLoci);
    EXPECT_NEAR(p.getTrait(0), S, 1e-12);
    EXPECT_NEAR(p.getTrait(1), S, 1e-12);
    EXPECT_NEAR(p.getTrait(2), S, 1e-12);
    EXPECT_NEAR(n.getTrait(0), S, 1e-12);
    EXPECT_NEAR(n.getTrait(1), 2.0 * kLoci - S, 1e-12);
    EXPECT_NEAR(n.getTrait(2), 2.0 * kLoci - S, 1e-12);
}

// Species whose configured ranges are [2, 6] with restrict 0.5, so the
// restricted target range is [3, 5]; limits [0, 10].
class TraitMapping : public ::testing::Test {
protected:
    // Ranges [2, 6] shrunk by restrict 0.5 about their centre give [3, 5]. computeRestrictedTraits
    // runs after every trait is added, and one trait per module keeps rho out of play.
    TraitMapping() : species("Mappus", kTraits, kLoci, 2, 0.5, 1, generators) {
        for (const std::string& name : AnimalSpecies::traitNames()) {
            species.addTrait(name, 2.0, 6.0, 0.0, 10.0);
        }
        species.computeRestrictedTraits();
    }
    // Every trait of this animal has the genetic value 8 × allele.
    std::unique_ptr<Animal> make(double allele) {
        // The cell is null, so these animals are used only for trait mapping.
        return std::unique_ptr<Animal>(
            new Animal(uniformGenome(allele), nullptr, 0, 0, 0, -1, -1, &species, 0, DOES_NOT_HUNT, 1));
    }
    AnimalSpecies species;
};

// updateLimits widens the species' observed minimum and maximum. Mapping is linear from [0.8, 4.0]
// onto [3, 5], so 2.4 lands at 3 + (1.6 / 3.2) × 2 = 4.
TEST_F(TraitMapping, ObservedExtremesLandOnTheRestrictedRange) {
    auto low = make(0.1), mid = make(0.3), high = make(0.5);
    for (auto* a : {low.get(), mid.get(), high.get()}) {
        a->updateLimits();
    }
    EXPECT_NEAR(species.getMinObservedTrait(4), 0.8, 1e-12);
    EXPECT_NEAR(species.getMaxObservedTrait(4), 4.0, 1e-12);
    for (auto* a : {low.get(), mid.get(), high.get()}) {
        EXPECT_TRUE(a->interpolateTraits());
    }
    for (unsigned int i = 0; i < kTraits; ++i) {
        EXPECT_DOUBLE_EQ(low->getTrait(i), 3.0) << "trait " << i;
        EXPECT_DOUBLE_EQ(mid->getTrait(i), 4.0) << "trait " << i;
        EXPECT_DOUBLE_EQ(high->getTrait(i), 5.0) << "trait " << i;
    }
}

TEST_F(TraitMapping, AnEmptyObservedRangeMapsToTheMiddleOfTheRestrictedRange) {
    // With one animal the observed minimum equals the maximum (2.4), and the mapping gives the
    // range centre.
    auto only = make(0.3);
    only->updateLimits();
    EXPECT_TRUE(only->interpolateTraits());
    for (unsigned int i = 0; i < kTraits; ++i) {
        EXPECT_DOUBLE_EQ(only->getTrait(i), 4.0) << "trait " << i;
    }
}

TEST_F(TraitMapping, ValuesOutsideTheObservedRangeAreExtrapolatedAndChecked) {
    auto low = make(0.1), high = make(0.5);
    low->updateLimits();
    high->updateLimits();
    // An offspring-like animal that did not widen the range: 4.8 maps to 5.5.
    auto beyond = make(0.6);
    EXPECT_TRUE(beyond->interpolateTraits());
    EXPECT_DOUBLE_EQ(beyond->getTrait(7), 5.5);
    EXPECT_DOUBLE_EQ(species.getMaxObservedTrait(7), high->getTrait(7)) << "mapping must not widen the range";

    // Pheno is trait index 2. Mapping runs in index order and stops at the first value outside its
    // limits; that value stays mapped and later traits keep their genetic 4.8.
    species.addTraitMaxLimit("pheno", 5.2);
    auto rejected = make(0.6);
    EXPECT_FALSE(rejected->interpolateTraits());
    EXPECT_DOUBLE_EQ(rejected->getTrait(0), 5.5);
    EXPECT_DOUBLE_EQ(rejected->getTrait(1), 5.5);
    EXPECT_DOUBLE_EQ(rejected->getTrait(2), 5.5) << "the failing trait stays mapped";
    for (unsigned int i = 3; i < kTraits; ++i) {
        EXPECT_NEAR(rejected->getTrait(i), 4.8, 1e-12) << "trait " << i << " keeps its genetic value";
    }
}

TEST_F(TraitMapping, ATraitBelowItsLowerLimitFails) {
    auto low = make(0.1), high = make(0.5);
    low->updateLimits();
    high->updateLimits();
    // Energy_tank is trait 0: 0.8 maps to 3.0, below the new 3.5 minimum, so trait 1 is never
    // mapped and stays at 0.8.
    species.addTraitMinLimit("energy_tank", 3.5);
    auto below = make(0.1);
    EXPECT_FALSE(below->interpolateTraits());
    EXPECT_DOUBLE_EQ(below->getTrait(0), 3.0);
    EXPECT_NEAR(below->getTrait(1), 0.8, 1e-12);
}

// Hatching day from the development time, the cell temperature, Q10phenology
// and the laying day.
TEST(AdjustTraits, HatchingDayFollowsRoundingTemperatureAndLayingDay) {
    // The cases agree with hatching day = dateEgg + round(round(pheno) × factor). The factor is 1
    // at 15 °C and Q10phenology at 25 °C, varying linearly and extrapolated beyond. For example,
    // 20 °C with q10 0.5 gives 1 − 0.5 × 0.5 = 0.75, and round(3.5) = 4 × 0.75 = 3.
    struct Case {
        float temperature;
        double q10;
        double pheno;
        int dateEgg;
        double hatchingDay;
    };
    const std::vector<Case> cases = {
        {15.0f, 0.5, 3.5, 10, 14.0},  // factor 1: 3.5 rounds to 4
        {25.0f, 0.5, 3.5, 10, 12.0},  // factor 0.5: 4 halves to 2
        {25.0f, 0.5, 5.0, 0, 3.0},    // 2.5 rounds away from zero
        {20.0f, 0.5, 3.5, 0, 3.0},    // factor 0.75
        {30.0f, 0.5, 4.0, 0, 1.0},    // extrapolated factor 0.25
        {25.0f, 2.0, 2.4, 7, 11.0},   // 2.4 rounds to 2 first, then doubles
        {15.0f, 0.5, 0.4, 10, 10.0},  // rounds to 0: hatching day is the laying day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.temperature << " q10 " << c.q10 << " pheno " << c.pheno);
        // A single cell at the case's temperature.
        TinyWorld tw(1, 1, 1, c.temperature);
        AnimalSpecies* s = tw.addAnimalSpecies("Phenus", DOES_NOT_HUNT);
        s->setQ10phenology(c.q10);
        Animal a(s->getChromosomesGenerator().getChromosomes(tw.world().random()), tw.cell(0, 0, 0), c.dateEgg, 0, 0, -1, -1, s, 0,
                 DOES_NOT_HUNT, 1);
        const std::vector<double> traits = TinyWorld::defaultTraits();
        for (unsigned int i = 0; i < traits.size(); ++i) {
            a.setTrait(i, traits[i]);
        }
        a.setTrait(PHENO, c.pheno);
        a.adjustTraits();
        EXPECT_DOUBLE_EQ(a.getTrait(PHENO), c.hatchingDay);
        // The unrounded development time is kept as pheno_ini, and the laying day is not changed.
        EXPECT_DOUBLE_EQ(a.getPhenoIni(), c.pheno);
        EXPECT_EQ(a.getDateEgg(), c.dateEgg);
    }
}

TEST(AdjustTraits, SetsReserveSpeedConditionAndBaseValues) {
    TinyWorld tw(1, 1, 1, 15.0f);
    AnimalSpecies* s = tw.addAnimalSpecies("Adjustus", DOES_NOT_HUNT);
    Animal* a = tw.addAnimal(tw.cell(0, 0, 0), s, UNBORN, TinyWorld::defaultTraits());
    // Before adjustTraits the tank is a ratio to body mass; afterwards it is 0.5 × 2 = 1.0 in
    // absolute terms, and the condition is the 0.5 ratio.
    a->setTrait(ENERGY_TANK, 0.5);  // reserve per unit of body mass
    a->setTrait(BODY_SIZE, 2.0);
    a->setTrait(SPEED, 0.2);
    a->setTrait(ASSIM, 0.7);
    a->setTrait(VORACITY, 0.3);
    a->setTrait(SEARCH_AREA, 4.0);
    a->adjustTraits();
    EXPECT_DOUBLE_EQ(a->getTrait(ENERGY_TANK), 1.0);
    EXPECT_DOUBLE_EQ(a->getTrait(BODY_SIZE), 2.0);
    // Wet mass (1 + 2) × 3.3333; speed bounds 0.05 and 0.35 map 0.2 onto 4.
    EXPECT_NEAR(a->getTrait(SPEED), std::pow(9.9999, 0.2) * 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(a->getCondition(), 0.5);
    EXPECT_DOUBLE_EQ(a->getBaseBodySize(), 2.0);
    // Base values keep the trait values as they were before adjustment.
    EXPECT_DOUBLE_EQ(a->getBaseEnergyTank(), 0.5);
    EXPECT_DOUBLE_EQ(a->getBaseSpeed(), 0.2);
    EXPECT_DOUBLE_EQ(a->getBaseAssim(), 0.7);
    EXPECT_DOUBLE_EQ(a->getBaseVoracity(), 0.3);
    EXPECT_DOUBLE_EQ(a->getBaseSearchArea(), 4.0);
    EXPECT_DOUBLE_EQ(a->getTrait(VORACITY), 0.3);
    EXPECT_DOUBLE_EQ(a->getTrait(SEARCH_AREA), 4.0);
}

// The animal is built as instar 3, so forceMolting replays two moults from the egg mass.
TEST(ForceMolting, GrowsALaterInstarThroughItsEarlierMoults) {
    TinyWorld tw(1, 1, 1, 15.0f);
    AnimalSpecies* s = tw.addAnimalSpecies("Moltus", DOES_NOT_HUNT);
    s->setA(0.02);
    s->setB(2.5);
    s->setForControlingDryBodyMass(0.3);
    Animal a(s->getChromosomesGenerator().getChromosomes(tw.world().random()), tw.cell(0, 0, 0), 0, 0, 0, -1, -1, s, 0, DOES_NOT_HUNT,
             3);
    const std::vector<double> traits = TinyWorld::defaultTraits();
    for (unsigned int i = 0; i < traits.size(); ++i) {
        a.setTrait(i, traits[i]);
    }
    a.setTrait(ENERGY_TANK, 0.5);
    a.setTrait(BODY_SIZE, 0.05);
    a.setTrait(GROWTH, 1.25);
    a.setTrait(PHENO, 3.0);
    a.adjustTraits();
    a.forceMolting();
    // Egg dry mass 0.05 + 0.5 × 0.05 = 0.075. One moult multiplies the body
    // length by 1.25, so the dry mass by 1.25^2.5; two moults by 1.25^5.
    const double mass = 0.075 * std::pow(1.25, 5.0);
    // The grown dry mass is split as body plus a reserve of 0.5 × body, hence the division by 1 +
    // 0.5.
    EXPECT_NEAR(a.getTrait(BODY_SIZE), mass / 1.5, 1e-12);
    EXPECT_NEAR(a.getTrait(ENERGY_TANK), 0.5 * mass / 1.5, 1e-12);
    // PHENO and dateEgg become −1, so the hatching check passes at day 0 and switches the animal
    // to ACTIVE.
    EXPECT_DOUBLE_EQ(a.getTrait(PHENO), -1.0);
    EXPECT_EQ(a.getDateEgg(), -1);
    EXPECT_EQ(a.getInstar(), 3);
    EXPECT_DOUBLE_EQ(a.getBaseBodySize(), 0.05) << "the base body keeps the egg's";
    EXPECT_DOUBLE_EQ(a.getCondition(), 0.5) << "condition is not recomputed";
    EXPECT_TRUE(a.isReadyToBeBorn(0));
    EXPECT_EQ(a.getLifeStage(), ACTIVE);
}

// At the first instar there is no earlier moult, so traits and laying day are unchanged.
TEST(ForceMolting, LeavesAFirstInstarAnimalAlone) {
    TinyWorld tw(1, 1, 1, 15.0f);
    AnimalSpecies* s = tw.addAnimalSpecies("Moltus", DOES_NOT_HUNT);
    Animal* a = tw.addAnimal(tw.cell(0, 0, 0), s, UNBORN, TinyWorld::defaultTraits());
    a->setTrait(PHENO, 3.0);
    a->adjustTraits();
    const std::vector<double> before = a->getTraits().toVector();
    a->forceMolting();
    EXPECT_EQ(a->getTraits().toVector(), before);
    EXPECT_EQ(a->getDateEgg(), 0);
}

// Hatching happens once the day reaches the truncated PHENO; it sets ACTIVE and records that day
// as the last moult. Before that, the day of last moult stays −1.
TEST(IsReadyToBeBorn, HatchesWhenTheTruncatedHatchingDayIsReached) {
    TinyWorld tw(1, 1, 1, 15.0f);
    AnimalSpecies* s = tw.addAnimalSpecies("Ovum", DOES_NOT_HUNT);
    Animal* a = tw.addAnimal(tw.cell(0, 0, 0), s, UNBORN, TinyWorld::defaultTraits());
    a->setTrait(PHENO, 14.0);
    EXPECT_FALSE(a->isReadyToBeBorn(13));
    EXPECT_EQ(a->getLifeStage(), UNBORN);
    EXPECT_EQ(a->getDayOfLastMolt(), -1);
    EXPECT_TRUE(a->isReadyToBeBorn(14));
    EXPECT_EQ(a->getLifeStage(), ACTIVE);
    EXPECT_EQ(a->getDayOfLastMolt(), 14);

    Animal* b = tw.addAnimal(tw.cell(0, 0, 0), s, UNBORN, TinyWorld::defaultTraits());
    b->setTrait(PHENO, 5.9);  // truncated to 5
    EXPECT_TRUE(b->isReadyToBeBorn(5));
}

// Each increment appends the predator id to the event list and raises the daily count; tuneTraits
// resets only the daily count.
TEST(AnimalBookkeeping, EncounterEventsAccumulateWhileTheDailyCountResets) {
    TinyWorld tw(1, 1, 1, 15.0f);
    AnimalSpecies* s = tw.addAnimalSpecies("Prey", DOES_NOT_HUNT);
    Animal* a = tw.addAnimal(tw.cell(0, 0, 0), s, ACTIVE, TinyWorld::defaultTraits());
    a->setBaseValues(0.05, 1.0, 1.0, 0.6, 0.02, 3.0);
    a->incrementEncountersWithPredator(7);
    a->incrementEncountersWithPredator(9);
    EXPECT_EQ(a->getEncountersWithPredators(), 2);
    a->tuneTraits();
    a->incrementEncountersWithPredator(7);
    EXPECT_EQ(a->getEncountersWithPredators(), 1);
    EXPECT_EQ(a->getEncounterEvents(), (std::vector<int>{7, 9, 7}));
    EXPECT_DOUBLE_EQ(a->getDryMass(), 0.1);
    // turnIntoMass scales the dry mass by the same 3.3333 factor used for wet mass in the speed
    // comment above.
    EXPECT_DOUBLE_EQ(a->turnIntoMass(), 0.1 * 3.3333);
}
