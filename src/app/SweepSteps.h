#pragma once

// The steps of a sweep, each in the file named after its concern:
// SweepLayout (the folder), SweepLocal (runs on this machine), SweepSlurm
// (the array scripts); Sweep.cpp strings them together.

#include <string>
#include <vector>

#include "app/Sweep.h"

// Whether the run in `directory` ended complete, as its manifest says.
bool runComplete(const std::string& directory);
// Writes the sweep folder: its record, design.csv and each run's
// configuration. Refuses a folder that holds another design.
void layOut(const SweepPlan& plan);
// Prints the expected disk use and refuses runs that would not fit in the
// free space of the sweep folder's file system.
void checkDiskSpace(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, bool ignore);

// This program's own path, to start each run as a child.
std::string selfExecutable(const std::string& fallback);
int runLocally(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, unsigned int jobs,
               const std::string& executable, bool strict);

// The design's Slurm settings with the command line's over them; refuses
// values that cannot go into an #SBATCH line.
SlurmSettings effectiveSlurmSettings(const SlurmSettings& design, const SlurmSettings& given);
int submitToSlurm(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, const SweepOptions& options,
                  const std::string& executable);
