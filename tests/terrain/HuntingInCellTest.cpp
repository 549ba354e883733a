/*
 * Checks hunting inside a cell. searchAnimalsToEat lets a searcher meet each live edible animal
 * once, trying non-hunters before hunters. It stops the moment the searcher is satiated, and lets
 * a met hunter that can eat the searcher strike back. exposeToPotentialPredators lets each hunter
 * in the cell that can eat an active animal attack it in turn. Outcomes are pinned with
 * setRandomBounds on the animal being met or attacked: encounter 0 means it is met, predation 0
 * means it dies, and predation 1 means it lives. Kill bounds between 0.731 and 0.881 tell the
 * sit-and-wait formula from the active one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "numerics/Random.h"
#include "support/TinyWorld.h"

namespace {

// Only these five traits differ between test animals; the rest keep their defaults.
std::vector<double> traitsFor(double energy, double body, double voracity, double speed = 1.0,
                              double searchArea = 1.0) {
    return TinyWorld::traitsWith(
        {{ENERGY_TANK, energy}, {BODY_SIZE, body}, {VORACITY, voracity}, {SPEED, speed}, {SEARCH_AREA, searchArea}});
}

// One cell. The searcher hunts fungivores ("grazer") and two kinds of
// hunters: "rival", which can strike back, and "meek", which cannot.
// Encounters always meet and kills never succeed unless a test says otherwise.
class CellHunt : public ::testing::Test {
protected:
    CellHunt() : w(1, 1, 1) {
        grazer = w.addAnimalSpecies("grazer", DOES_NOT_HUNT);
        searcher = w.addAnimalSpecies("searcher", ACTIVE_HUNTING);
        rival = w.addAnimalSpecies("rival", SIT_AND_WAIT);
        meek = w.addAnimalSpecies("meek", ACTIVE_HUNTING);
        searcher->addEdibleAnimalSpecies(grazer);
        searcher->addEdibleAnimalSpecies(rival);
        searcher->addEdibleAnimalSpecies(meek);
        rival->addEdibleAnimalSpecies(searcher);
        rival->addEdibleAnimalSpecies(grazer);
        // Eats the grazer but does not hunt, so exposure must pass it by.
        vegan = w.addAnimalSpecies("grazer with an animal diet", DOES_NOT_HUNT);
        vegan->addEdibleAnimalSpecies(grazer);
        w.finishSpecies();
        for (AnimalSpecies* s : {grazer, searcher, rival, meek}) {
            setRandomBounds(s, 0.0, 1.0);
        }
        cell = w.cell(0, 0, 0);
    }

    // Every animal gets energy 0.05 and body 0.1; voracity and speed are what the tests vary.
    Animal* add(AnimalSpecies* s, double voracity = 1.0, double speed = 1.0) {
        return w.addAnimal(cell, s, ACTIVE, traitsFor(0.05, 0.1, voracity, speed));
    }
    // The searcher itself stands outside the cell's container, as while it moves.
    Animal* standingOutside(double voracity = 100.0, double speed = 1.0) {
        Animal* a = add(searcher, voracity, speed);
        // addAnimal appended the searcher last, so pop_back removes exactly it, and outside then
        // owns it.
        cell->getAnimals(ACTIVE).pop_back();
        outside.emplace_back(a);
        return a;
    }
    int eventsOn(const AnimalSpecies* by, const AnimalSpecies* on) const {
        // Counts are indexed by the prey species' id and need finishSpecies to have run.
        return by->getPredationEventsOnOtherSpecies()[on->getID()];
    }

    TinyWorld w;
    AnimalSpecies* grazer;
    AnimalSpecies* searcher;
    AnimalSpecies* rival;
    AnimalSpecies* meek;
    AnimalSpecies* vegan;
    TerrainCell* cell;
    std::vector<std::unique_ptr<Animal>> outside;
};

}  // namespace

TEST_F(CellHunt, SearchRecordsTheCellAndMeetsEveryEdibleAnimalOnce) {
    // Voracity 100 stays unsatisfied through all three meetings, and every kill fails.
    Animal* h = standingOutside();
    Animal* g1 = add(grazer);
    Animal* g2 = add(grazer);
    Animal* m = add(meek);
    cell->searchAnimalsToEat(*h, 0);
    // The cell is recorded even though the searcher stands outside it.
    EXPECT_EQ(h->getSearchedCells(), std::vector<TerrainCell*>{cell});
    // A failed kill still leaves the predator's id with the prey.
    for (Animal* x : {g1, g2, m}) {
        EXPECT_EQ(x->getEncounterEvents(), std::vector<int>{h->getId()});
        EXPECT_EQ(x->getEncountersWithPredators(), 1);
        EXPECT_EQ(x->getPredatedByID(), -1);
        EXPECT_EQ(x->getLifeStage(), ACTIVE);
    }
}

TEST_F(CellHunt, NonHuntersAreTriedBeforeHunters) {
    setRandomBounds(grazer, 0.0, 0.0);
    setRandomBounds(meek, 0.0, 0.0);
    Animal* h = standingOutside(0.01);  // the first kill satiates it
    // The meek hunter is added first, yet the grazer is tried first and killed, which ends the
    // search.
    Animal* m = add(meek);
    Animal* g = add(grazer);
    cell->searchAnimalsToEat(*h, 0);
    EXPECT_EQ(g->getPredatedByID(), h->getId());
    EXPECT_TRUE(m->getEncounterEvents().empty());
    EXPECT_EQ(m->getLifeStage(), ACTIVE);
}

TEST_F(CellHunt, SatiationStopsTheSearchAtOnceAndDropsTheExcess) {
    setRandomBounds(grazer, 0.0, 0.0);
    Animal* h = standingOutside(0.1);
    Animal* first = add(grazer);
    Animal* second = add(grazer);
    Animal* m = add(meek);
    cell->searchAnimalsToEat(*h, 2);
    EXPECT_EQ(first->getLifeStage(), PREDATED);
    EXPECT_TRUE(second->getEncounterEvents().empty());
    EXPECT_TRUE(m->getEncounterEvents().empty());
    EXPECT_TRUE(h->isEating());
    // Voracity 0.1 equals one grazer's body of 0.1, so the first kill satiates the searcher and
    // its food mass stays at 0.1.
    EXPECT_DOUBLE_EQ(h->getFoodMass(), 0.1);
    EXPECT_EQ(h->getPreyCaughtToday(), 1);
    EXPECT_EQ(eventsOn(searcher, grazer), 1);
}

TEST_F(CellHunt, SearcherSkipsItselfAndTheAlreadyKilled) {
    // Its own species is edible, so only the identity check keeps the searcher from meeting
    // itself.
    searcher->addEdibleAnimalSpecies(searcher);
    Animal* h = add(searcher, 100.0);  // standing in the container it searches
    Animal* dead = add(grazer);
    // A predator id other than -1 marks the animal as already killed, though it is still ACTIVE.
    dead->setPredatedByID(12345);
    Animal* deadHunter = add(meek);
    deadHunter->setPredatedByID(12345);
    cell->searchAnimalsToEat(*h, 0);
    EXPECT_TRUE(h->getEncounterEvents().empty());
    EXPECT_TRUE(dead->getEncounterEvents().empty());
    EXPECT_TRUE(deadHunter->getEncounterEvents().empty());
}

// The rival strikes back at a searcher that met it. Rival: sit and wait,
// voracity 0, speed 10; searcher: speed 1. The active formula gives
// 1 / (1 + e^-(1 + 0.1 * 10)) = 0.881, the sit-and-wait one would give 0.731.
TEST(Retaliation, UsesTheActiveFormulaAndCanKillTheSearcher) {
    struct Case {
        std::string name;
        double killBound;  // the searcher's species' predation bounds
        bool rivalEating;
        bool rivalMet;
        bool rivalEatsSearcher;
        bool searcherDies;
    };
    const std::vector<Case> cases = {
        {"strike kills between the two formulas", 0.8, false, true, true, true},
        {"strike fails above the active formula", 0.9, false, true, true, false},
        {"a satiated rival does not strike", 0.0, true, true, true, false},
        {"no strike without a meeting", 0.0, false, false, true, false},
        {"no strike by an animal that cannot eat the searcher", 0.0, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyWorld tw(1, 1, 1);
        AnimalSpecies* s = tw.addAnimalSpecies("searcher", ACTIVE_HUNTING);
        AnimalSpecies* r = tw.addAnimalSpecies("rival", SIT_AND_WAIT);
        AnimalSpecies* q = tw.addAnimalSpecies("meek", ACTIVE_HUNTING);
        s->addEdibleAnimalSpecies(r);
        s->addEdibleAnimalSpecies(q);
        if (c.rivalEatsSearcher) {
            r->addEdibleAnimalSpecies(s);
        }
        tw.finishSpecies();
        // The strike kills when its 0.881 chance beats killBound: at 0.8 the searcher dies, at 0.9
        // it survives.
        setRandomBounds(s, 1.0, c.killBound);
        // Encounter 0 lets the searcher meet the rival; predation 1 means the rival never dies.
        setRandomBounds(r, c.rivalMet ? 0.0 : 1.0, 1.0);
        setRandomBounds(q, 0.0, 1.0);
        TerrainCell* c0 = tw.cell(0, 0, 0);
        // Voracity 0 and speed 10 are the rival values that the 0.881 above is worked from.
        Animal* x = tw.addAnimal(c0, r, ACTIVE, traitsFor(0.05, 0.1, 0.0, 10.0));
        x->setEating(c.rivalEating);
        // Added after the rival, so it shows whether the search went on past the strike.
        Animal* after = tw.addAnimal(c0, q, ACTIVE, traitsFor(0.05, 0.1, 1.0));
        Animal* h = tw.addAnimal(c0, s, ACTIVE, traitsFor(0.05, 0.1, 100.0, 1.0));
        // The searcher is taken out of the container and owned here, as a moving searcher stands
        // outside.
        c0->getAnimals(ACTIVE).pop_back();
        std::unique_ptr<Animal> owner(h);
        c0->searchAnimalsToEat(*h, 4);

        EXPECT_EQ(h->getLifeStage() == PREDATED, c.searcherDies);
        EXPECT_EQ(x->getLifeStage(), ACTIVE);  // the searcher never kills it here
        if (c.searcherDies) {
            EXPECT_EQ(h->getPredatedByID(), x->getId());
            EXPECT_EQ(h->getDateOfDeath(), 4);
            EXPECT_EQ(r->getPredationEventsOnOtherSpecies()[s->getID()], 1);
            EXPECT_TRUE(after->getEncounterEvents().empty());  // the search ended
        } else {
            EXPECT_EQ(h->getPredatedByID(), -1);
            EXPECT_EQ(r->getPredationEventsOnOtherSpecies()[s->getID()], 0);
            EXPECT_EQ(after->getEncounterEvents(), std::vector<int>{h->getId()});
        }
        // The searcher never kills the rival, so the searcher species' count stays 0.
        EXPECT_EQ(s->getPredationEventsOnOtherSpecies()[r->getID()], 0);
        EXPECT_TRUE(h->getEncounterEvents().empty());  // a strike back is not an encounter
    }
}

TEST_F(CellHunt, AHunterKilledBySearchingIsNotStruckAgain) {
    setRandomBounds(rival, 0.0, 0.0);
    Animal* h = standingOutside();
    // The rival dies to the search at once (bound 0), so it never strikes back.
    Animal* x = add(rival, 100.0, 10.0);
    cell->searchAnimalsToEat(*h, 0);
    EXPECT_EQ(x->getPredatedByID(), h->getId());
    EXPECT_EQ(h->getPredatedByID(), -1);
    EXPECT_EQ(eventsOn(searcher, rival), 1);
    EXPECT_EQ(eventsOn(rival, searcher), 0);
}

TEST(RetaliationDuringAMove, TheSearcherStopsAndEndsPredatedWhereItDied) {
    TinyWorld w(2, 1, 1);
    AnimalSpecies* s = w.addAnimalSpecies("searcher", ACTIVE_HUNTING);
    AnimalSpecies* r = w.addAnimalSpecies("rival", SIT_AND_WAIT);
    s->addEdibleAnimalSpecies(r);
    r->addEdibleAnimalSpecies(s);
    w.finishSpecies();
    // The rival never meets the searcher on its own (exposure) and never
    // dies; it always meets the searcher's attack and always strikes back.
    setRandomBounds(s, 1.0, 0.0);
    setRandomBounds(r, 0.0, 1.0);
    TerrainCell* home = w.cell(0, 0, 0);
    TerrainCell* den = w.cell(1, 0, 0);
    Animal* x = w.addAnimal(den, r, ACTIVE, traitsFor(0.05, 0.1, 0.0, 10.0));
    // Search area 4 lets the searcher reach both cells in one move.
    Animal* h = w.addAnimal(home, s, ACTIVE, traitsFor(0.05, 0.1, 100.0, 1.0, 4.0));
    // It searches home, steps into the den, meets the rival there and dies to its strike, which
    // ends the move after 2 steps.
    home->moveAnimals(0);
    // Both cells rate the same, so it searches home first, then the den.
    EXPECT_EQ(h->getPredatedByID(), x->getId());
    EXPECT_EQ(h->getSearchedCells(), (std::vector<TerrainCell*>{home, den}));
    EXPECT_EQ(h->getStepsToday(), 2u);
    // The dead searcher lies in the den's PREDATED container, where it died.
    EXPECT_EQ(den->getAnimals(PREDATED), std::vector<Animal*>{h});
    EXPECT_EQ(den->getAnimals(ACTIVE), std::vector<Animal*>{x});
    EXPECT_TRUE(home->getAnimals(ACTIVE).empty());
}

TEST_F(CellHunt, ExposureLetsEveryHunterThatCanEatTheAnimalAttackInTurn) {
    // Kills of the grazer need 0.8: the fast active searcher reaches 0.881,
    // a sit-and-wait rival only 0.731.
    setRandomBounds(grazer, 0.0, 0.8);
    add(vegan, 1.0);
    Animal* dead = add(rival, 0.0);
    dead->setPredatedByID(12345);
    add(meek, 0.0);
    Animal* full = add(rival, 0.0);
    full->setEating(true);
    Animal* slow = add(rival, 0.0);
    Animal* fast = add(searcher, 0.0, 10.0);
    Animal* late = add(rival, 0.0);
    Animal* g = add(grazer);
    // Attackers come in container order. vegan does not hunt, dead is already killed, meek cannot
    // eat the grazer and full is eating. slow meets the grazer but fails at 0.731 < 0.8, fast
    // kills at 0.881, so late never attacks.
    cell->exposeToPotentialPredators(*g, 6);
    EXPECT_EQ(g->getEncounterEvents(), (std::vector<int>{slow->getId(), fast->getId()}));
    EXPECT_EQ(g->getPredatedByID(), fast->getId());
    EXPECT_EQ(g->getDateOfDeath(), 6);
    EXPECT_EQ(eventsOn(searcher, grazer), 1);
    // The rival's failed attack is not counted as a predation event.
    EXPECT_EQ(eventsOn(rival, grazer), 0);
    EXPECT_EQ(fast->getEatenPrey().size(), 1u);
    EXPECT_TRUE(late->getEatenPrey().empty());
}

TEST_F(CellHunt, ExposureOfAnAnimalThatIsNotActiveDoesNothing) {
    setRandomBounds(grazer, 0.0, 0.0);
    add(rival);
    Animal* g = w.addAnimal(cell, grazer, REPRODUCING, traitsFor(0.05, 0.1, 1.0));
    // Exposure acts only on ACTIVE animals, so a REPRODUCING grazer with kill bound 0 is left
    // alone.
    cell->exposeToPotentialPredators(*g, 0);
    EXPECT_TRUE(g->getEncounterEvents().empty());
    EXPECT_EQ(g->getLifeStage(), REPRODUCING);
}
