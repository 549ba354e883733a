/*
 * Tests how animals feed and assimilate in a one-cell TinyWorld: fungivores take fungus biomass
 * from their cell up to their voracity, choosing among edible species at random, and hunters turn
 * the food mass of a kill into energy. Each test registers its species and calls finishSpecies
 * before adding fungus or animals, then feeds one animal or a whole cell and reads the food mass,
 * the ENERGY_TANK trait and what is left of each fungus record. A record is removed once its
 * biomass falls to a threshold that follows from minK and the species' zeroFungi.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/Random.h"
#include "support/RandomDraws.h"
#include "support/TinyWorld.h"

namespace {

std::vector<double> grazer(double energy, double voracity, double assim = 0.5, double searchArea = 3.0) {
    return TinyWorld::traitsWith(
        {{ENERGY_TANK, energy}, {VORACITY, voracity}, {ASSIM, assim}, {SEARCH_AREA, searchArea}});
}

// One cell (minK 0, so only an emptied record is removed unless a test says
// otherwise) with two fungus species registered in the order a, b, and a
// fungivore species that eats them.
class Grazing : public ::testing::Test {
protected:
    // minK is the last world argument; RemovalThreshold passes 1, and every other test here uses
    // 0.
    explicit Grazing(double minK = 0.0) : w(1, 1, 1, 20.0f, minK) {
        a = w.addFungusSpecies("a");
        b = w.addFungusSpecies("b");
        // A third species outside the diet, so the tests can check that grazing leaves inedible
        // biomass alone.
        unused = w.addFungusSpecies("not eaten");
        fungivore = w.addAnimalSpecies("fungivore", DOES_NOT_HUNT);
        // Listed in the diet in reverse order: the stock follows the world's order.
        fungivore->addEdibleFungusSpecies(b);
        fungivore->addEdibleFungusSpecies(a);
        // Every test here calls finishSpecies after all species and diet entries and before it
        // takes a cell or adds to one.
        w.finishSpecies();
        cell = w.cell(0, 0, 0);
    }

    TinyWorld w;
    FungusSpecies* a;
    FungusSpecies* b;
    FungusSpecies* unused;
    AnimalSpecies* fungivore;
    TerrainCell* cell;
};

}  // namespace

TEST_F(Grazing, StockListsEdibleSpeciesInWorldOrder) {
    w.addFungus(cell, b, 4.0f);
    w.addFungus(cell, unused, 9.0f);
    const std::vector<FungusSpecies*> both = {b, a};
    // With true, only species that have biomass in the cell are listed; with false, every species
    // passed in is listed and a missing one shows 0. Both follow registration order a, b, not the
    // b, a order of the list.
    const FungiStock present = cell->getFungiStock(both, true);
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].first, b);
    EXPECT_EQ(present[0].second, 4.0);

    const FungiStock all = cell->getFungiStock(both, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].first, a);
    EXPECT_EQ(all[0].second, 0.0);
    EXPECT_EQ(all[1].first, b);
}

TEST_F(Grazing, OneSpeciesWithAppetiteBelowOrAboveTheStock) {
    struct Case {
        std::string name;
        float biomass;
        double voracity;
        double eaten;
        bool recordLeft;
    };
    // The amount eaten is the smaller of voracity and biomass: 2 of 5 leaves 3, while 5 or 8 of 5
    // empties the stock, and with minK 0 the emptied record is removed.
    const std::vector<Case> cases = {
        {"appetite below the stock takes the appetite", 5.0f, 2.0, 2.0, true},
        {"appetite equal to the stock empties it", 5.0f, 5.0, 5.0, false},
        {"appetite above the stock takes it all", 5.0f, 8.0, 5.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a world of its own, so biomass and animals left by earlier cases play no
        // part.
        TinyWorld one(1, 1, 1, 20.0f, 0.0);
        FungusSpecies* f = one.addFungusSpecies("f");
        AnimalSpecies* s = one.addAnimalSpecies("g", DOES_NOT_HUNT);
        s->addEdibleFungusSpecies(f);
        one.finishSpecies();
        TerrainCell* c0 = one.cell(0, 0, 0);
        one.addFungus(c0, f, c.biomass);
        Animal* g = one.addAnimal(c0, s, ACTIVE, grazer(1.0, c.voracity, 0.5));
        g->feed();
        EXPECT_DOUBLE_EQ(g->getFoodMass(), c.eaten);
        EXPECT_DOUBLE_EQ(g->getTrait(ENERGY_TANK), 1.0 + c.eaten * 0.5);
        EXPECT_EQ(c0->getFungus(*f) != nullptr, c.recordLeft);
        if (c.recordLeft) {
            EXPECT_FLOAT_EQ(c0->getFungusBiomass(*f), c.biomass - static_cast<float>(c.eaten));
        }
    }
}

TEST_F(Grazing, TwoSpeciesAreTakenInRandomOrderEachAtMostOnce) {
    // Appetite 7 over a = 5 and b = 4: the first species drawn is emptied and
    // the other gives the rest. randomIndex(2) picks in the world's order.
    for (unsigned int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        TinyWorld two(1, 1, 1, 20.0f, 0.0);
        FungusSpecies* fa = two.addFungusSpecies("a");
        FungusSpecies* fb = two.addFungusSpecies("b");
        AnimalSpecies* s = two.addAnimalSpecies("g", DOES_NOT_HUNT);
        s->addEdibleFungusSpecies(fb);
        s->addEdibleFungusSpecies(fa);
        two.finishSpecies();
        TerrainCell* c0 = two.cell(0, 0, 0);
        two.addFungus(c0, fa, 5.0f);
        two.addFungus(c0, fb, 4.0f);
        Animal* g = two.addAnimal(c0, s, ACTIVE, grazer(0.0, 7.0, 1.0));
        // The uniform draw falls below 0.5 exactly when randomIndex(2) truncates it to 0, which
        // picks species a; reseeding after setup makes the feed call's first draw the value
        // firstUniform(seed) predicts.
        const bool aFirst = firstUniform(seed) < 0.5;
        two.world().random().reseed(seed);
        g->feed();
        // An appetite of 7 takes 5 from a and then 2 from b, or 4 from b and then 3 from a; either
        // way the species left over keeps 2, and with assim 1 and a starting energy of 0 the
        // energy ends at 7.
        EXPECT_DOUBLE_EQ(g->getFoodMass(), 7.0);
        EXPECT_DOUBLE_EQ(g->getTrait(ENERGY_TANK), 7.0);
        if (aFirst) {
            EXPECT_EQ(c0->getFungus(*fa), nullptr);
            EXPECT_FLOAT_EQ(c0->getFungusBiomass(*fb), 2.0f);
        } else {
            EXPECT_EQ(c0->getFungus(*fb), nullptr);
            EXPECT_FLOAT_EQ(c0->getFungusBiomass(*fa), 2.0f);
        }
    }
}

TEST_F(Grazing, AppetiteAboveAllEdibleBiomassEatsEverythingEdible) {
    w.addFungus(cell, a, 2.0f);
    w.addFungus(cell, b, 3.0f);
    w.addFungus(cell, unused, 4.0f);
    // Voracity 100 exceeds the 5 held by a and b together, so all 5 is eaten and the energy rises
    // by 5 * 0.5; the unused species keeps its 4.
    Animal* g = w.addAnimal(cell, fungivore, ACTIVE, grazer(1.0, 100.0, 0.5));
    g->feed();
    EXPECT_DOUBLE_EQ(g->getFoodMass(), 5.0);
    EXPECT_DOUBLE_EQ(g->getTrait(ENERGY_TANK), 1.0 + 5.0 * 0.5);
    EXPECT_EQ(cell->getFungus(*a), nullptr);
    EXPECT_EQ(cell->getFungus(*b), nullptr);
    EXPECT_FLOAT_EQ(cell->getFungusBiomass(*unused), 4.0f);
}

TEST_F(Grazing, NothingEdibleOrNoSearchAreaLeavesTheAnimalUnchanged) {
    w.addFungus(cell, unused, 4.0f);
    // Only inedible biomass is present, so nothing is eaten, the food mass stays 0 and the energy
    // stays 1.
    Animal* hungry = w.addAnimal(cell, fungivore, ACTIVE, grazer(1.0, 2.0));
    hungry->feed();
    EXPECT_EQ(hungry->getFoodMass(), 0.0);
    EXPECT_EQ(hungry->getTrait(ENERGY_TANK), 1.0);

    w.addFungus(cell, a, 4.0f);
    // With a search area of 0 or below, feed changes nothing at all: the food mass set to 0.25
    // survives and a keeps its 4.
    for (double searchArea : {0.0, -1.0}) {
        SCOPED_TRACE(searchArea);
        Animal* still = w.addAnimal(cell, fungivore, ACTIVE, grazer(1.0, 2.0, 0.5, searchArea));
        still->setFoodMass(0.25);  // not even reset on such a day
        still->feed();
        EXPECT_EQ(still->getFoodMass(), 0.25);
        EXPECT_EQ(still->getTrait(ENERGY_TANK), 1.0);
        EXPECT_FLOAT_EQ(cell->getFungusBiomass(*a), 4.0f);
    }
}

TEST_F(Grazing, FungivoresOfACellFeedInContainerOrderAndHuntersAreSkipped) {
    // The species is added after the fixture's finishSpecies, so finishSpecies is called again
    // below; feedFungivores skips this animal even though a is in its diet.
    AnimalSpecies* hunter = w.addAnimalSpecies("hunter", ACTIVE_HUNTING);
    hunter->addEdibleFungusSpecies(a);  // a diet entry does not make it graze
    w.finishSpecies();
    w.addFungus(cell, a, 5.0f);
    Animal* h = w.addAnimal(cell, hunter, ACTIVE, grazer(1.0, 3.0));
    // Both fungivores want 3 with assim 1; the first one added takes 3 of the 5, and the second
    // gets the remaining 2 and empties a.
    Animal* first = w.addAnimal(cell, fungivore, ACTIVE, grazer(1.0, 3.0, 1.0));
    Animal* second = w.addAnimal(cell, fungivore, ACTIVE, grazer(1.0, 3.0, 1.0));
    cell->feedFungivores();
    EXPECT_EQ(h->getTrait(ENERGY_TANK), 1.0);
    EXPECT_DOUBLE_EQ(first->getFoodMass(), 3.0);
    EXPECT_DOUBLE_EQ(second->getFoodMass(), 2.0);
    EXPECT_EQ(cell->getFungus(*a), nullptr);
}

// minK 1 gives a weighted minimum capacity of 0.99f; a zeroFungi equal to it
// puts the removal threshold at exactly 1.
class RemovalThreshold : public Grazing {
protected:
    RemovalThreshold() : Grazing(1.0) { a->setZeroFungi(static_cast<double>(cell->getWeightedMinimumFungiCapacity())); }
};

TEST_F(RemovalThreshold, RecordIsRemovedOnceAtMostTheThresholdRemains) {
    struct Case {
        double amount;  // taken from 3
        bool removed;
    };
    // Taking 1 or 1.5 of 3 leaves 2 or 1.5, above the threshold of 1; taking 2 leaves exactly 1
    // and already removes the record, so the test is whether the remainder is at most the
    // threshold, not strictly below it.
    const std::vector<Case> cases = {{1.0, false}, {1.5, false}, {2.0, true}, {2.5, true}, {3.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        w.addFungus(cell, a, 3.0f);
        cell->substractFungus(a, c.amount);
        EXPECT_EQ(cell->getFungus(*a) == nullptr, c.removed);
        if (!c.removed) {
            EXPECT_FLOAT_EQ(cell->getFungusBiomass(*a), static_cast<float>(3.0 - c.amount));
            // Taking 5 from what is left empties the record, so the next case's addFungus starts
            // from nothing.
            cell->substractFungus(a, 5.0);  // clear for the next case
        }
    }
}

TEST_F(RemovalThreshold, GrazingDownToTheThresholdRemovesTheRecord) {
    w.addFungus(cell, a, 3.0f);
    // Voracity 2 takes 2 of 3 and leaves exactly the threshold of 1, so the record goes even
    // though biomass remains.
    Animal* g = w.addAnimal(cell, fungivore, ACTIVE, grazer(0.0, 2.0));
    g->feed();
    EXPECT_DOUBLE_EQ(g->getFoodMass(), 2.0);
    EXPECT_EQ(cell->getFungus(*a), nullptr);
}

TEST(CanEatFungus, FollowsTheSpeciesDiet) {
    TinyWorld w(1, 1, 1);
    FungusSpecies* eaten = w.addFungusSpecies("eaten");
    FungusSpecies* other = w.addFungusSpecies("other");
    AnimalSpecies* s = w.addAnimalSpecies("g", DOES_NOT_HUNT);
    s->addEdibleFungusSpecies(eaten);
    w.finishSpecies();
    TerrainCell* c = w.cell(0, 0, 0);
    Animal* g = w.addAnimal(c, s, ACTIVE, TinyWorld::defaultTraits());
    // addFungus returns the new record; canEatFungus checks the record's species against the
    // animal species' diet.
    EXPECT_TRUE(g->canEatFungus(*w.addFungus(c, eaten, 1.0f)));
    EXPECT_FALSE(g->canEatFungus(*w.addFungus(c, other, 1.0f)));
}

// ---------------------------------------------------------------- hunters

namespace {
// One prey species and one hunter species that eats it; the tests kill prey with huntAnimal and
// then call assimilate.
class Assimilation : public ::testing::Test {
protected:
    Assimilation() : w(1, 1, 1) {
        prey = w.addAnimalSpecies("prey", DOES_NOT_HUNT);
        hunter = w.addAnimalSpecies("hunter", ACTIVE_HUNTING);
        hunter->addEdibleAnimalSpecies(prey);
        w.finishSpecies();
        prey->setMinRandomForPredation(0.0);
        prey->setMaxRandomForPredation(0.0);  // every kill attempt succeeds
        cell = w.cell(0, 0, 0);
    }
    TinyWorld w;
    AnimalSpecies* prey;
    AnimalSpecies* hunter;
    TerrainCell* cell;
};
}  // namespace

TEST_F(Assimilation, FoodBecomesEnergyAndClearsTheDaysHunt) {
    Animal* h = w.addAnimal(cell, hunter, ACTIVE, grazer(1.0, 0.5, 0.4));
    Animal* x = w.addAnimal(cell, prey, ACTIVE, grazer(1.0, 1.0));
    // The expected energy of 1 + 0.5 * 0.4 = 1.2 shows the kill gave a food mass of 0.5, the
    // hunter's voracity here; assimilate then clears the food mass, the eating flag, the day's
    // prey count and the digestion days.
    h->huntAnimal(*x, 0, false);
    ASSERT_TRUE(h->isEating());
    ASSERT_EQ(h->getPreyCaughtToday(), 1);
    h->assimilate();
    EXPECT_DOUBLE_EQ(h->getTrait(ENERGY_TANK), 1.0 + 0.5 * 0.4);
    EXPECT_EQ(h->getFoodMass(), 0.0);
    EXPECT_FALSE(h->isEating());
    EXPECT_EQ(h->getPreyCaughtToday(), 0);
    EXPECT_EQ(h->getDaysDigest(), 0);
}

TEST_F(Assimilation, HunterThatCaughtNothingKeepsItsEnergy) {
    Animal* h = w.addAnimal(cell, hunter, ACTIVE, grazer(1.0, 0.5, 0.4));
    h->assimilate();
    EXPECT_EQ(h->getTrait(ENERGY_TANK), 1.0);
    EXPECT_FALSE(h->isEating());
}

TEST_F(Assimilation, VoracityZeroHunterStaysEatingAfterAssimilation) {
    // With voracity 0 the kill still happens but gives no food mass, and after assimilate the
    // hunter is still eating and keeps its prey count, unlike in the test above.
    Animal* h = w.addAnimal(cell, hunter, ACTIVE, grazer(1.0, 0.0, 0.4));
    Animal* x = w.addAnimal(cell, prey, ACTIVE, grazer(1.0, 1.0));
    h->huntAnimal(*x, 0, false);
    EXPECT_EQ(x->getLifeStage(), PREDATED);
    EXPECT_TRUE(h->isEating());
    EXPECT_EQ(h->getFoodMass(), 0.0);
    h->assimilate();
    EXPECT_TRUE(h->isEating());
    EXPECT_EQ(h->getPreyCaughtToday(), 1);
    EXPECT_EQ(h->getTrait(ENERGY_TANK), 1.0);
}

TEST_F(Assimilation, CellAssimilatesItsHuntersOnly) {
    Animal* h = w.addAnimal(cell, hunter, ACTIVE, grazer(1.0, 5.0, 0.5));
    Animal* g = w.addAnimal(cell, prey, ACTIVE, grazer(1.0, 5.0, 0.5));
    h->setFoodMass(2.0);
    g->setFoodMass(2.0);
    // Only the hunter is assimilated: it gains 2 * 0.5 = 1 and reaches 2, while the grazer keeps
    // its food mass of 2 and its energy of 1.
    cell->assimPredators();
    EXPECT_DOUBLE_EQ(h->getTrait(ENERGY_TANK), 2.0);
    EXPECT_EQ(h->getFoodMass(), 0.0);
    EXPECT_EQ(g->getTrait(ENERGY_TANK), 1.0);
    EXPECT_EQ(g->getFoodMass(), 2.0);
}
