/*
 * Computes an animal's daily physiology. tuneTraits rescales voracity, search area and speed from
 * the stored base traits using wet mass, condition, recent predator encounters and temperature.
 * metabolizeWithGrowth takes resting and active costs out of the energy tank, marks starvation,
 * and then either moults the animal or switches it to reproducing. feed and assimilate move fungus
 * biomass from the cell into the tank, and dieFromBackground makes one random draw for death.
 * nextMoultMass keeps one cached next-moult mass for tuning and one for growth, both discarded
 * when body size changes. tuneTraits reads encountersWithPredators and then clears it, and
 * metabolizeWithGrowth reads the same count for its stress term, so the call order decides which
 * of them sees it.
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

// Physiology: the morning tuning, metabolism with growth and moult, feeding,
// assimilation and background mortality.

// ---------------------------------------------------------------- tuning and metabolism

void Animal::tuneTraits() {
    const double E = traits[ENERGY_TANK];
    const double Bd = traits[BODY_SIZE];
    const double T = cell->getTemperature();
    // Wet mass is tank plus body scaled by WET_FACTOR; each tuned trait below is this mass raised
    // to its base trait.
    const double wet = (E + Bd) * WET_FACTOR;

    // Uses the tuning slot of the cache, which is computed again only after the body size changes.
    const double nextMass = nextMoultMass(TUNING_MOULT_CONTROL, moultMassForTuning);
    // This is the relative body gain needed before the growth share affords the next moult.
    // Example: nextMass 3, assigned share 0.5 and body 4 give (6 - 4) / 4 = 0.5.
    const double needed = (nextMass / species->getAssignedForGrowth() - Bd) / Bd;

    condition = E / Bd;
    // The two clamps below push values above 1 down to 1, then anything under the species' minimum
    // condition up to that minimum, so the minimum wins if it is above 1.
    double conditionFactor = linearInterpolate(condition, species->getDeadlyTank(), needed, 1, species->getMinCondition());
    if (conditionFactor > 1) {
        conditionFactor = 1;
    }
    if (conditionFactor < species->getMinCondition()) {
        conditionFactor = species->getMinCondition();
    }

    // The mass power is multiplied by a coefficient chosen from where the base exponent lies
    // between the species' limits for this trait; the result is then scaled by condition, floored
    // at 0 and rounded.
    double searchArea = std::pow(wet, baseSearchArea) *
                        linearInterpolate(baseSearchArea, species->getMinTraitLimit(SEARCH_AREA),
                                          species->getMaxTraitLimit(SEARCH_AREA), TUNED_SEARCH_AREA_LOW,
                                          TUNED_SEARCH_AREA_HIGH);
    searchArea = searchArea * conditionFactor;
    if (searchArea < 0) {
        searchArea = 0;
    }
    // Search area is rounded again after each later scaling step, so it always leaves this method
    // as a whole number.
    searchArea = roundHalfAway(searchArea);

    double voracity = std::pow(wet, baseVoracity) * linearInterpolate(baseVoracity, species->getMinTraitLimit(VORACITY),
                                                                       species->getMaxTraitLimit(VORACITY), TUNED_VORACITY_LOW,
                                                                       TUNED_VORACITY_HIGH);

    double speed = std::pow(wet, baseSpeed) *
                   linearInterpolate(baseSpeed, species->getMinTraitLimit(SPEED), species->getMaxTraitLimit(SPEED), TUNED_SPEED_LOW,
                                     TUNED_SPEED_HIGH);
    speed = speed * conditionFactor;

    // No encounters give a factor of 1 and the species' maximum gives the floor; the clamp holds
    // counts above the maximum at the floor.
    double encounterFactor =
        linearInterpolate(encountersWithPredators, 0, species->getMaxEncountersT(), 1, ENCOUNTER_FACTOR_FLOOR);
    if (encounterFactor > 1) {
        encounterFactor = 1;
    }
    if (encounterFactor < ENCOUNTER_FACTOR_FLOOR) {
        encounterFactor = ENCOUNTER_FACTOR_FLOOR;
    }

    // Assimilation is recomputed from baseAssim on every call, so losses from past days do not
    // compound. Example: reduction 0.2 with baseAssim 0.5 gives 0.4.
    double reduction = linearInterpolate(encountersWithPredators, 0, species->getMaxEncountersT(), 0, MOST_ASSIMILATION_LOST);
    if (reduction > MOST_ASSIMILATION_LOST) {
        reduction = MOST_ASSIMILATION_LOST;
    }
    if (reduction < 0) {
        reduction = 0;
    }
    traits[ASSIM] = baseAssim - baseAssim * reduction;

    // Voracity and search area use the mean of the condition and encounter factors, for example
    // 0.8 and 0.6 give 0.7; speed received only the condition factor above.
    voracity = voracity * (conditionFactor + encounterFactor) * 0.5;
    searchArea = roundHalfAway(searchArea * (conditionFactor + encounterFactor) * 0.5);
    if (searchArea < 0) {
        searchArea = 0;
    }

    // Each trait is scaled by the temperature factor of its own Q10 trait.
    voracity = temperatureFactor(T, traits[VOR_Q10]) * voracity;
    searchArea = roundHalfAway(temperatureFactor(T, traits[SRCH_Q10]) * searchArea);
    speed = temperatureFactor(T, traits[SPD_Q10]) * speed;

    traits[VORACITY] = voracity;
    traits[SEARCH_AREA] = searchArea;
    traits[SPEED] = speed;
    // The count is cleared so the next tuning reflects only encounters recorded after this call.
    encountersWithPredators = 0;
}

// Returns STARVED with dateOfDeath set, REPRODUCING, or the stage unchanged; a starving animal
// returns before any moult is tried.
LifeStage Animal::metabolizeWithGrowth(int day) {
    double E = traits[ENERGY_TANK];
    const double Bd = traits[BODY_SIZE];
    const double r = baseEnergyTank;
    const double T = cell->getTemperature();
    const double actE = traits[ACT_E_MET];
    const int n = encountersWithPredators;

    const double wet = (E + Bd) * METABOLIC_WET_FACTOR;
    // The basal rate is the exponential of an activation-energy term, the log wet mass times the
    // MET_RATE trait, and an Arrhenius-style temperature term that uses T shifted by
    // KELVIN_OFFSET.
    double basal = std::exp(METABOLIC_ACTIVATION_SLOPE * actE - METABOLIC_INTERCEPT + std::log(wet) * traits[MET_RATE] -
                            actE / ((T + KELVIN_OFFSET) * BOLZMANN));
    const double stress = linearInterpolate(n, 0, species->getMaxEncountersT(), 0, STRESS_AT_MOST_ENCOUNTERS) * basal;
    const double active = ACTIVE_METABOLIC_FACTOR * basal;
    // Activity is the mean of voracity as a share of the species maximum and cells moved as a
    // share of the maximum search area. Example: 0.5 and 0.2 give 0.35.
    const double activity = (traits[VORACITY] / species->getMaxVoracityT() +
                             static_cast<double>(cellsMovedToday) / species->getMaxSearchAreaT()) /
                            2;
    // Both daily counters are cleared once they have been read, so the next day counts from zero.
    cellsMovedToday = 0;
    stepsToday = 0;
    basal = basal + stress;
    // Activity splits the day between resting and active costs; both are divided by
    // METABOLIC_WET_FACTOR to bring them back to tank units.
    const double restCost = (1 - activity) * basal * 24 / 7;
    const double activeCost = activity * active * 24 / 7;
    E = E - restCost / METABOLIC_WET_FACTOR - activeCost / METABOLIC_WET_FACTOR;
    traits[ENERGY_TANK] = E;

    // Starvation is judged on the ratio of tank to body after today's costs.
    if (E / Bd < species->getDeadlyTank()) {
        lifeStage = STARVED;
        dateOfDeath = day;
        return lifeStage;
    }

    if (instar < species->getNumberOfInstars()) {
        const double c = species->getForControlingDryBodyMass();
        const double total = E + Bd;
        const double budget = species->getAssignedForGrowth() * total;
        const double nextMass = nextMoultMass(c, moultMassForGrowth);
        const double nextBody = nextMass / (1 + r);
        const double nextEnergy = r * nextBody;
        const int since = day - dayOfLastMolt;
        bool moulted = false;
        // When the budget covers the next mass, the body takes nextMass/(1+r) and the tank keeps
        // the leftover budget plus r times the body. Example: r 0.5, nextMass 3, budget 4 give
        // body 2 and tank 4 - 3 + 1 = 2. Otherwise, once the days since the last moult exceed the
        // species' percentage of the previous instar's length, the animal moults to whatever the
        // budget allows.
        if (budget >= nextMass) {
            traits[BODY_SIZE] = nextBody;
            traits[ENERGY_TANK] = budget - nextMass + nextEnergy;
            moulted = true;
        } else if (static_cast<double>(since) >
                   species->getPercentOfTimeSinceLastInstar() * static_cast<double>(lastInstarDuration)) {
            traits[BODY_SIZE] = budget / (1 + r);
            traits[ENERGY_TANK] = r * traits[BODY_SIZE];
            moulted = true;
        }
        if (moulted) {
            instar += 1;
            // The length of this instar becomes the timeout basis for the next one.
            lastInstarDuration = since;
            dayOfLastMolt = day;
        }
    } else if (species->getAssignedForReproduction() * (E + Bd) >= 2 * Bd) {
        // Reached only after the last instar. The animal reproduces once its reproduction share of
        // total mass is at least twice its body. Example: share 0.5, tank 6, body 2 give 4 >= 4.
        traits[SEARCH_AREA] = REPRODUCING_SEARCH_AREA;
        lifeStage = REPRODUCING;
    }
    return lifeStage;
}

double Animal::nextMoultMass(double control, double& kept) {
    const double Bd = traits[BODY_SIZE];
    // The negated equality also treats a NaN moultBody as changed, so the first call always sets
    // the body and clears both slots.
    if (!(moultBody == Bd)) {
        moultBody = Bd;
        moultMassForTuning = std::nan("");
        moultMassForGrowth = std::nan("");
    }
    if (std::isnan(kept)) {
        const double A = species->getA();
        const double B = species->getB();
        // Mass is turned into a length by inverting mass = A * len^B / control, the length is
        // scaled by the GROWTH trait, and the result is turned back into mass. Example: A 1, B 2,
        // control 1 and mass 4 give length 2; growth 1.5 gives 3 and mass 9.
        const double len = std::pow(control * (Bd + baseEnergyTank * Bd) / A, 1.0 / B);
        kept = std::pow(traits[GROWTH] * len, B) * A / control;
    }
    return kept;
}

// ---------------------------------------------------------------- feeding

void Animal::feed() {
    // The negated test also skips feeding when search area is NaN.
    if (!(traits[SEARCH_AREA] > 0)) {
        return;
    }
    const double appetite = traits[VORACITY];
    foodMass = 0.0;
    // Each thread reuses its own stock buffer across calls; fillFungiStock refills it for this
    // cell.
    static thread_local FungiStock stock;
    cell->fillFungiStock(species->getEdibleFungusSpecies(), true, stock);
    double remaining = appetite;
    while (remaining > 0 && !stock.empty()) {
        // Entries are drawn at random without replacement, so fungus species are eaten in random
        // order.
        const int index = randomIndex(random(), static_cast<int>(stock.size()));
        const std::pair<FungusSpecies*, double> entry = stock[index];
        stock.erase(stock.begin() + index);
        // A fungus that covers the rest of the appetite gives only that remainder, and feeding
        // stops there.
        if (entry.second >= remaining) {
            cell->substractFungus(entry.first, remaining);
            foodMass += remaining;
            break;
        }
        cell->substractFungus(entry.first, entry.second);
        foodMass += entry.second;
        // Example: appetite 5 with entries of 2 and then 4 takes 2, leaving 3, then takes 3, so
        // foodMass is 5.
        remaining = appetite - foodMass;
    }
    if (foodMass > 0) {
        traits[ENERGY_TANK] = traits[ENERGY_TANK] + foodMass * traits[ASSIM];
    }
}

// Credits any food still held to the tank, then clears foodMass, the eating flag and the day's
// prey count; nothing changes when no food is held.
void Animal::assimilate() {
    if (foodMass > 0) {
        traits[ENERGY_TANK] = traits[ENERGY_TANK] + foodMass * traits[ASSIM];
        foodMass = 0.0;
        eating = false;
        preyCaughtToday = 0;
    }
}

bool Animal::canEatFungus(const Fungus& fungus) const { return species->canEatFungusSpecies(fungus.getSpecies()); }

bool Animal::dieFromBackground(int day) {
    // A single uniform draw per call; death happens when it falls below the species' background
    // probability.
    const double u = randomUniform(random());
    if (species->getProbabilityDeathFromBackground() > u) {
        lifeStage = BACKGROUND;
        dateOfDeath = day;
        return true;
    }
    return false;
}
