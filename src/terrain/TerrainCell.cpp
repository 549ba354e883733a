#include "terrain/TerrainCell.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/AnimalLogs.h"
#include "organisms/Fungus.h"
#include "numerics/ConfigError.h"
#include "simulation/World.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"

namespace {
std::string numberText(float v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Removes the element at `index`, keeping the order of the others.
template <typename T>
void removeAt(std::vector<T>& v, std::size_t index) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(index));
}

template <typename T>
bool removeValue(std::vector<T>& v, const T& value) {
    auto it = std::find(v.begin(), v.end(), value);
    if (it == v.end()) {
        return false;
    }
    v.erase(it);
    return true;
}

// Moves the animals for which `leaves` answers a stage other than `stay` to
// the container of that stage, keeping the walk order in both containers.
template <typename Decide>
void walkAndMove(std::array<std::vector<Animal*>, NUMBER_OF_LIFE_STAGES>& animals, unsigned int from, Decide decide) {
    std::vector<Animal*>& source = animals[from];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        Animal* a = source[i];
        const unsigned int to = decide(a);
        if (to == from) {
            source[kept++] = a;
        } else {
            animals[to].push_back(a);
        }
    }
    source.resize(kept);
}
}  // namespace

TerrainCell::TerrainCell(World* w, int x, int y, int z, float s)
    : size(1.0f), carbon(0.0f), phosphorus(0.0f), nitrogen(0.0f), water(0.0f), temperature(0.0f), maxK(0.0f),
      minK(0.0f), weightedMinimumFungiCapacity(0.0f), weightedMaximumFungiCapacity(0.0f), auxInitialFungiBiomass(0.0f),
      auxFungusSpeciesId(-1), world(w),
      position(static_cast<unsigned int>(x), static_cast<unsigned int>(y), static_cast<unsigned int>(z)) {
    setSize(s);
    setWater(0);
}

TerrainCell::~TerrainCell() {
    for (Fungus* f : fungi) {
        delete f;
    }
    for (auto& container : animals) {
        for (Animal* a : container) {
            delete a;
        }
    }
}

void TerrainCell::setSize(float s) {
    if (!(s > 0)) {
        throw ConfigError("", "Cell size must be positive. You entered " + numberText(s) + ". Exiting now");
    }
    size = s;
}

void TerrainCell::setC(float v) {
    if (!(v >= 0)) {
        throw ConfigError("", "Carbon Stoichiometry must be >=0. You entered " + numberText(v) + ". Exiting now");
    }
    carbon = v;
}

void TerrainCell::setP(float v) {
    if (!(v >= 0)) {
        throw ConfigError("", "Phosporous Stoichiometry must be >=0. You entered " + numberText(v) + ". Exiting now");
    }
    phosphorus = v;
}

void TerrainCell::setN(float v) {
    if (!(v >= 0)) {
        throw ConfigError("", "Nitrogen Stoichiometry must be >=0. You entered " + numberText(v) + ". Exiting now");
    }
    nitrogen = v;
}

void TerrainCell::setElements(float c, float n, float p) {
    setC(c);
    setN(n);
    setP(p);
}

void TerrainCell::setWater(float w) {
    if (w >= 0) {
        water = w;
    } else {
        std::cerr << "Water resource cannot be negative on a terrain cell" << std::endl;
    }
}

void TerrainCell::setKs(float newMinK, float newMaxK) {
    maxK = newMaxK;
    minK = newMinK;
    weightedMinimumFungiCapacity = static_cast<float>(static_cast<double>(minK) * 0.99);
    weightedMaximumFungiCapacity = static_cast<float>(static_cast<double>(maxK) * 0.99);
}

void TerrainCell::setAuxInitialFungiBiomass(float biomass, int speciesId) {
    auxInitialFungiBiomass = biomass;
    auxFungusSpeciesId = speciesId;
}

