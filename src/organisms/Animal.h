#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "genetics/Chromosome.h"
#include "genetics/ChromosomesGenerator.h"
#include "numerics/Pool.h"
#include "organisms/AnimalModel.h"
#include "organisms/LifeStage.h"
#include "organisms/TraitValues.h"
#include "organisms/Walk.h"
#include "species/AnimalSpecies.h"

class BinaryReader;
class BinaryWriter;
class TerrainCell;
class Fungus;

// How a checkpoint names what an animal points to: cells by their number in
// storage order, species by ID.
struct AnimalStateRefs {
    std::function<std::uint32_t(const TerrainCell*)> numberOf;
    // Raises StateMismatch for a number that is not a cell's.
    std::function<TerrainCell*(std::uint32_t)> cellAt;
    std::vector<AnimalSpecies*> speciesById;
    // Where loaded animals and their genomes are made.
    Pool* pool = nullptr;
};

// One individual soil animal. It lives in one cell at a time (which owns it),
// carries a diploid genome and a vector of trait values computed from it.
class Animal {
    // The steps of an active animal from step `from` (-1: a new walk); with
    // bounds, the step that left them (see moveWithin), else -1.
    int walkActive(int day, const WalkBounds* bounds, int from);

public:
    Animal(const Genome& chromosomes, TerrainCell* cell, int dateEgg, int g_numb_prt1, int g_numb_prt2, int ID_prt1,
           int ID_prt2, AnimalSpecies* species, unsigned int gender, unsigned int huntingMode, int instar);
    // With a flat genome of the species' generator (see ChromosomesGenerator).
    Animal(GeneBlock genes, TerrainCell* cell, int dateEgg, int g_numb_prt1, int g_numb_prt2,
           int ID_prt1, int ID_prt2, AnimalSpecies* species, unsigned int gender, unsigned int huntingMode,
           int instar);
    virtual ~Animal() {}

