#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "numerics/Coordinate3D.h"
#include "numerics/Grid.h"
#include "organisms/Walk.h"
#include "numerics/Pool.h"
#include "organisms/Fungus.h"
#include "organisms/LifeStage.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"

class BinaryReader;
class BinaryWriter;
struct AnimalStateRefs;
class World;
class TerrainCell;
class Fungus;
class FungusSpecies;
class Animal;
class AnimalSpecies;
class MateMap;
class ForageMap;

// Biomass available to one feeding, per fungus species, in the world's
// fungus species order.
using FungiStock = std::vector<std::pair<FungusSpecies*, double>>;

// One cubic voxel of soil: physical state, fungi, and the animals in it, one
// container per life stage. The cell owns its fungi and animals.
class TerrainCell {
public:
    TerrainCell(World* world, int x, int y, int z, float size);
    ~TerrainCell();
    TerrainCell(const TerrainCell&) = delete;
    TerrainCell& operator=(const TerrainCell&) = delete;

    // A large soil has millions of cells, visited in random order by jumping
    // animals; from the pool they lie in huge pages, which the address
    // translation of a random visit finds at once.
    // The world's pool: new (pool) TerrainCell(...).
    static void* operator new(std::size_t bytes, Pool& pool) { return pool.allocate(bytes); }
    static void operator delete(void* block, Pool& pool) noexcept { pool.deallocate(block, sizeof(TerrainCell)); }
    static void* operator new(std::size_t bytes) { return Pool::allocateUnpooled(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { Pool::releaseAny(block, bytes); }

    float getSize() const { return size; }
    void setSize(float s);
    int getX() const { return static_cast<int>(position.X()); }
    int getY() const { return static_cast<int>(position.Y()); }
    int getZ() const { return static_cast<int>(position.Z()); }
    float getTemperature() const { return temperature; }
    void setTemperature(float t) { temperature = t; }
    float getC() const { return carbon; }
    void setC(float v);
    float getP() const { return phosphorus; }
    void setP(float v);
    float getN() const { return nitrogen; }
    void setN(float v);
    void setElements(float c, float n, float p);
    float getWater() const { return water; }
    void setWater(float w);
    void setKs(float minK, float maxK);
    float getMaxK() const { return maxK; }
    float getMinK() const { return minK; }
    float getWeightedMaximumFungiCapacity() const { return weightedMaximumFungiCapacity; }
    float getWeightedMinimumFungiCapacity() const { return weightedMinimumFungiCapacity; }
    void setAuxInitialFungiBiomass(float biomass, int speciesId);
    float getAuxInitialFungiBiomass() const { return auxInitialFungiBiomass; }
    int getAuxFungusSpeciesId() const { return auxFungusSpeciesId; }
    World* getWorld() const { return world; }
    void printStoichiometry(bool withWater) const;

    // Checkpoints, in three parts that a run saves and loads cell by cell:
    // the cell's own record (size, elements, water, temperature,
    // capacities, the fungus first laid in it), its fungi, and its animals
    // container by container. Loading replaces what the cell held and
    // raises StateMismatch for a saved state that does not fit.
    static constexpr std::uint32_t STATE_VERSION = 1;
    void saveState(BinaryWriter& out) const;
    void loadState(BinaryReader& in);
    void saveFungi(BinaryWriter& out) const;
    void loadFungi(BinaryReader& in, const std::vector<FungusSpecies*>& speciesById);
    void saveAnimals(BinaryWriter& out, const AnimalStateRefs& refs) const;
    void loadAnimals(BinaryReader& in, std::uint32_t animalVersion, const AnimalStateRefs& refs);

    // Neighbourhoods, memoised per distance; the lists belong to the cell.
    // The run asks only for distance 1, so a cell keeps at most 26 + 27
    // neighbours; farther rings are walked through Ring.
    const std::vector<TerrainCell*>& getCellsAtDistance(unsigned int d);
    const std::vector<TerrainCell*>& getCellsWithinDistance(unsigned int d);
    // Movement phases. While one is underway each cell knows its reproducing
    // animals by species and gender, and the phase's map knows how many mates
    // of each kind stand around each cell. A reproducing animal takes up to a
    // thousand steps a day; where no mate can stand around, its step jumps
    // without looking at 27 scattered cells, and elsewhere it counts mates
    // from the tallies instead of one by one. A grazer's step weighs the
    // richest few cells around from the phase's forage map.
    // The maps are the world's (World::beginMovement), one per run.
    // One kind of reproducing animal and how many of it.
    struct ReproducingCount {
        const AnimalSpecies* species;
        unsigned int gender;
        unsigned int count;
        bool isKind(const AnimalSpecies* s, unsigned int g) const { return species == s && gender == g; }
    };
    // Tallies this cell's reproducing animals for the phase.
    const std::vector<ReproducingCount>& countReproducing();
    // During movement: jumps of up to `reach` while no mate of `a` stands
    // around, at most `steps` of them, the number taken in `taken`; the cell
    // where they end.
    TerrainCell* jumpWhileNoMate(const Animal& a, double reach, unsigned int steps, unsigned int& taken);
    // The largest distance at which the grid still holds a cell.
    unsigned int getFarthestDistance() const;
    Coordinate3D<long> getPoint() const { return {position.X(), position.Y(), position.Z()}; }
    Grid getGrid() const;
    Ring getRing(unsigned int d) const { return Ring(getGrid(), getPoint(), d); }
    // The cell of this cell's grid at p.
    TerrainCell* cellAt(const Coordinate3D<long>& p) const;

    // Fungi.
    void addFungus(Fungus* f);
    const std::vector<Fungus*>& getFungi() const { return fungi; }
    // Asked for every cell around every step, so kept in line.
    // A world's species objects have distinct IDs, so the object stands for
    // its ID without reading it.
    Fungus* getFungus(const FungusSpecies& s) const {
        for (Fungus* f : fungi) {
            if (f->getSpecies() == &s) {
                return f;
            }
        }
        return nullptr;
    }
    float getFungusBiomass(const FungusSpecies& s) const {
        const Fungus* f = getFungus(s);
        return f == nullptr ? 0.0f : f->getBiomass();
    }
    float getTotalFungusBiomass() const;
    FungiStock getFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive) const;
    // The same into `stock`, which keeps its storage from one feeding to the next.
    void fillFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive, FungiStock& stock) const;
    void growFungi();
    void commitFungiSpread();
    // The parallel schedule's growth: as growFungi, but what spills over is
    // listed in `spill` (species, share for each cell around) instead of
    // handed to the cells around.
    using Spill = std::vector<std::pair<FungusSpecies*, float>>;
    void growFungiKeepingSpill(Spill& spill);
    // Takes one share of a neighbour's spill-over, as growFungi hands it.
    void takeSpill(FungusSpecies* species, float share);
    void setFungiFromChemostatEffect(const std::vector<FungusSpecies*>& species, float effect);
    void substractFungus(FungusSpecies* s, double amount);

