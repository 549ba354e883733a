#pragma once

#include <algorithm>
#include <cstddef>

#include "numerics/Coordinate3D.h"
#include "numerics/RandomGenerators.h"

// A box of W x L x H cells stored depth, then length, then width index. A cell
// of it is a Coordinate3D<long> of its indices along width (X), length (Y) and
// depth (Z); long, so that a centre far outside the grid (a patch's, from the
// configuration) keeps its distance to every cell.
struct Grid {
    long W, L, H;
    std::size_t index(const Coordinate3D<long>& p) const {
        return (static_cast<std::size_t>(p.Z()) * static_cast<std::size_t>(L) + static_cast<std::size_t>(p.Y())) *
                   static_cast<std::size_t>(W) +
               static_cast<std::size_t>(p.X());
    }
    std::size_t cells() const { return static_cast<std::size_t>(W) * static_cast<std::size_t>(L) * static_cast<std::size_t>(H); }
    // The largest Chebyshev distance from p at which the grid still holds a cell.
    long farthestDistance(const Coordinate3D<long>& p) const {
        return std::max({p.X(), W - 1 - p.X(), p.Y(), L - 1 - p.Y(), p.Z(), H - 1 - p.Z()});
    }
};

// The orders in which walkBox visits a box: storage order (depth outermost,
// then length, then width), or width outermost, then length, then depth.
enum class BoxOrder { Storage, WidthFirst };

// Visits the cells of the box of half-edge r around `centre` (Chebyshev
// distance at most r) that lie in the grid, in `Order`; `visit` gets each
// cell's point. The loops start and stop at the grid's faces, so any radius
// and any centre, inside the grid or not, cost at most the grid's size.
template <BoxOrder Order, typename Visit>
void walkBox(const Grid& grid, const Coordinate3D<long>& centre, long r, Visit visit) {
    const long xFirst = std::max(0L, centre.X() - r), xLast = std::min(grid.W - 1, centre.X() + r);
    const long yFirst = std::max(0L, centre.Y() - r), yLast = std::min(grid.L - 1, centre.Y() + r);
    const long zFirst = std::max(0L, centre.Z() - r), zLast = std::min(grid.H - 1, centre.Z() + r);
    if (Order == BoxOrder::Storage) {
        for (long z = zFirst; z <= zLast; ++z) {
            for (long y = yFirst; y <= yLast; ++y) {
                for (long x = xFirst; x <= xLast; ++x) {
                    visit(Coordinate3D<long>(x, y, z));
                }
            }
        }
    } else {
        for (long x = xFirst; x <= xLast; ++x) {
            for (long y = yFirst; y <= yLast; ++y) {
                for (long z = zFirst; z <= zLast; ++z) {
                    visit(Coordinate3D<long>(x, y, z));
                }
            }
        }
    }
}

// The cells at Chebyshev distance d from a centre that lie in the grid, in
// storage order, addressed without being listed: each call costs the same
// whatever the distance and the grid.
class Ring {
public:
    Ring(const Grid& grid, const Coordinate3D<long>& centre, long d);
    std::size_t size() const { return count; }
    Coordinate3D<long> at(std::size_t k) const;
    bool contains(const Coordinate3D<long>& p) const;
    // Position of a cell of the ring in storage order.
    std::size_t rankOf(const Coordinate3D<long>& p) const;

private:
    // Cells of [c - r, c + r] on one axis that lie in [0, n).
    static long span(long c, long r, long n) {
        const long lo = std::max(c - r, 0L);
        const long hi = std::min(c + r, n - 1);
        return hi < lo ? 0 : hi - lo + 1;
    }
    Coordinate3D<long> centre;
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
