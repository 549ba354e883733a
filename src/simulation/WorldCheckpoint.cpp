/*
 * Writes and restores the whole world as named, versioned sections: random generators, the ID
 * counter and grid size, fungus and animal species, then cell records, fungi and animals. Each of
 * the last three sections walks the cells in the same order. Records refer to species by ID and to
 * cells by their position in cells, through StateLookup on load and a pointer-to-number map on
 * save. Loading keeps the generators in a copy and the next animal ID in a local, and assigns both
 * only after every section and the animal ID checks have passed. loadLegacyState reads the
 * single-record layout into the same objects.
 */
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "numerics/BinaryRecord.h"
#include "organisms/Animal.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

namespace {
// The world's own part: the class-wide counters and the grid's size.
constexpr std::uint32_t WORLD_STATE_VERSION = 1;

// A list of species: how many, then each as it saves itself.
template <typename S>
void saveSpeciesList(BinaryWriter& out, const std::vector<S*>& list) {
    // The count is written first so that loadSpeciesList can compare it before reading any species
    // state.
    out.put<std::uint64_t>(list.size());
    for (const S* s : list) {
        s->saveState(out);
    }
}

// Checks the saved list against the world's own and loads each species' state;
// the species by ID.
template <typename S>
std::vector<S*> loadSpeciesList(BinaryReader& in, const std::vector<S*>& list, const std::string& kind) {
    if (in.get<std::uint64_t>() != list.size()) {
        throw StateMismatch("holds another number of " + kind + " species");
    }
    // Sized by the species counter and filled through at(), so an ID at or beyond the counter
    // throws std::out_of_range. IDs that are not in this list stay null.
    std::vector<S*> byId(Species::speciesCounter, nullptr);
    for (S* s : list) {
        // Species states are read in list order, the order saveSpeciesList wrote them, so the
        // saving and loading worlds must list their species in the same order.
        s->loadState(in);
        byId.at(s->getID()) = s;
    }
    return byId;
}
}  // namespace

// Species by ID and cells by number, for the records that name them.
struct World::StateLookup {
    explicit StateLookup(const std::vector<TerrainCell*>& cells) {
        // The lambda holds a reference to cells, so that vector must outlive this lookup. A number
        // past the last cell is refused.
        animals.cellAt = [&cells](std::uint32_t n) {
            if (n >= cells.size()) {
                throw StateMismatch("names a cell outside the grid");
            }
            return cells[n];
        };
    }
    std::vector<FungusSpecies*> fungusById;
    AnimalStateRefs animals;
};

void World::saveState(SectionWriter& out) const {
    // Sections are written in the order loadState reads them, and each carries its own version
    // constant.
    out.add("generators", RandomGenerators::STATE_VERSION, [this](BinaryWriter& w) { generators.saveState(w); });
    out.add("world", WORLD_STATE_VERSION, [this](BinaryWriter& w) {
        // The field order must match the reads in loadCounters: next animal ID, species counter,
        // width, length, depth.
        w.put<std::int32_t>(Animal::animalID);
        w.put<std::uint32_t>(Species::speciesCounter);
        w.put<std::uint32_t>(width);
        w.put<std::uint32_t>(length);
        w.put<std::uint32_t>(depth);
    });
    out.add("fungus species", FungusSpecies::STATE_VERSION,
            [this](BinaryWriter& w) { saveSpeciesList(w, fungusSpeciesList); });
    out.add("animal species", AnimalSpecies::STATE_VERSION,
            [this](BinaryWriter& w) { saveSpeciesList(w, animalSpeciesList); });
    out.add("cells", TerrainCell::STATE_VERSION, [this](BinaryWriter& w) {
        w.put<std::uint64_t>(cells.size());
        for (const TerrainCell* c : cells) {
            c->saveState(w);
        }
    });
    out.add("fungi", Fungus::STATE_VERSION, [this](BinaryWriter& w) {
        for (const TerrainCell* c : cells) {
            c->saveFungi(w);
        }
    });
    // Each cell's number is its index in cells. numberOf uses at(), so a cell missing from this
    // map throws std::out_of_range.
    std::unordered_map<const TerrainCell*, std::uint32_t> numbers;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        numbers[cells[i]] = static_cast<std::uint32_t>(i);
    }
    AnimalStateRefs refs;
    refs.numberOf = [&numbers](const TerrainCell* c) { return numbers.at(c); };
    out.add("animals", Animal::STATE_VERSION, [this, &refs](BinaryWriter& w) {
        for (const TerrainCell* c : cells) {
            c->saveAnimals(w, refs);
        }
    });
}

