#include "numerics/BinaryRecord.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "terrain/TerrainCell.h"

void TerrainCell::saveState(BinaryWriter& out) const {
    for (float v : {size, carbon, phosphorus, nitrogen, water, temperature, maxK, minK, weightedMinimumFungiCapacity,
                    weightedMaximumFungiCapacity, auxInitialFungiBiomass}) {
        out.put<float>(v);
    }
    out.put<std::int32_t>(auxFungusSpeciesId);
}

void TerrainCell::loadState(BinaryReader& in) {
    for (float* v : {&size, &carbon, &phosphorus, &nitrogen, &water, &temperature, &maxK, &minK,
                     &weightedMinimumFungiCapacity, &weightedMaximumFungiCapacity, &auxInitialFungiBiomass}) {
        *v = in.get<float>();
    }
    auxFungusSpeciesId = in.get<std::int32_t>();
}

void TerrainCell::saveFungi(BinaryWriter& out) const {
    out.put<std::uint64_t>(fungi.size());
    for (const Fungus* f : fungi) {
        f->saveState(out);
    }
}

void TerrainCell::loadFungi(BinaryReader& in, const std::vector<FungusSpecies*>& speciesById) {
    for (Fungus* f : fungi) {
        delete f;
    }
    fungi.clear();
    const std::uint64_t n = in.count(12);
    for (std::uint64_t k = 0; k < n; ++k) {
        Fungus* f = Fungus::loadState(in, speciesById);
        f->setCell(this);
        fungi.push_back(f);
    }
}

void TerrainCell::saveAnimals(BinaryWriter& out, const AnimalStateRefs& refs) const {
    for (const auto& container : animals) {
        out.put<std::uint64_t>(container.size());
        for (const Animal* a : container) {
            a->saveState(out, refs);
        }
    }
}

void TerrainCell::loadAnimals(BinaryReader& in, std::uint32_t animalVersion, const AnimalStateRefs& refs) {
    for (auto& container : animals) {
        for (Animal* a : container) {
            delete a;
        }
        container.clear();
    }
    for (auto& container : animals) {
        const std::uint64_t n = in.count(1);
        container.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            container.push_back(Animal::loadState(in, animalVersion, refs));
        }
    }
    // The index of predators is derived from the containers.
    predatorsStale = true;
}
