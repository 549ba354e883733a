/*
 * Pairs a cell's reproducing animals into clutches and removes the reproducing animals of a
 * species that died out. breedAnimals shuffles the reproducing container. Then, species by species
 * in the world's order, it pulls that species' animals out and pairs females with males. Parents
 * go back to the active or senesced container, and surviving eggs go to the unborn one. The
 * unpaired return to the reproducing container. Both methods compact that container in place and
 * keep the order of the animals they leave.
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

// Breeding of the pairs in a cell, and the removal of the breeders of a
// species that died out.

void TerrainCell::breedAnimals(int day, const std::vector<AnimalSpecies*>& speciesOrder, std::ostream& /*genetics*/,
                               std::ostream& traits) {
    // Parents are pushed into the active container, so the predator index over it must be rebuilt.
    predatorsStale = true;
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    // The shuffle is what makes the pairing random: females[p] meets males[p] in shuffled order.
    shuffleWithRand(world->random(), reproducing);
    if (reproducing.empty()) {
        return;
    }
    for (AnimalSpecies* species : speciesOrder) {
        std::vector<Animal*> females;  // gender 0: parent 1 of a pair
        std::vector<Animal*> males;
        std::size_t kept = 0;
        // Takes this species' animals out by gender and compacts the rest to the front in order;
        // for species A, [A1, B, A2] leaves [B].
        for (std::size_t i = 0; i < reproducing.size(); ++i) {
            Animal* a = reproducing[i];
            if (a->getSpecies()->getID() == species->getID()) {
                (a->getGender() == 0 ? females : males).push_back(a);
            } else {
                reproducing[kept++] = a;
            }
        }
        reproducing.resize(kept);

        // Only as many pairs as the smaller gender has: 3 females and 1 male make 1 pair and leave
        // 2 females.
        std::size_t pairs = std::min(females.size(), males.size());
        for (std::size_t p = 0; p < pairs; ++p) {
            Animal* parent1 = females[p];
            Animal* parent2 = males[p];
            if (world != nullptr) {
                world->animalGuards().beforeClutch(*parent1, parent1->clutchSize(), day);
                world->animalGuards().beforeClutch(*parent2, parent2->clutchSize(), day);
            }
            std::vector<Animal*> offspring = parent1->breed(parent2, static_cast<unsigned int>(day));
            // A parent whose stage is SENESCED after breeding goes to the senesced container, and
            // any other goes to active; neither goes back to reproducing.
            animals[parent1->getLifeStage() == SENESCED ? SENESCED : ACTIVE].push_back(parent1);
            animals[parent2->getLifeStage() == SENESCED ? SENESCED : ACTIVE].push_back(parent2);

            // Without the log the clutch is still mapped and adjusted: unmapped,
            // unadjusted eggs would carry raw genetic values.
            const bool logsOpen = static_cast<bool>(traits);
            std::size_t keptChildren = 0;
            for (std::size_t c = 0; c < offspring.size(); ++c) {
                Animal* child = offspring[c];
                // A child whose traits cannot be interpolated is freed before the log or
                // adjustment sees it; the rest are compacted to the front.
                if (!child->interpolateTraits()) {
                    delete child;
                    continue;
                }
                if (logsOpen) {
                    // The log gets the traits as interpolated, before adjustTraits changes them.
                    child->printTraits(traits);
                }
                child->adjustTraits();
                offspring[keptChildren++] = child;
            }
            offspring.resize(keptChildren);
            for (Animal* child : offspring) {
                animals[UNBORN].push_back(child);
            }
        }
        // Unpaired animals wait at the end of the container for a later day.
        if (females.size() > pairs || males.size() > pairs) {
            // The unpaired go after the compacted others, so later species' passes scan them again
            // and leave them where they are.
            for (std::size_t i = pairs; i < females.size(); ++i) {
                reproducing.push_back(females[i]);
            }
            for (std::size_t i = pairs; i < males.size(); ++i) {
                reproducing.push_back(males[i]);
            }
        }
    }
}

// Frees every reproducing animal of the species and keeps the rest in order. Only the reproducing
// container changes, so the predator index over active animals is left alone.
void TerrainCell::deleteExtinguishedReproducingAnimals(const AnimalSpecies& species) {
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < reproducing.size(); ++i) {
        Animal* a = reproducing[i];
        if (a->getSpecies()->getID() == species.getID()) {
            delete a;
        } else {
            reproducing[kept++] = a;
        }
    }
    reproducing.resize(kept);
}
