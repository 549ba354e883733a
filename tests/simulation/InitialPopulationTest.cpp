/*
 * Exercises World::initializeAnimals on a 3 × 2 × 2 TinyWorld with two hand-tuned species. It
 * checks how many animals each instar gets, their creation order and genders, and their founder
 * traits. It also checks that each animal's position and genome are drawn from the generators in a
 * fixed order, that trait logs are written to the output directory, and that a log that cannot be
 * opened aborts the build. The fixture sets up the species once. Then run() reseeds and records
 * Animal::animalID before building, so an animal's id minus firstId is its creation index.
 */
#include <gtest/gtest.h>

#include "numerics/ConfigError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "support/TempDir.h"
#include "support/TextTables.h"
#include "support/TinyWorld.h"

namespace {

const char* const kTraitsHeader =
    "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\tenergy\tgrowth\tpheno\tbody\tassim\tvor\tspeed\tsearch\t"
    "met\tvorQ10\tspdQ10\tsrchQ10\te_met\t";
// After the initial population is created, the genetics log holds only this header.
const char* const kGeneticsHeader = "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\t";

// A 3 × 2 × 2 world at 25 degrees with two species:
//  - "Primus", four instars whose initial entries are 4.4, 2.2, 1.1 and 0.55
//    (4, 2, 1 and 0 individuals), Q10phenology 3;
//  - "Secundus", two instars of 2.9 each (2 and 2 individuals).
class InitialPopulation : public ::testing::Test {
protected:
    InitialPopulation() : tw(3, 2, 2, 25.0f) {
        // Species are added in this order, and the animals are created in the same order.
        primus = tw.addAnimalSpecies("Primus", DOES_NOT_HUNT);
        secundus = tw.addAnimalSpecies("Secundus", ACTIVE_HUNTING);
        // Unit allometry: each instar's density is 2^(-1) of the previous one
        // when the mass grows by 2^(4/3) per instar.
        populate(primus, 4, std::pow(2.0, 4.0 / 3.0), 4.4);
        populate(secundus, 2, 1.0, 2.9);
        primus->setQ10phenology(3.0);
        // This is called only after every species is configured, so that it sees their final
        // settings.
        tw.finishSpecies();
    }

    // Sets unit allometry and the per-instar density growth, then computes the unscaled initial
    // densities. The ecosystem size is chosen as firstEntry divided by the first density, so that
    // after scaling by 1 the first entry becomes firstEntry exactly.
    static void populate(AnimalSpecies* s, int instars, double growth, double firstEntry) {
        s->setNumberOfInstars(instars);
        s->setA(1.0);
        s->setB(1.0);
        s->setForControlingDryBodyMass(1.0);
        s->setForDensitiesGrowth(growth);
        s->setForDensitiesEggSize(0.01);
        s->setInitialPopulation();
        s->setEcosystemSize(firstEntry / s->getInitialPopulation()[0]);
        s->scaleInitialPopulation(1);
    }

    // Every animal of the world, by identifier.
    std::map<int, Animal*> census() {
        std::map<int, Animal*> all;
        for (TerrainCell* c : tw.world().getCells()) {
            for (unsigned int stage = 0; stage < NUMBER_OF_LIFE_STAGES; ++stage) {
                for (Animal* a : c->getAnimals(stage)) {
                    all[a->getId()] = a;
                }
            }
        }
        return all;
    }

