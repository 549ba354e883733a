/*
 * Turns a sweep's remaining runs into Slurm array job scripts, and either submits them or prints
 * how to submit them. submitToSlurm merges the design's and the command line's settings through
 * effectiveSlurmSettings and sizes tasks with slurmCpusPerTask. It splits the run indices into
 * arrays that fit MaxArraySize with slurmArrays, and writes one script per array into the sweep
 * folder. Each task execs the program's sweep-task on its run folder. When several arrays share a
 * --max-running throttle they are submitted as a chain, each depending on the one before.
 */
#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <utility>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;

namespace {
// Wraps text in single quotes for the shell, writing each single quote as '\'' so that it's
// becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Looks for an executable file named program in each PATH entry. Empty entries are skipped rather
// than taken as the current directory, and a missing PATH gives false.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The cluster's MaxArraySize from `scontrol show config`; 0 when unknown.
unsigned int clusterMaxArraySize() {
    if (!onPath("scontrol")) {
        return 0;
    }
    std::FILE* pipe = ::popen("scontrol show config 2>/dev/null", "r");
    if (pipe == nullptr) {
        return 0;
    }
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    ::pclose(pipe);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Matches lines that start with MaxArraySize. stoul skips the spaces after '=', so
        // "MaxArraySize = 1001" gives 1001, and an unparsable value gives 0.
        if (line.compare(0, 12, "MaxArraySize") == 0) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos) {
                try {
                    return static_cast<unsigned int>(std::stoul(line.substr(equals + 1)));
                } catch (const std::exception&) {
                    return 0;
                }
            }
        }
    }
    return 0;
}
}  // namespace

namespace {
// A command line value for one argument of an #SBATCH line; the design's are
// checked where the design is read.
void checkOption(const std::string& text, const std::string& option) {
    if (text.empty()) {
        throw ConfigError(option, "Error, " + option + " must not be empty");
    }
    refuseControlCharacters(text, option, option);
    if (text.find_first_of("\"'\\") != std::string::npos) {
        throw ConfigError(option, "Error, " + option + " must hold no quotes or backslashes: \"" + text + "\"");
    }
}

// One argument of an #SBATCH line as sbatch reads it back: bare when it is
// plain, else in double quotes (sbatch's parser takes a quoted space, "#"
// or "=" as part of the argument; a backslash escapes the next character).
std::string sbatchArgument(const std::string& text) {
    // For example, 4G or 10:00:00 stays bare, while a b becomes "a b".
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789-_=.,:/+@^~%") == std::string::npos;
    if (plain) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The job id that `sbatch --parsable` printed ("id" or "id;cluster").
std::string submit(const std::string& script, const std::string& after) {
    // afterany makes the new job wait until the given job has ended, whatever its result.
    std::string command = "sbatch --parsable";
    if (!after.empty()) {
        command += " --dependency=afterany:" + after;
    }
    command += " " + shellQuote(script);
    // Flushed so that earlier text comes out before anything sbatch writes to the terminal.
    std::cout << std::flush;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw ConfigError(script, "Error, cannot start sbatch for " + script, 1);
    }
    std::string printed;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        printed += buffer;
    }
    const int status = ::pclose(pipe);
    // Keeps the text before the first ';' or newline, so "4242;cluster\n" gives 4242. An id with
    // anything but digits, or a failing sbatch, is refused.
    const std::string id = printed.substr(0, printed.find_first_of(";\n"));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || id.empty() ||
        id.find_first_not_of("0123456789") != std::string::npos) {
        throw ConfigError(script, "Error, sbatch refused " + script, 1);
    }
    return id;
}
}  // namespace

// Merges the command line's settings over the design's. A given text replaces only when non-empty,
// a count only when non-zero, and the margin only when not negative; given extra lines are
// appended after the design's. The given values are checked first, since the design's were checked
// when it was read. Time, memory and margin still unset become 01:00:00, 2G and 120 seconds.
SlurmSettings effectiveSlurmSettings(const SlurmSettings& design, const SlurmSettings& given) {
    // Each goes into one #SBATCH line of the script.
    const std::pair<const std::string*, const char*> options[] = {
        {&given.partition, "--partition"}, {&given.account, "--account"}, {&given.time, "--time"},
        {&given.memory, "--mem"}};
    for (const auto& option : options) {
        if (!option.first->empty()) {
            checkOption(*option.first, option.second);
        }
    }
    for (const std::string& line : given.extra) {
        checkOption(line, "--sbatch");
    }
    SlurmSettings s = design;
    auto take = [](std::string& into, const std::string& from) {
        if (!from.empty()) {
            into = from;
        }
    };
    take(s.partition, given.partition);
    take(s.account, given.account);
    take(s.time, given.time);
    take(s.memory, given.memory);
    if (given.cpus != 0) s.cpus = given.cpus;
    if (given.maxRunning != 0) s.maxRunning = given.maxRunning;
    if (given.maxArraySize != 0) s.maxArraySize = given.maxArraySize;
    if (given.signalMargin >= 0) s.signalMargin = given.signalMargin;
    s.extra.insert(s.extra.end(), given.extra.begin(), given.extra.end());
    if (s.time.empty()) s.time = "01:00:00";
    if (s.memory.empty()) s.memory = "2G";
    if (s.signalMargin < 0) s.signalMargin = 120;
    return s;
}

