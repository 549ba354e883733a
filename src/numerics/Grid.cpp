/*
 * Finds the grid cells at one exact Chebyshev distance from a centre without listing them. The
 * Ring constructor counts how many cells of the shell's two face planes, of each plane between
 * them and of each row between face rows lie in the grid. at and rankOf then turn a storage-order
 * position into a cell and back by arithmetic on those counts. drawJumpDistance picks such a
 * distance from one uniform draw.
 */
#include "numerics/Grid.h"

#include <cstdlib>

#include "numerics/Random.h"

Ring::Ring(const Grid& grid, const Coordinate3D<long>& c, long distance) : centre(c), d(distance) {
    xLow = std::max(c.X() - d, 0L);
    yLow = std::max(c.Y() - d, 0L);
    xFirst = c.X() - d >= 0;
    yFirst = c.Y() - d >= 0;
    zFirst = c.Z() - d >= 0;
    // At distance 0 the centre is the one face.
    const bool zLast = d > 0 && c.Z() + d < grid.H;
    xSpan = span(c.X(), d, grid.W);
    const long ySpan = span(c.Y(), d, grid.L);
    yInner = d == 0 ? 0 : span(c.Y(), d - 1, grid.L);
    zInner = d == 0 ? 0 : span(c.Z(), d - 1, grid.H);
    const long xInner = d == 0 ? 0 : span(c.X(), d - 1, grid.W);
    facePlane = xSpan * ySpan;
    innerPlane = facePlane - xInner * yInner;
    innerRow = xSpan - xInner;
    // Example: a 10×10×10 grid, centre (5,5,5) and d = 1 give facePlane 9, innerPlane 9 − 1 = 8,
    // innerRow 2 and count 9 + 8 + 9 = 26.
    count = static_cast<std::size_t>((zFirst ? facePlane : 0) + zInner * innerPlane + (zLast ? facePlane : 0));
}

Coordinate3D<long> Ring::at(std::size_t index) const {
    long k = static_cast<long>(index);
    long z;
    bool face;
    if (zFirst && k < facePlane) {
        z = centre.Z() - d;
        face = true;
    } else {
        k -= zFirst ? facePlane : 0;
        if (k < zInner * innerPlane) {
            z = std::max(centre.Z() - d + 1, 0L) + k / innerPlane;
            k %= innerPlane;
            face = false;
        } else {
            k -= zInner * innerPlane;
            z = centre.Z() + d;
            face = true;
        }
    }
    if (face) {
        return {xLow + k % xSpan, yLow + k / xSpan, z};
    }
    // A plane between the faces: its face rows whole, the rows between them
    // only at their two ends (those that lie in the grid).
    if (yFirst && k < xSpan) {
        return {xLow + k, centre.Y() - d, z};
    }
    k -= yFirst ? xSpan : 0;
    if (k < yInner * innerRow) {
        const long y = std::max(centre.Y() - d + 1, 0L) + k / innerRow;
        // With d = 1 around (5,5,5), index 12 gives (4,5,5) and index 13 gives (6,5,5).
        const long x = (k % innerRow == 0 && xFirst) ? centre.X() - d : centre.X() + d;
        return {x, y, z};
    }
    k -= yInner * innerRow;
    return {xLow + k, centre.Y() + d, z};
}

// Checks the distance alone, so a cell outside the grid at distance d passes too.
bool Ring::contains(const Coordinate3D<long>& p) const {
    return std::max({std::labs(p.X() - centre.X()), std::labs(p.Y() - centre.Y()), std::labs(p.Z() - centre.Z())}) == d;
}

// Expects a cell of the ring that lies in the grid. In the example, (6,5,5) gets 9 + 3 + 1 = 13,
// the index at maps to it.
std::size_t Ring::rankOf(const Coordinate3D<long>& p) const {
    long rank = 0;
    const bool facePlaneHere = p.Z() == centre.Z() - d || p.Z() == centre.Z() + d;
    if (p.Z() > centre.Z() - d && zFirst) {
        rank += facePlane;
    }
    if (p.Z() > centre.Z() - d) {
        rank += (std::min(p.Z(), centre.Z() + d) - std::max(centre.Z() - d + 1, 0L)) * innerPlane;
    }
    if (facePlaneHere) {
        return static_cast<std::size_t>(rank + (p.Y() - yLow) * xSpan + (p.X() - xLow));
    }
    if (p.Y() == centre.Y() - d) {
        return static_cast<std::size_t>(rank + p.X() - xLow);
    }
    rank += yFirst ? xSpan : 0;
    if (p.Y() == centre.Y() + d) {
        return static_cast<std::size_t>(rank + yInner * innerRow + p.X() - xLow);
    }
    rank += (p.Y() - std::max(centre.Y() - d + 1, 0L)) * innerRow;
    return static_cast<std::size_t>(rank + ((p.X() == centre.X() + d && xFirst) ? 1 : 0));
}

long drawJumpDistance(RandomGenerators& random, double reach, long farthest) {
    // A draw of 3.5 rounds to 4. The clamp at 0 can only act when reach is below 2, since the draw
    // then moves from 2 toward reach.
    long d = static_cast<long>(roundHalfAway(randomUniform(random, 2, reach)));
    if (d < 0) {
        d = 0;
    }
    return std::min(d, farthest);
}
