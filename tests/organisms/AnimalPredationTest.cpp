/*
 * Checks how animals decide on and carry out predation in a one-cell TinyWorld. It covers the log
 * dry-mass ratio and the inclusive mass window built on it, which pairs are edible, the encounter
 * and kill probabilities of each hunting mode, and what a kill records on the prey, the hunter and
 * the hunter's species. Random outcomes are pinned with setRandomBounds on the prey species and
 * compared with logistic(z) for hand-computed z, just below and just above. noUniformDrawnSince
 * shows when a decision is made without drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "numerics/Random.h"
#include "support/TinyWorld.h"

namespace {

// Maps z to 1 / (1 + e^−z); for example, z = 1.7 gives about 0.8455.
double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Traits with the values the predation formulas read; the rest stay neutral.
std::vector<double> traitsWith(double energy, double body, double voracity, double speed = 1.0) {
    // Dry mass is energy plus body, so traitsWith(0.0, m, ...) gives an animal of dry mass m.
    return TinyWorld::traitsWith({{ENERGY_TANK, energy}, {BODY_SIZE, body}, {VORACITY, voracity}, {SPEED, speed}});
}

// The mass whose natural logarithm is exactly `target` in double arithmetic.
double massWithLogExactly(double target) {
    // Starts at exp(target) and steps one double at a time towards target, for at most 200 steps.
    // If the log never lands on target, the last mass is returned, so callers assert the result.
    double m = std::exp(target);
    for (int i = 0; i < 200 && std::log(m) != target; ++i) {
        m = std::nextafter(m, std::log(m) < target ? HUGE_VAL : 0.0);
    }
    return m;
}

// True when no uniform draw happened since `random` was seeded with `seed`.
bool noUniformDrawnSince(RandomGenerators& random, unsigned int seed) {
    // Draws once, reseeds and draws again; the two values match only if the first draw came from
    // the freshly seeded state. The generator is left one draw past the seed.
    const double next = randomUniform(random);
    random.reseed(seed);
    return next == randomUniform(random);
}

// A hunter and a prey species in a one-cell world. Each species carries
// misleading values for the parameters that belong to the other side, so a
// measure or a draw taken from the wrong species changes the outcome.
class PredationPair : public ::testing::Test {
protected:
    PredationPair() : w(1, 1, 1) {
        prey = w.addAnimalSpecies("prey", DOES_NOT_HUNT);
        hunter = w.addAnimalSpecies("hunter", ACTIVE_HUNTING);
        hunter->addEdibleAnimalSpecies(prey);
        w.finishSpecies();
        hunter->setMeanVorHunted(50);
        hunter->setMeanSizeHunted(50);
        hunter->setMeanVorXVor(50);
        hunter->setMeanSizeXSize(50);
        hunter->setMeanSpdRatio(50);
        prey->setMeanVorHunter(50);
        prey->setMeanSizeHunter(50);
        setRandomBounds(hunter, 1.0, 1.0);  // would forbid everything if used
        cell = w.cell(0, 0, 0);
    }

    // An individual takes its species' default hunting mode when created.
    Animal* addHunter(HuntingMode mode, const std::vector<double>& traits) {
        // Setting the default before addAnimal gives each new hunter the mode under test.
        hunter->setDefaultHuntingMode(mode);
        return w.addAnimal(cell, hunter, ACTIVE, traits);
    }

    TinyWorld w;
    AnimalSpecies* prey;
    AnimalSpecies* hunter;
    TerrainCell* cell;
};

}  // namespace

// Dry masses 1 + 3 = 4 and 0.5 + 1.5 = 2 give a quotient of 2; swapping the animals flips the
// sign.
TEST(LogMassRatio, IsTheLogOfTheDryMassQuotient) {
    TinyWorld w(1, 1, 1);
    AnimalSpecies* s = w.addAnimalSpecies("s", ACTIVE_HUNTING);
    w.finishSpecies();
    Animal* h = w.addAnimal(w.cell(0, 0, 0), s, ACTIVE, traitsWith(1.0, 3.0, 0.1));
    Animal* p = w.addAnimal(w.cell(0, 0, 0), s, ACTIVE, traitsWith(0.5, 1.5, 0.1));
    EXPECT_DOUBLE_EQ(getLog_mass_ratio(*h, *p), std::log(2.0));
    EXPECT_DOUBLE_EQ(getLog_mass_ratio(*p, *h), -std::log(2.0));
}

TEST_F(PredationPair, MassWindowIsInclusiveAndNothingIsDrawnOutsideIt) {
    // With the prey's dry mass at 1, the ratio equals the hunter mass, so these masses put
    // ln(ratio) exactly on −1.21 and 6.678.
    const double lowest = massWithLogExactly(-1.21);
    const double highest = massWithLogExactly(6.678);
    ASSERT_EQ(std::log(lowest), -1.21);
    ASSERT_EQ(std::log(highest), 6.678);
    struct Case {
        std::string name;
        double hunterMass;  // the prey's dry mass is 1
        bool inside;
    };
    const std::vector<Case> cases = {
        {"exactly the lower bound", lowest, true},
        {"just below the lower bound", lowest * (1 - 1e-9), false},
        {"exactly the upper bound", highest, true},
        {"just above the upper bound", highest * (1 + 1e-9), false},
    };
    setRandomBounds(prey, 0.0, 1.0);  // every encounter meets, no kill
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Voracity 1e6 keeps the hunter hungry, so only the window can stop the encounter.
        Animal* h = addHunter(ACTIVE_HUNTING, traitsWith(0.0, c.hunterMass, 1e6));
        Animal* p = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 1.0, 0.1));
        EXPECT_EQ(h->canEatAnimal(*p), c.inside);
        // Reseeding just before the search lets noUniformDrawnSince tell whether the search drew.
        w.world().random().reseed(17);
        EXPECT_EQ(h->searchAnimal(*p, 0), c.inside);
        if (!c.inside) {
            EXPECT_TRUE(noUniformDrawnSince(w.world().random(), 17));
            EXPECT_TRUE(p->getEncounterEvents().empty());
        }
    }
}

// The window test decides most pairs by the mass ratio alone; around each edge,
// where it switches to the logarithm, and far from them it must answer as the
// logarithm does.
TEST_F(PredationPair, MassWindowByRatioAgreesWithTheLogarithm) {
    // Besides 0, extreme and infinite masses and NaN, each edge adds 81 masses spaced 5e-8 apart
    // in relative terms and 40 consecutive doubles starting 20 below it.
    std::vector<double> hunterMasses = {0.0, 1e-300, 1e-3, 0.2, 1.0, 7.5, 500.0, 1e4, 1e300, HUGE_VAL, NAN};
    for (double edge : {massWithLogExactly(-1.21), massWithLogExactly(6.678)}) {
        for (int k = -40; k <= 40; ++k) {
            hunterMasses.push_back(edge * (1 + k * 5e-8));
        }
        double m = edge;
        for (int k = 0; k < 20; ++k) {
            m = std::nextafter(m, 0.0);
        }
        for (int k = 0; k < 40; ++k, m = std::nextafter(m, HUGE_VAL)) {
            hunterMasses.push_back(m);
        }
    }
    Animal* p = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 1.0, 0.1));
    for (double mass : hunterMasses) {
        SCOPED_TRACE(mass);
        Animal* h = addHunter(ACTIVE_HUNTING, traitsWith(0.0, mass, 1.0));
        // The ratio-based withinMassWindowOf must agree with withinMassWindow on the log ratio for
        // every mass, NaN included.
        EXPECT_EQ(withinMassWindowOf(*h, *p), withinMassWindow(getLog_mass_ratio(*h, *p)));
    }
}

TEST_F(PredationPair, EdibilityNeedsTheDietAndTwoLivingAnimals) {
    AnimalSpecies* other = w.addAnimalSpecies("not in the diet", DOES_NOT_HUNT);
    Animal* h = addHunter(ACTIVE_HUNTING, traitsWith(0.0, 1.0, 1.0));
    Animal* p = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 1.0, 1.0));
    Animal* stranger = w.addAnimal(cell, other, ACTIVE, traitsWith(0.0, 1.0, 1.0));
    EXPECT_TRUE(h->canEatAnimal(*p));
    EXPECT_FALSE(h->canEatAnimal(*stranger));
    EXPECT_FALSE(p->canEatAnimal(*h));  // the diet is not symmetric

    // Any predatedByID other than −1 marks an animal as taken, and either side being taken makes
    // the pair inedible.
    p->setPredatedByID(99);
    EXPECT_FALSE(h->canEatAnimal(*p));
    p->setPredatedByID(-1);
    h->setPredatedByID(99);
    EXPECT_FALSE(h->canEatAnimal(*p));
}

TEST_F(PredationPair, SatiatedHunterMakesNoEncounterAndDrawsNothing) {
    setRandomBounds(prey, 0.0, 0.0);
    Animal* h = addHunter(ACTIVE_HUNTING, traitsWith(0.0, 1.0, 1.0));
    Animal* p = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 1.0, 1.0));
    // A hunter that is already eating returns false before any draw, even with bounds that would
    // meet and kill.
    h->setEating(true);
    w.world().random().reseed(5);
    EXPECT_FALSE(h->searchAnimal(*p, 0));
    EXPECT_TRUE(noUniformDrawnSince(w.world().random(), 5));
    EXPECT_TRUE(p->getEncounterEvents().empty());
    EXPECT_EQ(p->getLifeStage(), ACTIVE);
}

// Hunter: voracity 2, body 1, speed 4; prey: voracity 1, body 0.5, speed 2;
// every mean 0 and sd 1 on the side that counts, so the measures are
//   vorHunted 1, vorHunter 2, vorXvor 2, sizeHunter 1, sizeHunted 0.5,
//   sizeXsize 0.5, spdRatio 2.
TEST_F(PredationPair, EncounterProbabilityFollowsTheHuntingMode) {
    struct Case {
        HuntingMode mode;
        double z;
    };
    // Active hunting gives z = 1 + 0.1 × 7 = 1.7, so p ≈ 0.846; sit-and-wait gives z = 1.95, so p
    // ≈ 0.875.
    const std::vector<Case> cases = {
        {SIT_AND_WAIT, 1 + 0.05 * 1 + 0.2 * 2 + 0.2 * 2 + 0.05 * 1 + 0.05 * 0.5 + 0.05 * 0.5},
        {ACTIVE_HUNTING, 1 + 0.1 * (1 + 2 + 2 + 1 + 0.5 + 0.5)},
    };
    for (const Case& c : cases) {
        const double p = logistic(c.z);
        for (double threshold : {p - 1e-9, p + 1e-9}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " threshold " << threshold);
            // The animals meet exactly when the first bound is below p; the second bound of 1
            // keeps a meeting from ending in a kill.
            setRandomBounds(prey, threshold, 1.0);  // never a kill
            Animal* h = addHunter(c.mode, traitsWith(0.0, 1.0, 2.0, 4.0));
            Animal* x = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 0.5, 1.0, 2.0));
            const bool met = h->searchAnimal(*x, 3);
            EXPECT_EQ(met, threshold < p);
            // A meeting logs the hunter's id on the prey, counts one encounter, and leaves the
            // prey active.
            EXPECT_EQ(x->getEncounterEvents(), met ? std::vector<int>{h->getId()} : std::vector<int>{});
            EXPECT_EQ(x->getEncountersWithPredators(), met ? 1 : 0);
            EXPECT_EQ(x->getLifeStage(), ACTIVE);
        }
    }
}

TEST_F(PredationPair, EncounterWithBoundsAtZeroAlwaysMeetsExceptForANonHunter) {
    setRandomBounds(prey, 0.0, 1.0);
    for (HuntingMode mode : {SIT_AND_WAIT, ACTIVE_HUNTING, DOES_NOT_HUNT}) {
        SCOPED_TRACE(mode);
        Animal* h = addHunter(mode, traitsWith(0.0, 1.0, 2.0, 4.0));
        Animal* x = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 0.5, 1.0, 2.0));
        // A first bound of 0 lies below any positive p, so every hunter meets; a non-hunter never
        // does.
        EXPECT_EQ(h->searchAnimal(*x, 0), mode != DOES_NOT_HUNT);
    }
}

TEST_F(PredationPair, KillProbabilityFollowsModeAndRetaliation) {
    struct Case {
        HuntingMode mode;
        bool retaliation;
        double z;  // NAN: the probability is 0
    };
    // Active z = 1.4 gives p ≈ 0.802; sit-and-wait without retaliation uses 1 + 0.3 × 2 = 1.6,
    // giving p ≈ 0.832. With retaliation, every mode uses the active z.
    const double activeZ = 1 + 0.1 * 2 + 0.1 * 2;
    const std::vector<Case> cases = {
        {ACTIVE_HUNTING, false, activeZ}, {ACTIVE_HUNTING, true, activeZ},
        {SIT_AND_WAIT, false, 1 + 0.3 * 2}, {SIT_AND_WAIT, true, activeZ},
        {DOES_NOT_HUNT, true, activeZ},   {DOES_NOT_HUNT, false, NAN},
    };
    for (const Case& c : cases) {
        // A non-hunter without retaliation has p = 0, so a bound of 0 must not kill; a kill needs
        // the bound strictly below p.
        const double p = std::isnan(c.z) ? 0.0 : logistic(c.z);
        const std::vector<double> thresholds =
            std::isnan(c.z) ? std::vector<double>{0.0} : std::vector<double>{p - 1e-9, p + 1e-9};
        for (double threshold : thresholds) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " retaliation " << c.retaliation << " threshold "
                                            << threshold);
            setRandomBounds(prey, 0.0, threshold);
            Animal* h = addHunter(c.mode, traitsWith(0.0, 1.0, 2.0, 4.0));
            Animal* x = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 0.5, 1.0, 2.0));
            h->huntAnimal(*x, 0, c.retaliation);
            EXPECT_EQ(x->getLifeStage() == PREDATED, threshold < p);
        }
    }
}

TEST_F(PredationPair, AKillRecordsTheVictimAndFeedsTheHunter) {
    setRandomBounds(prey, 0.0, 0.0);
    Animal* h = addHunter(ACTIVE_HUNTING, traitsWith(0.0, 1.0, 100.0));
    Animal* x = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.25, 0.5, 1.0));
    // Voracity 100 is far above the food one prey yields, so the kill leaves the hunter hungry.
    h->huntAnimal(*x, 7, false);

    EXPECT_EQ(x->getLifeStage(), PREDATED);
    EXPECT_EQ(x->getLifeStageBeforePredation(), ACTIVE);
    EXPECT_EQ(x->getDateOfDeath(), 7);
    EXPECT_EQ(x->getPredatedByID(), h->getId());
    EXPECT_TRUE(x->getEncounterEvents().empty());  // the kill alone is no encounter

    // The counter lives on the hunter's species, at the prey species' ID.
    std::vector<int> expected(hunter->getPredationEventsOnOtherSpecies().size(), 0);
    expected[prey->getID()] = 1;
    EXPECT_EQ(hunter->getPredationEventsOnOtherSpecies(), expected);
    for (int n : prey->getPredationEventsOnOtherSpecies()) {
        EXPECT_EQ(n, 0);
    }

    ASSERT_EQ(h->getEatenPrey().size(), 1u);
    EXPECT_EQ(h->getEatenPrey()[0].first, cell);
    EXPECT_EQ(h->getEatenPrey()[0].second, x);
    EXPECT_EQ(h->getPreyCaughtToday(), 1);
    // The food is the prey's dry mass, 0.25 + 0.5 = 0.75, as wet mass: 0.75 × 3.3333 ≈ 2.5.
    EXPECT_DOUBLE_EQ(h->getFoodMass(), 0.75 * 3.3333);
    EXPECT_FALSE(h->isEating());
}

TEST_F(PredationPair, FoodIsCutAtTheVoracityWhichSatiatesTheHunter) {
    setRandomBounds(prey, 0.0, 0.0);
    // Each prey has energy 0 and body 0.5, so one kill yields 1.66665 of wet mass.
    const double preyMass = 0.5 * 3.3333;
    struct Case {
        std::string name;
        double voracity;
        int kills;
        double food;
        bool eating;
    };
    // Food is capped at the voracity, and reaching it exactly already marks the hunter as eating.
    // Kills still count when the cap cuts their food to nothing.
    const std::vector<Case> cases = {
        {"two kills below the voracity", 10.0, 2, 2 * preyMass, false},
        {"second kill passes the voracity", 1.5 * preyMass, 2, 1.5 * preyMass, true},
        {"one kill exactly at the voracity", preyMass, 1, preyMass, true},
        {"one kill far beyond the voracity", 0.1, 1, 0.1, true},
        {"voracity zero", 0.0, 1, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animal* h = addHunter(ACTIVE_HUNTING, traitsWith(0.0, 1.0, c.voracity));
        for (int k = 0; k < c.kills; ++k) {
            Animal* x = w.addAnimal(cell, prey, ACTIVE, traitsWith(0.0, 0.5, 1.0));
            h->huntAnimal(*x, 0, false);
            ASSERT_EQ(x->getLifeStage(), PREDATED);
        }
        EXPECT_DOUBLE_EQ(h->getFoodMass(), c.food);
        EXPECT_EQ(h->isEating(), c.eating);
        EXPECT_EQ(h->getPreyCaughtToday(), c.kills);
    }
}

TEST(StandardisedMeasures, UseTheAskedAnimalsSpeciesParameters) {
    TinyWorld w(1, 1, 1);
    AnimalSpecies* s = w.addAnimalSpecies("s", ACTIVE_HUNTING);
    w.finishSpecies();
    s->setMeanVorHunted(1), s->setSdVorHunted(2);
    s->setMeanVorHunter(2), s->setSdVorHunter(0.5);
    s->setMeanVorXVor(4), s->setSdVorXVor(4);
    s->setMeanSizeHunted(1), s->setSdSizeHunted(4);
    s->setMeanSizeHunter(0), s->setSdSizeHunter(0.5);
    s->setMeanSizeXSize(2), s->setSdSizeXSize(8);
    s->setMeanSpdRatio(1), s->setSdSpdRatio(0.25);
    s->setMeanSizeRatio(1), s->setSdSizeRatio(4);
    s->setMeanSpdHunter(2), s->setSdSpdHunter(2);
    s->setMeanSearchAreaHunter(1), s->setSdSearchAreaHunter(8);
    // Energy 0 makes the dry mass equal to the body, 2; voracity 3, speed 4 and search area 5 are
    // the other traits measured.
    std::vector<double> t = traitsWith(0.0, 2.0, 3.0, 4.0);
    t[SEARCH_AREA] = 5.0;
    const Animal* a = w.addAnimal(w.cell(0, 0, 0), s, ACTIVE, t);

    struct Case {
        std::string name;
        std::function<double()> measure;
        double expected;
    };
    // Each measure is (value − mean) / sd with this species' own parameters. Confront measures
    // multiply the own trait by the argument, and ratio measures divide the argument by the own
    // trait; for example, getSpd_ratio(8) = (8 / 4 − 1) / 0.25 = 4.
    const std::vector<Case> cases = {
        {"getVor_hunted", [&] { return a->getVor_hunted(); }, (3.0 - 1) / 2},
        {"getVor_hunter", [&] { return a->getVor_hunter(); }, (3.0 - 2) / 0.5},
        {"confrontVor", [&] { return a->confrontVor(2.0); }, (3.0 * 2 - 4) / 4},
        {"getSize_hunted", [&] { return a->getSize_hunted(); }, (2.0 - 1) / 4},
        {"getSize_hunter", [&] { return a->getSize_hunter(); }, (2.0 - 0) / 0.5},
        {"confrontSize", [&] { return a->confrontSize(3.0); }, (2.0 * 3 - 2) / 8},
        {"getSpd_ratio", [&] { return a->getSpd_ratio(8.0); }, (8.0 / 4 - 1) / 0.25},
        {"getSize_ratio", [&] { return a->getSize_ratio(6.0); }, (6.0 / 2 - 1) / 4},
        {"getSpd_hunter", [&] { return a->getSpd_hunter(); }, (4.0 - 2) / 2},
        {"getSearch_area_hunter", [&] { return a->getSearch_area_hunter(); }, (5.0 - 1) / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.measure(), c.expected);
    }
}