    // Animals.
    void addAnimal(Animal* a);
    // Room for `n` more animals of a stage, for a caller that knows how many come.
    void reserveAnimals(unsigned int stage, std::size_t n) { animals[stage].reserve(animals[stage].size() + n); }
    void deleteAnimal(Animal* a);
    // Whoever edits a container through this may change who stands where, so
    // the predator index is rebuilt on its next use.
    std::vector<Animal*>& getAnimals(unsigned int stage) {
        predatorsStale = true;
        return animals[stage];
    }
    const std::vector<Animal*>& getAnimals(unsigned int stage) const { return animals[stage]; }
    // Starts loading the records of this cell's animals of the given stages
    // (a mask of 1 << stage) into the cache. A pass over the soil calls it for
    // the next cell while it works on this one: the records lie scattered
    // over the heap, and the pass would otherwise wait on memory for each.
    void prefetchAnimals(unsigned int stages) const;
    // The same for the containers' lists of animals, a step earlier.
    void prefetchContainers(unsigned int stages) const;
    void activateAnimals(int day);
    void tuneTraits();
    void feedFungivores();
    void diePredatorsFromBackground(int day);
    void assimPredators();
    void metabolizeAnimals(int day);
    // Children's traits go to `traits` (skipped while it is not good); the
    // genetics log is handed over too, as the run keeps the two together.
    // Pairs are formed species by species in `speciesOrder` (the world's order).
    void breedAnimals(int day, const std::vector<AnimalSpecies*>& speciesOrder, std::ostream& genetics,
                      std::ostream& traits);
    void moveAnimals(int day);
    // The two halves of moveAnimals, in its order: the reproducing walkers,
    // and then the active animals. The walkers meet no one but the phase's
    // mate map and the other walkers, and the active animals meet neither,
    // so with the mate map in place the parallel schedule runs the walkers
    // beside the active animals' slabs; without `markGap` the walkers leave
    // the active half's bookkeeping alone.
    void moveReproducing(int day, bool markGap);
    // With `bounds` (the parallel schedule), a walk that steps out of them
    // leaves this cell's container and is added to `paused`.
    void moveActive(int day, const WalkBounds* bounds = nullptr, std::vector<PausedWalk>* paused = nullptr);
    // Goes on with a paused walk within `bounds`: it ends in the container
    // of the cell it stops in, or is added to `paused` again.
    static void resumeWalk(PausedWalk walk, int day, const WalkBounds& bounds, std::vector<PausedWalk>& paused);
    void searchAnimalsToEat(Animal& hunter, int day);
    void exposeToPotentialPredators(Animal& animal, int day);
    void purgeDeadAnimals();
    void deleteExtinguishedReproducingAnimals(const AnimalSpecies& species);

