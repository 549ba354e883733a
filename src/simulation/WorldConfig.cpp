// Building the World from run_params: soil and run settings, patches and
// species, in the order the configuration is documented to be read.
#include <iostream>
#include <memory>

#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"
#include "simulation/TextFormat.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"

using boost::property_tree::ptree;

namespace {

// A dimension is read with atoi; a negative value would wrap to a huge
// unsigned size, so it is rejected like zero.
unsigned int dimension(const ConfigReader& root, const std::string& key, const char* message) {
    int v = root.atoiOf(key);
    if (v < 0) {
        throw WorldSizeException(message);
    }
    return static_cast<unsigned int>(v);
}
}  // namespace

World::World(const ptree& tree) : World() {
    ConfigReader root(tree);
    readSoilAndSimulation(root);
}

void World::readSoilAndSimulation(const ConfigReader& root) {
    setMaxK(root.atofOf("world.soil.maxK"));
    setMinK(root.atofOf("world.soil.minK"));
    setDepth(dimension(root, "world.soil.dimensions.depth",
                       "Trying to assign wrong value to world depth (must be positive)"));
    setLength(dimension(root, "world.soil.dimensions.length",
                        "Trying to assign wrong value to world length (must be positive)"));
    setWidth(dimension(root, "world.soil.dimensions.width",
                       "Trying to assing wrong value to world width (must be positive)"));
    setCellSize(static_cast<float>(root.atoiOf("world.soil.dimensions.cellSize")));
    setTemperature(static_cast<float>(root.atofOf("world.soil.temperature")));
    setTimelapseForChemostatEffect(root.atoiOf("world.soil.timelapseForChemostatEffect"));
    setThresholdForChemostatEffect(root.atofOf("world.soil.thresholdForChemostatEffect"));
    setIncreaseForChemostatEffect(root.atofOf("world.soil.increaseForChemostatEffect"));
    // Optional; read before anything is written so a bad value touches no file.
    if (root.has("simulation.animalTablesPeriodicity")) {
        setAnimalTablesPeriodicity(root.uintOf("simulation.animalTablesPeriodicity"));
    }

    initializeTerrain();
    readMoisturePatches(root.tree());
    readFungusSpeciesFromJSON(root.tree());
    readAnimalSpeciesFromJSON(root.tree());
    setOutputDirectory(root.text("simulation.outputDirectory"));
    initializeAnimals();

    encountersMatrixFilename = root.text("simulation.encountersMatrixFilename");
    predationsMatrixFilename = root.text("simulation.predationsMatrixFilename");
    nodesMatrixFilename = root.text("simulation.nodesMatrixFilename");
    predationEventsOnOtherSpeciesFilename = root.text("simulation.predationEventsOnOtherSpeciesFilename");
    const bool save = root.text("simulation.saveIntermidiateVolumes") == "true";
    setSaveIntermidiateVolumes(save, save ? root.atoiOf("simulation.saveIntermidiateVolumesPeriodicity") : 0);
}

namespace {
// The keys of one patch object, read in the documented order for its type.
struct PatchKeys {
    std::string type;
    float value = 0;
    unsigned int radius = 0, xPos = 0, yPos = 0, zPos = 0;
    float sigma = 0, amplitude = 0;
    bool useRandomAmplitude = false, useRandomSigma = false;
    unsigned int numberOfPatches = 0, patchesRadius = 0;
    float maxSigma = 0, maxAmplitude = 0;
};

PatchKeys readPatch(const ConfigReader& p) {
    PatchKeys k;
    k.type = p.text("type");
    if (k.type == "homogeneous") {
        k.value = p.floatOf("value");
    } else if (k.type == "gaussian" || k.type == "sphere") {
        k.radius = p.uintOf("radius");
        k.xPos = p.uintOf("xPos");
        k.yPos = p.uintOf("yPos");
        k.zPos = p.uintOf("zPos");
        if (k.type == "gaussian") {
            k.sigma = p.floatOf("sigma");
            k.amplitude = p.floatOf("amplitude");
        } else {
            k.value = p.floatOf("value");
        }
    } else if (k.type == "randomGaussian") {
        k.useRandomAmplitude = p.boolOf("useRandomAmplitude");
        k.useRandomSigma = p.boolOf("useRandomSigma");
        k.numberOfPatches = p.uintOf("numberOfPatches");
        k.patchesRadius = p.uintOf("patchesRadius");
        k.maxSigma = p.floatOf("maxSigma");
        k.maxAmplitude = p.floatOf("maxAmplitude");
    }
    return k;
}
}  // namespace

void World::readMoisturePatches(const ptree& tree) {
    const std::string arrayPath = "world.soil.moisture.patches";
    ConfigReader root(tree);
    std::size_t index = 0;
    for (const auto& element : root.child(arrayPath)) {
        const PatchKeys k = readPatch(ConfigReader(element.second, elementPath(arrayPath, index++)));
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
        // Any other type is skipped silently.
    }
}

void World::readFungusPatches(FungusSpecies* species, const ConfigReader& element) {
    const std::string arrayPath = element.path("patches");
    std::size_t index = 0;
    for (const auto& patch : element.child("patches")) {
        const PatchKeys k = readPatch(ConfigReader(patch.second, elementPath(arrayPath, index++)));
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

void World::readFungusSpeciesFromJSON(const ptree& tree) {
    const std::string arrayPath = "world.life.fungi";
    ConfigReader root(tree);
    std::size_t index = 0;
    for (const auto& entry : root.child(arrayPath)) {
        ConfigReader el(entry.second, elementPath(arrayPath, index++));
        const std::string name = el.text("name");
        std::cout << "Scientific name: " << name << std::endl;
        const double sporeMass = el.doubleOf("sporeMass");
        const double minHR = el.doubleOf("minHR");
        const double maxHR = el.doubleOf("maxHR");
        const double zeroFungi = el.doubleOf("zeroFungi");
        const double maxRScale = el.doubleOf("maxRScale");
        const double activationEnergy = el.doubleOf("ACTIVATION_ENERGY");
        const double normalizationB = el.doubleOf("NORMALIZATION_B");

        std::unique_ptr<FungusSpecies> species(new FungusSpecies(name, activationEnergy, normalizationB));
        // Lookups by name find only the first species of a name, so a second
        // one could never be eaten or told apart in the outputs.
        if (getFungusSpecies(species->getScientificName()) != nullptr) {
            throw ConfigError(el.path("name"), "Error, the fungus species name " + species->getScientificName() +
                                                   " is used more than once ... EXITING");
        }
        // The water response is a parabola with roots minHR and maxHR.
        if (!(minHR < maxHR)) {
            throw ConfigError(el.path("minHR"), "Error, minHR must be below maxHR in fungus species " +
                                                    species->getScientificName() + ". You entered minHR " + toText(minHR) +
                                                    " and maxHR " + toText(maxHR) + " ... EXITING");
        }
        species->setSporeMass(sporeMass);
        species->setGrowingRateParams(minHR, maxHR, maxRScale);
        species->setZeroFungi(zeroFungi);
        readFungusPatches(species.get(), el);
        addFungusSpecies(species.get());
        species.release();
    }
}
