// Building the World from run_params: soil and run settings, patches and
// species, in the order the configuration is documented to be read.
#include <iostream>
#include <memory>

#include "numerics/ConfigError.h"
#include "simulation/ConfigCheck.h"
#include "simulation/ConfigReader.h"
#include "simulation/PatchConfig.h"
#include "simulation/SpeciesConfig.h"
#include "numerics/TextFormat.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"

using boost::property_tree::ptree;

namespace {

// A dimension is read with atoi; a negative value would wrap to a huge
// unsigned size, so it is rejected like zero.
unsigned int dimension(const ConfigReader& root, const std::string& key, const char* message) {
    // The value from atoiOf is checked before the cast; -3 would otherwise become 4294967293. Only
    // negative values throw here, with the caller's message.
    int v = root.atoiOf(key);
    if (v < 0) {
        throw WorldSizeException(message);
    }
    return static_cast<unsigned int>(v);
}
}  // namespace

// The warnings collected here are dropped when the constructor returns; the overload below gives
// them to the caller instead.
World::World(const ptree& tree, unsigned int seed) : World(seed) {
    ConfigWarnings warnings;
    build(tree, warnings);
}

World::World(const ptree& tree, unsigned int seed, ConfigWarnings& warnings) : World(seed) { build(tree, warnings); }

// Both constructors come here after World(seed) has run.
void World::build(const ptree& tree, ConfigWarnings& warnings) {
    // Every check runs before the grid is allocated or any file is touched,
    // so a rejected configuration leaves an earlier run's outputs alone.
    checkConfiguration(tree, warnings);
    // The reader is given the same warnings object as the checks.
    ConfigReader root(tree, warnings);
    readSoilAndSimulation(root);
}

void World::readSettings(const ConfigReader& root) {
    setMaxK(root.atofForFloat("world.soil.maxK"));
    setMinK(root.atofForFloat("world.soil.minK"));
    // Depth, length and width are read in that order, each through dimension, so a negative value
    // throws WorldSizeException with that dimension's message.
    setDepth(dimension(root, "world.soil.dimensions.depth",
                       "Trying to assign wrong value to world depth (must be positive)"));
    setLength(dimension(root, "world.soil.dimensions.length",
                        "Trying to assign wrong value to world length (must be positive)"));
    setWidth(dimension(root, "world.soil.dimensions.width",
                       "Trying to assing wrong value to world width (must be positive)"));
    // The cell size is read as an integer and only then converted to float.
    setCellSize(static_cast<float>(root.atoiOf("world.soil.dimensions.cellSize")));
    setTemperature(static_cast<float>(root.atofForFloat("world.soil.temperature")));
    setTimelapseForChemostatEffect(root.atoiOf("world.soil.timelapseForChemostatEffect"));
    setThresholdForChemostatEffect(root.atofForFloat("world.soil.thresholdForChemostatEffect"));
    setIncreaseForChemostatEffect(root.atofForFloat("world.soil.increaseForChemostatEffect"));
    // Optional; read before anything is written so a bad value touches no file.
    if (root.has("simulation.animalTablesPeriodicity")) {
        setAnimalTablesPeriodicity(root.uintOf("simulation.animalTablesPeriodicity"));
    }
    if (root.has("simulation.traitLog")) {
        setTraitLog(root.boolOf("simulation.traitLog"));
    }
    // If the key is absent, the current schedule stays. "sequential" also leaves it unchanged,
    // "parallel" switches it, and any other text throws.
    if (root.has("simulation.schedule")) {
        const std::string schedule = root.text("simulation.schedule");
        if (schedule == "parallel") {
            setSchedule(Schedule::PARALLEL);
        } else if (schedule != "sequential") {
            throw ConfigError("simulation.schedule", "Error in run_params: \"simulation.schedule\" must be "
                                                     "\"sequential\" or \"parallel\", not \"" + schedule + "\" ... EXITING");
        }
    }
    // The number of threads changes nothing in the results; without it, all cores.
    setThreads(root.has("simulation.threads") ? root.uintOf("simulation.threads") : defaultThreads());
    if (root.has("simulation.threads") && root.uintOf("simulation.threads") == 0) {
        throw ConfigError("simulation.threads", "Error in run_params: \"simulation.threads\" must be at least 1 ... EXITING");
    }
}

