/*
 * Counts a cell's fungi and animals for the daily tables and writes its animals as text lines. The
 * counts are added into maps the caller owns, so summing over all cells means calling this per
 * cell. printAnimals builds the same text as appendAnimals and writes it in one call.
 */
#include "terrain/TerrainCell.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "simulation/World.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "terrain/ForageMap.h"
#include "terrain/MateMap.h"

// The census of a cell for the daily tables, and its animals as table lines.

// ---------------------------------------------------------------- census and tables

unsigned int TerrainCell::getLifeStagePopulation(unsigned int stage, const AnimalSpecies& species) const {
    // A linear scan of one stage, matching by species ID.
    unsigned int count = 0;
    for (const Animal* a : animals[stage]) {
        if (a->getSpecies()->getID() == species.getID()) {
            ++count;
        }
    }
    return count;
}

void TerrainCell::updateWorldFungiBiomassAndAnimalsPopulation(
    std::map<const FungusSpecies*, double>& fungiTotals,
    std::map<const AnimalSpecies*, std::vector<unsigned int>>& counts) const {
    for (const Fungus* f : fungi) {
        // Biomass is summed in double across cells, keyed by the species object.
        fungiTotals[f->getSpecies()] += static_cast<double>(f->getBiomass());
    }
    // Neighbours in a container are mostly of one species: look the counts
    // up only when the species changes.
    const AnimalSpecies* species = nullptr;
    std::vector<unsigned int>* speciesCounts = nullptr;
    // Each species present must already have, in counts, a vector of at least
    // NUMBER_OF_LIFE_STAGES entries, since index s is used unchecked. A container ordered A, A, B,
    // A does three map lookups.
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        for (const Animal* a : animals[s]) {
            if (a->getSpecies() != species) {
                species = a->getSpecies();
                speciesCounts = &counts[species];
            }
            (*speciesCounts)[s] += 1;
        }
    }
}

std::ostream& TerrainCell::printAnimals(std::ostream& os) const {
    std::string lines;
    appendAnimals(lines);
    // Returns the stream so the caller can test it after the single write.
    return os.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

void TerrainCell::appendAnimals(std::string& out) const {
    // Stage by stage in container order, one line per animal, each ended by a newline.
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        for (const Animal* a : animals[s]) {
            appendTableLine(out, *a);
            out += '\n';
        }
    }
}
