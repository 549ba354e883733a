// Animal species from run_params, and the initial population.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iostream>
#include <memory>

#include <boost/algorithm/string/trim.hpp>

#include "genetics/ChromosomesGenerator.h"
#include "numerics/Random.h"
#include "organisms/Animal.h"
#include "organisms/AnimalLogs.h"
#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"
#include "simulation/TextFormat.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

using boost::property_tree::ptree;

namespace {


ConfigError speciesError(const ConfigReader& el, const std::string& key, const std::string& species,
                         const std::string& what) {
    return ConfigError(el.path(key), "Error, " + what + " in animal species " + species + " (\"" + el.path(key) +
                                         "\") ... EXITING");
}

// The standard deviations that the encounter and kill probabilities divide by.
const char* const kDivisorKeys[] = {"sdSizeHunted", "sdVorHunted", "sdSizeHunter", "sdVorHunter",
                                    "sdSizeXSize",  "sdVorXVor",   "sdSpdRatio"};

const char* const kScalarKeys[] = {
    "correlationCoeficientRHO", "Q10phenology", "Q10digestion", "deadlyTank", "assignedForGrowth",
    "numberOfInstars", "percentOfTimeSinceLastInstar", "minRandomForPredation", "maxRandomForPredation",
    "minRandomForEncounters", "maxRandomForEncounters", "minCondition", "maxEncountersT", "maxSearchAreaT",
    "meanSizeHunted", "sdSizeHunted", "meanVorHunted", "sdVorHunted", "meanSpdHunted", "sdSpdHunted",
    "meanSizeHunter", "sdSizeHunter", "meanVorHunter", "sdVorHunter", "meanSpdHunter", "sdSpdHunter",
    "meanSearchAreaHunter", "sdSearchAreaHunter", "meanSizeXSize", "sdSizeXSize", "meanVorXVor", "sdVorXVor",
    "meanSpdRatio", "sdSpdRatio", "meanSizeRatio", "sdSizeRatio", "A", "B", "forDensitiesGrowth",
    "forDensitiesEggSize", "ecosystemSize", "maxVoracityT", "keepForSurv", "maxReproductionEvents",
    "assignedForReproduction", "forControlingDryBodyMass", "probabilityDeathFromBackground"};
}  // namespace

