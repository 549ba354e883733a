#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numerics/RandomGenerators.h"
#include "species/FungusSpecies.h"
#include "species/HuntingMode.h"
#include "species/PlantSpecies.h"
#include "species/Species.h"

class BinaryReader;
class BinaryWriter;
class ChromosomesGenerator;

// Number of traits every individual addresses by index (energy_tank .. actE_met).
constexpr unsigned int NUMBER_OF_NAMED_TRAITS = 13;

enum TraitIndex : unsigned int {
    ENERGY_TANK = 0,
    GROWTH = 1,
    PHENO = 2,
    BODY_SIZE = 3,
    ASSIM = 4,
    VORACITY = 5,
    SPEED = 6,
    SEARCH_AREA = 7,
    MET_RATE = 8,
    VOR_Q10 = 9,
    SPD_Q10 = 10,
    SRCH_Q10 = 11,
    ACT_E_MET = 12,
};

// Declares a stored species parameter with its setter and getter.
#define EDAPHON_PARAM(Type, Name, field)        \
public:                                         \
    void set##Name(Type v) { field = v; }       \
    Type get##Name() const { return field; }    \
private:                                        \
    Type field = Type();

class AnimalSpecies : public Species {
public:
    AnimalSpecies(const std::string& scientificName, unsigned int numberOfTraits, unsigned int numberOfLoci,
                  unsigned int numberOfAlleles, double restrictValue, unsigned int traitsPerModule,
                  RandomGenerators& random);
    virtual ~AnimalSpecies();

    // Trait ranges and limits. Unknown names are rejected (see traitIndexOf).
    void addTraitMin(const std::string& name, double value);
    void addTraitMax(const std::string& name, double value);
    void addTraitMinLimit(const std::string& name, double value);
    void addTraitMaxLimit(const std::string& name, double value);
    void addTrait(const std::string& name, double min, double max, double minLimit, double maxLimit);
    void computeRestrictedTraits();
    // Index of a trait name; raises ConfigError for a name outside the table.
    unsigned int traitIndexOf(const std::string& name) const;
    static bool isTraitName(const std::string& name);
    static const std::vector<std::string>& traitNames();

    unsigned int getNTraits() const { return numberOfTraits; }
    unsigned int getNumberOfLoci() const { return numberOfLoci; }
    unsigned int getNumberOfAlleles() const { return numberOfAlleles; }
    unsigned int getTraitsPerModule() const { return traitsPerModule; }
    double getRestrictValue() const { return restrictValue; }

    double getMinTraitRange(unsigned int i) const { return minTraitsRanges[i]; }
    double getMaxTraitRange(unsigned int i) const { return maxTraitsRanges[i]; }
    double getMinRestrictedTrait(unsigned int i) const { return minRestrictedTraits[i]; }
    double getMaxRestrictedTrait(unsigned int i) const { return maxRestrictedTraits[i]; }
    double getMinTraitLimit(unsigned int i) const { return minTraitLimits[i]; }
    double getMaxTraitLimit(unsigned int i) const { return maxTraitLimits[i]; }
    double getMinObservedTrait(unsigned int i) const { return minObservedTraits[i]; }
    double getMaxObservedTrait(unsigned int i) const { return maxObservedTraits[i]; }
    void setMinObservedTrait(unsigned int i, double v) { minObservedTraits[i] = v; }
    void setMaxObservedTrait(unsigned int i, double v) { maxObservedTraits[i] = v; }

