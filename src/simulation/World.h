#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "species/AnimalSpecies.h"
#include "species/FungusSpecies.h"
#include "species/PlantSpecies.h"

class TerrainCell;
class ConfigReader;
class World;

// What the layer that drives a run learns and decides between days.
struct RunHooks {
    // After day `day` (counted from 0) has written all its outputs.
    std::function<void(const World&, unsigned int day)> afterDay;
    // Asked after each day's outputs; true ends the run there, without the
    // final snapshots.
    std::function<bool()> stopRequested;
};

// The simulated block of soil: the grid of cells, the species, the run
// settings and the outputs. Species added to a World belong to it.
class World {
public:
    // Builds the whole world from the parsed run_params.
    explicit World(const boost::property_tree::ptree& tree);
    // An empty world for building small worlds by hand (tests, benchmarks).
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Grid.
    unsigned int getWidth() const { return width; }
    unsigned int getLength() const { return length; }
    unsigned int getDepth() const { return depth; }
    float getCellSize() const { return cellSize; }
    void setWidth(unsigned int v);
    void setLength(unsigned int v);
    void setDepth(unsigned int v);
    void setCellSize(float v);
    void initializeTerrain();
    void eraseTerrain();
    TerrainCell* getCell(unsigned int z, unsigned int y, unsigned int x) const;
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
    void readFungusSpeciesFromJSON(const boost::property_tree::ptree& tree);
    void readAnimalSpeciesFromJSON(const boost::property_tree::ptree& tree);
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
    void initializeAnimals();

    // The daily cycle. Returns the number of days completed: `days`, or
    // fewer when the hooks asked to stop. A run continued from a checkpoint
    // starts at `firstDay` and appends to the outputs already there.
    unsigned int evolveWorld(unsigned int days, const RunHooks& hooks = RunHooks(), unsigned int firstDay = 0);

    void deleteExtinguishedReproducingAnimals();
    void printAnimalsAlongCells(int day, int moment) const;
    void printExtendedDailySummary(std::ostream& out, int day) const;
    void printPredationEventsOnOtherSpeciesMatrix(std::ostream& out) const;
    void saveWaterSnapshot(const std::string& prefix, int day) const;
    void saveFungusSpeciesSnapshot(const std::string& prefix, int day, FungusSpecies& species) const;
    void saveAnimalSpeciesSnapshot(const std::string& prefix, int day, AnimalSpecies& species) const;

private:
    // Checkpoints save and restore the whole state.
    friend class CheckpointAccess;
    friend class ResumeAccess;
    void readSoilAndSimulation(const ConfigReader& root);
    void readMoisturePatches(const boost::property_tree::ptree& tree);
    void readFungusPatches(FungusSpecies* species, const ConfigReader& patches);
    void readAnimalSpecies(const ConfigReader& element);
    void layFungus(TerrainCell* cell, FungusSpecies* species, float value);

    // Phases of the day, in the order they run.
    unsigned int runDays(unsigned int firstDay, unsigned int days, const RunHooks& hooks,
                         std::ofstream& extendedSummary);
    void runDay(unsigned int day, unsigned int days, std::ostream& extendedSummary);
    void hatchAndTune(int day);
    void growFungi();
    void commitFungiSpread();
    void applyChemostat(unsigned int day);
    void moveAnimals(int day);
    void feedMetabolizeAndBreed(int day);
    void writeDailyOutputs(int day, std::ostream& extendedSummary);
    void purgeDead();
    void writePredationMatrix() const;
    void savePeriodicSnapshots(unsigned int day);
    void saveSnapshots(const std::string& water, const std::string& fungus, const std::string& animal, int day);

    std::string outputDirectory;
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
    // The grid, [z][y][x]; `cells` holds the same cells flat, in storage order,
    // for the daily sweeps.
    std::vector<std::vector<std::vector<TerrainCell*>>> terrain;
    std::vector<TerrainCell*> cells;
    float temperature;
    int timelapseForChemostatEffect;
    float thresholdForChemostatEffect;
    float increaseForChemostatEffect;
    std::vector<FungusSpecies*> fungusSpeciesList;
    std::vector<AnimalSpecies*> animalSpeciesList;
    std::map<PlantSpecies*, unsigned int> plantSpecies;
};
