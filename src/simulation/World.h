#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "io/RunFiles.h"
#include "numerics/CounterStream.h"
#include "numerics/Pool.h"
#include "numerics/RandomGenerators.h"
#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "species/PlantSpecies.h"
#include "simulation/WorldGuards.h"
#include "terrain/ForageMap.h"
#include "terrain/MateMap.h"

class BinaryReader;
class SectionReader;
class SectionWriter;
class TerrainCell;
class ConfigReader;
class ConfigWarnings;
class World;
class ParallelDay;

// How a day is run: the day of the model, cell after cell in storage order,
// or the parallel schedule (docs/parallel.md), whose results depend on the
// seed but never on the number of threads.
enum class Schedule { SEQUENTIAL, PARALLEL };

// What the layer that drives a run learns and decides between days.
struct RunHooks {
    // After day `day` (counted from 0) has written all its outputs.
    std::function<void(const World&, unsigned int day)> afterDay;
    // Asked after each day's outputs; true ends the run there, without the
    // final snapshots.
    std::function<bool()> stopRequested;
    // Asked after each day, once the signals have been; true ends the run
    // there as complete (its question is answered), with the final snapshots.
    std::function<bool(const World&, unsigned int day)> answered;
};

// The simulated block of soil: the grid of cells, the species, the run
// settings and the outputs. Species added to a World belong to it.
class World {
public:
    // Builds the whole world from the parsed run_params, its generators
    // seeded with `seed` before the first draw.
    World(const boost::property_tree::ptree& tree, unsigned int seed);
    // The same, reporting doubtful readings through the run's `warnings`.
    World(const boost::property_tree::ptree& tree, unsigned int seed, ConfigWarnings& warnings);
    // An empty world for building small worlds by hand (tests, benchmarks),
    // its generators seeded with `seed`.
    explicit World(unsigned int seed = 0);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Every random draw of the run comes from these, or, inside a phase of
    // the parallel schedule, from the stream of the unit the thread works on.
    RandomGenerators& random() {
        if (UnitStream* unit = currentUnitStream) {
            return unit->generators();
        }
        return generators;
    }
    const RandomGenerators& random() const { return generators; }
    // The records of this world's cells, animals and genomes come from here.
    Pool& memoryPool() { return pool; }
    unsigned int getRandomSeed() const { return generators.seed(); }
    // Grows whenever a species of this world gains an animal prey, so that a
    // cell's index of who eats animals can tell it was built under an older
    // diet. Cells read it through the address.
    const unsigned int* getDietRevision() const { return &dietRevision; }
    // The checks of the day's animals (WorldGuards.h); breeding asks it
    // before each clutch is laid.
    AnimalGuard& animalGuards() {
        return AnimalGuard::onThisThread != nullptr ? *AnimalGuard::onThisThread : animalGuard;
    }

    // Reads and checks the soil and run settings of run_params (no grid yet).
    void readSettings(const ConfigReader& root);

    // Grid.
    unsigned int getWidth() const { return width; }
    unsigned int getLength() const { return length; }
    unsigned int getDepth() const { return depth; }
    Grid getGrid() const { return {static_cast<long>(width), static_cast<long>(length), static_cast<long>(depth)}; }
    float getCellSize() const { return cellSize; }
    void setWidth(unsigned int v);
    void setLength(unsigned int v);
    void setDepth(unsigned int v);
    void setCellSize(float v);
    void initializeTerrain();
    void eraseTerrain();
    // Null outside the grid. Asked for at every jump, so kept in line.
    TerrainCell* getCell(unsigned int z, unsigned int y, unsigned int x) const {
        if (z >= depth || y >= length || x >= width) {
            return nullptr;
        }
        const std::size_t k = (static_cast<std::size_t>(z) * length + y) * width + x;
        return k < cells.size() ? cells[k] : nullptr;
    }
    void restart(unsigned int width, unsigned int length, unsigned int depth, float cellSize);
    // Every cell in storage order (depth, then length, then width index).
    const std::vector<TerrainCell*>& getCells() const { return cells; }