    // Diet.
    void addEdibleFungusSpecies(FungusSpecies* s);
    void addEdibleAnimalSpecies(AnimalSpecies* s);
    void addEdiblePlantSpecies(PlantSpecies* s);
    bool canEatFungusSpecies(const FungusSpecies* s) const;
    // One look-up in the eater's row of the diet matrix (indexed by species ID).
    bool canEatAnimalSpecies(const AnimalSpecies* s) const {
        const unsigned int id = s->getID();
        return id < edibleAnimalById.size() && edibleAnimalById[id] != 0;
    }
    bool eatsAnimals() const { return !edibleAnimalSpecies.empty(); }
    // The diet revision of the world the species lives in (see
    // World::getDietRevision), grown whenever this species gains an animal
    // prey. A species in no world has none.
    void setDietRevision(unsigned int* revision) { dietRevision = revision; }
    bool canEatPlantSpecies(const PlantSpecies* s) const;
    const std::vector<FungusSpecies*>& getEdibleFungusSpecies() const { return edibleFungusSpecies; }
    const std::vector<AnimalSpecies*>& getEdibleAnimalSpecies() const { return edibleAnimalSpecies; }
    const std::vector<PlantSpecies*>& getEdiblePlantSpecies() const { return ediblePlantSpecies; }

    // Predation counters, one per species ID.
    void setInitialPredationEventsOnOtherSpecies();
    // Hunters of several blocks of cells kill at once in the parallel schedule.
    void addPredationEventOnOtherSpecies(int id) {
        __atomic_fetch_add(&predationEventsOnOtherSpecies.at(id), 1, __ATOMIC_RELAXED);
    }
    const std::vector<int>& getPredationEventsOnOtherSpecies() const { return predationEventsOnOtherSpecies; }

    // Initial population.
    void setInitialPopulation();
    double calculateDensityPerInstar(int instar) const;
    // The same density from the parameters alone, for checks before a species exists.
    static double densityPerInstar(double eggSize, double dryBodyMass, double a, double b, double growth, int instar);
    double getTotalInitialPopulation() const;
    void scaleInitialPopulation(int total);
    const std::vector<double>& getInitialPopulation() const { return initialPopulation; }

    void setCorrelationCoeficientRHO(double rho);
    double getRHO() const { return RHO; }
    int getRHO_RANGE() const { return RHO_RANGE; }

    void setDefaultHuntingMode(unsigned int mode) { defaultHuntingMode = static_cast<HuntingMode>(mode); }
    HuntingMode getDefaultHuntingMode() const { return defaultHuntingMode; }

    void setExtinguished(bool v) { extinguished = v; }
    bool isExtinguished() const { return extinguished; }

    ChromosomesGenerator& getChromosomesGenerator() { return *chromosomesGenerator; }

