// The daily cycle. Every phase sweeps all cells in storage order; a cell runs
// all its calls of a phase before the next cell.
#include <iostream>
#include <string>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "numerics/Random.h"
#include "simulation/World.h"
#include "simulation/WorldGuards.h"
#include "terrain/TerrainCell.h"

namespace fs = boost::filesystem;

// Runs days firstDay to days-1 and returns how many days the world now has behind it. A stop
// request returns day+1 at once and skips the final snapshots. An answered hook shrinks days, so
// the loop ends after this day and the final snapshots still follow. Example: with firstDay 0 and
// days 10, an answer on day 3 sets days to 4, saves snapshots labelled day 4 and returns 4. A stop
// on day 3 also returns 4 but saves none.
unsigned int World::evolveWorld(unsigned int days, const RunHooks& hooks, unsigned int firstDay) {
    // A fresh run (firstDay 0) writes the configuration copy, the seed, the summary headers and
    // the initial snapshots; a continued run writes none of these again.
    if (firstDay > 0) {
        // Continued from a checkpoint: the files kept open for the whole run
        // are already open for appending; the matrix is rewritten from the
        // restored counters, as the day before wrote it.
        predationEventsOnOtherSpeciesFilename = outputDirectory + "/Matrices/" + predationEventsOnOtherSpeciesFilename;
        writePredationMatrix();
        files.flushAll();
    } else {
        copyConfiguration();
        files.writeWhole("random_seed", std::to_string(generators.seed()) + "\n");
        writeSummaryHeaders();

        saveWaterSnapshot(outputDirectory + "/Snapshots/Water_initial", 0);
        for (FungusSpecies* s : fungusSpeciesList) {
            saveFungusSpeciesSnapshot(outputDirectory + "/Snapshots/Fungus_initial", 0, *s);
        }
        // The matrix's name becomes a path under Matrices here, before the first day writes it;
        // forEachOutputThrough strips that prefix again to list the file.
        predationEventsOnOtherSpeciesFilename = outputDirectory + "/Matrices/" + predationEventsOnOtherSpeciesFilename;
        files.flushAll();
    }

    for (unsigned int day = firstDay; day < days; ++day) {
        if (schedule == Schedule::PARALLEL) {
            runParallelDay(day, days);
        } else {
            runDay(day, days);
        }
        // Whatever happens later, every file now ends on this day's last line.
        files.flushAll();
        if (hooks.afterDay) {
            hooks.afterDay(*this, day);
        }
        // Checked after afterDay, so a hook that asks to stop still sees the finished, flushed day
        // first.
        if (hooks.stopRequested && hooks.stopRequested()) {
            return day + 1;
        }
        if (hooks.answered && hooks.answered(*this, day)) {
            days = day + 1;  // this day is the last
        }
    }

    // The final snapshots carry the day count, not the last day's index: ten days run give files
    // labelled day 10, while the last periodic ones can be labelled day 9.
    saveSnapshots("Water_final", "Fungus_final", "Animal_final", static_cast<int>(days));
    files.flushAll();
    return days;
}

// The given bytes replace reading the source file in copyConfiguration; the source path is still
// kept for the check against the output copy.
void World::setConfigurationCopy(const std::string& sourcePath, const std::string& bytes) {
    configSourcePath = sourcePath;
    configBytes = bytes;
    configBytesGiven = true;
}

void World::copyConfiguration() {
    // When the output directory holds the configuration itself, copying it
    // onto itself would empty it.
    boost::system::error_code ignored;
    const std::string copy = outputDirectory + "/run_params";
    // With an error code given, a comparison that fails, for instance before the copy exists,
    // yields false instead of throwing, so the copy is then written.
    if (fs::equivalent(configSourcePath, copy, ignored)) {
        return;
    }
    // Written, not copied by the file system, so that it works across
    // file systems and every step is checked.
    files.writeWhole("run_params", configBytesGiven ? configBytes : readWholeFile(configSourcePath));
}

