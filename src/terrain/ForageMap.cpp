/*
 * begin opens a phase: it points at the cells, copies the grid and species, and increments the
 * phase, so every list made earlier counts as stale. richest locates the species' slot and makes a
 * cell's lists only on the first request in the phase. make walks the cell's 3×3×3 box once,
 * keeping a small biomass-sorted top per species, then copies those tops into the fixed-size
 * lists.
 */
#include "terrain/ForageMap.h"

#include <algorithm>

#include "organisms/Fungus.h"
#include "terrain/TerrainCell.h"

void ForageMap::begin(const std::vector<TerrainCell*>& all, const Grid& shape,
                      const std::vector<FungusSpecies*>& species) {
    cells = &all;
    grid = shape;
    fungi.assign(species.begin(), species.end());
    // The array is reallocated only when cells × species changes; its contents stay unset until
    // make writes them.
    if (listCount != all.size() * fungi.size()) {
        listCount = all.size() * fungi.size();
        lists.reset(new Richest[listCount]);
    }
    // When the cell count changes, madeIn is zeroed and phase reset to 0; the increment below
    // makes it 1, so no cell's 0 matches.
    if (madeIn.size() != all.size()) {
        madeIn.assign(all.size(), 0);
        phase = 0;
    }
    ++phase;
}

const ForageMap::Richest* ForageMap::richest(TerrainCell& at, const FungusSpecies& fungus) {
    std::size_t k = 0;
    while (k < fungi.size() && fungi[k] != &fungus) {
        ++k;
    }
    if (k == fungi.size()) {
        return nullptr;
    }
    const std::size_t index = grid.index(at.getPoint());
    if (madeIn[index] != phase) {
        make(at, index);
        madeIn[index] = phase;
    }
    // Lists are laid out cell-major: with 3 species, cell 10 and species slot 2 use list 32.
    return &lists[index * fungi.size() + k];
}

void ForageMap::make(TerrainCell& at, std::size_t index) {
    // The richest LISTED + 1 of each fungus, found in storage order: a cell
    // goes after those at least as rich, so equals keep that order.
    static thread_local std::vector<Top> scratch;
    scratch.assign(fungi.size(), Top{});
    const Coordinate3D<long> p = at.getPoint();
    walkBox<BoxOrder::Storage>(grid, p, 1, [&](const Coordinate3D<long>& q) {
        const std::size_t i = grid.index(q);
        // A cell holds at most one fungus of a species.
        for (const Fungus* fungus : (*cells)[i]->getFungi()) {
            const float biomass = fungus->getBiomass();
            // The negated test also skips NaN biomass.
            if (!(biomass > 0)) {
                continue;
            }
            std::size_t k = 0;
            while (k < fungi.size() && fungi[k] != fungus->getSpecies()) {
                ++k;
            }
            if (k == fungi.size()) {
                continue;
            }
            Top& top = scratch[k];
            ++top.holding;
            std::size_t pos = top.kept;
            // Stepping back only past strictly poorer entries places an equal biomass after those
            // already kept, so ties keep storage order.
            while (pos > 0 && top.entries[pos - 1].biomass < biomass) {
                --pos;
            }
            // A cell ranked past the LISTED + 1 kept slots is dropped from the top, but it still
            // counts in holding.
            if (pos > LISTED) {
                continue;
            }
            // kept grows to at most LISTED + 1; once full, the shift overwrites and so drops the
            // poorest entry.
            if (top.kept <= LISTED) {
                ++top.kept;
            }
            for (std::size_t j = top.kept - 1; j > pos; --j) {
                top.entries[j] = top.entries[j - 1];
            }
            top.entries[pos] = {static_cast<std::uint32_t>(i), biomass};
        }
    });
    for (std::size_t k = 0; k < fungi.size(); ++k) {
        const Top& top = scratch[k];
        Richest& list = lists[index * fungi.size() + k];
        // For example, 6 holding cells give 4 listed and more set, and next is the fifth richest,
        // which is entries[LISTED].
        list.count = static_cast<std::uint32_t>(top.holding < LISTED ? top.holding : LISTED);
        for (std::size_t j = 0; j < list.count; ++j) {
            list.listed[j] = top.entries[j];
        }
        list.more = top.holding > LISTED;
        list.next = list.more ? top.entries[LISTED] : Entry{0, 0.0f};
    }
}
