/*
 * Exercises AnimalGuard, which checks each cell's animals during a day and ends the run with a
 * ConfigError of exit status 1 whose message names the day and the species. A day starts with
 * beginDay on the species list. The pre-move pass calls afterTuning per cell and then
 * guardBeforeMoving. The breeding pass calls beginBreeding, then afterBreeding per cell, then
 * guardBeforeWriting. beforeClutch checks each clutch against a per-animal bound and a per-day
 * bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics/ConfigError.h"
#include "simulation/WorldGuards.h"
#include "support/TinyWorld.h"

// The guards look at each cell's animals inside the day's passes and raise
// the first fault afterwards. What they must still catch: a trait that is not
// finite in any living stage, in either pass, a search area out of bounds,
// and the first fault in cell order when there are several.

namespace {
// NaN and infinity are the non-finite trait values the guards must catch.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Describes one animal to place: the x of its cell in the 2 x 1 x 1 world, its life stage, and the
// single trait set to value.
struct Placed {
    unsigned int x;  // cell (x, 0, 0)
    LifeStage stage;
    TraitIndex trait;
    double value;
};

// Runs both passes over a 2 x 1 x 1 world holding the given animals (the
// eggs as laid today) and returns the message raised, or "" if none.
std::string guardMessage(const std::vector<Placed>& animals, bool afterBreeding) {
    // Two cells let the cases check that faults are reported in cell order.
    TinyWorld tiny(2, 1, 1);
    AnimalSpecies* species = tiny.addAnimalSpecies("Folsomia candida", DOES_NOT_HUNT);
    tiny.finishSpecies();
    for (const Placed& p : animals) {
        tiny.addAnimal(tiny.cell(p.x, 0, 0), species, p.stage, TinyWorld::traitsWith({{p.trait, p.value}}));
    }
    AnimalGuard guard;
    guard.beginDay(tiny.world().getAnimalSpeciesList());
    try {
        // Only one pass runs per call. true selects beginBreeding, afterBreeding on each cell and
        // the check before writing. false selects afterTuning on each cell and the check before
        // moving. Both passes use day 4, which the first fault message quotes.
        if (afterBreeding) {
            guard.beginBreeding();
            for (const TerrainCell* cell : tiny.world().getCells()) {
                guard.afterBreeding(*cell, 0);
            }
            guardBeforeWriting(tiny.world(), guard, 4);
        } else {
            for (const TerrainCell* cell : tiny.world().getCells()) {
                guard.afterTuning(*cell);
            }
            guardBeforeMoving(tiny.world(), guard, 4);
        }
    } catch (const ConfigError& e) {
        // Guard faults carry exit status 1. The returned text comes from message(), not what().
        EXPECT_EQ(e.exitStatus(), 1);
        return e.message();
    }
    return "";
}
}  // namespace

TEST(AnimalGuard, RaisesTheFirstFaultOfEitherPassNamingSpeciesQuantityAndDay) {
    const double fine = 1.5;
    // In the cell-order case the cell 1 animal is placed first, yet voracity from cell 0 is
    // expected. In the egg case the active animal is added first, yet the egg's pheno is expected,
    // so eggs in a cell are checked first in the breeding pass. A reproducing animal is checked
    // before moving even though it is not tuned.
    const struct {
        const char* name;
        std::vector<Placed> animals;
        bool afterBreeding;
        const char* message;  // "" for no fault
    } cases[] = {
        {"all finite, before moving", {{0, ACTIVE, BODY_SIZE, fine}, {1, UNBORN, SPEED, fine}}, false, ""},
        {"all finite, before writing", {{0, ACTIVE, BODY_SIZE, fine}, {1, REPRODUCING, SPEED, fine}}, true, ""},
        {"active nan before moving",
         {{0, ACTIVE, BODY_SIZE, kNan}},
         false,
         "Error, on day 4 the animal species Folsomia candida: body_size of animal "},
        {"egg infinite before moving", {{1, UNBORN, MET_RATE, kInf}}, false, "met_rate of animal "},
        {"reproducing nan before moving (not tuned, still checked)",
         {{1, REPRODUCING, ACT_E_MET, -kInf}},
         false,
         "actE_met of animal "},
        {"egg laid today infinite before writing", {{0, UNBORN, GROWTH, kInf}}, true, "growth of animal "},
        {"active nan before writing", {{1, ACTIVE, ENERGY_TANK, kNan}}, true, "energy_tank of animal "},
        {"search area beyond one animal's bound",
         {{0, ACTIVE, SEARCH_AREA, 2e7}},
         false,
         "search area of animal "},
        {"the first cell's fault is named, not the second's",
         {{1, ACTIVE, SPEED, kNan}, {0, ACTIVE, VORACITY, kNan}},
         false,
         "voracity of animal "},
        {"in a cell, eggs come before the active",
         {{0, ACTIVE, SPEED, kNan}, {0, UNBORN, PHENO, kInf}},
         true,
         "pheno of animal "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = guardMessage(c.animals, c.afterBreeding);
        // An empty expected fragment means the pass must raise nothing.
        if (std::string(c.message).empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        // Messages are matched by fragment, so most cases give only the trait name. The day and
        // species prefix is checked once, in the first faulty case.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find("the run stops ... EXITING"), std::string::npos) << message;
    }
}

TEST(AnimalGuard, CountsTheEggsLeftAfterHatchingWithThoseOfTheEndOfTheDay) {
    TinyWorld tiny(1, 1, 1);
    AnimalSpecies* a = tiny.addAnimalSpecies("A", DOES_NOT_HUNT);
    tiny.addFungusSpecies("F");  // its id sits between the animals'
    AnimalSpecies* b = tiny.addAnimalSpecies("B", DOES_NOT_HUNT);
    tiny.finishSpecies();
    TerrainCell* cell = tiny.cell(0, 0, 0);
    const std::vector<double> traits = TinyWorld::defaultTraits();
    tiny.addAnimal(cell, a, UNBORN, traits);
    tiny.addAnimal(cell, b, UNBORN, traits);
    AnimalGuard guard;
    guard.beginDay(tiny.world().getAnimalSpeciesList());
    // Tuning sees the two eggs present at the start of the day, one per species.
    guard.afterTuning(*cell);
    // The day goes on: two active animals, one reproducing, an egg laid, and
    // animals that no longer live.
    tiny.addAnimal(cell, b, ACTIVE, traits);
    tiny.addAnimal(cell, b, ACTIVE, traits);
    tiny.addAnimal(cell, a, REPRODUCING, traits);
    tiny.addAnimal(cell, a, STARVED, traits);
    tiny.addAnimal(cell, b, UNBORN, traits);
    guard.beginBreeding();
    // A's 2 are its egg and its reproducing animal; the starved one is not counted. B's 4 are two
    // eggs and two active animals. The vector has one slot per animal species, so F's id, which
    // lies between theirs, takes no slot.
    guard.afterBreeding(*cell, 2);
    EXPECT_EQ(guard.counted(), (std::vector<unsigned long long>{2, 4}));
}

TEST(AnimalGuard, ClutchesBeyondTheirBoundsStopTheDayBeforeLaying) {
    // The messages quote the bounds as 1e+06 per clutch and 1e+08 per day. So 100 clutches of
    // MAX_CLUTCH reach the day's bound exactly and 101 pass it. Negative counts, however far below
    // zero, and NaN raise nothing here.
    const struct {
        const char* name;
        std::vector<double> clutches;  // laid in this order in one day
        const char* message;           // "" for no fault
    } cases[] = {
        {"a clutch at the bound", {MAX_CLUTCH}, ""},
        {"one egg beyond it", {MAX_CLUTCH + 1}, "clutch of animal "},
        {"the number in full", {352369123}, "is 352369123 eggs, beyond the 1e+06 one animal may lay at once"},
        {"none below the reserve, however far", {-5e18, -2147483649.0}, ""},
        {"nan is left to the traits' check", {kNan}, ""},
        {"the day's eggs up to the bound", std::vector<double>(100, MAX_CLUTCH), ""},
        {"the day's eggs beyond it", std::vector<double>(101, MAX_CLUTCH),
         "takes the day's eggs of all animals beyond 1e+08"},
    };
    TinyWorld tiny(1, 1, 1);
    AnimalSpecies* species = tiny.addAnimalSpecies("Folsomia candida", DOES_NOT_HUNT);
    tiny.finishSpecies();
    // A single reproducing parent serves every case. beforeClutch receives the parent, the egg
    // count and day 6.
    tiny.addAnimal(tiny.cell(0, 0, 0), species, REPRODUCING, TinyWorld::defaultTraits());
    const Animal& parent = *tiny.cell(0, 0, 0)->getAnimals(REPRODUCING).front();
    AnimalGuard guard;
    // The guard is reused across cases, so beginDay must reset the day's egg total. Otherwise the
    // 100-clutch case would fail after earlier cases had already counted their clutches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a day of its own.
        guard.beginDay(tiny.world().getAnimalSpeciesList());
        std::string message;
        try {
            for (double eggs : c.clutches) {
                guard.beforeClutch(parent, eggs, 6);
            }
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.exitStatus(), 1);
            message = e.message();
        }
        if (std::string(c.message).empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        // Every clutch fault names day 6 and the species before its own detail.
        EXPECT_NE(message.find("Error, on day 6 the animal species Folsomia candida: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}
