// Building the World from run_params: soil and run settings, patches and
// species, in the order the configuration is documented to be read.
#include <iostream>
#include <memory>
#include <sstream>

#include <boost/algorithm/string/trim.hpp>

#include "simulation/ConfigError.h"
#include "simulation/ConfigReader.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"

using boost::property_tree::ptree;

namespace {
template <typename T>
std::string text(T v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

std::string elementPath(const std::string& array, std::size_t index) {
    return array + "[" + std::to_string(index) + "]";
}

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

void World::readMoisturePatches(const ptree& tree) {
    const std::string arrayPath = "world.soil.moisture.patches";
    ConfigReader root(tree);
    std::size_t index = 0;
    for (const auto& element : root.child(arrayPath)) {
        ConfigReader p(element.second, elementPath(arrayPath, index++));
        const std::string type = p.text("type");
        if (type == "homogeneous") {
            setHomogeneousWater(p.floatOf("value"));
        } else if (type == "gaussian") {
            unsigned int radius = p.uintOf("radius");
            unsigned int x = p.uintOf("xPos");
            unsigned int y = p.uintOf("yPos");
            unsigned int z = p.uintOf("zPos");
            float sigma = p.floatOf("sigma");
            float amplitude = p.floatOf("amplitude");
            setGaussianWaterPatch(x, y, z, radius, sigma, amplitude);
        } else if (type == "sphere") {
            unsigned int radius = p.uintOf("radius");
            unsigned int x = p.uintOf("xPos");
            unsigned int y = p.uintOf("yPos");
            unsigned int z = p.uintOf("zPos");
            float value = p.floatOf("value");
            setSphericalWaterPatch(x, y, z, radius, value);
        } else if (type == "randomGaussian") {
            bool useRandomAmplitude = p.boolOf("useRandomAmplitude");
            bool useRandomSigma = p.boolOf("useRandomSigma");
            unsigned int numberOfPatches = p.uintOf("numberOfPatches");
            unsigned int patchesRadius = p.uintOf("patchesRadius");
            float maxSigma = p.floatOf("maxSigma");
            float maxAmplitude = p.floatOf("maxAmplitude");
            setRandomGaussianWaterPatches(numberOfPatches, static_cast<float>(patchesRadius), maxSigma, useRandomSigma,
                                          maxAmplitude, useRandomAmplitude);
        }
        // Any other type is skipped silently.
    }
}

void World::readFungusPatches(FungusSpecies* species, const ConfigReader& element) {
    const std::string arrayPath = element.path("patches");
    std::size_t index = 0;
    for (const auto& patch : element.child("patches")) {
        ConfigReader p(patch.second, elementPath(arrayPath, index++));
        const std::string type = p.text("type");
        if (type == "homogeneous") {
            setHomogeneousFungus(species, p.floatOf("value"));
        } else if (type == "gaussian") {
            unsigned int radius = p.uintOf("radius");
            unsigned int x = p.uintOf("xPos");
            unsigned int y = p.uintOf("yPos");
            unsigned int z = p.uintOf("zPos");
            float sigma = p.floatOf("sigma");
            float amplitude = p.floatOf("amplitude");
            setGaussianFungusPatch(species, x, y, z, radius, sigma, amplitude);
        } else if (type == "sphere") {
            unsigned int radius = p.uintOf("radius");
            unsigned int x = p.uintOf("xPos");
            unsigned int y = p.uintOf("yPos");
            unsigned int z = p.uintOf("zPos");
            float value = p.floatOf("value");
            setSphericalFungusPatch(species, x, y, z, radius, value);
        } else if (type == "randomGaussian") {
            bool useRandomAmplitude = p.boolOf("useRandomAmplitude");
            bool useRandomSigma = p.boolOf("useRandomSigma");
            unsigned int numberOfPatches = p.uintOf("numberOfPatches");
            unsigned int patchesRadius = p.uintOf("patchesRadius");
            float maxSigma = p.floatOf("maxSigma");
            float maxAmplitude = p.floatOf("maxAmplitude");
            setRandomGaussianFungusPatches(species, numberOfPatches, static_cast<float>(patchesRadius), maxSigma,
                                           useRandomSigma, maxAmplitude, useRandomAmplitude);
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
                                                    species->getScientificName() + ". You entered minHR " + text(minHR) +
                                                    " and maxHR " + text(maxHR) + " ... EXITING");
        }
        species->setSporeMass(sporeMass);
        species->setGrowingRateParams(minHR, maxHR, maxRScale);
        species->setZeroFungi(zeroFungi);
        readFungusPatches(species.get(), el);
        addFungusSpecies(species.get());
        species.release();
    }
}
