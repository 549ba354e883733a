/*
 * Checks what the World writes out: a tab-separated extended daily summary, a predator-by-prey
 * matrix of predation events, and binary per-cell snapshots. The snapshots cover water, one fungus
 * species' biomass and one animal species' active count. Snapshot tests run on a 2 x 3 x 4 world
 * in a fresh temporary directory removed after each test, so every file holds 24 four-byte values,
 * 96 bytes, with x varying fastest. Each snapshot prints a progress line naming its file, and a
 * file that cannot be created ends the run with a ConfigError of exit status 1.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "numerics/ConfigError.h"
#include "support/TinyWorld.h"

namespace fs = boost::filesystem;

namespace {
// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, which
// the size assertions then catch.
std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
T valueAt(const std::vector<char>& bytes, std::size_t offset) {
    T v;
    // memcpy reads a value at any offset without alignment or aliasing concerns.
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Byte offset of cell (x, y, z) in a snapshot of a world of width 2, length 3.
std::size_t offsetOf(int x, int y, int z) { return 4 * ((z * 3 + y) * 2 + x); }

// Every placed animal gets default traits, since these tests never look at trait values.
std::vector<double> traits() { return TinyWorld::defaultTraits(); }
}  // namespace

// ---------------------------------------------------------------- extended daily summary

TEST(ExtendedDailySummary, OneLineWithFungusTotalsAndStageCounts) {
    // The line holds the day, then one biomass total per fungus species, then seven stage counts
    // per animal species, each field followed by a tab. Here F totals 1.5 + 2.25 = 3.75 and G
    // totals 0. P's counts 1, 2, 1, 0, 1, 0, 2 match one egg, two active, one reproducing, no
    // predated, one starved, no background and two senesced animals.
    TinyWorld tw(2, 2, 1);
    FungusSpecies* f = tw.addFungusSpecies("F");
    tw.addFungusSpecies("G");
    AnimalSpecies* p = tw.addAnimalSpecies("P", DOES_NOT_HUNT);
    tw.finishSpecies();
    tw.addFungus(tw.cell(0, 0, 0), f, 1.5f);
    tw.addFungus(tw.cell(1, 1, 0), f, 2.25f);
    tw.addAnimal(tw.cell(0, 0, 0), p, ACTIVE, traits());
    tw.addAnimal(tw.cell(1, 0, 0), p, ACTIVE, traits());
    tw.addAnimal(tw.cell(1, 0, 0), p, UNBORN, traits());
    tw.addAnimal(tw.cell(0, 1, 0), p, STARVED, traits());
    tw.addAnimal(tw.cell(0, 1, 0), p, REPRODUCING, traits());
    tw.addAnimal(tw.cell(1, 1, 0), p, SENESCED, traits());
    tw.addAnimal(tw.cell(1, 1, 0), p, SENESCED, traits());
    std::ostringstream out;
    tw.world().printExtendedDailySummary(out, 7);
    EXPECT_EQ(out.str(), "7\t3.75\t0\t1\t2\t1\t0\t1\t0\t2\t\n");
}

TEST(ExtendedDailySummary, CountsBySpeciesAndUsesDefaultNumberFormat) {
    TinyWorld tw(1, 1, 2);
    FungusSpecies* f = tw.addFungusSpecies("F");
    AnimalSpecies* a = tw.addAnimalSpecies("A", DOES_NOT_HUNT);
    AnimalSpecies* b = tw.addAnimalSpecies("B", SIT_AND_WAIT);
    tw.finishSpecies();
    // The total prints in default stream format, so 600000 + 400000 shows as 1e+06. A's seven
    // counts come before B's: A shows only its background animal, and B shows its active and its
    // predated ones.
    tw.addFungus(tw.cell(0, 0, 0), f, 600000.0f);
    tw.addFungus(tw.cell(0, 0, 1), f, 400000.0f);
    tw.addAnimal(tw.cell(0, 0, 0), b, ACTIVE, traits());
    tw.addAnimal(tw.cell(0, 0, 1), b, PREDATED, traits());
    tw.addAnimal(tw.cell(0, 0, 1), a, BACKGROUND, traits());
    std::ostringstream out;
    tw.world().printExtendedDailySummary(out, 0);
    EXPECT_EQ(out.str(), "0\t1e+06\t0\t0\t0\t0\t0\t1\t0\t0\t1\t0\t1\t0\t0\t0\t\n");
}

TEST(ExtendedDailySummary, WorldWithoutSpeciesWritesTheDayOnly) {
    TinyWorld tw(1, 1, 1);
    std::ostringstream out;
    // With no species, only the day and its tab remain.
    tw.world().printExtendedDailySummary(out, 12);
    EXPECT_EQ(out.str(), "12\t\n");
}

// ---------------------------------------------------------------- predation matrix

TEST(PredationMatrix, ExactBytesForZeroOneAndTwoSpecies) {
    {
        TinyWorld tw(1, 1, 1);
        std::ostringstream out;
        tw.world().printPredationEventsOnOtherSpeciesMatrix(out);
        // With no species, the header row is just a leading tab and no data rows follow.
        EXPECT_EQ(out.str(), "\t\n");
    }
    {
        TinyWorld tw(1, 1, 1);
        AnimalSpecies* a = tw.addAnimalSpecies("Lone hunter", SIT_AND_WAIT);
        tw.finishSpecies();
        // The matrix is a header row of names, then one row per predator with one count per prey.
        // A species preying on itself fills its own diagonal, here with 2.
        a->addPredationEventOnOtherSpecies(static_cast<int>(a->getID()));
        a->addPredationEventOnOtherSpecies(static_cast<int>(a->getID()));
        std::ostringstream out;
        tw.world().printPredationEventsOnOtherSpeciesMatrix(out);
        EXPECT_EQ(out.str(), "\tLone hunter\t\nLone hunter\t2\t\n");
    }
    {
        // A fungus species created in between: the counters are indexed by
        // species ID, not by position in the animal list.
        TinyWorld tw(1, 1, 1);
        AnimalSpecies* a = tw.addAnimalSpecies("A", ACTIVE_HUNTING);
        tw.addFungusSpecies("F");
        AnimalSpecies* b = tw.addAnimalSpecies("B", DOES_NOT_HUNT);
        tw.finishSpecies();
        // Three events of A on B put 3 in row A, column B. B hunts nothing, so its row is all
        // zeros.
        for (int i = 0; i < 3; ++i) a->addPredationEventOnOtherSpecies(static_cast<int>(b->getID()));
        std::ostringstream out;
        tw.world().printPredationEventsOnOtherSpeciesMatrix(out);
        EXPECT_EQ(out.str(), "\tA\tB\t\nA\t0\t3\t\nB\t0\t0\t\n");
    }
}

// ---------------------------------------------------------------- snapshots

class SnapshotTest : public testing::Test {
protected:
    void SetUp() override {
        // A unique name per test keeps runs from sharing files, and TearDown removes the directory
        // with everything written into it.
        dir = fs::temp_directory_path() / fs::unique_path("edaphon-snapshots-%%%%-%%%%-%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    // Width 2, length 3, depth 4.
    TinyWorld tw{2, 3, 4};
};

TEST_F(SnapshotTest, WaterIsOneFloatPerCellInStorageOrder) {
    for (TerrainCell* c : tw.world().getCells()) {
        // The value encodes the coordinates as x + 10y + 100z + 0.5, so a misplaced cell shows up.
        // For example, the last cell (1, 2, 3) holds 321.5 at offset 92.
        c->setWater(c->getX() + 10.0f * c->getY() + 100.0f * c->getZ() + 0.5f);
    }
    testing::internal::CaptureStdout();
    tw.world().saveWaterSnapshot(path("Water initial"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The file name is the prefix followed by _day_, the day, and .dat. The blank in this prefix
    // is kept as is.
    const std::string file = path("Water initial_day_0.dat");
    EXPECT_EQ(out, "Saving Water volume as " + file + "... DONE\n");
    const std::vector<char> bytes = readBytes(file);
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(valueAt<float>(bytes, 92), 321.5f);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(valueAt<float>(bytes, offsetOf(x, y, z)), x + 10.0f * y + 100.0f * z + 0.5f);
}

TEST_F(SnapshotTest, FungusSnapshotHoldsTheSpeciesBiomassAndZeroElsewhere) {
    FungusSpecies* f = tw.addFungusSpecies("Big fungus");
    FungusSpecies* g = tw.addFungusSpecies("G");
    tw.addFungus(tw.cell(1, 2, 3), f, 4.25f);
    // G's biomass at (0, 0, 0) must not appear in F's snapshot, which must read 0 there.
    tw.addFungus(tw.cell(0, 1, 2), f, 0.5f);
    tw.addFungus(tw.cell(0, 0, 0), g, 9.0f);
    fs::create_directories(dir / "snap shots");
    testing::internal::CaptureStdout();
    tw.world().saveFungusSpeciesSnapshot(path("snap shots/Fungus"), 5, *f);
    const std::string out = testing::internal::GetCapturedStdout();
    // Blanks in the species name become "_"; the directory keeps its name.
    const std::string file = path("snap shots/Fungus_Big_fungus_day_5.dat");
    EXPECT_EQ(out, "Saving Fungus as " + file + "... DONE\n");
    const std::vector<char> bytes = readBytes(file);
    ASSERT_EQ(bytes.size(), 96u);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) {
                const float expected = (x == 1 && y == 2 && z == 3) ? 4.25f : (x == 0 && y == 1 && z == 2) ? 0.5f : 0.0f;
                EXPECT_EQ(valueAt<float>(bytes, offsetOf(x, y, z)), expected) << x << y << z;
            }
}

TEST_F(SnapshotTest, SecondSnapshotOfTheSameDayOverwritesTheFile) {
    FungusSpecies* f = tw.addFungusSpecies("F");
    Fungus* fungus = tw.addFungus(tw.cell(1, 2, 3), f, 1.0f);
    testing::internal::CaptureStdout();
    // Both saves use day 2 and the same prefix, so the second rewrites the file rather than
    // appending to it. The file stays 96 bytes and the last cell reads the new 2.0.
    tw.world().saveFungusSpeciesSnapshot(path("Fungus"), 2, *f);
    fungus->setBiomass(2.0f);
    tw.world().saveFungusSpeciesSnapshot(path("Fungus"), 2, *f);
    testing::internal::GetCapturedStdout();
    const std::vector<char> bytes = readBytes(path("Fungus_F_day_2.dat"));
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(valueAt<float>(bytes, 92), 2.0f);
}

TEST_F(SnapshotTest, AnimalSnapshotCountsActiveAnimalsOfTheSpecies) {
    AnimalSpecies* a = tw.addAnimalSpecies("Soil mite", DOES_NOT_HUNT);
    AnimalSpecies* b = tw.addAnimalSpecies("B", DOES_NOT_HUNT);
    tw.finishSpecies();
    // Without an initial population the species gets no snapshot at all, as the next test shows.
    a->setInitialPopulation();
    ASSERT_GT(a->getTotalInitialPopulation(), 0.0);
    // Only ACTIVE animals of species a count. (1, 2, 3) has two active animals and a reproducing
    // one, giving 2. (0, 0, 0) has an active animal, an egg and one of species b, giving 1. b's
    // animal at (1, 0, 1) leaves that cell at 0.
    tw.addAnimal(tw.cell(1, 2, 3), a, ACTIVE, traits());
    tw.addAnimal(tw.cell(1, 2, 3), a, ACTIVE, traits());
    tw.addAnimal(tw.cell(1, 2, 3), a, REPRODUCING, traits());
    tw.addAnimal(tw.cell(0, 0, 0), a, ACTIVE, traits());
    tw.addAnimal(tw.cell(0, 0, 0), a, UNBORN, traits());
    tw.addAnimal(tw.cell(0, 0, 0), b, ACTIVE, traits());
    tw.addAnimal(tw.cell(1, 0, 1), b, ACTIVE, traits());
    testing::internal::CaptureStdout();
    tw.world().saveAnimalSpeciesSnapshot(path("Animal_final"), 100, *a);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string file = path("Animal_final_Soil_mite_day_100.dat");
    EXPECT_EQ(out, "Saving Animal as " + file + "... DONE\n");
    const std::vector<char> bytes = readBytes(file);
    ASSERT_EQ(bytes.size(), 96u);
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) {
                const std::uint32_t expected = (x == 1 && y == 2 && z == 3) ? 2u : (x == 0 && y == 0 && z == 0) ? 1u : 0u;
                EXPECT_EQ(valueAt<std::uint32_t>(bytes, offsetOf(x, y, z)), expected) << x << y << z;
            }
}

TEST_F(SnapshotTest, NoAnimalSnapshotForASpeciesWithoutInitialPopulation) {
    AnimalSpecies* a = tw.addAnimalSpecies("Absent", DOES_NOT_HUNT);
    tw.finishSpecies();
    tw.addAnimal(tw.cell(0, 0, 0), a, ACTIVE, traits());
    ASSERT_EQ(a->getTotalInitialPopulation(), 0.0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both calls return silently: no progress line, no error output and no file.
    tw.world().saveAnimalSpeciesSnapshot(path("Animal"), 3, *a);
    tw.world().saveAnimalSpeciesSnapshot(path("Animal_final"), 9, *a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SnapshotTest, UncreatableFileEndsTheRunNamingIt) {
    FungusSpecies* f = tw.addFungusSpecies("F");
    AnimalSpecies* a = tw.addAnimalSpecies("A", DOES_NOT_HUNT);
    tw.finishSpecies();
    a->setInitialPopulation();
    // The missing subdirectory is never created, so each save fails. Its message is the path
    // followed by the system's no-such-file text.
    struct Case {
        std::function<void()> save;
        std::string file;
    } cases[] = {
        {[&] { tw.world().saveWaterSnapshot(path("missing/Water"), 1); }, path("missing/Water_day_1.dat")},
        {[&] { tw.world().saveFungusSpeciesSnapshot(path("missing/Fungus"), 1, *f); }, path("missing/Fungus_F_day_1.dat")},
        {[&] { tw.world().saveAnimalSpeciesSnapshot(path("missing/Animal"), 1, *a); }, path("missing/Animal_A_day_1.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStdout();
        try {
            c.save();
            ADD_FAILURE() << "no error";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.exitStatus(), 1);
            EXPECT_EQ(std::string(e.what()), c.file + ": No such file or directory");
        }
        // The progress line starts before the failure, so it ends with the ellipsis and a blank
        // instead of DONE.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("as " + c.file + "... \n"), std::string::npos);
    }
    // Nothing was created in the test directory, not even the missing subdirectory.
    EXPECT_TRUE(fs::is_empty(dir));
}