void TerrainCell::printStoichiometry(bool withWater) const {
    float m = std::min(std::min(carbon, water), std::min(nitrogen, phosphorus));
    std::ostringstream os;
    os << std::fixed << std::setprecision(2);
    if (withWater) {
        os << "Cell Stoichiometry (Water:C:N:P): " << water / m << ":" << carbon / m << ":" << nitrogen / m << ":"
           << phosphorus / m;
    } else {
        os << "Cell Stoichiometry (C:N:P): " << carbon / m << ":" << nitrogen / m << ":" << phosphorus / m;
    }
    std::cout << os.str() << std::endl;
}

// ---------------------------------------------------------------- neighbourhoods

namespace {
// The cells of the cube of radius d around (x0, y0, z0) that lie in the
// world, in storage order; with `shellOnly`, only those on its faces
// (compared with the unclipped bounds).
std::vector<TerrainCell*> cubeAround(const World& world, long x0, long y0, long z0, unsigned int d, bool shellOnly) {
    std::vector<TerrainCell*> list;
    const long D = d;
    const long W = world.getWidth(), L = world.getLength(), H = world.getDepth();
    for (long z = z0 - D; z <= z0 + D; ++z) {
        if (z < 0 || z >= H) continue;
        for (long y = y0 - D; y <= y0 + D; ++y) {
            if (y < 0 || y >= L) continue;
            for (long x = x0 - D; x <= x0 + D; ++x) {
                if (x < 0 || x >= W) continue;
                const bool onShell =
                    x == x0 - D || y == y0 - D || x == x0 + D || y == y0 + D || z == z0 - D || z == z0 + D;
                if (!shellOnly || onShell) {
                    list.push_back(world.getCell(static_cast<unsigned int>(z), static_cast<unsigned int>(y),
                                                 static_cast<unsigned int>(x)));
                }
            }
        }
    }
    return list;
}
}  // namespace

const std::vector<TerrainCell*>& TerrainCell::getCellsWithinDistance(unsigned int d) {
    auto found = cellsWithinDistanceCache.find(d);
    if (found != cellsWithinDistanceCache.end()) {
        return found->second;
    }
    return cellsWithinDistanceCache.emplace(d, cubeAround(*world, position.X(), position.Y(), position.Z(), d, false))
        .first->second;
}

const std::vector<TerrainCell*>& TerrainCell::getCellsAtDistance(unsigned int d) {
    auto found = cellsAtDistanceCache.find(d);
    if (found != cellsAtDistanceCache.end()) {
        return found->second;
    }
    return cellsAtDistanceCache.emplace(d, cubeAround(*world, position.X(), position.Y(), position.Z(), d, true))
        .first->second;
}

// ---------------------------------------------------------------- fungi

void TerrainCell::addFungus(Fungus* f) {
    f->setCell(this);
    fungi.push_back(f);
}

Fungus* TerrainCell::getFungus(const FungusSpecies& s) const {
    for (Fungus* f : fungi) {
        if (f->getSpecies()->getID() == s.getID()) {
            return f;
        }
    }
    return nullptr;
}

float TerrainCell::getFungusBiomass(const FungusSpecies& s) const {
    const Fungus* f = getFungus(s);
    return f == nullptr ? 0.0f : f->getBiomass();
}

float TerrainCell::getTotalFungusBiomass() const {
    float total = 0.0f;
    for (const Fungus* f : fungi) {
        total += f->getBiomass();
    }
    return total;
}

FungiStock TerrainCell::getFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive) const {
    FungiStock stock;
    for (FungusSpecies* s : species) {
        const float biomass = getFungusBiomass(*s);
        if (!onlyPositive || biomass > 0) {
            stock.emplace_back(s, biomass);
        }
    }
    // Fungus species IDs follow the world's fungus species order.
    std::stable_sort(stock.begin(), stock.end(),
                     [](const std::pair<FungusSpecies*, double>& a, const std::pair<FungusSpecies*, double>& b) {
                         return a.first->getID() < b.first->getID();
                     });
    return stock;
}