    // Animals are created and freed by the million; their records come from
    // their world's pool (see numerics/Pool.h): new (world.memoryPool())
    // Animal(...). One made without a pool (by hand, in tests) comes from the
    // general heap; delete gives either back where it came from.
    static void* operator new(std::size_t bytes, Pool& pool) { return pool.allocate(bytes); }
    static void operator delete(void* block, Pool& pool) noexcept { pool.deallocate(block, sizeof(Animal)); }
    static void* operator new(std::size_t bytes) { return Pool::allocateUnpooled(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { Pool::releaseAny(block, bytes); }

    static int animalID;
    // While set, the animals the calling thread creates are numbered from
    // this counter instead of animalID; the parallel schedule gives them
    // their lasting numbers afterwards, in cell order (renumber).
    inline static thread_local int* localIdCounter = nullptr;
    static int takeId();
    void renumber(int newId) { id = newId; }

    // Trait preparation, in the order the creators call them.
    void initTraits();
    void updateLimits();
    bool interpolateTraits();
    void adjustTraits();
    void forceMolting();

    // Life cycle.
    bool isReadyToBeBorn(int day);
    bool isActive() const { return lifeStage == ACTIVE; }
    LifeStage getLifeStage() const { return lifeStage; }
    void setLifeStage(unsigned int stage) { lifeStage = static_cast<LifeStage>(stage); }
    void setDateOfDeath(int day) { dateOfDeath = day; }
    int getDateOfDeath() const { return dateOfDeath; }

    // Daily tuning and metabolism.
    void tuneTraits();
    LifeStage metabolizeWithGrowth(int day);

    // Feeding.
    void feed();
    void assimilate();
    bool canEatFungus(const Fungus& fungus) const;

    // Movement.
    TerrainCell* move(int day);
    // An active animal's walk that stops after the first step out of
    // `bounds`, before that step's encounters. `pausedAt`: in, the step to
    // go on from (-1: today's walk from its start); out, where it stopped
    // (-1: the walk is done).
    TerrainCell* moveWithin(int day, const WalkBounds& bounds, int& pausedAt);
    void moveOneStep();

    // Predation.
    bool canEatAnimal(const Animal& prey) const;  // inline, below
    bool searchAnimal(Animal& prey, int day);
    void huntAnimal(Animal& prey, int day, bool retaliation);
    double getVor_hunted() const;
    double getVor_hunter() const;
    double confrontVor(double hunterVoracity) const;
    double getSize_hunted() const;
    double getSize_hunter() const;
    double confrontSize(double hunterSize) const;
    double getSpd_ratio(double hunterSpeed) const;
    double getSize_ratio(double size) const;
    double getSpd_hunter() const;
    double getSearch_area_hunter() const;

    // Reproduction and mortality.
    std::vector<Animal*> breed(Animal* mate, unsigned int day);
    // The eggs this parent would lay now: its reserve above what it keeps,
    // in eggs' worth, rounded (negative below the reserve; NaN if the reserve is).
    double clutchSize() const;
    int preBreeding();
    void postBreeding(unsigned int day);
    bool dieFromBackground(int day);

    // Starts loading the record into the cache, for a pass that will reach
    // this animal shortly.
    void prefetch() const {
        const char* record = reinterpret_cast<const char*>(this);
        for (std::size_t line = 0; line < sizeof(Animal); line += 64) {
            __builtin_prefetch(record + line);
        }
    }

    // Checkpoints: the whole record with its genome (allele indices into
    // its species' tables). Version 0 is the layout of 0.2.0, which also
    // listed the kills of the last walk; they are handled before the walk
    // ends, so none is kept. Loading raises StateMismatch for an animal that
    // does not fit its species.
    static constexpr std::uint32_t STATE_VERSION = 1;
    void saveState(BinaryWriter& out, const AnimalStateRefs& refs) const;
    static Animal* loadState(BinaryReader& in, std::uint32_t version, const AnimalStateRefs& refs);
    // The first field of a loaded record that no run could have made (a
    // number out of range, not finite, a mass below zero), or null.
    const char* firstImpossibleValue() const;

    // Records.
    void printTraits(std::ostream& os) const;
    void printGenetics(std::ostream& os) const;
    void printVoracities(std::ostream& os) const;

    // Masses.
    double getDryMass() const { return traits[ENERGY_TANK] + traits[BODY_SIZE]; }
    double turnIntoMass() const { return (traits[ENERGY_TANK] + traits[BODY_SIZE]) * animalmodel::WET_FACTOR; }

    // Identity and bookkeeping.
    int getId() const { return id; }
    // The genome as chromosome pairs of allele values, built from the flat one.
    Genome getChromosomes() const;
    const GeneBlock& getGenes() const { return genes; }
    AnimalSpecies* getSpecies() const { return species; }
    TerrainCell* getCell() const { return cell; }
    void setCell(TerrainCell* c) { cell = c; }
    HuntingMode getHuntingMode() const { return huntingMode; }
    bool isHunter() const { return huntingMode != DOES_NOT_HUNT; }
    unsigned int getGender() const { return gender; }
    int getInstar() const { return instar; }
    void setInstar(int v) { instar = v; }
    int getG_numb_prt1() const { return g_numb_prt1; }
    int getG_numb_prt2() const { return g_numb_prt2; }
    int getID_prt1() const { return ID_prt1; }
    int getID_prt2() const { return ID_prt2; }
    int getDateEgg() const { return dateEgg; }
    double getPhenoIni() const { return phenoIni; }
    int getRepCount() const { return repCount; }
    int getFecundity() const { return fecundity; }
    int getAgeFirstRep() const { return ageFirstRep; }
    void incrementEncountersWithPredator(int predatorId);
    const std::vector<int>& getEncounterEvents() const { return encounterEvents; }
    int getEncountersWithPredators() const { return encountersWithPredators; }
    void setEncountersWithPredators(int v) { encountersWithPredators = v; }
    void setPredatedByID(int v) { predatedByID = v; }
    int getPredatedByID() const { return predatedByID; }
    LifeStage getLifeStageBeforePredation() const { return lifeStageBeforePredation; }
    bool isEating() const { return eating; }
    void setEating(bool v) { eating = v; }
    int getDaysDigest() const { return daysDigest; }
    double getFoodMass() const { return foodMass; }
    void setFoodMass(double v) { foodMass = v; }
    int getPreyCaughtToday() const { return preyCaughtToday; }
    unsigned int getCellsMovedToday() const { return cellsMovedToday; }
    void setCellsMovedToday(unsigned int v) { cellsMovedToday = v; }
    unsigned int getStepsToday() const { return stepsToday; }
    int getLastDayMoved() const { return lastDayMoved; }
    int getLastInstarDuration() const { return lastInstarDuration; }
    void setLastInstarDuration(int v) { lastInstarDuration = v; }
    int getDayOfLastMolt() const { return dayOfLastMolt; }
    void setDayOfLastMolt(int v) { dayOfLastMolt = v; }
    double getCondition() const { return condition; }
    double getBaseBodySize() const { return baseBodySize; }
    double getBaseEnergyTank() const { return baseEnergyTank; }
    double getBaseSpeed() const { return baseSpeed; }
    double getBaseAssim() const { return baseAssim; }
    double getBaseVoracity() const { return baseVoracity; }
    double getBaseSearchArea() const { return baseSearchArea; }
    // Sets the values that adjustTraits keeps, for animals built by hand.
    void setBaseValues(double bodySize, double energyTank, double speed, double assim, double voracity,
                       double searchArea) {
        forgetMoultMasses();
        baseBodySize = bodySize;
        baseEnergyTank = energyTank;
        baseSpeed = speed;
        baseAssim = assim;
        baseVoracity = voracity;
        baseSearchArea = searchArea;
    }
    const TraitValues& getTraits() const { return traits; }
    double getTrait(unsigned int i) const { return traits[i]; }
    void setTrait(unsigned int i, double v) {
        traits[i] = v;
        forgetMoultMasses();
    }
    std::vector<std::pair<TerrainCell*, Animal*>>& getEatenPrey() { return eatenPrey; }
    std::vector<TerrainCell*>& getSearchedCells() { return searchedCells; }

    // Species parameters offered by the individual.
    double getA() const { return species->getA(); }
    double getB() const { return species->getB(); }
    double getRHO() const { return species->getRHO(); }
    int getRHO_RANGE() const { return species->getRHO_RANGE(); }
    double getMAX_VORACITY_T() const { return species->getMaxVoracityT(); }
    double getKEEP_FOR_SURV() const { return species->getKeepForSurv(); }
    int getMAX_REP() const { return species->getMaxReproductionEvents(); }
    double getASSIGNED_FOR_REPRO() const { return species->getAssignedForReproduction(); }
    double getCONTROL_DRY_BODY_MASS() const { return species->getForControlingDryBodyMass(); }

private:
    // The generators of the world the animal lives in.
    RandomGenerators& random() const;
    // The pool of that world, for offspring.
    Pool& memoryPool() const;
    void randomJump(double reach, bool avoidSearched);
    double nextMoultMass(double control, double& kept);
    void forgetMoultMasses() { moultBody = std::nan(""); }

    // Read on most passes over the animals, so kept together at the front
    // of the record with the named traits. Whether a hunter can eat an animal
    // reads only the first cache line: the species, the marks, and the body
    // and energy traits of the dry mass.
    AnimalSpecies* species;
    int id;
    int predatedByID;
    LifeStage lifeStage;
    HuntingMode huntingMode;
    TraitValues traits;
    TerrainCell* cell;
    int lastDayMoved;
    unsigned int cellsMovedToday;
    unsigned int stepsToday;
    int encountersWithPredators;
    bool eating;
    // Set by a reproducing animal's step that stayed where the most mates are.
    bool settledAmongMates;
    double foodMass;
    // Set by adjustTraits; zero until then.
    double baseBodySize;
    double baseEnergyTank;
    double baseSpeed;
    double baseAssim;
    double condition;
    double baseVoracity;
    double baseSearchArea;
    // The dry mass after the next moult as tuning (control divisor 0.3) and
    // growth (the species' divisor) compute it: two pows each, which change
    // only with the body, so they are kept for the body they were computed
    // at. Nan: not kept. Whatever else they read resets them when it changes.
    double moultBody;
    double moultMassForTuning;
    double moultMassForGrowth;
    int instar;
    int lastInstarDuration;
    int dayOfLastMolt;
    int dateOfDeath;
    double phenoIni;
    int dateEgg;
    int g_numb_prt1;
    int g_numb_prt2;
    int ID_prt1;
    int ID_prt2;
    int repCount;
    int fecundity;
    int ageFirstRep;
    LifeStage lifeStageBeforePredation;
    unsigned int gender;
    int daysDigest;
    int preyCaughtToday;
    // One block: the genome as allele indices (see ChromosomesGenerator).
    GeneBlock genes;
    std::vector<int> encounterEvents;
    std::vector<std::pair<TerrainCell*, Animal*>> eatenPrey;
    std::vector<TerrainCell*> searchedCells;
};

// Writes the per-day table line: every value followed by a tab, no end of line.
std::ostream& operator<<(std::ostream& os, const Animal& a);
// Appends the same line to a text buffer, without going through a stream.
void appendTableLine(std::string& out, const Animal& a);

// Natural log of the hunter's dry mass over the prey's.
inline double getLog_mass_ratio(const Animal& hunter, const Animal& prey) {
    return std::log(hunter.getDryMass() / prey.getDryMass());
}

// Window of log(hunter dry mass / prey dry mass) within which hunting happens.
inline bool withinMassWindow(double logMassRatio) {
    return logMassRatio >= -1.21 && logMassRatio <= 6.678;
}

// withinMassWindow(getLog_mass_ratio(hunter, prey)), with the logarithm taken
// only for a mass ratio within a millionth of an edge of the window (whose
// edges are e^-1.21 and e^6.678): farther from an edge the ratio alone gives
// the same answer, the logarithm being increasing and accurate to an ulp.
// Zero, negative, infinite or nan ratios answer no either way.
inline bool withinMassWindowOf(const Animal& hunter, const Animal& prey) {
    const double ratio = hunter.getDryMass() / prey.getDryMass();
    if (ratio > 0.29819757762716 && ratio < 794.72727064080) {
        return true;
    }
    if (ratio < 0.29819698123261 || ratio > 794.72886009694) {
        return false;
    }
    return withinMassWindow(std::log(ratio));
}

// Asked for every animal a mover meets, so kept in line.
inline bool Animal::canEatAnimal(const Animal& prey) const {
    // Cheapest tests first; the answer is the same in any order.
    return predatedByID == -1 && prey.predatedByID == -1 && species->canEatAnimalSpecies(prey.species) &&
           withinMassWindowOf(*this, prey);
}
