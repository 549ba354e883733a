#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "simulation/World.h"

// simulation.checkpointPeriodicity: days between checkpoints, 0 (the default
// when the key is absent) for none. Strict unsigned.
unsigned int readCheckpointPeriodicity(const boost::property_tree::ptree& tree);

// Adds checkpoint writing to `hooks` when checkpoints are on: after every
// `periodicity`-th day, after the last of the run's `days` and after the day
// at which a stop is requested. The checkpoint is listed among the world's
// files at once, so that its place in the list does not depend on when the
// first one was written.
RunHooks withCheckpoints(World& world, RunHooks hooks, unsigned int periodicity, std::uint32_t configDigest,
                         unsigned int days);

// A run taken up again from the checkpoint of its output directory.
struct ResumedRun {
    std::unique_ptr<World> world;
    // The first day still to run.
    unsigned int firstDay = 0;
    // The seed the run started with, which the checkpoint keeps.
    unsigned int seed = 0;
};

// Takes up the run kept in `directory` from its checkpoint: checks it against
// `tree` (the run_params copy there, with any changes of the number of days),
// rebuilds the world without touching the outputs, restores the saved state,
// cuts the outputs back to the checkpoint's day and opens the files kept open
// for the whole run for appending. `days` is the number of days the run is to
// reach; the world is built under the run's `warnings`. Errors raise
// ConfigError.
ResumedRun resumeRun(const std::string& directory, const boost::property_tree::ptree& tree, unsigned int days,
                     ConfigWarnings& warnings);
