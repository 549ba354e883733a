/*
 * Checks a parsed run configuration before any world is built, and summarizes what it describes.
 * checkEverything walks the tree in a fixed order: the structure, the soil and run settings
 * through a throwaway World, the moisture and fungus patches, each fungus's growth rate, the
 * animal species and then their diets, the scaling of the initial population, the output names and
 * run settings, and last a memory estimate checked against the machine's physical memory. Every
 * refusal is a ConfigError carrying the key path it is about. checkConfiguration wraps
 * checkEverything and adds that key to any message that lacks it. The per-cell, per-fungus and
 * per-animal byte estimators feed the memory estimate.
 */
#include "simulation/ConfigCheck.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <locale>

#include <boost/algorithm/string/trim.hpp>

#include "genetics/Chromosome.h"
#include "numerics/ConfigError.h"
#include "numerics/Constants.h"
#include "organisms/Animal.h"
#include "organisms/Fungus.h"
#include "simulation/ConfigReader.h"
#include "simulation/OutputBudget.h"
#include "simulation/ConfigStructure.h"
#include "simulation/PatchConfig.h"
#include "simulation/SpeciesConfig.h"
#include "numerics/TextFormat.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"
#include "terrain/TerrainCell.h"

using boost::property_tree::ptree;

namespace {
// What the allocator adds to every block.
constexpr std::size_t kBlockOverhead = 16;
}  // namespace

// Estimated bytes per grid cell; the grid's share of the memory estimate is this times width,
// length and depth.
std::size_t bytesPerCell() {
    // The cell, its pointer in the grid and in the flat list.
    return sizeof(TerrainCell) + kBlockOverhead + 2 * sizeof(TerrainCell*);
}

// One fungus record per cell for each species that lays fungi, with its block overhead and one
// pointer to it.
std::size_t bytesPerFungus() { return sizeof(Fungus) + kBlockOverhead + sizeof(Fungus*); }

std::size_t bytesPerAnimal(unsigned int numberOfTraits, unsigned int numberOfLoci, unsigned int numberOfAlleles) {
    // The record and its genome come from the pool in whole cache lines; the
    // genome holds one allele index per locus of two chromosomes per trait;
    // traits beyond the named ones take a heap block; the cell's container
    // and the build's list hold a pointer each.
    const auto pooled = [](std::size_t bytes) { return (bytes + 63) / 64 * 64; };
    // An allele index fits in one byte for up to 256 alleles and takes two above that.
    const std::size_t indexBytes = numberOfAlleles <= 256 ? 1 : 2;
    // For example, 3 traits, 10 loci and 4 alleles give 2*3*10*1 = 60 bytes, which rounds up to
    // one 64-byte line.
    const std::size_t genome = pooled(std::size_t(2) * numberOfTraits * numberOfLoci * indexBytes);
    // Only the traits past NUMBER_OF_NAMED_TRAITS cost a double each, plus one block overhead for
    // the block that holds them.
    const std::size_t furtherTraits =
        numberOfTraits > NUMBER_OF_NAMED_TRAITS ? (numberOfTraits - NUMBER_OF_NAMED_TRAITS) * sizeof(double) + kBlockOverhead
                                                : 0;
    return pooled(sizeof(Animal)) + genome + furtherTraits + 2 * sizeof(Animal*);
}

// Computed in double because the per-species products of traits, loci and alleles can grow large;
// this is counted once per species, not per animal.
double bytesOfSpeciesGenetics(unsigned int numberOfTraits, unsigned int numberOfLoci, unsigned int numberOfAlleles) {
    // Every locus keeps its allele values twice (its own, and the table the
    // genomes index); the recombination pattern keeps a slot number and an
    // entry for every locus of every trait.
    const double loci = numberOfLoci;
    const double alleles =
        2.0 * loci * (static_cast<double>(numberOfAlleles) * sizeof(double) + sizeof(std::vector<double>) + kBlockOverhead);
    const double slots = static_cast<double>(numberOfTraits) * loci * (sizeof(int) + 2 * sizeof(std::size_t));
    return alleles + slots;
}

// Returns 0 when sysconf cannot tell, and checkEverything then skips the memory check.
std::size_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

