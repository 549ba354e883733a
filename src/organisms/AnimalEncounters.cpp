/*
 * Decides whether a hunter meets a prey and whether it kills it. Each trait is standardised with
 * the species' mean and standard deviation. searchAnimal combines these scores through the hunting
 * mode's weights into a logistic probability and compares it with a uniform draw from the prey
 * species' range. On a meeting it records the encounter on the prey and calls huntAnimal, which
 * draws for the kill in the same way. A kill marks the prey predated and adds its mass to the
 * hunter's food, capped at voracity.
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

// Encounters: the probabilities of meeting and of killing, and the kill.

// ---------------------------------------------------------------- predation

double Animal::getVor_hunted() const {
    // A z-score: with voracity 3, mean 2 and sd 0.5 this gives (3 - 2) / 0.5 = 2.
    return (traits[VORACITY] - species->getMeanVorHunted()) / species->getSdVorHunted();
}
double Animal::getVor_hunter() const {
    return (traits[VORACITY] - species->getMeanVorHunter()) / species->getSdVorHunter();
}
double Animal::confrontVor(double v) const {
    return (traits[VORACITY] * v - species->getMeanVorXVor()) / species->getSdVorXVor();
}
double Animal::getSize_hunted() const {
    return (traits[BODY_SIZE] - species->getMeanSizeHunted()) / species->getSdSizeHunted();
}
double Animal::getSize_hunter() const {
    return (traits[BODY_SIZE] - species->getMeanSizeHunter()) / species->getSdSizeHunter();
}
double Animal::confrontSize(double s) const {
    return (traits[BODY_SIZE] * s - species->getMeanSizeXSize()) / species->getSdSizeXSize();
}
// Called on the prey with the hunter's speed as s, so it standardises hunter speed over prey
// speed.
double Animal::getSpd_ratio(double s) const {
    return (s / traits[SPEED] - species->getMeanSpdRatio()) / species->getSdSpdRatio();
}
double Animal::getSize_ratio(double s) const {
    return (s / traits[BODY_SIZE] - species->getMeanSizeRatio()) / species->getSdSizeRatio();
}
double Animal::getSpd_hunter() const {
    return (traits[SPEED] - species->getMeanSpdHunter()) / species->getSdSpdHunter();
}
double Animal::getSearch_area_hunter() const {
    return (traits[SEARCH_AREA] - species->getMeanSearchAreaHunter()) / species->getSdSearchAreaHunter();
}

// Returns true whenever a meeting happens, even if the kill that follows fails.
bool Animal::searchAnimal(Animal& prey, int day) {
    if (eating) {
        return false;
    }
    if (!withinMassWindowOf(*this, prey)) {
        return false;
    }
    const double vorHunted = prey.getVor_hunted();
    const double vorHunter = getVor_hunter();
    const double vorXvor = prey.confrontVor(traits[VORACITY]);
    const double sizeHunted = prey.getSize_hunted();
    const double sizeHunter = getSize_hunter();
    const double sizeXsize = prey.confrontSize(traits[BODY_SIZE]);
    double probability = 0.0;
    // Any other hunting mode leaves the probability at 0, so a meeting then needs a draw below 0.
    if (huntingMode == SIT_AND_WAIT || huntingMode == ACTIVE_HUNTING) {
        const EncounterWeights& w = huntingMode == SIT_AND_WAIT ? SIT_AND_WAIT_ENCOUNTER : ACTIVE_ENCOUNTER;
        const double z = LOGIT_INTERCEPT + w.vorHunted * vorHunted + w.vorHunter * vorHunter + w.vorXvor * vorXvor +
                         w.sizeHunter * sizeHunter + w.sizeHunted * sizeHunted + w.sizeXsize * sizeXsize;
        probability = logistic(z);
    }
    const AnimalSpecies* preySpecies = prey.species;
    const double r = randomUniform(random(), preySpecies->getMinRandomForEncounters(), preySpecies->getMaxRandomForEncounters());
    // The comparison is strict: a probability equal to the draw gives no meeting.
    if (probability > r) {
        prey.incrementEncountersWithPredator(id);
        huntAnimal(prey, day, false);
        return true;
    }
    return false;
}

void Animal::huntAnimal(Animal& prey, int day, bool retaliation) {
    const double vorHunter = getVor_hunter();
    const double spdRatio = prey.getSpd_ratio(traits[SPEED]);
    double probability = 0.0;
    // A retaliating animal uses the active formula whatever its own mode. A non-retaliating animal
    // in another mode keeps probability 0.
    if (huntingMode == ACTIVE_HUNTING || retaliation) {
        probability = logistic(LOGIT_INTERCEPT + ACTIVE_KILL_SPEED * spdRatio + ACTIVE_KILL_VORACITY * vorHunter);
    } else if (huntingMode == SIT_AND_WAIT) {
        probability = logistic(LOGIT_INTERCEPT + SIT_AND_WAIT_KILL_VORACITY * vorHunter);
    }
    const AnimalSpecies* preySpecies = prey.species;
    const double r = randomUniform(random(), preySpecies->getMinRandomForPredation(), preySpecies->getMaxRandomForPredation());
    if (!(probability > r)) {
        return;
    }
    // The prey's stage is saved before it is overwritten with PREDATED.
    prey.lifeStageBeforePredation = prey.lifeStage;
    prey.lifeStage = PREDATED;
    prey.dateOfDeath = day;
    prey.predatedByID = id;
    species->addPredationEventOnOtherSpecies(static_cast<int>(preySpecies->getID()));
    eatenPrey.emplace_back(cell, &prey);
    preyCaughtToday += 1;
    foodMass += prey.turnIntoMass();
    // Food is capped at voracity, and reaching the cap sets eating, which makes searchAnimal
    // refuse any further prey.
    if (foodMass >= traits[VORACITY]) {
        foodMass = traits[VORACITY];
        eating = true;
    }
}

// Each encounter appends the predator's ID, so one predator met twice appears twice.
void Animal::incrementEncountersWithPredator(int predatorId) {
    encounterEvents.push_back(predatorId);
    encountersWithPredators += 1;
}
