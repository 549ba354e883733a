/*
 * Checks the cell's daily activation. Eggs in the UNBORN container whose truncated hatching day
 * has come move to ACTIVE, with that day as their molt day. The ACTIVE container is then shuffled
 * with the world's integer generator, even when nothing hatched. Expected orders come from
 * replaying the shuffle with a fresh generator of the same seed, so the world is reseeded right
 * before activateAnimals and nothing may draw in between. Eggs built with adjustTraits hold in
 * PHENO their laying day plus their rounded development time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "organisms/Animal.h"
#include "support/TinyWorld.h"

namespace {

// The shuffle every cell applies to its active animals: element k is
// exchanged with element next() % (k + 1) of the integer generator, for
// k = 1 .. size - 1.
std::vector<Animal*> shuffledWithSeed(std::vector<Animal*> v, unsigned int seed) {
    AdditiveFeedbackGenerator integers(seed);
    for (std::size_t k = 1; k < v.size(); ++k) {
        // j lies in [0, k]; with fewer than two elements no number is drawn.
        std::size_t j = static_cast<std::size_t>(integers.next()) % (k + 1);
        std::swap(v[k], v[j]);
    }
    return v;
}

class Activation : public ::testing::Test {
protected:
    Activation() : tw(1, 1, 1, 15.0f) {
        species = tw.addAnimalSpecies("Ovipara", DOES_NOT_HUNT);
        cell = tw.cell(0, 0, 0);
    }
    // PHENO holds the hatching day directly, since these eggs are never adjusted.
    Animal* egg(double hatchingDay) {
        Animal* a = tw.addAnimal(cell, species, UNBORN, TinyWorld::defaultTraits());
        a->setTrait(PHENO, hatchingDay);
        return a;
    }
    TinyWorld tw;
    AnimalSpecies* species;
    TerrainCell* cell;
};

}  // namespace

TEST_F(Activation, ReadyEggsJoinTheActiveAnimalsWhichAreShuffledWithRand) {
    Animal* old1 = tw.addAnimal(cell, species, ACTIVE, TinyWorld::defaultTraits());
    Animal* old2 = tw.addAnimal(cell, species, ACTIVE, TinyWorld::defaultTraits());
    Animal* ready1 = egg(3.0);
    Animal* later1 = egg(4.0);
    Animal* ready2 = egg(3.9);  // truncated to 3
    // A negative hatching day is long past, so this egg hatches too.
    Animal* ready3 = egg(-1.0);
    Animal* later2 = egg(9.0);

    const unsigned int seed = 4242;
    // Old actives come first, then the ready eggs in UNBORN order; later eggs are left out.
    const std::vector<Animal*> expected = shuffledWithSeed({old1, old2, ready1, ready2, ready3}, seed);
    tw.world().random().reseed(seed);
    cell->activateAnimals(3);

    EXPECT_EQ(cell->getAnimals(ACTIVE), expected);
    // The eggs left behind keep their relative order.
    EXPECT_EQ(cell->getAnimals(UNBORN), (std::vector<Animal*>{later1, later2}));
    for (Animal* a : {ready1, ready2, ready3}) {
        EXPECT_EQ(a->getLifeStage(), ACTIVE);
        // The molt day is the activation day, not each egg's own 3.9 or -1.
        EXPECT_EQ(a->getDayOfLastMolt(), 3);
    }
    EXPECT_EQ(later1->getLifeStage(), UNBORN);
    EXPECT_EQ(later1->getDayOfLastMolt(), -1);
}

TEST_F(Activation, AnActiveContainerIsShuffledEvenWhenNoEggHatches) {
    std::vector<Animal*> before;
    for (int i = 0; i < 6; ++i) {
        before.push_back(tw.addAnimal(cell, species, ACTIVE, TinyWorld::defaultTraits()));
    }
    const unsigned int seed = 17;
    const std::vector<Animal*> expected = shuffledWithSeed(before, seed);
    // Rejects a seed whose shuffle is the identity, which would let an unshuffled container pass.
    ASSERT_NE(expected, before) << "pick a seed that changes the order";
    tw.world().random().reseed(seed);
    cell->activateAnimals(0);
    EXPECT_EQ(cell->getAnimals(ACTIVE), expected);
    // The draw after activation shows how many draws the shuffle consumed.
    const int afterShuffle = tw.world().random().integers.next();
    // Exactly size - 1 = 5 draws were made.
    AdditiveFeedbackGenerator replay(seed);
    for (int i = 0; i < 5; ++i) {
        replay.next();
    }
    EXPECT_EQ(replay.next(), afterShuffle);
}

TEST_F(Activation, AnEggLaidOnDay10WithPheno3AndAHalfHatchesOnDay14) {
    Animal* e = new Animal(species->getChromosomesGenerator().getChromosomes(tw.world().random()), cell, 10, 1, 1, 0, 1, species, 0,
                           DOES_NOT_HUNT, 1);
    std::vector<double> t = TinyWorld::defaultTraits();
    for (unsigned int i = 0; i < t.size(); ++i) {
        e->setTrait(i, t[i]);
    }
    e->setTrait(PHENO, 3.5);
    // Makes PHENO the hatching day 10 + round(3.5) = 14.
    e->adjustTraits();
    cell->addAnimal(e);
    // Days 11 to 13 come before day 14, so the egg stays UNBORN each time.
    for (int day = 11; day <= 13; ++day) {
        cell->activateAnimals(day);
        EXPECT_EQ(e->getLifeStage(), UNBORN) << "day " << day;
    }
    cell->activateAnimals(14);
    EXPECT_EQ(e->getLifeStage(), ACTIVE);
    EXPECT_EQ(cell->getAnimals(ACTIVE), std::vector<Animal*>{e});
    EXPECT_TRUE(cell->getAnimals(UNBORN).empty());
}

TEST_F(Activation, AnEggLaidOnDay10WhosePhenoRoundsToZeroHatchesOnDay11) {
    // Laid by the breeding of day 10, after that day's activation had run.
    Animal* e = new Animal(species->getChromosomesGenerator().getChromosomes(tw.world().random()), cell, 10, 1, 1, 0, 1, species, 0,
                           DOES_NOT_HUNT, 1);
    std::vector<double> t = TinyWorld::defaultTraits();
    for (unsigned int i = 0; i < t.size(); ++i) {
        e->setTrait(i, t[i]);
    }
    e->setTrait(PHENO, 0.4);
    e->adjustTraits();
    // round(0.4) = 0 gives hatching day 10, which is already past when day 11's activation runs,
    // so the egg hatches then with molt day 11.
    EXPECT_DOUBLE_EQ(e->getTrait(PHENO), 10.0);
    cell->addAnimal(e);
    cell->activateAnimals(11);
    EXPECT_EQ(e->getLifeStage(), ACTIVE);
    EXPECT_EQ(e->getDayOfLastMolt(), 11);
}
