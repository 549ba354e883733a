#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "genetics/ChromosomesGenerator.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "simulation/World.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "terrain/TerrainCell.h"

// Small hand-built worlds for unit tests: a grid of cells with uniform
// soil settings, species registered with the world, and animals placed
// directly into a cell's container with chosen trait values.
class TinyWorld {
public:
    TinyWorld(unsigned int width, unsigned int length, unsigned int depth, float temperature = 20.0f,
              double minK = 1.0, double maxK = 100.0);

    World& world() { return *world_; }
    TerrainCell* cell(unsigned int x, unsigned int y, unsigned int z) { return world_->getCell(z, y, x); }

    // A fungus species with the given water window; registered with the world.
    FungusSpecies* addFungusSpecies(const std::string& name, double minHR = 0.0, double maxHR = 100.0,
                                    double zeroFungi = 10.0, double maxRScale = 1.0);
    Fungus* addFungus(TerrainCell* cell, FungusSpecies* species, float biomass);

    // An animal species with 13 traits, ranges [1, 2] and limits [0, 10]
    // (body_size limits [0.001, 10]), equal-weight standardisation (means 0,
    // sds 1) and neutral physiology; registered with the world.
    AnimalSpecies* addAnimalSpecies(const std::string& name, HuntingMode mode);
    // Call once every species is registered, as the configuration reader does.
    void finishSpecies();

    // An animal of `species` in `cell`'s container for `stage`, with its trait
    // values set directly from `traits` (13 values). Its base values stay 0
    // unless the test calls adjustTraits.
    Animal* addAnimal(TerrainCell* cell, AnimalSpecies* species, LifeStage stage, const std::vector<double>& traits,
                      unsigned int gender = 0);
    static std::vector<double> defaultTraits();
    // defaultTraits() with the listed traits set to the given values.
    static std::vector<double> traitsWith(std::initializer_list<std::pair<TraitIndex, double>> values);

private:
    std::unique_ptr<World> world_;
};

// Pins the species' random ranges for encounters and for kills to single values.
void setRandomBounds(AnimalSpecies* s, double encounter, double predation);
