// The output directory and every result file except the daily summaries'
// headers, which the daily cycle writes.
#include <charconv>
#include <cstdint>
#include <iostream>

#include <boost/filesystem.hpp>

#include "io/Csv.h"
#include "organisms/Animal.h"
#include "simulation/World.h"
#include "terrain/TerrainCell.h"

namespace fs = boost::filesystem;

namespace {
// Creates a directory with its missing parents. An existing directory is
// left alone without asking the library, which rejects paths such as "."
// or "out/.".
void ensureDirectory(const std::string& path) {
    if (!fs::is_directory(path)) {
        fs::create_directories(path);
    }
}

// The k-th name labels stage k in populations.csv; stage must be below NUMBER_OF_LIFE_STAGES.
const char* lifeStageName(unsigned int stage) {
    static const char* const names[NUMBER_OF_LIFE_STAGES] = {"UNBORN",      "ACTIVE",     "STARVED", "PREDATED",
                                                             "REPRODUCING", "BACKGROUND", "SENESCED"};
    return names[stage];
}

// The shortest text that reads back as the same double.
std::string shortestText(double value) {
    // std::to_chars with no format and no precision gives the shortest form that reads back
    // exactly, and 32 bytes hold that form for any double.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
}  // namespace

// files.reset comes first, so the file set points at the new directory. The per-day table
// directories are removed and created again and the two animal logs are deleted, so nothing from
// an earlier run in this directory remains. The logs are then only registered with files.note.
void World::setOutputDirectory(std::string directory) {
    outputDirectory = directory;
    files.reset(outputDirectory);
    ensureDirectory(outputDirectory);
    ensureDirectory(outputDirectory + "/Snapshots");
    ensureDirectory(outputDirectory + "/Matrices");
    for (const char* name : {"/animals_each_day_start", "/animals_each_day_end", "/animals_each_day_voracities",
                             "/animals_each_day_encounterProbabilities", "/animals_each_day_predationProbabilities"}) {
        fs::remove_all(outputDirectory + name);
        ensureDirectory(outputDirectory + name);
    }
    fs::remove(outputDirectory + "/animal_genetics.txt");
    fs::remove(outputDirectory + "/animal_constitutive_traits.txt");
    // Started again by the initial population, appended to by breeding.
    files.note("animal_genetics.txt");
    if (traitLog) {
        files.note("animal_constitutive_traits.txt");
    }
}

// Moment 0 writes to animals_each_day_start and any other moment to animals_each_day_end; day 7
// with moment 1 gives animals_each_day_end/animals_day_7.txt.
void World::printAnimalsAlongCells(int day, int moment) const {
    const std::string name = std::string(moment == 0 ? "animals_each_day_start/" : "animals_each_day_end/") +
                             "animals_day_" + std::to_string(day) + ".txt";
    files.writeWhole(name, [this](std::ostream& out) { printAnimalTable(out); });
}

// Each cell appends its rows, and once the text reaches CHUNK it is written out and cleared.
// Memory therefore holds about one chunk plus the rows of the cell that crossed it. The last write
// sends whatever remains, possibly nothing.
void World::printAnimalTable(std::ostream& out) const {
    // Formatted into one buffer, written 256 KB at a time: a large soil's
    // table never sits whole in memory, and a small buffer costs few fresh pages.
    constexpr std::size_t CHUNK = 256u << 10;
    std::string text;
    text.reserve(CHUNK + 4096);
    text += "id\tspecies\tx\ty\tz\tstate\tinstar\tpheno_ini\tdate_egg\tage_first_rep\trep_count\tfecundity\tdate_death\t"
            "g_numb_prt1\tg_numb_prt2\tID_prt1\tID_prt2\tencounters_pred\tglobal_pred_encs\tdays_digest\tenergy\t"
            "growth\tpheno\tbody\tassim\tvor\tspeed\tsearch\tmet\tvorQ10\tspdQ10\tsrchQ10\te_met\n";
    sweepCells(cells, ALL_STAGES, [&](const TerrainCell& cell) {
        cell.appendAnimals(text);
        if (text.size() >= CHUNK) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    });
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Every species gets an entry, zero or all zeros, so a species absent from every cell still
// appears in the lines, and at() in writeTidyTables always finds it.
void World::emptyCensus(std::map<const FungusSpecies*, double>& fungi,
                        std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) const {
    for (const FungusSpecies* s : fungusSpeciesList) {
        fungi[s] = 0.0;
    }
    for (const AnimalSpecies* s : animalSpeciesList) {
        animals[s] = std::vector<unsigned int>(NUMBER_OF_LIFE_STAGES, 0);
    }
}

void World::census(std::map<const FungusSpecies*, double>& fungi,
                   std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) const {
    emptyCensus(fungi, animals);
    sweepCells(cells, ALL_STAGES, [&](const TerrainCell& cell) {
        cell.updateWorldFungiBiomassAndAnimalsPopulation(fungi, animals);
    });
}

// Makes its own census, whereas the daily cycle shares one census between writeExtendedLine and
// writeTidyTables.
void World::printExtendedDailySummary(std::ostream& out, int day) const {
    std::map<const FungusSpecies*, double> fungi;
    std::map<const AnimalSpecies*, std::vector<unsigned int>> animals;
    census(fungi, animals);
    writeExtendedLine(out, day, fungi, animals);
}

// Columns follow the header from writeSummaryHeaders: the day, each fungus biomass, then each
// animal species' counts by stage, each value followed by a tab.
void World::writeExtendedLine(std::ostream& out, int day, std::map<const FungusSpecies*, double>& fungi,
                              std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) const {
    out << day << "\t";
    for (const FungusSpecies* s : fungusSpeciesList) {
        out << fungi[s] << "\t";
    }
    for (const AnimalSpecies* s : animalSpeciesList) {
        for (unsigned int count : animals[s]) {
            out << count << "\t";
        }
    }
    out << "\n";
}

// Writes one row per animal species and stage and one per fungus species, for example
// 3,name,ACTIVE,12. Names pass through csvField and biomass through shortestText, so each value
// reads back exactly.
void World::writeTidyTables(int day, const std::map<const FungusSpecies*, double>& fungi,
                            const std::map<const AnimalSpecies*, std::vector<unsigned int>>& animals) {
    std::ostream& populations = files.stream("populations.csv");
    for (const AnimalSpecies* s : animalSpeciesList) {
        const std::string species = csvField(s->getScientificName());
        const std::vector<unsigned int>& counts = animals.at(s);
        for (unsigned int k = 0; k < NUMBER_OF_LIFE_STAGES; ++k) {
            populations << day << ',' << species << ',' << lifeStageName(k) << ',' << counts[k] << '\n';
        }
    }
    std::ostream& biomass = files.stream("fungi.csv");
    for (const FungusSpecies* s : fungusSpeciesList) {
        biomass << day << ',' << csvField(s->getScientificName()) << ',' << shortestText(fungi.at(s)) << '\n';
    }
}

// A copy of the counts set by the most recent writeDailySummaries.
std::vector<unsigned long long> World::livingAnimalsPerSpecies() const { return living; }

// Rows are predators and columns are prey, both in list order. Each entry is the predator's count
// for that prey, looked up with at() by the prey's id.
void World::printPredationEventsOnOtherSpeciesMatrix(std::ostream& out) const {
    out << "\t";
    for (const AnimalSpecies* s : animalSpeciesList) {
        out << s->getScientificName() << "\t";
    }
    out << "\n";
    for (const AnimalSpecies* predator : animalSpeciesList) {
        out << predator->getScientificName() << "\t";
        for (const AnimalSpecies* prey : animalSpeciesList) {
            out << predator->getPredationEventsOnOtherSpecies().at(prey->getID()) << "\t";
        }
        out << "\n";
    }
}

namespace {
// Blanks in a species name would make awkward file names; only the file
// name is changed, so a directory with blanks in it still receives the file.
std::string snapshotPath(const std::string& prefix, const std::string& speciesName, int day) {
    // Example: prefix "a b/Snapshots/Fungus", name "X y" and day 3 give "a
    // b/Snapshots/Fungus_X_y_day_3.dat"; the blank in the directory stays.
    std::string path = prefix + "_" + speciesName + "_day_" + std::to_string(day) + ".dat";
    const std::size_t slash = path.find_last_of('/');
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); ++i) {
        if (path[i] == ' ') {
            path[i] = '_';
        }
    }
    return path;
}

// Writes one 4-byte value per cell, in storage order, reporting progress on
// standard output. The file appears whole or not at all.
template <typename T, typename ValueOf>
void writeSnapshot(RunFiles& files, const std::string& label, const std::string& path,
                   const std::vector<TerrainCell*>& cells, ValueOf valueOf) {
    // Values are gathered before writing and written raw, in the machine's byte order. If the
    // write throws, the progress line is ended before rethrowing, so later output starts on a
    // fresh line.
    std::cout << "Saving " << label << " as " << path << "... ";
    std::vector<T> values;
    values.reserve(cells.size());
    for (const TerrainCell* cell : cells) {
        values.push_back(valueOf(*cell));
    }
    try {
        files.writeWholeAt(path, [&values](std::ostream& out) {
            out.write(reinterpret_cast<const char*>(values.data()),
                      static_cast<std::streamsize>(values.size() * sizeof(T)));
        });
    } catch (...) {
        std::cout << std::endl;
        throw;
    }
    std::cout << "DONE" << std::endl;
}
}  // namespace