namespace {
// Calls `each` on every element of the array at `key`, with a reader whose path is built by
// elementPath from the array's path and the zero-based index, so errors name the element.
template <typename Each>
void eachElement(const ConfigReader& parent, const std::string& key, Each each) {
    const std::string arrayPath = parent.path(key);
    std::size_t index = 0;
    for (const auto& element : parent.child(key)) {
        each(parent.part(element.second, elementPath(arrayPath, index++)));
    }
}

// Checks every patch of `parent` against the fungus named `fungus`. It only ever sets
// `laysFungus`, so the caller must start it at false. Any homogeneous, gaussian, sphere or
// randomGaussian patch counts as laying fungi.
void checkPatches(const ConfigReader& parent, const std::string& fungus, bool& laysFungus) {
    eachElement(parent, "patches", [&](const ConfigReader& p) {
        const PatchKeys k = readPatch(p);
        checkPatch(k, p, fungus);
        laysFungus = laysFungus || k.type == "homogeneous" || k.type == "gaussian" || k.type == "sphere" ||
                     k.type == "randomGaussian";
    });
}

// Rounds up to whole mebibytes: for example, 1.5 MiB of bytes prints as "2 MB".
std::string megabytes(double bytes) {
    return std::to_string(static_cast<unsigned long long>(std::ceil(bytes / (1024.0 * 1024.0)))) + " MB";
}
}  // namespace

