/*
 * Tests daily movement on small TinyWorld soils: how many steps a day's search area gives, the
 * once-a-day rule, the step rules for reproducing animals (mates), fungivores (edible biomass
 * against predators) and active hunters (predators against prey, skipping searched cells), and the
 * jumps taken when nothing draws an animal nearby. Further tests follow a cell's walk over its
 * containers while animals leave, arrive and are killed mid-walk. Random outcomes are pinned by
 * reseeding the world's generator and replaying Linear48Generator or firstUniform. The last two
 * groups check that the world's movement phase, with its MateMap and ForageMap, decides exactly as
 * plain cell-by-cell walks do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "numerics/Random.h"
#include "support/RandomDraws.h"
#include "support/TinyWorld.h"

namespace {

// Sets search area, energy tank, body size and voracity; every other trait is whatever
// TinyWorld::traitsWith leaves it at.
std::vector<double> traitsFor(double searchArea, double energy = 0.05, double body = 0.05, double voracity = 0.02) {
    return TinyWorld::traitsWith(
        {{SEARCH_AREA, searchArea}, {ENERGY_TANK, energy}, {BODY_SIZE, body}, {VORACITY, voracity}});
}

// True when a is in c's container for stage; a linear search by pointer.
bool holds(TerrainCell* c, LifeStage stage, const Animal* a) {
    const std::vector<Animal*>& v = c->getAnimals(stage);
    return std::find(v.begin(), v.end(), a) != v.end();
}

// Walks cells in getCells storage order with no beginMovement, which is the cell-by-cell path the
// phase is compared against at the end.
void moveWholeWorld(TinyWorld& w, int day) {
    for (TerrainCell* c : w.world().getCells()) {
        c->moveAnimals(day);
    }
}

// A line of cells along the width with one fungus species, a fungivore that
// eats it, a hunter of the fungivore and a sit-and-wait hunter of both.
// Random bounds make every encounter and kill impossible unless a test says
// otherwise.
struct LineWorld {
    // A width by 1 by 1 soil. Edibility is set before finishSpecies. The top species eats both the
    // grazer and the hunter, so it counts as a predator of either.
    explicit LineWorld(unsigned int width = 3) : w(width, 1, 1) {
        fungus = w.addFungusSpecies("fungus");
        // No animal eats this fungus; tests use it to show that only edible biomass counts.
        inedible = w.addFungusSpecies("inedible");
        grazer = w.addAnimalSpecies("grazer", DOES_NOT_HUNT);
        grazer->addEdibleFungusSpecies(fungus);
        hunter = w.addAnimalSpecies("hunter", ACTIVE_HUNTING);
        hunter->addEdibleAnimalSpecies(grazer);
        top = w.addAnimalSpecies("top", SIT_AND_WAIT);
        top->addEdibleAnimalSpecies(grazer);
        top->addEdibleAnimalSpecies(hunter);
        w.finishSpecies();
        // Tests that need a kill lower the victim species' bounds to 0, 0.
        for (AnimalSpecies* s : {grazer, hunter, top}) {
            setRandomBounds(s, 1.0, 1.0);
        }
    }
    TerrainCell* at(unsigned int x) { return w.cell(x, 0, 0); }

    TinyWorld w;
    FungusSpecies* fungus;
    FungusSpecies* inedible;
    AnimalSpecies* grazer;
    AnimalSpecies* hunter;
    AnimalSpecies* top;
};
using SpeciesOf = AnimalSpecies* LineWorld::*;

// Line uses the default width of 3; LongLine's width of 12 leaves room for jumps.
class Line : public ::testing::Test, protected LineWorld {};

class LongLine : public ::testing::Test, protected LineWorld {
protected:
    LongLine() : LineWorld(12) {}
};

}  // namespace

// ---------------------------------------------------------------- the day's steps

TEST_F(LongLine, StepsAreTheIntegerPartOfTheSearchArea) {
    // Steps are the search area truncated, and never below zero: -0.5, 0.5 and 0.99 give 0; 1.0
    // gives 1; 2.9 gives 2. The same holds under each of the three rules, and the day is recorded
    // even when there are zero steps.
    struct Rule {
        std::string name;
        AnimalSpecies* species;
        LifeStage stage;
    };
    const std::vector<Rule> rules = {
        {"reproducing", grazer, REPRODUCING}, {"fungivore", grazer, ACTIVE}, {"hunter", hunter, ACTIVE}};
    const std::vector<std::pair<double, unsigned int>> areas = {{-0.5, 0}, {0.5, 0}, {0.99, 0}, {1.0, 1}, {2.9, 2}};
    for (const Rule& r : rules) {
        for (const auto& area : areas) {
            SCOPED_TRACE(testing::Message() << r.name << " search_area " << area.first);
            // A new animal per case, so one case's steps and day never carry into the next.
            Animal* a = w.addAnimal(at(0), r.species, r.stage, traitsFor(area.first));
            a->move(4);
            EXPECT_EQ(a->getStepsToday(), area.second);
            EXPECT_EQ(a->getLastDayMoved(), 4);
        }
    }
}

// A second move on the same day or an earlier day does nothing and returns the current cell. Day 6
// adds two more steps, for 4 in total.
TEST_F(LongLine, AnAnimalMovesAtMostOnceADay) {
    Animal* a = w.addAnimal(at(0), grazer, ACTIVE, traitsFor(2.0));
    TerrainCell* after = a->move(5);
    EXPECT_EQ(after, a->getCell());
    for (int day : {5, 4}) {
        EXPECT_EQ(a->move(day), after);
        EXPECT_EQ(a->getStepsToday(), 2u);
    }
    a->move(6);
    EXPECT_EQ(a->getStepsToday(), 4u);
}

// Cell 1 holds fungus, a gender-1 breeder and an active grazer to draw each kind of walker. Cell 1
// is walked after cell 0, yet the walker arriving there keeps exactly one step.
TEST_F(Line, AnimalMovedIntoALaterCellIsNotMovedAgain) {
    struct Case {
        std::string name;
        AnimalSpecies* species;
        LifeStage stage;
    };
    // Each animal is drawn from cell 0 to cell 1 by its rule.
    const std::vector<Case> cases = {
        {"reproducing", grazer, REPRODUCING}, {"fungivore", grazer, ACTIVE}, {"hunter", hunter, ACTIVE}};
    w.addFungus(at(1), fungus, 5.0f);
    w.addAnimal(at(1), grazer, REPRODUCING, traitsFor(0.0), 1);
    w.addAnimal(at(1), grazer, ACTIVE, traitsFor(0.0));
    // A new day per case, so animals moved in earlier cases may move again; the residents of cell
    // 1 have search area 0 and stay.
    int day = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animal* a = w.addAnimal(at(0), c.species, c.stage, traitsFor(1.0));
        moveWholeWorld(w, day++);
        EXPECT_TRUE(holds(at(1), c.stage, a));
        EXPECT_FALSE(holds(at(0), c.stage, a));
        EXPECT_EQ(a->getStepsToday(), 1u);
    }
}

// Four animals leave cell 0 one after another while its containers shrink. All four must arrive in
// cell 1, so the walk skips no animal after a removal.
TEST_F(Line, TheWalkGoesOnAfterAnAnimalLeaves) {
    // Two animals of each container leave cell 0 for cell 1 one after the other.
    w.addFungus(at(1), fungus, 5.0f);
    w.addAnimal(at(1), grazer, REPRODUCING, traitsFor(0.0), 1);
    std::vector<Animal*> leavers;
    for (LifeStage stage : {REPRODUCING, REPRODUCING, ACTIVE, ACTIVE}) {
        leavers.push_back(w.addAnimal(at(0), grazer, stage, traitsFor(1.0), 0));
    }
    at(0)->moveAnimals(0);
    EXPECT_TRUE(at(0)->getAnimals(REPRODUCING).empty());
    EXPECT_TRUE(at(0)->getAnimals(ACTIVE).empty());
    for (Animal* a : leavers) {
        EXPECT_EQ(a->getCell(), at(1));
        EXPECT_TRUE(holds(at(1), a->getLifeStage(), a));
    }
}

// ---------------------------------------------------------------- rule R

TEST_F(Line, MateCountsOnlyOppositeGenderOfTheSameSpeciesReadyToBreed) {
    // A mate is REPRODUCING, of the same species and of the other gender. The animal never counts
    // itself, as the final check in its own cell shows.
    Animal* a = w.addAnimal(at(0), grazer, REPRODUCING, traitsFor(1.0), 0);
    struct Case {
        std::string name;
        AnimalSpecies* species;
        LifeStage stage;
        unsigned int gender;
        unsigned int counted;
    };
    const std::vector<Case> cases = {
        {"a mate", grazer, REPRODUCING, 1, 1},
        {"same gender", grazer, REPRODUCING, 0, 0},
        {"other species", hunter, REPRODUCING, 1, 0},
        {"not ready to breed", grazer, ACTIVE, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainCell* cell = at(2);
        // Both containers are emptied so that only this case's animal can be counted.
        cell->getAnimals(REPRODUCING).clear();
        cell->getAnimals(ACTIVE).clear();
        Animal* m = w.addAnimal(cell, c.species, c.stage, traitsFor(1.0), c.gender);
        EXPECT_EQ(cell->getNumberOfReproducingMates(*a), c.counted);
        // The animal is taken out of its container before the test deletes it, so the cell holds
        // no dangling pointer.
        cell->getAnimals(c.stage).clear();
        delete m;
    }
    EXPECT_EQ(at(0)->getNumberOfReproducingMates(*a), 0u);  // not itself
}

// Rule R moves to a neighbour only when it has strictly more mates than the own cell, and among
// tied neighbours the first in storage order wins. For example, in {2, 1, 2} both ends beat the 1
// here and cell 0 is chosen; in {0, 1, 1} the tie keeps the animal in place. Reproducing moves
// leave cellsMovedToday at 0.
TEST_F(Line, ReproducingAnimalGoesWhereStrictlyMoreMatesAre) {
    struct Case {
        std::string name;
        std::vector<unsigned int> mates;  // per cell 0, 1, 2; the animal is in cell 1
        unsigned int expected;
    };
    const std::vector<Case> cases = {
        {"equal to a neighbour stays", {0, 1, 1}, 1},
        {"fewer than here stays", {1, 2, 0}, 1},
        {"strictly more on the right", {0, 1, 2}, 2},
        {"none here, one on the right", {0, 0, 1}, 2},
        {"tie between neighbours goes to the first", {2, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, so cases share no animals or draws.
        LineWorld fresh;
        Animal* a = fresh.w.addAnimal(fresh.at(1), fresh.grazer, REPRODUCING, traitsFor(1.0), 0);
        for (unsigned int x = 0; x < 3; ++x) {
            for (unsigned int k = 0; k < c.mates[x]; ++k) {
                fresh.w.addAnimal(fresh.at(x), fresh.grazer, REPRODUCING, traitsFor(1.0), 1);
            }
        }
        a->moveOneStep();
        EXPECT_EQ(a->getCell(), fresh.at(c.expected));
        EXPECT_EQ(a->getCellsMovedToday(), 0u);
        EXPECT_EQ(a->getStepsToday(), 1u);
    }
}

// With no mate anywhere, the reproducing animal jumps. Over 300 seeds it lands between 2 and 7
// cells away on a width of 12, and no farther than 3 on a width of 4, where the edge cuts the
// jump. The jump is not counted in cellsMovedToday.
TEST(ReproducingJump, WithoutMatesJumpsTwoToSevenCellsOrLessInASmallWorld) {
    struct Case {
        unsigned int width;
        int nearest;
        int farthest;
    };
    for (const Case& c : std::vector<Case>{{12, 2, 7}, {4, 2, 3}}) {
        SCOPED_TRACE(c.width);
        TinyWorld w(c.width, 1, 1);
        AnimalSpecies* s = w.addAnimalSpecies("s", DOES_NOT_HUNT);
        w.finishSpecies();
        TerrainCell* start = w.cell(0, 0, 0);
        Animal* a = w.addAnimal(start, s, REPRODUCING, traitsFor(1.0), 0);
        w.addAnimal(w.cell(1, 0, 0), s, REPRODUCING, traitsFor(1.0), 0);  // same gender: no mate
        std::set<int> reached;
        for (unsigned int seed = 1; seed <= 300; ++seed) {
            w.world().random().reseed(seed);
            // Reset to the start each seed; moveOneStep is called directly, so the once-a-day rule
            // does not apply.
            a->setCell(start);
            a->moveOneStep();
            reached.insert(a->getCell()->getX());
        }
        EXPECT_EQ(*reached.begin(), c.nearest);
        EXPECT_EQ(*reached.rbegin(), c.farthest);
        EXPECT_EQ(a->getCellsMovedToday(), 0u);
    }
}

// ---------------------------------------------------------------- rule F

TEST(FungivoreStep, GoesToTheRichestSafestCellAndCountsTheStep) {
    // Rule F picks the best edible-fungus rate among the own cell and its neighbours, with ties
    // going to the first cell in storage order. In {10, 6, 0}, a top predator in cell 0 makes its
    // rate 10 / 2 = 5, which is below 6, so the grazer stays; another grazer there is no predator,
    // so 10 wins. The 100 units of inedible fungus in cell 2 never attract, and each step counts
    // one cell moved, even when staying.
    struct Case {
        std::string name;
        std::vector<float> biomass;  // per cell 0, 1, 2; the fungivore is in cell 1
        SpeciesOf leftNeighbour;     // an animal standing in cell 0, or none
        unsigned int expected;
    };
    const std::vector<Case> cases = {
        {"own cell best stays", {0, 5, 3}, nullptr, 1},
        {"richer neighbour", {0, 3, 5}, nullptr, 2},
        {"tie goes to the first in storage order", {5, 3, 5}, nullptr, 0},
        {"own cell only", {0, 1, 0}, nullptr, 1},
        {"a predator halves the rate", {10, 6, 0}, &LineWorld::top, 1},
        {"an animal that cannot eat it does not count", {10, 6, 0}, &LineWorld::grazer, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineWorld fresh;
        for (unsigned int x = 0; x < 3; ++x) {
            if (c.biomass[x] > 0) {
                fresh.w.addFungus(fresh.at(x), fresh.fungus, c.biomass[x]);
            }
        }
        fresh.w.addFungus(fresh.at(2), fresh.inedible, 100.0f);
        if (c.leftNeighbour != nullptr) {
            // Predators get body size 0.5 against the prey's default 0.05.
            fresh.w.addAnimal(fresh.at(0), fresh.*c.leftNeighbour, ACTIVE, traitsFor(1.0, 0.05, 0.5));
        }
        Animal* a = fresh.w.addAnimal(fresh.at(1), fresh.grazer, ACTIVE, traitsFor(1.0));
        a->moveOneStep();
        EXPECT_EQ(a->getCell(), fresh.at(c.expected));
        EXPECT_EQ(a->getCellsMovedToday(), 1u);
    }
}

// Rate = edible biomass / (1 + predators of the fungivore). Two top animals and the hunter in cell
// 0 all eat the grazer, giving 6 / (1 + 3) = 1.5, and the inedible 6 units are ignored. With the
// flag true, a cell with no edible biomass gives an empty list; with it false, the edible species
// is listed with rate 0.
TEST_F(Line, FungivoreRateIsBiomassOverOnePlusItsPredators) {
    w.addFungus(at(0), fungus, 6.0f);
    w.addFungus(at(0), inedible, 6.0f);
    w.addAnimal(at(0), top, ACTIVE, traitsFor(1.0, 0.05, 0.5));
    w.addAnimal(at(0), top, ACTIVE, traitsFor(1.0, 0.05, 0.5));
    w.addAnimal(at(0), hunter, ACTIVE, traitsFor(1.0, 0.05, 0.5));
    Animal* a = w.addAnimal(at(1), grazer, ACTIVE, traitsFor(1.0));
    const auto rates = at(0)->getRateOfFungiPredators(*a, true);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].first, fungus);
    EXPECT_DOUBLE_EQ(rates[0].second, 6.0 / 4);
    EXPECT_TRUE(at(1)->getRateOfFungiPredators(*a, true).empty());
    const auto all = at(1)->getRateOfFungiPredators(*a, false);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].second, 0.0);
}

// Nothing edible in its own cell or next door makes the grazer jump; over 200 seeds it lands on
// cells 2 to 5, and each jump counts one cell moved.
TEST_F(LongLine, FungivoreWithNothingEdibleAroundJumpsAndCountsIt) {
    // Edible biomass two cells away is out of sight; inedible biomass next door does not count.
    w.addFungus(at(1), inedible, 5.0f);
    w.addFungus(at(2), fungus, 5.0f);
    Animal* a = w.addAnimal(at(0), grazer, ACTIVE, traitsFor(3.0));  // reach 2 + 3
    std::set<int> reached;
    for (unsigned int seed = 1; seed <= 200; ++seed) {
        w.world().random().reseed(seed);
        a->setCell(at(0));
        // Reset because the count would otherwise accumulate across seeds.
        a->setCellsMovedToday(0);
        a->moveOneStep();
        reached.insert(a->getCell()->getX());
        EXPECT_EQ(a->getCellsMovedToday(), 1u);
    }
    EXPECT_EQ(reached, (std::set<int>{2, 3, 4, 5}));
}

// Each edible fungus lies in a different neighbour. The choice between the two species depends
// only on the first uniform draw: below 0.5 gives the first species in the world's order (cell 0),
// otherwise the second (cell 2). It ignores the 100 against 1 rates and the order in which the
// animal added them. Both outcomes must occur over 20 seeds.
TEST(FungivoreChoice, TwoFungiAreChosenUniformlyInTheWorldsOrder) {
    TinyWorld w(3, 1, 1);
    FungusSpecies* first = w.addFungusSpecies("first");
    FungusSpecies* second = w.addFungusSpecies("second");
    AnimalSpecies* s = w.addAnimalSpecies("s", DOES_NOT_HUNT);
    s->addEdibleFungusSpecies(second);
    s->addEdibleFungusSpecies(first);
    w.finishSpecies();
    w.addFungus(w.cell(0, 0, 0), first, 100.0f);  // rates do not weigh the choice
    w.addFungus(w.cell(2, 0, 0), second, 1.0f);
    Animal* a = w.addAnimal(w.cell(1, 0, 0), s, ACTIVE, traitsFor(1.0));
    std::set<int> reached;
    for (unsigned int seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const unsigned int expected = firstUniform(seed) < 0.5 ? 0 : 2;
        w.world().random().reseed(seed);
        a->setCell(w.cell(1, 0, 0));
        a->moveOneStep();
        EXPECT_EQ(a->getCell(), w.cell(expected, 0, 0));
        reached.insert(a->getCell()->getX());
    }
    EXPECT_EQ(reached.size(), 2u);
}

// bestToGraze must return the same cell with a ForageMap active as when it weighs every cell
// directly, for each cell and both edible species. The fields cover 36 cells, and predators are
// sit-and-wait animals that eat the grazer.
TEST(GrazingMap, WeighsTheRichestFewAsWeighingEveryCellAroundDoes) {
    // Fields over a 4 x 3 x 3 soil, by storage index: a cell's biomass of the
    // fungus (none when not above 0) and the predators of the grazer in it.
    struct Field {
        std::string name;
        // Captureless lambdas convert to these plain function pointers.
        float (*biomass)(std::size_t);
        unsigned int (*predators)(std::size_t);
    };
    const std::vector<Field> fields = {
        {"one level, no predators", [](std::size_t) { return 5.0f; }, [](std::size_t) { return 0u; }},
        {"one level, predators in the lowest plane, beyond the listed few",
         [](std::size_t) { return 5.0f; }, [](std::size_t i) { return i < 12 ? 1u : 0u; }},
        {"richer cells guarded down to the rate of poorer ones",
         [](std::size_t i) { return i % 2 == 0 ? 2.0f : 1.0f; }, [](std::size_t i) { return i % 2 == 0 ? 1u : 0u; }},
        {"richest last, guarded", [](std::size_t i) { return 1.0f + static_cast<float>(i); },
         [](std::size_t i) { return i > 20 ? 2u : 0u; }},
        {"scattered, some cells bare",
         [](std::size_t i) { return static_cast<float>(i * 7 % 5); },
         [](std::size_t i) { return static_cast<unsigned int>(i * 5 % 7 % 3); }},
        {"nothing anywhere", [](std::size_t) { return 0.0f; }, [](std::size_t i) { return i % 3 == 0 ? 1u : 0u; }},
        // Around the first corner five cells hold the fungus: the four
        // richest are crowded with predators, the fifth is the best.
        {"one more than listed, and it wins",
         [](std::size_t i) { return i == 0 || i == 1 || i == 4 || i == 5 ? 5.0f : i == 12 ? 1.0f : 0.0f; },
         [](std::size_t i) { return i == 0 || i == 1 || i == 4 || i == 5 ? 9u : 0u; }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        TinyWorld w(4, 3, 3);
        FungusSpecies* fungus = w.addFungusSpecies("fungus");
        FungusSpecies* unlaid = w.addFungusSpecies("unlaid");  // laid only for the second phase
        AnimalSpecies* grazer = w.addAnimalSpecies("grazer", DOES_NOT_HUNT);
        grazer->addEdibleFungusSpecies(fungus);
        grazer->addEdibleFungusSpecies(unlaid);
        AnimalSpecies* top = w.addAnimalSpecies("top", SIT_AND_WAIT);
        top->addEdibleAnimalSpecies(grazer);
        w.finishSpecies();
        const std::vector<TerrainCell*>& cells = w.world().getCells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (f.biomass(i) > 0) {
                w.addFungus(cells[i], fungus, f.biomass(i));
            }
            for (unsigned int k = 0; k < f.predators(i); ++k) {
                w.addAnimal(cells[i], top, ACTIVE, traitsFor(1.0, 0.05, 0.5));
            }
        }
        Animal* a = w.addAnimal(cells[0], grazer, ACTIVE, traitsFor(1.0));
        // Indexed as 2 × cell + species, with fungus first, which the failure message decodes.
        const auto weighAll = [&] {
            std::vector<TerrainCell*> best;
            for (TerrainCell* c : cells) {
                for (const FungusSpecies* s : {fungus, unlaid}) {
                    best.push_back(c->bestToGraze(*a, *s));
                }
            }
            return best;
        };
        // The MateMap is needed only because beginMovement takes both maps.
        MateMap mates;
        ForageMap forage;
        // Two phases, the fungi changing in between as days change them.
        for (int phase = 0; phase < 2; ++phase) {
            SCOPED_TRACE(phase);
            // Phase 1 lays the second species and raises existing fungus biomass. The map is
            // rebuilt by forage.begin, so it must reflect the change.
            if (phase == 1) {
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    w.addFungus(cells[i], unlaid, static_cast<float>(i % 4));
                    if (Fungus* there = cells[i]->getFungus(*fungus)) {
                        there->setBiomass(there->getBiomass() + static_cast<float>(i % 3));
                    }
                }
            }
            const std::vector<TerrainCell*> weighedAll = weighAll();
            // forage.begin runs before beginMovement, and endMovement makes later bestToGraze
            // calls weigh directly again.
            forage.begin(cells, w.world().getGrid(), w.world().getFungusSpeciesList());
            w.world().beginMovement(mates, forage);
            const std::vector<TerrainCell*> fromMap = weighAll();
            w.world().endMovement();
            ASSERT_EQ(fromMap.size(), weighedAll.size());
            for (std::size_t k = 0; k < fromMap.size(); ++k) {
                EXPECT_EQ(fromMap[k], weighedAll[k]) << "cell " << k / 2 << (k % 2 == 0 ? " fungus" : " unlaid");
            }
        }
    }
}

// ---------------------------------------------------------------- rule H

TEST_F(Line, HunterGoesToTheLowestRatioOfPredatorsToPrey) {
    // Rule H picks the lowest ratio of predators to prey among the own cell and unsearched
    // neighbours, with ties going to the first. In "predators spoil the left", cell 0 has 2 prey
    // but 2 top predators, so the hunter stays with 1 prey and none. cellsMovedToday is 1 exactly
    // when it moves.
    struct Case {
        std::string name;
        std::vector<unsigned int> prey;  // per cell 0, 1, 2; the hunter is in cell 1
        unsigned int predatorsLeft;
        std::vector<unsigned int> searched;
        unsigned int expected;
    };
    const std::vector<Case> cases = {
        {"equal rates stay", {1, 1, 1}, 0, {}, 1},
        {"more prey on the right", {0, 1, 2}, 0, {}, 2},
        {"more prey on the left", {2, 1, 0}, 0, {}, 0},
        {"no prey here, equal neighbours: first", {1, 0, 1}, 0, {}, 0},
        {"predators spoil the left", {2, 1, 1}, 2, {}, 1},
        {"best cell already searched", {0, 1, 5}, 0, {2}, 1},
        {"only an unsearched neighbour with prey", {0, 5, 1}, 0, {1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineWorld fresh;
        for (unsigned int x = 0; x < 3; ++x) {
            for (unsigned int k = 0; k < c.prey[x]; ++k) {
                fresh.w.addAnimal(fresh.at(x), fresh.grazer, ACTIVE, traitsFor(1.0));
            }
        }
        for (unsigned int k = 0; k < c.predatorsLeft; ++k) {
            fresh.w.addAnimal(fresh.at(0), fresh.top, ACTIVE, traitsFor(1.0, 0.05, 0.5));
        }
        // The hunter's body size of 0.1 sits between the grazer's 0.05 and the top's 0.5.
        Animal* h = fresh.w.addAnimal(fresh.at(1), fresh.hunter, ACTIVE, traitsFor(1.0, 0.05, 0.1));
        for (unsigned int x : c.searched) {
            // Marked searched in advance, so the rule must pass over these cells.
            h->getSearchedCells().push_back(fresh.at(x));
        }
        h->moveOneStep();
        EXPECT_EQ(h->getCell(), fresh.at(c.expected));
        EXPECT_EQ(h->getCellsMovedToday(), c.expected == 1 ? 0u : 1u);
    }
}

// With no prey and no predators the rate is 1. With 3 prey and 1 predator it is L1 / L3, where
// L(k) = 0.01 + 0.99k / 100000 as written here. The hunter itself, in cell 1, counts in neither
// tally.
TEST_F(Line, RateOfPredatorsToPreyInterpolatesBothCounts) {
    Animal* h = w.addAnimal(at(1), hunter, ACTIVE, traitsFor(1.0, 0.05, 0.1));
    EXPECT_DOUBLE_EQ(at(0)->getRateOfPredatorsPrey(*h), 1.0);
    for (int k = 0; k < 3; ++k) {
        w.addAnimal(at(0), grazer, ACTIVE, traitsFor(1.0));
    }
    w.addAnimal(at(0), top, ACTIVE, traitsFor(1.0, 0.05, 0.5));
    const double L1 = 0.01 + 0.99 * 1 / 100000, L3 = 0.01 + 0.99 * 3 / 100000;
    EXPECT_DOUBLE_EQ(at(0)->getRateOfPredatorsPrey(*h), L1 / L3);
    EXPECT_EQ(at(0)->getNumberOfEdibleAnimals(*h), 3u);
    EXPECT_EQ(at(0)->getNumberOfPredatorsOf(*h), 1u);
}

TEST_F(Line, HunterOutsideTheCandidatesStartsFromARandomCandidate) {
    // Its own cell was searched, both neighbours rate the same: it keeps the
    // randomly drawn starting cell.
    for (unsigned int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        LineWorld fresh;
        fresh.w.addAnimal(fresh.at(0), fresh.grazer, ACTIVE, traitsFor(1.0));
        fresh.w.addAnimal(fresh.at(2), fresh.grazer, ACTIVE, traitsFor(1.0));
        for (int k = 0; k < 3; ++k) {
            fresh.w.addAnimal(fresh.at(1), fresh.grazer, ACTIVE, traitsFor(1.0));
        }
        Animal* h = fresh.w.addAnimal(fresh.at(1), fresh.hunter, ACTIVE, traitsFor(1.0, 0.05, 0.1));
        h->getSearchedCells().push_back(fresh.at(1));
        const unsigned int expected = firstUniform(seed) < 0.5 ? 0 : 2;
        fresh.w.world().random().reseed(seed);
        h->moveOneStep();
        EXPECT_EQ(h->getCell(), fresh.at(expected));
        EXPECT_EQ(h->getCellsMovedToday(), 1u);
    }
}

// On a 7 by 7 soil, the ring at distance 2 around the centre holds 16 cells. With all but one
// marked searched, every seed must land on that one.
TEST(HunterJump, LandsOnlyOnUnsearchedCellsOfTheRing) {
    TinyWorld w(7, 7, 1);
    AnimalSpecies* s = w.addAnimalSpecies("s", ACTIVE_HUNTING);
    w.finishSpecies();
    TerrainCell* centre = w.cell(3, 3, 0);
    Animal* h = w.addAnimal(centre, s, ACTIVE, traitsFor(0.0));  // reach 2: the ring at 2
    const std::vector<TerrainCell*>& ring = centre->getCellsAtDistance(2);
    ASSERT_EQ(ring.size(), 16u);
    TerrainCell* open = ring[9];
    for (unsigned int seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        w.world().random().reseed(seed);
        h->getSearchedCells().clear();
        for (TerrainCell* c : ring) {
            if (c != open) {
                h->getSearchedCells().push_back(c);
            }
        }
        h->setCell(centre);
        h->setCellsMovedToday(0);
        h->moveOneStep();
        EXPECT_EQ(h->getCell(), open);
        EXPECT_EQ(h->getCellsMovedToday(), 1u);
    }
}

// Every cell the jump could reach is already searched, so the hunter stays and the move counts as
// a step but not as a cell moved. Only the jump distance draws, so the world's next draw equals
// the replay's second.
TEST_F(Line, HunterWhoseWholeJumpRingWasSearchedStaysWithoutDrawingAnIndex) {
    Animal* h = w.addAnimal(at(0), hunter, ACTIVE, traitsFor(1.0));
    for (unsigned int x = 0; x < 3; ++x) {
        h->getSearchedCells().push_back(at(x));
    }
    Linear48Generator replay(9);
    replay.next();  // the jump distance
    const double afterDistance = replay.next();
    w.world().random().reseed(9);
    h->moveOneStep();
    EXPECT_EQ(h->getCell(), at(0));
    EXPECT_EQ(h->getCellsMovedToday(), 0u);
    EXPECT_EQ(h->getStepsToday(), 1u);
    EXPECT_EQ(randomUniform(w.world().random()), afterDistance);
}

// Four steps, each recorded in searched. Cell 1 comes first, then one end, then the other. On the
// last step every cell is searched, so the hunter stays and its current cell is recorded again,
// giving two cells moved.
TEST_F(Line, HunterNeverReentersACellItSearchedToday) {
    // Cell 1 is the best all day long; after searching it the hunter visits
    // both ends and then, with every cell searched, stays.
    for (int k = 0; k < 3; ++k) {
        w.addAnimal(at(1), grazer, ACTIVE, traitsFor(1.0));
    }
    w.addAnimal(at(0), grazer, ACTIVE, traitsFor(1.0));
    w.addAnimal(at(2), grazer, ACTIVE, traitsFor(1.0));
    Animal* h = w.addAnimal(at(1), hunter, ACTIVE, traitsFor(4.0, 0.05, 0.1));
    h->move(0);
    const std::vector<TerrainCell*>& searched = h->getSearchedCells();
    ASSERT_EQ(searched.size(), 4u);
    EXPECT_EQ(searched[0], at(1));
    EXPECT_NE(searched[1], at(1));
    EXPECT_NE(searched[2], at(1));
    EXPECT_NE(searched[1], searched[2]);
    EXPECT_EQ(searched[3], searched[2]);
    EXPECT_EQ(h->getCell(), searched[2]);
    EXPECT_EQ(h->getCellsMovedToday(), 2u);
    EXPECT_EQ(h->getStepsToday(), 4u);
}

TEST_F(Line, SitAndWaitHunterMovesOnlyWhenHungry) {
    struct Case {
        std::string name;
        HuntingMode mode;
        double energy;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"sit and wait at 0.3 of its body", SIT_AND_WAIT, 0.3, false},
        {"sit and wait well fed", SIT_AND_WAIT, 0.8, false},
        {"sit and wait below 0.3", SIT_AND_WAIT, 0.29, true},
        {"active hunter well fed", ACTIVE_HUNTING, 0.8, true},
    };
    w.addAnimal(at(0), grazer, ACTIVE, traitsFor(1.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hunter->setDefaultHuntingMode(c.mode);
        Animal* h = w.addAnimal(at(1), hunter, ACTIVE, traitsFor(2.0, c.energy, 1.0, 0.1));
        h->move(0);
        EXPECT_EQ(h->getStepsToday(), c.moves ? 2u : 0u);
        EXPECT_EQ(h->getSearchedCells().size(), c.moves ? 2u : 0u);
        EXPECT_EQ(h->getLastDayMoved(), 0);
    }
}

// A hunter already eating takes no steps. The second hunter kills the prey in its own cell on its
// first step, since the grazer's bounds are 0, becomes eating, and stops after 1 of its 3 steps.
TEST_F(Line, SatiatedHunterTakesNoMoreSteps) {
    setRandomBounds(grazer, 0.0, 0.0);
    Animal* full = w.addAnimal(at(1), hunter, ACTIVE, traitsFor(3.0, 0.05, 0.1, 0.01));
    full->setEating(true);
    full->move(0);
    EXPECT_EQ(full->getStepsToday(), 0u);

    Animal* prey = w.addAnimal(at(1), grazer, ACTIVE, traitsFor(1.0));
    Animal* h = w.addAnimal(at(1), hunter, ACTIVE, traitsFor(3.0, 0.05, 0.1, 0.01));
    h->move(1);
    EXPECT_EQ(prey->getPredatedByID(), h->getId());
    EXPECT_TRUE(h->isEating());
    EXPECT_EQ(h->getStepsToday(), 1u);
    EXPECT_EQ(h->getSearchedCells().size(), 1u);
}

// ---------------------------------------------------------------- the cell's walk

TEST(KilledOnItsOwnMove, EndsInThePredatedContainerOfTheCellWhereItDied) {
    struct Case {
        std::string name;
        SpeciesOf victimSpecies;
    };
    // Cell 1 holds what draws each victim there and a well-fed sit-and-wait
    // hunter that never leaves but kills whatever walks in.
    for (const Case& c : std::vector<Case>{{"fungivore", &LineWorld::grazer}, {"hunter", &LineWorld::hunter}}) {
        SCOPED_TRACE(c.name);
        LineWorld fresh;
        AnimalSpecies* victimSpecies = fresh.*c.victimSpecies;
        setRandomBounds(victimSpecies, 0.0, 0.0);
        fresh.w.addFungus(fresh.at(1), fresh.fungus, 5.0f);
        // Energy 1.0 against body 1.0 is above the 0.3 threshold, so this sit-and-wait killer
        // stays put.
        Animal* killer = fresh.w.addAnimal(fresh.at(1), fresh.top, ACTIVE, traitsFor(3.0, 1.0, 1.0, 5.0));
        for (int k = 0; k < 3; ++k) {
            // Search area 0 keeps the bait in cell 1.
            fresh.w.addAnimal(fresh.at(1), fresh.grazer, ACTIVE, traitsFor(0.0));  // bait for the hunter
        }
        Animal* victim = fresh.w.addAnimal(fresh.at(0), victimSpecies, ACTIVE, traitsFor(3.0, 0.05, 0.1, 0.1));
        fresh.at(0)->moveAnimals(0);
        EXPECT_EQ(victim->getPredatedByID(), killer->getId());
        EXPECT_EQ(victim->getStepsToday(), 1u);
        EXPECT_TRUE(holds(fresh.at(1), PREDATED, victim));
        EXPECT_FALSE(holds(fresh.at(1), ACTIVE, victim));
        EXPECT_TRUE(fresh.at(0)->getAnimals(ACTIVE).empty());
        EXPECT_TRUE(fresh.at(0)->getAnimals(PREDATED).empty());
        EXPECT_EQ(fresh.top->getPredationEventsOnOtherSpecies()[victimSpecies->getID()], 1);
    }
}

// The hunter steps from cell 0 into cell 1 and kills there. The prey ends in cell 1's PREDATED
// container and the hunter in cell 1's ACTIVE container, and cell 0 is left empty.
TEST_F(Line, PreyOfAMovingHunterEndPredatedInTheirOwnCell) {
    setRandomBounds(grazer, 0.0, 0.0);
    Animal* h = w.addAnimal(at(0), hunter, ACTIVE, traitsFor(1.0, 0.05, 0.1, 100.0));
    Animal* p = w.addAnimal(at(1), grazer, ACTIVE, traitsFor(0.0));
    at(0)->moveAnimals(0);
    EXPECT_EQ(h->getCell(), at(1));
    EXPECT_EQ(p->getPredatedByID(), h->getId());
    EXPECT_EQ(at(1)->getAnimals(PREDATED), std::vector<Animal*>{p});
    EXPECT_EQ(at(1)->getAnimals(ACTIVE), std::vector<Animal*>{h});
    EXPECT_TRUE(at(0)->getAnimals(ACTIVE).empty());
    EXPECT_TRUE(at(0)->getAnimals(PREDATED).empty());
}

TEST(HomeCellWalk, PreyAroundAMovingHunterLeaveAndTheWalkContinuesAfterIt) {
    // One cell: [other, prey that stays, hunter, prey, other]. The hunter kills
    // both prey during its move; the prey after it never get their turn.
    TinyWorld w(1, 1, 1);
    AnimalSpecies* other = w.addAnimalSpecies("other", DOES_NOT_HUNT);
    AnimalSpecies* prey = w.addAnimalSpecies("prey", DOES_NOT_HUNT);
    AnimalSpecies* hunter = w.addAnimalSpecies("hunter", ACTIVE_HUNTING);
    hunter->addEdibleAnimalSpecies(prey);
    w.finishSpecies();
    setRandomBounds(prey, 0.0, 0.0);
    TerrainCell* c = w.cell(0, 0, 0);
    Animal* before = w.addAnimal(c, other, ACTIVE, traitsFor(1.0));
    Animal* still = w.addAnimal(c, prey, ACTIVE, traitsFor(0.0));
    // With search area 2 the hunter takes two steps in the single cell and catches both prey, the
    // one walked before it and the one after.
    Animal* h = w.addAnimal(c, hunter, ACTIVE, traitsFor(2.0, 0.05, 0.1, 100.0));
    Animal* later = w.addAnimal(c, prey, ACTIVE, traitsFor(1.0));
    Animal* after = w.addAnimal(c, other, ACTIVE, traitsFor(1.0));
    c->moveAnimals(0);
    // The walk resumes after the hunter despite two removals around it. The later prey never gets
    // a turn (0 steps), while the others take their one step.
    EXPECT_EQ(c->getAnimals(ACTIVE), (std::vector<Animal*>{before, h, after}));
    EXPECT_EQ(c->getAnimals(PREDATED), (std::vector<Animal*>{still, later}));
    EXPECT_EQ(later->getStepsToday(), 0u);
    EXPECT_EQ(before->getStepsToday(), 1u);
    EXPECT_EQ(after->getStepsToday(), 1u);
    EXPECT_EQ(h->getStepsToday(), 2u);
    EXPECT_EQ(h->getPreyCaughtToday(), 2);
}

// The jump distance is cut to the farthest ring that holds a cell. From the corner of a 4 by 4 by
// 2 soil that ring has max(x, y) = 3, whatever the search area. The flag only decides whether the
// far corner is marked searched, in which case it must never be landed on.
TEST(HunterJump, AFarReachOnASmallSoilLandsOnTheFarthestRing) {
    // The jump's distance is cut to the farthest ring that holds a cell.
    TinyWorld w(4, 4, 2);
    AnimalSpecies* s = w.addAnimalSpecies("s", ACTIVE_HUNTING);
    w.finishSpecies();
    TerrainCell* corner = w.cell(0, 0, 0);
    for (bool hunter : {true, false}) {
        SCOPED_TRACE(hunter);
        // A new animal per flag value, so searched cells do not carry over.
        Animal* a = w.addAnimal(corner, s, ACTIVE, traitsFor(1e5));
        for (unsigned int seed = 1; seed <= 5; ++seed) {
            w.world().random().reseed(seed);
            a->setCell(corner);
            a->getSearchedCells().clear();
            if (hunter) {
                a->getSearchedCells().push_back(w.cell(3, 3, 1));
            }
            a->moveOneStep();
            const TerrainCell* c = a->getCell();
            EXPECT_EQ(std::max(c->getX(), c->getY()), 3);
            if (hunter) {
                EXPECT_NE(c, w.cell(3, 3, 1)) << "a searched cell is never a landing place";
            }
        }
    }
}

// During the world's movement phase a reproducing animal skips looking at
// neighbourhoods where no reproducing animal stands, from counts kept as the
// walkers leave and arrive; walking the cells one by one (as the tests above
// do) looks at every neighbour, and counts mates one by one. Both must end
// alike, draw for draw, and the counts must still be right at the end.
TEST(ReproducingWalk, TheWorldsPhaseEndsAsCellByCellWalks) {
    // Runs the same world twice per seed, once through the world's phase and once cell by cell.
    // Landings, step counts and the next draw after movement must all match; equal next draws mean
    // both runs used the same number of draws.
    for (unsigned int seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        struct Run {
            std::vector<std::vector<unsigned int>> where;
            std::vector<unsigned int> steps;
            double nextDraw;
        };
        // Builds an identical world on each call, so the two runs differ only in how movement is
        // driven.
        const auto run = [seed](bool wholePhase) {
            TinyWorld w(16, 16, 2);
            AnimalSpecies* s = w.addAnimalSpecies("s", DOES_NOT_HUNT);
            AnimalSpecies* t = w.addAnimalSpecies("t", DOES_NOT_HUNT);
            w.finishSpecies();
            std::vector<Animal*> created;
            // A crowded corner, where mates meet at once; the two of the
            // other species there have no mate among them.
            for (unsigned int k = 0; k < 6; ++k) {
                // The six breeders of s land at (0,0), (1,0), (0,1), (1,1), (0,0), (1,0),
                // alternating gender 0 and 1.
                created.push_back(w.addAnimal(w.cell(k % 2, k / 2 % 2, 0), s, REPRODUCING, traitsFor(30.0), k % 2));
            }
            for (unsigned int k = 0; k < 2; ++k) {
                // The two breeders of t, at (0,0) and (1,1), are both of gender 0, so neither is a
                // mate for the other.
                created.push_back(w.addAnimal(w.cell(k, k, 0), t, REPRODUCING, traitsFor(30.0), 0));
            }
            // Lone walkers, five cells apart: each jumps until it lands by
            // another, which may have arrived there earlier in the phase.
            unsigned int k = 0;
            for (unsigned int y : {3u, 8u, 13u}) {
                for (unsigned int x : {3u, 8u, 13u}) {
                    // Nine walkers, with the level alternating; k from 0 to 6 gives s and 7 to 8
                    // gives t, and gender is k % 2.
                    created.push_back(w.addAnimal(w.cell(x, y, k % 2), k < 7 ? s : t, REPRODUCING, traitsFor(30.0), k % 2));
                    ++k;
                }
            }
            w.world().random().reseed(seed);
            if (wholePhase) {
                w.world().moveAnimals(0);
                // The counts kept through the walks are those of the end.
                const MateMap& map = w.world().getMateMap();
                // Brute-force count of opposite-gender breeders of the same species within
                // distance 1, the own cell included. Both matesAround and anyMateAround must agree
                // with it for all four species and gender pairs.
                for (TerrainCell* c : w.world().getCells()) {
                    const std::size_t index = map.getGrid().index(c->getPoint());
                    for (unsigned int kindIndex = 0; kindIndex < 4; ++kindIndex) {
                        const AnimalSpecies* species = kindIndex < 2 ? s : t;
                        const unsigned int gender = kindIndex % 2;
                        unsigned int mates = 0;
                        for (TerrainCell* n : c->getCellsWithinDistance(1)) {
                            for (const Animal* r : n->getAnimals(REPRODUCING)) {
                                mates += r->getSpecies() == species && r->getGender() != gender ? 1 : 0;
                            }
                        }
                        // Every species and gender pair used here should have a kind. A missing
                        // one is reported and skipped, so the lookup never uses NO_KIND as an
                        // index.
                        const std::size_t kind = map.kindOf(species, gender);
                        if (kind == MateMap::NO_KIND) {
                            ADD_FAILURE() << "no kind " << kindIndex;
                            continue;
                        }
                        EXPECT_EQ(map.matesAround(kind, index), mates);
                        EXPECT_EQ(map.anyMateAround(kind, index), mates > 0);
                    }
                    // So are the cells' own tallies of mates by species and gender.
                    for (const Animal* probe : {created[0], created[1], created[6]}) {
                        const unsigned int seen = c->getNumberOfReproducingMates(*probe);
                        MateMap during;
                        ForageMap forage;
                        w.world().beginMovement(during, forage);
                        EXPECT_EQ(c->getNumberOfReproducingMates(*probe), seen);
                        w.world().endMovement();
                    }
                }
            } else {
                moveWholeWorld(w, 0);
            }
            Run r;
            for (const Animal* a : created) {
                const TerrainCell* c = a->getCell();
                r.where.push_back({static_cast<unsigned int>(c->getX()), static_cast<unsigned int>(c->getY()),
                                   static_cast<unsigned int>(c->getZ())});
                r.steps.push_back(a->getStepsToday());
                // Each animal must still be in the REPRODUCING container of the cell it reports.
                EXPECT_TRUE(holds(const_cast<TerrainCell*>(c), REPRODUCING, a));
            }
            r.nextDraw = randomUniform(w.world().random());
            return r;
        };
        const Run phase = run(true);
        const Run cellByCell = run(false);
        EXPECT_EQ(phase.where, cellByCell.where);
        EXPECT_EQ(phase.steps, cellByCell.steps);
        EXPECT_EQ(phase.nextDraw, cellByCell.nextDraw);
    }
}
