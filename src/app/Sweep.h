#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

struct SweepOptions {
    std::string design;
    unsigned int jobs = 0;  // 0: the number of cores
    bool slurm = false;
    bool dryRun = false;
    std::string slurmPartition;
    std::string slurmTime = "01:00:00";
    std::string slurmMemory = "2G";
    unsigned int slurmCpus = 1;
    std::string slurmAccount;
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
};

struct SweepPlan {
    std::string designPath;
    std::string outputDirectory;  // resolved against the design's folder
    std::vector<std::string> parameters;
    std::vector<std::string> extraColumns;  // design.csv columns after the seed
    std::vector<SweepRun> runs;
    std::string identity;  // what makes two designs the same sweep
};

// Reads and checks a design and every run it expands to; raises ConfigError
// (255) naming what is wrong. Touches no file.
SweepPlan planSweep(const std::string& designPath);
// The seed of run `index` of a sweep with master seed `master`: the same
// for the same pair, different for the runs of one sweep.
std::vector<unsigned int> sweepSeeds(unsigned int master, unsigned int runs);
std::string runDirectoryName(unsigned int index);

int sweepCommand(const SweepOptions& options);

struct CollectOptions {
    std::string directory;
    std::string output;
};

int collectCommand(const CollectOptions& options);
