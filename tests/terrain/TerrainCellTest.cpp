/*
 * Tests a TerrainCell's own record, namely coordinates, size, water, fungus capacities and
 * stoichiometry checks, and its neighbourhood queries. getCellsAtDistance gives the shell at
 * exactly a Chebyshev distance, getCellsWithinDistance the cube up to it, and getRing addresses a
 * shell without building a list. The helpers turn cells into (x, y, z) tuples, check storage order
 * and measure Chebyshev distance, so expectations can be written as coordinates. Worlds come from
 * TinyWorld, whose cells are listed z outermost, then y, then x.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "numerics/ConfigError.h"
#include "support/TinyWorld.h"

namespace {
using Index = std::tuple<int, int, int>;

Index indexOf(const TerrainCell* c) { return Index(c->getX(), c->getY(), c->getZ()); }

// Keeps the input order, so the results can be checked for storage order or compared position by
// position.
std::vector<Index> indices(const std::vector<TerrainCell*>& cells) {
    std::vector<Index> out;
    for (const TerrainCell* c : cells) {
        out.push_back(indexOf(c));
    }
    return out;
}

// Storage order: z outermost, then y, then x.
bool inStorageOrder(const std::vector<Index>& v) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        // The tuples are reversed to (z, y, x) so that tuple comparison orders z first; for
        // example, (2,0,0) before (0,1,0) becomes (0,0,2) < (0,1,0), which holds. The strict
        // comparison also rejects a cell listed twice.
        const Index a(std::get<2>(v[i - 1]), std::get<1>(v[i - 1]), std::get<0>(v[i - 1]));
        const Index b(std::get<2>(v[i]), std::get<1>(v[i]), std::get<0>(v[i]));
        if (!(a < b)) return false;
    }
    return true;
}

// The largest absolute difference over the three axes; for example, (0,0,0) to (2,1,0) gives 2.
int chebyshev(const Index& a, const Index& b) {
    int d = 0;
    d = std::max(d, std::abs(std::get<0>(a) - std::get<0>(b)));
    d = std::max(d, std::abs(std::get<1>(a) - std::get<1>(b)));
    d = std::max(d, std::abs(std::get<2>(a) - std::get<2>(b)));
    return d;
}
}  // namespace

TEST(TerrainCellRecord, NewCellStartsEmptyWithDefaults) {
    World world;
    TerrainCell cell(&world, 3, 1, 2, 0.5f);
    EXPECT_EQ(cell.getX(), 3);
    EXPECT_EQ(cell.getY(), 1);
    EXPECT_EQ(cell.getZ(), 2);
    EXPECT_FLOAT_EQ(cell.getSize(), 0.5f);
    EXPECT_EQ(cell.getWater(), 0.0f);
    EXPECT_EQ(cell.getAuxInitialFungiBiomass(), 0.0f);
    // -1 means no fungus species has been set.
    EXPECT_EQ(cell.getAuxFungusSpeciesId(), -1);
    EXPECT_TRUE(cell.getFungi().empty());
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        EXPECT_TRUE(cell.getAnimals(s).empty()) << "stage " << s;
    }
}

TEST(TerrainCellRecord, NegativeWaterIsReportedAndIgnored) {
    World world;
    TerrainCell cell(&world, 0, 0, 0, 1.0f);
    cell.setWater(7.5f);
    // A negative value prints the message to stderr and leaves the previous 7.5 in place, while
    // zero is accepted.
    testing::internal::CaptureStderr();
    cell.setWater(-1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Water resource cannot be negative on a terrain cell\n");
    EXPECT_EQ(cell.getWater(), 7.5f);
    cell.setWater(0.0f);
    EXPECT_EQ(cell.getWater(), 0.0f);
}

TEST(TerrainCellRecord, WeightedCapacitiesAreNinetyNinePercentInFloat) {
    World world;
    TerrainCell cell(&world, 0, 0, 0, 1.0f);
    cell.setKs(10.0f, 100.0f);
    EXPECT_EQ(cell.getMinK(), 10.0f);
    EXPECT_EQ(cell.getMaxK(), 100.0f);
    // The weighted capacities are 99% of the set bounds, 9.9 from 10 and 99 from 100, and they are
    // compared exactly, so the float product must round to the same float as the literal.
    EXPECT_EQ(cell.getWeightedMinimumFungiCapacity(), 9.9f);
    EXPECT_EQ(cell.getWeightedMaximumFungiCapacity(), 99.0f);
}

TEST(TerrainCellRecord, InvalidSettingsRaiseWithTheirMessage) {
    World world;
    TerrainCell cell(&world, 0, 0, 0, 1.0f);
    // setElements takes carbon, nitrogen and phosphorus in that order, as the closing checks show.
    cell.setElements(1.0f, 2.0f, 3.0f);
    struct Case {
        const char* name;
        void (*apply)(TerrainCell&);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"size 0", [](TerrainCell& c) { c.setSize(0.0f); }, "Cell size must be positive. You entered 0. Exiting now"},
        {"size -2", [](TerrainCell& c) { c.setSize(-2.0f); }, "Cell size must be positive. You entered -2. Exiting now"},
        {"carbon", [](TerrainCell& c) { c.setC(-1.5f); },
         "Carbon Stoichiometry must be >=0. You entered -1.5. Exiting now"},
        {"phosphorus", [](TerrainCell& c) { c.setP(-1.0f); },
         "Phosporous Stoichiometry must be >=0. You entered -1. Exiting now"},
        {"nitrogen", [](TerrainCell& c) { c.setN(-0.25f); },
         "Nitrogen Stoichiometry must be >=0. You entered -0.25. Exiting now"},
    };
    // Every invalid setter must throw ConfigError with its exact message and exit status 255, and
    // a setter that returns normally is reported by name.
    for (const Case& c : cases) {
        try {
            c.apply(cell);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
            EXPECT_EQ(e.exitStatus(), 255) << c.name;
        }
    }
    // After all the throws the old values remain, so a rejected setter leaves the cell unchanged.
    EXPECT_EQ(cell.getSize(), 1.0f);
    EXPECT_EQ(cell.getC(), 1.0f);
    EXPECT_EQ(cell.getN(), 2.0f);
    EXPECT_EQ(cell.getP(), 3.0f);
}

// ---------------------------------------------------------------- neighbourhoods

TEST(TerrainCellNeighbourhood, SizesAtCornersFacesAndInside) {
    TinyWorld tw(3, 3, 3);
    struct Case {
        Index at;
        unsigned int d;
        std::size_t shell;
        std::size_t cube;
    };
    // The cube counts are clipped boxes in a 3x3x3 world. Corner (0,0,0) at d=1 gets 2x2x2 = 8 and
    // a shell of 7. Face centre (1,1,0) gets 3x3x2 = 18, edge (1,0,0) gets 3x2x2 = 12, and the
    // centre gets 27. At d=2 the corner shell is 27 - 8 = 19, while the centre shell is empty
    // because nothing lies farther than 1 from it.
    const std::vector<Case> cases = {
        {Index(0, 0, 0), 0, 1, 1},    {Index(1, 1, 1), 0, 1, 1},   {Index(0, 0, 0), 1, 7, 8},
        {Index(2, 2, 2), 1, 7, 8},    {Index(1, 1, 0), 1, 17, 18}, {Index(1, 0, 1), 1, 17, 18},
        {Index(0, 1, 1), 1, 17, 18},  {Index(1, 0, 0), 1, 11, 12}, {Index(1, 1, 1), 1, 26, 27},
        {Index(0, 0, 0), 2, 19, 27},  {Index(1, 1, 1), 2, 0, 27},  {Index(1, 1, 1), 5, 0, 27},
    };
    for (const Case& c : cases) {
        TerrainCell* cell = tw.cell(std::get<0>(c.at), std::get<1>(c.at), std::get<2>(c.at));
        const std::vector<Index> shell = indices(cell->getCellsAtDistance(c.d));
        const std::vector<Index> cube = indices(cell->getCellsWithinDistance(c.d));
        const std::string where = "cell (" + std::to_string(std::get<0>(c.at)) + "," +
                                  std::to_string(std::get<1>(c.at)) + "," + std::to_string(std::get<2>(c.at)) +
                                  ") d=" + std::to_string(c.d);
        EXPECT_EQ(shell.size(), c.shell) << where;
        EXPECT_EQ(cube.size(), c.cube) << where;
        // Both lists must come in storage order, shell cells lie at exactly d and cube cells lie
        // at most d away.
        EXPECT_TRUE(inStorageOrder(shell)) << where;
        EXPECT_TRUE(inStorageOrder(cube)) << where;
        for (const Index& i : shell) {
            EXPECT_EQ(chebyshev(i, c.at), static_cast<int>(c.d)) << where;
        }
        for (const Index& i : cube) {
            EXPECT_LE(chebyshev(i, c.at), static_cast<int>(c.d)) << where;
        }
    }
}

TEST(TerrainCellNeighbourhood, CentreShellAndCubeListCellsInStorageOrder) {
    TinyWorld tw(3, 3, 3);
    TerrainCell* centre = tw.cell(1, 1, 1);
    const std::vector<TerrainCell*>& shell = centre->getCellsAtDistance(1);
    const std::vector<TerrainCell*>& cube = centre->getCellsWithinDistance(1);
    // The cube is the whole world in storage order, the shell is the same
    // without the centre.
    std::vector<TerrainCell*> expectedShell;
    for (TerrainCell* c : tw.world().getCells()) {
        if (c != centre) expectedShell.push_back(c);
    }
    EXPECT_EQ(cube, tw.world().getCells());
    EXPECT_EQ(shell, expectedShell);
    // The shell starts at the first stored cell and ends at the last one, since only the centre
    // itself is left out.
    EXPECT_EQ(indexOf(shell.front()), Index(0, 0, 0));
    EXPECT_EQ(indexOf(shell.back()), Index(2, 2, 2));
}

TEST(TerrainCellNeighbourhood, CornerShellsHoldTheCornerBlockAndTheFarFaces) {
    TinyWorld tw(3, 3, 3);
    TerrainCell* corner = tw.cell(0, 0, 0);
    // At d=1 the corner's neighbours are the rest of its 2x2x2 block, listed z first, then y, then
    // x.
    EXPECT_EQ(indices(corner->getCellsAtDistance(1)),
              (std::vector<Index>{Index(1, 0, 0), Index(0, 1, 0), Index(1, 1, 0), Index(0, 0, 1), Index(1, 0, 1),
                                  Index(0, 1, 1), Index(1, 1, 1)}));
    EXPECT_EQ(indices(corner->getCellsWithinDistance(1)),
              (std::vector<Index>{Index(0, 0, 0), Index(1, 0, 0), Index(0, 1, 0), Index(1, 1, 0), Index(0, 0, 1),
                                  Index(1, 0, 1), Index(0, 1, 1), Index(1, 1, 1)}));
    // At distance 2: every cell with some index equal to 2.
    std::vector<Index> expected;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                if (x == 2 || y == 2 || z == 2) expected.push_back(Index(x, y, z));
    EXPECT_EQ(indices(corner->getCellsAtDistance(2)), expected);
}

TEST(TerrainCellNeighbourhood, ShellOfAnEdgeCellInAnElongatedWorld) {
    // Width 4, length 3, depth 2: the cell (3, 0, 1) sits on an edge; at
    // distance 2 only the cells with x = 1 or y = 2 are on the shell (depth
    // offsets of 2 fall outside).
    TinyWorld tw(4, 3, 2);
    TerrainCell* cell = tw.cell(3, 0, 1);
    std::vector<Index> expected;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 1; x < 4; ++x)
                if (x == 1 || y == 2) expected.push_back(Index(x, y, z));
    EXPECT_EQ(indices(cell->getCellsAtDistance(2)), expected);
    // The cube spans x 1..3, y 0..2 and z 0..1 after clipping, which is 3 x 3 x 2 = 18 cells.
    EXPECT_EQ(cell->getCellsWithinDistance(2).size(), 18u);
}

TEST(TerrainCellNeighbourhood, SecondCallReturnsTheSameListObject) {
    TinyWorld tw(3, 3, 3);
    TerrainCell* cell = tw.cell(1, 0, 2);
    const std::vector<TerrainCell*>* shell1 = &cell->getCellsAtDistance(1);
    const std::vector<TerrainCell*>* cube1 = &cell->getCellsWithinDistance(1);
    const std::vector<TerrainCell*>* shell2 = &cell->getCellsAtDistance(2);
    const std::vector<TerrainCell*>* cube2 = &cell->getCellsWithinDistance(2);
    // Repeat calls return the very same stored vector, while the shell and cube lists, and lists
    // for different distances, are separate objects.
    EXPECT_EQ(&cell->getCellsAtDistance(1), shell1);
    EXPECT_EQ(&cell->getCellsWithinDistance(1), cube1);
    EXPECT_EQ(&cell->getCellsAtDistance(2), shell2);
    EXPECT_EQ(&cell->getCellsWithinDistance(2), cube2);
    EXPECT_NE(shell1, cube1);
    EXPECT_NE(shell1, shell2);
}

TEST(TerrainCellNeighbourhood, OneCellWorldHasOnlyItself) {
    TinyWorld tw(1, 1, 1);
    TerrainCell* cell = tw.cell(0, 0, 0);
    // The shell at distance 0 is the cell itself; with no other cells, every positive distance
    // gives an empty shell.
    EXPECT_TRUE(cell->getCellsAtDistance(1).empty());
    EXPECT_EQ(cell->getCellsWithinDistance(1), std::vector<TerrainCell*>{cell});
    EXPECT_EQ(cell->getCellsAtDistance(0), std::vector<TerrainCell*>{cell});
}

// A ring walked without a list must give the listed ring, cell for cell.
TEST(TerrainCellNeighbourhood, RingAddressesTheListedShellInStorageOrder) {
    struct Case {
        unsigned int width, length, depth;
    };
    // Single-cell, cubic, flat and line-shaped worlds, so the ring also meets worlds that are one
    // cell thick along some axes.
    const std::vector<Case> grids = {{1, 1, 1}, {3, 3, 3}, {4, 4, 2}, {5, 2, 3}, {1, 6, 1}, {7, 1, 4}};
    for (const Case& g : grids) {
        TinyWorld tw(g.width, g.length, g.depth);
        for (TerrainCell* cell : tw.world().getCells()) {
            const unsigned int farthest = cell->getFarthestDistance();
            // Distances run one past the farthest, so each cell also checks one empty shell.
            for (unsigned int d = 0; d <= farthest + 1; ++d) {
                const std::string where = std::to_string(g.width) + "x" + std::to_string(g.length) + "x" +
                                          std::to_string(g.depth) + " cell (" + std::to_string(cell->getX()) + "," +
                                          std::to_string(cell->getY()) + "," + std::to_string(cell->getZ()) +
                                          ") d=" + std::to_string(d);
                const std::vector<TerrainCell*>& listed = cell->getCellsAtDistance(d);
                const Ring ring = cell->getRing(d);
                // A size mismatch stops the test here, before the loop asks the ring for positions
                // by index.
                ASSERT_EQ(ring.size(), listed.size()) << where;
                // A shell is empty exactly when d exceeds the cell's farthest distance.
                EXPECT_EQ(listed.empty(), d > farthest) << where;
                for (std::size_t k = 0; k < listed.size(); ++k) {
                    // ring.at(k) must name the k-th listed cell, and rankOf must map that cell's
                    // point back to k.
                    EXPECT_EQ(cell->cellAt(ring.at(k)), listed[k]) << where << " k=" << k;
                    EXPECT_EQ(ring.rankOf(listed[k]->getPoint()), k) << where;
                }
                // contains must agree with list membership for every cell in the world, including
                // cells off the shell.
                for (TerrainCell* other : tw.world().getCells()) {
                    const bool listedHere = std::find(listed.begin(), listed.end(), other) != listed.end();
                    EXPECT_EQ(ring.contains(other->getPoint()), listedHere) << where;
                }
            }
        }
    }
}