// Returns the CPUs each array task asks for: the most threads of any run still to do, unless a
// cpus setting gives at least that many. Runs of 1 and 4 threads with cpus 2 are refused. The
// error names --cpus when the command line gave the value, else slurm.cpus.
unsigned int slurmCpusPerTask(const SweepPlan& plan, const std::vector<const SweepRun*>& todo,
                              const SweepOptions& options) {
    const SlurmSettings settings = effectiveSlurmSettings(plan.slurm, options.slurmSettings);
    // A task asks for the cores its run's threads keep busy.
    const unsigned int threads = mostThreads(todo);
    if (settings.cpus == 0) {
        return threads;
    }
    if (settings.cpus < threads) {
        const bool option = options.slurmSettings.cpus != 0;
        const std::string what = option ? "--cpus " + std::to_string(settings.cpus)
                                        : "\"slurm.cpus\": " + std::to_string(settings.cpus) + " of the design " +
                                              plan.designPath;
        throw ConfigError(option ? "--cpus" : "slurm.cpus",
                          "Error, " + what + " asks for fewer CPUs per task than the " + std::to_string(threads) +
                              " threads (simulation.threads) of the sweep's parallel runs");
    }
    return settings.cpus;
}

// Returns 0 once the scripts are written, whether or not they are submitted. The sweep folder must
// already exist for the listing below.
int submitToSlurm(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, const SweepOptions& options,
                  const std::string& executable) {
    // Absolute and normalised, so the script does not depend on the directory it starts in.
    const std::string output = fs::absolute(plan.outputDirectory).lexically_normal().string();
    // Slurm reads "%" in an output file's name as a pattern, and a backslash
    // turns every pattern off.
    if (output.find_first_of("%\\") != std::string::npos) {
        throw ConfigError("output", "Error, the sweep folder " + output + " (\"output\" of the design " +
                                        plan.designPath + ") holds \"%\" or a backslash, which Slurm reads in the "
                                        "name of a task's log; choose another folder for --slurm");
    }
    SlurmSettings settings = effectiveSlurmSettings(plan.slurm, options.slurmSettings);
    settings.cpus = slurmCpusPerTask(plan, todo, options);
    // 0 means no size was given. The cluster's value is used then, or 1001 when that is unknown.
    const bool fromCluster = settings.maxArraySize == 0;
    if (fromCluster) {
        settings.maxArraySize = clusterMaxArraySize();
        if (settings.maxArraySize == 0) {
            settings.maxArraySize = 1001;  // Slurm's default
        }
    }
    std::vector<unsigned int> indices;
    for (const SweepRun* run : todo) {
        indices.push_back(run->index);
    }
    const std::vector<SlurmArray> arrays = slurmArrays(indices, settings.maxArraySize, settings.maxRunning);
    // One throttle for the whole sweep: each array waits for the one before.
    const bool chained = arrays.size() > 1 && settings.maxRunning != 0;
    if (arrays.size() > 1) {
        std::cout << todo.size() << " array tasks exceed MaxArraySize " << settings.maxArraySize
                  << (fromCluster ? "" : " (as given)") << ": split into " << arrays.size() << " arrays"
                  << (chained ? ", each started when the one before has ended (--max-running " +
                                    std::to_string(settings.maxRunning) + " for the whole sweep)"
                              : "")
                  << std::endl;
    }
    // Scripts of an earlier split would submit runs twice.
    for (fs::directory_iterator it(output), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // Matches sweep.sbatch and sweep-N.sbatch, and also any other file whose name starts with
        // sweep and ends in .sbatch.
        if (name.compare(0, 5, "sweep") == 0 && it->path().extension() == ".sbatch") {
            fs::remove(it->path());
        }
    }
    std::vector<std::string> scripts;
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        const SlurmArray& array = arrays[a];
        std::ostringstream script;
        // The task's run index is the array's offset plus SLURM_ARRAY_TASK_ID, formatted as
        // run_%04d to match runDirectoryName.
        script << "#!/bin/bash\n"
               << "# One array task per run; the run is " << array.offset << " + the task index.\n"
               << "#SBATCH --job-name=edaphon-sweep\n"
               << "#SBATCH --array=" << array.indices << "\n"
               << "#SBATCH --output=" << sbatchArgument(output + "/slurm-%A_%a.out") << "\n"
               << "#SBATCH --ntasks=1\n"
               << "#SBATCH --cpus-per-task=" << settings.cpus << "\n"
               << "#SBATCH --time=" << sbatchArgument(settings.time) << "\n"
               << "#SBATCH --mem=" << sbatchArgument(settings.memory) << "\n";
        if (settings.signalMargin > 0) {
            // The run is exec'ed in the batch shell's place, so the signal to
            // the batch shell reaches it: it ends its day, checkpoints and
            // stops as aborted before the limit kills it.
            script << "#SBATCH --signal=B:TERM@" << settings.signalMargin << "\n";
        }
        if (!settings.partition.empty()) {
            script << "#SBATCH --partition=" << sbatchArgument(settings.partition) << "\n";
        }
        if (!settings.account.empty()) {
            script << "#SBATCH --account=" << sbatchArgument(settings.account) << "\n";
        }
        for (const std::string& line : settings.extra) {
            script << "#SBATCH " << sbatchArgument(line) << "\n";
        }
        // The task checks, under the run folder's lock, that the folder holds
        // this sweep's run, then skips, resumes or runs it.
        script << "set -euo pipefail\n"
               << "exec " << shellQuote(executable) << " sweep-task " << shellQuote(output) << "/\"$(printf 'run_%04d' $(("
               << array.offset << " + SLURM_ARRAY_TASK_ID)))\"" << (options.lenient ? "" : " --strict") << "\n";
        // A lone array gets sweep.sbatch; split arrays are numbered from 1, as in sweep-2.sbatch.
        const std::string name = arrays.size() == 1 ? "sweep.sbatch" : "sweep-" + std::to_string(a + 1) + ".sbatch";
        const std::string scriptPath = output + "/" + name;
        writeFileAtomically(scriptPath, script.str());
        std::cout << "Wrote " << scriptPath << " (" << array.tasks << " array tasks)" << std::endl;
        scripts.push_back(scriptPath);
    }
    // A dry run, or a machine without sbatch, only prints the submit commands and returns 0.
    if (options.dryRun || !onPath("sbatch")) {
        if (!options.dryRun) {
            std::cout << "sbatch is not on this machine; submit on the cluster with:" << std::endl;
        } else {
            std::cout << "To submit:" << std::endl;
        }
        for (std::size_t a = 0; a < scripts.size(); ++a) {
            // ${job%%;*} cuts a cluster name off the previous job id, as submit does.
            if (chained) {
                std::cout << "  job=$(sbatch --parsable" << (a ? " --dependency=afterany:${job%%;*}" : "") << " "
                          << shellQuote(scripts[a]) << ")" << std::endl;
            } else {
                std::cout << "  sbatch " << shellQuote(scripts[a]) << std::endl;
            }
        }
        return 0;
    }
    std::string previous;
    for (const std::string& script : scripts) {
        // The first script is submitted with no dependency, since previous starts empty.
        const std::string id = submit(script, chained ? previous : "");
        std::cout << "Submitted batch job " << id << (chained && !previous.empty() ? " after job " + previous : "")
                  << std::endl;
        previous = id;
    }
    return 0;
}

