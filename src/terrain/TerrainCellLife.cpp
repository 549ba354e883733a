/*
 * Steps the cell's animals through one day's phases, using containers indexed by life stage.
 * Phases that change an animal's stage use walkAndMove, whose callback names the container each
 * animal of the source container belongs in next, and they set predatorsStale first. The other
 * phases only call one method on each ACTIVE animal, with hunters and non-hunters told apart by
 * isHunter.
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
#include "terrain/CellContainers.h"

using namespace cellcontainers;

// The daily phases each animal of the cell goes through in turn: hatching,
// tuning, feeding, background mortality, assimilation and metabolism.

void TerrainCell::activateAnimals(int day) {
    predatorsStale = true;
    walkAndMove(animals, UNBORN, [day](Animal* a) { return a->isReadyToBeBorn(day) ? ACTIVE : UNBORN; });
    // Later phases walk ACTIVE in this order, so shuffling with the world's generator keeps the
    // same animals from always going first.
    shuffleWithRand(world->random(), animals[ACTIVE]);
}

void TerrainCell::tuneTraits() {
    for (Animal* a : animals[ACTIVE]) {
        a->tuneTraits();
    }
}

void TerrainCell::feedFungivores() {
    for (Animal* a : animals[ACTIVE]) {
        if (!a->isHunter()) {
            a->feed();
        }
    }
}

void TerrainCell::diePredatorsFromBackground(int day) {
    predatorsStale = true;
    walkAndMove(animals, ACTIVE, [day](Animal* a) {
        if (!a->isHunter()) {
            return ACTIVE;
        }
        return a->dieFromBackground(day) ? BACKGROUND : ACTIVE;
    });
}

void TerrainCell::assimPredators() {
    for (Animal* a : animals[ACTIVE]) {
        if (a->isHunter()) {
            a->assimilate();
        }
    }
}

void TerrainCell::metabolizeAnimals(int day) {
    predatorsStale = true;
    walkAndMove(animals, ACTIVE, [day](Animal* a) {
        const LifeStage stage = a->metabolizeWithGrowth(day);
        // Any other stage that metabolizeWithGrowth returns keeps the animal ACTIVE.
        if (stage == REPRODUCING || stage == STARVED) {
            return stage;
        }
        return ACTIVE;
    });
}
