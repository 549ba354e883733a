#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"
#include "simulation/Checkpoint.h"

namespace fs = boost::filesystem;

namespace {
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

SlurmSettings effectiveSlurmSettings(const SlurmSettings& design, const SlurmSettings& given) {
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
    s.extra.insert(s.extra.end(), given.extra.begin(), given.extra.end());
    // Each goes into one #SBATCH line of the script.
    for (const std::string* text : {&s.partition, &s.account, &s.time, &s.memory}) {
        if (text->find_first_of("\n\r") != std::string::npos) {
            throw ConfigError(*text, "Error, a Slurm option holds a line break: \"" + *text + "\"");
        }
    }
    for (const std::string& line : s.extra) {
        if (line.empty() || line.find_first_of("\n\r") != std::string::npos) {
            throw ConfigError(line, "Error, --sbatch needs one #SBATCH option on one line; got \"" + line + "\"");
        }
    }
    if (s.time.empty()) s.time = "01:00:00";
    if (s.memory.empty()) s.memory = "2G";
    if (s.cpus == 0) s.cpus = 1;
    return s;
}

int submitToSlurm(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, const SweepOptions& options,
                  const std::string& executable) {
    const std::string output = fs::absolute(plan.outputDirectory).lexically_normal().string();
    SlurmSettings settings = effectiveSlurmSettings(plan.slurm, options.slurmSettings);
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
    if (arrays.size() > 1) {
        std::cout << todo.size() << " array tasks exceed MaxArraySize " << settings.maxArraySize
                  << (fromCluster ? "" : " (as given)") << ": split into " << arrays.size() << " arrays" << std::endl;
    }
    // Scripts of an earlier split would submit runs twice.
    for (fs::directory_iterator it(output), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, 5, "sweep") == 0 && it->path().extension() == ".sbatch") {
            fs::remove(it->path());
        }
    }
    std::vector<std::string> scripts;
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        const SlurmArray& array = arrays[a];
        std::ostringstream script;
        script << "#!/bin/bash\n"
               << "# One array task per run; the run is " << array.offset << " + the task index.\n"
               << "#SBATCH --job-name=edaphon-sweep\n"
               << "#SBATCH --array=" << array.indices << "\n"
               << "#SBATCH --output=" << output << "/slurm-%A_%a.out\n"
               << "#SBATCH --ntasks=1\n"
               << "#SBATCH --cpus-per-task=" << settings.cpus << "\n"
               << "#SBATCH --time=" << settings.time << "\n"
               << "#SBATCH --mem=" << settings.memory << "\n";
        if (!settings.partition.empty()) {
            script << "#SBATCH --partition=" << settings.partition << "\n";
        }
        if (!settings.account.empty()) {
            script << "#SBATCH --account=" << settings.account << "\n";
        }
        for (const std::string& line : settings.extra) {
            script << "#SBATCH " << line << "\n";
        }
        // A task killed at its time limit left a checkpoint: the next
        // submission goes on from it rather than from day 0.
        script << "set -euo pipefail\n"
               << "cd " << shellQuote(output) << "/$(printf 'run_%04d' $((" << array.offset
               << " + SLURM_ARRAY_TASK_ID)))\n"
               << "if [ -f run.json ] && grep -q '\"status\": \"complete\"' run.json; then exit 0; fi\n"
               << "if [ -f " << CHECKPOINT_FILE_NAME << " ]; then\n"
               << "  exec " << shellQuote(executable) << " run --resume ." << (options.lenient ? "" : " --strict")
               << " >> stdout.txt 2>> stderr.txt\n"
               << "fi\n"
               << "exec " << shellQuote(executable) << " run run_params" << (options.lenient ? "" : " --strict")
               << " > stdout.txt 2> stderr.txt\n";
        const std::string name = arrays.size() == 1 ? "sweep.sbatch" : "sweep-" + std::to_string(a + 1) + ".sbatch";
        const std::string scriptPath = output + "/" + name;
        writeFileAtomically(scriptPath, script.str());
        std::cout << "Wrote " << scriptPath << " (" << array.tasks << " array tasks)" << std::endl;
        scripts.push_back(scriptPath);
    }
    if (options.dryRun) {
        return 0;
    }
    if (!onPath("sbatch")) {
        std::cout << "sbatch is not on this machine; submit on the cluster with:";
        for (const std::string& script : scripts) {
            std::cout << " sbatch " << script << (&script == &scripts.back() ? "" : ";");
        }
        std::cout << std::endl;
        return 0;
    }
    for (const std::string& script : scripts) {
        const std::string command = "sbatch " + shellQuote(script);
        std::cout << std::flush;
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw ConfigError(script, "Error, sbatch refused " + script, 1);
        }
    }
    return 0;
}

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
