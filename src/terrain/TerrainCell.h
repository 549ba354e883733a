#pragma once

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "numerics/Coordinate3D.h"
#include "organisms/LifeStage.h"

class World;
class Fungus;
class FungusSpecies;
class Animal;
class AnimalSpecies;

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

    // Neighbourhoods, memoised per distance; the lists belong to the cell.
    const std::vector<TerrainCell*>& getCellsAtDistance(unsigned int d);
    const std::vector<TerrainCell*>& getCellsWithinDistance(unsigned int d);

    // Fungi.
    void addFungus(Fungus* f);
    const std::vector<Fungus*>& getFungi() const { return fungi; }
    Fungus* getFungus(const FungusSpecies& s) const;
    float getFungusBiomass(const FungusSpecies& s) const;
    float getTotalFungusBiomass() const;
    FungiStock getFungiStock(const std::vector<FungusSpecies*>& species, bool onlyPositive) const;
    void growFungi();
    void commitFungiSpread();
    void setFungiFromChemostatEffect(const std::vector<FungusSpecies*>& species, float effect);
    void substractFungus(FungusSpecies* s, double amount);

    // Animals.
    void addAnimal(Animal* a);
    void deleteAnimal(Animal* a);
    std::vector<Animal*>& getAnimals(unsigned int stage) { return animals[stage]; }
    const std::vector<Animal*>& getAnimals(unsigned int stage) const { return animals[stage]; }
    void activateAnimals(int day);
    void tuneTraits();
    void feedFungivores();
    void diePredatorsFromBackground(int day);
    void assimPredators();
    void metabolizeAnimals(int day);
    void breedAnimals(int day, std::string outputDirectory);
    void moveAnimals(int day);
    void searchAnimalsToEat(Animal& hunter, int day);
    void exposeToPotentialPredators(Animal& animal, int day);
    void purgeDeadAnimals();
    void deleteExtinguishedReproducingAnimals(const AnimalSpecies& species);

    // Scores used by movement; each looks at this cell only.
    unsigned int getNumberOfReproducingMates(const Animal& a) const;
    unsigned int getNumberOfEdibleAnimals(const Animal& a) const;
    std::vector<std::pair<FungusSpecies*, double>> getRateOfFungiPredators(const Animal& a, bool onlyPresent) const;
    unsigned int getNumberOfPredatorsOf(const Animal& a) const;
    double getRateOfPredatorsPrey(const Animal& a) const;

    // Census and tables.
    unsigned int getLifeStagePopulation(unsigned int stage, const AnimalSpecies& species) const;
    void updateWorldFungiBiomassAndAnimalsPopulation(std::map<const FungusSpecies*, double>& fungiTotals,
                                                     std::map<const AnimalSpecies*, std::vector<unsigned int>>& counts) const;
    std::ostream& printAnimals(std::ostream& os) const;

private:
    // Checkpoints save and restore the whole state.
    friend class CheckpointAccess;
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
    std::vector<Fungus*> fungi;
    std::array<std::vector<Animal*>, NUMBER_OF_LIFE_STAGES> animals;
    std::map<unsigned int, std::vector<TerrainCell*>> cellsWithinDistanceCache;
    std::map<unsigned int, std::vector<TerrainCell*>> cellsAtDistanceCache;
};