void TerrainCell::growFungi() {
    shuffleWithRand(fungi);
    for (std::size_t i = 0; i < fungi.size(); ++i) {
        Fungus* fungus = fungi[i];
        const float excess = fungus->grow();
        if (excess > 0) {
            const std::vector<TerrainCell*>& shell = getCellsAtDistance(1);
            if (shell.empty()) {
                continue;
            }
            const float share = excess / static_cast<float>(shell.size());
            for (TerrainCell* neighbour : shell) {
                Fungus* there = neighbour->getFungus(*fungus->getSpecies());
                if (there != nullptr) {
                    there->addBiomass(share);
                } else {
                    neighbour->addFungus(new Fungus(fungus->getSpecies(), share));
                }
            }
        }
    }
}

void TerrainCell::commitFungiSpread() {
    for (Fungus* f : fungi) {
        f->processExternalContributions();
    }
}

void TerrainCell::setFungiFromChemostatEffect(const std::vector<FungusSpecies*>& species, float effect) {
    if (!(water > 0)) {
        return;
    }
    for (FungusSpecies* s : species) {
        if (static_cast<int>(s->getID()) == auxFungusSpeciesId) {
            const float biomass = auxInitialFungiBiomass * effect;
            Fungus* f = getFungus(*s);
            if (f != nullptr) {
                f->setBiomass(biomass);
            } else {
                addFungus(new Fungus(s, biomass));
            }
        }
    }
}

void TerrainCell::substractFungus(FungusSpecies* s, double amount) {
    Fungus* f = getFungus(*s);
    if (f == nullptr) {
        return;
    }
    f->substractBiomass(static_cast<float>(amount));
    if (static_cast<double>(weightedMinimumFungiCapacity) / s->getZeroFungi() >= f->getBiomass()) {
        removeValue(fungi, f);
        delete f;
    }
}

// ---------------------------------------------------------------- animals

void TerrainCell::addAnimal(Animal* a) { animals[a->getLifeStage()].push_back(a); }

void TerrainCell::deleteAnimal(Animal* a) {
    if (!removeValue(animals[a->getLifeStage()], a)) {
        std::cerr << "You are trying to remove an animal from a cell that does not contain it " << std::endl;
        std::exit(255);
    }
    delete a;
}

void TerrainCell::activateAnimals(int day) {
    walkAndMove(animals, UNBORN, [day](Animal* a) { return a->isReadyToBeBorn(day) ? ACTIVE : UNBORN; });
    shuffleWithRand(animals[ACTIVE]);
}

void TerrainCell::tuneTraits() {
    for (Animal* a : animals[ACTIVE]) {
        a->tuneTraits();
    }
}

void TerrainCell::feedFungivores() {
    for (Animal* a : animals[ACTIVE]) {
        if (!a->isHunter()) {
            a->feed();
        }
    }
}

void TerrainCell::diePredatorsFromBackground(int day) {
    walkAndMove(animals, ACTIVE, [day](Animal* a) {
        if (!a->isHunter()) {
            return ACTIVE;
        }
        return a->dieFromBackground(day) ? BACKGROUND : ACTIVE;
    });
}

void TerrainCell::assimPredators() {
    for (Animal* a : animals[ACTIVE]) {
        if (a->isHunter()) {
            a->assimilate();
        }
    }
}

void TerrainCell::metabolizeAnimals(int day) {
    walkAndMove(animals, ACTIVE, [day](Animal* a) {
        const LifeStage stage = a->metabolizeWithGrowth(day);
        if (stage == REPRODUCING || stage == STARVED) {
            return stage;
        }
        return ACTIVE;
    });
}

