#include "terrain/ForageMap.h"

#include "terrain/TerrainCell.h"

void ForageMap::begin(const std::vector<TerrainCell*>& all, const Grid& shape,
                      const std::vector<FungusSpecies*>& species) {
    cells = &all;
    grid = shape;
    fungi.assign(species.begin(), species.end());
    lists.resize(all.size() * fungi.size());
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
    return &lists[index * fungi.size() + k];
}

void ForageMap::make(TerrainCell& at, std::size_t index) {
    const std::vector<TerrainCell*>& around = at.getCellsWithinDistance(1);
    for (std::size_t k = 0; k < fungi.size(); ++k) {
        // The richest LISTED + 1, found in storage order: a cell goes after
        // those at least as rich, so equals keep that order.
        Entry top[LISTED + 1];
        std::size_t kept = 0;
        std::size_t holding = 0;
        for (TerrainCell* c : around) {
            const float biomass = c->getFungusBiomass(*fungi[k]);
            if (!(biomass > 0)) {
                continue;
            }
            ++holding;
            std::size_t pos = kept;
            while (pos > 0 && top[pos - 1].biomass < biomass) {
                --pos;
            }
            if (pos > LISTED) {
                continue;
            }
            if (kept <= LISTED) {
                ++kept;
            }
            for (std::size_t j = kept - 1; j > pos; --j) {
                top[j] = top[j - 1];
            }
            top[pos] = {static_cast<std::uint32_t>(grid.index(c->getPoint())), biomass};
        }
        Richest& list = lists[index * fungi.size() + k];
        list.count = static_cast<std::uint32_t>(holding < LISTED ? holding : LISTED);
        for (std::size_t j = 0; j < list.count; ++j) {
            list.listed[j] = top[j];
        }
        list.more = holding > LISTED;
        list.next = list.more ? top[LISTED] : Entry{0, 0.0f};
    }
}
