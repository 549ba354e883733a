/*
 * Builds an animal's traits in stages. initTraits sums the genome's alleles into raw values, and
 * updateLimits widens the species' observed range with them. interpolateTraits maps raw values
 * from the observed range onto the restricted range and fails when a result lands outside the
 * trait limits. adjustTraits turns phenology into a birth day and stores the base values that
 * later tuning and metabolism start from. forceMolting replays the moults of an animal that starts
 * past its first instar, and isReadyToBeBorn activates the animal on its birth day;
 * interpolateTraits relies on observed ranges that updateLimits has already widened.
 */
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
#include "organisms/AnimalModel.h"

using namespace animalmodel;

// Traits: read from the genome, mapped onto the species ranges, adjusted for
// body size, and re-read at each moult.

// ---------------------------------------------------------------- traits

void Animal::initTraits() {
    forgetMoultMasses();
    const int L = static_cast<int>(species->getNumberOfLoci());
    const int R = species->getRHO_RANGE();
    const unsigned int M = species->getTraitsPerModule();
    const bool positive = species->getRHO() >= 0;
    const ChromosomesGenerator& generator = species->getChromosomesGenerator();
    const std::uint8_t* g = genes.data();
    // Chromosomes are named by the index of their first entry.
    const auto allele = [&](std::size_t chromosome, int l) {
        return generator.alleleAt(g, chromosome + static_cast<std::size_t>(l), static_cast<std::size_t>(l));
    };
    // Trait i reads two chromosomes of L entries starting at 2*i*L, and h is the first trait of
    // i's module. Example: L 10, M 3, i 4 give m 1, h 3, own chromosomes at 80 and 90, and the
    // module head's at 60 and 70.
    for (unsigned int i = 0; i < species->getNTraits(); ++i) {
        const unsigned int m = i % M;
        const unsigned int h = i - m;
        const std::size_t Ci = static_cast<std::size_t>(2 * i) * L;
        const std::size_t Di = Ci + L;
        const std::size_t Ch = static_cast<std::size_t>(2 * h) * L;
        const std::size_t Dh = Ch + L;
        double value = 0.0;
        // The first R loci always come from the trait's own chromosome pair.
        for (int l = 0; l < R; ++l) {
            value += allele(Ci, l) + allele(Di, l);
        }
        // For the remaining loci, a non-negative RHO makes every trait of a module share the
        // head's alleles. A negative RHO keeps the head on its own alleles and gives the other
        // traits the complements of the head's alleles, so they move opposite to it.
        for (int l = R; l < L; ++l) {
            if (positive) {
                value += allele(Ch, l) + allele(Dh, l);
            } else if (m == 0) {
                value += allele(Ci, l) + allele(Di, l);
            } else {
                value += (1 - allele(Ch, l)) + (1 - allele(Dh, l));
            }
        }
        traits[i] = value;
    }
}

// Writes into the species, widening its observed minimum and maximum to include this animal's raw
// traits.
void Animal::updateLimits() {
    for (unsigned int i = 0; i < species->getNTraits(); ++i) {
        if (traits[i] < species->getMinObservedTrait(i)) {
            species->setMinObservedTrait(i, traits[i]);
        }
        if (traits[i] > species->getMaxObservedTrait(i)) {
            species->setMaxObservedTrait(i, traits[i]);
        }
    }
}

bool Animal::interpolateTraits() {
    forgetMoultMasses();
    for (unsigned int i = 0; i < species->getNTraits(); ++i) {
        const double minObserved = species->getMinObservedTrait(i);
        const double maxObserved = species->getMaxObservedTrait(i);
        const double minRestricted = species->getMinRestrictedTrait(i);
        const double maxRestricted = species->getMaxRestrictedTrait(i);
        if (minObserved == maxObserved) {
            // An empty observed range cannot be stretched; take the middle.
            traits[i] = (minRestricted + maxRestricted) / 2.0;
        } else {
            // Example: observed range 4 to 12, restricted range 0.1 to 0.5 and raw value 8 give
            // 0.3.
            traits[i] = linearInterpolate(traits[i], minObserved, maxObserved, minRestricted, maxRestricted);
        }
        // Returns at the first trait outside the limits, so later traits stay unmapped raw sums.
        if (traits[i] < species->getMinTraitLimit(i) || traits[i] > species->getMaxTraitLimit(i)) {
            return false;
        }
    }
    return true;
}

void Animal::adjustTraits() {
    forgetMoultMasses();
    const double T = cell->getTemperature();
    // The unrounded value is kept before PHENO is rounded, scaled by the species' phenology Q10,
    // rounded again and offset by the egg date into a day number.
    phenoIni = traits[PHENO];
    traits[PHENO] = roundHalfAway(traits[PHENO]);
    traits[PHENO] = roundHalfAway(temperatureFactor(T, species->getQ10phenology()) * traits[PHENO]);
    traits[PHENO] = traits[PHENO] + dateEgg;
    // The base values are saved before the live traits are rescaled. The energy tank trait then
    // changes from a ratio to an amount: base 0.3 with body 2 gives 0.6.
    baseBodySize = traits[BODY_SIZE];
    baseEnergyTank = traits[ENERGY_TANK];
    baseSpeed = traits[SPEED];
    baseAssim = traits[ASSIM];
    traits[ENERGY_TANK] = baseEnergyTank * traits[BODY_SIZE];
    traits[SPEED] = std::pow((traits[ENERGY_TANK] + traits[BODY_SIZE]) * WET_FACTOR, baseSpeed) *
                    linearInterpolate(baseSpeed, NEWBORN_SPEED_BASE_LOW, NEWBORN_SPEED_BASE_HIGH, TUNED_SPEED_LOW, TUNED_SPEED_HIGH);
    condition = traits[ENERGY_TANK] / traits[BODY_SIZE];
    baseVoracity = traits[VORACITY];
    baseSearchArea = traits[SEARCH_AREA];
}

// Does nothing for instar 1 or below. Otherwise it applies the moult step of nextMoultMass
// instar-1 times to body plus base tank, then splits the result by the base ratio. Setting PHENO
// to -1 makes isReadyToBeBorn succeed on any day from -1 on.
void Animal::forceMolting() {
    if (instar <= 1) {
        return;
    }
    const double c = species->getForControlingDryBodyMass();
    const double A = species->getA();
    const double B = species->getB();
    double m = traits[BODY_SIZE] + baseEnergyTank * traits[BODY_SIZE];
    for (int i = 0; i < instar - 1; ++i) {
        const double len = std::pow(c * m / A, 1.0 / B);
        m = std::pow(traits[GROWTH] * len, B) * A / c;
    }
    traits[BODY_SIZE] = m / (1 + baseEnergyTank);
    traits[ENERGY_TANK] = baseEnergyTank * traits[BODY_SIZE];
    traits[PHENO] = -1;
    dateEgg = -1;
}

bool Animal::isReadyToBeBorn(int day) {
    // PHENO is truncated to an int; the birth day also counts as the last moult, so instar timing
    // starts there.
    if (static_cast<int>(traits[PHENO]) <= day) {
        lifeStage = ACTIVE;
        dayOfLastMolt = day;
        return true;
    }
    return false;
}
