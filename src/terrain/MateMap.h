#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/Grid.h"

class AnimalSpecies;
class TerrainCell;

// For one movement phase, and for each kind of reproducing animal (species
// and gender): how many of its mates (the same species, another gender) stand
// in the distance-1 neighbourhood of each cell, the cell included, kept as
// walkers leave and arrive. Late in a run a soil can hold tens of thousands of
// reproducing animals with no mate anywhere near, each taking a thousand
// jumps a day; the map answers "any mate around?" from one bit per cell, so
// such a walk touches no cell record until it stops.
class MateMap {
public:
    static constexpr std::size_t NO_KIND = static_cast<std::size_t>(-1);

    // Counts the reproducing animals of `cells`, the grid's cells in storage
    // order, and tallies each cell's own by kind.
    void build(const std::vector<TerrainCell*>& cells, const Grid& grid);
    const Grid& getGrid() const { return grid; }
    // The kind of a reproducing animal of the phase, NO_KIND for any other.
    std::size_t kindOf(const AnimalSpecies* species, unsigned int gender) const {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k].species == species && kinds[k].gender == gender) {
                return k;
            }
        }
        return NO_KIND;
    }
    bool anyMateAround(std::size_t kind, std::size_t cell) const {
        return (kinds[kind].anyMate[cell / 64] >> (cell % 64) & 1u) != 0;
    }
    unsigned int matesAround(std::size_t kind, std::size_t cell) const { return kinds[kind].mates[cell]; }
    // An animal of `kind` went from one cell to another.
    void relocate(std::size_t kind, const Coordinate3D<long>& from, const Coordinate3D<long>& to);
    // Jumps of up to `reach` from `from` while no mate of `kind` stands
    // around, at most `steps` of them; the number taken goes to `taken`.
    Coordinate3D<long> jumpWhileNoMate(RandomGenerators& random, std::size_t kind, Coordinate3D<long> from, double reach, unsigned int steps,
                              unsigned int& taken) const;

private:
    struct Kind {
        const AnimalSpecies* species;
        unsigned int gender;
        // The kinds whose animals are its mates.
        std::vector<std::size_t> mateKinds;
        std::vector<unsigned int> mates;
        std::vector<std::uint64_t> anyMate;
    };
    // Adds `change` to the mates of `kind` around every cell whose
    // neighbourhood holds p.
    void countAround(Kind& kind, const Coordinate3D<long>& p, int change);
    Grid grid{0, 0, 0};
    std::vector<Kind> kinds;
};
