/*
 * Checks how an Animal retunes its daily traits and pays its daily metabolism in a one-cell
 * TinyWorld. The Tuning fixture builds animals of body 2 and growth 1.25, calls tuneTraits, and
 * compares voracity, speed, search area and assimilation against temperature, predator encounters
 * and body condition. The Metabolism fixture gives its species the simplest allometry, so the
 * energy left after a day, the moult budget and the maturity test reduce to short formulas; it
 * then drives metabolizeWithGrowth and a cell's metabolizeAnimals. Boundaries are probed with
 * std::nextafter, so each comparison is shown to be inclusive or strict down to one double.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "organisms/Animal.h"
#include "support/TinyWorld.h"

namespace {

// Direction argument for std::nextafter: stepping towards it gives the next larger double.
const double kInf = std::numeric_limits<double>::infinity();

// ------------------------------------------------------------------ tuning

// Body 2, reserve ratio 0.5, growth 1.25 with A 0.02 and B 2.5: the next
// moult costs 1.25^2.5 × 1.5 × Bd, so with assignedForGrowth 0.9 the
// condition needed to moult is 1.25^2.5 × 1.5 / 0.9 - 1.
const double kNeeded = std::pow(1.25, 2.5) * 1.5 / 0.9 - 1.0;

// Builds animals on the single cell of a 1×1×1 world; each call of make appends another animal to
// that cell's active list.
class Tuning : public ::testing::Test {
protected:
    Tuning() : tw(1, 1, 1, 15.0f) { species = tw.addAnimalSpecies("Tunus", DOES_NOT_HUNT); }

    // Base voracity 1, speed 0.5, search area 1, assim 0.6; trait limits of
    // the species are [0, 10] for all three.
    Animal* make(double energy, float temperature = 15.0f, double vorQ10 = 1.0, double spdQ10 = 1.0,
                 double srchQ10 = 1.0) {
        TerrainCell* cell = tw.cell(0, 0, 0);
        // The temperature is written to the shared cell, so a later make call with another
        // temperature also changes what earlier animals on the cell would be tuned with.
        cell->setTemperature(temperature);
        std::vector<double> t = TinyWorld::defaultTraits();
        t[ENERGY_TANK] = energy;
        // Condition is energy over body, so with body 2 make(0.2) gives condition 0.1, the
        // deadlyTank value.
        t[BODY_SIZE] = 2.0;
        t[GROWTH] = 1.25;
        t[VOR_Q10] = vorQ10;
        t[SPD_Q10] = spdQ10;
        t[SRCH_Q10] = srchQ10;
        Animal* a = tw.addAnimal(cell, species, ACTIVE, t);
        // The second argument is the reserve ratio (0.5 here); the kept-moult-mass test changes
        // only that argument, to 0.8, to alter the ratio.
        a->setBaseValues(2.0, 0.5, 0.5, 0.6, 1.0, 1.0);
        return a;
    }

    TinyWorld tw;
    AnimalSpecies* species;
};

}  // namespace

TEST_F(Tuning, AStarvingAnimalAt15DegreesWithoutEncounters) {
    // Condition 0.1 equals deadlyTank: condition factor 1. Wet mass
    // (0.2 + 2) × 3.3333 = 7.33326.
    Animal* a = make(0.2);
    a->tuneTraits();
    // Wet mass is the dry mass E + Bd times 3.3333; at condition factor 1, 15 degrees and no
    // encounters, voracity is 7.33326 × 0.06 ≈ 0.44 and speed is 1.3 × √7.33326 ≈ 3.52.
    const double wet = 7.33326;
    EXPECT_DOUBLE_EQ(a->getCondition(), 0.1);
    EXPECT_DOUBLE_EQ(a->getTrait(SEARCH_AREA), 16.0);  // round(7.33326 × 2.185)
    EXPECT_NEAR(a->getTrait(VORACITY), wet * 0.06, 1e-12);
    EXPECT_NEAR(a->getTrait(SPEED), std::sqrt(wet) * 1.3, 1e-12);
    EXPECT_DOUBLE_EQ(a->getTrait(ASSIM), 0.6);
    EXPECT_DOUBLE_EQ(a->getTrait(ENERGY_TANK), 0.2);
    EXPECT_DOUBLE_EQ(a->getTrait(BODY_SIZE), 2.0);
}

TEST_F(Tuning, TemperatureScalesVoracitySpeedAndSearchArea) {
    struct Case {
        float temperature;
        double vorFactor, spdFactor, searchArea;
    };
    // Q10 traits: voracity 2, speed 3, search area 1.5; the base search area is 16.
    const std::vector<Case> cases = {
        {15.0f, 1.0, 1.0, 16.0},
        {25.0f, 2.0, 3.0, 24.0},
        {20.0f, 1.5, 2.0, 20.0},
    };
    const double wet = 7.33326;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.temperature);
        // A starving condition keeps the condition factor at 1, so only temperature moves the
        // traits; assimilation stays at its base value.
        Animal* a = make(0.2, c.temperature, 2.0, 3.0, 1.5);
        a->tuneTraits();
        EXPECT_NEAR(a->getTrait(VORACITY), c.vorFactor * wet * 0.06, 1e-12);
        EXPECT_NEAR(a->getTrait(SPEED), c.spdFactor * std::sqrt(wet) * 1.3, 1e-12);
        EXPECT_DOUBLE_EQ(a->getTrait(SEARCH_AREA), c.searchArea);
        EXPECT_DOUBLE_EQ(a->getTrait(ASSIM), 0.6);
    }
}

// The expected values follow an encounter factor of 1 − 0.09 × n and an assimilation reduction of
// 0.076 × n, with n capped at maxEncountersT. Voracity takes (conditionFactor + encounterFactor) /
// 2, so five encounters give (1 + 0.55) / 2 = 0.775 and a search area of round(16 × 0.775) = 12.
TEST_F(Tuning, EncountersWithPredatorsCutAssimilationVoracityAndSearch) {
    struct Case {
        int encounters;
        double assim, vorFactor, searchArea;
    };
    // maxEncountersT is 10; condition factor 1.
    const std::vector<Case> cases = {
        {0, 0.6, 1.0, 16.0},
        {5, 0.6 * 0.62, 0.775, 12.0},  // encounter factor 0.55, reduction 0.38; round(12.4)
        {10, 0.6 * 0.24, 0.55, 9.0},   // encounter factor 0.1, reduction 0.76; round(8.8)
        {20, 0.6 * 0.24, 0.55, 9.0},   // clamped
    };
    const double wet = 7.33326;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encounters << " encounters");
        Animal* a = make(0.2);
        for (int i = 0; i < c.encounters; ++i) {
            // Each call adds one to the encounter count and logs one event; the argument's value
            // plays no part in the checks.
            a->incrementEncountersWithPredator(99);
        }
        a->tuneTraits();
        EXPECT_NEAR(a->getTrait(ASSIM), c.assim, 1e-12);
        EXPECT_NEAR(a->getTrait(VORACITY), c.vorFactor * wet * 0.06, 1e-12);
        EXPECT_DOUBLE_EQ(a->getTrait(SEARCH_AREA), c.searchArea);
        EXPECT_NEAR(a->getTrait(SPEED), std::sqrt(wet) * 1.3, 1e-12) << "speed ignores encounters";
        // tuneTraits consumes the day's encounter count and resets it to zero, but the logged
        // events stay, all 20 in the clamped case.
        EXPECT_EQ(a->getEncountersWithPredators(), 0);
        EXPECT_EQ(a->getEncounterEvents().size(), static_cast<std::size_t>(c.encounters));
    }
}

// The expected factor falls linearly from 1 at deadlyTank 0.1 to minCondition 0.3 at kNeeded ≈
// 1.91 (1.25^2.5 ≈ 1.747, × 1.5 / 0.9 − 1). Halfway, at condition ≈ 1.006, it is (1 + 0.3) / 2 =
// 0.65.
TEST_F(Tuning, ConditionFactorRunsFromOneWhenStarvingToMinConditionWhenReadyToMoult) {
    struct Case {
        double condition, factor;
    };
    // minCondition 0.3, deadlyTank 0.1.
    const std::vector<Case> cases = {
        {0.05, 1.0},                      // capped at 1
        {0.1, 1.0},                       // at deadlyTank
        {(0.1 + kNeeded) / 2.0, 0.65},    // half way
        {kNeeded, 0.3},                   // ready to moult
        {2.0 * kNeeded, 0.3},             // floored at minCondition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "condition " << c.condition);
        // The tank is twice the condition because condition is energy over the body of 2.
        Animal* a = make(2.0 * c.condition);
        a->tuneTraits();
        const double wet = (2.0 * c.condition + 2.0) * 3.3333;
        EXPECT_NEAR(a->getTrait(SPEED), std::sqrt(wet) * 1.3 * c.factor, 1e-9);
        // Voracity is scaled by (conditionFactor + encounterFactor) / 2.
        EXPECT_NEAR(a->getTrait(VORACITY), wet * 0.06 * (c.factor + 1.0) / 2.0, 1e-9);
        // The search area is rounded twice: once after the condition factor scales the base area,
        // then after the (factor + 1) / 2 scaling shared with voracity, with the encounter factor
        // at 1.
        EXPECT_DOUBLE_EQ(a->getTrait(SEARCH_AREA),
                         std::round(std::round(wet * 2.185 * c.factor) * (c.factor + 1.0) / 2.0));
    }
}

TEST_F(Tuning, DailyTuningsStartFromTheBaseValuesAndDoNotCompound) {
    Animal* a = make(1.0, 25.0f, 2.0, 3.0, 1.5);
    a->tuneTraits();
    const std::vector<double> once = a->getTraits().toVector();
    // The second call must start again from the base values set in make; compounding would
    // multiply in the 25-degree factors 2, 3 and 1.5 a second time.
    a->tuneTraits();
    EXPECT_EQ(a->getTraits().toVector(), once);
}

TEST_F(Tuning, ACellTunesOnlyItsActiveAnimals) {
    Animal* active = make(0.2);
    Animal* egg = make(0.2);
    egg->setLifeStage(UNBORN);
    TerrainCell* cell = tw.cell(0, 0, 0);
    // The egg is the second animal make appended to the active list. The lists are rearranged by
    // hand so that each animal sits in the list of its stage.
    cell->getAnimals(ACTIVE).erase(cell->getAnimals(ACTIVE).begin() + 1);
    cell->getAnimals(UNBORN).push_back(egg);
    Animal* breeder = make(0.2);
    breeder->setLifeStage(REPRODUCING);
    // pop_back takes the breeder, the animal appended last.
    cell->getAnimals(ACTIVE).pop_back();
    cell->getAnimals(REPRODUCING).push_back(breeder);
    // 1000 differs from any tuned value, so it remains only if the reproducing animal is skipped.
    breeder->setTrait(SEARCH_AREA, 1000.0);

    cell->tuneTraits();
    EXPECT_DOUBLE_EQ(active->getTrait(SEARCH_AREA), 16.0);
    // 3.0 is the search area the egg was created with, so the egg was not tuned.
    EXPECT_DOUBLE_EQ(egg->getTrait(SEARCH_AREA), 3.0);
    EXPECT_DOUBLE_EQ(breeder->getTrait(SEARCH_AREA), 1000.0);
}

// ------------------------------------------------------------------ metabolism

namespace {

// A species with the simplest allometry (A = B = c = 1), so the next moult's
// dry mass is growth × (Bd + r × Bd) exactly. Three instars,
// assignedForGrowth 0.5, deadlyTank 0.1, maxVoracityT 1, maxSearchAreaT 10,
// maxEncountersT 10.
class Metabolism : public ::testing::Test {
protected:
    // assignedForReproduction 0 keeps every animal from maturing until a test raises it.
    // percentOfTimeSinceLastInstar 1.5 sets how much of the last instar's duration a forced moult
    // waits for.
    Metabolism() : tw(1, 1, 1, 15.0f) {
        species = tw.addAnimalSpecies("Metabolus", DOES_NOT_HUNT);
        species->setA(1.0);
        species->setB(1.0);
        species->setForControlingDryBodyMass(1.0);
        species->setAssignedForGrowth(0.5);
        species->setNumberOfInstars(3);
        species->setDeadlyTank(0.1);
        species->setMaxVoracityT(1.0);
        species->setMaxSearchAreaT(10.0);
        species->setMaxEncountersT(10.0);
        species->setAssignedForReproduction(0.0);
        species->setPercentOfTimeSinceLastInstar(1.5);
    }

    // Body 1, reserve ratio 1, voracity 0, met_rate 1, actE_met 0: the basal
    // rate is exp(-7.2945) × wet mass and activity is 0 unless set.
    Animal* make(double energy, int instar, double growth = 100.0) {
        std::vector<double> t = TinyWorld::defaultTraits();
        t[ENERGY_TANK] = energy;
        t[BODY_SIZE] = 1.0;
        t[GROWTH] = growth;
        t[VORACITY] = 0.0;
        t[MET_RATE] = 1.0;
        t[ACT_E_MET] = 0.0;
        Animal* a = tw.addAnimal(tw.cell(0, 0, 0), species, ACTIVE, t);
        a->setBaseValues(1.0, 1.0, 1.0, 0.6, 0.0, 3.0);
        // Instar and the day of the last moult are set after creation, so each instar starts at
        // day 0 and a moult on day d gives an instar duration of d.
        a->setInstar(instar);
        a->setDayOfLastMolt(0);
        return a;
    }

    // Energy left after one day's costs, measured on an adult twin that can
    // neither moult nor mature.
    double paid(double energy, int day = 1) {
        // The twin is in the last instar, so it cannot moult. With assignedForReproduction still
        // 0, share × (E + Bd) is 0 and never reaches 2 × Bd, so the tank shows only the costs
        // paid; this holds only while the share is 0 when paid is called.
        Animal* twin = make(energy, species->getNumberOfInstars());
        twin->metabolizeWithGrowth(day);
        return twin->getTrait(ENERGY_TANK);
    }

    TinyWorld tw;
    AnimalSpecies* species;
};

}  // namespace

// The cases follow activity a = (voracity / maxVoracityT + moved / maxSearchAreaT) / 2 and stress
// s = 0.0407 × encounters, with no upper clamp. The last case has a = 0.5 and s = 0.407, giving
// 0.5 × 1.407 + 3 × 0.5.
TEST_F(Metabolism, DailyCostFollowsBasalRateActivityAndStress) {
    // loss with activity a and stress s (as a fraction of basal):
    // ((1 - a)(1 + s) + 3a) × basal × 24 / 7 / 3.333333.
    struct Case {
        const char* name;
        double voracity;
        unsigned int moved;
        int encounters;
        double factor;
    };
    const std::vector<Case> cases = {
        {"resting, unstressed", 0.0, 0, 0, 1.0},
        {"voracity at maxVoracityT: activity 0.5", 1.0, 0, 0, 2.0},
        {"moved maxSearchAreaT cells: activity 0.5", 0.0, 10, 0, 2.0},
        {"both: activity 1", 1.0, 10, 0, 3.0},
        {"maxEncountersT encounters add 0.407 basal", 0.0, 0, 10, 1.407},
        {"twice as many add twice that", 0.0, 0, 20, 1.814},
        {"stress only on the resting share", 1.0, 0, 10, 0.5 * 1.407 + 1.5},
    };
    // Energy 1 plus body 1 gives dry mass 2; metabolism converts with 3.333333, not the 3.3333
    // used in tuning.
    const double wet = 2.0 * 3.333333;
    // With MET_RATE 1 and ACT_E_MET 0, the basal rate reduces to exp(−7.2945) × wet ≈ 6.79e-4 ×
    // 6.667 ≈ 4.53e-3.
    const double basal = std::exp(-7.2945 + std::log(wet));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animal* a = make(1.0, 3);
        a->setTrait(VORACITY, c.voracity);
        a->setCellsMovedToday(c.moved);
        a->setEncountersWithPredators(c.encounters);
        EXPECT_EQ(a->metabolizeWithGrowth(4), ACTIVE);
        // The resting loss is about 4.53e-3 × 24 / 7 / 3.333333 ≈ 4.66e-3 of energy; the other
        // cases scale it by their factor.
        EXPECT_NEAR(1.0 - a->getTrait(ENERGY_TANK), c.factor * basal * 24.0 / 7.0 / 3.333333, 1e-13);
        // metabolizeWithGrowth clears the day's moved-cells and step counters.
        EXPECT_EQ(a->getCellsMovedToday(), 0u);
        EXPECT_EQ(a->getStepsToday(), 0u);
    }
}

TEST_F(Metabolism, BasalRateFollowsActivationEnergyAndTemperature) {
    struct Case {
        float temperature;
        double actE;
    };
    for (const Case& c : std::vector<Case>{{15.0f, 0.6}, {25.0f, 0.6}, {20.0f, 0.3}}) {
        SCOPED_TRACE(testing::Message() << "T " << c.temperature << " actE " << c.actE);
        tw.cell(0, 0, 0)->setTemperature(c.temperature);
        Animal* a = make(1.0, 3);
        a->setTrait(MET_RATE, 0.75);
        a->setTrait(ACT_E_MET, c.actE);
        a->metabolizeWithGrowth(4);
        const double wet = 2.0 * 3.333333;
        // The rate adds actE × 43.966 and subtracts actE / (k × T in kelvin), with k = 8.62e-05
        // eV/K, the Boltzmann constant; the log wet mass is scaled by MET_RATE 0.75.
        const double basal = std::exp(43.966 * c.actE - 7.2945 + std::log(wet) * 0.75 -
                                      c.actE / ((c.temperature + 273.15) * 8.62e-05));
        EXPECT_NEAR(1.0 - a->getTrait(ENERGY_TANK), basal * 24.0 / 7.0 / 3.333333, 1e-12);
    }
}

TEST_F(Metabolism, StarvesOnlyBelowDeadlyTank) {
    const double left = paid(0.5);  // body 1: the ratio E / Bd is `left`
    // left is the tank after one day's cost; with body 1 it is also the energy-to-body ratio
    // compared with deadlyTank, and equality does not starve.
    species->setDeadlyTank(left);
    Animal* atBoundary = make(0.5, 3);
    EXPECT_EQ(atBoundary->metabolizeWithGrowth(7), ACTIVE);
    EXPECT_EQ(atBoundary->getDateOfDeath(), -1);

    // One double above the ratio is enough to starve, so starvation needs the ratio strictly below
    // deadlyTank.
    species->setDeadlyTank(std::nextafter(left, kInf));
    Animal* below = make(0.5, 3);
    EXPECT_EQ(below->metabolizeWithGrowth(7), STARVED);
    EXPECT_EQ(below->getLifeStage(), STARVED);
    EXPECT_EQ(below->getDateOfDeath(), 7);
    EXPECT_DOUBLE_EQ(below->getTrait(ENERGY_TANK), left) << "the cost is paid before the test";
}

TEST_F(Metabolism, StarvationStopsGrowth) {
    species->setDeadlyTank(10.0);
    // With growth 0.01, the next moult mass of 0.02 is far below the budget, so only the
    // starvation check, made first, stops the moult.
    Animal* a = make(5.0, 1, 0.01);  // would moult if it survived
    EXPECT_EQ(a->metabolizeWithGrowth(3), STARVED);
    EXPECT_EQ(a->getInstar(), 1);
    EXPECT_DOUBLE_EQ(a->getTrait(BODY_SIZE), 1.0);
}

TEST_F(Metabolism, ABudgetEqualToTheNextMassMoults) {
    const double left = paid(2.0);
    // The growth budget is assignedForGrowth 0.5 times the dry mass E + Bd left after the day's
    // cost.
    const double budget = 0.5 * (left + 1.0);
    // Next mass = growth × (1 + 1 × 1): growth = budget / 2 makes it equal the budget.
    Animal* exact = make(2.0, 1, budget / 2.0);
    EXPECT_EQ(exact->metabolizeWithGrowth(5), ACTIVE);
    EXPECT_EQ(exact->getInstar(), 2);
    EXPECT_EQ(exact->getDayOfLastMolt(), 5);
    EXPECT_EQ(exact->getLastInstarDuration(), 5);
    EXPECT_DOUBLE_EQ(exact->getTrait(BODY_SIZE), budget / 2.0);
    // After the new body, the rest of the budget, budget − budget / 2, becomes the tank.
    EXPECT_DOUBLE_EQ(exact->getTrait(ENERGY_TANK), budget / 2.0);

    // One double more growth pushes the next mass past the budget, so a regular moult needs next
    // mass ≤ budget.
    Animal* short_ = make(2.0, 1, std::nextafter(budget / 2.0, kInf));
    EXPECT_EQ(short_->metabolizeWithGrowth(5), ACTIVE);
    EXPECT_EQ(short_->getInstar(), 1);
    EXPECT_DOUBLE_EQ(short_->getTrait(BODY_SIZE), 1.0);
    EXPECT_EQ(short_->getDayOfLastMolt(), 0);
}

TEST_F(Metabolism, EitherMoultKeepsAssignedForGrowthOfTheDryMass) {
    // The cost is measured for day 9, the day both animals below are metabolized.
    const double left = paid(3.0, 9);
    const double budget = 0.5 * (left + 1.0);

    // Regular: the next instar's body (growth 0.4: next mass 0.8) plus the rest as energy.
    Animal* regular = make(3.0, 1, 0.4);
    regular->metabolizeWithGrowth(9);
    EXPECT_EQ(regular->getInstar(), 2);
    EXPECT_DOUBLE_EQ(regular->getTrait(BODY_SIZE), 0.4);
    // Dry mass is body 0.4 plus the rest of the budget as energy, so it equals the budget, just
    // under 0.5 × (3 + 1) = 2.
    EXPECT_NEAR(regular->getDryMass(), budget, 1e-12);

    // Forced: the budget is split 1 : r between body and energy; the body shrinks.
    Animal* forced = make(3.0, 1, 100.0);
    forced->setLastInstarDuration(4);
    forced->metabolizeWithGrowth(9);
    EXPECT_EQ(forced->getInstar(), 2);
    EXPECT_NEAR(forced->getTrait(BODY_SIZE), budget / 2.0, 1e-12);
    EXPECT_NEAR(forced->getTrait(ENERGY_TANK), budget / 2.0, 1e-12);
    EXPECT_NEAR(forced->getDryMass(), budget, 1e-12);
    // The forced moult records its own duration, 9, in place of 4.
    EXPECT_EQ(forced->getLastInstarDuration(), 9);
    EXPECT_EQ(forced->getDayOfLastMolt(), 9);
}

TEST_F(Metabolism, AForcedMoultWaitsForTheShareOfTheLastInstarDuration) {
    struct Case {
        const char* name;
        double percent;
        int lastInstarDuration;  // 0: leave the initial value
        int firstForcedDay;      // -1: never within the days tried
    };
    // Day 17 is 7 days after the moult on day 10: the first count above 4 × 1.5 = 6.
    const std::vector<Case> cases = {
        {"4 days × 1.5: forced on the first day more than 6 days after", 1.5, 4, 17},
        {"first instar with a positive share never moults by force", 1.5, 0, -1},
        {"a share of 0 forces the first moult the day after", 0.0, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        species->setPercentOfTimeSinceLastInstar(c.percent);
        Animal* a = make(1.0, 1, 100.0);
        // A new animal's last instar duration is INT_MAX, so any positive share puts the wait out
        // of reach. A share of 0 makes the wait 0, so any later day qualifies.
        EXPECT_EQ(a->getLastInstarDuration(), INT_MAX);
        if (c.lastInstarDuration > 0) {
            a->setLastInstarDuration(c.lastInstarDuration);
        }
        a->setDayOfLastMolt(10);
        int forcedOn = -1;
        for (int day = 11; day <= 80 && forcedOn < 0; ++day) {
            // Refilling the tank keeps the animal above deadlyTank 0.1 and its budget unchanged,
            // so only the elapsed days decide.
            a->setTrait(ENERGY_TANK, 1.0);  // fed back every day
            a->metabolizeWithGrowth(day);
            if (a->getInstar() == 2) {
                forcedOn = day;
            }
        }
        EXPECT_EQ(forcedOn, c.firstForcedDay);
        if (forcedOn > 0) {
            EXPECT_EQ(a->getLastInstarDuration(), forcedOn - 10);
            EXPECT_EQ(a->getDayOfLastMolt(), forcedOn);
        }
    }
}

TEST_F(Metabolism, AnAdultMaturesWhenItsReservesAllowTwoBodies) {
    const double left = paid(2.0);
    // Smallest assignedForReproduction with share × (E + Bd) ≥ 2 × Bd.
    double share = 2.0 / (left + 1.0);
    // The first loop steps down until the product fails and the second steps up until it holds, so
    // share ends as the smallest double whose rounded product reaches 2.
    while (share * (left + 1.0) >= 2.0) {
        share = std::nextafter(share, 0.0);
    }
    while (!(share * (left + 1.0) >= 2.0)) {
        share = std::nextafter(share, kInf);
    }

    // One double below that share, the animal stays active and keeps its created search area of
    // 3.0.
    species->setAssignedForReproduction(std::nextafter(share, 0.0));
    Animal* justBelow = make(2.0, 3);
    EXPECT_EQ(justBelow->metabolizeWithGrowth(6), ACTIVE);
    EXPECT_DOUBLE_EQ(justBelow->getTrait(SEARCH_AREA), 3.0);

    species->setAssignedForReproduction(share);
    Animal* mature = make(2.0, 3);
    EXPECT_EQ(mature->metabolizeWithGrowth(6), REPRODUCING);
    EXPECT_EQ(mature->getLifeStage(), REPRODUCING);
    EXPECT_DOUBLE_EQ(mature->getTrait(SEARCH_AREA), 1000.0);
    EXPECT_EQ(mature->getDateOfDeath(), -1);
}

TEST_F(Metabolism, MoultingIntoTheLastInstarDefersMaturity) {
    // A share of 10 passes the maturity test for any positive tank, so only the instar decides.
    species->setAssignedForReproduction(10.0);
    Animal* a = make(2.0, 2, 0.1);
    // Moulting from instar 2 into the last instar on day 3 keeps the animal active that day; it
    // matures on day 4.
    EXPECT_EQ(a->metabolizeWithGrowth(3), ACTIVE);
    EXPECT_EQ(a->getInstar(), 3);
    EXPECT_EQ(a->metabolizeWithGrowth(4), REPRODUCING);
    EXPECT_EQ(a->getInstar(), 3) << "no moult beyond the last instar";

    // With a single instar, an animal starts in its last instar and can mature on its first day.
    species->setNumberOfInstars(1);
    Animal* adultFromHatching = make(2.0, 1, 0.1);
    EXPECT_EQ(adultFromHatching->metabolizeWithGrowth(1), REPRODUCING);
    EXPECT_EQ(adultFromHatching->getInstar(), 1);
}

TEST_F(Metabolism, ACellMovesTheStarvedAndTheMatureOutOfItsActiveAnimals) {
    // Share 0.9 needs E + Bd ≥ 2 / 0.9 ≈ 2.22 after the cost. Tanks of 5 and 9 pass and 0.5 does
    // not; tanks of 0.05 and 0.01 fall below deadlyTank 0.1.
    species->setAssignedForReproduction(0.9);
    TerrainCell* cell = tw.cell(0, 0, 0);
    Animal* stays1 = make(0.5, 3);
    Animal* starves1 = make(0.05, 3);
    Animal* matures1 = make(5.0, 3);
    Animal* starves2 = make(0.01, 2);
    // In instar 1, with growth 100 and an INT_MAX last instar duration, this animal can neither
    // moult nor mature.
    Animal* stays2 = make(0.5, 1);
    Animal* matures2 = make(9.0, 3);
    cell->metabolizeAnimals(8);
    // Each list keeps the order in which the animals were added.
    EXPECT_EQ(cell->getAnimals(ACTIVE), (std::vector<Animal*>{stays1, stays2}));
    EXPECT_EQ(cell->getAnimals(STARVED), (std::vector<Animal*>{starves1, starves2}));
    EXPECT_EQ(cell->getAnimals(REPRODUCING), (std::vector<Animal*>{matures1, matures2}));
    EXPECT_EQ(starves2->getDateOfDeath(), 8);
}

// The moult mass an animal keeps between days must follow every value it is
// computed from: after each change, tuning and growth give what a fresh
// animal in the same state gives.
TEST_F(Tuning, KeptMoultMassesFollowTheBodyTheReserveRatioAndGrowth) {
    struct Change {
        const char* what;
        void (*apply)(Animal&);
    };
    const Change changes[] = {
        {"body", [](Animal& a) { a.setTrait(BODY_SIZE, 2.5); }},
        {"growth", [](Animal& a) { a.setTrait(GROWTH, 1.4); }},
        {"reserve ratio", [](Animal& a) { a.setBaseValues(2.0, 0.8, 0.5, 0.6, 1.0, 1.0); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // kept goes through one tuning and one day of metabolism first, so it holds moult masses
        // computed from its earlier state; fresh never does.
        Animal* kept = make(1.0);
        kept->tuneTraits();
        kept->metabolizeWithGrowth(1);
        Animal* fresh = make(1.0);
        for (Animal* a : {kept, fresh}) {
            // Both animals get the same tank and body before the change, so any difference can
            // only come from values kept since day 1.
            a->setTrait(ENERGY_TANK, 1.0);
            a->setTrait(BODY_SIZE, 2.0);
            c.apply(*a);
            a->tuneTraits();
        }
        EXPECT_EQ(kept->getTraits().toVector(), fresh->getTraits().toVector());
        // Instar 1 lets both moult on day 2 if their budgets allow, so a stale moult mass would
        // show in the traits or the instar.
        kept->setInstar(1);
        fresh->setInstar(1);
        kept->metabolizeWithGrowth(2);
        fresh->metabolizeWithGrowth(2);
        EXPECT_EQ(kept->getTraits().toVector(), fresh->getTraits().toVector());
        EXPECT_EQ(kept->getInstar(), fresh->getInstar());
    }
}