    EDAPHON_PARAM(double, Q10phenology, Q10phenology)
    EDAPHON_PARAM(double, Q10digestion, Q10digestion)
    EDAPHON_PARAM(double, DeadlyTank, deadlyTank)
    EDAPHON_PARAM(double, AssignedForGrowth, assignedForGrowth)
    EDAPHON_PARAM(int, NumberOfInstars, numberOfInstars)
    EDAPHON_PARAM(double, PercentOfTimeSinceLastInstar, percentOfTimeSinceLastInstar)
    EDAPHON_PARAM(double, MinRandomForPredation, minRandomForPredation)
    EDAPHON_PARAM(double, MaxRandomForPredation, maxRandomForPredation)
    EDAPHON_PARAM(double, MinRandomForEncounters, minRandomForEncounters)
    EDAPHON_PARAM(double, MaxRandomForEncounters, maxRandomForEncounters)
    EDAPHON_PARAM(double, MinCondition, minCondition)
    EDAPHON_PARAM(double, MaxEncountersT, maxEncountersT)
    EDAPHON_PARAM(double, MaxSearchAreaT, maxSearchAreaT)
    EDAPHON_PARAM(double, MeanSizeHunted, meanSizeHunted)
    EDAPHON_PARAM(double, SdSizeHunted, sdSizeHunted)
    EDAPHON_PARAM(double, MeanVorHunted, meanVorHunted)
    EDAPHON_PARAM(double, SdVorHunted, sdVorHunted)
    EDAPHON_PARAM(double, MeanSpdHunted, meanSpdHunted)
    EDAPHON_PARAM(double, SdSpdHunted, sdSpdHunted)
    EDAPHON_PARAM(double, MeanSizeHunter, meanSizeHunter)
    EDAPHON_PARAM(double, SdSizeHunter, sdSizeHunter)
    EDAPHON_PARAM(double, MeanVorHunter, meanVorHunter)
    EDAPHON_PARAM(double, SdVorHunter, sdVorHunter)
    EDAPHON_PARAM(double, MeanSpdHunter, meanSpdHunter)
    EDAPHON_PARAM(double, SdSpdHunter, sdSpdHunter)
    EDAPHON_PARAM(double, MeanSearchAreaHunter, meanSearchAreaHunter)
    EDAPHON_PARAM(double, SdSearchAreaHunter, sdSearchAreaHunter)
    EDAPHON_PARAM(double, MeanSizeXSize, meanSizeXSize)
    EDAPHON_PARAM(double, SdSizeXSize, sdSizeXSize)
    EDAPHON_PARAM(double, MeanVorXVor, meanVorXVor)
    EDAPHON_PARAM(double, SdVorXVor, sdVorXVor)
    EDAPHON_PARAM(double, MeanSpdRatio, meanSpdRatio)
    EDAPHON_PARAM(double, SdSpdRatio, sdSpdRatio)
    EDAPHON_PARAM(double, MeanSizeRatio, meanSizeRatio)
    EDAPHON_PARAM(double, SdSizeRatio, sdSizeRatio)
    EDAPHON_PARAM(double, A, A)
    EDAPHON_PARAM(double, B, B)
    EDAPHON_PARAM(double, ForDensitiesGrowth, forDensitiesGrowth)
    EDAPHON_PARAM(double, ForDensitiesEggSize, forDensitiesEggSize)
    EDAPHON_PARAM(double, EcosystemSize, ecosystemSize)
    EDAPHON_PARAM(double, MaxVoracityT, maxVoracityT)
    EDAPHON_PARAM(double, KeepForSurv, keepForSurv)
    EDAPHON_PARAM(int, MaxReproductionEvents, maxReproductionEvents)
    EDAPHON_PARAM(double, AssignedForReproduction, assignedForReproduction)
    EDAPHON_PARAM(double, ForControlingDryBodyMass, forControlingDryBodyMass)
    EDAPHON_PARAM(double, ProbabilityDeathFromBackground, probabilityDeathFromBackground)

public:
    // Checkpoints: what changes during a run (the extinction mark, the
    // predation counters, the observed trait ranges), and the genetic loci
    // drawn when the species was built, to prove the rebuilt species is the
    // same. Loading raises StateMismatch when it is not.
    static constexpr std::uint32_t STATE_VERSION = 1;
    void saveState(BinaryWriter& out) const;
    void loadState(BinaryReader& in);

private:
    bool extinguished;
    HuntingMode defaultHuntingMode;
    std::vector<AnimalSpecies*> edibleAnimalSpecies;
    // This species' row of the diet matrix: 1 where the species of that ID is prey.
    std::vector<unsigned char> edibleAnimalById;
    unsigned int* dietRevision = nullptr;
    std::vector<PlantSpecies*> ediblePlantSpecies;
    std::vector<FungusSpecies*> edibleFungusSpecies;
    std::vector<int> predationEventsOnOtherSpecies;
    // Per-trait numbers, indexed by trait index; an index never set reads 0.0.
    std::vector<double> minTraitsRanges;
    std::vector<double> maxTraitsRanges;
    double restrictValue;
    std::vector<double> minRestrictedTraits;
    std::vector<double> maxRestrictedTraits;
    std::vector<double> minTraitLimits;
    std::vector<double> maxTraitLimits;
    std::vector<double> minObservedTraits;
    std::vector<double> maxObservedTraits;
    std::vector<double> initialPopulation;
    unsigned int numberOfTraits;
    unsigned int numberOfLoci;
    unsigned int numberOfAlleles;
    unsigned int traitsPerModule;
    double RHO;
    int RHO_RANGE;
    std::unique_ptr<ChromosomesGenerator> chromosomesGenerator;
};

#undef EDAPHON_PARAM
