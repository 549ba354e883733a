/*
 * Tests background death, the purge of dead animals and the deletion of waiting breeders whose
 * species has died out, all on a 2 by 2 by 1 TinyWorld. TrackedAnimal adds its id to the fixture's
 * deleted set when destroyed, so a test can tell an animal that was deleted from one that was only
 * moved between containers. place() builds such an animal, sets its life stage and adds it to a
 * cell. Because each construction draws chromosomes from the world's generator, tests reseed that
 * generator after placing animals and before the call whose draws they check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "organisms/Animal.h"
#include "support/TinyWorld.h"

namespace {

// An animal that records its destruction, to tell deleted animals from ones
// that were only taken out of a container.
class TrackedAnimal : public Animal {
public:
    // Chromosomes are drawn from the world's random generator, so constructing an animal advances
    // it. The other constructor arguments are the same fixed values for every tracked animal.
    TrackedAnimal(AnimalSpecies* s, TerrainCell* c, std::set<int>& deleted)
        : Animal(s->getChromosomesGenerator().getChromosomes(c->getWorld()->random()), c, 0, 0, 0, -1, -1, s, 0, s->getDefaultHuntingMode(),
                 1),
          deleted_(deleted) {}
    // Runs when the world or a cell deletes the animal. The referenced set must still exist at
    // that point.
    ~TrackedAnimal() override { deleted_.insert(getId()); }

private:
    // Borrowed from the fixture and not owned, so the fixture must outlive every animal that
    // refers to it.
    std::set<int>& deleted_;
};

// One species for each hunting mode. Every species is added before finishSpecies, and the cell is
// fetched only after that call.
class Mortality : public ::testing::Test {
protected:
    Mortality() : tw(2, 2, 1, 15.0f) {
        hunter = tw.addAnimalSpecies("Venator", ACTIVE_HUNTING);
        waiter = tw.addAnimalSpecies("Insidiator", SIT_AND_WAIT);
        grazer = tw.addAnimalSpecies("Pastor", DOES_NOT_HUNT);
        tw.finishSpecies();
        cell = tw.cell(0, 0, 0);
    }
    // Without a cell the fixture's cell (0, 0, 0) is used. Once added, the animal is left to the
    // cell, whose purge and extinction calls delete it, as the tests below check through the
    // deleted set.
    Animal* place(AnimalSpecies* s, LifeStage stage, TerrainCell* where = nullptr) {
        where = where ? where : cell;
        Animal* a = new TrackedAnimal(s, where, deleted);
        // The stage is set before addAnimal, and the tests expect the animal in the container of
        // that stage.
        a->setLifeStage(stage);
        where->addAnimal(a);
        return a;
    }
    // Declared before the world, so it outlives the animals the world deletes.
    std::set<int> deleted;
    TinyWorld tw;
    AnimalSpecies* hunter;
    AnimalSpecies* waiter;
    AnimalSpecies* grazer;
    TerrainCell* cell;
};

}  // namespace

// Death needs probability > draw. u is the first draw of a generator seeded with 321, and the
// world is reseeded to 321 before each call, so its draw equals u. Cases 0 and u (equal, not
// above) survive; nextafter(u, 1.0), the next double above u, and 1.0 die with stage BACKGROUND
// and date 12; survivors keep date -1.
TEST_F(Mortality, BackgroundDeathNeedsAProbabilityStrictlyAboveTheDraw) {
    const double u = Linear48Generator(321).next();
    struct Case {
        double probability;
        bool dies;
    };
    const std::vector<Case> cases = {
        {0.0, false}, {u, false}, {std::nextafter(u, 1.0), true}, {1.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "probability " << c.probability);
        hunter->setProbabilityDeathFromBackground(c.probability);
        Animal* a = place(hunter, ACTIVE);
        // Reseeding after place matters, because place's chromosome draw would otherwise shift the
        // draw the death uses.
        tw.world().random().reseed(321);
        EXPECT_EQ(a->dieFromBackground(12), c.dies);
        EXPECT_EQ(a->getLifeStage(), c.dies ? BACKGROUND : ACTIVE);
        EXPECT_EQ(a->getDateOfDeath(), c.dies ? 12 : -1);
    }
}

// Every species has probability 1. Only the ACTIVE hunter and sit-and-wait animals die, each
// taking one draw. Grazers, the UNBORN egg and the REPRODUCING breeder take none and are
// untouched.
TEST_F(Mortality, OnlyActiveHuntersDieAndOnlyTheyDraw) {
    for (AnimalSpecies* s : {hunter, waiter, grazer}) {
        s->setProbabilityDeathFromBackground(1.0);
    }
    Animal* g1 = place(grazer, ACTIVE);
    Animal* h1 = place(hunter, ACTIVE);
    Animal* g2 = place(grazer, ACTIVE);
    Animal* w1 = place(waiter, ACTIVE);
    Animal* g3 = place(grazer, ACTIVE);
    Animal* egg = place(hunter, UNBORN);
    Animal* breeder = place(hunter, REPRODUCING);

    // Reseeded after all placements, whose chromosome draws must not count.
    tw.world().random().reseed(5);
    cell->diePredatorsFromBackground(8);
    const double next = tw.world().random().uniforms.next();
    Linear48Generator replay(5);
    replay.next();
    replay.next();
    // Two dying animals (h1, w1) use two draws, so the world's next draw must equal the replay's
    // third.
    EXPECT_DOUBLE_EQ(next, replay.next()) << "one draw per active hunter, none for fungivores";

    // Survivors keep their relative order, and the dead enter BACKGROUND in the order they were
    // walked.
    EXPECT_EQ(cell->getAnimals(ACTIVE), (std::vector<Animal*>{g1, g2, g3}));
    EXPECT_EQ(cell->getAnimals(BACKGROUND), (std::vector<Animal*>{h1, w1}));
    EXPECT_EQ(h1->getDateOfDeath(), 8);
    EXPECT_EQ(egg->getLifeStage(), UNBORN);
    EXPECT_EQ(breeder->getLifeStage(), REPRODUCING);
    EXPECT_TRUE(deleted.empty()) << "the dead stay until the purge";
}

// No probability is set, so the species' default is used, and the test expects it to kill no one.
TEST_F(Mortality, WithProbabilityZeroNoHunterDies) {
    Animal* h1 = place(hunter, ACTIVE);
    Animal* h2 = place(waiter, ACTIVE);
    cell->diePredatorsFromBackground(1);
    EXPECT_EQ(cell->getAnimals(ACTIVE), (std::vector<Animal*>{h1, h2}));
    EXPECT_TRUE(cell->getAnimals(BACKGROUND).empty());
}

// Two grazers for each of seven stages. STARVED, PREDATED, BACKGROUND and SENESCED go to dead, the
// rest to kept, in loop order: kept[0..1] are UNBORN, kept[2..3] ACTIVE, kept[4..5] REPRODUCING.
TEST_F(Mortality, ThePurgeDeletesTheFourDeadStagesOnly) {
    std::vector<Animal*> kept, dead;
    for (LifeStage stage : {UNBORN, ACTIVE, STARVED, PREDATED, REPRODUCING, BACKGROUND, SENESCED}) {
        for (int i = 0; i < 2; ++i) {
            Animal* a = place(grazer, stage);
            (stage == STARVED || stage == PREDATED || stage == BACKGROUND || stage == SENESCED ? dead : kept)
                .push_back(a);
        }
    }
    // Ids are taken before the purge, since the dead pointers dangle after it.
    std::set<int> deadIds;
    for (Animal* a : dead) {
        deadIds.insert(a->getId());
    }
    cell->purgeDeadAnimals();
    // Exactly the dead are destroyed: nothing kept, nothing missed.
    EXPECT_EQ(deleted, deadIds);
    for (LifeStage stage : {STARVED, PREDATED, BACKGROUND, SENESCED}) {
        EXPECT_TRUE(cell->getAnimals(stage).empty()) << "stage " << stage;
    }
    EXPECT_EQ(cell->getAnimals(UNBORN), (std::vector<Animal*>{kept[0], kept[1]}));
    EXPECT_EQ(cell->getAnimals(ACTIVE), (std::vector<Animal*>{kept[2], kept[3]}));
    EXPECT_EQ(cell->getAnimals(REPRODUCING), (std::vector<Animal*>{kept[4], kept[5]}));
}

// The cell-level call removes and deletes only the REPRODUCING animals of the given species. Other
// species keep their order, and an ACTIVE grazer is untouched.
TEST_F(Mortality, ACellDeletesOnlyTheGivenSpeciesWaitingBreeders) {
    // Only the id is kept, because this animal is deleted during the test.
    const int a = place(grazer, REPRODUCING)->getId();
    Animal* b = place(hunter, REPRODUCING);
    const int c = place(grazer, REPRODUCING)->getId();
    Animal* d = place(hunter, REPRODUCING);
    Animal* active = place(grazer, ACTIVE);
    cell->deleteExtinguishedReproducingAnimals(*grazer);
    EXPECT_EQ(cell->getAnimals(REPRODUCING), (std::vector<Animal*>{b, d}));
    EXPECT_EQ(deleted, (std::set<int>{a, c}));
    EXPECT_EQ(cell->getAnimals(ACTIVE), std::vector<Animal*>{active});
}

// The world-level call marks a species extinct when no UNBORN or ACTIVE animal of it exists in any
// cell. It then deletes that species' REPRODUCING animals in every cell.
TEST_F(Mortality, ExtinctionRemovesWaitingBreedersOfSpeciesWithNoEggsOrActiveAnimals) {
    // hunter: only REPRODUCING animals, of both genders, in two cells: extinct.
    // waiter: one egg in another cell keeps its breeders.
    // grazer: no individual at all: extinct.
    const int h1 = place(hunter, REPRODUCING)->getId();
    const int h2 = place(hunter, REPRODUCING, tw.cell(1, 1, 0))->getId();
    // A STARVED hunter does not keep the species alive, and it is neither deleted nor given a date
    // of death.
    Animal* hDead = place(hunter, STARVED);
    Animal* w1 = place(waiter, REPRODUCING);
    // The waiter's only egg is in a cell other than its breeder's, yet it still saves the breeder.
    place(waiter, UNBORN, tw.cell(1, 0, 0));

    tw.world().deleteExtinguishedReproducingAnimals();

    EXPECT_TRUE(hunter->isExtinguished());
    EXPECT_TRUE(grazer->isExtinguished());
    EXPECT_FALSE(waiter->isExtinguished());
    EXPECT_EQ(deleted, (std::set<int>{h1, h2}));
    EXPECT_EQ(cell->getAnimals(REPRODUCING), std::vector<Animal*>{w1});
    EXPECT_TRUE(tw.cell(1, 1, 0)->getAnimals(REPRODUCING).empty());
    EXPECT_EQ(cell->getAnimals(STARVED), std::vector<Animal*>{hDead}) << "the dead wait for the purge";
    EXPECT_EQ(hDead->getDateOfDeath(), -1);
}

// A single ACTIVE grazer in another cell is enough to keep the grazer's breeders.
TEST_F(Mortality, AnActiveAnimalAnywhereKeepsTheSpeciesAlive) {
    Animal* breeder = place(grazer, REPRODUCING);
    place(grazer, ACTIVE, tw.cell(1, 1, 0));
    tw.world().deleteExtinguishedReproducingAnimals();
    EXPECT_FALSE(grazer->isExtinguished());
    EXPECT_EQ(cell->getAnimals(REPRODUCING), std::vector<Animal*>{breeder});
}

// The first call marks the grazer extinct with no animals at all. A breeder placed afterwards
// survives the second call, so species already extinct are skipped.
TEST_F(Mortality, AnExtinguishedSpeciesIsNotExaminedAgain) {
    tw.world().deleteExtinguishedReproducingAnimals();
    ASSERT_TRUE(grazer->isExtinguished());
    Animal* late = place(grazer, REPRODUCING);
    tw.world().deleteExtinguishedReproducingAnimals();
    EXPECT_TRUE(grazer->isExtinguished());
    EXPECT_EQ(cell->getAnimals(REPRODUCING), std::vector<Animal*>{late});
    EXPECT_TRUE(deleted.empty());
}
