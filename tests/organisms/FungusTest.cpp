/*
 * Tests fungal growth. The species rate is a metabolic temperature-and-capacity law times a water
 * parabola. Fungus::grow applies one logistic step, keeps the cell under its cap and returns the
 * surplus. TerrainCell::growFungi grows fungi in shuffled order and shares each surplus among the
 * distance-1 shell. There, an existing fungus receives a pending contribution that
 * commitFungiSpread later adds and caps, while a new fungus starts with the share directly.
 * Chemostat resets and the species-ordered stock queries are also covered. Most worlds have maxK
 * 10 and cap 9.9, with helper species whose rates are 1 at water 50.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "organisms/Fungus.h"
#include "species/FungusSpecies.h"
#include "support/TinyWorld.h"

namespace {
// A species whose maximum rate is exactly 1 in a cell with maxK 10 (no
// temperature dependence: exp(0) × 10 × (1000 × 10)^-0.25 = 1), growing for
// water in [0, 100]: its rate is 1 at water 50 and 0.75 at water 25.
FungusSpecies* addUnitRateSpecies(TinyWorld& tw, const std::string& name, double maxRScale = 10.0) {
    // Activation and normalization 0 make the exponential term exp(0) = 1.
    FungusSpecies* s = new FungusSpecies(name, 0.0, 0.0);
    // Arguments are minHR, maxHR and the scale of the maximum rate.
    s->setGrowingRateParams(0.0, 100.0, maxRScale);
    s->setZeroFungi(10.0);
    tw.world().addFungusSpecies(s);
    return s;
}

// A species that never grows at the water levels used here; it only takes
// room under the cell's cap.
FungusSpecies* addIdleSpecies(TinyWorld& tw, const std::string& name) {
    FungusSpecies* s = new FungusSpecies(name, 0.0, 0.0);
    // Its water window [200, 300] lies above every water level used here.
    s->setGrowingRateParams(200.0, 300.0, 10.0);
    tw.world().addFungusSpecies(s);
    return s;
}
}  // namespace

// ---------------------------------------------------------------- rate law

TEST(FungusSpeciesRate, MatchesTheMetabolicLawTimesTheWaterParabola) {
    // The last factor is negative outside [minHR, maxHR]: water 120 gives 4 × 120 × (−20) / 10000
    // = −0.96. A zero scale gives 0 at any water.
    struct Case {
        double activation, normalization, scale, minHR, maxHR;
        double temperature, water, capacity;
        double expected;
    };
    // Expected values worked out by hand from
    // scale × exp(B − 11600.9280742 / (T + 273.15) × E) × (1000 K)^-0.25
    // × 4 (W − min)(max − W) / (max − min)².
    const std::vector<Case> cases = {
        {0.0, 0.0, 10.0, 0.0, 100.0, 20.0, 50.0, 10.0, 1.0},
        {0.0, 0.0, 10.0, 0.0, 100.0, 20.0, 25.0, 10.0, 0.75},
        {0.0, 0.0, 10.0, 0.0, 100.0, 20.0, 0.0, 10.0, 0.0},
        {0.0, 0.0, 10.0, 0.0, 100.0, 20.0, 100.0, 10.0, 0.0},
        {0.0, 0.0, 10.0, 0.0, 100.0, 20.0, 120.0, 10.0, -0.96},
        {0.65, 25.0, 1.0, 0.0, 100.0, 20.0, 25.0, 100.0, 0.020474151406352264},
        {0.65, 25.0, 2.0, 0.0, 100.0, 10.0, 50.0, 100.0, 0.0220110669738115},
        {0.5, 20.0, 1.0, 20.0, 60.0, 30.0, 30.0, 10.0, 0.1783084134143992},
        {0.65, 25.0, 0.0, 0.0, 100.0, 20.0, 50.0, 100.0, 0.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        FungusSpecies s("F", c.activation, c.normalization);
        s.setGrowingRateParams(c.minHR, c.maxHR, c.scale);
        EXPECT_NEAR(s.getRateOfGrowth(1.0, c.temperature, c.water, c.capacity), c.expected, 1e-12) << "case " << i;
        // The biomass argument does not enter the result.
        EXPECT_NEAR(s.getRateOfGrowth(500.0, c.temperature, c.water, c.capacity), c.expected, 1e-12) << "case " << i;
    }
}

// Capacities alternate between calls, so a parabola cached from an earlier maximum rate would show
// up as a wrong result.
TEST(FungusSpeciesRate, CachedParabolaFollowsAChangingMaximumRate) {
    FungusSpecies s("F", 0.0, 0.0);
    s.setGrowingRateParams(0.0, 100.0, 10.0);
    // Capacity 10 gives a maximum rate of 1, capacity 0.1 one of
    // 10 × (1000 × 0.1)^-0.25 = 10 / sqrt(10).
    const double high = 10.0 / std::sqrt(10.0);
    EXPECT_NEAR(s.getRateOfGrowth(1.0, 20.0, 50.0, 10.0), 1.0, 1e-12);
    EXPECT_NEAR(s.getRateOfGrowth(1.0, 20.0, 50.0, 0.1), high, 1e-12);
    EXPECT_NEAR(s.getRateOfGrowth(1.0, 20.0, 25.0, 0.1), 0.75 * high, 1e-12);
    EXPECT_NEAR(s.getRateOfGrowth(1.0, 20.0, 25.0, 10.0), 0.75, 1e-12);
}

// ---------------------------------------------------------------- one fungus, one day

TEST(FungusGrow, LogisticStepCappedByTheCell) {
    // Cell maxK 10, cap 9.9. Growth = (1 − b / 10) × b × r.
    struct Case {
        const char* name;
        float water;
        float biomass;
        float other;  // biomass of a non-growing species in the same cell
        double scale;
        float expectedBiomass;
        float expectedExcess;
    };
    // Worked with r = 1 at water 50. 7 grows by 0.3 × 7 = 2.1 to 9.1; with 2 of the other species
    // the cell holds 11.1, so 1.2 is shed. Out-of-window water (100.5) skips the step, shedding
    // included. Only the fungus's own biomass can be shed: 1 grows to 1.9, and with 20 beside it
    // the cell is 12 over, so it drops to 0 and returns 1.9. A decline below zero is clamped to 0
    // with no surplus.
    const std::vector<Case> cases = {
        {"room to grow", 50.0f, 2.0f, 0.0f, 10.0, 3.6f, 0.0f},
        {"slower off the peak", 25.0f, 4.0f, 0.0f, 10.0, 5.8f, 0.0f},
        {"others count against the cap", 50.0f, 7.0f, 2.0f, 10.0, 7.9f, 1.2f},
        {"alone ends at the cap", 50.0f, 9.5f, 0.0f, 10.0, 9.9f, 0.075f},
        {"above maxK declines", 50.0f, 12.0f, 0.0f, 10.0, 9.6f, 0.0f},
        {"water at minHR still sheds", 0.0f, 5.0f, 6.0f, 10.0, 3.9f, 1.1f},
        {"water at maxHR still sheds", 100.0f, 5.0f, 6.0f, 10.0, 3.9f, 1.1f},
        {"zero scale still sheds", 50.0f, 5.0f, 6.0f, 0.0, 3.9f, 1.1f},
        {"water above maxHR", 100.5f, 5.0f, 6.0f, 10.0, 5.0f, 0.0f},
        {"zero biomass", 50.0f, 0.0f, 20.0f, 10.0, 0.0f, 0.0f},
        {"negative biomass", 50.0f, -1.0f, 0.0f, 10.0, -1.0f, 0.0f},
        {"over-cap cell empties it at worst", 50.0f, 1.0f, 20.0f, 10.0, 0.0f, 1.9f},
        {"cell over the cap by less than the fungus holds", 50.0f, 5.0f, 5.4f, 10.0, 4.5f, 3.0f},
        // growth (1 - 3) * 30 * 1 = -60 would leave -30
        {"far above maxK never goes negative", 50.0f, 30.0f, 0.0f, 10.0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        TinyWorld tw(1, 1, 1, 20.0f, 1.0, 10.0);
        FungusSpecies* f = addUnitRateSpecies(tw, "F", c.scale);
        FungusSpecies* g = addIdleSpecies(tw, "G");
        TerrainCell* cell = tw.cell(0, 0, 0);
        cell->setWater(c.water);
        Fungus* fungus = tw.addFungus(cell, f, c.biomass);
        if (c.other > 0) tw.addFungus(cell, g, c.other);
        // grow returns the shed surplus and never touches external contributions.
        const float excess = fungus->grow();
        EXPECT_NEAR(fungus->getBiomass(), c.expectedBiomass, 1e-5) << c.name;
        EXPECT_NEAR(excess, c.expectedExcess, 1e-5) << c.name;
        if (c.biomass >= 0) {
            EXPECT_GE(fungus->getBiomass(), 0.0f) << c.name;
        }
        EXPECT_EQ(fungus->getExternalContributions(), 0.0f) << c.name;
    }
}

TEST(FungusGrow, GrowthUsesTheCellsTemperatureAndCapacity) {
    // E 0.65, B 25 at 20 °C in a cell with maxK 100 and water 25: rate
    // 0.020474151406352264; b = 30 grows by (1 − 0.3) × 30 × rate.
    TinyWorld tw(1, 1, 1, 20.0f, 1.0, 100.0);
    // The asserted rate is the rate-law case with E 0.65, B 25, scale 1 and water range [0, 100].
    FungusSpecies* f = tw.addFungusSpecies("F", 0.0, 100.0, 10.0, 1.0);
    TerrainCell* cell = tw.cell(0, 0, 0);
    cell->setWater(25.0f);
    Fungus* fungus = tw.addFungus(cell, f, 30.0f);
    EXPECT_EQ(fungus->grow(), 0.0f);
    EXPECT_NEAR(fungus->getBiomass(), 30.0 + 0.7 * 30.0 * 0.020474151406352264, 1e-5);
}

// ---------------------------------------------------------------- contributions

TEST(FungusCommit, ContributionsWaitAndAreCappedPerFungus) {
    // addBiomass only queues a contribution. commitFungiSpread adds the queued sum, clears it and
    // caps the fungus at 9.9 by itself, ignoring other species: 5 + 3 = 8 beside 9 of G stays 8. A
    // fungus already above the cap is lowered to it, even when only 1 was added.
    struct Case {
        const char* name;
        float biomass;
        std::vector<float> added;
        float other;
        float expected;
    };
    const std::vector<Case> cases = {
        {"added", 2.0f, {3.0f}, 0.0f, 5.0f},
        {"summed", 2.0f, {1.0f, 1.5f}, 0.0f, 4.5f},
        {"capped", 9.0f, {3.0f}, 0.0f, 9.9f},
        {"cap is per fungus, not per cell", 5.0f, {3.0f}, 9.0f, 8.0f},
        {"cap even for a fungus already above it", 12.0f, {1.0f}, 0.0f, 9.9f},
        {"nothing pending", 12.0f, {}, 0.0f, 12.0f},
    };
    for (const Case& c : cases) {
        TinyWorld tw(1, 1, 1, 20.0f, 1.0, 10.0);
        FungusSpecies* f = addUnitRateSpecies(tw, "F");
        FungusSpecies* g = addIdleSpecies(tw, "G");
        TerrainCell* cell = tw.cell(0, 0, 0);
        Fungus* fungus = tw.addFungus(cell, f, c.biomass);
        Fungus* other = c.other > 0 ? tw.addFungus(cell, g, c.other) : nullptr;
        for (float a : c.added) fungus->addBiomass(a);
        EXPECT_EQ(fungus->getBiomass(), c.biomass) << c.name;
        cell->commitFungiSpread();
        EXPECT_FLOAT_EQ(fungus->getBiomass(), c.expected) << c.name;
        EXPECT_EQ(fungus->getExternalContributions(), 0.0f) << c.name;
        if (other != nullptr) {
            EXPECT_EQ(other->getBiomass(), c.other) << c.name;
        }
        // A second commit changes nothing.
        cell->commitFungiSpread();
        EXPECT_FLOAT_EQ(fungus->getBiomass(), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------- a cell's growth and spread

TEST(FungusSpread, ExcessIsSharedAmongTheShell) {
    // F at 1 next to an idle species at 8.9 fills the cell to 9.9 and sheds
    // its growth of 0.9 to the neighbours.
    struct Case {
        // In a 3 × 3 × 3 grid the distance-1 shell includes diagonals: 7 cells at a corner, 17 at
        // an edge-middle or face position as listed, and 26 at the centre.
        unsigned int x, y, z;
        std::size_t neighbours;
    };
    const std::vector<Case> cases = {{0, 0, 0, 7}, {1, 1, 0, 17}, {1, 1, 1, 26}, {2, 1, 1, 17}, {2, 2, 2, 7}};
    for (const Case& c : cases) {
        TinyWorld tw(3, 3, 3, 20.0f, 1.0, 10.0);
        FungusSpecies* f = addUnitRateSpecies(tw, "F");
        FungusSpecies* g = addIdleSpecies(tw, "G");
        TerrainCell* source = tw.cell(c.x, c.y, c.z);
        source->setWater(50.0f);
        Fungus* grower = tw.addFungus(source, f, 1.0f);
        tw.addFungus(source, g, 8.9f);
        // One neighbour already holds F, another holds only G.
        const std::vector<TerrainCell*>& shell = source->getCellsAtDistance(1);
        ASSERT_EQ(shell.size(), c.neighbours);
        TerrainCell* holder = shell.front();
        TerrainCell* gOnly = shell.back();
        Fungus* existing = tw.addFungus(holder, f, 2.0f);
        tw.addFungus(gOnly, g, 3.0f);

        // F grows 1 → 1.9, making the cell 10.8; the 0.9 over 9.9 is shed, returning F to 1 and
        // splitting 0.9 equally over every shell cell.
        source->growFungi();

        const std::string where = std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z);
        const float share = 0.9f / static_cast<float>(c.neighbours);
        EXPECT_NEAR(grower->getBiomass(), 1.0f, 1e-5) << where;
        for (TerrainCell* cell : tw.world().getCells()) {
            const bool inShell = std::find(shell.begin(), shell.end(), cell) != shell.end();
            Fungus* there = cell->getFungus(*f);
            if (cell == source) continue;
            if (!inShell) {
                EXPECT_EQ(there, nullptr) << where;
            } else if (cell == holder) {
                ASSERT_EQ(there, existing) << where;
                EXPECT_EQ(there->getBiomass(), 2.0f) << where;
                // Where F already exists the share waits as a contribution; its biomass stays 2
                // until the commit.
                EXPECT_NEAR(there->getExternalContributions(), share, 1e-6) << where;
            } else {
                ASSERT_NE(there, nullptr) << where;
                // Where F was absent, a new fungus is created in that cell holding the share
                // directly.
                EXPECT_NEAR(there->getBiomass(), share, 1e-6) << where;
                EXPECT_EQ(there->getExternalContributions(), 0.0f) << where;
                EXPECT_EQ(there->getCell(), cell) << where;
            }
        }
        // A cell that held only G gains an F fungus and leaves G's biomass alone.
        EXPECT_EQ(gOnly->getFungusBiomass(*g), 3.0f) << where;
        EXPECT_EQ(gOnly->getFungi().size(), 2u) << where;

        for (TerrainCell* cell : tw.world().getCells()) cell->commitFungiSpread();
        EXPECT_NEAR(existing->getBiomass(), 2.0f + share, 1e-5) << where;
        EXPECT_NEAR(gOnly->getFungusBiomass(*f), share, 1e-6) << where;
    }
}

// The first to grow goes 4 → 6.4 and sheds the 0.5 over 9.9, ending at 5.9. The second grows from
// its own 4 but finds the cell already at the cap, so it sheds all 2.4 and stays at 4.
TEST(FungusSpread, ShuffleDecidesWhichSpeciesTakesTheRoomFirst) {
    // Two species at 4 each in a cell with cap 9.9: the one that grows first
    // reaches 5.9 and fills the cell; the second one sheds its whole growth.
    // The order comes from an in-place shuffle driven by the integer generator.
    bool sawSwap = false, sawKeep = false;
    for (unsigned int seed = 1; seed <= 40 && !(sawSwap && sawKeep); ++seed) {
        // A fresh generator with the same seed reproduces the world generator's first draw after
        // reseeding; an even draw swaps the two-element list.
        const bool swap = AdditiveFeedbackGenerator(seed).next() % 2 == 0;
        TinyWorld tw(1, 1, 1, 20.0f, 1.0, 10.0);
        FungusSpecies* f = addUnitRateSpecies(tw, "F");
        FungusSpecies* h = addUnitRateSpecies(tw, "H");
        TerrainCell* cell = tw.cell(0, 0, 0);
        cell->setWater(50.0f);
        Fungus* first = tw.addFungus(cell, f, 4.0f);
        Fungus* second = tw.addFungus(cell, h, 4.0f);
        tw.world().random().reseed(seed);
        cell->growFungi();
        Fungus* winner = swap ? second : first;
        Fungus* loser = swap ? first : second;
        ASSERT_EQ(cell->getFungi().size(), 2u);
        // The shuffle reorders the cell's own fungus list, so list position shows the growth
        // order.
        EXPECT_EQ(cell->getFungi()[0], winner) << "seed " << seed;
        EXPECT_EQ(cell->getFungi()[1], loser) << "seed " << seed;
        EXPECT_NEAR(winner->getBiomass(), 5.9f, 1e-5) << "seed " << seed;
        EXPECT_NEAR(loser->getBiomass(), 4.0f, 1e-5) << "seed " << seed;
        (swap ? sawSwap : sawKeep) = true;
    }
    EXPECT_TRUE(sawSwap);
    EXPECT_TRUE(sawKeep);
}

// ---------------------------------------------------------------- chemostat

TEST(FungusChemostat, RestoresThePatchSpeciesOnly) {
    // The patch recorded 4 of F, and the effect 1.5 sets F to 4 × 1.5 = 6, creating the fungus if
    // missing and lowering it if higher. Cells with water 0, or with no patch record, are skipped,
    // and G is never touched.
    struct Case {
        const char* name;
        float water;
        bool touched;     // whether a patch recorded F in the cell
        float fBefore;    // 0: no F record
        float expectedF;  // -1: still no F record
    };
    // The patch recorded 4 of F; the effect is 1.5.
    const std::vector<Case> cases = {
        {"existing fungus reset", 10.0f, true, 2.0f, 6.0f},
        {"existing fungus above the level is lowered", 10.0f, true, 9.0f, 6.0f},
        {"missing fungus re-created", 10.0f, true, 0.0f, 6.0f},
        {"dry cell skipped", 0.0f, true, 2.0f, 2.0f},
        {"dry cell creates nothing", 0.0f, true, 0.0f, -1.0f},
        {"untouched cell", 10.0f, false, 2.0f, 2.0f},
        {"untouched cell creates nothing", 10.0f, false, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        TinyWorld tw(1, 1, 1, 20.0f, 1.0, 10.0);
        FungusSpecies* g = addIdleSpecies(tw, "G");
        FungusSpecies* f = addUnitRateSpecies(tw, "F");
        TerrainCell* cell = tw.cell(0, 0, 0);
        cell->setWater(c.water);
        Fungus* other = tw.addFungus(cell, g, 3.0f);
        if (c.fBefore > 0) tw.addFungus(cell, f, c.fBefore);
        if (c.touched) cell->setAuxInitialFungiBiomass(4.0f, static_cast<int>(f->getID()));
        cell->setFungiFromChemostatEffect(tw.world().getFungusSpeciesList(), 1.5f);
        Fungus* after = cell->getFungus(*f);
        if (c.expectedF < 0) {
            EXPECT_EQ(after, nullptr) << c.name;
            EXPECT_EQ(cell->getFungi().size(), 1u) << c.name;
        } else {
            ASSERT_NE(after, nullptr) << c.name;
            EXPECT_EQ(after->getBiomass(), c.expectedF) << c.name;
            EXPECT_EQ(after->getCell(), cell) << c.name;
            EXPECT_EQ(cell->getFungi().size(), 2u) << c.name;
        }
        EXPECT_EQ(other->getBiomass(), 3.0f) << c.name;
    }
}

TEST(FungusChemostat, SpeciesNotInTheListIsLeftAlone) {
    TinyWorld tw(1, 1, 1, 20.0f, 1.0, 10.0);
    FungusSpecies* f = addUnitRateSpecies(tw, "F");
    FungusSpecies* g = addIdleSpecies(tw, "G");
    TerrainCell* cell = tw.cell(0, 0, 0);
    cell->setWater(10.0f);
    cell->setAuxInitialFungiBiomass(4.0f, static_cast<int>(f->getID()));
    // F has a patch record but is not in the species list passed in, so no fungus is created.
    cell->setFungiFromChemostatEffect({g}, 2.0f);
    EXPECT_EQ(cell->getFungus(*f), nullptr);
    EXPECT_TRUE(cell->getFungi().empty());
}

// ---------------------------------------------------------------- queries

TEST(FungusQueries, StockFollowsTheWorldSpeciesOrder) {
    // The stock lists species in world order whatever the order of the request or of the cell's
    // storage. A missing species counts as 0, and the true flag drops zero entries, including a
    // stored fungus with 0 biomass.
    TinyWorld tw(1, 1, 1);
    FungusSpecies* a = addUnitRateSpecies(tw, "A");
    FungusSpecies* b = addUnitRateSpecies(tw, "B");
    FungusSpecies* c = addUnitRateSpecies(tw, "C");
    FungusSpecies* d = addUnitRateSpecies(tw, "D");
    TerrainCell* cell = tw.cell(0, 0, 0);
    // Stored in a different order from the species order.
    tw.addFungus(cell, c, 3.0f);
    tw.addFungus(cell, b, 0.0f);
    tw.addFungus(cell, a, 1.5f);
    using Stock = FungiStock;
    EXPECT_EQ(cell->getFungiStock({d, c, b, a}, false), (Stock{{a, 1.5}, {b, 0.0}, {c, 3.0}, {d, 0.0}}));
    EXPECT_EQ(cell->getFungiStock({c, a, d, b}, true), (Stock{{a, 1.5}, {c, 3.0}}));
    EXPECT_EQ(cell->getFungiStock({d, b}, false), (Stock{{b, 0.0}, {d, 0.0}}));
    EXPECT_TRUE(cell->getFungiStock({d, b}, true).empty());
    EXPECT_TRUE(cell->getFungiStock({}, false).empty());
    EXPECT_EQ(cell->getFungusBiomass(*d), 0.0f);
    EXPECT_EQ(cell->getTotalFungusBiomass(), 4.5f);
}
