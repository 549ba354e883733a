#pragma once

// The steps of a sweep, each in the file named after its concern:
// SweepLayout (the folder), SweepLocal (runs on this machine), SweepSlurm
// (the array scripts); Sweep.cpp strings them together.

#include <algorithm>
#include <string>
#include <vector>

#include "app/Sweep.h"
#include "io/RunManifest.h"

// Refuses (255) a text that holds a control character (a byte below 0x20, or
// 0x7f): it would end or split a line of a generated script or table.
// `what` names where it comes from ("output" of the design, "--time").
void refuseControlCharacters(const std::string& text, const std::string& what, const std::string& key);

// Which run a sweep laid out in a run folder, as sweep-run.json records it:
// anything else found there is another run's.
struct RunIdentity {
    unsigned int index = 0;
    unsigned int seed = 0;
    std::string configDigest;  // "sha256:" of the run_params the sweep wrote
};
RunIdentity identityOf(const SweepRun& run);
constexpr const char* kSweepRunRecord = "sweep-run.json";
// False when the folder has no readable record.
bool readRunIdentity(const std::string& directory, RunIdentity& identity);

enum class RunState { NotStarted, Running, Interrupted, Aborted, Failed, Complete, Foreign };
// What a sweep finds in one of its run folders.
struct RunFinding {
    RunState state = RunState::NotStarted;
    RunManifest manifest;     // when there is one
    bool checkpoint = false;  // a checkpoint to go on from
    std::string why;          // for a foreign run: how it differs
};
// `expected` null: the folder's own record is the expected run (none: any run
// is taken as the sweep's).
RunFinding inspectRun(const std::string& directory, const RunIdentity* expected);
// "interrupted after 7 of 60 days, with a checkpoint", "not started", ...
std::string describe(const RunFinding& finding);

// Writes the sweep folder: its record, design.csv and each run's
// configuration and identity, each run folder under its lock. Refuses a
// folder that holds another design. Leaves alone the runs found complete,
// running or foreign (`states`, one per run of the plan).
void layOut(const SweepPlan& plan, const std::vector<RunState>& states);
// Prints the expected disk use and refuses runs that would not fit in the
// free space of the sweep folder's file system.
void checkDiskSpace(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, bool ignore);

// The most threads (simulation.threads of a parallel run) of any run in `runs`.
inline unsigned int mostThreads(const std::vector<const SweepRun*>& runs) {
    unsigned int most = 1;
    for (const SweepRun* run : runs) {
        most = std::max(most, run->threads);
    }
    return most;
}

// This program's own path, to start each run as a child.
std::string selfExecutable(const std::string& fallback);
// Runs `todo` as children, at most `jobs` at a time and, beside others, no
// more threads at once than `cores`.
int runLocally(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, unsigned int jobs,
               unsigned int cores, const std::string& executable, bool strict);

// The design's Slurm settings with the command line's over them; refuses
// values that cannot go into an #SBATCH line.
SlurmSettings effectiveSlurmSettings(const SlurmSettings& design, const SlurmSettings& given);
// The CPUs each task asks for: --cpus or the design's, else the most threads
// of any run; refuses fewer than a run's threads.
unsigned int slurmCpusPerTask(const SweepPlan& plan, const std::vector<const SweepRun*>& todo,
                              const SweepOptions& options);
int submitToSlurm(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, const SweepOptions& options,
                  const std::string& executable);
