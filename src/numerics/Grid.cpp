#include "numerics/Grid.h"

#include <cstdlib>

#include "numerics/Random.h"

Ring::Ring(const Grid& grid, const GridPoint& c, long distance) : centre(c), d(distance) {
    xLow = std::max(c.x - d, 0L);
    yLow = std::max(c.y - d, 0L);
    xFirst = c.x - d >= 0;
    yFirst = c.y - d >= 0;
    zFirst = c.z - d >= 0;
    // At distance 0 the centre is the one face.
    const bool zLast = d > 0 && c.z + d < grid.H;
    xSpan = span(c.x, d, grid.W);
    const long ySpan = span(c.y, d, grid.L);
    yInner = d == 0 ? 0 : span(c.y, d - 1, grid.L);
    zInner = d == 0 ? 0 : span(c.z, d - 1, grid.H);
    const long xInner = d == 0 ? 0 : span(c.x, d - 1, grid.W);
    facePlane = xSpan * ySpan;
    innerPlane = facePlane - xInner * yInner;
    innerRow = xSpan - xInner;
    count = static_cast<std::size_t>((zFirst ? facePlane : 0) + zInner * innerPlane + (zLast ? facePlane : 0));
}

GridPoint Ring::at(std::size_t index) const {
    long k = static_cast<long>(index);
    long z;
    bool face;
    if (zFirst && k < facePlane) {
        z = centre.z - d;
        face = true;
    } else {
        k -= zFirst ? facePlane : 0;
        if (k < zInner * innerPlane) {
            z = std::max(centre.z - d + 1, 0L) + k / innerPlane;
            k %= innerPlane;
            face = false;
        } else {
            k -= zInner * innerPlane;
            z = centre.z + d;
            face = true;
        }
    }
    if (face) {
        return {xLow + k % xSpan, yLow + k / xSpan, z};
    }
    // A plane between the faces: its face rows whole, the rows between them
    // only at their two ends (those that lie in the grid).
    if (yFirst && k < xSpan) {
        return {xLow + k, centre.y - d, z};
    }
    k -= yFirst ? xSpan : 0;
    if (k < yInner * innerRow) {
        const long y = std::max(centre.y - d + 1, 0L) + k / innerRow;
        const long x = (k % innerRow == 0 && xFirst) ? centre.x - d : centre.x + d;
        return {x, y, z};
    }
    k -= yInner * innerRow;
    return {xLow + k, centre.y + d, z};
}

bool Ring::contains(const GridPoint& p) const {
    return std::max({std::labs(p.x - centre.x), std::labs(p.y - centre.y), std::labs(p.z - centre.z)}) == d;
}

std::size_t Ring::rankOf(const GridPoint& p) const {
    long rank = 0;
    const bool facePlaneHere = p.z == centre.z - d || p.z == centre.z + d;
    if (p.z > centre.z - d && zFirst) {
        rank += facePlane;
    }
    if (p.z > centre.z - d) {
        rank += (std::min(p.z, centre.z + d) - std::max(centre.z - d + 1, 0L)) * innerPlane;
    }
    if (facePlaneHere) {
        return static_cast<std::size_t>(rank + (p.y - yLow) * xSpan + (p.x - xLow));
    }
    if (p.y == centre.y - d) {
        return static_cast<std::size_t>(rank + p.x - xLow);
    }
    rank += yFirst ? xSpan : 0;
    if (p.y == centre.y + d) {
        return static_cast<std::size_t>(rank + yInner * innerRow + p.x - xLow);
    }
    rank += (p.y - std::max(centre.y - d + 1, 0L)) * innerRow;
    return static_cast<std::size_t>(rank + ((p.x == centre.x + d && xFirst) ? 1 : 0));
}

long drawJumpDistance(RandomGenerators& random, double reach, long farthest) {
    long d = static_cast<long>(roundHalfAway(randomUniform(random, 2, reach)));
    if (d < 0) {
        d = 0;
    }
    return std::min(d, farthest);
}