// Checks the grid size and species counter against this world, then returns the saved next animal
// ID without storing it. Animal::animalID is set only after finishLoading has checked every loaded
// animal.
std::int32_t World::loadCounters(BinaryReader& in) const {
    const std::int32_t nextAnimalId = in.get<std::int32_t>();
    const std::uint32_t speciesCounter = in.get<std::uint32_t>();
    const std::uint32_t w = in.get<std::uint32_t>();
    const std::uint32_t l = in.get<std::uint32_t>();
    const std::uint32_t d = in.get<std::uint32_t>();
    if (w != width || l != length || d != depth) {
        throw StateMismatch("holds a grid of another size");
    }
    if (speciesCounter != Species::speciesCounter) {
        throw StateMismatch("holds another number of species");
    }
    // Called before any animal is loaded: the counter stands where building
    // the initial population left it, and a run only goes on from there.
    if (nextAnimalId < Animal::animalID) {
        throw StateMismatch("holds the next animal identifier " + std::to_string(nextAnimalId) +
                            ", below the initial population's " + std::to_string(Animal::animalID));
    }
    // A run stops when identifiers run out; one so near the end could not go on.
    if (nextAnimalId > std::numeric_limits<std::int32_t>::max() - (1 << 24)) {
        throw StateMismatch("holds the next animal identifier " + std::to_string(nextAnimalId) +
                            ", too near the end of the identifiers for a run to go on");
    }
    return nextAnimalId;
}

// Walks every cell and every life stage, refusing a repeated ID or one at or above nextAnimalId.
// Only after that does the global counter move.
void World::finishLoading(std::int32_t nextAnimalId) {
    inSection("animals", [&] {
        std::unordered_set<int> ids;
        for (const TerrainCell* c : cells) {
            for (unsigned int stage = 0; stage < NUMBER_OF_LIFE_STAGES; ++stage) {
                for (const Animal* a : c->getAnimals(stage)) {
                    if (!ids.insert(a->getId()).second) {
                        throw StateMismatch("holds two animals with the same id");
                    }
                    // Identifiers are handed out in order: the next is beyond all.
                    if (a->getId() >= nextAnimalId) {
                        throw StateMismatch("holds an animal (id " + std::to_string(a->getId()) +
                                            ") not below the next identifier " + std::to_string(nextAnimalId));
                    }
                }
            }
        }
    });
    Animal::animalID = nextAnimalId;
}

void World::loadState(const SectionReader& in) {
    // The generators are restored into a copy and assigned last, so a refusal in any later section
    // leaves the live generators as they were.
    RandomGenerators restored = generators;
    in.read("generators", RandomGenerators::STATE_VERSION, [&restored](BinaryReader& r) { restored.loadState(r); });
    std::int32_t nextAnimalId = 0;
    in.read("world", WORLD_STATE_VERSION, [this, &nextAnimalId](BinaryReader& r) { nextAnimalId = loadCounters(r); });
    StateLookup lookup(cells);
    // Animals read from the animals section get the world's pool through this lookup.
    lookup.animals.pool = &pool;
    in.read("fungus species", FungusSpecies::STATE_VERSION,
            [this, &lookup](BinaryReader& r) { lookup.fungusById = loadSpeciesList(r, fungusSpeciesList, "fungus"); });
    in.read("animal species", AnimalSpecies::STATE_VERSION,
            [this, &lookup](BinaryReader& r) {
                lookup.animals.speciesById = loadSpeciesList(r, animalSpeciesList, "animal");
            });
    in.read("cells", TerrainCell::STATE_VERSION, [this](BinaryReader& r) {
        if (r.get<std::uint64_t>() != cells.size()) {
            throw StateMismatch("holds another number of cells");
        }
        for (TerrainCell* c : cells) {
            c->loadState(r);
        }
    });
    in.read("fungi", Fungus::STATE_VERSION, [this, &lookup](BinaryReader& r) {
        for (TerrainCell* c : cells) {
            c->loadFungi(r, lookup.fungusById);
        }
    });
    in.read("animals", Animal::STATE_VERSION, [this, &lookup](BinaryReader& r) {
        for (TerrainCell* c : cells) {
            // Passes the current Animal::STATE_VERSION, where the legacy path passes 0.
            c->loadAnimals(r, Animal::STATE_VERSION, lookup.animals);
        }
    });
    finishLoading(nextAnimalId);
    generators = restored;
}

// One record: the generators in the C library's layout, the counters and
// grid, the species, then cell by cell its record, fungi and animals.
void World::loadLegacyState(BinaryReader& in) {
    // Refusals name the section that holds the same state in later formats.
    RandomGenerators restored = generators;
    inSection("generators", [&] { restored.loadLibraryTables(in); });
    std::int32_t nextAnimalId = 0;
    inSection("world", [&] { nextAnimalId = loadCounters(in); });
    StateLookup lookup(cells);
    lookup.animals.pool = &pool;
    inSection("fungus species", [&] { lookup.fungusById = loadSpeciesList(in, fungusSpeciesList, "fungus"); });
    inSection("animal species",
              [&] { lookup.animals.speciesById = loadSpeciesList(in, animalSpeciesList, "animal"); });
    // In this layout the cell count comes straight after the species, before the first cell
    // record.
    if (in.get<std::uint64_t>() != cells.size()) {
        throw StateMismatch("holds another number of cells");
    }
    // Each cell's record, fungi and animals are read together before moving on to the next cell,
    // unlike the sectioned format.
    for (TerrainCell* c : cells) {
        inSection("cells", [&] { c->loadState(in); });
        inSection("fungi", [&] { c->loadFungi(in, lookup.fungusById); });
        inSection("animals", [&] { c->loadAnimals(in, 0, lookup.animals); });
    }
    // Trailing bytes are refused before any animal ID check or counter change.
    if (!in.atEnd()) {
        throw StateMismatch("has bytes after its end");
    }
    finishLoading(nextAnimalId);
    generators = restored;
}
