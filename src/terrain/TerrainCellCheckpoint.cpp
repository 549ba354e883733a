/*
 * Writes and reads a cell's checkpoint in three records: its fixed physical values, its fungi, and
 * its animals stage by stage. Each load reads fields in exactly the order its save writes them.
 * loadState only checks the saved physical values against those the cell was built with and
 * changes nothing. loadFungi and loadAnimals free what the cell held and replace it with the saved
 * objects, and loadAnimals throws StateMismatch for an animal that does not fit its place.
 */
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "numerics/BinaryRecord.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "terrain/TerrainCell.h"

void TerrainCell::saveState(BinaryWriter& out) const {
    // Eleven floats in this fixed order, then the species ID as int32; loadState's field list must
    // follow the same order.
    for (float v : {size, carbon, phosphorus, nitrogen, water, temperature, maxK, minK, weightedMinimumFungiCapacity,
                    weightedMaximumFungiCapacity, auxInitialFungiBiomass}) {
        out.put<float>(v);
    }
    out.put<std::int32_t>(auxFungusSpeciesId);
}

namespace {
// Uses the default stream precision of six significant digits, so two values that differ further
// down may print alike in the message.
std::string shownValue(float v) {
    std::ostringstream os;
    os << v;
    return os.str();
}
}  // namespace

void TerrainCell::loadState(BinaryReader& in) {
    // Laid down once from the configuration and never changed by a day: the
    // saved values are those this cell was built with, or no run made them.
    const std::pair<const char*, const float*> fields[] = {
        {"size", &size},
        {"carbon", &carbon},
        {"phosphorus", &phosphorus},
        {"nitrogen", &nitrogen},
        {"water", &water},
        {"temperature", &temperature},
        {"maxK", &maxK},
        {"minK", &minK},
        {"weighted minimum capacity", &weightedMinimumFungiCapacity},
        {"weighted maximum capacity", &weightedMaximumFungiCapacity},
        {"initial fungus biomass", &auxInitialFungiBiomass}};
    for (const auto& field : fields) {
        const float saved = in.get<float>();
        // Compared bit for bit, not with ==, so 0.0 and -0.0 differ while a NaN matches the same
        // NaN bits; the first mismatch throws and leaves later fields unread.
        if (std::memcmp(&saved, field.second, sizeof saved) != 0) {
            throw StateMismatch("holds a cell (" + std::to_string(getX()) + ", " + std::to_string(getY()) + ", " +
                                std::to_string(getZ()) + ") whose " + field.first + " " + shownValue(saved) +
                                " is not the " + shownValue(*field.second) + " the configuration gives it");
        }
    }
    if (in.get<std::int32_t>() != auxFungusSpeciesId) {
        throw StateMismatch("holds a cell (" + std::to_string(getX()) + ", " + std::to_string(getY()) + ", " +
                            std::to_string(getZ()) + ") whose first fungus is not the configuration's");
    }
}

void TerrainCell::saveFungi(BinaryWriter& out) const {
    // The count goes first as 64 bits, then each fungus's own record.
    out.put<std::uint64_t>(fungi.size());
    for (const Fungus* f : fungi) {
        f->saveState(out);
    }
}

void TerrainCell::loadFungi(BinaryReader& in, const std::vector<FungusSpecies*>& speciesById) {
    // The fungi held before are freed, so the load replaces them rather than adding to them.
    for (Fungus* f : fungi) {
        delete f;
    }
    fungi.clear();
    const std::uint64_t n = in.count(12);
    for (std::uint64_t k = 0; k < n; ++k) {
        Fungus* f = Fungus::loadState(in, speciesById);
        // As in addFungus, each fungus is pointed back at this cell.
        f->setCell(this);
        fungi.push_back(f);
    }
}

void TerrainCell::saveAnimals(BinaryWriter& out, const AnimalStateRefs& refs) const {
    for (const auto& container : animals) {
        // One count and its records per container, in stage order; loadAnimals reads the stages
        // back by the same index.
        out.put<std::uint64_t>(container.size());
        for (const Animal* a : container) {
            a->saveState(out, refs);
        }
    }
}

void TerrainCell::loadAnimals(BinaryReader& in, std::uint32_t animalVersion, const AnimalStateRefs& refs) {
    // All containers are emptied before any stage is read, so if a later stage throws, the stages
    // already read stay in the cell.
    for (auto& container : animals) {
        for (Animal* a : container) {
            delete a;
        }
        container.clear();
    }
    for (unsigned int stage = 0; stage < animals.size(); ++stage) {
        auto& container = animals[stage];
        const std::uint64_t n = in.count(1);
        container.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            container.push_back(Animal::loadState(in, animalVersion, refs));
            // The dead are removed before a day ends, and an animal stands
            // in the cell and the container of its stage.
            const Animal& a = *container.back();
            // An animal must point back at this cell, carry the stage of the container it was
            // saved in, and be in a living stage. The check runs after the push, so a failing
            // animal is already in the container.
            if (a.getCell() != this || a.getLifeStage() != stage ||
                (stageMask(a.getLifeStage()) & LIVING_STAGES) == 0) {
                throw StateMismatch("holds an animal (id " + std::to_string(a.getId()) +
                                    ") outside the cell or stage it is kept in");
            }
        }
    }
    // The index of predators is derived from the containers.
    predatorsStale = true;
}