    // Reseeding makes the draws replayable with RandomGenerators(seed). firstId is taken before
    // the build so that ids can be turned back into creation indexes.
    void run(const std::string& directory, unsigned int seed = 2024) {
        tw.world().setOutputDirectory(directory);
        tw.world().random().reseed(seed);
        firstId = Animal::animalID;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        tw.world().initializeAnimals();
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    struct Expected {
        AnimalSpecies* species;
        int instar;
        unsigned int gender;
    };
    // Each entry yields its integer part: Primus 4, 2, 1 and 0 (the fourth instar is absent), then
    // Secundus 2 and 2. Genders alternate from 0 and start over at 0 for Secundus.
    std::vector<Expected> expectedOrder() const {
        return {{primus, 1, 0},   {primus, 1, 1},   {primus, 1, 0}, {primus, 1, 1},
                {primus, 2, 0},   {primus, 2, 1},   {primus, 3, 0}, {secundus, 1, 0},
                {secundus, 1, 1}, {secundus, 2, 0}, {secundus, 2, 1}};
    }

    TinyWorld tw;
    AnimalSpecies* primus;
    AnimalSpecies* secundus;
    TempDir dir;
    int firstId = 0;
    std::string out, err;
};

}  // namespace

TEST_F(InitialPopulation, CreatesTheIntegerPartOfEachEntryWithAlternatingGendersInCreationOrder) {
    // Confirms the set-up really produced fractional entries, which is what the truncation is
    // checked against.
    ASSERT_NEAR(primus->getInitialPopulation()[3], 0.55, 1e-9);
    ASSERT_NEAR(secundus->getInitialPopulation()[1], 2.9, 1e-9);
    run(dir.str());
    EXPECT_EQ(out, "Giving life to animals... DONE\n");
    EXPECT_EQ(err, "");

    const std::map<int, Animal*> all = census();
    const std::vector<Expected> expected = expectedOrder();
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "animal " << i);
        // Ids must be consecutive from firstId with no gaps.
        ASSERT_EQ(all.count(firstId + static_cast<int>(i)), 1u);
        const Animal* a = all.at(firstId + static_cast<int>(i));
        EXPECT_EQ(a->getSpecies(), expected[i].species);
        EXPECT_EQ(a->getInstar(), expected[i].instar);
        EXPECT_EQ(a->getGender(), expected[i].gender);
        EXPECT_EQ(a->getLifeStage(), UNBORN);
        EXPECT_EQ(a->getHuntingMode(), expected[i].species->getDefaultHuntingMode());
        // Founders have no parents, so the parent genome counts are 0 and the parent ids are -1.
        EXPECT_EQ(a->getG_numb_prt1(), 0);
        EXPECT_EQ(a->getG_numb_prt2(), 0);
        EXPECT_EQ(a->getID_prt1(), -1);
        EXPECT_EQ(a->getID_prt2(), -1);
        if (expected[i].instar == 1) {
            // For instar 1, PHENO is the rounded phenoIni times the Q10 factor, rounded again. For
            // example, a phenoIni of 4.6 rounds to 5, which gives 15 for Primus and 5 for
            // Secundus.
            const double factor = expected[i].species == primus ? 3.0 : 1.0;
            EXPECT_EQ(a->getDateEgg(), 0);
            EXPECT_DOUBLE_EQ(a->getTrait(PHENO), std::round(std::round(a->getPhenoIni()) * factor));
        } else {
            // Animals starting past instar 1 have no egg date and no development time.
            EXPECT_EQ(a->getDateEgg(), -1);
            EXPECT_DOUBLE_EQ(a->getTrait(PHENO), -1.0);
            // With unit allometry each earlier moult multiplies the dry mass by growth.
            EXPECT_NEAR(a->getTrait(BODY_SIZE),
                        a->getBaseBodySize() * std::pow(a->getTrait(GROWTH), expected[i].instar - 1), 1e-12);
            // The reserve scales with the grown body size, not with the base size.
            EXPECT_NEAR(a->getTrait(ENERGY_TANK), a->getBaseEnergyTank() * a->getTrait(BODY_SIZE), 1e-12);
        }
    }
}

// The position must be drawn before the genome. Swapping the two, or drawing y before x, would
// shift every later draw, and this replay would then disagree.
TEST_F(InitialPopulation, DrawsThePositionXYZAndThenTheGenomeOfEachAnimal) {
    const unsigned int seed = 777;
    run(dir.str(), seed);
    const std::map<int, Animal*> all = census();
    const std::vector<Expected> expected = expectedOrder();
    RandomGenerators replay(seed);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "animal " << i);
        // Each coordinate is a uniform draw scaled by that axis's size and truncated, for example
        // 0.7 × 3 giving x = 2.
        const int x = static_cast<int>(replay.uniforms.next() * 3);
        const int y = static_cast<int>(replay.uniforms.next() * 2);
        const int z = static_cast<int>(replay.uniforms.next() * 2);
        const Genome genome = expected[i].species->getChromosomesGenerator().getChromosomes(replay);
        const Animal* a = all.at(firstId + static_cast<int>(i));
        // Comparing the cell pointer also covers y, which is not checked on its own.
        EXPECT_EQ(a->getCell(), tw.cell(x, y, z));
        EXPECT_EQ(a->getCell()->getX(), x);
        EXPECT_EQ(a->getCell()->getZ(), z);
        ASSERT_EQ(a->getChromosomes().size(), genome.size());
        for (std::size_t p = 0; p < genome.size(); ++p) {
            EXPECT_EQ(a->getChromosomes()[p].first.getAlleles(), genome[p].first.getAlleles());
            EXPECT_EQ(a->getChromosomes()[p].second.getAlleles(), genome[p].second.getAlleles());
        }
    }
}