// The order matters. Patches need the terrain grid, and fungus species must exist before animal
// diets look them up by name. The output directory is set before initializeAnimals because
// openAnimalLogsOnce opens no logs while it is empty.
void World::readSoilAndSimulation(const ConfigReader& root) {
    readSettings(root);
    initializeTerrain();
    readMoisturePatches(root);
    readFungusSpeciesFromJSON(root);
    readAnimalSpeciesFromJSON(root);
    setOutputDirectory(root.text("simulation.outputDirectory"));
    initializeAnimals();

    encountersMatrixFilename = root.text("simulation.encountersMatrixFilename");
    predationsMatrixFilename = root.text("simulation.predationsMatrixFilename");
    nodesMatrixFilename = root.text("simulation.nodesMatrixFilename");
    predationEventsOnOtherSpeciesFilename = root.text("simulation.predationEventsOnOtherSpeciesFilename");
    const bool save = root.trueTextOf("simulation.saveIntermidiateVolumes");
    // The periodicity key is read only when saving is on; otherwise 0 is passed.
    setSaveIntermidiateVolumes(save, save ? root.atoiOf("simulation.saveIntermidiateVolumesPeriodicity") : 0);
}

// Each patch element is read through readPatch with its own indexed path, then dispatched on its
// type text. The patches are applied one after another in array order.
void World::readMoisturePatches(const ConfigReader& root) {
    const std::string arrayPath = "world.soil.moisture.patches";
    std::size_t index = 0;
    for (const auto& element : root.child(arrayPath)) {
        const PatchKeys k = readPatch(root.part(element.second, elementPath(arrayPath, index++)));
        if (k.type == "homogeneous") {
            setHomogeneousWater(k.value);
        } else if (k.type == "gaussian") {
            setGaussianWaterPatch(k.xPos, k.yPos, k.zPos, k.radius, k.sigma, k.amplitude);
        } else if (k.type == "sphere") {
            setSphericalWaterPatch(k.xPos, k.yPos, k.zPos, k.radius, k.value);
        } else if (k.type == "randomGaussian") {
            setRandomGaussianWaterPatches(k.numberOfPatches, static_cast<float>(k.patchesRadius), k.maxSigma,
                                          k.useRandomSigma, k.maxAmplitude, k.useRandomAmplitude);
        }
        // Any other type was reported as a warning; the patch is skipped.
    }
}

// Uses the same dispatch as the moisture patches, but every call targets the given species, and
// the paths are built under that species element's patches key.
void World::readFungusPatches(FungusSpecies* species, const ConfigReader& element) {
    const std::string arrayPath = element.path("patches");
    std::size_t index = 0;
    for (const auto& patch : element.child("patches")) {
        const PatchKeys k = readPatch(element.part(patch.second, elementPath(arrayPath, index++)));
        if (k.type == "homogeneous") {
            setHomogeneousFungus(species, k.value);
        } else if (k.type == "gaussian") {
            setGaussianFungusPatch(species, k.xPos, k.yPos, k.zPos, k.radius, k.sigma, k.amplitude);
        } else if (k.type == "sphere") {
            setSphericalFungusPatch(species, k.xPos, k.yPos, k.zPos, k.radius, k.value);
        } else if (k.type == "randomGaussian") {
            setRandomGaussianFungusPatches(species, k.numberOfPatches, static_cast<float>(k.patchesRadius), k.maxSigma,
                                           k.useRandomSigma, k.maxAmplitude, k.useRandomAmplitude);
        }
    }
}

// names grows after each species, so readFungusSpeciesConfig sees only the species before the
// current element. A species' patches are set before addFungusSpecies, so if one of them throws,
// the unique_ptr frees the species.
void World::readFungusSpeciesFromJSON(const ConfigReader& root) {
    const std::string arrayPath = "world.life.fungi";
    std::size_t index = 0;
    std::vector<std::string> names;
    for (const auto& entry : root.child(arrayPath)) {
        const ConfigReader el = root.part(entry.second, elementPath(arrayPath, index++));
        const FungusSpeciesConfig c = readFungusSpeciesConfig(el, names);
        std::cout << "Scientific name: " << c.name << std::endl;
        std::unique_ptr<FungusSpecies> species(new FungusSpecies(c.name, c.activationEnergy, c.normalizationB));
        names.push_back(species->getScientificName());
        species->setSporeMass(c.sporeMass);
        species->setGrowingRateParams(c.minHR, c.maxHR, c.maxRScale);
        species->setZeroFungi(c.zeroFungi);
        readFungusPatches(species.get(), el);
        addFungusSpecies(species.get());
        species.release();
    }
}
