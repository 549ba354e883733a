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

namespace {
std::string numberText(float v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Visits the entries outside the gap in order: the first index, then the
// one after i.
inline std::size_t firstOutside(std::size_t gapBegin, std::size_t gapEnd) { return gapBegin == 0 ? gapEnd : 0; }
inline std::size_t nextOutside(std::size_t i, std::size_t gapBegin, std::size_t gapEnd) {
    return i + 1 == gapBegin ? gapEnd : i + 1;
}

// Removes `value` from v outside the gap [begin, end), keeping the order of
// the others; an entry before the gap shifts only the entries before it, and
// the gap grows by one.
template <typename T, typename Gap>
bool removeOutsideGap(std::vector<T>& v, Gap& gap, const T& value) {
    for (std::size_t i = 0; i < gap.begin; ++i) {
        if (v[i] == value) {
            std::move(v.begin() + static_cast<std::ptrdiff_t>(i + 1), v.begin() + static_cast<std::ptrdiff_t>(gap.begin),
                      v.begin() + static_cast<std::ptrdiff_t>(i));
            --gap.begin;
            return true;
        }
    }
    auto it = std::find(v.begin() + static_cast<std::ptrdiff_t>(gap.end), v.end(), value);
    if (it == v.end()) {
        return false;
    }
    v.erase(it);
    return true;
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
    // Every cell of a large soil lists its neighbours once: one block each.
    const auto span = [D](long c, long n) { return std::max(0L, std::min(c + D, n - 1) - std::max(c - D, 0L) + 1); };
    list.reserve(static_cast<std::size_t>(span(x0, W) * span(y0, L) * span(z0, H)));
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

unsigned int TerrainCell::getFarthestDistance() const {
    return static_cast<unsigned int>(getGrid().farthestDistance(getPoint()));
}

Grid TerrainCell::getGrid() const { return world->getGrid(); }

TerrainCell* TerrainCell::cellAt(const GridPoint& p) const {
    return world->getCell(static_cast<unsigned int>(p.z), static_cast<unsigned int>(p.y), static_cast<unsigned int>(p.x));
}

const std::vector<TerrainCell*>& TerrainCell::getCellsWithinDistance(unsigned int d) {
    if (d == 1 && around != nullptr) {
        return *around;
    }
    auto found = cellsWithinDistanceCache.find(d);
    if (found != cellsWithinDistanceCache.end()) {
        return found->second;
    }
    const std::vector<TerrainCell*>& cube =
        cellsWithinDistanceCache.emplace(d, cubeAround(*world, position.X(), position.Y(), position.Z(), d, false))
            .first->second;
    if (d == 1) {
        around = &cube;
    }
    return cube;
}

MateMap* TerrainCell::mateMap = nullptr;
ForageMap* TerrainCell::forageMap = nullptr;

void TerrainCell::beginMovement(MateMap& mates, ForageMap& forage) {
    mateMap = &mates;
    forageMap = &forage;
}

void TerrainCell::endMovement() {
    mateMap = nullptr;
    forageMap = nullptr;
}

const std::vector<TerrainCell::ReproducingCount>& TerrainCell::countReproducing() {
    reproducingCounts.clear();
    for (const Animal* a : animals[REPRODUCING]) {
        countReproducingOne(*a, +1);
    }
    return reproducingCounts;
}

TerrainCell* TerrainCell::jumpWhileNoMate(const Animal& a, double reach, unsigned int steps, unsigned int& taken) {
    taken = 0;
    if (mateMap == nullptr) {
        return this;
    }
    const std::size_t kind = mateMap->kindOf(a.getSpecies(), a.getGender());
    if (kind == MateMap::NO_KIND) {
        return this;
    }
    const GridPoint end = mateMap->jumpWhileNoMate(kind, getPoint(), reach, steps, taken);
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

float TerrainCell::getTotalFungusBiomass() const {
    float total = 0.0f;
    for (const Fungus* f : fungi) {
        total += f->getBiomass();
    }
    return total;
}

FungiStock TerrainCell::getFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive) const {
    FungiStock stock;
    fillFungiStock(species, onlyPositive, stock);
    return stock;
}

void TerrainCell::fillFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive,
                                 FungiStock& stock) const {
    stock.clear();
    for (FungusSpecies* s : species) {
        const float biomass = getFungusBiomass(*s);
        if (!onlyPositive || biomass > 0) {
            // Fungus species IDs follow the world's fungus species order; a
            // stable insertion keeps equal IDs in the order given.
            std::size_t at = stock.size();
            while (at > 0 && stock[at - 1].first->getID() > s->getID()) {
                --at;
            }
            stock.emplace(stock.begin() + static_cast<std::ptrdiff_t>(at), s, biomass);
        }
    }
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

void TerrainCell::addAnimal(Animal* a) {
    animals[a->getLifeStage()].push_back(a);
    predatorsStale = true;
}

void TerrainCell::deleteAnimal(Animal* a) {
    predatorsStale = true;
    if (!removeValue(animals[a->getLifeStage()], a)) {
        std::cerr << "You are trying to remove an animal from a cell that does not contain it " << std::endl;
        std::exit(255);
    }
    delete a;
}

bool TerrainCell::isPredatorEntry(const Animal& a) { return a.isHunter() || a.getSpecies()->eatsAnimals(); }

void TerrainCell::rebuildPredators() const {
    predators.clear();
    for (Animal* a : animals[ACTIVE]) {
        if (isPredatorEntry(*a)) {
            predators.push_back(a);
        }
    }
    predatorsStale = false;
    predatorsDiet = AnimalSpecies::dietRevision;
}

void TerrainCell::addActive(Animal* a) {
    animals[ACTIVE].push_back(a);
    if (!predatorsStale && isPredatorEntry(*a)) {
        predators.push_back(a);
    }
}

bool TerrainCell::removeFromStage(unsigned int stage, Animal* a) {
    Gap none;
    Gap& gap = stage == walkedStage ? walkedGap : none;
    if (!removeOutsideGap(animals[stage], gap, a)) {
        return false;
    }
    if (stage == ACTIVE && !predatorsStale && isPredatorEntry(*a)) {
        Gap& indexGap = stage == walkedStage ? predatorsGap : none;
        removeOutsideGap(predators, indexGap, a);
    }
    return true;
}

void TerrainCell::prefetchAnimals(unsigned int stages) const {
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        if ((stages & (1u << s)) != 0) {
            for (const Animal* a : animals[s]) {
                a->prefetch();
            }
        }
    }
}

void TerrainCell::prefetchContainers(unsigned int stages) const {
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        if ((stages & (1u << s)) != 0 && !animals[s].empty()) {
            const char* list = reinterpret_cast<const char*>(animals[s].data());
            const std::size_t bytes = animals[s].size() * sizeof(Animal*);
            for (std::size_t line = 0; line < bytes; line += 64) {
                __builtin_prefetch(list + line);
            }
        }
    }
}

void TerrainCell::activateAnimals(int day) {
    predatorsStale = true;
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
    predatorsStale = true;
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
    predatorsStale = true;
    walkAndMove(animals, ACTIVE, [day](Animal* a) {
        const LifeStage stage = a->metabolizeWithGrowth(day);
        if (stage == REPRODUCING || stage == STARVED) {
            return stage;
        }
        return ACTIVE;
    });
}

void TerrainCell::breedAnimals(int day, const std::vector<AnimalSpecies*>& speciesOrder, std::ostream& /*genetics*/,
                               std::ostream& traits) {
    predatorsStale = true;
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    shuffleWithRand(reproducing);
    if (reproducing.empty()) {
        return;
    }
    for (AnimalSpecies* species : speciesOrder) {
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

            // Without the log the clutch is still mapped and adjusted: unmapped,
            // unadjusted eggs would carry raw genetic values.
            const bool logsOpen = static_cast<bool>(traits);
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

// Each container is compacted in place: the animals already walked that
// stayed sit before the gap, those still to walk after it, and whoever left
// is in the gap, where no one sees it.
void TerrainCell::moveAnimals(int day) {
    std::vector<Animal*>& reproducing = animals[REPRODUCING];
    walkedStage = REPRODUCING;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < reproducing.size(); ++i) {
        Animal* a = reproducing[i];
        walkedGap.begin = kept;
        walkedGap.end = i;
        TerrainCell* destination = a->move(day);
        if (destination != this) {
            destination->animals[REPRODUCING].push_back(a);
            if (mateMap != nullptr) {
                countReproducingOne(*a, -1);
                destination->countReproducingOne(*a, +1);
                const std::size_t kind = mateMap->kindOf(a->getSpecies(), a->getGender());
                if (kind != MateMap::NO_KIND) {
                    mateMap->relocate(kind, getPoint(), destination->getPoint());
                }
            }
        } else {
            reproducing[kept++] = a;
        }
    }
    reproducing.resize(kept);

    std::vector<Animal*>& active = animals[ACTIVE];
    getActivePredators();
    walkedStage = ACTIVE;
    walkedGap = Gap();
    predatorsGap = Gap();
    while (walkedGap.end < active.size()) {
        const std::size_t i = walkedGap.end;
        Animal* a = active[i];
        TerrainCell* destination;
        if (!a->isHunter()) {
            // A moving prey stays where it stood while it walks.
            destination = a->move(day);
            walkedGap.end = i + 1;
            if (isPredatorEntry(*a)) {
                predatorsGap.end += 1;
            }
        } else {
            // A moving hunter stands in no container, so it never meets itself.
            walkedGap.end = i + 1;
            predatorsGap.end += 1;
            a->getEatenPrey().clear();
            destination = a->move(day);
            // Kills here shorten the kept part or the part still to walk.
            for (const auto& kill : a->getEatenPrey()) {
                TerrainCell* where = kill.first;
                Animal* prey = kill.second;
                if (where->removeFromStage(prey->getLifeStageBeforePredation(), prey)) {
                    where->animals[PREDATED].push_back(prey);
                }
            }
        }
        if (a->getLifeStage() == PREDATED) {
            destination->animals[PREDATED].push_back(a);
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

void TerrainCell::searchAnimalsToEat(Animal& hunter, int day) {
    hunter.getSearchedCells().push_back(this);
    const std::vector<Animal*>& active = animals[ACTIVE];
    const Gap gap = gapOf(ACTIVE);
    for (std::size_t i = firstOutside(gap.begin, gap.end); i < active.size() && !hunter.isEating();
         i = nextOutside(i, gap.begin, gap.end)) {
        Animal& x = *active[i];
        if (&x != &hunter && !x.isHunter() && hunter.canEatAnimal(x)) {
            hunter.searchAnimal(x, day);
            if (hunter.isEating()) {
                return;
            }
        }
    }
    // Every hunter of the container is in the predator index, in the same order.
    const std::vector<Animal*>& index = getActivePredators();
    for (std::size_t i = firstOutside(predatorsGap.begin, predatorsGap.end); i < index.size() && !hunter.isEating();
         i = nextOutside(i, predatorsGap.begin, predatorsGap.end)) {
        Animal& x = *index[i];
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
    const std::vector<Animal*>& index = getActivePredators();
    for (std::size_t i = firstOutside(predatorsGap.begin, predatorsGap.end); i < index.size() && animal.isActive();
         i = nextOutside(i, predatorsGap.begin, predatorsGap.end)) {
        Animal& x = *index[i];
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
    if (mateMap != nullptr) {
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
    const ForageMap::Richest* list = forageMap == nullptr ? nullptr : forageMap->richest(*this, fungus);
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
        TerrainCell* c = forageMap->cellAt(e.cell);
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
    return linearInterpolate(hunters, 0, 100000, 0.01, 1) / linearInterpolate(prey, 0, 100000, 0.01, 1);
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
    // Neighbours in a container are mostly of one species: look the counts
    // up only when the species changes.
    const AnimalSpecies* species = nullptr;
    std::vector<unsigned int>* speciesCounts = nullptr;
    for (unsigned int s = 0; s < NUMBER_OF_LIFE_STAGES; ++s) {
        for (const Animal* a : animals[s]) {
            if (a->getSpecies() != species) {
                species = a->getSpecies();
                speciesCounts = &counts[species];
            }
            (*speciesCounts)[s] += 1;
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
