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

// The animal's steps for the day: towards mates, fungi or prey, and the
// random jumps.

// ---------------------------------------------------------------- movement

TerrainCell* Animal::move(int day) {
    if (lastDayMoved >= day) {
        return cell;
    }
    if (lifeStage == REPRODUCING) {
        const double passes = std::trunc(traits[SEARCH_AREA]);
        for (int i = 0; i < passes; ++i) {
            // Where no mate stands around, each step is a jump; the steps
            // up to a cell with mates around are taken on the phase's map.
            unsigned int jumps = 0;
            cell = cell->jumpWhileNoMate(*this, REPRODUCING_JUMP_REACH, static_cast<unsigned int>(passes - i), jumps);
            if (jumps > 0) {
                stepsToday += jumps;
                settledAmongMates = false;
                i += static_cast<int>(jumps);
                if (!(i < passes)) {
                    break;
                }
            }
            moveOneStep();
            if (settledAmongMates) {
                // Nothing else moves during this walk and staying draws no
                // random number, so every remaining step stays here too.
                stepsToday += static_cast<unsigned int>(passes - i - 1);
                break;
            }
        }
    } else {
        walkActive(day, nullptr, -1);
    }
    lastDayMoved = day;
    return cell;
}

TerrainCell* Animal::moveWithin(int day, const WalkBounds& bounds, int& pausedAt) {
    if (pausedAt < 0 && (lastDayMoved >= day || lifeStage == REPRODUCING)) {
        return move(day);
    }
    pausedAt = walkActive(day, &bounds, pausedAt);
    if (pausedAt < 0) {
        lastDayMoved = day;
    }
    return cell;
}

int Animal::walkActive(int day, const WalkBounds* bounds, int from) {
    // A resumed walk took its step `from` already; its encounters are due.
    const bool resumed = from >= 0;
    const int first = resumed ? from : 0;
    if (!isHunter()) {
        for (int i = first; i < std::trunc(traits[SEARCH_AREA]); ++i) {
            if (!resumed || i != first) {
                moveOneStep();
                if (bounds != nullptr && !bounds->holds(cell->getPoint().X())) {
                    return i;
                }
            }
            cell->exposeToPotentialPredators(*this, day);
            if (lifeStage == PREDATED) {
                break;
            }
        }
        return -1;
    }
    if (!resumed) {
        searchedCells.clear();
    }
    for (int i = first; i < std::trunc(traits[SEARCH_AREA]); ++i) {
        if (!resumed || i != first) {
            const bool hungry = traits[ENERGY_TANK] / traits[BODY_SIZE] < SIT_AND_WAIT_HUNGER;
            const bool hunts = huntingMode == ACTIVE_HUNTING || (huntingMode == SIT_AND_WAIT && hungry);
            if (lifeStage != ACTIVE || eating || !hunts) {
                // Nothing that decides this changes during the move, so the
                // remaining passes would do nothing either.
                break;
            }
            moveOneStep();
            if (bounds != nullptr && !bounds->holds(cell->getPoint().X())) {
                return i;
            }
        }
        cell->exposeToPotentialPredators(*this, day);
        if (lifeStage == ACTIVE) {
            cell->searchAnimalsToEat(*this, day);
        }
        if (lifeStage == PREDATED) {
            break;
        }
    }
    return -1;
}

void Animal::randomJump(double reach, bool avoidSearched) {
    const Ring ring = cell->getRing(static_cast<unsigned int>(drawJumpDistance(random(), reach, cell->getFarthestDistance())));
    if (!avoidSearched) {
        cell = cell->cellAt(ring.at(static_cast<std::size_t>(randomIndex(random(), static_cast<int>(ring.size())))));
        return;
    }
    // The k-th cell of the ring that was not searched today: skip the
    // searched ones by their positions in the ring.
    static thread_local std::vector<std::size_t> searched;
    searched.clear();
    for (const TerrainCell* c : searchedCells) {
        if (ring.contains(c->getPoint())) {
            searched.push_back(ring.rankOf(c->getPoint()));
        }
    }
    std::sort(searched.begin(), searched.end());
    searched.erase(std::unique(searched.begin(), searched.end()), searched.end());
    const std::size_t allowed = ring.size() - searched.size();
    if (allowed == 0) {
        // Every cell within reach was searched today: the hunter stays.
        return;
    }
    std::size_t k = static_cast<std::size_t>(randomIndex(random(), static_cast<int>(allowed)));
    for (std::size_t rank : searched) {
        if (rank > k) {
            break;
        }
        ++k;
    }
    cell = cell->cellAt(ring.at(k));
    cellsMovedToday += 1;
}

