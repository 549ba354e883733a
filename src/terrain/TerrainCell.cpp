/*
 * A terrain cell holds validated soil values, cached lists of neighbouring cells, owned fungi, and
 * animal containers by life stage. A predators index lists the active animals that hunt or eat
 * animals. The index is rebuilt in full when marked stale, and updated entry by entry by addActive
 * and removeFromStage while fresh. Removals from the stage being walked go through a gap, so both
 * the container and the index keep their order.
 */
#include "terrain/TerrainCell.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "numerics/Constants.h"
#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "simulation/World.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "terrain/ForageMap.h"
#include "terrain/MateMap.h"
#include "terrain/CellContainers.h"

using namespace cellcontainers;

// The cell record: its soil values, its neighbourhoods, its animal containers and
// the index of the predators standing in it.

namespace {
std::string numberText(float v) {
    std::ostringstream os;
    os << v;
    return os.str();
}
}  // namespace

// Position components are stored unsigned. size starts at 1 and is then validated by setSize,
// which throws for a non-positive size.
TerrainCell::TerrainCell(World* w, int x, int y, int z, float s)
    : dietRevision(w->getDietRevision()), size(1.0f), carbon(0.0f), phosphorus(0.0f), nitrogen(0.0f), water(0.0f), temperature(0.0f), maxK(0.0f),
      minK(0.0f), weightedMinimumFungiCapacity(0.0f), weightedMaximumFungiCapacity(0.0f), auxInitialFungiBiomass(0.0f),
      auxFungusSpeciesId(-1), world(w),
      position(static_cast<unsigned int>(x), static_cast<unsigned int>(y), static_cast<unsigned int>(z)) {
    setSize(s);
    setWater(0);
}

TerrainCell::~TerrainCell() {
    // around is null unless the distance-1 list was made; deleting null does nothing.
    delete around.load();
    for (Fungus* f : fungi) {
        delete f;
    }
    for (auto& container : animals) {
        for (Animal* a : container) {
            delete a;
        }
    }
}

void TerrainCell::setSize(float s) {
    // The negated test also rejects NaN, as do the element setters below.
    if (!(s > 0)) {
        throw ConfigError("", "Cell size must be positive. You entered " + numberText(s) + ". Exiting now");
    }
    size = s;
}

void TerrainCell::setC(float v) {
    if (!(v >= 0)) {
        throw ConfigError("", "Carbon Stoichiometry must be >=0. You entered " + numberText(v) + ". Exiting now");
    }
    carbon = v;
}

void TerrainCell::setP(float v) {
    if (!(v >= 0)) {
        throw ConfigError("", "Phosporous Stoichiometry must be >=0. You entered " + numberText(v) + ". Exiting now");
    }
    phosphorus = v;
}

void TerrainCell::setN(float v) {
    if (!(v >= 0)) {
        throw ConfigError("", "Nitrogen Stoichiometry must be >=0. You entered " + numberText(v) + ". Exiting now");
    }
    nitrogen = v;
}

void TerrainCell::setElements(float c, float n, float p) {
    setC(c);
    setN(n);
    setP(p);
}

void TerrainCell::setWater(float w) {
    // A negative or NaN value only prints a message and keeps the previous water.
    if (w >= 0) {
        water = w;
    } else {
        std::cerr << "Water resource cannot be negative on a terrain cell" << std::endl;
    }
}

void TerrainCell::setKs(float newMinK, float newMaxK) {
    maxK = newMaxK;
    minK = newMinK;
    // The product is taken in double, then narrowed to float.
    weightedMinimumFungiCapacity = static_cast<float>(static_cast<double>(minK) * CAPACITY_WEIGHT);
    weightedMaximumFungiCapacity = static_cast<float>(static_cast<double>(maxK) * CAPACITY_WEIGHT);
}

void TerrainCell::setAuxInitialFungiBiomass(float biomass, int speciesId) {
    auxInitialFungiBiomass = biomass;
    auxFungusSpeciesId = speciesId;
}

