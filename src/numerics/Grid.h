#pragma once

#include <algorithm>
#include <cstddef>

#include "numerics/RandomGenerators.h"

// A cell of a grid by its indices along width (x), length (y) and depth (z).
struct GridPoint {
    long x, y, z;
};

// A box of W x L x H cells stored depth, then length, then width index.
struct Grid {
    long W, L, H;
    std::size_t index(const GridPoint& p) const {
        return (static_cast<std::size_t>(p.z) * static_cast<std::size_t>(L) + static_cast<std::size_t>(p.y)) *
                   static_cast<std::size_t>(W) +
               static_cast<std::size_t>(p.x);
    }
    std::size_t cells() const { return static_cast<std::size_t>(W) * static_cast<std::size_t>(L) * static_cast<std::size_t>(H); }
    // The largest Chebyshev distance from p at which the grid still holds a cell.
    long farthestDistance(const GridPoint& p) const {
        return std::max({p.x, W - 1 - p.x, p.y, L - 1 - p.y, p.z, H - 1 - p.z});
    }
};

// The cells at Chebyshev distance d from a centre that lie in the grid, in
// storage order, addressed without being listed: each call costs the same
// whatever the distance and the grid.
class Ring {
public:
    Ring(const Grid& grid, const GridPoint& centre, long d);
    std::size_t size() const { return count; }
    GridPoint at(std::size_t k) const;
    bool contains(const GridPoint& p) const;
    // Position of a cell of the ring in storage order.
    std::size_t rankOf(const GridPoint& p) const;

private:
    // Cells of [c - r, c + r] on one axis that lie in [0, n).
    static long span(long c, long r, long n) {
        const long lo = std::max(c - r, 0L);
        const long hi = std::min(c + r, n - 1);
        return hi < lo ? 0 : hi - lo + 1;
    }
    GridPoint centre;
    long d;
    // First cell of the box in the grid along x and y; whether the face at
    // c - d lies in the grid, per axis; cells strictly inside the faces.
    long xLow, yLow;
    bool xFirst, yFirst, zFirst;
    long xSpan, yInner, zInner;
    // Cells of a face plane, of a plane between the faces, of a row between
    // the face rows of such a plane.
    long facePlane, innerPlane, innerRow;
    std::size_t count;
};

// The distance of a jump that reaches up to `reach`: one draw from [2, reach],
// rounded, cut to [0, farthest]. Rings beyond the farthest cell of the grid
// are empty and every ring up to it holds a cell.
long drawJumpDistance(RandomGenerators& random, double reach, long farthest);
