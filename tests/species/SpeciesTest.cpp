/*
 * Tests the parts of Species that every kind of species shares: ID assignment and trimming of
 * scientific names. IDs come from the process-wide Species::speciesCounter, so the ID fixture
 * resets it to 0 before each test. Fungus, animal and plant species all draw from that one
 * sequence in order of construction. Names are trimmed of surrounding white space both when a
 * species is constructed and when modifyScientificName is called.
 */
#include <gtest/gtest.h>

#include <string>

#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "species/PlantSpecies.h"
#include "species/Species.h"

// The generators the species draw their loci from.
static RandomGenerators generators;

// The species counter is process-wide; each test starts it from 0.
class SpeciesIds : public ::testing::Test {
protected:
    void SetUp() override { Species::speciesCounter = 0; }
};

// Each constructor takes the next value of the shared counter, whatever the kind of species. After
// six species the counter reads 6.
TEST_F(SpeciesIds, OneSequenceIsSharedByEveryKindOfSpecies) {
    FungusSpecies fungusA("Fungus a", 0.6, 20.0);
    FungusSpecies fungusB("Fungus b", 0.6, 20.0);
    AnimalSpecies animalA("Animal a", 13, 4, 2, 0.0, 1, generators);
    AnimalSpecies animalB("Animal b", 13, 4, 2, 0.0, 1, generators);
    PlantSpecies plant("Plant");
    FungusSpecies fungusC("Fungus c", 0.6, 20.0);

    EXPECT_EQ(fungusA.getID(), 0u);
    EXPECT_EQ(fungusB.getID(), 1u);
    EXPECT_EQ(animalA.getID(), 2u);
    EXPECT_EQ(animalB.getID(), 3u);
    EXPECT_EQ(plant.getID(), 4u);
    EXPECT_EQ(fungusC.getID(), 5u);
    EXPECT_EQ(Species::speciesCounter, 6u);
}

// The destroyed fungus keeps ID 0 used up, so the next species gets 1.
TEST_F(SpeciesIds, IdsAreNeverReusedAfterASpeciesIsDestroyed) {
    { FungusSpecies temporary("Short lived", 0.6, 20.0); }
    AnimalSpecies next("Next", 13, 2, 2, 0.0, 1, generators);
    EXPECT_EQ(next.getID(), 1u);
}

struct NameCase {
    std::string given;
    std::string stored;
};

class ScientificNames : public ::testing::TestWithParam<NameCase> {};

// Only leading and trailing white space is removed: spaces, tabs, newlines, carriage returns,
// vertical tabs and form feeds. Inner gaps are kept, and an all-white-space name becomes empty.
TEST_P(ScientificNames, AreStoredWithoutSurroundingWhiteSpace) {
    FungusSpecies fungus(GetParam().given, 0.6, 20.0);
    EXPECT_EQ(fungus.getScientificName(), GetParam().stored);
    AnimalSpecies animal(GetParam().given, 13, 2, 2, 0.0, 1, generators);
    EXPECT_EQ(animal.getScientificName(), GetParam().stored);

    // The plant starts with another name, so the check covers trimming done by
    // modifyScientificName rather than by the constructor.
    PlantSpecies plant("placeholder");
    plant.modifyScientificName(GetParam().given);
    EXPECT_EQ(plant.getScientificName(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Trimming, ScientificNames,
                         ::testing::Values(NameCase{"Folsomia candida", "Folsomia candida"},
                                           NameCase{"  Folsomia candida  ", "Folsomia candida"},
                                           NameCase{"\tOppia nitens\n", "Oppia nitens"},
                                           NameCase{"\r\n \v\fMite \t", "Mite"},
                                           NameCase{"Inner  \t gaps kept", "Inner  \t gaps kept"},
                                           NameCase{" \t\n ", ""}));
