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

int Animal::animalID = 0;

namespace {
// Wet mass per unit of dry mass, as used by traits, prey mass and tuning.
constexpr double WET_FACTOR = 3.3333;
// The metabolism uses a more precise factor.
constexpr double METABOLIC_WET_FACTOR = 3.333333;
// A sit-and-wait hunter hunts only when its reserve per unit body is below this.
constexpr double SIT_AND_WAIT_HUNGER = 0.3;
constexpr double REPRODUCING_SEARCH_AREA = 1000.0;
constexpr double REPRODUCING_JUMP_REACH = 7.0;

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

double temperatureFactor(double temperature, double q10) { return linearInterpolate(temperature, MIN_T, MAX_T, 1.0, q10); }

bool contains(const std::vector<TerrainCell*>& cells, const TerrainCell* c) {
    for (const TerrainCell* x : cells) {
        if (x == c) {
            return true;
        }
    }
    return false;
}
}  // namespace

namespace {
GeneBlock flatGenome(const Genome& genome, AnimalSpecies* s) {
    ChromosomesGenerator& generator = s->getChromosomesGenerator();
    GeneBlock genes(generator.getGenomeBytes());
    generator.flatten(genome, genes.data());
    return genes;
}
}  // namespace

Animal::Animal(const Genome& genome, TerrainCell* c, int egg, int g1, int g2, int id1, int id2, AnimalSpecies* s,
               unsigned int g, unsigned int mode, int inst)
    : Animal(flatGenome(genome, s), c, egg, g1, g2, id1, id2, s, g, mode, inst) {}

Animal::Animal(GeneBlock flat, TerrainCell* c, int egg, int g1, int g2, int id1, int id2,
               AnimalSpecies* s, unsigned int g, unsigned int mode, int inst)
    : species(s), id(animalID++), predatedByID(-1), lifeStage(UNBORN), huntingMode(static_cast<HuntingMode>(mode)),
      traits(s->getNTraits()), cell(c), lastDayMoved(-1), cellsMovedToday(0), stepsToday(0),
      encountersWithPredators(0), eating(false), settledAmongMates(false), foodMass(0.0), baseBodySize(0.0),
      baseEnergyTank(0.0), baseSpeed(0.0), baseAssim(0.0), condition(0.0), baseVoracity(0.0), baseSearchArea(0.0),
      moultBody(std::nan("")), moultMassForTuning(std::nan("")), moultMassForGrowth(std::nan("")),
      instar(inst), lastInstarDuration(2147483647), dayOfLastMolt(-1), dateOfDeath(-1), phenoIni(0.0), dateEgg(egg),
      g_numb_prt1(g1), g_numb_prt2(g2), ID_prt1(id1), ID_prt2(id2), repCount(0), fecundity(0), ageFirstRep(-1),
      lifeStageBeforePredation(UNBORN), gender(g), daysDigest(0), preyCaughtToday(0), genes(std::move(flat)) {
    initTraits();
}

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
    for (unsigned int i = 0; i < species->getNTraits(); ++i) {
        const unsigned int m = i % M;
        const unsigned int h = i - m;
        const std::size_t Ci = static_cast<std::size_t>(2 * i) * L;
        const std::size_t Di = Ci + L;
        const std::size_t Ch = static_cast<std::size_t>(2 * h) * L;
        const std::size_t Dh = Ch + L;
        double value = 0.0;
        for (int l = 0; l < R; ++l) {
            value += allele(Ci, l) + allele(Di, l);
        }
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
            traits[i] = linearInterpolate(traits[i], minObserved, maxObserved, minRestricted, maxRestricted);
        }
        if (traits[i] < species->getMinTraitLimit(i) || traits[i] > species->getMaxTraitLimit(i)) {
            return false;
        }
    }
    return true;
}