    // Soil and run settings.
    void setMaxK(double v);
    void setMinK(double v);
    double getMaxK() const { return maxK; }
    double getMinK() const { return minK; }
    void setTemperature(float v);
    float getTemperature() const { return temperature; }
    void setTimelapseForChemostatEffect(int v);
    void setThresholdForChemostatEffect(double v);
    void setIncreaseForChemostatEffect(double v);
    int getTimelapseForChemostatEffect() const { return timelapseForChemostatEffect; }
    float getThresholdForChemostatEffect() const { return thresholdForChemostatEffect; }
    float getIncreaseForChemostatEffect() const { return increaseForChemostatEffect; }
    void setSaveIntermidiateVolumes(bool on, int periodicity);
    bool getSaveIntermidiateVolumes() const { return saveIntermidiateVolumes; }
    int getSaveIntermidiateVolumesPeriodicity() const { return saveIntermidiateVolumesPeriodicity; }
    // The per-day animal tables are written on days 0, N, 2N, ...; 0 = never.
    void setAnimalTablesPeriodicity(unsigned int n) { animalTablesPeriodicity = n; }
    unsigned int getAnimalTablesPeriodicity() const { return animalTablesPeriodicity; }
    // simulation.traitLog: whether animal_constitutive_traits.txt is written.
    void setTraitLog(bool on) { traitLog = on; }
    bool getTraitLog() const { return traitLog; }
    // The schedule of the days and the threads of the parallel one (at
    // least 1; results do not depend on it).
    void setSchedule(Schedule s) { schedule = s; }
    Schedule getSchedule() const { return schedule; }
    void setThreads(unsigned int n);
    // The cores of the machine (at least 1).
    static unsigned int defaultThreads();
    unsigned int getThreads() const { return threads; }
    // The parallel schedule, once it has run a day; null before.
    const ParallelDay* parallelSchedule() const { return parallelDay.get(); }
    void setPredationEventsOnOtherSpeciesFilename(const std::string& name) { predationEventsOnOtherSpeciesFilename = name; }
    const std::string& getPredationEventsOnOtherSpeciesFilename() const { return predationEventsOnOtherSpeciesFilename; }

    // Patches.
    void setHomogeneousWater(float value);
    void setSphericalWaterPatch(unsigned int xPos, unsigned int yPos, unsigned int zPos, unsigned int radius, float value);
    void setGaussianWaterPatch(unsigned int xPos, unsigned int yPos, unsigned int zPos, unsigned int radius, float sigma,
                               float amplitude);
    void setRandomGaussianWaterPatches(unsigned int numberOfPatches, float patchesRadius, float maxSigma,
                                       bool useRandomSigma, float maxAmplitude, bool useRandomAmplitude);
    void setHomogeneousFungus(FungusSpecies* species, float value);
    void setSphericalFungusPatch(FungusSpecies* species, unsigned int xPos, unsigned int yPos, unsigned int zPos,
                                 unsigned int radius, float value);
    void setGaussianFungusPatch(FungusSpecies* species, unsigned int xPos, unsigned int yPos, unsigned int zPos,
                                unsigned int radius, float sigma, float amplitude);
    void setRandomGaussianFungusPatches(FungusSpecies* species, unsigned int numberOfPatches, float patchesRadius,
                                        float maxSigma, bool useRandomSigma, float maxAmplitude, bool useRandomAmplitude);

    // Species.
    void readFungusSpeciesFromJSON(const ConfigReader& root);
    void readAnimalSpeciesFromJSON(const ConfigReader& root);
    void addFungusSpecies(FungusSpecies* species);
    void addAnimalSpecies(AnimalSpecies* species);
    void addPlantSpecies(PlantSpecies* species, unsigned int value);
    FungusSpecies* getFungusSpecies(const std::string& name) const;
    AnimalSpecies* getAnimalSpecies(const std::string& name) const;
    const std::vector<FungusSpecies*>& getFungusSpeciesList() const { return fungusSpeciesList; }
    const std::vector<AnimalSpecies*>& getAnimalSpeciesList() const { return animalSpeciesList; }