namespace {
ConfigSummary checkEverything(const ptree& tree, ConfigWarnings& warnings) {
    checkConfigurationStructure(tree, warnings);
    ConfigReader root(tree, warnings);
    ConfigSummary s;

    // Soil and run settings, through the same setters the world uses.
    World settings;
    // readSettings raises WorldSizeException for bad soil dimensions; its message is kept and the
    // key it concerns is added to it.
    try {
        settings.readSettings(root);
    } catch (const WorldSizeException& e) {
        // The long-standing message, with the key it is about.
        const std::string& m = e.getMessage();
        // The message is matched in this order, depth then length then width, and anything else is
        // put down to cellSize.
        const char* key = m.find("depth") != std::string::npos    ? "world.soil.dimensions.depth"
                          : m.find("length") != std::string::npos ? "world.soil.dimensions.length"
                          : m.find("width") != std::string::npos  ? "world.soil.dimensions.width"
                                                                  : "world.soil.dimensions.cellSize";
        throw ConfigError(key, m + " (\"" + key + "\")");
    }
    s.width = settings.getWidth();
    s.length = settings.getLength();
    s.depth = settings.getDepth();
    s.cellSize = settings.getCellSize();

    // Moisture patches lay no fungi and take an empty fungus name, so the flag is read and then
    // dropped.
    bool unusedWater = false;
    checkPatches(root.part(root.child("world.soil.moisture"), "world.soil.moisture"), "", unusedWater);

    std::vector<std::string> fungi;
    std::size_t fungiLaid = 0;
    eachElement(root, "world.life.fungi", [&](const ConfigReader& el) {
        const FungusSpeciesConfig c = readFungusSpeciesConfig(el, fungi);
        // Names are stored trimmed, so later diet lookups compare trimmed names; each species is
        // read against the names before it.
        fungi.push_back(boost::algorithm::trim_copy(c.name, std::locale()));
        // The fungi grow in single precision: a maximum rate at the soil's
        // temperature beyond its range makes every biomass infinite or NaN.
        const double scale = std::exp(c.normalizationB - INV_BOLZMANN / (settings.getTemperature() + KELVIN_OFFSET) *
                                                             c.activationEnergy);
        const double rate = c.maxRScale * scale;
        const double largest = static_cast<double>(std::numeric_limits<float>::max());
        // The test is written as !(x <= max) so that a NaN rate fails as well as an infinite or
        // overlarge one.
        if (!(std::fabs(rate) <= largest)) {
            // If the temperature factor alone already exceeds float range, NORMALIZATION_B is
            // blamed; otherwise the multiplication by maxRScale overflowed.
            const char* key = !(scale <= largest) ? "NORMALIZATION_B" : "maxRScale";
            throw ConfigError(el.path(key), "Error, maxRScale " + el.text("maxRScale") + ", NORMALIZATION_B " +
                                                el.text("NORMALIZATION_B") + " and ACTIVATION_ENERGY " +
                                                el.text("ACTIVATION_ENERGY") + " give fungus species " + fungi.back() +
                                                " a growth rate beyond the numbers it is computed in at " +
                                                root.text("world.soil.temperature") + " degrees (\"" + el.path(key) +
                                                "\") ... EXITING");
        }
        bool lays = false;
        checkPatches(el, fungi.back(), lays);
        // fungiLaid counts the species with at least one laying patch, not the patches.
        fungiLaid += lays ? 1 : 0;
    });
    s.fungusSpecies = fungi;

    std::vector<AnimalSpeciesConfig> animals;
    std::vector<std::string> names;
    eachElement(root, "world.life.animals", [&](const ConfigReader& el) {
        animals.push_back(readAnimalSpeciesConfig(el, names));
        // Each species is read against the trimmed names of the species before it only.
        names.push_back(animals.back().trimmed);
    });
    // Diets, once every name is known.
    std::size_t index = 0;
    // The second pass visits the elements in the same order as the first, so `index` lines up with
    // `animals`. Diets run in this separate pass so that a species may eat one listed after it.
    eachElement(root, "world.life.animals", [&](const ConfigReader& el) {
        const std::string& eater = animals[index++].trimmed;
        // Each diet key is paired with the name list it must match; the pointer comparison below
        // tells fungus diets from animal diets.
        for (const auto& diet : {std::make_pair("edibleFungusSpecies", &fungi), std::make_pair("edibleAnimalSpecies", &names)}) {
            std::vector<std::string> eaten;
            for (const auto& item : el.child(diet.first)) {
                const std::string prey = item.second.data();
                const bool isFungus = diet.second == &fungi;
                if (std::find(diet.second->begin(), diet.second->end(), prey) == diet.second->end()) {
                    throw ConfigError(el.path(diet.first), "Error, no " + std::string(isFungus ? "fungus" : "animal") +
                                                               " species is named \"" + prey + "\" in animal species " +
                                                               eater + " (\"" + el.path(diet.first) + "\") ... EXITING");
                }
                // `eaten` starts empty for each diet key, so a name listed twice under the same
                // key is refused.
                if (std::find(eaten.begin(), eaten.end(), prey) != eaten.end()) {
                    throw ConfigError(el.path(diet.first), std::string("Trying to add an edible ") +
                                                               (isFungus ? "fungus" : "animal") +
                                                               " species twice, please contact developers. (\"" +
                                                               prey + "\" in \"" + el.path(diet.first) + "\")");
                }
                eaten.push_back(prey);
            }
        }
    });

    // Initial population, as the world scales it.
    double total = 0.0;
    for (const AnimalSpeciesConfig& a : animals) {
        double own = 0.0;
        for (double d : a.densities) own += d;
        total += own;
    }
    // The negated comparison also refuses a NaN or infinite total.
    if (!(total < static_cast<double>(INT_MAX))) {
        throw ConfigError("world.life.animals", "Error, the initial densities of all animal species add up to " +
                                                    toText(total) + ", which is too large to scale ... EXITING");
    }
    // Truncates; a total below 1 with species present would make the division below meaningless,
    // so it is refused. With no species the loop below never divides.
    const int n = static_cast<int>(total);
    if (!animals.empty() && n == 0) {
        throw ConfigError("world.life.animals", "Error, the initial densities of all animal species add up to " +
                                                    toText(total) +
                                                    ", which is below 1, so the initial population cannot be scaled. "
                                                    "Check forDensitiesEggSize, A, B, forDensitiesGrowth and "
                                                    "numberOfInstars ... EXITING");
    }
    // The cell count is taken in double so the product of the three dimensions cannot overflow.
    const double cells = static_cast<double>(s.width) * s.length * s.depth;
    double bytes = cells * bytesPerCell() + cells * static_cast<double>(fungiLaid) * bytesPerFungus();
    index = 0;
    // The species that takes the most memory, named if the total is refused.
    std::string heaviestKey;
    double heaviestBytes = 0.0;
    for (const AnimalSpeciesConfig& a : animals) {
        const std::string key = elementPath("world.life.animals", index++) + ".ecosystemSize";
        unsigned long long number = 0;
        for (double d : a.densities) {
            // Each instar's density becomes its share of ecosystemSize. For example, one species
            // with densities 3 and 1 gives n = 4, so ecosystemSize 100 yields 75 and 25 animals
            // and `number` = 100.
            const double scaled = d / n * a.scalar("ecosystemSize");
            if (!(scaled < static_cast<double>(INT_MAX))) {
                throw ConfigError(key, "Error, ecosystemSize " + toText(a.scalar("ecosystemSize")) +
                                           " gives an initial instar of " + toText(scaled) + " animals in species " +
                                           a.trimmed + ", more than can be counted (\"" + key + "\") ... EXITING");
            }
            const int count = static_cast<int>(scaled);
            // Counts that truncate to 0 or below add nothing.
            number += count > 0 ? static_cast<unsigned long long>(count) : 0;
        }
        s.animalSpecies.push_back({a.trimmed, number});
        const double own = static_cast<double>(number) * bytesPerAnimal(a.numberOfTraits, a.numberOfLoci, a.numberOfAlleles);
        const double genetics = bytesOfSpeciesGenetics(a.numberOfTraits, a.numberOfLoci, a.numberOfAlleles);
        // The species' animals are put down to ecosystemSize and its genetics to NumberOfLoci
        // (`index - 1` because `index` has already moved on). The strict comparison keeps the
        // first of equal parts.
        for (const auto& part : {std::make_pair(own, key), std::make_pair(genetics, elementPath("world.life.animals", index - 1) +
                                                                                       ".genetics.NumberOfLoci")}) {
            if (part.first > heaviestBytes) {
                heaviestBytes = part.first;
                heaviestKey = part.second;
            }
        }
        bytes += own + genetics;
    }
    // Clamped, since a huge double does not convert to size_t.
    s.estimatedBytes = bytes < static_cast<double>(std::numeric_limits<std::size_t>::max())
                           ? static_cast<std::size_t>(bytes)
                           : std::numeric_limits<std::size_t>::max();

    // Output directory and file names.
    s.outputDirectory = root.text("simulation.outputDirectory");
    if (s.outputDirectory.empty()) {
        throw ConfigError("simulation.outputDirectory", "Error in run_params: \"simulation.outputDirectory\" is empty");
    }
    for (const char* key : {"simulation.encountersMatrixFilename", "simulation.predationsMatrixFilename",
                            "simulation.nodesMatrixFilename", "simulation.predationEventsOnOtherSpeciesFilename"}) {
        checkNameComponent(root.text(key), key);
    }
    const bool save = root.trueTextOf("simulation.saveIntermidiateVolumes");
    // The periodicity is read only when intermediate volumes are saved, and is 0 otherwise.
    settings.setSaveIntermidiateVolumes(save, save ? root.atoiOf("simulation.saveIntermidiateVolumesPeriodicity") : 0);

    const int days = root.atoiOf("simulation.runDays");
    if (days < 0) {
        throw ConfigError("simulation.runDays", "Error, simulation.runDays must be zero or a positive number of days. "
                                                "You entered " + toText(days) + " ... EXITING");
    }
    s.runDays = static_cast<unsigned int>(days);
    s.hasSeed = root.has("simulation.randomSeed");
    if (s.hasSeed) {
        s.seed = root.uintOf("simulation.randomSeed");
    }
    // These keys are read only so that a malformed value raises here; the values are not kept.
    if (root.has("simulation.checkpointPeriodicity")) {
        root.uintOf("simulation.checkpointPeriodicity");
    }
    if (root.has("simulation.traitLog")) {
        root.boolOf("simulation.traitLog");
    }
    readMaxOutputBytes(tree);

    // Last, the size: nothing has been allocated yet, so a world too large
    // for the machine is refused before it exhausts the memory.
    const double physical = static_cast<double>(physicalMemoryBytes());
    // Nothing is refused when physical memory is unknown (0).
    if (physical > 0 && bytes > physical) {
        const double grid = cells * bytesPerCell();
        // A grid that alone exceeds memory is blamed on the dimensions whatever else is
        // configured.
        if (grid > physical) {
            throw ConfigError("world.soil.dimensions", "Error, the grid of " + toText(s.width) + " x " + toText(s.length) +
                                                           " x " + toText(s.depth) + " cells does not fit in memory (" +
                                                           megabytes(grid) + " needed, " + megabytes(physical) +
                                                           " in this machine)");
        }
        const double fungi = cells * static_cast<double>(fungiLaid) * bytesPerFungus();
        // The key names the largest of the heaviest species part, the fungi and the grid; on a tie
        // the species wins, then the fungi. This local `fungi` is a byte count that hides the
        // vector of names.
        const std::string key = heaviestBytes >= fungi && heaviestBytes >= grid ? heaviestKey
                                : fungi >= grid                               ? std::string("world.life.fungi")
                                                                              : std::string("world.soil.dimensions");
        throw ConfigError(key, "Error, the grid of " + toText(s.width) + " x " + toText(s.length) +
                                                    " x " + toText(s.depth) +
                                                    " cells with its fungi and initial animals does not fit in memory (" +
                                                    megabytes(bytes) + " needed, " + megabytes(physical) +
                                                    " in this machine)");
    }
    return s;
}
}  // namespace

// Rethrows unchanged when the error has no key or its message already contains the key; otherwise
// it appends the key in quotes and keeps the exit status.
ConfigSummary checkConfiguration(const ptree& tree, ConfigWarnings& warnings) {
    try {
        return checkEverything(tree, warnings);
    } catch (const ConfigError& e) {
        // Long-standing messages (the soil setters', the patches') name the
        // setting but not where it stands in run_params: the key follows them.
        if (e.keyPath().empty() || e.message().find(e.keyPath()) != std::string::npos) {
            throw;
        }
        throw ConfigError(e.keyPath(), e.message() + " (\"" + e.keyPath() + "\")", e.exitStatus());
    }
}
