/*
 * Checks that each cell's list of active predators, as returned by getActivePredators, stays equal
 * to a fresh recount while a three-cell world goes through hatching, walking, predation,
 * background death, purging and a diet change. Soil builds the world and four species, and Event
 * pairs an action with a check that the action really took effect. The events run in order on one
 * shared world, so each one starts from what the earlier ones left behind. After every event, all
 * three cells are compared against recount.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "numerics/Random.h"
#include "support/TinyWorld.h"

namespace {

// Only the search area varies freely; the events pass 1.0 for animals expected to walk and 0.0 for
// the rest.
std::vector<double> traitsFor(double searchArea, double voracity = 0.02, double body = 0.05) {
    return TinyWorld::traitsWith({{SEARCH_AREA, searchArea}, {ENERGY_TANK, 0.05}, {BODY_SIZE, body}, {VORACITY, voracity}});
}

// The index as it should be: the active animals that hunt or eat animals, in
// container order.
std::vector<Animal*> recount(const TerrainCell& c) {
    std::vector<Animal*> expected;
    for (Animal* a : c.getAnimals(ACTIVE)) {
        // A DOES_NOT_HUNT species with edible animal species, such as scavenger, still counts, so
        // the index must cover more than hunters.
        if (a->isHunter() || a->getSpecies()->eatsAnimals()) {
            expected.push_back(a);
        }
    }
    return expected;
}

// A line of three cells: grazers, a hunter of grazers, a sit-and-wait hunter
// of both and a grazer species that also eats grazers without hunting.
struct Soil {
    // Three cells along x, one deep in y and z, so cells are addressed by x alone.
    Soil() : w(3, 1, 1) {
        grazer = w.addAnimalSpecies("grazer", DOES_NOT_HUNT);
        hunter = w.addAnimalSpecies("hunter", ACTIVE_HUNTING);
        hunter->addEdibleAnimalSpecies(grazer);
        top = w.addAnimalSpecies("top", SIT_AND_WAIT);
        top->addEdibleAnimalSpecies(grazer);
        top->addEdibleAnimalSpecies(hunter);
        scavenger = w.addAnimalSpecies("scavenger", DOES_NOT_HUNT);
        scavenger->addEdibleAnimalSpecies(grazer);
        w.finishSpecies();
        for (AnimalSpecies* s : {grazer, hunter, top, scavenger}) {
            setRandomBounds(s, 1.0, 1.0);  // no encounter succeeds unless an event says so
        }
    }
    TerrainCell* at(unsigned int x) { return w.cell(x, 0, 0); }
    // Moves animals cell by cell in the world's cell order, all with the same day number.
    void moveAll(int day) {
        for (TerrainCell* c : w.world().getCells()) {
            c->moveAnimals(day);
        }
    }

    TinyWorld w;
    AnimalSpecies* grazer;
    AnimalSpecies* hunter;
    AnimalSpecies* top;
    AnimalSpecies* scavenger;
};

struct Event {
    // Attached to each failure message so a mismatch names the event that caused it.
    std::string name;
    std::function<void(Soil&)> act;
    // What the event must have done, so the check is not vacuous.
    std::function<bool(Soil&)> happened;
};

}  // namespace

// Each event starts from indexes that are up to date, so only the upkeep
// during the event can keep them right.
TEST(PredatorIndex, StaysEqualToARecountThroughHatchMoveDeathAndPredation) {
    Soil s;
    Animal* egg = nullptr;
    Animal* walker = nullptr;
    Animal* killer = nullptr;
    Animal* victim = nullptr;
    Animal* eaten = nullptr;
    Animal* doomed = nullptr;
    const std::vector<Event> events = {
        {"a hunter hatches among grazers",
         [&](Soil& x) {
             x.w.addAnimal(x.at(0), x.grazer, ACTIVE, traitsFor(0.0));
             // The unborn hunter sits between two active grazers; activateAnimals(0) must hatch it
             // and add it to cell 0's index.
             egg = x.w.addAnimal(x.at(0), x.hunter, UNBORN, traitsFor(0.0));
             x.w.addAnimal(x.at(0), x.grazer, ACTIVE, traitsFor(0.0));
             x.at(0)->activateAnimals(0);
         },
         [&](Soil&) { return egg->isActive(); }},
        {"a non-hunter eater walks to the next cell",
         [&](Soil& x) {
             walker = x.w.addAnimal(x.at(1), x.scavenger, ACTIVE, traitsFor(1.0));
             // The results are discarded; these calls only bring each index up to date, so the
             // move alone has to keep them right.
             x.at(0)->getActivePredators();
             x.at(1)->getActivePredators();
             x.at(2)->getActivePredators();
             x.moveAll(1);
         },
         [&](Soil&) { return walker->getCell() != nullptr && walker->getStepsToday() == 1u; }},
        {"a hunter walks, kills a grazer and settles in the middle of a container",
         [&](Soil& x) {
             // Grazer bounds of 0 let encounters with grazers succeed for this event only; they go
             // back to 1 once the event ends, so later events see no grazer kills.
             setRandomBounds(x.grazer, 0.0, 0.0);
             x.w.addAnimal(x.at(2), x.top, ACTIVE, traitsFor(0.0));
             eaten = x.w.addAnimal(x.at(2), x.grazer, ACTIVE, traitsFor(0.0));
             // The killer is added after a top and a grazer and before a scavenger, and gets a
             // large voracity and a larger body than the defaults.
             killer = x.w.addAnimal(x.at(2), x.hunter, ACTIVE, traitsFor(1.0, 100.0, 0.1));
             x.w.addAnimal(x.at(2), x.scavenger, ACTIVE, traitsFor(0.0));
             for (unsigned int i = 0; i < 3; ++i) {
                 x.at(i)->getActivePredators();
             }
             x.at(2)->moveAnimals(2);
             setRandomBounds(x.grazer, 1.0, 1.0);
         },
         [&](Soil&) { return eaten->getPredatedByID() == killer->getId(); }},
        {"a walking hunter is taken by a sit-and-wait hunter",
         [&](Soil& x) {
             // Hunters become catchable so that a waiting top can take the walking hunter.
             setRandomBounds(x.hunter, 0.0, 0.0);
             // A waiting top in every cell the walk can reach.
             for (unsigned int i = 0; i < 2; ++i) {
                 x.w.addAnimal(x.at(i), x.top, ACTIVE, traitsFor(0.0, 100.0, 0.1));
             }
             victim = x.w.addAnimal(x.at(0), x.hunter, ACTIVE, traitsFor(1.0, 100.0, 0.1));
             x.w.addAnimal(x.at(1), x.grazer, ACTIVE, traitsFor(0.0));
             for (unsigned int i = 0; i < 3; ++i) {
                 x.at(i)->getActivePredators();
             }
             x.at(0)->moveAnimals(3);
             setRandomBounds(x.hunter, 1.0, 1.0);
         },
         [&](Soil&) { return victim->getLifeStage() == PREDATED; }},
        {"hunters die in the background",
         [&](Soil& x) {
             doomed = x.w.addAnimal(x.at(1), x.hunter, ACTIVE, traitsFor(0.0));
             // A probability of 1 makes background death certain for hunters; resetting it to 0
             // afterwards keeps later events from losing hunters.
             x.hunter->setProbabilityDeathFromBackground(1.0);
             for (TerrainCell* c : x.w.world().getCells()) {
                 c->diePredatorsFromBackground(4);
             }
             x.hunter->setProbabilityDeathFromBackground(0.0);
         },
         [&](Soil&) { return doomed->getLifeStage() == BACKGROUND; }},
        {"the dead are purged and everyone walks again",
         [&](Soil& x) {
             for (TerrainCell* c : x.w.world().getCells()) {
                 // The dead are purged before each index is refreshed, so the later walk starts
                 // from up-to-date indexes.
                 c->purgeDeadAnimals();
                 c->getActivePredators();
             }
             x.moveAll(5);
         },
         [&](Soil&) { return true; }},
        // The indexes are up to date; only the world's diet revision tells
        // them that grazers now count as eaters of animals.
        {"the grazers learn to eat grazers",
         [&](Soil& x) {
             x.w.addAnimal(x.at(1), x.grazer, ACTIVE, traitsFor(0.0));
             for (TerrainCell* c : x.w.world().getCells()) {
                 c->getActivePredators();
             }
             x.grazer->addEdibleAnimalSpecies(x.grazer);
         },
         [&](Soil& x) { return x.grazer->eatsAnimals(); }},
    };

    // A fixed seed makes every random outcome repeatable, so the happened checks give the same
    // result on every run.
    s.w.world().random().reseed(7);
    for (const Event& e : events) {
        e.act(s);
        EXPECT_TRUE(e.happened(s)) << e.name;
        for (unsigned int i = 0; i < 3; ++i) {
            const TerrainCell& c = *s.at(i);
            // Vector equality compares both membership and order, so an index holding the right
            // animals in another order still fails.
            EXPECT_EQ(c.getActivePredators(), recount(c)) << e.name << ", cell " << i;
        }
    }
}
