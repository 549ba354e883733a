#include "organisms/Animal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "genetics/ChromosomesGenerator.h"
#include "numerics/Constants.h"
#include "numerics/Random.h"
#include "numerics/TextFormat.h"
#include "organisms/Fungus.h"
#include "species/FungusSpecies.h"
#include "terrain/TerrainCell.h"

// Breeding: offspring of a pair and the bookkeeping of a reproduction.

// ---------------------------------------------------------------- reproduction and mortality

std::vector<Animal*> Animal::breed(Animal* mate, unsigned int day) {
    const int n = preBreeding() + mate->preBreeding();
    std::vector<Animal*> offspring;
    if (n > 0) {
        offspring.reserve(static_cast<std::size_t>(n));
    }
    // A negative clutch (a parent below its reserve) yields no child.
    for (int i = 0; i < n; ++i) {
        const ChromosomesGenerator& generator = species->getChromosomesGenerator();
        GeneBlock childGenes(generator.getGenomeBytes(), 0, GeneAllocator(&memoryPool()));
        generator.drawGametes(genes.data(), mate->genes.data(), childGenes.data(), random());
        const unsigned int childGender = i % 2 == 0 ? mate->gender : gender;
        offspring.push_back(new (memoryPool()) Animal(std::move(childGenes), cell, static_cast<int>(day), g_numb_prt1 + 1,
                                       mate->g_numb_prt2 + 1, id, mate->id, species, childGender,
                                       species->getDefaultHuntingMode(), 1));
    }
    postBreeding(day);
    mate->postBreeding(day);
    return offspring;
}

int Animal::preBreeding() {
    const double Bd = traits[BODY_SIZE];
    const double E = traits[ENERGY_TANK];
    const double reserve = Bd * species->getDeadlyTank() * species->getKeepForSurv();
    const double egg = baseBodySize * baseEnergyTank + baseBodySize;
    const int k = static_cast<int>(roundHalfAway((E - reserve) / egg));
    traits[ENERGY_TANK] = reserve;
    fecundity += k;
    return k;
}

void Animal::postBreeding(unsigned int day) {
    repCount += 1;
    if (repCount == 1) {
        ageFirstRep = static_cast<int>(day);
    }
    if (repCount >= species->getMaxReproductionEvents()) {
        lifeStage = SENESCED;
        dateOfDeath = static_cast<int>(day);
    } else {
        lifeStage = ACTIVE;
    }
}
