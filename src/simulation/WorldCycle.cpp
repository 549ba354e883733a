// The daily cycle. Every phase sweeps all cells in storage order; a cell runs
// all its calls of a phase before the next cell.
#include <fstream>
#include <iostream>

#include <boost/filesystem.hpp>

#include "numerics/Random.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

namespace fs = boost::filesystem;

unsigned int World::evolveWorld(unsigned int days, const RunHooks& hooks, unsigned int firstDay) {
    const bool resuming = firstDay > 0;
    const std::string extendedSummaryPath = outputDirectory + "/low_T_extendedDailySummary_w_preds.txt";
    if (resuming) {
        std::ofstream extendedSummary(extendedSummaryPath, std::ios::app);
        if (!extendedSummary) {
            std::cerr << "Error opening the file." << std::endl;
        }
        predationEventsOnOtherSpeciesFilename = outputDirectory + "/Matrices/" + predationEventsOnOtherSpeciesFilename;
        writePredationMatrix();
        return runDays(firstDay, days, hooks, extendedSummary);
    }
    // The outcome of the copy does not matter to the run. When the output
    // directory is the working directory the file is already there, and
    // copying it onto itself would empty it.
    boost::system::error_code ignored;
    const std::string copy = outputDirectory + "/run_params";
    if (!fs::equivalent("run_params", copy, ignored)) {
        fs::copy_file("run_params", copy, fs::copy_option::overwrite_if_exists, ignored);
    }
    {
        std::ofstream seed(outputDirectory + "/random_seed", std::ios::trunc);
        if (seed) {
            seed << currentRandomSeed() << "\n";
        } else {
            std::cerr << "Error opening the file." << std::endl;
        }
    }

    std::ofstream dailySummary(outputDirectory + "/low_T_dailySummary_w_preds.txt", std::ios::trunc);
    if (dailySummary) {
        dailySummary << "DAY\tBIOMASS\tPREY_UNBORN\tPREY_ACTIVE\tPREY_STARVED\tPREY_PREDATED\tPREY_REPRODUCING\t"
                        "PREY_SENESCED\tPREDATOR_UNBORN\tPREDATOR_ACTIVE\tPREDATOR_STARVED\tPREDATOR_PREDATED\t"
                        "PREDATOR_REPRODUCING\tPREDATOR_BACKGROUND\tPREDATOR_SENESCED"
                     << "\n";
        // Written once; a checkpoint records its size.
        dailySummary.flush();
    } else {
        std::cerr << "Error opening the file." << std::endl;
    }

    std::ofstream extendedSummary(extendedSummaryPath, std::ios::trunc);
    if (extendedSummary) {
        extendedSummary << "day\t";
        for (const FungusSpecies* s : fungusSpeciesList) {
            extendedSummary << s->getScientificName() << "_biomass\t";
        }
        for (const AnimalSpecies* s : animalSpeciesList) {
            for (unsigned int k = 0; k < NUMBER_OF_LIFE_STAGES; ++k) {
                extendedSummary << s->getScientificName() << "_" << k << "\t";
            }
        }
        extendedSummary << "\n";
    } else {
        std::cerr << "Error opening the file." << std::endl;
    }

    saveWaterSnapshot(outputDirectory + "/Snapshots/Water_initial", 0);
    for (FungusSpecies* s : fungusSpeciesList) {
        saveFungusSpeciesSnapshot(outputDirectory + "/Snapshots/Fungus_initial", 0, *s);
    }
    predationEventsOnOtherSpeciesFilename = outputDirectory + "/Matrices/" + predationEventsOnOtherSpeciesFilename;

    return runDays(0, days, hooks, extendedSummary);
}

unsigned int World::runDays(unsigned int firstDay, unsigned int days, const RunHooks& hooks,
                            std::ofstream& extendedSummary) {
    for (unsigned int day = firstDay; day < days; ++day) {
        runDay(day, days, extendedSummary);
        // A checkpoint records the file's size, so the day's line must be on disk.
        extendedSummary.flush();
        if (hooks.afterDay) {
            hooks.afterDay(*this, day);
        }
        if (hooks.stopRequested && hooks.stopRequested()) {
            return day + 1;
        }
    }

    saveSnapshots("Water_final", "Fungus_final", "Animal_final", static_cast<int>(days));
    return days;
}