void TerrainCell::printStoichiometry(bool withWater) const {
    // Each value is printed as a ratio to the smallest of the four. For example, water 8, C 4, N 2
    // and P 1 print 8.00:4.00:2.00:1.00.
    float m = std::min(std::min(carbon, water), std::min(nitrogen, phosphorus));
    std::ostringstream os;
    os << std::fixed << std::setprecision(2);
    if (withWater) {
        os << "Cell Stoichiometry (Water:C:N:P): " << water / m << ":" << carbon / m << ":" << nitrogen / m << ":"
           << phosphorus / m;
    } else {
        os << "Cell Stoichiometry (C:N:P): " << carbon / m << ":" << nitrogen / m << ":" << phosphorus / m;
    }
    std::cout << os.str() << std::endl;
}

// ---------------------------------------------------------------- neighbourhoods

namespace {
// The cells of the cube of radius d around (x0, y0, z0) that lie in the
// world, in storage order; with `shellOnly`, only those on its faces
// (compared with the unclipped bounds).
std::vector<TerrainCell*> cubeAround(const World& world, long x0, long y0, long z0, unsigned int d, bool shellOnly) {
    std::vector<TerrainCell*> list;
    const long D = d;
    const long W = world.getWidth(), L = world.getLength(), H = world.getDepth();
    // Every cell of a large soil lists its neighbours once: one block each.
    const auto span = [D](long c, long n) { return std::max(0L, std::min(c + D, n - 1) - std::max(c - D, 0L) + 1); };
    list.reserve(static_cast<std::size_t>(span(x0, W) * span(y0, L) * span(z0, H)));
    walkBox<BoxOrder::Storage>(world.getGrid(), Coordinate3D<long>(x0, y0, z0), D, [&](const Coordinate3D<long>& p) {
        // Faces are tested against the unclipped cube. At x0 = 0 with d = 2, a cell at x = 0 is on
        // the shell only if another coordinate lies on a face.
        const bool onShell =
            p.X() == x0 - D || p.Y() == y0 - D || p.X() == x0 + D || p.Y() == y0 + D || p.Z() == z0 - D || p.Z() == z0 + D;
        if (!shellOnly || onShell) {
            // getCell takes z, y, x in that order.
            list.push_back(world.getCell(static_cast<unsigned int>(p.Z()), static_cast<unsigned int>(p.Y()),
                                         static_cast<unsigned int>(p.X())));
        }
    });
    return list;
}
}  // namespace

unsigned int TerrainCell::getFarthestDistance() const {
    return static_cast<unsigned int>(getGrid().farthestDistance(getPoint()));
}

Grid TerrainCell::getGrid() const { return world->getGrid(); }

TerrainCell* TerrainCell::cellAt(const Coordinate3D<long>& p) const {
    return world->getCell(static_cast<unsigned int>(p.Z()), static_cast<unsigned int>(p.Y()), static_cast<unsigned int>(p.X()));
}

const std::vector<TerrainCell*>& TerrainCell::getCellsWithinDistance(unsigned int d) {
    if (d == 1) {
        // Several threads may make this list at once. On a failed exchange, list receives the
        // winner's pointer, and the loser's copy is deleted.
        const std::vector<TerrainCell*>* list = around.load(std::memory_order_acquire);
        if (list == nullptr) {
            const std::vector<TerrainCell*>* made =
                new std::vector<TerrainCell*>(cubeAround(*world, position.X(), position.Y(), position.Z(), 1, false));
            if (around.compare_exchange_strong(list, made, std::memory_order_acq_rel)) {
                list = made;
            } else {
                delete made;  // another thread's, the same cells
            }
        }
        return *list;
    }
    // Lists for other distances are made once per distance, then reused from the caches.
    auto found = cellsWithinDistanceCache.find(d);
    if (found != cellsWithinDistanceCache.end()) {
        return found->second;
    }
    return cellsWithinDistanceCache.emplace(d, cubeAround(*world, position.X(), position.Y(), position.Z(), d, false))
        .first->second;
}