    // Outputs and population.
    void setOutputDirectory(std::string directory);
    const std::string& getOutputDirectory() const { return outputDirectory; }
    // The configuration copied into the output directory as run_params:
    // `bytes`, unless the copy would be `sourcePath` itself. Without a call,
    // the file run_params of the working directory is copied.
    void setConfigurationCopy(const std::string& sourcePath, const std::string& bytes);
    // Every file written into the output directory, checked.
    RunFiles& outputFiles() const { return files; }
    // For a run continued from a checkpoint, built elsewhere: its files now
    // belong to `directory`, listed in the order the checkpoint lists them.
    void adoptOutputDirectory(const std::string& directory, const std::vector<std::string>& fileNames);
    // Each file (relative to the output directory) that every run of this
    // configuration has written once day `day` has ended, and whether it is
    // kept open for the whole run: what a checkpoint after that day must list.
    void forEachOutputThrough(unsigned int day, const std::function<void(const std::string&, bool)>& visit) const;
    // Living animals (eggs, active, reproducing) per species, in list order,
    // as counted at the end of the last day's outputs.
    std::vector<unsigned long long> livingAnimalsPerSpecies() const;
    void initializeAnimals();

    // The daily cycle. Returns the number of days completed: `days`, or
    // fewer when the hooks asked to stop. A run continued from a checkpoint
    // starts at `firstDay` and appends to the outputs already there.
    unsigned int evolveWorld(unsigned int days, const RunHooks& hooks = RunHooks(), unsigned int firstDay = 0);

    void deleteExtinguishedReproducingAnimals();
    void printAnimalsAlongCells(int day, int moment) const;
    void printAnimalTable(std::ostream& out) const;
    void printExtendedDailySummary(std::ostream& out, int day) const;
    void printPredationEventsOnOtherSpeciesMatrix(std::ostream& out) const;
    void saveWaterSnapshot(const std::string& prefix, int day) const;
    void saveFungusSpeciesSnapshot(const std::string& prefix, int day, FungusSpecies& species) const;
    void saveAnimalSpeciesSnapshot(const std::string& prefix, int day, AnimalSpecies& species) const;

    // Checkpoints: the state of the run in named sections, each written and
    // read by its owner: the generators, the world's counters and grid, the
    // species, the cells, their fungi and their animals. Loading replaces
    // the state of a world built from the same configuration, and raises
    // StateMismatch, naming what does not fit, or std::out_of_range for a
    // cut record.
    void saveState(SectionWriter& out) const;
    void loadState(const SectionReader& in);
    // The same from the single record of checkpoints of 0.2.0.
    void loadLegacyState(BinaryReader& in);

    // The day's movement phase on its own (the day runs it among the others).
    void moveAnimals(int day);
    // While a movement phase runs, the maps its cells consult (the world's
    // own, or a test's); null outside one.
    void beginMovement(MateMap& mates, ForageMap& forage) {
        phaseMates = &mates;
        phaseForage = &forage;
    }
    void endMovement() {
        phaseMates = nullptr;
        phaseForage = nullptr;
    }
    MateMap* movementMates() const { return phaseMates; }
    ForageMap* movementForage() const { return phaseForage; }
    // As the last movement phase left it.
    const MateMap& getMateMap() const { return mateMap; }

private:
    void build(const boost::property_tree::ptree& tree, ConfigWarnings& warnings);
    void readSoilAndSimulation(const ConfigReader& root);
    // Parts of loadState shared with loadLegacyState.
    struct StateLookup;
    std::int32_t loadCounters(BinaryReader& in) const;
    void finishLoading(std::int32_t nextAnimalId);
    void readMoisturePatches(const ConfigReader& root);
    void readFungusPatches(FungusSpecies* species, const ConfigReader& patches);
    void readAnimalSpecies(const ConfigReader& element);
    void layFungus(TerrainCell* cell, FungusSpecies* species, float value);
    // Opens the two animal logs of the output directory once per run; says
    // whether both are open.
    bool openAnimalLogsOnce();