// Water snapshots skip snapshotPath: the name holds no species, so the prefix is used as given.
void World::saveWaterSnapshot(const std::string& prefix, int day) const {
    writeSnapshot<float>(files, "Water volume", prefix + "_day_" + std::to_string(day) + ".dat", cells,
                         [](const TerrainCell& cell) { return cell.getWater(); });
}

void World::saveFungusSpeciesSnapshot(const std::string& prefix, int day, FungusSpecies& species) const {
    writeSnapshot<float>(files, "Fungus", snapshotPath(prefix, species.getScientificName(), day), cells,
                         [&species](const TerrainCell& cell) { return cell.getFungusBiomass(species); });
}

void World::saveAnimalSpeciesSnapshot(const std::string& prefix, int day, AnimalSpecies& species) const {
    // A species that started with no animals gets no snapshot; forEachOutputThrough applies the
    // same test.
    if (!(species.getTotalInitialPopulation() > 0)) {
        return;
    }
    writeSnapshot<std::uint32_t>(files, "Animal", snapshotPath(prefix, species.getScientificName(), day), cells,
                                 [&species](const TerrainCell& cell) {
                                     return static_cast<std::uint32_t>(cell.getLifeStagePopulation(ACTIVE, species));
                                 });
}

// Visits each file a run through `day` is expected to have written, passing true for the six files
// written to across days and false for the rest. The periodic tests repeat those of
// writeDailyTables and savePeriodicSnapshots, so the two lists must change together.
void World::forEachOutputThrough(unsigned int day, const std::function<void(const std::string&, bool)>& visit) const {
    for (const char* name : {"low_T_dailySummary_w_preds.txt", "low_T_extendedDailySummary_w_preds.txt",
                             "animal_genetics.txt", "animal_constitutive_traits.txt", "populations.csv", "fungi.csv"}) {
        visit(name, true);
    }
    visit("random_seed", false);
    visit("Snapshots/Water_initial_day_0.dat", false);
    for (const FungusSpecies* s : fungusSpeciesList) {
        visit(snapshotPath("Snapshots/Fungus_initial", s->getScientificName(), 0), false);
    }
    // The matrix's name is made whole when the days start.
    visit("Matrices/" + relativeTo(outputDirectory + "/Matrices", predationEventsOnOtherSpeciesFilename), false);
    // Covers days 0 through day, inclusive.
    for (unsigned int d = 0; d <= day; ++d) {
        if (animalTablesPeriodicity != 0 && d % animalTablesPeriodicity == 0) {
            visit("animals_each_day_end/animals_day_" + std::to_string(d) + ".txt", false);
        }
        if (saveIntermidiateVolumes && saveIntermidiateVolumesPeriodicity > 0 &&
            (d + 1) % static_cast<unsigned int>(saveIntermidiateVolumesPeriodicity) == 0) {
            visit("Snapshots/Water_day_" + std::to_string(d) + ".dat", false);
            for (const FungusSpecies* s : fungusSpeciesList) {
                visit(snapshotPath("Snapshots/Fungus", s->getScientificName(), static_cast<int>(d)), false);
            }
            for (const AnimalSpecies* s : animalSpeciesList) {
                if (s->getTotalInitialPopulation() > 0) {
                    visit(snapshotPath("Snapshots/Animal", s->getScientificName(), static_cast<int>(d)), false);
                }
            }
        }
    }
}

// Unlike setOutputDirectory, this creates and removes nothing. The animal log state is cleared so
// that openAnimalLogsOnce opens the logs again, and each named file is registered with files.note.
void World::adoptOutputDirectory(const std::string& directory, const std::vector<std::string>& fileNames) {
    outputDirectory = directory;
    files.reset(directory);
    animalLogsOpened = false;
    animalLogsGood = false;
    geneticsLog = nullptr;
    traitsLog = nullptr;
    for (const std::string& name : fileNames) {
        files.note(name);
    }
}