// Only a fresh run writes these headers. The extended header has a day column, one column per
// fungus species and one per life stage for each animal species, in list order, matching the
// columns writeExtendedLine writes on each day's line.
void World::writeSummaryHeaders() {
    std::ostream& dailySummary = files.stream("low_T_dailySummary_w_preds.txt");
    dailySummary << "DAY\tBIOMASS\tPREY_UNBORN\tPREY_ACTIVE\tPREY_STARVED\tPREY_PREDATED\tPREY_REPRODUCING\t"
                    "PREY_SENESCED\tPREDATOR_UNBORN\tPREDATOR_ACTIVE\tPREDATOR_STARVED\tPREDATOR_PREDATED\t"
                    "PREDATOR_REPRODUCING\tPREDATOR_BACKGROUND\tPREDATOR_SENESCED"
                 << "\n";

    std::ostream& extendedSummary = files.stream("low_T_extendedDailySummary_w_preds.txt");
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

    files.stream("populations.csv") << "day,species,stage,count\n";
    files.stream("fungi.csv") << "day,species,biomass\n";
}

// The phase order carries the guards: the tuning pass fills animalGuard before guardBeforeMoving
// raises its fault, and the breeding pass fills it again before guardBeforeWriting. Outputs are
// written before purgeDead, so the census still counts the day's dead, and the matrix is rewritten
// whole after them.
void World::runDay(unsigned int day, unsigned int days) {
    const int d = static_cast<int>(day);
    std::cout << "Running on day " << day << " out of " << days << std::endl;
    hatchAndTune(d);
    growFungi();
    commitFungiSpread();
    applyChemostat(day);
    guardBeforeMoving(*this, animalGuard, d);
    moveAnimals(d);
    feedMetabolizeAndBreed(d);
    guardBeforeWriting(*this, animalGuard, d);
    writeDailyOutputs(d);
    purgeDead();
    writePredationMatrix();
    savePeriodicSnapshots(day);
}

// beginDay must come first: it clears the previous day's fault, steps and counts and maps species
// ids to slots before afterTuning counts each cell's eggs.
void World::hatchAndTune(int day) {
    animalGuard.beginDay(animalSpeciesList);
    sweepCells(cells, stageMask(UNBORN) | stageMask(ACTIVE), [this, day](TerrainCell& cell) {
        cell.activateAnimals(day);
        cell.tuneTraits();
        animalGuard.afterTuning(cell);
    });
}

void World::growFungi() {
    for (TerrainCell* cell : cells) {
        cell->growFungi();
    }
}

// Runs in its own sweep, so every cell has grown before any cell's spread is committed.
void World::commitFungiSpread() {
    for (TerrainCell* cell : cells) {
        cell->commitFungiSpread();
    }
}

// The totals are summed only in threshold mode; with a timelapse they stay zero and chemostatDue
// ignores them. When restoration is due, every cell gets the same increase.
void World::applyChemostat(unsigned int day) {
    double biomass = 0.0;
    double capacity = 0.0;
    if (timelapseForChemostatEffect == 0) {
        for (const TerrainCell* cell : cells) {
            biomass += cell->getTotalFungusBiomass();
            capacity += cell->getWeightedMaximumFungiCapacity();
        }
    }
    if (chemostatDue(day, biomass, capacity)) {
        for (TerrainCell* cell : cells) {
            cell->setFungiFromChemostatEffect(fungusSpeciesList, increaseForChemostatEffect);
        }
    }
}

// Example: a timelapse of 5 restores on days 5, 10 and 15, never on day 0. In threshold mode,
// biomass 30 against capacity 100 with a threshold of 0.5 gives 0.3, so the soil is restored.
bool World::chemostatDue(unsigned int day, double biomass, double capacity) const {
    if (timelapseForChemostatEffect == 0) {
        // Threshold mode: restore when the soil holds too little of its capacity.
        return biomass / capacity < thresholdForChemostatEffect;
    }
    return day != 0 && day % static_cast<unsigned int>(timelapseForChemostatEffect) == 0;
}