void Animal::adjustTraits() {
    forgetMoultMasses();
    const double T = cell->getTemperature();
    phenoIni = traits[PHENO];
    traits[PHENO] = roundHalfAway(traits[PHENO]);
    traits[PHENO] = roundHalfAway(temperatureFactor(T, species->getQ10phenology()) * traits[PHENO]);
    traits[PHENO] = traits[PHENO] + dateEgg;
    baseBodySize = traits[BODY_SIZE];
    baseEnergyTank = traits[ENERGY_TANK];
    baseSpeed = traits[SPEED];
    baseAssim = traits[ASSIM];
    traits[ENERGY_TANK] = baseEnergyTank * traits[BODY_SIZE];
    traits[SPEED] = std::pow((traits[ENERGY_TANK] + traits[BODY_SIZE]) * WET_FACTOR, baseSpeed) *
                    linearInterpolate(baseSpeed, 0.05, 0.35, 1, 7);
    condition = traits[ENERGY_TANK] / traits[BODY_SIZE];
    baseVoracity = traits[VORACITY];
    baseSearchArea = traits[SEARCH_AREA];
}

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
    if (static_cast<int>(traits[PHENO]) <= day) {
        lifeStage = ACTIVE;
        dayOfLastMolt = day;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- tuning and metabolism

void Animal::tuneTraits() {
    const double E = traits[ENERGY_TANK];
    const double Bd = traits[BODY_SIZE];
    const double T = cell->getTemperature();
    const double wet = (E + Bd) * WET_FACTOR;

    // The moult target uses 0.3 as the control divisor.
    const double nextMass = nextMoultMass(0.3, moultMassForTuning);
    const double needed = (nextMass / species->getAssignedForGrowth() - Bd) / Bd;

    condition = E / Bd;
    double conditionFactor = linearInterpolate(condition, species->getDeadlyTank(), needed, 1, species->getMinCondition());
    if (conditionFactor > 1) {
        conditionFactor = 1;
    }
    if (conditionFactor < species->getMinCondition()) {
        conditionFactor = species->getMinCondition();
    }

    double searchArea = std::pow(wet, baseSearchArea) *
                        linearInterpolate(baseSearchArea, species->getMinTraitLimit(SEARCH_AREA),
                                          species->getMaxTraitLimit(SEARCH_AREA), 1, 12.85);
    searchArea = searchArea * conditionFactor;
    if (searchArea < 0) {
        searchArea = 0;
    }
    searchArea = roundHalfAway(searchArea);

    double voracity = std::pow(wet, baseVoracity) * linearInterpolate(baseVoracity, species->getMinTraitLimit(VORACITY),
                                                                       species->getMaxTraitLimit(VORACITY), 0.05, 0.15);

    double speed = std::pow(wet, baseSpeed) *
                   linearInterpolate(baseSpeed, species->getMinTraitLimit(SPEED), species->getMaxTraitLimit(SPEED), 1, 7);
    speed = speed * conditionFactor;

    double encounterFactor = linearInterpolate(encountersWithPredators, 0, species->getMaxEncountersT(), 1, 0.1);
    if (encounterFactor > 1) {
        encounterFactor = 1;
    }
    if (encounterFactor < 0.1) {
        encounterFactor = 0.1;
    }

    double reduction = linearInterpolate(encountersWithPredators, 0, species->getMaxEncountersT(), 0, 0.76);
    if (reduction > 0.76) {
        reduction = 0.76;
    }
    if (reduction < 0) {
        reduction = 0;
    }
    traits[ASSIM] = baseAssim - baseAssim * reduction;

    voracity = voracity * (conditionFactor + encounterFactor) * 0.5;
    searchArea = roundHalfAway(searchArea * (conditionFactor + encounterFactor) * 0.5);
    if (searchArea < 0) {
        searchArea = 0;
    }

    voracity = temperatureFactor(T, traits[VOR_Q10]) * voracity;
    searchArea = roundHalfAway(temperatureFactor(T, traits[SRCH_Q10]) * searchArea);
    speed = temperatureFactor(T, traits[SPD_Q10]) * speed;

    traits[VORACITY] = voracity;
    traits[SEARCH_AREA] = searchArea;
    traits[SPEED] = speed;
    encountersWithPredators = 0;
}

LifeStage Animal::metabolizeWithGrowth(int day) {
    double E = traits[ENERGY_TANK];
    const double Bd = traits[BODY_SIZE];
    const double r = baseEnergyTank;
    const double T = cell->getTemperature();
    const double actE = traits[ACT_E_MET];
    const int n = encountersWithPredators;

    const double wet = (E + Bd) * METABOLIC_WET_FACTOR;
    double basal = std::exp(43.966 * actE - 7.2945 + std::log(wet) * traits[MET_RATE] -
                            actE / ((T + KELVIN_OFFSET) * BOLZMANN));
    const double stress = linearInterpolate(n, 0, species->getMaxEncountersT(), 0, 0.407) * basal;
    const double active = 3 * basal;
    const double activity = (traits[VORACITY] / species->getMaxVoracityT() +
                             static_cast<double>(cellsMovedToday) / species->getMaxSearchAreaT()) /
                            2;
    cellsMovedToday = 0;
    stepsToday = 0;
    basal = basal + stress;
    const double restCost = (1 - activity) * basal * 24 / 7;
    const double activeCost = activity * active * 24 / 7;
    E = E - restCost / METABOLIC_WET_FACTOR - activeCost / METABOLIC_WET_FACTOR;
    traits[ENERGY_TANK] = E;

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
            lastInstarDuration = since;
            dayOfLastMolt = day;
        }
    } else if (species->getAssignedForReproduction() * (E + Bd) >= 2 * Bd) {
        traits[SEARCH_AREA] = REPRODUCING_SEARCH_AREA;
        lifeStage = REPRODUCING;
    }
    return lifeStage;
}