TEST_F(InitialPopulation, LogsTheMappedTraitsAndMapsTheObservedExtremesOntoTheRestrictedRange) {
    run(dir.str());
    const std::map<int, Animal*> all = census();
    // The genetics log has no rows yet; only the constitutive traits log gets one line per animal.
    const std::vector<std::string> genetics = readLines(dir.file("animal_genetics.txt"));
    EXPECT_EQ(genetics, std::vector<std::string>{kGeneticsHeader});
    const std::vector<std::string> traits = readLines(dir.file("animal_constitutive_traits.txt"));
    ASSERT_EQ(traits.size(), all.size() + 1);
    EXPECT_EQ(traits[0], kTraitsHeader);

    // Genetic values, recomputed from each animal's genome.
    std::map<int, std::vector<double>> genetic;
    for (const auto& entry : all) {
        // A probe animal built from the same chromosomes gives the genetic trait values before
        // they are mapped onto the restricted range.
        Animal probe(entry.second->getChromosomes(), nullptr, 0, 0, 0, -1, -1, entry.second->getSpecies(), 0, 0, 1);
        genetic[entry.first] = probe.getTraits().toVector();
    }
    for (AnimalSpecies* s : {primus, secundus}) {
        for (unsigned int t = 0; t < 13; ++t) {
            SCOPED_TRACE(testing::Message() << s->getScientificName() << " trait " << t);
            // -1 means no animal has been found yet. Strict comparisons keep the earliest animal
            // when several share the extreme value.
            int lowest = -1, highest = -1;
            for (const auto& entry : all) {
                if (entry.second->getSpecies() != s) {
                    continue;
                }
                const double v = genetic[entry.first][t];
                if (lowest < 0 || v < genetic[lowest][t]) {
                    lowest = entry.first;
                }
                if (highest < 0 || v > genetic[highest][t]) {
                    highest = entry.first;
                }
            }
            // The species records the extremes it observed among its own founders only.
            EXPECT_DOUBLE_EQ(s->getMinObservedTrait(t), genetic[lowest][t]);
            EXPECT_DOUBLE_EQ(s->getMaxObservedTrait(t), genetic[highest][t]);
            // The log's line of an animal is line 1 + its creation index.
            EXPECT_EQ(splitTabs(traits[1 + lowest - firstId])[6 + t], "1");
            EXPECT_EQ(splitTabs(traits[1 + highest - firstId])[6 + t], "2");
        }
    }
    for (const auto& entry : all) {
        const Animal* a = entry.second;
        const std::vector<std::string> f = splitTabs(traits[1 + a->getId() - firstId]);
        ASSERT_EQ(f.size(), 19u);
        EXPECT_EQ(f[0], text(a->getId()));
        EXPECT_EQ(f[1], a->getSpecies()->getScientificName());
        // The four parent columns joined together give "00-1-1", the founder values 0, 0, -1 and
        // -1.
        EXPECT_EQ(f[2] + f[3] + f[4] + f[5], "00-1-1");
        EXPECT_EQ(f[6], text(a->getBaseEnergyTank())) << "reserve per unit of body, before adjustment";
        EXPECT_EQ(f[8], text(a->getPhenoIni())) << "the unrounded development time";
        EXPECT_EQ(f[7], text(a->getTrait(GROWTH)));
    }
}

// A log that cannot be opened is a failed write: the run stops with status 1
// and the file's name instead of going on with a silent gap in the record.
TEST_F(InitialPopulation, AnUnopenableLogStopsTheBuildNamingTheFile) {
    // The output directory is deleted after being set, so the first log cannot be opened.
    const std::string gone = dir.file("out");
    tw.world().setOutputDirectory(gone);
    boost::filesystem::remove_all(gone);
    tw.world().random().reseed(1);
    testing::internal::CaptureStdout();
    try {
        tw.world().initializeAnimals();
        ADD_FAILURE() << "the build went on without its logs";
    } catch (const ConfigError& e) {
        // A failed write exits with status 1, unlike the 255 of configuration refusals, and the
        // message names the genetics log by its full path.
        EXPECT_EQ(e.exitStatus(), 1);
        EXPECT_NE(std::string(e.what()).find(gone + "/animal_genetics.txt"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStdout();
    // The failed build must not recreate the deleted directory.
    EXPECT_FALSE(boost::filesystem::exists(gone));
}