// Both maps are built from the cells as they stand before any animal moves, and beginMovement
// hands them over before the sweep; endMovement closes the phase after every cell has moved.
void World::moveAnimals(int day) {
    mateMap.build(cells, getGrid());
    forageMap.begin(cells, getGrid(), fungusSpeciesList);
    beginMovement(mateMap, forageMap);
    sweepCells(cells, stageMask(ACTIVE) | stageMask(REPRODUCING), [day](TerrainCell& cell) { cell.moveAnimals(day); });
    endMovement();
}

namespace {
// Stands in for the logs of a world built without an output directory: its
// failed state tells breeding to log nothing.
std::ostream nullLog(nullptr);
}  // namespace

// The logs are opened once per world; when they are not open, breeding writes to nullLog.
// beginBreeding clears only the fault flag, because a tuning fault would already have been raised
// by guardBeforeMoving.
void World::feedMetabolizeAndBreed(int day) {
    const bool logsOpen = openAnimalLogsOnce();
    std::ostream& genetics = logsOpen ? *geneticsLog : nullLog;
    std::ostream& traits = logsOpen ? *traitsLog : nullLog;
    animalGuard.beginBreeding();
    sweepCells(cells, stageMask(ACTIVE) | stageMask(REPRODUCING), [&](TerrainCell& cell) {
        // The egg count taken before breeding marks where today's eggs start, so afterBreeding
        // checks and counts only those; the older eggs were counted after tuning.
        const std::size_t firstNewEgg = static_cast<const TerrainCell&>(cell).getAnimals(UNBORN).size();
        cell.feedFungivores();
        cell.diePredatorsFromBackground(day);
        cell.assimPredators();
        cell.metabolizeAnimals(day);
        cell.breedAnimals(day, animalSpeciesList, genetics, traits);
        animalGuard.afterBreeding(cell, firstNewEgg);
    });
}

void World::writeDailyOutputs(int day) {
    writeDailyTables(day);
    std::map<const FungusSpecies*, double> fungi;
    std::map<const AnimalSpecies*, std::vector<unsigned int>> animals;
    census(fungi, animals);
    writeDailySummaries(day, fungi, animals);
}

// Extinct species are marked before any table is written. A periodicity of 0 writes no tables, and
// 7 writes them on days 0, 7 and 14, into animals_each_day_end.
void World::writeDailyTables(int day) {
    deleteExtinguishedReproducingAnimals();
    if (animalTablesPeriodicity != 0 && static_cast<unsigned int>(day) % animalTablesPeriodicity == 0) {
        printAnimalsAlongCells(day, 1);
    }
}

void World::writeDailySummaries(int day, std::map<const FungusSpecies*, double>& fungi,
                                std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) {
    writeExtendedLine(files.stream("low_T_extendedDailySummary_w_preds.txt"), day, fungi, animals);
    writeTidyTables(day, fungi, animals);
    living.clear();
    for (const AnimalSpecies* s : animalSpeciesList) {
        const std::vector<unsigned int>& counts = animals[s];
        // Eggs, active and reproducing animals per species, widened before adding so that three
        // unsigned counts cannot wrap.
        living.push_back(static_cast<unsigned long long>(counts[UNBORN]) + counts[ACTIVE] + counts[REPRODUCING]);
    }
}

void World::purgeDead() {
    sweepCells(cells, DEAD_STAGES, [](TerrainCell& cell) { cell.purgeDeadAnimals(); });
}

void World::writePredationMatrix() {
    files.writeWholeAt(predationEventsOnOtherSpeciesFilename,
                     [this](std::ostream& out) { printPredationEventsOnOtherSpeciesMatrix(out); });
}

// Days are counted from one here: a periodicity of 5 saves after days 4, 9 and 14, labelled with
// those indices.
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

// Finds each species not yet extinguished that has no active animal or egg in any cell, stopping
// its scan at the first cell that has one. Only then are its reproducing animals deleted from
// every cell and the species marked, so later days skip it.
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