double Animal::nextMoultMass(double control, double& kept) {
    const double Bd = traits[BODY_SIZE];
    if (!(moultBody == Bd)) {
        moultBody = Bd;
        moultMassForTuning = std::nan("");
        moultMassForGrowth = std::nan("");
    }
    if (std::isnan(kept)) {
        const double A = species->getA();
        const double B = species->getB();
        const double len = std::pow(control * (Bd + baseEnergyTank * Bd) / A, 1.0 / B);
        kept = std::pow(traits[GROWTH] * len, B) * A / control;
    }
    return kept;
}

// ---------------------------------------------------------------- feeding

void Animal::feed() {
    if (!(traits[SEARCH_AREA] > 0)) {
        return;
    }
    const double appetite = traits[VORACITY];
    foodMass = 0.0;
    static thread_local FungiStock stock;
    cell->fillFungiStock(species->getEdibleFungusSpecies(), true, stock);
    double remaining = appetite;
    while (remaining > 0 && !stock.empty()) {
        const int index = randomIndex(static_cast<int>(stock.size()));
        const std::pair<FungusSpecies*, double> entry = stock[index];
        stock.erase(stock.begin() + index);
        if (entry.second >= remaining) {
            cell->substractFungus(entry.first, remaining);
            foodMass += remaining;
            break;
        }
        cell->substractFungus(entry.first, entry.second);
        foodMass += entry.second;
        remaining = appetite - foodMass;
    }
    if (foodMass > 0) {
        traits[ENERGY_TANK] = traits[ENERGY_TANK] + foodMass * traits[ASSIM];
    }
}

void Animal::assimilate() {
    if (foodMass > 0) {
        traits[ENERGY_TANK] = traits[ENERGY_TANK] + foodMass * traits[ASSIM];
        foodMass = 0.0;
        eating = false;
        preyCaughtToday = 0;
    }
}

bool Animal::canEatFungus(const Fungus& fungus) const { return species->canEatFungusSpecies(fungus.getSpecies()); }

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
    } else if (!isHunter()) {
        for (int i = 0; i < std::trunc(traits[SEARCH_AREA]); ++i) {
            moveOneStep();
            cell->exposeToPotentialPredators(*this, day);
            if (lifeStage == PREDATED) {
                break;
            }
        }
    } else {
        searchedCells.clear();
        for (int i = 0; i < std::trunc(traits[SEARCH_AREA]); ++i) {
            const bool hungry = traits[ENERGY_TANK] / traits[BODY_SIZE] < SIT_AND_WAIT_HUNGER;
            const bool hunts = huntingMode == ACTIVE_HUNTING || (huntingMode == SIT_AND_WAIT && hungry);
            if (lifeStage != ACTIVE || eating || !hunts) {
                // Nothing that decides this changes during the move, so the
                // remaining passes would do nothing either.
                break;
            }
            moveOneStep();
            cell->exposeToPotentialPredators(*this, day);
            if (lifeStage == ACTIVE) {
                cell->searchAnimalsToEat(*this, day);
            }
            if (lifeStage == PREDATED) {
                break;
            }
        }
    }
    lastDayMoved = day;
    return cell;
}

