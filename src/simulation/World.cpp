/*
 * Builds and clears the grid of terrain cells, checks and stores the soil and run settings, and
 * keeps the registry of the species the world owns and deletes. The sizes, temperature and K
 * bounds must be set before initializeTerrain, which copies them into every cell it builds.
 * restart clears the grid and takes new sizes, leaving the building to initializeTerrain. A
 * rejected value raises WorldSizeException or a ConfigError naming its run_params key, and the old
 * value stays.
 */
#include "simulation/World.h"
#include "simulation/ParallelDay.h"

#include <iostream>
#include <new>

#include "numerics/ConfigError.h"
#include "numerics/Constants.h"
#include "numerics/TextFormat.h"
#include "organisms/Animal.h"
#include "simulation/ConfigReader.h"
#include "simulation/WorldSizeException.h"
#include "terrain/TerrainCell.h"

// Every size starts at zero, so initializeTerrain called before the setters builds no cell.
World::World(unsigned int seed)
    : generators(seed), width(0), length(0), depth(0), cellSize(0.0f), minK(0.0), maxK(0.0), saveIntermidiateVolumes(false),
      saveIntermidiateVolumesPeriodicity(0), temperature(0.0f), timelapseForChemostatEffect(0),
      thresholdForChemostatEffect(0.0f), increaseForChemostatEffect(0.0f) {}

// The grid goes first. Then every species added through the add methods is deleted, plant species
// through the keys of their map.
World::~World() {
    eraseTerrain();
    for (FungusSpecies* s : fungusSpeciesList) {
        delete s;
    }
    for (AnimalSpecies* s : animalSpeciesList) {
        delete s;
    }
    for (auto& entry : plantSpecies) {
        delete entry.first;
    }
}

// ---------------------------------------------------------------- grid

void World::setWidth(unsigned int v) {
    if (v == 0) {
        throw WorldSizeException("Trying to assing wrong value to world width (must be positive)");
    }
    width = v;
}

void World::setLength(unsigned int v) {
    if (v == 0) {
        throw WorldSizeException("Trying to assign wrong value to world length (must be positive)");
    }
    length = v;
}

void World::setDepth(unsigned int v) {
    if (v == 0) {
        throw WorldSizeException("Trying to assign wrong value to world depth (must be positive)");
    }
    depth = v;
}

void World::setCellSize(float v) {
    // The test !(v > 0) refuses NaN as well as zero and negatives; the K, threshold and increase
    // setters test the same way.
    if (!(v > 0)) {
        throw WorldSizeException("Trying to assign wrong value to world cells size (must be positive)");
    }
    cellSize = v;
}

