#include "terrain/TerrainCell.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/AnimalModel.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "simulation/World.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "terrain/ForageMap.h"
#include "terrain/MateMap.h"
#include "terrain/CellContainers.h"

using namespace cellcontainers;

// The movement phase: the animals of a cell take their steps, and the scores
// that steer them (mates, prey, fungi, predators).


const std::vector<TerrainCell::ReproducingCount>& TerrainCell::countReproducing() {
    reproducingCounts.clear();
    for (const Animal* a : animals[REPRODUCING]) {
        countReproducingOne(*a, +1);
    }
    return reproducingCounts;
}

TerrainCell* TerrainCell::jumpWhileNoMate(const Animal& a, double reach, unsigned int steps, unsigned int& taken) {
    taken = 0;
    MateMap* mates = world->movementMates();
    if (mates == nullptr) {
        return this;
    }
    const std::size_t kind = mates->kindOf(a.getSpecies(), a.getGender());
    if (kind == MateMap::NO_KIND) {
        return this;
    }
    const Coordinate3D<long> end = mates->jumpWhileNoMate(world->random(), kind, getPoint(), reach, steps, taken);
    return taken == 0 ? this : cellAt(end);
}

void TerrainCell::countReproducingOne(const Animal& a, int change) {
    for (ReproducingCount& c : reproducingCounts) {
        if (c.isKind(a.getSpecies(), a.getGender())) {
            c.count += change;
            return;
        }
    }
    reproducingCounts.push_back({a.getSpecies(), a.getGender(), static_cast<unsigned int>(change)});
}

// Each container is compacted in place: the animals already walked that
// stayed sit before the gap, those still to walk after it, and whoever left
// is in the gap, where no one sees it.
void TerrainCell::moveAnimals(int day) {
    moveReproducing(day, true);
    moveActive(day);
}

void TerrainCell::moveReproducing(int day, bool markGap) {
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    if (markGap) {
        walkedStage = REPRODUCING;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < reproducing.size(); ++i) {
        Animal* a = reproducing[i];
        if (markGap) {
            walkedGap.begin = kept;
            walkedGap.end = i;
        }
        TerrainCell* destination = a->move(day);
        if (destination != this) {
            destination->animals[REPRODUCING].push_back(a);
            if (MateMap* mates = world->movementMates()) {
                countReproducingOne(*a, -1);
                destination->countReproducingOne(*a, +1);
                const std::size_t kind = mates->kindOf(a->getSpecies(), a->getGender());
                if (kind != MateMap::NO_KIND) {
                    mates->relocate(kind, getPoint(), destination->getPoint());
                }
            }
        } else {
            reproducing[kept++] = a;
        }
    }
    reproducing.resize(kept);
}

void TerrainCell::moveActive(int day, const WalkBounds* bounds, std::vector<PausedWalk>* paused) {
    std::vector<Animal*>& active = animals[ACTIVE];
    getActivePredators();
    walkedStage = ACTIVE;
    walkedGap = Gap();
    predatorsGap = Gap();
    while (walkedGap.end < active.size()) {
        const std::size_t i = walkedGap.end;
        Animal* a = active[i];
        TerrainCell* destination;
        int pausedAt = -1;
        if (!a->isHunter()) {
            // A moving prey stays where it stood while it walks.
            destination = bounds == nullptr ? a->move(day) : a->moveWithin(day, *bounds, pausedAt);
            walkedGap.end = i + 1;
            if (isPredatorEntry(*a)) {
                predatorsGap.end += 1;
            }
        } else {
            // A moving hunter stands in no container, so it never meets itself.
            walkedGap.end = i + 1;
            predatorsGap.end += 1;
            a->getEatenPrey().clear();
            destination = bounds == nullptr ? a->move(day) : a->moveWithin(day, *bounds, pausedAt);
            // Kills here shorten the kept part or the part still to walk.
            commitKills(*a);
        }
        if (a->getLifeStage() == PREDATED) {
            destination->animals[PREDATED].push_back(a);
        } else if (pausedAt >= 0) {
            paused->push_back({a, pausedAt});
        } else if (destination != this) {
            destination->addActive(a);
        } else {
            active[walkedGap.begin++] = a;
            if (isPredatorEntry(*a)) {
                predators[predatorsGap.begin++] = a;
            }
        }
    }
    active.resize(walkedGap.begin);
    predators.resize(predatorsGap.begin);
    walkedStage = NUMBER_OF_LIFE_STAGES;
    walkedGap = Gap();
    predatorsGap = Gap();
}

void TerrainCell::commitKills(Animal& hunter) {
    for (const auto& kill : hunter.getEatenPrey()) {
        TerrainCell* where = kill.first;
        Animal* prey = kill.second;
        if (where->removeFromStage(prey->getLifeStageBeforePredation(), prey)) {
            where->animals[PREDATED].push_back(prey);
        }
    }
}

void TerrainCell::resumeWalk(PausedWalk walk, int day, const WalkBounds& bounds, std::vector<PausedWalk>& paused) {
    // The walker stands in no container until its walk ends.
    Animal* a = walk.animal;
    a->getEatenPrey().clear();
    TerrainCell* destination = a->moveWithin(day, bounds, walk.step);
    commitKills(*a);
    if (a->getLifeStage() == PREDATED) {
        destination->animals[PREDATED].push_back(a);
    } else if (walk.step >= 0) {
        paused.push_back(walk);
    } else {
        destination->addActive(a);
    }
}

// ---------------------------------------------------------------- scores