void World::runDay(unsigned int day, unsigned int days, std::ostream& extendedSummary) {
    const int d = static_cast<int>(day);
    std::cout << "Running on day " << day << " out of " << days << std::endl;
    hatchAndTune(d);
    growFungi();
    commitFungiSpread();
    applyChemostat(day);
    moveAnimals(d);
    feedMetabolizeAndBreed(d);
    writeDailyOutputs(d, extendedSummary);
    purgeDead();
    writePredationMatrix();
    savePeriodicSnapshots(day);
}

void World::hatchAndTune(int day) {
    for (TerrainCell* cell : cells) {
        cell->activateAnimals(day);
        cell->tuneTraits();
    }
}

void World::growFungi() {
    for (TerrainCell* cell : cells) {
        cell->growFungi();
    }
}

void World::commitFungiSpread() {
    for (TerrainCell* cell : cells) {
        cell->commitFungiSpread();
    }
}

void World::applyChemostat(unsigned int day) {
    bool due;
    if (timelapseForChemostatEffect == 0) {
        // Threshold mode: restore when the soil holds too little of its capacity.
        double biomass = 0.0;
        double capacity = 0.0;
        for (const TerrainCell* cell : cells) {
            biomass += cell->getTotalFungusBiomass();
            capacity += cell->getWeightedMaximumFungiCapacity();
        }
        due = biomass / capacity < thresholdForChemostatEffect;
    } else {
        due = day != 0 && day % static_cast<unsigned int>(timelapseForChemostatEffect) == 0;
    }
    if (due) {
        for (TerrainCell* cell : cells) {
            cell->setFungiFromChemostatEffect(fungusSpeciesList, increaseForChemostatEffect);
        }
    }
}

void World::moveAnimals(int day) {
    for (TerrainCell* cell : cells) {
        cell->moveAnimals(day);
    }
}

void World::feedMetabolizeAndBreed(int day) {
    for (TerrainCell* cell : cells) {
        cell->feedFungivores();
        cell->diePredatorsFromBackground(day);
        cell->assimPredators();
        cell->metabolizeAnimals(day);
        cell->breedAnimals(day, outputDirectory);
    }
}

void World::writeDailyOutputs(int day, std::ostream& extendedSummary) {
    deleteExtinguishedReproducingAnimals();
    printAnimalsAlongCells(day, 1);
    if (extendedSummary) {
        printExtendedDailySummary(extendedSummary, day);
    }
}

void World::purgeDead() {
    for (TerrainCell* cell : cells) {
        cell->purgeDeadAnimals();
    }
}

void World::writePredationMatrix() const {
    std::ofstream out(predationEventsOnOtherSpeciesFilename, std::ios::trunc);
    if (!out) {
        std::cerr << "Error opening the file." << std::endl;
        return;
    }
    printPredationEventsOnOtherSpeciesMatrix(out);
}

void World::savePeriodicSnapshots(unsigned int day) {
    if (saveIntermidiateVolumes && (day + 1) % static_cast<unsigned int>(saveIntermidiateVolumesPeriodicity) == 0) {
        saveSnapshots("Water", "Fungus", "Animal", static_cast<int>(day));
    }
}

void World::saveSnapshots(const std::string& water, const std::string& fungus, const std::string& animal, int day) {
    const std::string directory = outputDirectory + "/Snapshots/";
    saveWaterSnapshot(directory + water, day);
    for (FungusSpecies* s : fungusSpeciesList) {
        saveFungusSpeciesSnapshot(directory + fungus, day, *s);
    }
    for (AnimalSpecies* s : animalSpeciesList) {
        saveAnimalSpeciesSnapshot(directory + animal, day, *s);
    }
}

void World::deleteExtinguishedReproducingAnimals() {
    std::vector<AnimalSpecies*> extinct;
    for (AnimalSpecies* s : animalSpeciesList) {
        if (s->isExtinguished()) {
            continue;
        }
        unsigned int alive = 0;
        for (const TerrainCell* cell : cells) {
            alive += cell->getLifeStagePopulation(ACTIVE, *s) + cell->getLifeStagePopulation(UNBORN, *s);
            if (alive > 0) {
                break;
            }
        }
        if (alive == 0) {
            extinct.push_back(s);
        }
    }
    for (AnimalSpecies* s : extinct) {
        for (TerrainCell* cell : cells) {
            cell->deleteExtinguishedReproducingAnimals(*s);
        }
        s->setExtinguished(true);
    }
}
