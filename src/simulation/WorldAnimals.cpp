// Animal species from run_params, and the initial population.
#include <algorithm>
#include <cstdint>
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
#include "simulation/SpeciesConfig.h"
#include "numerics/TextFormat.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

using boost::property_tree::ptree;

namespace {
// Returns the error instead of throwing it, so each caller writes the throw itself. The same
// el.path(key) is the error's path and is also quoted in the message, which names the species.
ConfigError speciesError(const ConfigReader& el, const std::string& key, const std::string& species,
                         const std::string& what) {
    return ConfigError(el.path(key), "Error, " + what + " in animal species " + species + " (\"" + el.path(key) +
                                         "\") ... EXITING");
}
}  // namespace

// Builds one species from a single array element and adds it to the world. readAnimalSpeciesConfig
// gets the names of species already in animalSpeciesList, so it sees only the elements read before
// this one.
void World::readAnimalSpecies(const ConfigReader& el) {
    std::vector<std::string> names;
    for (const AnimalSpecies* s : animalSpeciesList) {
        names.push_back(s->getScientificName());
    }
    // Read and checked in full before the species is built.
    const AnimalSpeciesConfig c = readAnimalSpeciesConfig(el, names);

    // The unique_ptr frees the species if any call below throws. release() comes only after
    // addAnimalSpecies, so a species that has been added is not deleted here.
    std::unique_ptr<AnimalSpecies> species(
        new AnimalSpecies(c.name, c.numberOfTraits, c.numberOfLoci, c.numberOfAlleles, c.restrict, c.traitsPerModule, generators));
    std::cout << "Read Animal Species. Scientific name: " << c.name << std::endl;
    species->setDefaultHuntingMode(c.huntingMode);

    // add[o] is paired with c.traitObjects[o] by index, so traitObjects must hold minimums,
    // maximums, minimum limits and maximum limits in that order. Each map entry passes a trait
    // name and its value.
    void (AnimalSpecies::*const add[4])(const std::string&, double) = {
        &AnimalSpecies::addTraitMin, &AnimalSpecies::addTraitMax, &AnimalSpecies::addTraitMinLimit,
        &AnimalSpecies::addTraitMaxLimit};
    for (int o = 0; o < 4; ++o) {
        for (const auto& member : c.traitObjects[o]) {
            ((*species).*(add[o]))(member.first, member.second);
        }
    }
    // Runs only after all four kinds of trait bound have been added by the loop above.
    species->computeRestrictedTraits();

    // Each value comes from c.scalar under the key written beside its setter. numberOfInstars and
    // maxReproductionEvents come from their own fields of the config instead.
    species->setCorrelationCoeficientRHO(c.scalar("correlationCoeficientRHO"));
    species->setDeadlyTank(c.scalar("deadlyTank"));
    species->setAssignedForGrowth(c.scalar("assignedForGrowth"));
    species->setNumberOfInstars(c.numberOfInstars);
    species->setPercentOfTimeSinceLastInstar(c.scalar("percentOfTimeSinceLastInstar"));
    species->setMinRandomForPredation(c.scalar("minRandomForPredation"));
    species->setMaxRandomForPredation(c.scalar("maxRandomForPredation"));
    species->setMinRandomForEncounters(c.scalar("minRandomForEncounters"));
    species->setMaxRandomForEncounters(c.scalar("maxRandomForEncounters"));
    species->setMinCondition(c.scalar("minCondition"));
    species->setMaxEncountersT(c.scalar("maxEncountersT"));
    species->setMaxSearchAreaT(c.scalar("maxSearchAreaT"));
    species->setMeanSizeHunted(c.scalar("meanSizeHunted"));
    species->setSdSizeHunted(c.scalar("sdSizeHunted"));
    species->setMeanVorHunted(c.scalar("meanVorHunted"));
    species->setSdVorHunted(c.scalar("sdVorHunted"));
    species->setMeanSpdHunted(c.scalar("meanSpdHunted"));
    species->setSdSpdHunted(c.scalar("sdSpdHunted"));
    species->setMeanSizeHunter(c.scalar("meanSizeHunter"));
    species->setSdSizeHunter(c.scalar("sdSizeHunter"));
    species->setMeanVorHunter(c.scalar("meanVorHunter"));
    species->setSdVorHunter(c.scalar("sdVorHunter"));
    species->setMeanSpdHunter(c.scalar("meanSpdHunter"));
    species->setSdSpdHunter(c.scalar("sdSpdHunter"));
    species->setMeanSearchAreaHunter(c.scalar("meanSearchAreaHunter"));
    species->setSdSearchAreaHunter(c.scalar("sdSearchAreaHunter"));
    species->setMeanSizeXSize(c.scalar("meanSizeXSize"));
    species->setSdSizeXSize(c.scalar("sdSizeXSize"));
    species->setMeanVorXVor(c.scalar("meanVorXVor"));
    species->setSdVorXVor(c.scalar("sdVorXVor"));
    species->setMeanSpdRatio(c.scalar("meanSpdRatio"));
    species->setSdSpdRatio(c.scalar("sdSpdRatio"));
    species->setMeanSizeRatio(c.scalar("meanSizeRatio"));
    species->setSdSizeRatio(c.scalar("sdSizeRatio"));
    species->setQ10phenology(c.scalar("Q10phenology"));
    species->setQ10digestion(c.scalar("Q10digestion"));
    species->setA(c.scalar("A"));
    species->setB(c.scalar("B"));
    species->setForDensitiesGrowth(c.scalar("forDensitiesGrowth"));
    species->setForDensitiesEggSize(c.scalar("forDensitiesEggSize"));
    species->setEcosystemSize(c.scalar("ecosystemSize"));
    species->setMaxVoracityT(c.scalar("maxVoracityT"));
    species->setKeepForSurv(c.scalar("keepForSurv"));
    species->setMaxReproductionEvents(c.maxReproductionEvents);
    species->setAssignedForReproduction(c.scalar("assignedForReproduction"));
    species->setForControlingDryBodyMass(c.scalar("forControlingDryBodyMass"));
    species->setProbabilityDeathFromBackground(c.scalar("probabilityDeathFromBackground"));
    // Comes after every setter. readAnimalSpeciesFromJSON sums the densities it fills, and that
    // error names forDensitiesEggSize, A, B, forDensitiesGrowth and numberOfInstars, all of which
    // are set above.
    species->setInitialPopulation();
    addAnimalSpecies(species.get());
    species.release();
}

