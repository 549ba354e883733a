/*
 * Exercises AnimalSpecies with gtest: trait ranges and their observed bounds, restricted ranges,
 * the correlation range, initial instar densities and their scaling, predation counters and diet
 * lists. Every animal species is built through makeSpecies, and all of them draw on one shared
 * RandomGenerators object. The density tests set the egg size and growth parameters before calling
 * setInitialPopulation, and call scaleInitialPopulation only after it. The predation counter test
 * depends on the process-wide Species::speciesCounter, so it resets that counter before creating
 * any species.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "numerics/ConfigError.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "species/PlantSpecies.h"

namespace {

// The generators the species draw their loci from.
RandomGenerators generators;

// Builds an animal species with 13 traits and 10 loci by default, and a restriction fraction of 0.
// The fixed arguments 2 and 1 are passed through unchanged.
std::unique_ptr<AnimalSpecies> makeSpecies(const std::string& name = "Folsomia candida", unsigned int traits = 13,
                                           unsigned int loci = 10, double restrict = 0.0) {
    return std::make_unique<AnimalSpecies>(name, traits, loci, 2, restrict, 1, generators);
}

}  // namespace

// A fresh species starts with an empty observed range for each trait, with the minimum at the
// largest double and the maximum at the smallest positive normalized double. It also starts not
// extinguished, with empty diet lists, an empty initial population and no predation counters.
TEST(AnimalSpeciesConstruction, ObservedTraitRangesStartEmpty) {
    auto species = makeSpecies("Observed", 15);
    EXPECT_EQ(species->getNTraits(), 15u);
    EXPECT_FALSE(species->isExtinguished());
    for (unsigned int i = 0; i < 15; ++i) {
        EXPECT_EQ(species->getMinObservedTrait(i), 1.7976931348623157e308) << "trait " << i;
        EXPECT_EQ(species->getMaxObservedTrait(i), 2.2250738585072014e-308) << "trait " << i;
    }
    EXPECT_TRUE(species->getEdibleFungusSpecies().empty());
    EXPECT_TRUE(species->getEdibleAnimalSpecies().empty());
    EXPECT_TRUE(species->getEdiblePlantSpecies().empty());
    EXPECT_TRUE(species->getInitialPopulation().empty());
    EXPECT_TRUE(species->getPredationEventsOnOtherSpecies().empty());
}

TEST(AnimalSpeciesTraits, NamesMapToTheirFixedIndices) {
    auto species = makeSpecies();
    // The order of these names is the trait index each one maps to, from 0 for energy_tank to 12
    // for actE_met.
    const char* names[] = {"energy_tank", "growth",   "pheno",  "body_size", "assim",   "voracity", "speed",
                           "search_area", "met_rate", "vorQ10", "spdQ10",    "srchQ10", "actE_met"};
    for (unsigned int i = 0; i < 13; ++i) {
        // The arguments are, in order, the range minimum, the range maximum, the lower limit and
        // the upper limit. Offsetting each by i makes any mix-up between indices show in the
        // checks.
        species->addTrait(names[i], 10.0 + i, 20.0 + i, 1.0 + i, 30.0 + i);
    }
    for (unsigned int i = 0; i < 13; ++i) {
        EXPECT_EQ(species->getMinTraitRange(i), 10.0 + i) << names[i];
        EXPECT_EQ(species->getMaxTraitRange(i), 20.0 + i) << names[i];
        EXPECT_EQ(species->getMinTraitLimit(i), 1.0 + i) << names[i];
        EXPECT_EQ(species->getMaxTraitLimit(i), 30.0 + i) << names[i];
    }
}

// Setting a range bound resets the matching observed bound, and the two resets land on different
// values.
TEST(AnimalSpeciesTraits, SettingARangeResetsTheObservedBound) {
    auto species = makeSpecies();
    species->setMinObservedTrait(VORACITY, 3.0);
    species->setMaxObservedTrait(VORACITY, 7.0);
    // Setting the range maximum sets the observed maximum to 0.0 and leaves the observed minimum
    // at 3.0.
    species->addTraitMax("voracity", 9.0);
    EXPECT_EQ(species->getMaxObservedTrait(VORACITY), 0.0);
    EXPECT_EQ(species->getMinObservedTrait(VORACITY), 3.0);
    // Setting the range minimum sets the observed minimum to the largest double.
    species->addTraitMin("voracity", 1.0);
    EXPECT_EQ(species->getMinObservedTrait(VORACITY), std::numeric_limits<double>::max());

    // Limits leave the observed bounds alone.
    species->setMinObservedTrait(SPEED, 2.0);
    species->setMaxObservedTrait(SPEED, 4.0);
    species->addTraitMinLimit("speed", 0.5);
    species->addTraitMaxLimit("speed", 8.0);
    EXPECT_EQ(species->getMinObservedTrait(SPEED), 2.0);
    EXPECT_EQ(species->getMaxObservedTrait(SPEED), 4.0);
}

TEST(AnimalSpeciesTraits, UnknownNameIsAConfigurationError) {
    auto species = makeSpecies();
    EXPECT_THROW(species->addTraitMin("wingspan", 1.0), ConfigError);
    // Names are matched case-sensitively, so "Voracity" is rejected while "voracity" is accepted.
    EXPECT_THROW(species->addTrait("Voracity", 1.0, 2.0, 0.0, 3.0), ConfigError);
}

struct RestrictCase {
    double restrict, min, max, expectedMin, expectedMax;
};

class RestrictedRanges : public ::testing::TestWithParam<RestrictCase> {};

// With fraction f and range [min, max], each end moves inward by f/2 of the width. For example, f
// = 0.5 on [2, 6] gives a width of 4 and a shift of 1, so the result is [3, 5].
TEST_P(RestrictedRanges, NarrowTheRangeByHalfTheFractionAtEachEnd) {
    const RestrictCase c = GetParam();
    auto species = makeSpecies("Restricted", 13, 10, c.restrict);
    species->addTrait("speed", c.min, c.max, 0.0, 100.0);
    species->addTrait("actE_met", c.min, c.max, 0.0, 100.0);
    // Restricted bounds are derived from ranges already added, so this call has to come after
    // addTrait.
    species->computeRestrictedTraits();
    for (unsigned int i : {SPEED, ACT_E_MET}) {
        EXPECT_DOUBLE_EQ(species->getMinRestrictedTrait(i), c.expectedMin) << "trait " << i;
        EXPECT_DOUBLE_EQ(species->getMaxRestrictedTrait(i), c.expectedMax) << "trait " << i;
    }
    // A trait never given a range reads 0 and stays [0, 0].
    EXPECT_EQ(species->getMinRestrictedTrait(GROWTH), 0.0);
    EXPECT_EQ(species->getMaxRestrictedTrait(GROWTH), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Fractions, RestrictedRanges,
                         ::testing::Values(RestrictCase{0.5, 2.0, 6.0, 3.0, 5.0}, RestrictCase{0.0, 2.0, 6.0, 2.0, 6.0},
                                           RestrictCase{1.0, 2.0, 6.0, 4.0, 4.0},
                                           RestrictCase{0.2, 0.0, 10.0, 1.0, 9.0},
                                           RestrictCase{0.5, -4.0, 4.0, -2.0, 2.0}));

struct RhoCase {
    double rho;
    unsigned int loci;
    int expectedRange;
};

class CorrelationRange : public ::testing::TestWithParam<RhoCase> {};

// The expected range is round((1 - |rho|) * loci). For example, rho 0.25 with 10 loci gives 7.5,
// which becomes 8, and rho -0.5 gives 5. The sign of rho does not matter.
TEST_P(CorrelationRange, IsTheRoundedShareOfUnsharedLoci) {
    auto species = makeSpecies("Correlated", 13, GetParam().loci);
    species->setCorrelationCoeficientRHO(GetParam().rho);
    EXPECT_EQ(species->getRHO(), GetParam().rho);
    EXPECT_EQ(species->getRHO_RANGE(), GetParam().expectedRange);
}

INSTANTIATE_TEST_SUITE_P(Rhos, CorrelationRange,
                         ::testing::Values(RhoCase{-0.5, 10, 5}, RhoCase{0.25, 10, 8}, RhoCase{0.0, 10, 10},
                                           RhoCase{1.0, 10, 0}, RhoCase{-1.0, 10, 0},
                                           // 2.5 rounds away from zero, to 3.
                                           RhoCase{0.75, 10, 3}, RhoCase{-0.75, 10, 3}, RhoCase{0.5, 5, 3}));

// Densities of the first instars, with egg mass 0.002, allometry 0.5 L^2 / 1000
// and lengths growing by 1.5 per instar: the dry mass grows by 1.5^2 per
// instar, so instar 3 has mass 0.002 * 1.5^4 = 0.010125.
class InitialDensities : public ::testing::Test {
protected:
    // Egg size 0.002 is the mass of the first instar. A growth factor of 1.5 on length gives
    // 0.0045 for the second instar and 0.010125 for the third.
    void SetUp() override {
        species = makeSpecies("Dense");
        species->setForDensitiesEggSize(0.002);
        species->setA(0.5);
        species->setB(2.0);
        species->setForControlingDryBodyMass(1000.0);
        species->setForDensitiesGrowth(1.5);
    }
    // The expected density for a dry mass: 74.8 * (3.3333 * mass)^-0.75.
    static double density(double mass) { return 74.8 * std::pow(3.3333 * mass, -0.75); }
    std::unique_ptr<AnimalSpecies> species;
};

TEST_F(InitialDensities, FollowTheMassOfEachInstar) {
    EXPECT_DOUBLE_EQ(species->calculateDensityPerInstar(1), density(0.002));
    EXPECT_DOUBLE_EQ(species->calculateDensityPerInstar(2), density(0.0045));
    EXPECT_DOUBLE_EQ(species->calculateDensityPerInstar(3), density(0.010125));
    // The constant is 3.3333, not 10/3.
    EXPECT_NE(species->calculateDensityPerInstar(1), 74.8 * std::pow(10.0 / 3.0 * 0.002, -0.75));
}

// The first instar's density depends only on the egg size. Changing the allometry and growth
// setters leaves it unchanged but moves the second instar's density.
TEST_F(InitialDensities, FirstInstarIgnoresTheAllometry) {
    const double first = species->calculateDensityPerInstar(1);
    species->setA(7.0);
    species->setB(0.3);
    species->setForControlingDryBodyMass(2.0);
    species->setForDensitiesGrowth(9.0);
    EXPECT_EQ(species->calculateDensityPerInstar(1), first);
    EXPECT_NE(species->calculateDensityPerInstar(2), density(0.0045));
}

// setInitialPopulation stores one density per instar, and the total is their sum. Scaling divides
// each entry by the given count and multiplies it by the ecosystem size. For example, 250 and 1000
// multiply each entry by 4.
TEST_F(InitialDensities, PopulationHoldsOneEntryPerInstarAndScales) {
    species->setNumberOfInstars(3);
    species->setInitialPopulation();
    const std::vector<double> expected = {density(0.002), density(0.0045), density(0.010125)};
    ASSERT_EQ(species->getInitialPopulation().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(species->getInitialPopulation()[i], expected[i]) << "instar " << i + 1;
    }
    EXPECT_DOUBLE_EQ(species->getTotalInitialPopulation(), expected[0] + expected[1] + expected[2]);

    species->setEcosystemSize(1000.0);
    species->scaleInitialPopulation(250);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(species->getInitialPopulation()[i], expected[i] / 250 * 1000.0) << "instar " << i + 1;
    }
}

// Zero instars give an empty population with a total of 0, and scaling an empty population leaves
// it empty.
TEST_F(InitialDensities, NoInstarsLeaveAnEmptyPopulation) {
    species->setNumberOfInstars(0);
    species->setInitialPopulation();
    EXPECT_TRUE(species->getInitialPopulation().empty());
    EXPECT_EQ(species->getTotalInitialPopulation(), 0.0);
    species->scaleInitialPopulation(5);
    EXPECT_TRUE(species->getInitialPopulation().empty());
}

// All species are scaled by the same count, the total of both species' populations truncated to an
// int. Each species then multiplies by its own ecosystem size, 20 for one and 50 for the other.
TEST_F(InitialDensities, SpeciesAreScaledByTheTruncatedTotalOfAllSpecies) {
    auto other = makeSpecies("Other");
    other->setForDensitiesEggSize(0.01);
    other->setNumberOfInstars(1);
    other->setEcosystemSize(50.0);
    species->setNumberOfInstars(2);
    species->setEcosystemSize(20.0);
    species->setInitialPopulation();
    other->setInitialPopulation();

    const double total = species->getTotalInitialPopulation() + other->getTotalInitialPopulation();
    const int n = static_cast<int>(total);
    ASSERT_GT(n, 0);
    species->scaleInitialPopulation(n);
    other->scaleInitialPopulation(n);
    EXPECT_DOUBLE_EQ(species->getInitialPopulation()[0], density(0.002) / n * 20.0);
    EXPECT_DOUBLE_EQ(species->getInitialPopulation()[1], density(0.0045) / n * 20.0);
    EXPECT_DOUBLE_EQ(other->getInitialPopulation()[0], density(0.01) / n * 50.0);
}

// Predation counters cover every species existing when they are set up,
// fungus species included; the process-wide counter is reset first.
TEST(PredationCounters, OneZeroCounterPerSpeciesId) {
    Species::speciesCounter = 0;
    FungusSpecies fungusA("Fungus a", 0.6, 20.0);
    FungusSpecies fungusB("Fungus b", 0.6, 20.0);
    auto grazer = makeSpecies("Grazer");
    auto hunter = makeSpecies("Hunter");
    // Two fungi take IDs 0 and 1, so the two animals get 2 and 3. That gives 4 species when the
    // counters are sized.
    ASSERT_EQ(hunter->getID(), 3u);

    // Each counter vector has one zero per species ID in existence at this call, fungi included.
    grazer->setInitialPredationEventsOnOtherSpecies();
    hunter->setInitialPredationEventsOnOtherSpecies();
    EXPECT_EQ(grazer->getPredationEventsOnOtherSpecies(), std::vector<int>(4, 0));
    EXPECT_EQ(hunter->getPredationEventsOnOtherSpecies(), std::vector<int>(4, 0));

    // Events are counted at the prey's ID index in the predator's own vector. Here the hunter
    // counts two events at index 2 and one on itself at index 3, and the grazer's counters stay
    // untouched.
    hunter->addPredationEventOnOtherSpecies(static_cast<int>(grazer->getID()));
    hunter->addPredationEventOnOtherSpecies(static_cast<int>(grazer->getID()));
    hunter->addPredationEventOnOtherSpecies(static_cast<int>(hunter->getID()));
    EXPECT_EQ(hunter->getPredationEventsOnOtherSpecies(), (std::vector<int>{0, 0, 2, 1}));
    EXPECT_EQ(grazer->getPredationEventsOnOtherSpecies(), std::vector<int>(4, 0));

    // Index 4 lies past the 4 counters, so the call throws std::out_of_range.
    EXPECT_THROW(hunter->addPredationEventOnOtherSpecies(4), std::out_of_range);
}

// Diet membership compares object addresses. A different object with the same name is not edible,
// and a species is not edible to itself unless it is added.
TEST(Diet, EdibilityIsByObjectNotByName) {
    auto grazer = makeSpecies("Grazer");
    FungusSpecies eaten("Same name", 0.6, 20.0);
    FungusSpecies twin("Same name", 0.6, 20.0);
    auto prey = makeSpecies("Prey");
    auto preyTwin = makeSpecies("Prey");
    PlantSpecies plant("Root");
    PlantSpecies plantTwin("Root");

    grazer->addEdibleFungusSpecies(&eaten);
    grazer->addEdibleAnimalSpecies(prey.get());
    grazer->addEdiblePlantSpecies(&plant);

    EXPECT_TRUE(grazer->canEatFungusSpecies(&eaten));
    EXPECT_FALSE(grazer->canEatFungusSpecies(&twin));
    EXPECT_TRUE(grazer->canEatAnimalSpecies(prey.get()));
    EXPECT_FALSE(grazer->canEatAnimalSpecies(preyTwin.get()));
    EXPECT_FALSE(grazer->canEatAnimalSpecies(grazer.get()));
    EXPECT_TRUE(grazer->canEatPlantSpecies(&plant));
    EXPECT_FALSE(grazer->canEatPlantSpecies(&plantTwin));
}

TEST(Diet, ListsKeepTheOrderOfAddition) {
    auto grazer = makeSpecies("Grazer");
    FungusSpecies first("First", 0.6, 20.0);
    FungusSpecies second("Second", 0.6, 20.0);
    FungusSpecies third("Third", 0.6, 20.0);
    grazer->addEdibleFungusSpecies(&second);
    grazer->addEdibleFungusSpecies(&third);
    grazer->addEdibleFungusSpecies(&first);
    EXPECT_EQ(grazer->getEdibleFungusSpecies(), (std::vector<FungusSpecies*>{&second, &third, &first}));
}

namespace {
// Runs call and requires a ConfigError with exactly this message and exit status 255. If nothing
// is thrown, FAIL records the failure and returns from this helper.
void expectConfigError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        FAIL() << "no ConfigError raised for: " << message;
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(e.exitStatus(), 255);
    }
}
}  // namespace

// Adding the same object twice to any of the three diet lists raises a ConfigError with a
// list-specific message.
TEST(Diet, AddingTheSameSpeciesTwiceIsAnError) {
    auto grazer = makeSpecies("Grazer");
    FungusSpecies fungus("Fungus", 0.6, 20.0);
    FungusSpecies fungusTwin("Fungus", 0.6, 20.0);
    auto prey = makeSpecies("Prey");
    PlantSpecies plant("Plant");
    grazer->addEdibleFungusSpecies(&fungus);
    grazer->addEdibleAnimalSpecies(prey.get());
    grazer->addEdiblePlantSpecies(&plant);

    expectConfigError([&] { grazer->addEdibleFungusSpecies(&fungus); },
                      "Trying to add an edible fungus species twice, please contact developers.");
    expectConfigError([&] { grazer->addEdibleAnimalSpecies(prey.get()); },
                      "Trying to add an edible animal species twice, please contact developers.");
    expectConfigError([&] { grazer->addEdiblePlantSpecies(&plant); },
                      "Trying to add an edible plant species twice, please contact developers.");

    // A different object with the same name is a different species.
    EXPECT_NO_THROW(grazer->addEdibleFungusSpecies(&fungusTwin));
    EXPECT_EQ(grazer->getEdibleFungusSpecies().size(), 2u);
}
