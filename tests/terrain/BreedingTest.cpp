/*
 * Checks breeding in a cell's REPRODUCING container. preBreeding turns energy above the survival
 * reserve into a whole-egg share and resets the tank to the reserve. breed makes a clutch from
 * both parents' shares. The cell's breedAnimals shuffles its breeders, pairs opposite-gender mates
 * of one species, maps and logs accepted children into UNBORN, and moves parents to ACTIVE or, at
 * their last allowed event, to SENESCED. Each fixture breeder starts with the 0.5 reserve plus a
 * chosen number of eggs' worth of energy, so shares are set directly. Identifiers come from the
 * static Animal::animalID counter, read before breeding to predict the children's ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "organisms/Animal.h"
#include "organisms/AnimalLogs.h"
#include "support/TempDir.h"
#include "support/TextTables.h"
#include "support/TinyWorld.h"

namespace {

// Two species in a 2 × 1 × 1 world at 15 degrees. With body 1, deadlyTank
// 0.25 and keepForSurv 2 a breeder keeps a reserve of 0.5; with a base body
// of 0.5 and a base reserve ratio of 1 one egg costs 0.5 × 1 + 0.5 = 1.
class Breeding : public ::testing::Test {
protected:
    // Two cells, so one mate can stand in a neighbouring cell.
    Breeding() : tw(2, 1, 1, 15.0f) {
        first = tw.addAnimalSpecies("Fertilis", DOES_NOT_HUNT);
        second = tw.addAnimalSpecies("Alienus", DOES_NOT_HUNT);
        for (AnimalSpecies* s : {first, second}) {
            s->setDeadlyTank(0.25);
            s->setKeepForSurv(2.0);
            s->setMaxReproductionEvents(3);
            // Genetic values of 4 loci lie in [0, 8]; they map onto [1, 2].
            for (unsigned int i = 0; i < s->getNTraits(); ++i) {
                s->setMinObservedTrait(i, 0.0);
                s->setMaxObservedTrait(i, 8.0);
            }
        }
        // Runs after both species and their trait ranges are set.
        tw.finishSpecies();
        cell = tw.cell(0, 0, 0);
    }

    // A REPRODUCING animal whose energy pays for `eggs` eggs above its reserve.
    Animal* breeder(AnimalSpecies* s, unsigned int gender, double eggs, TerrainCell* where = nullptr, int g1 = 0,
                    int g2 = 0) {
        where = where ? where : cell;
        Animal* a = new Animal(s->getChromosomesGenerator().getChromosomes(where->getWorld()->random()), where, 0, g1, g2, -1, -1, s, gender,
                               s->getDefaultHuntingMode(), 3);
        const std::vector<double> t = TinyWorld::defaultTraits();
        for (unsigned int i = 0; i < t.size(); ++i) {
            a->setTrait(i, t[i]);
        }
        a->setTrait(BODY_SIZE, 1.0);
        // eggs = 2.4 gives a tank of 2.9, which is 2.4 eggs' worth above the 0.5 reserve.
        a->setTrait(ENERGY_TANK, 0.5 + eggs);
        a->setTrait(SEARCH_AREA, 1000.0);
        // Supplies the base body of 0.5 and the base reserve ratio of 1 that price one egg at 1.
        a->setBaseValues(0.5, 1.0, 1.0, 0.6, 0.02, 3.0);
        a->setLifeStage(REPRODUCING);
        where->addAnimal(a);
        return a;
    }

    // Breeds `where` with the two logs of `directory`, opened for this call
    // as the run opens them once.
    void breed(TerrainCell* where, int day, const std::string& directory) {
        // These local streams close when this method returns, flushing the log so a test can read
        // it at once. If opening fails they stay closed and breeding still runs.
        std::ofstream genetics;
        std::ofstream traits;
        openAnimalLogs(directory, genetics, traits);
        where->breedAnimals(day, tw.world().getAnimalSpeciesList(), genetics, traits);
    }

    TinyWorld tw;
    AnimalSpecies* first;
    AnimalSpecies* second;
    TerrainCell* cell;
    TempDir out;
};

}  // namespace

TEST_F(Breeding, AParentsShareIsItsEnergyAboveTheReserveInEggs) {
    struct Case {
        double eggsWorth;
        int share;
    };
    // Shares round to the nearest whole egg, with halves away from zero: 2.4 gives 2, 2.5 gives 3,
    // 0.5 gives 1 and -0.5 gives -1.
    const std::vector<Case> cases = {{2.4, 2}, {2.5, 3}, {0.3, 0}, {0.5, 1}, {-1.0, -1}, {-0.5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eggsWorth << " eggs' worth");
        Animal* a = breeder(first, 0, c.eggsWorth);
        EXPECT_EQ(a->preBreeding(), c.share);
        // Whatever the share, even a negative one, the tank drops to the 0.5 reserve.
        EXPECT_DOUBLE_EQ(a->getTrait(ENERGY_TANK), 0.5);
        EXPECT_EQ(a->getFecundity(), c.share);
        EXPECT_EQ(a->getRepCount(), 0) << "counting is postBreeding's";
    }
}

TEST_F(Breeding, AClutchHasOneChildPerEggWithParentsIdentityAndAlternatingGenders) {
    Animal* p1 = breeder(first, 0, 2.4, nullptr, 1, 1);
    Animal* p2 = breeder(first, 1, 2.5);
    // This is the next identifier to be handed out; the children take consecutive ids from it.
    const int firstId = Animal::animalID;
    std::vector<Animal*> children = p1->breed(p2, 6);
    // Clutch size is the sum of both shares, 2 + 3 = 5.
    ASSERT_EQ(children.size(), 5u);
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "child " << i);
        Animal* c = children[i];
        EXPECT_EQ(c->getId(), firstId + static_cast<int>(i));
        EXPECT_EQ(c->getGender(), i % 2 == 0 ? 1u : 0u) << "parent 2's gender first";
        EXPECT_EQ(c->getLifeStage(), UNBORN);
        EXPECT_EQ(c->getDateEgg(), 6);
        EXPECT_EQ(c->getInstar(), 1);
        EXPECT_EQ(c->getID_prt1(), p1->getId());
        EXPECT_EQ(c->getID_prt2(), p2->getId());
        // The child's numbers are parent 1's first number plus 1 and parent 2's second number plus
        // 1: 1 + 1 = 2 and 0 + 1 = 1.
        EXPECT_EQ(c->getG_numb_prt1(), 2);
        EXPECT_EQ(c->getG_numb_prt2(), 1);
        EXPECT_EQ(c->getCell(), cell);
        EXPECT_EQ(c->getSpecies(), first);
        for (unsigned int t = 0; t < 13; ++t) {
            EXPECT_GE(c->getTrait(t), 0.0);
            EXPECT_LE(c->getTrait(t), 8.0) << "genetic values, not yet mapped";
        }
        // These children were never added to a cell, so the test deletes them.
        delete c;
    }
    for (Animal* p : {p1, p2}) {
        EXPECT_DOUBLE_EQ(p->getTrait(ENERGY_TANK), 0.5);
        EXPECT_EQ(p->getRepCount(), 1);
        EXPECT_EQ(p->getAgeFirstRep(), 6);
        // One event is below the allowed 3, so both parents go back to ACTIVE.
        EXPECT_EQ(p->getLifeStage(), ACTIVE);
        EXPECT_EQ(p->getDateOfDeath(), -1);
    }
    // Fecundity records each parent's own share, not the clutch size.
    EXPECT_EQ(p1->getFecundity(), 2);
    EXPECT_EQ(p2->getFecundity(), 3);
}

TEST_F(Breeding, GenerationNumbersFollowParentOnesFirstAndParentTwosSecondLine) {
    struct Case {
        int p1g1, p1g2, p2g1, p2g2;
        int childG1, childG2;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 1, 1},  // children of the initial population
        {1, 1, 0, 0, 2, 1},  // a child (as parent 1) with an initial animal
        {0, 3, 5, 0, 1, 1},  // only parent 1's first and parent 2's second count
    };
    for (const Case& c : cases) {
        Animal* p1 = breeder(first, 0, 1.0, nullptr, c.p1g1, c.p1g2);
        // Shares of 1 and 0 make exactly one child whose numbers can be read.
        Animal* p2 = breeder(first, 1, 0.0, nullptr, c.p2g1, c.p2g2);
        std::vector<Animal*> children = p1->breed(p2, 2);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0]->getG_numb_prt1(), c.childG1);
        EXPECT_EQ(children[0]->getG_numb_prt2(), c.childG2);
        delete children[0];
    }
}

TEST_F(Breeding, EmptyOrNegativeClutchesStillCostAndCount) {
    struct Case {
        const char* name;
        double eggs1, eggs2;
        int fecundity1, fecundity2;
    };
    const std::vector<Case> cases = {
        {"both shares 0", 0.3, 0.3, 0, 0},
        {"shares 1 and -1", 1.0, -1.0, 1, -1},
        {"negative clutch", -3.0, 1.0, -3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animal* p1 = breeder(first, 0, c.eggs1);
        Animal* p2 = breeder(first, 1, c.eggs2);
        const int nextId = Animal::animalID;
        // Clutches of 0 + 0, 1 - 1 and -3 + 1 have no positive size, so no child is made. Both
        // tanks still drop to the reserve and the event still counts.
        EXPECT_TRUE(p1->breed(p2, 3).empty());
        EXPECT_EQ(Animal::animalID, nextId) << "no identifier spent";
        EXPECT_DOUBLE_EQ(p1->getTrait(ENERGY_TANK), 0.5);
        EXPECT_DOUBLE_EQ(p2->getTrait(ENERGY_TANK), 0.5);
        EXPECT_EQ(p1->getFecundity(), c.fecundity1);
        EXPECT_EQ(p2->getFecundity(), c.fecundity2);
        EXPECT_EQ(p1->getRepCount(), 1);
        EXPECT_EQ(p2->getRepCount(), 1);
        // Even an empty event dates the first reproduction.
        EXPECT_EQ(p1->getAgeFirstRep(), 3);
    }
}

TEST_F(Breeding, OneEventAllowedMakesBothParentsSenescedAndPurgedThatDay) {
    first->setMaxReproductionEvents(1);
    Animal* p1 = breeder(first, 0, 1.0);
    Animal* p2 = breeder(first, 1, 1.0);
    // With one event allowed, the first breeding is also the last, so both parents are dated dead
    // that day.
    breed(cell, 5, out.str());
    EXPECT_EQ(cell->getAnimals(SENESCED), (std::vector<Animal*>{p1, p2}));
    EXPECT_TRUE(cell->getAnimals(ACTIVE).empty());
    EXPECT_TRUE(cell->getAnimals(REPRODUCING).empty());
    for (Animal* p : {p1, p2}) {
        EXPECT_EQ(p->getLifeStage(), SENESCED);
        EXPECT_EQ(p->getDateOfDeath(), 5);
    }
    EXPECT_EQ(cell->getAnimals(UNBORN).size(), 2u);
    // Purging clears only the SENESCED container; the eggs stay.
    cell->purgeDeadAnimals();
    EXPECT_TRUE(cell->getAnimals(SENESCED).empty());
    EXPECT_EQ(cell->getAnimals(UNBORN).size(), 2u);
}

TEST_F(Breeding, WithThreeEventsAllowedTheSecondLeavesTheParentActive) {
    Animal* p1 = breeder(first, 0, 1.0);
    Animal* p2 = breeder(first, 1, 1.0);
    breed(cell, 4, out.str());
    // One event out of three leaves both parents ACTIVE.
    EXPECT_EQ(cell->getAnimals(ACTIVE), (std::vector<Animal*>{p1, p2}));
    // Both feed and mature again.
    cell->getAnimals(ACTIVE).clear();
    for (Animal* p : {p1, p2}) {
        p->setTrait(ENERGY_TANK, 1.5);
        p->setLifeStage(REPRODUCING);
        cell->addAnimal(p);
    }
    breed(cell, 9, out.str());
    for (Animal* p : {p1, p2}) {
        EXPECT_EQ(p->getLifeStage(), ACTIVE);
        EXPECT_EQ(p->getRepCount(), 2);
        EXPECT_EQ(p->getAgeFirstRep(), 4);
        EXPECT_EQ(p->getDateOfDeath(), -1);
        // Fecundity adds up over events: 1 + 1 = 2.
        EXPECT_EQ(p->getFecundity(), 2);
    }
    EXPECT_EQ(cell->getAnimals(ACTIVE).size(), 2u);
    // Two events of one egg per parent give 2 + 2 eggs.
    EXPECT_EQ(cell->getAnimals(UNBORN).size(), 4u);
}

TEST_F(Breeding, OnePairFormsInShuffledOrderAndTheUnpairedWaitAtTheEnd) {
    // a and b share gender 0 and only c has gender 1, so only one of a and b can pair.
    Animal* a = breeder(first, 0, 1.0);
    Animal* x = breeder(second, 0, 1.0);  // another species: no mate for it
    Animal* b = breeder(first, 0, 1.0);
    Animal* c = breeder(first, 1, 1.0);

    const unsigned int seed = 99;
    // Replays the cell's shuffle of its REPRODUCING container with the same seed.
    std::vector<Animal*> shuffled = cell->getAnimals(REPRODUCING);
    AdditiveFeedbackGenerator integers(seed);
    for (std::size_t k = 1; k < shuffled.size(); ++k) {
        std::swap(shuffled[k], shuffled[static_cast<std::size_t>(integers.next()) % (k + 1)]);
    }
    Animal* parent1 = nullptr;
    Animal* waiting = nullptr;
    // Whichever of a and b comes first in shuffled order becomes parent 1; the other waits.
    for (Animal* an : shuffled) {
        if (an == a || an == b) {
            (parent1 == nullptr ? parent1 : waiting) = an;
        }
    }

    // Reseeded just before breeding, so the cell shuffles exactly as replayed above.
    tw.world().random().reseed(seed);
    breed(cell, 7, out.str());

    EXPECT_EQ(cell->getAnimals(ACTIVE), (std::vector<Animal*>{parent1, c}));
    // The unpaired stay REPRODUCING after the pairs, with the first species' breeder before x.
    EXPECT_EQ(cell->getAnimals(REPRODUCING), (std::vector<Animal*>{waiting, x}));
    EXPECT_EQ(waiting->getRepCount(), 0);
    // Still the 0.5 reserve plus one egg, so no energy was taken.
    EXPECT_DOUBLE_EQ(waiting->getTrait(ENERGY_TANK), 1.5);
    EXPECT_EQ(x->getRepCount(), 0);
    ASSERT_EQ(cell->getAnimals(UNBORN).size(), 2u);
    for (Animal* child : cell->getAnimals(UNBORN)) {
        EXPECT_EQ(child->getID_prt1(), parent1->getId());
        EXPECT_EQ(child->getID_prt2(), c->getId());
    }
}

TEST_F(Breeding, MatesMustShareSpeciesAndCell) {
    Animal* female = breeder(first, 0, 1.0);
    Animal* alienMale = breeder(second, 1, 1.0);
    Animal* neighbourMale = breeder(first, 1, 1.0, tw.cell(1, 0, 0));
    // Each cell breeds alone: here the female meets only a male of another species, and the
    // neighbour male has no partner in his cell.
    breed(cell, 2, out.str());
    breed(tw.cell(1, 0, 0), 2, out.str());
    for (Animal* an : {female, alienMale, neighbourMale}) {
        EXPECT_EQ(an->getLifeStage(), REPRODUCING);
        EXPECT_EQ(an->getRepCount(), 0);
    }
    EXPECT_EQ(cell->getAnimals(REPRODUCING).size(), 2u);
    EXPECT_EQ(tw.cell(1, 0, 0)->getAnimals(REPRODUCING), std::vector<Animal*>{neighbourMale});
    EXPECT_TRUE(cell->getAnimals(UNBORN).empty());
    EXPECT_TRUE(tw.cell(1, 0, 0)->getAnimals(UNBORN).empty());
}

TEST_F(Breeding, AcceptedChildrenAreLoggedMappedAndAdjustedRejectedOnesDiscarded) {
    // The first species' children all fail: energy maps to [1, 2] above its limit.
    first->addTraitMaxLimit("energy_tank", 0.5);
    breeder(first, 0, 1.0);
    breeder(first, 1, 1.0);
    Animal* q1 = breeder(second, 0, 2.0);
    Animal* q2 = breeder(second, 1, 1.0);
    const int firstId = Animal::animalID;

    breed(cell, 10, out.str());

    // Species are served in the world's order: the rejected clutch used 2 identifiers.
    const std::vector<Animal*>& eggs = cell->getAnimals(UNBORN);
    // Only the second species' clutch survives: q1's 2 + q2's 1 = 3 eggs, all of them logged.
    ASSERT_EQ(eggs.size(), 3u);
    const std::vector<std::string> log = readLines(out.file("animal_constitutive_traits.txt"));
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 0; i < eggs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "child " << i);
        const Animal* e = eggs[i];
        EXPECT_EQ(e->getId(), firstId + 2 + static_cast<int>(i));
        EXPECT_EQ(e->getSpecies(), second);
        // Mapped onto [1, 2] and adjusted: the hatching day is the rounded
        // development time (factor 1 at 15 degrees) plus the laying day.
        EXPECT_GE(e->getPhenoIni(), 1.0);
        EXPECT_LE(e->getPhenoIni(), 2.0);
        EXPECT_DOUBLE_EQ(e->getTrait(PHENO), std::round(e->getPhenoIni()) + 10.0);
        // Adjustment turns the reserve ratio into energy in proportion to body size.
        EXPECT_DOUBLE_EQ(e->getTrait(ENERGY_TANK), e->getBaseEnergyTank() * e->getTrait(BODY_SIZE));

        const std::vector<std::string> f = splitTabs(log[i]);
        // There are 19 fields once splitTabs drops the line's trailing tab.
        ASSERT_EQ(f.size(), 19u);
        EXPECT_EQ(log[i].back(), '\t');
        EXPECT_EQ(f[0], text(e->getId()));
        EXPECT_EQ(f[1], "Alienus");
        // Both generation numbers are 1, as for children of the initial population.
        EXPECT_EQ(f[2], "1");
        EXPECT_EQ(f[3], "1");
        EXPECT_EQ(f[4], text(q1->getId()));
        EXPECT_EQ(f[5], text(q2->getId()));
        EXPECT_EQ(f[6], text(e->getBaseEnergyTank())) << "the reserve ratio, before adjustment";
        EXPECT_EQ(f[8], text(e->getPhenoIni())) << "the unrounded development time";
        EXPECT_EQ(f[9], text(e->getTrait(BODY_SIZE)));
    }
    // Nothing is written to the genetics log in this run.
    EXPECT_TRUE(readLines(out.file("animal_genetics.txt")).empty());
}

TEST_F(Breeding, UnopenableLogsLoseTheLogButStillMapAndAdjustTheClutch) {
    breeder(first, 0, 1.0);
    breeder(first, 1, 1.0);
    breeder(second, 0, 1.0);
    breeder(second, 1, 0.0);
    testing::internal::CaptureStderr();
    // A path under a directory that does not exist, so both logs fail to open.
    breed(cell, 3, out.file("missing/dir"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "the run reports the logs once, when it opens them";
    const std::vector<Animal*>& eggs = cell->getAnimals(UNBORN);
    ASSERT_EQ(eggs.size(), 3u);
    for (const Animal* e : eggs) {
        // A probe with the egg's chromosomes, mapped and adjusted by hand, shows the traits the
        // egg should have.
        Animal probe(e->getChromosomes(), cell, 3, 0, 0, -1, -1, e->getSpecies(), 0, DOES_NOT_HUNT, 1);
        // The egg was accepted, so its chromosomes must map within the limits again.
        ASSERT_TRUE(probe.interpolateTraits());
        probe.adjustTraits();
        EXPECT_EQ(e->getTraits().toVector(), probe.getTraits().toVector()) << "mapped and adjusted as if logged";
        EXPECT_EQ(e->getBaseBodySize(), probe.getBaseBodySize());
        EXPECT_EQ(e->getDateEgg(), 3);
    }
    // All four breeders paired and went back to ACTIVE; the clutches were 1 + 1 and 1 + 0.
    EXPECT_EQ(cell->getAnimals(ACTIVE).size(), 4u);
}
