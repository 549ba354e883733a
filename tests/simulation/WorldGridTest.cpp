/*
 * Checks how a World lays out its terrain cells and guards its settings. Cells come out in one
 * flat list with x varying fastest, then y, then z, and getCell(z, y, x) returns null for any
 * index outside the grid. Zero or negative sizes raise a WorldSizeException, and other
 * out-of-range settings raise a ConfigError with exit status 255; in both cases the previous value
 * stays in place. eraseTerrain empties the grid, and restart only records new dimensions until
 * initializeTerrain builds the cells again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "numerics/ConfigError.h"
#include "simulation/WorldSizeException.h"
#include "support/TinyWorld.h"

TEST(WorldGrid, CellsAreBuiltInStorageOrderWithTheWorldSettings) {
    // A 4 x 3 x 2 grid holds 24 cells. The expected capacities of 9.9 and 99.0 are 0.99 times the
    // 10.0 and 100.0 passed here.
    TinyWorld tw(4, 3, 2, 17.5f, 10.0, 100.0);
    const std::vector<TerrainCell*>& cells = tw.world().getCells();
    ASSERT_EQ(cells.size(), 24u);
    // n walks the flat list while the loops walk z, y, x with x innermost, so each cell must sit
    // at index x + 4y + 12z. For example, x 3, y 2, z 1 gives index 23, the last.
    std::size_t n = 0;
    for (unsigned int z = 0; z < 2; ++z) {
        for (unsigned int y = 0; y < 3; ++y) {
            for (unsigned int x = 0; x < 4; ++x, ++n) {
                TerrainCell* c = tw.world().getCell(z, y, x);
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c, cells[n]);
                EXPECT_EQ(c->getX(), static_cast<int>(x));
                EXPECT_EQ(c->getY(), static_cast<int>(y));
                EXPECT_EQ(c->getZ(), static_cast<int>(z));
                EXPECT_EQ(c->getTemperature(), 17.5f);
                EXPECT_EQ(c->getWater(), 0.0f);
                EXPECT_EQ(c->getWeightedMinimumFungiCapacity(), 9.9f);
                EXPECT_EQ(c->getWeightedMaximumFungiCapacity(), 99.0f);
                EXPECT_EQ(c->getSize(), 1.0f);
                EXPECT_EQ(c->getWorld(), &tw.world());
            }
        }
    }
}

TEST(WorldGrid, GetCellIsNullOutsideTheGrid) {
    // In a 1 x 1 x 1 world only index 0 is valid on each axis, so a 1 in any of the three
    // positions must give null.
    TinyWorld one(1, 1, 1);
    EXPECT_NE(one.world().getCell(0, 0, 0), nullptr);
    EXPECT_EQ(one.world().getCell(0, 0, 1), nullptr);
    EXPECT_EQ(one.world().getCell(0, 1, 0), nullptr);
    EXPECT_EQ(one.world().getCell(1, 0, 0), nullptr);

    // Width 4, length 3, depth 2; arguments are (z, y, x).
    TinyWorld tw(4, 3, 2);
    TerrainCell* c = tw.world().getCell(1, 2, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getX(), 3);
    EXPECT_EQ(c->getY(), 2);
    EXPECT_EQ(c->getZ(), 1);
    EXPECT_EQ(tw.world().getCell(2, 0, 0), nullptr);
    EXPECT_EQ(tw.world().getCell(0, 3, 0), nullptr);
    EXPECT_EQ(tw.world().getCell(0, 0, 4), nullptr);
    // The largest unsigned value must also give null rather than landing on a valid cell.
    EXPECT_EQ(tw.world().getCell(0xFFFFFFFFu, 0, 0), nullptr);
}

TEST(WorldGrid, EraseTerrainLeavesNoCells) {
    TinyWorld tw(2, 2, 2);
    tw.world().eraseTerrain();
    EXPECT_TRUE(tw.world().getCells().empty());
    for (unsigned int z = 0; z < 2; ++z)
        for (unsigned int y = 0; y < 2; ++y)
            for (unsigned int x = 0; x < 2; ++x) EXPECT_EQ(tw.world().getCell(z, y, x), nullptr);
    // A new grid can be built afterwards.
    tw.world().restart(3, 1, 1, 2.0f);
    // restart alone builds no cells. The lookup stays null until initializeTerrain runs with width
    // 3, length 1, depth 1 and cell size 2.0, which gives 3 cells with the last at x 2.
    EXPECT_EQ(tw.world().getCell(0, 0, 0), nullptr);
    tw.world().initializeTerrain();
    ASSERT_EQ(tw.world().getCells().size(), 3u);
    EXPECT_EQ(tw.world().getCell(0, 0, 2)->getSize(), 2.0f);
}

TEST(WorldGrid, ZeroSizesRaiseAndKeepTheField) {
    World world;
    world.setWidth(5);
    world.setLength(6);
    world.setDepth(7);
    world.setCellSize(1.5f);
    struct Case {
        const char* name;
        std::function<void(World&)> apply;
        std::string message;
    };
    // Zero and negative cell sizes share one message, so every non-positive size is rejected the
    // same way.
    const std::string cellSizeMessage = "Trying to assign wrong value to world cells size (must be positive)";
    const std::vector<Case> cases = {
        {"width", [](World& w) { w.setWidth(0); }, "Trying to assing wrong value to world width (must be positive)"},
        {"length", [](World& w) { w.setLength(0); }, "Trying to assign wrong value to world length (must be positive)"},
        {"depth", [](World& w) { w.setDepth(0); }, "Trying to assign wrong value to world depth (must be positive)"},
        {"cell size 0", [](World& w) { w.setCellSize(0.0f); }, cellSizeMessage},
        {"cell size -1", [](World& w) { w.setCellSize(-1.0f); }, cellSizeMessage},
    };
    // All cases run against the same world, so the checks after the loop show whether any rejected
    // call changed a field. A call that returns normally is itself a failure.
    for (const Case& c : cases) {
        try {
            c.apply(world);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const WorldSizeException& e) {
            EXPECT_EQ(e.getMessage(), c.message) << c.name;
        }
    }
    EXPECT_EQ(world.getWidth(), 5u);
    EXPECT_EQ(world.getLength(), 6u);
    EXPECT_EQ(world.getDepth(), 7u);
    EXPECT_EQ(world.getCellSize(), 1.5f);
}

TEST(WorldGrid, RejectedSettingsRaiseTheirMessageAndKeepTheField) {
    World world;
    world.setMaxK(50.0);
    world.setMinK(2.0);
    world.setTemperature(12.0f);
    world.setTimelapseForChemostatEffect(4);
    world.setThresholdForChemostatEffect(0.5);
    world.setIncreaseForChemostatEffect(1.25);
    struct Case {
        const char* name;
        std::function<void(World&)> apply;
        std::string message;
    };
    // Each message ends with the rejected value in default stream format, so -300.0f prints as
    // -300 and 0.0 prints as 0.
    const std::vector<Case> cases = {
        {"maxK 0", [](World& w) { w.setMaxK(0.0); }, "Error, maxK must be a positive value. You entered 0 ... EXITING"},
        {"minK -1", [](World& w) { w.setMinK(-1.0); },
         "Error, minK must be a non-negative value. You entered -1 ... EXITING"},
        {"temperature", [](World& w) { w.setTemperature(-300.0f); },
         "Entered terrain cell temperature below absolute zero. You entered -300. Exiting now"},
        {"timelapse", [](World& w) { w.setTimelapseForChemostatEffect(-1); },
         "Error, timelapseForChemostatEffect must be a positive or zero value. You entered -1 ... EXITING"},
        {"threshold", [](World& w) { w.setThresholdForChemostatEffect(0.0); },
         "Error, thresholdForChemostatEffect must be a positive value. You entered 0 ... EXITING"},
        {"increase", [](World& w) { w.setIncreaseForChemostatEffect(-2.5); },
         "Error, increaseForChemostatEffect must be a positive value. You entered -2.5 ... EXITING"},
    };
    for (const Case& c : cases) {
        try {
            c.apply(world);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
            // Setting errors carry exit status 255, unlike the status 1 that guard and snapshot
            // errors use.
            EXPECT_EQ(e.exitStatus(), 255) << c.name;
        }
    }
    EXPECT_EQ(world.getMaxK(), 50.0);
    EXPECT_EQ(world.getMinK(), 2.0);
    EXPECT_EQ(world.getTemperature(), 12.0f);
    EXPECT_EQ(world.getTimelapseForChemostatEffect(), 4);
    // 0.5 and 1.25 are exact in float, so comparing against float literals holds whatever width
    // the getters return.
    EXPECT_EQ(world.getThresholdForChemostatEffect(), 0.5f);
    EXPECT_EQ(world.getIncreaseForChemostatEffect(), 1.25f);
}

TEST(WorldGrid, BoundaryValuesOfTheSettingsAreAccepted) {
    World world;
    // Each value sits on the edge of its rule: minK and the chemostat timelapse may be zero, and
    // the temperature may equal absolute zero. maxK and the threshold, by contrast, must be
    // strictly positive.
    world.setMinK(0.0);
    world.setTemperature(-273.15f);
    world.setTimelapseForChemostatEffect(0);
    EXPECT_EQ(world.getMinK(), 0.0);
    EXPECT_EQ(world.getTemperature(), -273.15f);
    EXPECT_EQ(world.getTimelapseForChemostatEffect(), 0);
}

TEST(WorldGrid, BuildingReportsProgress) {
    World world;
    world.setWidth(2);
    world.setLength(1);
    world.setDepth(1);
    world.setCellSize(3.0f);
    world.setMaxK(1.0);
    testing::internal::CaptureStdout();
    world.initializeTerrain();
    // Building the terrain prints exactly one progress line to standard output. Both cells then
    // carry the cell size 3.0 set above.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initializing terrain voxels... DONE\n");
    ASSERT_EQ(world.getCells().size(), 2u);
    EXPECT_EQ(world.getCell(0, 0, 1)->getSize(), 3.0f);
}
