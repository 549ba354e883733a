#include "simulation/ConfigCheck.h"

#include "simulation/ConfigReader.h"

// Provisional: reads the headline values only; the full checks come with the
// configuration validation work.
ConfigSummary checkConfiguration(const boost::property_tree::ptree& tree) {
    ConfigReader root(tree);
    ConfigSummary s;
    s.width = static_cast<unsigned int>(root.atoiOf("world.soil.dimensions.width"));
    s.length = static_cast<unsigned int>(root.atoiOf("world.soil.dimensions.length"));
    s.depth = static_cast<unsigned int>(root.atoiOf("world.soil.dimensions.depth"));
    s.cellSize = static_cast<float>(root.atoiOf("world.soil.dimensions.cellSize"));
    s.runDays = static_cast<unsigned int>(root.atoiOf("simulation.runDays"));
    s.hasSeed = root.has("simulation.randomSeed");
    if (s.hasSeed) {
        s.seed = root.uintOf("simulation.randomSeed");
    }
    s.outputDirectory = root.text("simulation.outputDirectory");
    for (const auto& f : root.child("world.life.fungi")) {
        s.fungusSpecies.push_back(f.second.get<std::string>("name", ""));
    }
    for (const auto& a : root.child("world.life.animals")) {
        s.animalSpecies.push_back({a.second.get<std::string>("name", ""), 0});
    }
    return s;
}