void Animal::moveOneStep() {
    stepsToday += 1;
    settledAmongMates = false;
    if (lifeStage == REPRODUCING) {
        // Go where the most mates are; strictly more mates are needed to leave.
        TerrainCell* best = cell;
        const unsigned int hereMates = cell->getNumberOfReproducingMates(*this);
        unsigned int bestMates = hereMates;
        bool anyMate = false;
        for (TerrainCell* c : cell->getCellsWithinDistance(1)) {
            const unsigned int mates = c == cell ? hereMates : c->getNumberOfReproducingMates(*this);
            if (mates > 0) {
                anyMate = true;
            }
            if (mates > bestMates) {
                best = c;
                bestMates = mates;
            }
        }
        if (!anyMate) {
            randomJump(REPRODUCING_JUMP_REACH, false);
            return;
        }
        settledAmongMates = best == cell;
        cell = best;
        return;
    }

    if (!isHunter()) {
        // The richest cell for each edible fungus, discounted by predators.
        const std::vector<FungusSpecies*>& edible = species->getEdibleFungusSpecies();
        static thread_local std::vector<TerrainCell*> bestCell;
        bestCell.resize(edible.size());
        bool recorded = false;
        for (std::size_t f = 0; f < edible.size(); ++f) {
            bestCell[f] = cell->bestToGraze(*this, *edible[f]);
            recorded = recorded || bestCell[f] != nullptr;
        }
        if (!recorded) {
            randomJump(2 + traits[SEARCH_AREA], false);
            cellsMovedToday += 1;
            return;
        }
        // Candidate fungi in the world's fungus order (species IDs follow it).
        static thread_local std::vector<std::size_t> candidates;
        candidates.clear();
        for (std::size_t f = 0; f < edible.size(); ++f) {
            if (bestCell[f] != nullptr) {
                std::size_t pos = candidates.size();
                while (pos > 0 && edible[candidates[pos - 1]]->getID() > edible[f]->getID()) {
                    --pos;
                }
                candidates.insert(candidates.begin() + pos, f);
            }
        }
        cell = bestCell[candidates[randomIndex(random(), static_cast<int>(candidates.size()))]];
        cellsMovedToday += 1;
        return;
    }

    // A hunter: the lowest ratio of its predators to its prey, never a cell
    // it searched today.
    static thread_local std::vector<TerrainCell*> candidates;
    candidates.clear();
    for (TerrainCell* c : cell->getCellsWithinDistance(1)) {
        if (!contains(searchedCells, c)) {
            candidates.push_back(c);
        }
    }
    // Each candidate's prey and predators are counted once; nothing they
    // depend on changes within the step.
    static thread_local std::vector<unsigned int> prey;
    prey.clear();
    bool anyPrey = false;
    for (TerrainCell* c : candidates) {
        prey.push_back(c->getNumberOfEdibleAnimals(*this));
        anyPrey = anyPrey || prey.back() > 0;
    }
    if (!anyPrey) {
        randomJump(2 + traits[SEARCH_AREA], true);
        return;
    }
    static thread_local std::vector<double> rates;
    rates.clear();
    std::size_t here = candidates.size();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        rates.push_back(TerrainCell::rateOfPredatorsPrey(candidates[k]->getNumberOfPredatorsOf(*this), prey[k]));
        if (candidates[k] == cell) {
            here = k;
        }
    }
    const std::size_t start =
        here < candidates.size() ? here : static_cast<std::size_t>(randomIndex(random(), static_cast<int>(candidates.size())));
    TerrainCell* best = candidates[start];
    double bestRate = rates[start];
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (rates[k] < bestRate) {
            best = candidates[k];
            bestRate = rates[k];
        }
    }
    if (best != cell) {
        cell = best;
        cellsMovedToday += 1;
    }
}