    // Runs `work` on every cell in storage order, with the next cell's
    // animals of `stages` already on their way into the cache, and the lists
    // of the cell after it.
    template <typename Cell, typename Work>
    static void sweepCells(const std::vector<Cell*>& cells, unsigned int stages, Work work) {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k + 2 < cells.size()) {
                cells[k + 2]->prefetchContainers(stages);
            }
            if (k + 1 < cells.size()) {
                cells[k + 1]->prefetchAnimals(stages);
            }
            work(*cells[k]);
        }
    }

    // Phases of the day, in the order they run.
    void runDay(unsigned int day, unsigned int days);
    // The same day in the parallel schedule (WorldParallel.cpp).
    void runParallelDay(unsigned int day, unsigned int days);
    friend class ParallelDay;
    void hatchAndTune(int day);
    void growFungi();
    void commitFungiSpread();
    void applyChemostat(unsigned int day);
    // Whether the chemostat restores the fungi today, given the soil's fungal
    // biomass and capacity added up in storage order (read in threshold mode
    // only).
    bool chemostatDue(unsigned int day, double biomass, double capacity) const;
    void feedMetabolizeAndBreed(int day);
    void writeDailyOutputs(int day);
    // Its parts around the census, which the parallel schedule takes itself.
    void writeDailyTables(int day);
    void writeDailySummaries(int day, std::map<const FungusSpecies*, double>& fungi,
                             std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals);
    void copyConfiguration();
    void writeSummaryHeaders();
    void census(std::map<const FungusSpecies*, double>& fungi,
                std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) const;
    // Every species at zero.
    void emptyCensus(std::map<const FungusSpecies*, double>& fungi,
                     std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) const;
    void writeExtendedLine(std::ostream& out, int day, std::map<const FungusSpecies*, double>& fungi,
                           std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) const;
    void writeTidyTables(int day, const std::map<const FungusSpecies*, double>& fungi,
                         const std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals);
    void purgeDead();
    void writePredationMatrix();
    void savePeriodicSnapshots(unsigned int day);
    void saveSnapshots(const std::string& water, const std::string& fungus, const std::string& animal, int day);

    // Before every member: it goes last, after everything that holds its blocks.
    Pool pool;
    RandomGenerators generators;
    std::string outputDirectory;
    // Writing a file does not change the simulated world.
    mutable RunFiles files;
    std::string configSourcePath = "run_params";
    bool configBytesGiven = false;
    std::string configBytes;
    std::vector<unsigned long long> living;
    unsigned int dietRevision = 0;
    std::string encountersMatrixFilename;
    std::string predationsMatrixFilename;
    std::string nodesMatrixFilename;
    std::string predationEventsOnOtherSpeciesFilename;
    unsigned int width;
    unsigned int length;
    unsigned int depth;
    float cellSize;
    double minK;
    double maxK;
    bool saveIntermidiateVolumes;
    int saveIntermidiateVolumesPeriodicity;
    unsigned int animalTablesPeriodicity = 1;
    bool traitLog = true;
    // The grid, [z][y][x]; `cells` holds the same cells flat, in storage order,
    // for the daily sweeps.
    std::vector<std::vector<std::vector<TerrainCell*>>> terrain;
    std::vector<TerrainCell*> cells;
    MateMap mateMap;
    ForageMap forageMap;
    AnimalGuard animalGuard;
    MateMap* phaseMates = nullptr;
    ForageMap* phaseForage = nullptr;
    float temperature;
    int timelapseForChemostatEffect;
    float thresholdForChemostatEffect;
    float increaseForChemostatEffect;
    std::vector<FungusSpecies*> fungusSpeciesList;
    std::vector<AnimalSpecies*> animalSpeciesList;
    std::map<PlantSpecies*, unsigned int> plantSpecies;
    // The two animal logs, checked streams of `files` once opened.
    std::ostream* geneticsLog = nullptr;
    std::ostream* traitsLog = nullptr;
    // Takes the trait log's lines when it is switched off: its failed state
    // tells breeding to format none.
    std::ostream noTraitLog{nullptr};
    bool animalLogsOpened = false;
    bool animalLogsGood = false;
    Schedule schedule = Schedule::SEQUENTIAL;
    unsigned int threads = 1;
    std::unique_ptr<ParallelDay> parallelDay;
};