// Makes two passes over world.life.animals: the first builds every species and the second adds
// each one's diet. All initial populations are then scaled against one shared total. The running
// index gives each element its own path for error messages.
void World::readAnimalSpeciesFromJSON(const ConfigReader& root) {
    const std::string arrayPath = "world.life.animals";
    const ptree& animals = root.child(arrayPath);

    std::size_t index = 0;
    for (const auto& entry : animals) {
        readAnimalSpecies(root.part(entry.second, elementPath(arrayPath, index++)));
    }
    std::cout << std::endl;

    // Diets are resolved once every species exists, so a species may eat one
    // listed after it, or itself.
    index = 0;
    for (const auto& entry : animals) {
        const ConfigReader el = root.part(entry.second, elementPath(arrayPath, index++));
        const std::string name = el.text("name");
        // The eater's name is trimmed before the lookup; the prey names below are looked up
        // exactly as written.
        AnimalSpecies* eater = getAnimalSpecies(boost::algorithm::trim_copy(name, std::locale()));
        std::cout << "Animal species " << name << " eats: " << "\n" << std::endl;
        for (const auto& item : el.child("edibleFungusSpecies")) {
            const std::string prey = item.second.data();
            std::cout << " - Fungus: " << prey << std::endl;
            FungusSpecies* fungus = getFungusSpecies(prey);
            // An unknown prey name stops the build with the path of the edibleFungusSpecies key
            // and the name that was not found.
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
        // Predation events on other species are set only now, once every diet is complete.
        s->setInitialPredationEventsOnOtherSpecies();
    }
    for (AnimalSpecies* s : animalSpeciesList) {
        total += s->getTotalInitialPopulation();
    }
    // The cast truncates, so totals of 0.3 and 0.99 both give n = 0, and 41.8 gives 41.
    const int n = static_cast<int>(total);
    // An empty species list also gives n = 0, but raises no error and nothing is scaled.
    if (!animalSpeciesList.empty() && n == 0) {
        throw ConfigError(arrayPath, "Error, the initial densities of all animal species add up to " + toText(total) +
                                         ", which is below 1, so the initial population cannot be scaled. Check "
                                         "forDensitiesEggSize, A, B, forDensitiesGrowth and numberOfInstars ... EXITING");
    }
    for (AnimalSpecies* s : animalSpeciesList) {
        s->scaleInitialPopulation(n);
    }
}

// Opens both animal logs on the first call that has an output directory, then returns
// animalLogsGood. Later calls return the stored flag without opening anything. With an empty
// outputDirectory nothing is opened and the flag is returned as it stands.
bool World::openAnimalLogsOnce() {
    // A world built by hand without an output directory keeps no logs.
    if (!animalLogsOpened && !outputDirectory.empty()) {
        animalLogsOpened = true;
        geneticsLog = &files.stream("animal_genetics.txt", true);
        // Switched off (simulation.traitLog), the log is a stream that takes nothing.
        traitsLog = traitLog ? &files.stream("animal_constitutive_traits.txt", true) : &noTraitLog;
        animalLogsGood = true;
    }
    return animalLogsGood;
}

// Places every initial animal in a random cell, registers the animals with their cells, writes the
// log headers, then sets each animal's traits. Position and genome are drawn animal by animal, so
// reordering these draws changes every later draw for a given seed.
void World::initializeAnimals() {
    std::cout << "Giving life to animals... " << std::flush;
    std::vector<Animal*> created;
    std::size_t total = 0;
    for (const AnimalSpecies* species : animalSpeciesList) {
        for (double count : species->getInitialPopulation()) {
            // Counts are truncated and negative ones clamp to 0, which matches the loop below,
            // where a negative count makes no animal. For example, {3.7, 2.2} reserves 5.
            total += static_cast<std::size_t>(std::max(0, static_cast<int>(count)));
        }
    }
    created.reserve(total);
    for (AnimalSpecies* species : animalSpeciesList) {
        const std::vector<double>& population = species->getInitialPopulation();
        // k is 1-based and is passed to each Animal as its last argument, so entry 0 of the vector
        // gives k = 1.
        for (std::size_t k = 1; k <= population.size(); ++k) {
            const int count = static_cast<int>(population[k - 1]);
            for (int j = 0; j < count; ++j) {
                // x, y and z are drawn in that order from width, length and depth, while terrain
                // is indexed [z][y][x].
                const int x = randomIndex(generators, static_cast<int>(width));
                const int y = randomIndex(generators, static_cast<int>(length));
                const int z = randomIndex(generators, static_cast<int>(depth));
                TerrainCell* cell = terrain[z][y][x];
                const ChromosomesGenerator& generator = species->getChromosomesGenerator();
                // The genome buffer comes from the world's pool, sized as the species' generator
                // reports, and drawGenome then fills it from the shared generators.
                GeneBlock genes(generator.getGenomeBytes(), 0, GeneAllocator(&pool));
                generator.drawGenome(genes.data(), generators);
                // The Animal itself is also placed in the pool. j % 2 alternates 0 and 1 across
                // the animals of one population entry.
                Animal* animal = new (pool) Animal(std::move(genes), cell, 0, 0, 0, -1, -1, species,
                                            static_cast<unsigned int>(j % 2), species->getDefaultHuntingMode(),
                                            static_cast<int>(k));
                animal->updateLimits();
                created.push_back(animal);
            }
        }
    }
    // The cells take their animals once all are drawn, in the same order as
    // they were created; each container is sized once, so no container grows
    // and leaves freed blocks behind (a large soil has millions of them).
    std::vector<std::uint32_t> perCell(static_cast<std::size_t>(width) * length * depth, 0);
    // Flattens a cell's coordinates as (z * length + y) * width + x. With width 4 and length 3,
    // the cell at x 1, y 2, z 1 gets (3 + 2) * 4 + 1 = 21.
    const auto slot = [this](const TerrainCell* c) {
        return (static_cast<std::size_t>(c->getZ()) * length + static_cast<std::size_t>(c->getY())) * width +
               static_cast<std::size_t>(c->getX());
    };
    for (const Animal* animal : created) {
        perCell[slot(animal->getCell())] += 1;
    }
    for (unsigned int z = 0; z < depth; ++z) {
        for (unsigned int y = 0; y < length; ++y) {
            for (unsigned int x = 0; x < width; ++x) {
                TerrainCell* cell = terrain[z][y][x];
                // Only cells that received animals reserve space, and each reserves exactly its
                // count in the UNBORN list.
                if (perCell[slot(cell)] > 0) {
                    cell->reserveAnimals(UNBORN, perCell[slot(cell)]);
                }
            }
        }
    }
    // Animals are added in creation order, so each cell holds its animals in the order they were
    // drawn.
    for (Animal* animal : created) {
        animal->getCell()->addAnimal(animal);
    }

    const bool logsOpen = openAnimalLogsOnce();
    if (logsOpen) {
        *geneticsLog << "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\t" << "\n";
        *traitsLog << "id\tspecies\tg_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\tenergy\tgrowth\tpheno\tbody\tassim\tvor\t"
                  "speed\tsearch\tmet\tvorQ10\tspdQ10\tsrchQ10\te_met\t"
               << "\n";
    }
    // Without the log the animals are still prepared below.
    for (Animal* animal : created) {
        // Traits are printed between interpolateTraits and adjustTraits, so the trait log shows
        // the interpolated values before any adjustment.
        animal->interpolateTraits();
        // traitLog is checked as well, so printTraits does no work when the log is the stream that
        // takes nothing.
        if (logsOpen && traitLog) {
            animal->printTraits(*traitsLog);
        }
        animal->adjustTraits();
        animal->forceMolting();
    }
    // The logs stay open for the run; what the build wrote is on disk now.
    if (logsOpen) {
        geneticsLog->flush();
        traitsLog->flush();
    }
    std::cout << "DONE" << std::endl;
}