void World::readAnimalSpecies(const ConfigReader& el) {
    const unsigned int numberOfLoci = el.uintOf("genetics.NumberOfLoci");
    const unsigned int numberOfAlleles = el.uintOf("genetics.NumberOfAlleles");
    const unsigned int numberOfTraits = el.uintOf("genetics.NumberOfTraits");
    const unsigned int traitsPerModule = el.uintOf("genetics.traitsPerModule");
    const std::string name = el.text("name");
    el.uintOf("initialPopulation");  // required, but the population is computed
    const double restrict = el.doubleOf("restrict");
    const std::string huntingMode = el.text("huntingMode");

    const std::string trimmed = boost::algorithm::trim_copy(name, std::locale());
    if (numberOfTraits < NUMBER_OF_NAMED_TRAITS) {
        throw speciesError(el, "genetics.NumberOfTraits", trimmed,
                           "NumberOfTraits must be at least 13. You entered " + toText(numberOfTraits));
    }
    if (traitsPerModule == 0) {
        throw speciesError(el, "genetics.traitsPerModule", trimmed, "traitsPerModule must be at least 1");
    }
    if (numberOfLoci == 0) {
        throw speciesError(el, "genetics.NumberOfLoci", trimmed, "NumberOfLoci must be at least 1");
    }
    if (numberOfAlleles == 0) {
        throw speciesError(el, "genetics.NumberOfAlleles", trimmed, "NumberOfAlleles must be at least 1");
    }
    if (getAnimalSpecies(trimmed) != nullptr) {
        throw speciesError(el, "name", trimmed, "the name is used by another animal species");
    }

    std::unique_ptr<AnimalSpecies> species(
        new AnimalSpecies(name, numberOfTraits, numberOfLoci, numberOfAlleles, restrict, traitsPerModule));
    std::cout << "Read Animal Species. Scientific name: " << name << std::endl;

    if (huntingMode == "does_not_hunt") {
        species->setDefaultHuntingMode(DOES_NOT_HUNT);
    } else if (huntingMode == "sit_and_wait") {
        species->setDefaultHuntingMode(SIT_AND_WAIT);
    } else if (huntingMode == "active_hunting") {
        species->setDefaultHuntingMode(ACTIVE_HUNTING);
    } else {
        throw speciesError(el, "huntingMode", trimmed,
                           "huntingMode must be \"does_not_hunt\", \"sit_and_wait\" or \"active_hunting\". You entered \"" +
                               huntingMode + "\"");
    }

    const struct {
        const char* key;
        void (AnimalSpecies::*add)(const std::string&, double);
    } traitObjects[] = {{"minTraitsRanges", &AnimalSpecies::addTraitMin},
                        {"maxTraitsRanges", &AnimalSpecies::addTraitMax},
                        {"minTraitLimits", &AnimalSpecies::addTraitMinLimit},
                        {"maxTraitLimits", &AnimalSpecies::addTraitMaxLimit}};
    for (const auto& object : traitObjects) {
        for (const auto& member : el.child(object.key)) {
            if (!AnimalSpecies::isTraitName(member.first)) {
                throw speciesError(el, object.key, trimmed, "unknown trait name \"" + member.first + "\"");
            }
            ((*species).*(object.add))(member.first, std::atof(member.second.data().c_str()));
        }
    }
    species->computeRestrictedTraits();

    // All scalar parameters are read before any is applied.
    std::map<std::string, double> value;
    int numberOfInstars = 0;
    int maxReproductionEvents = 0;
    for (const char* key : kScalarKeys) {
        const std::string k = key;
        if (k == "numberOfInstars") {
            numberOfInstars = el.intOf(k);
        } else if (k == "maxReproductionEvents") {
            maxReproductionEvents = el.intOf(k);
        } else {
            value[k] = el.doubleOf(k);
        }
    }

    const double rho = value["correlationCoeficientRHO"];
    if (!(rho >= -1.0 && rho <= 1.0)) {
        throw speciesError(el, "correlationCoeficientRHO", trimmed,
                           "correlationCoeficientRHO must lie between -1 and 1. You entered " + toText(rho));
    }
    for (const char* key : kDivisorKeys) {
        if (value[key] == 0.0) {
            throw speciesError(el, key, trimmed, std::string(key) + " must not be 0: probabilities divide by it");
        }
    }
    // Tuning and metabolism divide by body_size, so no individual may reach 0.
    if (!(species->getMinRestrictedTrait(BODY_SIZE) > 0) || !(species->getMaxRestrictedTrait(BODY_SIZE) > 0)) {
        throw speciesError(el, "minTraitsRanges", trimmed,
                           "the body_size range (after \"restrict\") must stay above 0. It starts at " +
                               toText(species->getMinRestrictedTrait(BODY_SIZE)));
    }
    // Initial animals are mapped onto the restricted range; one that lies
    // outside the limits would leave every later trait unmapped (a body size
    // or search area in the thousands), so such a configuration is an error.
    for (unsigned int i = 0; i < NUMBER_OF_NAMED_TRAITS; ++i) {
        if (species->getMinRestrictedTrait(i) < species->getMinTraitLimit(i) ||
            species->getMaxRestrictedTrait(i) > species->getMaxTraitLimit(i)) {
            const std::string trait = AnimalSpecies::traitNames()[i];
            throw speciesError(el, "minTraitLimits", trimmed,
                               "the range of " + trait + " (" + toText(species->getMinRestrictedTrait(i)) + " to " +
                                   toText(species->getMaxRestrictedTrait(i)) + " after \"restrict\") must lie within its limits (" +
                                   toText(species->getMinTraitLimit(i)) + " to " + toText(species->getMaxTraitLimit(i)) +
                                   ")");
        }
    }
    if (!(species->getMinTraitLimit(BODY_SIZE) > 0)) {
        throw speciesError(el, "minTraitLimits", trimmed,
                           "the lower limit of body_size must be above 0. You entered " +
                               toText(species->getMinTraitLimit(BODY_SIZE)));
    }

    species->setCorrelationCoeficientRHO(rho);
    species->setDeadlyTank(value["deadlyTank"]);
    species->setAssignedForGrowth(value["assignedForGrowth"]);
    species->setNumberOfInstars(numberOfInstars);
    species->setPercentOfTimeSinceLastInstar(value["percentOfTimeSinceLastInstar"]);
    species->setMinRandomForPredation(value["minRandomForPredation"]);
    species->setMaxRandomForPredation(value["maxRandomForPredation"]);
    species->setMinRandomForEncounters(value["minRandomForEncounters"]);
    species->setMaxRandomForEncounters(value["maxRandomForEncounters"]);
    species->setMinCondition(value["minCondition"]);
    species->setMaxEncountersT(value["maxEncountersT"]);
    species->setMaxSearchAreaT(value["maxSearchAreaT"]);
    species->setMeanSizeHunted(value["meanSizeHunted"]);
    species->setSdSizeHunted(value["sdSizeHunted"]);
    species->setMeanVorHunted(value["meanVorHunted"]);
    species->setSdVorHunted(value["sdVorHunted"]);
    species->setMeanSpdHunted(value["meanSpdHunted"]);
    species->setSdSpdHunted(value["sdSpdHunted"]);
    species->setMeanSizeHunter(value["meanSizeHunter"]);
    species->setSdSizeHunter(value["sdSizeHunter"]);
    species->setMeanVorHunter(value["meanVorHunter"]);
    species->setSdVorHunter(value["sdVorHunter"]);
    species->setMeanSpdHunter(value["meanSpdHunter"]);
    species->setSdSpdHunter(value["sdSpdHunter"]);
    species->setMeanSearchAreaHunter(value["meanSearchAreaHunter"]);
    species->setSdSearchAreaHunter(value["sdSearchAreaHunter"]);
    species->setMeanSizeXSize(value["meanSizeXSize"]);
    species->setSdSizeXSize(value["sdSizeXSize"]);
    species->setMeanVorXVor(value["meanVorXVor"]);
    species->setSdVorXVor(value["sdVorXVor"]);
    species->setMeanSpdRatio(value["meanSpdRatio"]);
    species->setSdSpdRatio(value["sdSpdRatio"]);
    species->setMeanSizeRatio(value["meanSizeRatio"]);
    species->setSdSizeRatio(value["sdSizeRatio"]);
    species->setQ10phenology(value["Q10phenology"]);
    species->setQ10digestion(value["Q10digestion"]);
    species->setA(value["A"]);
    species->setB(value["B"]);
    species->setForDensitiesGrowth(value["forDensitiesGrowth"]);
    species->setForDensitiesEggSize(value["forDensitiesEggSize"]);
    species->setEcosystemSize(value["ecosystemSize"]);
    species->setMaxVoracityT(value["maxVoracityT"]);
    species->setKeepForSurv(value["keepForSurv"]);
    species->setMaxReproductionEvents(maxReproductionEvents);
    species->setAssignedForReproduction(value["assignedForReproduction"]);
    species->setForControlingDryBodyMass(value["forControlingDryBodyMass"]);
    species->setProbabilityDeathFromBackground(value["probabilityDeathFromBackground"]);
    species->setInitialPopulation();
    addAnimalSpecies(species.get());
    species.release();
}