unsigned int TerrainCell::getNumberOfReproducingMates(const Animal& a) const {
    unsigned int count = 0;
    if (world->movementMates() != nullptr) {
        // The same count from the phase's tally: the animals seen below are
        // those the tally holds (walkers that left are in the gap), and an
        // animal is never of another gender than itself.
        for (const ReproducingCount& c : reproducingCounts) {
            if (c.species->getID() == a.getSpecies()->getID() && c.gender != a.getGender()) {
                count += c.count;
            }
        }
        return count;
    }
    const std::vector<Animal*>& reproducing = animals[REPRODUCING];
    const Gap gap = gapOf(REPRODUCING);
    for (std::size_t i = firstOutside(gap.begin, gap.end); i < reproducing.size(); i = nextOutside(i, gap.begin, gap.end)) {
        const Animal* m = reproducing[i];
        if (m->getId() != a.getId() && m->getSpecies()->getID() == a.getSpecies()->getID() &&
            m->getGender() != a.getGender()) {
            ++count;
        }
    }
    return count;
}

unsigned int TerrainCell::getNumberOfEdibleAnimals(const Animal& a) const {
    unsigned int count = 0;
    const std::vector<Animal*>& active = animals[ACTIVE];
    const Gap gap = gapOf(ACTIVE);
    for (std::size_t i = firstOutside(gap.begin, gap.end); i < active.size(); i = nextOutside(i, gap.begin, gap.end)) {
        if (a.canEatAnimal(*active[i])) {
            ++count;
        }
    }
    return count;
}

namespace {
// Exactly 1 without a division where no predator is, the usual case.
double inverseRisk(const TerrainCell& c, const Animal& a) {
    const unsigned int predators = c.getNumberOfPredatorsOf(a);
    return predators == 0 ? 1.0 : 1.0 / (1 + predators);
}
}  // namespace

TerrainCell* TerrainCell::bestToGraze(const Animal& a, const FungusSpecies& fungus) {
    ForageMap* forage = world->movementForage();
    const ForageMap::Richest* list = forage == nullptr ? nullptr : forage->richest(*this, fungus);
    if (list == nullptr) {
        return bestToGrazeAmongAll(a, fungus);
    }
    // A cell's rate is at most its biomass, and the list runs from the
    // richest down, equals in storage order: once a cell's biomass could not
    // beat the best rate found, nor could any cell after it.
    TerrainCell* best = nullptr;
    double bestRate = -1.0;
    std::uint32_t bestIndex = 0;
    const auto couldBeat = [&](const ForageMap::Entry& e) {
        const double most = e.biomass;
        return best == nullptr || most > bestRate || (most == bestRate && e.cell < bestIndex);
    };
    for (std::uint32_t k = 0; k < list->count; ++k) {
        const ForageMap::Entry& e = list->listed[k];
        if (!couldBeat(e)) {
            return best;
        }
        TerrainCell* c = forage->cellAt(e.cell);
        const double rate = e.biomass * inverseRisk(*c, a);
        if (rate > bestRate || (rate == bestRate && e.cell < bestIndex)) {
            best = c;
            bestRate = rate;
            bestIndex = e.cell;
        }
    }
    if (list->more && couldBeat(list->next)) {
        // Predators stand in all the listed cells: weigh them all.
        return bestToGrazeAmongAll(a, fungus);
    }
    return best;
}

TerrainCell* TerrainCell::bestToGrazeAmongAll(const Animal& a, const FungusSpecies& fungus) {
    TerrainCell* best = nullptr;
    double bestRate = -1.0;
    for (TerrainCell* c : getCellsWithinDistance(1)) {
        const float biomass = c->getFungusBiomass(fungus);
        if (biomass > 0) {
            const double rate = biomass * inverseRisk(*c, a);
            if (rate > bestRate) {
                best = c;
                bestRate = rate;
            }
        }
    }
    return best;
}

unsigned int TerrainCell::countPredatorsOf(const Animal& a) const {
    // Only an animal that hunts or eats animals can answer yes.
    unsigned int count = 0;
    const std::vector<Animal*>& index = getActivePredators();
    for (std::size_t i = firstOutside(predatorsGap.begin, predatorsGap.end); i < index.size();
         i = nextOutside(i, predatorsGap.begin, predatorsGap.end)) {
        if (index[i]->canEatAnimal(a)) {
            ++count;
        }
    }
    return count;
}

std::vector<std::pair<FungusSpecies*, double>> TerrainCell::getRateOfFungiPredators(const Animal& a,
                                                                                   bool onlyPresent) const {
    const double inverseRisk = 1.0 / (1 + getNumberOfPredatorsOf(a));
    std::vector<std::pair<FungusSpecies*, double>> rates;
    for (FungusSpecies* f : a.getSpecies()->getEdibleFungusSpecies()) {
        const float biomass = getFungusBiomass(*f);
        if (biomass > 0 || !onlyPresent) {
            rates.emplace_back(f, biomass * inverseRisk);
        }
    }
    return rates;
}

double TerrainCell::getRateOfPredatorsPrey(const Animal& a) const {
    return rateOfPredatorsPrey(getNumberOfPredatorsOf(a), getNumberOfEdibleAnimals(a));
}

double TerrainCell::rateOfPredatorsPrey(unsigned int hunters, unsigned int prey) {
    using animalmodel::RISK_COUNT_SPAN;
    using animalmodel::RISK_FLOOR;
    return linearInterpolate(hunters, 0, RISK_COUNT_SPAN, RISK_FLOOR, 1) / linearInterpolate(prey, 0, RISK_COUNT_SPAN, RISK_FLOOR, 1);
}