void Animal::randomJump(double reach, bool avoidSearched) {
    const Ring ring = cell->getRing(static_cast<unsigned int>(drawJumpDistance(reach, cell->getFarthestDistance())));
    if (!avoidSearched) {
        cell = cell->cellAt(ring.at(static_cast<std::size_t>(randomIndex(static_cast<int>(ring.size())))));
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
    std::size_t k = static_cast<std::size_t>(randomIndex(static_cast<int>(allowed)));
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
        cell = bestCell[candidates[randomIndex(static_cast<int>(candidates.size()))]];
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
        here < candidates.size() ? here : static_cast<std::size_t>(randomIndex(static_cast<int>(candidates.size())));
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

// ---------------------------------------------------------------- predation

double Animal::getVor_hunted() const {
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
    if (huntingMode == SIT_AND_WAIT) {
        const double z = 1 + 0.05 * vorHunted + 0.2 * vorHunter + 0.2 * vorXvor + 0.05 * sizeHunter +
                         0.05 * sizeHunted + 0.05 * sizeXsize;
        probability = logistic(z);
    } else if (huntingMode == ACTIVE_HUNTING) {
        const double z = 1 + 0.1 * vorHunted + 0.1 * vorHunter + 0.1 * vorXvor + 0.1 * sizeHunter +
                         0.1 * sizeHunted + 0.1 * sizeXsize;
        probability = logistic(z);
    }
    const AnimalSpecies* preySpecies = prey.species;
    const double r = randomUniform(preySpecies->getMinRandomForEncounters(), preySpecies->getMaxRandomForEncounters());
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
    if (huntingMode == ACTIVE_HUNTING || retaliation) {
        probability = logistic(1 + 0.1 * spdRatio + 0.1 * vorHunter);
    } else if (huntingMode == SIT_AND_WAIT) {
        probability = logistic(1 + 0.3 * vorHunter);
    }
    const AnimalSpecies* preySpecies = prey.species;
    const double r = randomUniform(preySpecies->getMinRandomForPredation(), preySpecies->getMaxRandomForPredation());
    if (!(probability > r)) {
        return;
    }
    prey.lifeStageBeforePredation = prey.lifeStage;
    prey.lifeStage = PREDATED;
    prey.dateOfDeath = day;
    prey.predatedByID = id;
    species->addPredationEventOnOtherSpecies(static_cast<int>(preySpecies->getID()));
    eatenPrey.emplace_back(cell, &prey);
    preyCaughtToday += 1;
    foodMass += prey.turnIntoMass();
    if (foodMass >= traits[VORACITY]) {
        foodMass = traits[VORACITY];
        eating = true;
    }
}

void Animal::incrementEncountersWithPredator(int predatorId) {
    encounterEvents.push_back(predatorId);
    encountersWithPredators += 1;
}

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
        GeneBlock childGenes(generator.getGenomeBytes());
        generator.drawGametes(genes.data(), mate->genes.data(), childGenes.data());
        const unsigned int childGender = i % 2 == 0 ? mate->gender : gender;
        offspring.push_back(new Animal(std::move(childGenes), cell, static_cast<int>(day), g_numb_prt1 + 1,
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

bool Animal::dieFromBackground(int day) {
    const double u = randomUniform();
    if (species->getProbabilityDeathFromBackground() > u) {
        lifeStage = BACKGROUND;
        dateOfDeath = day;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- records

std::ostream& operator<<(std::ostream& os, const Animal& a) {
    std::string line;
    appendTableLine(line, a);
    return os.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void appendTableLine(std::string& out, const Animal& a) {
    using textformat::NUMBER_CAPACITY;
    const TerrainCell* c = a.getCell();
    const std::string& name = a.getSpecies()->getScientificName();
    const auto& traits = a.getTraits();
    // Room for every field and its tab; a line is written in one go. The
    // stack buffer holds the line of any species with up to a hundred traits.
    char local[4096];
    std::string spill;
    char* first = local;
    const std::size_t bound = name.size() + (20 + traits.size()) * (NUMBER_CAPACITY + 1);
    if (bound > sizeof local) {
        spill.resize(bound);
        first = &spill[0];
    }
    char* p = first;
    const auto integer = [&p](auto value) {
        p = textformat::writeInteger(p, value);
        *p++ = '\t';
    };
    const auto real = [&p](double value) {
        p = textformat::writeReal(p, value);
        *p++ = '\t';
    };
    integer(a.getId());
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '\t';
    integer(c->getX());
    integer(c->getY());
    integer(c->getZ());
    integer(static_cast<unsigned int>(a.getLifeStage()));
    integer(a.getInstar());
    real(a.getPhenoIni());
    for (int value : {a.getDateEgg(), a.getAgeFirstRep(), a.getRepCount(), a.getFecundity(), a.getDateOfDeath(),
                      a.getG_numb_prt1(), a.getG_numb_prt2(), a.getID_prt1(), a.getID_prt2(),
                      a.getEncountersWithPredators()}) {
        integer(value);
    }
    integer(static_cast<unsigned int>(a.getEncounterEvents().size()));
    integer(a.getDaysDigest());
    for (std::size_t i = 0; i < traits.size(); ++i) {
        real(traits[i]);
    }
    out.append(first, static_cast<std::size_t>(p - first));
}

void Animal::printTraits(std::ostream& os) const {
    using textformat::NUMBER_CAPACITY;
    const std::string& name = species->getScientificName();
    // Formatted on the stack (one line per new animal, a million in a large
    // world's build), spilled to the heap only for a very long line.
    char local[4096];
    std::string spill;
    char* first = local;
    const std::size_t bound = name.size() + (6 + traits.size()) * (NUMBER_CAPACITY + 1) + 1;
    if (bound > sizeof local) {
        spill.resize(bound);
        first = &spill[0];
    }
    char* p = textformat::writeInteger(first, id);
    *p++ = '\t';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    for (int value : {g_numb_prt1, g_numb_prt2, ID_prt1, ID_prt2}) {
        *p++ = '\t';
        p = textformat::writeInteger(p, value);
    }
    *p++ = '\t';
    for (std::size_t i = 0; i < traits.size(); ++i) {
        p = textformat::writeReal(p, traits[i]);
        *p++ = '\t';
    }
    *p++ = '\n';
    os.write(first, static_cast<std::streamsize>(p - first));
}

void Animal::printGenetics(std::ostream& os) const {
    os << id << "\t" << species->getScientificName() << "\t" << g_numb_prt1 << "\t" << g_numb_prt2 << "\t" << ID_prt1
       << "\t" << ID_prt2 << "\t";
    // As the chromosome pairs print: every allele followed by a tab.
    const ChromosomesGenerator& generator = species->getChromosomesGenerator();
    for (std::size_t i = 0; i < generator.getGenomeLength(); ++i) {
        os << generator.alleleAt(genes.data(), i) << "\t";
    }
    os << "\n";
}

Genome Animal::getChromosomes() const { return species->getChromosomesGenerator().expand(genes.data()); }

void Animal::printVoracities(std::ostream& os) const {
    os << id << "\t" << species->getScientificName() << "\t" << static_cast<unsigned int>(lifeStage) << "\t" << instar
       << "\t" << traits[VORACITY] << "\t" << foodMass << "\t" << preyCaughtToday << "\t" << cellsMovedToday << "\t"
       << stepsToday << "\t" << traits[SEARCH_AREA] << "\t";
    os << "\n";
}