    // Scores used by movement; each looks at this cell only.
    unsigned int getNumberOfReproducingMates(const Animal& a) const;
    unsigned int getNumberOfEdibleAnimals(const Animal& a) const;
    std::vector<std::pair<FungusSpecies*, double>> getRateOfFungiPredators(const Animal& a, bool onlyPresent) const;
    // Asked for around every step of every fungivore, mostly of cells without
    // predators: that answer is given in line.
    unsigned int getNumberOfPredatorsOf(const Animal& a) const {
        if (!predatorsStale && predatorsDiet == *dietRevision && predators.empty()) {
            return 0;
        }
        return countPredatorsOf(a);
    }
    double getRateOfPredatorsPrey(const Animal& a) const;
    // The same from the two counts.
    static double rateOfPredatorsPrey(unsigned int hunters, unsigned int prey);

    // A grazer's step: where around this cell `a` grazes best on `fungus`,
    // the highest biomass per predator risk, the first such cell in storage
    // order; null where no cell around holds the fungus.
    TerrainCell* bestToGraze(const Animal& a, const FungusSpecies& fungus);

    // Census and tables.
    unsigned int getLifeStagePopulation(unsigned int stage, const AnimalSpecies& species) const;
    void updateWorldFungiBiomassAndAnimalsPopulation(std::map<const FungusSpecies*, double>& fungiTotals,
                                                     std::map<const AnimalSpecies*, std::vector<unsigned int>>& counts) const;
    std::ostream& printAnimals(std::ostream& os) const;
    // The same lines appended to a text buffer.
    void appendAnimals(std::string& out) const;

    // The active animals that hunt or eat animals, in container order: the
    // only ones a prey's step has to meet.
    const std::vector<Animal*>& getActivePredators() const {
        if (predatorsStale || predatorsDiet != *dietRevision) {
            rebuildPredators();
        }
        return predators;
    }
    static bool isPredatorEntry(const Animal& a);

private:
    // Never during a walk of this cell's own containers, which keeps the index.
    void rebuildPredators() const;
    unsigned int countPredatorsOf(const Animal& a) const;
    void addActive(Animal* a);
    bool removeFromStage(unsigned int stage, Animal* a);
    // The prey a hunter killed on its walk leave their containers for the
    // predated one.
    static void commitKills(Animal& hunter);
    // Entries [begin, end) of a container that moveAnimals is compacting:
    // animals already gone, seen by no one.
    struct Gap {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    Gap gapOf(unsigned int stage) const { return stage == walkedStage ? walkedGap : Gap(); }

    // What a grazer's step reads of each of its 27 neighbours, in the first
    // cache line of the record: the fungi, and whether predators stand here.
    std::vector<Fungus*> fungi;
    // Index over animals[ACTIVE], rebuilt lazily after the phases that
    // reorder the container and kept in step while animals move.
    mutable std::vector<Animal*> predators;
    mutable bool predatorsStale = true;
    mutable unsigned int predatorsDiet = 0;
    // The world's diet revision (World::getDietRevision).
    const unsigned int* dietRevision;
    float size;
    float carbon;
    float phosphorus;
    float nitrogen;
    float water;
    float temperature;
    float maxK;
    float minK;
    float weightedMinimumFungiCapacity;
    float weightedMaximumFungiCapacity;
    float auxInitialFungiBiomass;
    int auxFungusSpeciesId;
    World* world;
    Coordinate3D<unsigned int> position;
    std::array<std::vector<Animal*>, NUMBER_OF_LIFE_STAGES> animals;
    unsigned int walkedStage = NUMBER_OF_LIFE_STAGES;
    Gap walkedGap;
    Gap predatorsGap;
    std::map<unsigned int, std::vector<TerrainCell*>> cellsWithinDistanceCache;
    // Distance 1, asked for at every step, without the lookup; made by the
    // first thread that asks (the list is the same whoever makes it), so
    // that threads moving animals need not make every cell's beforehand.
    std::atomic<const std::vector<TerrainCell*>*> around{nullptr};
    std::vector<ReproducingCount> reproducingCounts;
    void countReproducingOne(const Animal& a, int change);
    // The same from all cells around, one by one.
    TerrainCell* bestToGrazeAmongAll(const Animal& a, const FungusSpecies& fungus);
    std::map<unsigned int, std::vector<TerrainCell*>> cellsAtDistanceCache;
};