// Splits run indices into arrays whose task ids are the runs minus the array's first run, each
// below maxArraySize; a limit of 0 counts as 1. An array stops taking ranges once its --array text
// reaches 1000 characters. Runs 3, 4, 5 and 9 with a large limit and maxRunning 2 give one array:
// offset 3, "0-2,6%2", 4 tasks. With limit 2, runs 3, 4 and 5 give offset 3 "0-1", then offset 5
// "0".
std::vector<SlurmArray> slurmArrays(const std::vector<unsigned int>& runs, unsigned int maxArraySize,
                                    unsigned int maxRunning) {
    // Slurm also refuses a very long --array text.
    const std::size_t maxText = 1000;
    const unsigned int limit = std::max(1u, maxArraySize);
    std::vector<SlurmArray> arrays;
    std::size_t i = 0;
    while (i < runs.size()) {
        SlurmArray array;
        array.offset = runs[i];
        std::string text;
        while (i < runs.size() && runs[i] - array.offset < limit && text.size() < maxText) {
            // A range of consecutive runs, cut where the array must end.
            std::size_t j = i;
            // Extends the range while the next run follows on directly and still fits below the
            // limit.
            while (j + 1 < runs.size() && runs[j + 1] == runs[j] + 1 && runs[j + 1] - array.offset < limit) {
                ++j;
            }
            const unsigned int first = runs[i] - array.offset, last = runs[j] - array.offset;
            text += (text.empty() ? "" : ",") + std::to_string(first) + (last > first ? "-" + std::to_string(last) : "");
            array.tasks += static_cast<unsigned int>(j - i + 1);
            i = j + 1;
        }
        array.indices = text + (maxRunning ? "%" + std::to_string(maxRunning) : "");
        arrays.push_back(array);
    }
    return arrays;
}
