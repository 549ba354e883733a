#include "app/DiskEstimate.h"

#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

#include "app/Overrides.h"
#include "simulation/ConfigReader.h"

using boost::property_tree::ptree;

namespace {
// Measured on the shipped example: the characters of a row without the
// species name (numbers printed with six digits), and of the checkpoint.
constexpr double kTableRow = 155;
constexpr double kTableHeader = 260;
constexpr double kTraitsRow = 127;
constexpr double kGeneticsRow = 30;
constexpr double kCheckpointBase = 1900;
constexpr double kCheckpointPerCell = 132;
constexpr double kCheckpointPerAnimal = 590;
constexpr double kSnapshotValue = 4;  // one 4-byte value per cell
constexpr double kStdoutPerDay = 40;  // "Running on day ..." lines

unsigned int periodicity(const ConfigReader& root, const char* key, unsigned int absent) {
    return root.has(key) ? root.uintOf(key) : absent;
}

// Days d of [0, days) with d % every == 0.
double everyNth(unsigned int days, unsigned int every) {
    return every == 0 ? 0.0 : static_cast<double>((static_cast<unsigned long long>(days) + every - 1) / every);
}
}  // namespace

DiskEstimate estimateDiskUse(const ptree& tree, const ConfigSummary& s, ConfigWarnings& warnings) {
    const ConfigReader root(tree, warnings);
    const double cells = static_cast<double>(s.width) * s.length * s.depth;
    const double days = s.runDays;
    const double fungi = static_cast<double>(s.fungusSpecies.size());
    double animals = 0, rowBytes = 0, traitsBytes = 0, populationsPerDay = 0, animalSpeciesWithAnimals = 0;
    for (const ConfigSummary::Animals& a : s.animalSpecies) {
        const double n = static_cast<double>(a.initialNumber);
        animals += n;
        rowBytes += n * (kTableRow + static_cast<double>(a.name.size()));
        traitsBytes += n * (kTraitsRow + kGeneticsRow + 2 * static_cast<double>(a.name.size()));
        populationsPerDay += 7 * (static_cast<double>(a.name.size()) + 16);
        animalSpeciesWithAnimals += n > 0 ? 1 : 0;
    }
    double fungiPerDay = 0;
    for (const std::string& name : s.fungusSpecies) {
        fungiPerDay += static_cast<double>(name.size()) + 20;
    }

    DiskEstimate e;
    const unsigned int tables = periodicity(root, "simulation.animalTablesPeriodicity", 1);
    e.animalTables = static_cast<std::uint64_t>(everyNth(s.runDays, tables) * (kTableHeader + rowBytes));

    // Initial water and fungi; final water, fungi and animals; the same
    // every N days when intermediate volumes are saved.
    double volumes = (1 + fungi) + (1 + fungi + animalSpeciesWithAnimals);
    if (root.trueTextOf("simulation.saveIntermidiateVolumes")) {
        const int every = root.atoiOf("simulation.saveIntermidiateVolumesPeriodicity");
        if (every > 0) {
            volumes += static_cast<double>(s.runDays / static_cast<unsigned int>(every)) * (1 + fungi + animalSpeciesWithAnimals);
        }
    }
    e.snapshots = static_cast<std::uint64_t>(volumes * cells * kSnapshotValue);
    // simulation.traitLog false: only the genetics log's header.
    const bool traitLog = root.has("simulation.traitLog") ? root.boolOf("simulation.traitLog") : true;
    e.logs = traitLog ? static_cast<std::uint64_t>(traitsBytes + 400) : 100;
    e.summaries =
        static_cast<std::uint64_t>(days * (populationsPerDay + fungiPerDay + 60 + 8 * (fungi + 7 * s.animalSpecies.size())));
    if (periodicity(root, "simulation.checkpointPeriodicity", 0) != 0) {
        e.checkpoint = static_cast<std::uint64_t>(kCheckpointBase + cells * kCheckpointPerCell + animals * kCheckpointPerAnimal);
        e.growing += static_cast<std::uint64_t>(animals * kCheckpointPerAnimal);
    }
    e.growing += e.animalTables + (traitLog ? e.logs : 0);
    const double species = static_cast<double>(s.animalSpecies.size());
    e.other = static_cast<std::uint64_t>(configurationText(tree).size() + 2000 + 20 * species * species + days * kStdoutPerDay);
    return e;
}

std::string sizeText(std::uint64_t bytes) {
    std::ostringstream out;
    const double b = static_cast<double>(bytes);
    out << std::fixed << std::setprecision(1);
    if (b >= 1024.0 * 1024.0 * 1024.0) {
        out << b / (1024.0 * 1024.0 * 1024.0) << " GiB";
    } else if (b >= 1024.0 * 1024.0) {
        out << b / (1024.0 * 1024.0) << " MiB";
    } else {
        out << b / 1024.0 << " KiB";
    }
    return out.str();
}

std::string describeDiskUse(const DiskEstimate& e) {
    std::ostringstream out;
    out << sizeText(e.total()) << " = " << e.total() << " bytes";
    std::vector<std::pair<const char*, std::uint64_t>> parts = {
        {"animal tables", e.animalTables}, {"snapshots", e.snapshots}, {"trait logs", e.logs},
        {"summaries", e.summaries},        {"checkpoint", e.checkpoint}};
    std::string list;
    for (const auto& p : parts) {
        if (p.second * 10 >= e.total() && p.second > 0) {
            list += (list.empty() ? "" : ", ") + std::string(p.first) + " " + sizeText(p.second);
        }
    }
    if (!list.empty()) {
        out << ": " << list;
    }
    return out.str();
}

std::string describeDiskGrowth(const DiskEstimate& e) {
    if (e.growing == 0) {
        return "it does not grow with the animals";
    }
    // Nothing in a configuration caps the number of animals: only each
    // cell's fungal biomass is capped, and the fungi regrow (the chemostat
    // restores them) day after day, so the food of a long run, and the
    // animals it feeds, have no bound short of running it.
    return "a lower bound when the animals multiply: " + sizeText(e.growing) +
           " of it (animal tables, trait log, checkpoint) grows with their number, which nothing in the "
           "configuration caps (only each cell's fungal biomass is capped, and the fungi regrow), so no upper "
           "bound follows; simulation.maxOutputBytes caps what a run may write";
}
