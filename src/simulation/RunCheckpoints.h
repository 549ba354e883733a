#pragma once

#include <cstdint>
#include <string>

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include "simulation/World.h"

// simulation.checkpointPeriodicity: days between checkpoints, 0 (the default
// when the key is absent) for none. Strict unsigned.
unsigned int readCheckpointPeriodicity(const boost::property_tree::ptree& tree);

// Adds checkpoint writing to `hooks`: after every `periodicity`-th day, and
// after the day at which a stop is requested, when checkpoints are on.
RunHooks withCheckpoints(RunHooks hooks, unsigned int periodicity, std::uint32_t configDigest);

// Continues the run kept in `directory` from its checkpoint: rebuilds the world
// from the run_params copy there without touching the outputs, restores the
// saved state, cuts the outputs back to the checkpoint's day and runs on to
// `days` (default: the copy's simulation.runDays). Returns the number of days
// completed, counted from the start of the run. Errors raise ConfigError.
unsigned int resumeRun(const std::string& directory, boost::optional<unsigned int> days = boost::none,
                       const RunHooks& hooks = RunHooks());
