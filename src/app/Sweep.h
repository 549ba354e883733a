#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "simulation/ConfigWarnings.h"

// What the Slurm script asks for; the design's "slurm" member gives the
// defaults, the command line wins over both.
struct SlurmSettings {
    std::string partition;
    std::string account;
    std::string time;    // empty: 01:00:00
    std::string memory;  // empty: 2G
    unsigned int cpus = 0;         // 0: the runs' threads
    unsigned int maxRunning = 0;   // array throttle (%N); 0: none
    unsigned int maxArraySize = 0; // 0: the cluster's, else 1001
    std::vector<std::string> extra;  // further #SBATCH options, one argument each
    int signalMargin = -1;           // seconds of SIGTERM before the time limit; -1: 120, 0: none
};

struct SweepOptions {
    std::string design;
    unsigned int jobs = 0;  // 0: the number of cores
    bool slurm = false;
    bool dryRun = false;
    // Every value that would only warn is refused unless lenient.
    bool lenient = false;
    // Runs even when the expected outputs exceed the free disk space.
    bool ignoreDiskSpace = false;
    SlurmSettings slurmSettings;
    std::string executable;  // this program, to run each run as a child
};

// One run of a sweep: its place in the design and its configuration.
struct SweepRun {
    unsigned int index = 0;
    std::vector<std::string> values;  // one text per parameter, design order
    unsigned int replicate = 0;
    unsigned int seed = 0;
    std::vector<std::string> extras;  // where the row comes from in a sampled design
    std::string directory;  // name below the sweep's output directory
    std::string runParams;  // the run's configuration text
    std::uint64_t diskBytes = 0;  // the expected size of its outputs
    unsigned int threads = 1;     // the cores it keeps busy (simulation.threads of a parallel run)
};

struct SweepPlan {
    std::string designPath;
    std::string outputDirectory;  // resolved against the design's folder
    std::vector<std::string> parameters;
    std::vector<std::string> extraColumns;  // design.csv columns after the seed
    std::vector<SweepRun> runs;
    std::string identity;  // what makes two designs the same sweep
    SlurmSettings slurm;   // the design's "slurm" member
};

// Reads and checks a design and every run it expands to; raises ConfigError
// (255) naming what is wrong. Touches no file.
// Doubtful readings of the runs' configurations go to `warnings`.
SweepPlan planSweep(const std::string& designPath, ConfigWarnings& warnings);
// The Slurm array ranges of a sorted list of run numbers: runs "0-4,7,9-11",
// with "%N" after each when `maxRunning` is not 0, one array per element,
// each below `maxArraySize` in count and in its highest index relative to
// its offset. Each array's task ids start at 0; the run is offset + id.
struct SlurmArray {
    unsigned int offset = 0;
    std::string indices;  // for --array=
    unsigned int tasks = 0;
};
std::vector<SlurmArray> slurmArrays(const std::vector<unsigned int>& runs, unsigned int maxArraySize,
                                    unsigned int maxRunning);
// The seed of run `index` of a sweep with master seed `master`: the same
// for the same pair, different for the runs of one sweep.
std::vector<unsigned int> sweepSeeds(unsigned int master, unsigned int runs);
std::string runDirectoryName(unsigned int index);

int sweepCommand(const SweepOptions& options);
// One run of a sweep as its array task (or the local sweep) starts it: takes
// the run folder's lock, checks that the folder holds the run the sweep laid
// out, and in this process skips it (complete), resumes it from its
// checkpoint or runs it, with the lock handed on to the run.
int sweepTaskCommand(const std::string& directory, bool strict, const std::string& executable);

struct CollectOptions {
    std::string directory;
    std::string output;
    bool verbose = false;  // a line per run that is not complete
};

int collectCommand(const CollectOptions& options);