void World::readAnimalSpeciesFromJSON(const ptree& tree) {
    const std::string arrayPath = "world.life.animals";
    ConfigReader root(tree);
    const ptree& animals = root.child(arrayPath);

    std::size_t index = 0;
    for (const auto& entry : animals) {
        readAnimalSpecies(ConfigReader(entry.second, elementPath(arrayPath, index++)));
    }
    std::cout << std::endl;

    // Diets are resolved once every species exists, so a species may eat one
    // listed after it, or itself.
    index = 0;
    for (const auto& entry : animals) {
        ConfigReader el(entry.second, elementPath(arrayPath, index++));
        const std::string name = el.text("name");
        AnimalSpecies* eater = getAnimalSpecies(boost::algorithm::trim_copy(name, std::locale()));
        std::cout << "Animal species " << name << " eats: " << "\n" << std::endl;
        for (const auto& item : el.child("edibleFungusSpecies")) {
            const std::string prey = item.second.data();
            std::cout << " - Fungus: " << prey << std::endl;
            FungusSpecies* fungus = getFungusSpecies(prey);
            if (fungus == nullptr) {
                throw speciesError(el, "edibleFungusSpecies", eater->getScientificName(),
                                   "no fungus species is named \"" + prey + "\"");
            }
            eater->addEdibleFungusSpecies(fungus);
        }
        for (const auto& item : el.child("edibleAnimalSpecies")) {
            const std::string prey = item.second.data();
            std::cout << " - Animal: " << prey << std::endl;
            AnimalSpecies* animal = getAnimalSpecies(prey);
            if (animal == nullptr) {
                throw speciesError(el, "edibleAnimalSpecies", eater->getScientificName(),
                                   "no animal species is named \"" + prey + "\"");
            }
            eater->addEdibleAnimalSpecies(animal);
        }
        std::cout << std::endl;
    }

    double total = 0.0;
    for (AnimalSpecies* s : animalSpeciesList) {
        s->setInitialPredationEventsOnOtherSpecies();
    }
    for (AnimalSpecies* s : animalSpeciesList) {
        total += s->getTotalInitialPopulation();
    }
    const int n = static_cast<int>(total);
    if (!animalSpeciesList.empty() && n == 0) {
        throw ConfigError(arrayPath, "Error, the initial densities of all animal species add up to " + toText(total) +
                                         ", which is below 1, so the initial population cannot be scaled. Check "
                                         "forDensitiesEggSize, A, B, forDensitiesGrowth and numberOfInstars ... EXITING");
    }
    for (AnimalSpecies* s : animalSpeciesList) {
        s->scaleInitialPopulation(n);
    }
}

