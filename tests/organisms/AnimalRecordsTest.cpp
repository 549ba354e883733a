/*
 * Tests the text records an animal writes: the 33-column table line from the stream operator, the
 * traits, genetics and voracity lines, a cell's animal listing and the per-day table files written
 * across the grid. The Records fixture builds a small world with one non-hunting species. Its
 * detailed() helper places an animal whose every table field has a value that can be told apart.
 * The expected strings are therefore spelled out field by field, so a reordered, missing or extra
 * column makes a test fail.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "numerics/ConfigError.h"
#include "organisms/Animal.h"
#include "support/TempDir.h"
#include "support/TextTables.h"
#include "support/TinyWorld.h"

namespace {

// Thirty-three column names, one per value in an animal's table line; the header itself is not
// tab-terminated, unlike the animal lines.
const char* const kTableHeader =
    "id\tspecies\tx\ty\tz\tstate\tinstar\tpheno_ini\tdate_egg\tage_first_rep\trep_count\tfecundity\tdate_death\t"
    "g_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\tencounters_pred\tglobal_pred_encs\tdays_digest\tenergy\tgrowth\t"
    "pheno\tbody\tassim\tvor\tspeed\tsearch\tmet\tvorQ10\tspdQ10\tsrchQ10\te_met";

// Traits written with six significant digits.
const std::vector<double> kTraits = {0.125, 1.25, 14, 0.05, 0.6, 0.0123456789, 2.5, 16, 0.75, 1.5, 2, 3, 0.6};
// Default stream precision gives six significant digits, so 0.0123456789 appears as 0.0123457;
// every value, including the last, is followed by a tab.
const char* const kTraitsText = "0.125\t1.25\t14\t0.05\t0.6\t0.0123457\t2.5\t16\t0.75\t1.5\t2\t3\t0.6\t";

class Records : public ::testing::Test {
protected:
    // The grid must hold every coordinate used below, up to (2, 1, 1).
    Records() : tw(3, 2, 2, 15.0f) {
        species = tw.addAnimalSpecies("Folsomia candida", DOES_NOT_HUNT);
        tw.finishSpecies();
    }

    // An animal in cell (x 2, y 1, z 0) with every table field set to a
    // distinguishable value.
    Animal* detailed() {
        // The expected table line shows where each constructor argument lands: 4 is date_egg, 2
        // and 3 are the g_numb columns, 10 and 11 the ID columns, and the final 2 the instar.
        TerrainCell* c = tw.cell(2, 1, 0);
        Animal* a = new Animal(species->getChromosomesGenerator().getChromosomes(tw.world().random()), c, 4, 2, 3, 10, 11, species, 1,
                               DOES_NOT_HUNT, 2);
        // Every trait gets a defined value before adjustTraits and the breeding calls read them.
        for (unsigned int i = 0; i < kTraits.size(); ++i) {
            a->setTrait(i, 0.5);
        }
        a->setTrait(PHENO, 2.5);
        a->adjustTraits();  // pheno_ini 2.5
        // Gives a reserve of 2.0 per unit of body; with the species settings below, preBreeding
        // yields fecundity 2.
        a->setTrait(ENERGY_TANK, 0.5 + 2 * 0.75);
        a->setTrait(BODY_SIZE, 1.0);
        species->setDeadlyTank(0.25);
        species->setKeepForSurv(2.0);
        a->preBreeding();  // reserve 0.5, eggs of 0.75: fecundity 2
        // Records age_first_rep 5 and rep_count 1 in the table.
        a->postBreeding(5);
        // STARVED prints as state 2.
        a->setLifeStage(STARVED);
        a->setDateOfDeath(6);
        // Three events (40, 41, 40) give global_pred_encs 3, while setEncountersWithPredators
        // overwrites the daily count to 1.
        a->incrementEncountersWithPredator(40);
        a->incrementEncountersWithPredator(41);
        a->incrementEncountersWithPredator(40);
        a->setEncountersWithPredators(1);
        // The final traits are written after breeding so the trait columns print exactly
        // kTraitsText; pheno_ini, fecundity and the other fields set earlier keep their values.
        for (unsigned int i = 0; i < kTraits.size(); ++i) {
            a->setTrait(i, kTraits[i]);
        }
        // Puts the animal in the cell's list so listings that walk cells include it.
        c->addAnimal(a);
        return a;
    }

    TinyWorld tw;
    AnimalSpecies* species;
    TempDir dir;
};

}  // namespace

// The stream operator writes no newline; each of the 33 values ends in a tab, so the tab count
// equals the column count.
TEST_F(Records, TheTableLineHas33TabTerminatedValuesInColumnOrder) {
    Animal* a = detailed();
    std::ostringstream os;
    os << *a;
    const std::string expected = std::to_string(a->getId()) +
                                 "\tFolsomia candida\t2\t1\t0\t2\t2\t2.5\t4\t5\t1\t2\t6\t2\t3\t10\t11\t1\t3\t0\t" +
                                 kTraitsText;
    EXPECT_EQ(os.str(), expected);
    std::size_t tabs = 0;
    for (char ch : os.str()) {
        tabs += ch == '\t';
    }
    EXPECT_EQ(tabs, 33u);
    EXPECT_EQ(os.str().back(), '\t');
}

// printTraits writes id, species, the two g_numb values, the two ID values and the traits, then a
// newline.
TEST_F(Records, TraitsGeneticsAndVoracityRecords) {
    Animal* a = detailed();
    const std::string id = std::to_string(a->getId());

    std::ostringstream traits;
    a->printTraits(traits);
    EXPECT_EQ(traits.str(), id + "\tFolsomia candida\t2\t3\t10\t11\t" + kTraitsText + "\n");

    std::ostringstream genetics;
    // Alleles are written pair by pair, first chromosome before second, each followed by a tab.
    a->printGenetics(genetics);
    std::ostringstream alleles;
    for (const auto& pair : a->getChromosomes()) {
        for (const Chromosome* c : {&pair.first, &pair.second}) {
            for (double v : c->getAlleles()) {
                alleles << v << "\t";
            }
        }
    }
    EXPECT_EQ(genetics.str(), id + "\tFolsomia candida\t2\t3\t10\t11\t" + alleles.str() + "\n");
    // 13 pairs × 2 chromosomes × 4 loci alleles after the six identity fields.
    std::size_t tabs = 0;
    for (char ch : genetics.str()) {
        tabs += ch == '\t';
    }
    EXPECT_EQ(tabs, 6u + 13u * 2u * 4u);

    a->setFoodMass(0.25);
    a->setCellsMovedToday(7);
    std::ostringstream voracities;
    a->printVoracities(voracities);
    // After id and species come 2 and 2, then 0.0123457 and 16, which are kTraits[5] and
    // kTraits[7], with food mass 0.25 and cells moved 7 between them.
    EXPECT_EQ(voracities.str(), id + "\tFolsomia candida\t2\t2\t0.0123457\t0.25\t0\t7\t0\t16\t\n");
}

// Animals are added in mixed stage order; printAnimals must write each stage's list in stage-index
// order, one animal per line.
TEST_F(Records, ACellListsItsAnimalsGroupedByStateInContainerOrder) {
    TerrainCell* c = tw.cell(0, 0, 0);
    std::vector<Animal*> byStage;
    for (LifeStage stage : {SENESCED, ACTIVE, UNBORN, REPRODUCING, ACTIVE, STARVED, BACKGROUND, PREDATED, UNBORN}) {
        tw.addAnimal(c, species, stage, TinyWorld::defaultTraits());
    }
    std::ostringstream os;
    c->printAnimals(os);
    std::ostringstream expected;
    for (unsigned int stage = 0; stage < NUMBER_OF_LIFE_STAGES; ++stage) {
        for (const Animal* a : c->getAnimals(stage)) {
            expected << *a << "\n";
        }
    }
    EXPECT_EQ(os.str(), expected.str());
    std::vector<unsigned int> states;
    std::istringstream lines(os.str());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string f;
        for (int i = 0; i < 6; ++i) {
            std::getline(fields, f, '\t');
        }
        // The sixth tab-separated field of each line is the state.
        states.push_back(static_cast<unsigned int>(std::stoul(f)));
    }
    // Two ACTIVE and two UNBORN animals give the paired 0 and 1; the rising sequence shows the
    // lines are grouped by state.
    EXPECT_EQ(states, (std::vector<unsigned int>{0, 0, 1, 1, 2, 3, 4, 5, 6}));
}

// Mode 1 writes animals_each_day_end/animals_day_<day>.txt: the header, then the animals cell by
// cell with x varying fastest, then y, then z.
TEST_F(Records, TheDailyTableVisitsCellsByDepthThenLengthThenWidth) {
    tw.world().setOutputDirectory(dir.str());
    std::vector<Animal*> placed;
    // Added in an order that differs from the grid's.
    const unsigned int coords[][3] = {{1, 1, 1}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const auto& xyz : coords) {
        placed.push_back(tw.addAnimal(tw.cell(xyz[0], xyz[1], xyz[2]), species, ACTIVE, TinyWorld::defaultTraits()));
    }
    tw.world().printAnimalsAlongCells(12, 1);
    const std::vector<std::string> lines = readLines(dir.str() + "/animals_each_day_end/animals_day_12.txt");
    std::vector<std::string> expected = {kTableHeader};
    for (int i : {4, 1, 2, 3, 0}) {  // (0,0,0), (2,0,0), (0,1,0), (0,0,1), (1,1,1)
        std::ostringstream os;
        os << *placed[i];
        expected.push_back(os.str());
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(Records, TheDailyTableFileNamesAndItsFailures) {
    tw.world().setOutputDirectory(dir.str());
    // An empty world still yields a file holding only the header.
    tw.world().printAnimalsAlongCells(0, 1);
    EXPECT_EQ(readLines(dir.str() + "/animals_each_day_end/animals_day_0.txt"), std::vector<std::string>{kTableHeader});
    // Mode 0 writes under animals_each_day_start instead, and nothing goes to the end directory.
    tw.world().printAnimalsAlongCells(3, 0);
    EXPECT_TRUE(boost::filesystem::exists(dir.str() + "/animals_each_day_start/animals_day_3.txt"));
    EXPECT_FALSE(boost::filesystem::exists(dir.str() + "/animals_each_day_end/animals_day_3.txt"));

    // A file of the same name is replaced.
    tw.addAnimal(tw.cell(0, 0, 0), species, UNBORN, TinyWorld::defaultTraits());
    tw.world().printAnimalsAlongCells(0, 1);
    // Header plus one animal: the old file is overwritten, not appended to.
    EXPECT_EQ(readLines(dir.str() + "/animals_each_day_end/animals_day_0.txt").size(), 2u);

    // A table that cannot be written ends the run with the file's name.
    boost::filesystem::remove_all(dir.str() + "/animals_each_day_end");
    const std::string lost = dir.str() + "/animals_each_day_end/animals_day_1.txt";
    try {
        // The directory is not recreated, so opening the file fails and raises a ConfigError whose
        // message is the path followed by the system error text.
        tw.world().printAnimalsAlongCells(1, 1);
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.exitStatus(), 1);
        EXPECT_EQ(std::string(e.what()), lost + ": No such file or directory");
    }
}
