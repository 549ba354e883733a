/*
 * build tallies each cell's reproducing animals by kind (species and gender) and turns each tally
 * into 3×3×3 neighbourhood sums. It then adds, for each kind, the sums of its mate kinds into
 * mates and sets one bit per cell that has any. relocate keeps mates and bits current as animals
 * move during the phase. jumpWhileNoMate reads only the bits.
 */
#include "terrain/MateMap.h"

#include "numerics/Random.h"
#include "terrain/TerrainCell.h"

void MateMap::build(const std::vector<TerrainCell*>& cells, const Grid& shape) {
    grid = shape;
    kinds.clear();
    // Each cell's own tally by kind, then for each kind the sums over
    // 3 x 3 x 3 boxes, one axis at a time.
    std::vector<std::vector<unsigned int>> counts;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        for (const TerrainCell::ReproducingCount& here : cells[c]->countReproducing()) {
            // Kinds are created on first sight, and a counts row is appended at the same time, so
            // counts[k] always belongs to kinds[k].
            std::size_t kind = kindOf(here.species, here.gender);
            if (kind == NO_KIND) {
                kind = kinds.size();
                kinds.push_back({here.species, here.gender, {}, {}, {}});
                counts.emplace_back(cells.size(), 0u);
            }
            counts[kind][c] += here.count;
        }
    }
    std::vector<unsigned int> summed(cells.size());
    // Each pass adds the two neighbours along one axis, skipping those past the edge. position is
    // the coordinate on that axis: with stride W and extent L, k / W % L is y. Three passes, one
    // per axis, give the full 3×3×3 box sum.
    const auto sumAlong = [&summed](std::vector<unsigned int>& count, std::size_t stride, std::size_t extent) {
        for (std::size_t k = 0; k < count.size(); ++k) {
            const std::size_t position = k / stride % extent;
            unsigned int total = count[k];
            if (position > 0) {
                total += count[k - stride];
            }
            if (position + 1 < extent) {
                total += count[k + stride];
            }
            summed[k] = total;
        }
        // After the swap, count holds the sums and summed holds the old buffer, which is reused by
        // the next pass (the sizes are equal).
        count.swap(summed);
    };
    const std::size_t W = static_cast<std::size_t>(grid.W), L = static_cast<std::size_t>(grid.L),
                      H = static_cast<std::size_t>(grid.H);
    for (std::vector<unsigned int>& count : counts) {
        sumAlong(count, 1, W);
        sumAlong(count, W, L);
        sumAlong(count, W * L, H);
    }
    // As a mate is told when mates are counted one by one: the same species,
    // any other gender.
    for (Kind& kind : kinds) {
        for (std::size_t other = 0; other < kinds.size(); ++other) {
            if (kinds[other].species == kind.species && kinds[other].gender != kind.gender) {
                kind.mateKinds.push_back(other);
            }
        }
        kind.mates.assign(cells.size(), 0u);
        // The array holds one bit per cell in 64-bit words, plus one word: 128 cells take 3 words.
        kind.anyMate.assign(cells.size() / 64 + 1, 0u);
        for (std::size_t other : kind.mateKinds) {
            for (std::size_t c = 0; c < cells.size(); ++c) {
                // A kind with no mate kinds keeps all zeros, so its bits stay clear everywhere.
                kind.mates[c] += counts[other][c];
            }
        }
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (kind.mates[c] > 0) {
                kind.anyMate[c / 64] |= std::uint64_t{1} << (c % 64);
            }
        }
    }
}

void MateMap::countAround(Kind& kind, const Coordinate3D<long>& p, int change) {
    walkBox<BoxOrder::Storage>(grid, p, 1, [&](const Coordinate3D<long>& q) {
        const std::size_t c = grid.index(q);
        // A change of −1 is cast to unsigned and wraps, which subtracts one modulo 2^32.
        kind.mates[c] += static_cast<unsigned int>(change);
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        if (kind.mates[c] > 0) {
            kind.anyMate[c / 64] |= bit;
        } else {
            // The bit is cleared when the count reaches exactly 0.
            kind.anyMate[c / 64] &= ~bit;
        }
    });
}

void MateMap::relocate(std::size_t kind, const Coordinate3D<long>& from, const Coordinate3D<long>& to) {
    // The mover is a mate to its mate kinds, so their counts change; its own kind's do not. Each
    // is removed from the box around from and added to the box around to.
    for (std::size_t mated : kinds[kind].mateKinds) {
        countAround(kinds[mated], from, -1);
        countAround(kinds[mated], to, +1);
    }
}

Coordinate3D<long> MateMap::jumpWhileNoMate(RandomGenerators& random, std::size_t kind, Coordinate3D<long> from, double reach, unsigned int steps,
                                   unsigned int& taken) const {
    taken = 0;
    // The mate test comes before each jump, so taken stays 0 when a mate is already around. The
    // walk stops at the first cell with a mate or after steps jumps.
    while (taken < steps && !anyMateAround(kind, grid.index(from))) {
        // The jump distance is drawn with the cell's farthest in-grid distance as its bound;
        // randomIndex then picks one cell of the ring at that distance.
        const Ring ring(grid, from, drawJumpDistance(random, reach, grid.farthestDistance(from)));
        from = ring.at(static_cast<std::size_t>(randomIndex(random, static_cast<int>(ring.size()))));
        ++taken;
    }
    return from;
}
