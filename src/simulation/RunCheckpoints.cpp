#include "simulation/RunCheckpoints.h"

#include <iostream>
#include <memory>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "numerics/ConfigError.h"
#include "numerics/Random.h"
#include "simulation/Checkpoint.h"
#include "simulation/ConfigReader.h"
#include "simulation/World.h"

namespace fs = boost::filesystem;

unsigned int readCheckpointPeriodicity(const boost::property_tree::ptree& tree) {
    ConfigReader root(tree);
    return root.has("simulation.checkpointPeriodicity") ? root.uintOf("simulation.checkpointPeriodicity") : 0;
}

RunHooks withCheckpoints(RunHooks hooks, unsigned int periodicity, std::uint32_t configDigest) {
    if (periodicity == 0) {
        return hooks;
    }
    std::function<void(const World&, unsigned int)> inner = hooks.afterDay;
    std::function<bool()> stop = hooks.stopRequested;
    hooks.afterDay = [inner, stop, periodicity, configDigest](const World& world, unsigned int day) {
        if (inner) {
            inner(world, day);
        }
        if ((day + 1) % periodicity == 0 || (stop && stop())) {
            writeCheckpoint(world, day, configDigest);
        }
    };
    return hooks;
}

namespace {
// The world is built in a scratch directory, so building it (which prepares
// its output directory and logs the initial animals) leaves the run's
// outputs alone.
class ScratchDirectory {
public:
    ScratchDirectory() : path_(fs::temp_directory_path() / fs::unique_path("edaphon-resume-%%%%-%%%%-%%%%")) {}
    ~ScratchDirectory() {
        boost::system::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

unsigned int readRunDays(const boost::property_tree::ptree& tree) {
    const int days = ConfigReader(tree).atoiOf("simulation.runDays");
    if (days < 0) {
        throw ConfigError("simulation.runDays", "Error, simulation.runDays must be zero or a positive number of days. "
                                                "You entered " + std::to_string(days) + " ... EXITING");
    }
    return static_cast<unsigned int>(days);
}
}  // namespace

// Reaches into the world for what only a resumed run may change.
class ResumeAccess {
public:
    static void moveOutputs(World& world, const std::string& directory) { world.outputDirectory = directory; }
};

unsigned int resumeRun(const std::string& directory, boost::optional<unsigned int> days, const RunHooks& hooks) {
    const std::string parameters = directory + "/run_params";
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(parameters, tree, std::locale());
    } catch (const boost::property_tree::json_parser_error& e) {
        throw ConfigError(parameters, std::string("Error reading the configuration file: ") + e.what());
    }
    const std::uint32_t digest = configurationDigest(tree);
    const Checkpoint checkpoint(directory + "/" + CHECKPOINT_FILE_NAME, digest);
    const unsigned int total = days ? *days : readRunDays(tree);
    if (total <= checkpoint.day()) {
        throw ConfigError("simulation.runDays", "Error, the checkpoint " + checkpoint.path() + " holds " +
                                                    std::to_string(checkpoint.day() + 1) +
                                                    " days, the run asks for " + std::to_string(total) +
                                                    "; there is nothing to continue ... EXITING");
    }

    // Species draw their genetic loci while the world is built: the same seed
    // makes the same ones (the checkpoint verifies them).
    seedRandomGenerator(checkpoint.seed());
    std::unique_ptr<World> world;
    {
        ScratchDirectory scratch;
        boost::property_tree::ptree building = tree;
        building.put("simulation.outputDirectory", scratch.path());
        world.reset(new World(building));
    }
    ResumeAccess::moveOutputs(*world, directory);
    checkpoint.restore(*world);
    checkpoint.truncateOutputs(directory);
    std::cout << "Resuming from " << checkpoint.path() << " after day " << checkpoint.day() << std::endl;
    return world->evolveWorld(total, withCheckpoints(hooks, readCheckpointPeriodicity(tree), digest),
                              checkpoint.day() + 1);
}
