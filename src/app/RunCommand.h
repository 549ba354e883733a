#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "app/Overrides.h"

// The configuration a run or a check works on: the parsed file with the
// command line's changes, and the text its run_params copy holds.
struct EffectiveConfiguration {
    std::string path;
    boost::property_tree::ptree tree;
    // The file's own bytes without changes (so the copy stays byte for byte
    // the user's file), the changed tree as JSON otherwise.
    std::string text;
    std::vector<Override> overrides;
};

EffectiveConfiguration loadConfiguration(const std::string& path, const std::vector<Override>& overrides);

struct RunOptions {
    std::string config = "run_params";
    std::string output;  // empty: the configuration's outputDirectory
    bool hasSeed = false;
    unsigned int seed = 0;
    bool hasDays = false;
    unsigned int days = 0;
    std::vector<std::string> sets;
    // Threads of the parallel schedule; 0: as the configuration says. Not an
    // override: it changes nothing in the results, nor in the run_params copy.
    unsigned int threads = 0;
    bool quiet = false;
    bool strict = false;
    bool progress = false;
    // The output directory of an interrupted run to continue from its
    // checkpoint; empty for a new run.
    std::string resume;
    // --deadline: when the run must have stopped (see Deadline.h); empty for
    // none, or inside a Slurm job its end time.
    std::string deadline;
    // --max-output-bytes, short for --set simulation.maxOutputBytes=N.
    std::string maxOutputBytes;
    // Serve the run's pages while it runs (edaphon view), on this port.
    bool view = false;
    std::string viewPort = "8765";
};

// The changes a run's options make, in the order they are applied: every
// --set, then --output, --seed, --days and --max-output-bytes.
std::vector<Override> overridesOf(const RunOptions& options);

// The exit status of a run stopped before its deadline, resumable: EX_TEMPFAIL
// of sysexits.h, "try again later", apart from a failure (1), a refusal
// (255) and a stop by a signal (128 + the signal).
constexpr int kDeadlineExitStatus = 75;

// One simulation from start to end; returns the exit status.
int runCommand(const RunOptions& options);

struct CheckOptions {
    std::string config = "run_params";
    std::vector<std::string> sets;
    bool strict = false;
};

// Reads and checks a configuration and prints what the run would be.
int checkCommand(const CheckOptions& options);
