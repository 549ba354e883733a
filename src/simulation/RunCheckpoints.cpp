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

RunHooks withCheckpoints(World& world, RunHooks hooks, unsigned int periodicity, std::uint32_t configDigest,
                         unsigned int days) {
    if (periodicity == 0) {
        return hooks;
    }
    // A run stopped and resumed ends with the same checkpoint, listing the
    // same files in the same order, as one never interrupted.
    world.outputFiles().note(CHECKPOINT_FILE_NAME);
    std::function<void(const World&, unsigned int)> inner = hooks.afterDay;
    std::function<bool()> stop = hooks.stopRequested;
    auto ledger = std::make_shared<CheckpointLedger>();
    // Whether to stop is read once a day, here, and the run stops on that
    // answer: a signal that comes after it is seen at the end of the next
    // day. Asked twice, a signal between the two stopped the run without the
    // checkpoint of its last day.
    auto stopping = std::make_shared<bool>(false);
    hooks.afterDay = [inner, stop, stopping, periodicity, configDigest, days, ledger](const World& world,
                                                                                       unsigned int day) {
        if (inner) {
            inner(world, day);
        }
        *stopping = stop && stop();
        if ((day + 1) % periodicity == 0 || day + 1 == days || *stopping) {
            writeCheckpoint(world, day, configDigest, *ledger);
        }
    };
    if (stop) {
        hooks.stopRequested = [stopping] { return *stopping; };
    }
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

}  // namespace

ResumedRun resumeRun(const std::string& directory, const boost::property_tree::ptree& tree, unsigned int days,
                     ConfigWarnings& warnings) {
    const std::uint32_t digest = configurationDigest(tree);
    const Checkpoint checkpoint(directory + "/" + CHECKPOINT_FILE_NAME, digest);
    if (days <= checkpoint.day()) {
        throw ConfigError("simulation.runDays", "Error, the checkpoint " + checkpoint.path() + " holds " +
                                                    std::to_string(checkpoint.day() + 1) +
                                                    " days, the run asks for " + std::to_string(days) +
                                                    "; there is nothing to continue ... EXITING");
    }

    // Everything is checked before anything is changed: a refused resume
    // leaves every file as it was.
    const OutputRepair repair = checkpoint.checkOutputs(directory);

    // Species draw their genetic loci while the world is built: the same seed
    // makes the same ones (the checkpoint verifies them).
    ResumedRun resumed;
    {
        ScratchDirectory scratch;
        boost::property_tree::ptree building = tree;
        building.put("simulation.outputDirectory", scratch.path());
        resumed.world.reset(new World(building, checkpoint.seed(), warnings));
        // Built in a scratch directory: its files (and logs) now belong to
        // the run's directory.
        std::vector<std::string> names;
        for (const CheckpointFile& f : checkpoint.files()) {
            names.push_back(f.name);
        }
        resumed.world->adoptOutputDirectory(directory, names);
    }
    checkpoint.restore(*resumed.world);
    Checkpoint::repairOutputs(directory, repair);
    for (const CheckpointFile& f : checkpoint.files()) {
        if (f.growing) {
            resumed.world->outputFiles().stream(f.name, true);
        }
    }
    std::cout << "Resuming from " << checkpoint.path() << " after day " << checkpoint.day() << std::endl;
    resumed.firstDay = checkpoint.day() + 1;
    resumed.seed = checkpoint.seed();
    return resumed;
}