void TerrainCell::breedAnimals(int day, std::string outputDirectory) {
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    shuffleWithRand(reproducing);
    if (reproducing.empty()) {
        return;
    }
    for (AnimalSpecies* species : world->getAnimalSpeciesList()) {
        std::vector<Animal*> females;  // gender 0: parent 1 of a pair
        std::vector<Animal*> males;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < reproducing.size(); ++i) {
            Animal* a = reproducing[i];
            if (a->getSpecies()->getID() == species->getID()) {
                (a->getGender() == 0 ? females : males).push_back(a);
            } else {
                reproducing[kept++] = a;
            }
        }
        reproducing.resize(kept);

        std::size_t pairs = std::min(females.size(), males.size());
        for (std::size_t p = 0; p < pairs; ++p) {
            Animal* parent1 = females[p];
            Animal* parent2 = males[p];
            std::vector<Animal*> offspring = parent1->breed(parent2, static_cast<unsigned int>(day));
            animals[parent1->getLifeStage() == SENESCED ? SENESCED : ACTIVE].push_back(parent1);
            animals[parent2->getLifeStage() == SENESCED ? SENESCED : ACTIVE].push_back(parent2);

            std::ofstream genetics;
            std::ofstream traits;
            const bool logsOpen = openAnimalLogs(outputDirectory, genetics, traits);
            if (!logsOpen) {
                // Lose the log line, not the care of the clutch: unmapped,
                // unadjusted eggs would carry raw genetic values.
                std::cerr << "Error opening the file." << std::endl;
            }
            std::size_t keptChildren = 0;
            for (std::size_t c = 0; c < offspring.size(); ++c) {
                Animal* child = offspring[c];
                if (!child->interpolateTraits()) {
                    delete child;
                    continue;
                }
                if (logsOpen) {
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
            for (std::size_t i = pairs; i < females.size(); ++i) {
                reproducing.push_back(females[i]);
            }
            for (std::size_t i = pairs; i < males.size(); ++i) {
                reproducing.push_back(males[i]);
            }
        }
    }
}

void TerrainCell::moveAnimals(int day) {
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    for (std::size_t i = 0; i < reproducing.size();) {
        Animal* a = reproducing[i];
        TerrainCell* destination = a->move(day);
        if (destination != this) {
            destination->animals[REPRODUCING].push_back(a);
            removeAt(reproducing, i);
        } else {
            ++i;
        }
    }

    std::vector<Animal*>& active = animals[ACTIVE];
    for (std::size_t i = 0; i < active.size();) {
        Animal* a = active[i];
        if (!a->isHunter()) {
            TerrainCell* destination = a->move(day);
            if (a->getLifeStage() == PREDATED) {
                destination->animals[PREDATED].push_back(a);
                removeAt(active, i);
            } else if (destination != this) {
                destination->animals[ACTIVE].push_back(a);
                removeAt(active, i);
            } else {
                ++i;
            }
            continue;
        }

        // A moving hunter stands in no container, so it never meets itself.
        removeAt(active, i);
        a->getEatenPrey().clear();
        TerrainCell* destination = a->move(day);
        active.insert(active.begin() + static_cast<std::ptrdiff_t>(i), a);
        for (const auto& kill : a->getEatenPrey()) {
            TerrainCell* where = kill.first;
            Animal* prey = kill.second;
            if (removeValue(where->animals[prey->getLifeStageBeforePredation()], prey)) {
                where->animals[PREDATED].push_back(prey);
            }
        }
        // Removing prey from this cell may have shifted the hunter.
        std::size_t at = static_cast<std::size_t>(std::find(active.begin(), active.end(), a) - active.begin());
        if (a->getLifeStage() == PREDATED) {
            destination->animals[PREDATED].push_back(a);
            removeAt(active, at);
            i = at;
        } else if (destination != this) {
            removeAt(active, at);
            destination->animals[ACTIVE].push_back(a);
            i = at;
        } else {
            i = at + 1;
        }
    }
}

void TerrainCell::searchAnimalsToEat(Animal& hunter, int day) {
    hunter.getSearchedCells().push_back(this);
    const std::vector<Animal*>& active = animals[ACTIVE];
    for (std::size_t i = 0; i < active.size() && !hunter.isEating(); ++i) {
        Animal& x = *active[i];
        if (&x != &hunter && !x.isHunter() && hunter.canEatAnimal(x)) {
            hunter.searchAnimal(x, day);
            if (hunter.isEating()) {
                return;
            }
        }
    }
    for (std::size_t i = 0; i < active.size() && !hunter.isEating(); ++i) {
        Animal& x = *active[i];
        if (&x != &hunter && x.isHunter() && hunter.canEatAnimal(x)) {
            const bool met = hunter.searchAnimal(x, day);
            if (hunter.isEating()) {
                return;
            }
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
    const std::vector<Animal*>& active = animals[ACTIVE];
    for (std::size_t i = 0; i < active.size() && animal.isActive(); ++i) {
        Animal& x = *active[i];
        if (x.isHunter() && x.canEatAnimal(animal)) {
            x.searchAnimal(animal, day);
            if (animal.getPredatedByID() == x.getId()) {
                return;
            }
        }
    }
}

void TerrainCell::purgeDeadAnimals() {
    for (unsigned int stage : {STARVED, PREDATED, BACKGROUND, SENESCED}) {
        for (Animal* a : animals[stage]) {
            delete a;
        }
        animals[stage].clear();
    }
}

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

// ---------------------------------------------------------------- scores

unsigned int TerrainCell::getNumberOfReproducingMates(const Animal& a) const {
    unsigned int count = 0;
    for (const Animal* m : animals[REPRODUCING]) {
        if (m->getId() != a.getId() && m->getSpecies()->getID() == a.getSpecies()->getID() &&
            m->getGender() != a.getGender()) {
            ++count;
        }
    }
    return count;
}

unsigned int TerrainCell::getNumberOfEdibleAnimals(const Animal& a) const {
    unsigned int count = 0;
    for (const Animal* x : animals[ACTIVE]) {
        if (a.canEatAnimal(*x)) {
            ++count;
        }
    }
    return count;
}

unsigned int TerrainCell::getNumberOfPredatorsOf(const Animal& a) const {
    unsigned int count = 0;
    for (const Animal* x : animals[ACTIVE]) {
        if (x->canEatAnimal(a)) {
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
    unsigned int predators = 0;
    unsigned int prey = 0;
    for (const Animal* x : animals[ACTIVE]) {
        if (x->canEatAnimal(a)) {
            ++predators;
        }
        if (a.canEatAnimal(*x)) {
            ++prey;
        }
    }
    return linearInterpolate(predators, 0, 100000, 0.01, 1) / linearInterpolate(prey, 0, 100000, 0.01, 1);
}

// ---------------------------------------------------------------- census and tables

unsigned int TerrainCell::getLifeStagePopulation(unsigned int stage, const AnimalSpecies& species) const {
    unsigned int count = 0;
    for (const Animal* a : animals[stage]) {
        if (a->getSpecies()->getID() == species.getID()) {
            ++count;
        }
    }
    return count;
}

void TerrainCell::updateWorldFungiBiomassAndAnimalsPopulation(
    std::map<const FungusSpecies*, double>& fungiTotals,
    std::map<const AnimalSpecies*, std::vector<unsigned int>>& counts) const {
    for (const Fungus* f : fungi) {
        fungiTotals[f->getSpecies()] += static_cast<double>(f->getBiomass());
    }
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        for (const Animal* a : animals[s]) {
            counts[a->getSpecies()][s] += 1;
        }
    }
}

std::ostream& TerrainCell::printAnimals(std::ostream& os) const {
    std::string lines;
    appendAnimals(lines);
    return os.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

void TerrainCell::appendAnimals(std::string& out) const {
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        for (const Animal* a : animals[s]) {
            appendTableLine(out, *a);
            out += '\n';
        }
    }
}