void World::initializeTerrain() {
    std::cout << "Initializing terrain voxels... " << std::flush;
    try {
        // Each cell goes into terrain and is appended to cells, so cells[k] is terrain[z][y][x]
        // with k = (z * length + y) * width + x. For example, with width 4 and length 3, cell (z
        // 1, y 2, x 3) is cells[23], which getCell relies on.
        terrain.resize(depth);
        // The product is taken in std::size_t so a large grid's cell count does not wrap in
        // unsigned int.
        cells.reserve(static_cast<std::size_t>(depth) * length * width);
        for (unsigned int z = 0; z < depth; ++z) {
            terrain[z].resize(length);
            for (unsigned int y = 0; y < length; ++y) {
                terrain[z][y].resize(width);
                for (unsigned int x = 0; x < width; ++x) {
                    TerrainCell* cell = new (pool) TerrainCell(this, static_cast<int>(x), static_cast<int>(y),
                                                        static_cast<int>(z), cellSize);
                    terrain[z][y][x] = cell;
                    cells.push_back(cell);
                    // The world's temperature, a water of 0 and the K bounds cast to float are set
                    // on each cell as it is built.
                    cell->setTemperature(temperature);
                    cell->setWater(0);
                    cell->setKs(static_cast<float>(minK), static_cast<float>(maxK));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        std::cout << "caught bad alloc exception, perhaps out of memory?, exiting.." << std::endl;
        // Cells built before the failure stay in cells, so eraseTerrain still deletes them.
        throw ConfigError("world.soil.dimensions", "Error, the grid of " + toText(width) + " x " + toText(length) +
                                                       " x " + toText(depth) + " cells does not fit in memory");
    }
    std::cout << "DONE" << std::endl;
}

void World::eraseTerrain() {
    // Deleting through the flat list frees each cell once, since terrain holds the same pointers.
    // After the clear, getCell returns null everywhere.
    for (TerrainCell* cell : cells) {
        delete cell;
    }
    cells.clear();
    terrain.clear();
}

void World::restart(unsigned int w, unsigned int l, unsigned int d, float size) {
    // The old cells go before the sizes change, so getCell never indexes them with new dimensions.
    // A setter that throws leaves no grid and the sizes changed before it.
    eraseTerrain();
    setWidth(w);
    setLength(l);
    setDepth(d);
    setCellSize(size);
}

// ---------------------------------------------------------------- settings

void World::setMaxK(double v) {
    if (!(v > 0)) {
        throw ConfigError("world.soil.maxK", "Error, maxK must be a positive value. You entered " + toText(v) + " ... EXITING");
    }
    maxK = v;
}

void World::setMinK(double v) {
    // Unlike maxK, zero is allowed; NaN fails the test.
    if (!(v >= 0)) {
        throw ConfigError("world.soil.minK",
                          "Error, minK must be a non-negative value. You entered " + toText(v) + " ... EXITING");
    }
    minK = v;
}

void World::setTemperature(float v) {
    // Compared in double; NaN fails the comparison and is refused.
    if (!(static_cast<double>(v) >= -KELVIN_OFFSET)) {
        throw ConfigError("world.soil.temperature", "Entered terrain cell temperature below absolute zero. You entered " +
                                                        toText(v) + ". Exiting now");
    }
    temperature = v;
}

void World::setTimelapseForChemostatEffect(int v) {
    // Zero is accepted here, unlike for the threshold and the increase.
    if (v < 0) {
        throw ConfigError("world.soil.timelapseForChemostatEffect",
                          "Error, timelapseForChemostatEffect must be a positive or zero value. You entered " + toText(v) +
                              " ... EXITING");
    }
    timelapseForChemostatEffect = v;
}

void World::setThresholdForChemostatEffect(double v) {
    if (!(v > 0)) {
        throw ConfigError("world.soil.thresholdForChemostatEffect",
                          "Error, thresholdForChemostatEffect must be a positive value. You entered " + toText(v) +
                              " ... EXITING");
    }
    thresholdForChemostatEffect = static_cast<float>(v);
}

void World::setIncreaseForChemostatEffect(double v) {
    if (!(v > 0)) {
        throw ConfigError("world.soil.increaseForChemostatEffect",
                          "Error, increaseForChemostatEffect must be a positive value. You entered " + toText(v) +
                              " ... EXITING");
    }
    increaseForChemostatEffect = static_cast<float>(v);
}

void World::setSaveIntermidiateVolumes(bool on, int periodicity) {
    saveIntermidiateVolumes = on;
    // When the option is off, the periodicity is neither checked nor stored, so an earlier value
    // stays.
    if (on) {
        // The snapshot day test divides by the periodicity.
        if (periodicity <= 0) {
            throw ConfigError("simulation.saveIntermidiateVolumesPeriodicity",
                              "Error, saveIntermidiateVolumesPeriodicity must be a positive number of days when "
                              "saveIntermidiateVolumes is true. You entered " +
                                  toText(periodicity) + " ... EXITING");
        }
        saveIntermidiateVolumesPeriodicity = periodicity;
    }
}

// ---------------------------------------------------------------- species registry

void World::addFungusSpecies(FungusSpecies* species) {
    // Duplicates are found by address, not name. A second object with the same scientific name is
    // accepted, and getFungusSpecies then returns the first.
    for (FungusSpecies* s : fungusSpeciesList) {
        if (s == species) {
            throw ConfigError("", "Error, the " + species->getScientificName() + " was already added to this world ... EXITING");
        }
    }
    fungusSpeciesList.push_back(species);
}

void World::addAnimalSpecies(AnimalSpecies* species) {
    for (AnimalSpecies* s : animalSpeciesList) {
        if (s == species) {
            throw ConfigError("", "Error, the " + species->getScientificName() + " was already added to this world ... EXITING");
        }
    }
    animalSpeciesList.push_back(species);
    // The species receives the address of dietRevision, the counter that grows whenever a species
    // of this world gains an animal prey.
    species->setDietRevision(&dietRevision);
}

void World::addPlantSpecies(PlantSpecies* species, unsigned int value) {
    // Plant species are keyed by address, so a repeat is a map lookup. value is stored with the
    // species.
    if (plantSpecies.count(species) != 0) {
        throw ConfigError("", "Error, the " + species->getScientificName() + " was already added to this world ... EXITING");
    }
    plantSpecies[species] = value;
}

FungusSpecies* World::getFungusSpecies(const std::string& name) const {
    // A linear search by exact scientific name returns the first match in list order, or null if
    // none matches. getAnimalSpecies works the same way.
    for (FungusSpecies* s : fungusSpeciesList) {
        if (s->getScientificName() == name) {
            return s;
        }
    }
    return nullptr;
}

AnimalSpecies* World::getAnimalSpecies(const std::string& name) const {
    for (AnimalSpecies* s : animalSpeciesList) {
        if (s->getScientificName() == name) {
            return s;
        }
    }
    return nullptr;
}