const std::vector<TerrainCell*>& TerrainCell::getCellsAtDistance(unsigned int d) {
    auto found = cellsAtDistanceCache.find(d);
    if (found != cellsAtDistanceCache.end()) {
        return found->second;
    }
    return cellsAtDistanceCache.emplace(d, cubeAround(*world, position.X(), position.Y(), position.Z(), d, true))
        .first->second;
}

// ---------------------------------------------------------------- animals

void TerrainCell::addAnimal(Animal* a) {
    animals[a->getLifeStage()].push_back(a);
    // The index is not updated entry by entry here; it is only marked stale for a full rebuild.
    predatorsStale = true;
}

void TerrainCell::deleteAnimal(Animal* a) {
    predatorsStale = true;
    // If the animal is not found, the program exits with 255; the animal is deleted only after it
    // has been removed.
    if (!removeValue(animals[a->getLifeStage()], a)) {
        std::cerr << "You are trying to remove an animal from a cell that does not contain it " << std::endl;
        std::exit(255);
    }
    delete a;
}

bool TerrainCell::isPredatorEntry(const Animal& a) { return a.isHunter() || a.getSpecies()->eatsAnimals(); }

void TerrainCell::rebuildPredators() const {
    predators.clear();
    // Only ACTIVE animals enter the index. The diet revision it was built under is recorded with
    // it.
    for (Animal* a : animals[ACTIVE]) {
        if (isPredatorEntry(*a)) {
            predators.push_back(a);
        }
    }
    predatorsStale = false;
    predatorsDiet = *dietRevision;
}

void TerrainCell::addActive(Animal* a) {
    animals[ACTIVE].push_back(a);
    // While the index is stale, the next rebuild will pick this animal up.
    if (!predatorsStale && isPredatorEntry(*a)) {
        predators.push_back(a);
    }
}

bool TerrainCell::removeFromStage(unsigned int stage, Animal* a) {
    Gap none;
    // Removals from the stage being walked use walkedGap, so the walk's gap grows by one; other
    // stages use a local default Gap.
    Gap& gap = stage == walkedStage ? walkedGap : none;
    if (!removeOutsideGap(animals[stage], gap, a)) {
        return false;
    }
    // The index is edited only while fresh, through its own gap when the walked stage is ACTIVE.
    if (stage == ACTIVE && !predatorsStale && isPredatorEntry(*a)) {
        Gap& indexGap = stage == walkedStage ? predatorsGap : none;
        removeOutsideGap(predators, indexGap, a);
    }
    return true;
}

void TerrainCell::prefetchAnimals(unsigned int stages) const {
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        // stages is a bit mask with one bit per life stage, for example 1u << ACTIVE.
        if ((stages & (1u << s)) != 0) {
            for (const Animal* a : animals[s]) {
                a->prefetch();
            }
        }
    }
}

void TerrainCell::prefetchContainers(unsigned int stages) const {
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        if ((stages & (1u << s)) != 0 && !animals[s].empty()) {
            const char* list = reinterpret_cast<const char*>(animals[s].data());
            const std::size_t bytes = animals[s].size() * sizeof(Animal*);
            // The loop issues one prefetch per 64 bytes of the pointer array: 20 pointers of 8
            // bytes take 160 bytes, hence 3 prefetches.
            for (std::size_t line = 0; line < bytes; line += 64) {
                __builtin_prefetch(list + line);
            }
        }
    }
}

void TerrainCell::purgeDeadAnimals() {
    // Only the four dead stages are freed and emptied; the predators index, built from ACTIVE
    // alone, is unaffected.
    for (unsigned int stage : {STARVED, PREDATED, BACKGROUND, SENESCED}) {
        for (Animal* a : animals[stage]) {
            delete a;
        }
        animals[stage].clear();
    }
}
