#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "numerics/Grid.h"

class FungusSpecies;
class TerrainCell;

// For one movement phase: for each cell and fungus species, the cells of the
// cell's distance-1 neighbourhood (itself included) that hold the fungus,
// richest first and equals in storage order, the first few of them. Fungi do
// not change while animals move, so a grazer's step weighs these few and
// their predators instead of all 27 cells around it. A cell's lists are made
// when a grazer first asks for them in the phase; the map holds one list of a
// fixed size per cell and fungus species.
class ForageMap {
public:
    static constexpr std::size_t LISTED = 4;
    struct Entry {
        std::uint32_t cell;  // storage index
        float biomass;
    };
    struct Richest {
        Entry listed[LISTED];
        std::uint32_t count;
        // Whether more cells around hold the fungus than are listed, and the
        // first of those.
        bool more;
        Entry next;
    };

    // A new phase over `cells`, the grid's cells in storage order, and the
    // world's fungus species.
    void begin(const std::vector<TerrainCell*>& cells, const Grid& grid, const std::vector<FungusSpecies*>& fungi);
    TerrainCell* cellAt(std::uint32_t index) const { return (*cells)[index]; }
    // The list of `fungus` around `at`, made now if not yet in this phase;
    // null for a species the world does not have.
    const Richest* richest(TerrainCell& at, const FungusSpecies& fungus);

private:
    void make(TerrainCell& at, std::size_t index);

    const std::vector<TerrainCell*>* cells = nullptr;
    Grid grid{0, 0, 0};
    std::vector<const FungusSpecies*> fungi;
    // Cells x fungus species, and per cell the phase its lists were made in.
    // The lists are left unset until made (a large soil's are tens of
    // megabytes, which setting to zero would cost a pass on one thread).
    std::unique_ptr<Richest[]> lists;
    std::size_t listCount = 0;
    std::vector<std::uint32_t> madeIn;
    std::uint32_t phase = 0;
    // The richest found so far of each fungus while a cell's lists are made
    // (per thread: blocks of cells make their lists side by side).
    struct Top {
        Entry entries[LISTED + 1];
        std::size_t kept = 0;
        std::size_t holding = 0;
    };
};