bool World::openAnimalLogsOnce() {
    if (!animalLogsOpened) {
        animalLogsOpened = true;
        animalLogsGood = openAnimalLogs(outputDirectory, geneticsLog, traitsLog);
        if (!animalLogsGood) {
            std::cerr << "Error opening the file." << std::endl;
        }
    }
    return animalLogsGood;
}

void World::initializeAnimals() {
    std::cout << "Giving life to animals... " << std::flush;
    std::vector<Animal*> created;
    std::size_t total = 0;
    for (const AnimalSpecies* species : animalSpeciesList) {
        for (double count : species->getInitialPopulation()) {
            total += static_cast<std::size_t>(std::max(0, static_cast<int>(count)));
        }
    }
    created.reserve(total);
    for (AnimalSpecies* species : animalSpeciesList) {
        const std::vector<double>& population = species->getInitialPopulation();
        for (std::size_t k = 1; k <= population.size(); ++k) {
            const int count = static_cast<int>(population[k - 1]);
            for (int j = 0; j < count; ++j) {
                const int x = randomIndex(static_cast<int>(width));
                const int y = randomIndex(static_cast<int>(length));
                const int z = randomIndex(static_cast<int>(depth));
                TerrainCell* cell = terrain[z][y][x];
                const ChromosomesGenerator& generator = species->getChromosomesGenerator();
                GeneBlock genes(generator.getGenomeBytes());
                generator.drawGenome(genes.data());
                Animal* animal = new Animal(std::move(genes), cell, 0, 0, 0, -1, -1, species,
                                            static_cast<unsigned int>(j % 2), species->getDefaultHuntingMode(),
                                            static_cast<int>(k));
                animal->updateLimits();
                cell->addAnimal(animal);
                created.push_back(animal);
            }
        }
    }

    std::ofstream& genetics = geneticsLog;
    std::ofstream& traits = traitsLog;
    const bool logsOpen = openAnimalLogsOnce();
    if (logsOpen) {
        genetics << "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\t" << "\n";
        traits << "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\tenergy\tgrowth\tpheno\tbody\tassim\tvor\t"
                  "speed\tsearch\tmet\tvorQ10\tspdQ10\tsrchQ10\te_met\t"
               << "\n";
    }
    // Without the log the animals are still prepared below.
    for (Animal* animal : created) {
        animal->interpolateTraits();
        if (logsOpen) {
            animal->printTraits(traits);
        }
        animal->adjustTraits();
        animal->forceMolting();
    }
    // The logs stay open for the run; what the build wrote is on disk now.
    genetics.flush();
    traits.flush();
    std::cout << "DONE" << std::endl;
}
