#include "organisms/Animal.h"

#include <algorithm>
#include <climits>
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
    // Two clutches of the lowest int would overflow an int.
    const long long n = static_cast<long long>(preBreeding()) + mate->preBreeding();
    std::vector<Animal*> offspring;
    if (n > 0) {
        offspring.reserve(static_cast<std::size_t>(n));
    }
    // A negative clutch (a parent below its reserve) yields no child.
    for (long long i = 0; i < n; ++i) {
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

double Animal::clutchSize() const {
    const double reserve = traits[BODY_SIZE] * species->getDeadlyTank() * species->getKeepForSurv();
    const double egg = baseBodySize * baseEnergyTank + baseBodySize;
    return roundHalfAway((traits[ENERGY_TANK] - reserve) / egg);
}

int Animal::preBreeding() {
    const double eggs = clutchSize();
    // Beyond the int range (and NaN) a clutch has always counted as the
    // lowest int, what the processor's conversion gives: no child. The
    // runs' guard stops far below that range (MAX_CLUTCH).
    const int k = eggs >= -2147483648.0 && eggs < 2147483648.0 ? static_cast<int>(eggs) : INT_MIN;
    traits[ENERGY_TANK] = traits[BODY_SIZE] * species->getDeadlyTank() * species->getKeepForSurv();
    // Wraps as it always has, without the undefined overflow.
    fecundity = static_cast<int>(static_cast<unsigned int>(fecundity) + static_cast<unsigned int>(k));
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
