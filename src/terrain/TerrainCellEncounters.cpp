/*
 * Settles meetings between animals inside one cell while they move. searchAnimalsToEat lets a
 * hunter try the active non-hunters first, then the hunters in the predator index, any of which
 * may hunt it back. exposeToPotentialPredators lets each indexed hunter search one animal. Both
 * skip the gap of entries that moveAnimals is compacting, and both stop as soon as the outcome is
 * settled.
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

// Encounters in a cell: a hunter searching it and an animal exposed to its
// hunters.

void TerrainCell::searchAnimalsToEat(Animal& hunter, int day) {
    // The cell is recorded as searched even when nothing here is eaten.
    hunter.getSearchedCells().push_back(this);
    const std::vector<Animal*>& active = animals[ACTIVE];
    const Gap gap = gapOf(ACTIVE);
    // First pass, over non-hunters only, skipping the walked gap; hunters are met in the second
    // pass, so none is tried twice.
    for (std::size_t i = firstOutside(gap.begin, gap.end); i < active.size() && !hunter.isEating();
         i = nextOutside(i, gap.begin, gap.end)) {
        Animal& x = *active[i];
        if (&x != &hunter && !x.isHunter() && hunter.canEatAnimal(x)) {
            hunter.searchAnimal(x, day);
            if (hunter.isEating()) {
                return;
            }
        }
    }
    // Every hunter of the container is in the predator index, in the same order.
    const std::vector<Animal*>& index = getActivePredators();
    // The index has its own gap, predatorsGap, apart from the container's.
    for (std::size_t i = firstOutside(predatorsGap.begin, predatorsGap.end); i < index.size() && !hunter.isEating();
         i = nextOutside(i, predatorsGap.begin, predatorsGap.end)) {
        Animal& x = *index[i];
        if (&x != &hunter && x.isHunter() && hunter.canEatAnimal(x)) {
            const bool met = hunter.searchAnimal(x, day);
            if (hunter.isEating()) {
                return;
            }
            // A hunter met but not eaten may turn on the searcher if it is not eating and can eat
            // it; the search ends once that hunter has taken the searcher.
            if (met && !x.isEating() && x.canEatAnimal(hunter)) {
                x.huntAnimal(hunter, day, true);
                if (hunter.getPredatedByID() == x.getId()) {
                    return;
                }
            }
        }
    }
}

void TerrainCell::exposeToPotentialPredators(Animal& animal, int day) {
    const std::vector<Animal*>& index = getActivePredators();
    // Stops when the animal is no longer active, or, inside the loop, when the hunter that
    // searched it took it.
    for (std::size_t i = firstOutside(predatorsGap.begin, predatorsGap.end); i < index.size() && animal.isActive();
         i = nextOutside(i, predatorsGap.begin, predatorsGap.end)) {
        Animal& x = *index[i];
        if (x.isHunter() && x.canEatAnimal(animal)) {
            x.searchAnimal(animal, day);
            if (animal.getPredatedByID() == x.getId()) {
                return;
            }
        }
    }
}
