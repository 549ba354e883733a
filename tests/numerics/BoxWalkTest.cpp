/*
 * Checks walkBox, which calls a function for each grid cell within a Chebyshev radius of a centre,
 * against an exhaustive scan of the whole grid in both BoxOrder variants. The scan fixes the
 * expected order: Storage runs z outermost, then y, then x; WidthFirst runs x outermost, then y,
 * then z. Centres outside the grid and radii larger than it require walkBox to clip the box to the
 * grid and to visit nothing when the two do not meet.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "numerics/Grid.h"

namespace {
// Coordinate3D values are compared component by component.
bool same(const Coordinate3D<long>& a, const Coordinate3D<long>& b) { return a.X() == b.X() && a.Y() == b.Y() && a.Z() == b.Z(); }

// Every cell of the grid within Chebyshev distance r of the centre, found by
// looking at all of them in the order asked for.
std::vector<Coordinate3D<long>> bruteForce(const Grid& g, const Coordinate3D<long>& c, long r, BoxOrder order) {
    std::vector<Coordinate3D<long>> cells;
    const auto near = [&](long x, long y, long z) {
        return std::labs(x - c.X()) <= r && std::labs(y - c.Y()) <= r && std::labs(z - c.Z()) <= r;
    };
    // In storage order the outer index a runs over depth H (z) and the inner b over width W (x);
    // in width-first order the two swap.
    for (long a = 0; a < (order == BoxOrder::Storage ? g.H : g.W); ++a) {
        for (long y = 0; y < g.L; ++y) {
            for (long b = 0; b < (order == BoxOrder::Storage ? g.W : g.H); ++b) {
                const long x = order == BoxOrder::Storage ? b : a;
                const long z = order == BoxOrder::Storage ? a : b;
                if (near(x, y, z)) {
                    cells.push_back({x, y, z});
                }
            }
        }
    }
    return cells;
}

template <BoxOrder Order>
std::vector<Coordinate3D<long>> walked(const Grid& g, const Coordinate3D<long>& c, long r) {
    std::vector<Coordinate3D<long>> cells;
    // Collects the cells in the order walkBox visits them.
    walkBox<Order>(g, c, r, [&](const Coordinate3D<long>& p) { cells.push_back(p); });
    return cells;
}

struct BoxCase {
    std::string name;
    Coordinate3D<long> centre;
    long radius;
};
}  // namespace

// A 4 x 3 x 2 grid (width, length, depth): corners, edges, the interior, radii
// 0, 1 and beyond the grid, and centres outside it.
TEST(WalkBox, VisitsWhatABruteForceFindsInTheSameOrder) {
    // W = 4, L = 3, H = 2, so x runs over 0..3, y over 0..2 and z over 0..1.
    const Grid grid{4, 3, 2};
    const std::vector<BoxCase> cases = {
        {"corner, radius 0", {0, 0, 0}, 0},
        {"corner, radius 1", {0, 0, 0}, 1},
        {"far corner, radius 1", {3, 2, 1}, 1},
        {"edge, radius 1", {2, 0, 1}, 1},
        {"interior, radius 0", {1, 1, 0}, 0},
        {"interior, radius 1", {1, 1, 1}, 1},
        {"radius beyond the grid", {1, 1, 0}, 10},
        {"centre outside, box reaching in", {-1, 1, 0}, 1},
        {"centre outside, box reaching a corner", {5, 4, 3}, 2},
        {"centre outside, box missing the grid", {-3, 1, 0}, 1},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (BoxOrder order : {BoxOrder::Storage, BoxOrder::WidthFirst}) {
            const std::vector<Coordinate3D<long>> expected = bruteForce(grid, c.centre, c.radius, order);
            // The order is a template argument, so each value needs its own instantiation.
            const std::vector<Coordinate3D<long>> got = order == BoxOrder::Storage
                                                   ? walked<BoxOrder::Storage>(grid, c.centre, c.radius)
                                                   : walked<BoxOrder::WidthFirst>(grid, c.centre, c.radius);
            // For example the corner (0,0,0) with radius 1 keeps x, y and z in 0..1, eight cells,
            // while (-3,1,0) with radius 1 reaches only x = -2 and finds none.
            ASSERT_EQ(got.size(), expected.size()) << (order == BoxOrder::Storage ? "storage" : "width first");
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_TRUE(same(got[k], expected[k])) << "cell " << k;
            }
        }
    }
}
