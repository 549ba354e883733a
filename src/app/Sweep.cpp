#include "app/Sweep.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <nlohmann/json.hpp>

#include "app/Overrides.h"
#include "app/Signals.h"
#include "io/CheckedFile.h"
#include "io/Csv.h"
#include "io/Digest.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"
#include "numerics/Random.h"
#include "simulation/ConfigReader.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"

namespace fs = boost::filesystem;
using boost::property_tree::ptree;
using nlohmann::ordered_json;

namespace {
[[noreturn]] void designError(const std::string& path, const std::string& key, const std::string& message) {
    throw ConfigError(key, "Error in the design " + path + ": " + message);
}

// A design value as the text a --set would carry.
std::string valueText(const ordered_json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

// Builds the run's world as the run will, in a scratch directory that is
// removed afterwards, so that every value the run would refuse is refused
// now, before any run directory exists.
void buildInScratch(ptree tree) {
    const fs::path scratch = fs::temp_directory_path() / fs::unique_path("edaphon-check-%%%%-%%%%-%%%%");
    tree.put("simulation.outputDirectory", scratch.string());
    struct Quiet {
        std::streambuf* saved = std::cout.rdbuf(nullptr);
        ~Quiet() {
            std::cout.rdbuf(saved);
            std::cout.clear();
        }
    } quiet;
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            boost::system::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{scratch};
    // Only built to be checked: any seed will do.
    World world(tree, 0);
}

std::string sweepRecordPath(const SweepPlan& plan) { return plan.outputDirectory + "/sweep.json"; }
}  // namespace

std::vector<unsigned int> sweepSeeds(unsigned int master, unsigned int runs) {
    std::vector<unsigned int> seeds;
    std::set<unsigned int> used;
    for (unsigned int i = 0; i < runs; ++i) {
        std::uint64_t h = mixBits64((static_cast<std::uint64_t>(master) << 32) ^ (0x9e3779b97f4a7c15ULL * (i + 1ULL)));
        unsigned int seed = static_cast<unsigned int>(h >> 32);
        while (!used.insert(seed).second) {
            h = mixBits64(h);
            seed = static_cast<unsigned int>(h >> 32);
        }
        seeds.push_back(seed);
    }
    return seeds;
}

std::string runDirectoryName(unsigned int index) {
    char name[32];
    std::snprintf(name, sizeof name, "run_%04u", index);
    return name;
}

SweepPlan planSweep(const std::string& designPath) {
    SweepPlan plan;
    plan.designPath = designPath;
    ordered_json design;
    try {
        design = ordered_json::parse(readWholeFile(designPath));
    } catch (const nlohmann::json::parse_error& e) {
        designError(designPath, designPath, std::string("not valid JSON: ") + e.what());
    }
    if (!design.is_object()) {
        designError(designPath, designPath, "the design must be a JSON object");
    }
    const fs::path folder = fs::absolute(fs::path(designPath)).parent_path();

    auto text = [&](const char* key, const char* fallback) -> std::string {
        if (!design.contains(key)) {
            if (fallback == nullptr) {
                designError(designPath, key, std::string("missing \"") + key + "\"");
            }
            return fallback;
        }
        if (!design[key].is_string() || design[key].get<std::string>().empty()) {
            designError(designPath, key, std::string("\"") + key + "\" must be a non-empty path");
        }
        return design[key].get<std::string>();
    };
    auto count = [&](const char* key, bool positive) -> unsigned long long {
        if (!design.contains(key)) {
            designError(designPath, key, std::string("missing \"") + key + "\"");
        }
        const ordered_json& v = design[key];
        if (!v.is_number_unsigned() || v.get<unsigned long long>() > 4294967295ULL ||
            (positive && v.get<unsigned long long>() == 0)) {
            designError(designPath, key,
                        std::string("\"") + key + "\" must be a" + (positive ? " positive" : "n unsigned") +
                            " whole number; it is " + v.dump());
        }
        return v.get<unsigned long long>();
    };

    const std::string base = (folder / text("base", nullptr)).lexically_normal().string();
    plan.outputDirectory = (folder / text("output", nullptr)).lexically_normal().string();
    const unsigned int replicates = static_cast<unsigned int>(count("replicates", true));
    const unsigned int master = static_cast<unsigned int>(count("seed", false));
    ordered_json parameters = design.contains("parameters") ? design["parameters"] : ordered_json::object();
    if (!parameters.is_object()) {
        designError(designPath, "parameters", "\"parameters\" must be an object of key paths and value lists");
    }
    for (auto it = design.begin(); it != design.end(); ++it) {
        static const std::set<std::string> known = {"base", "output", "replicates", "seed", "parameters"};
        if (!known.count(it.key())) {
            designError(designPath, it.key(), "unknown member \"" + it.key() + "\"");
        }
    }

    ptree baseTree;
    baseTree = readConfigurationFile(base);
    std::vector<std::vector<std::string>> values;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (!it.value().is_array() || it.value().empty()) {
            designError(designPath, it.key(), "the values of \"" + it.key() + "\" must be a non-empty list");
        }
        plan.parameters.push_back(it.key());
        values.emplace_back();
        for (const ordered_json& v : it.value()) {
            values.back().push_back(valueText(v));
        }
        // The key must exist in the base configuration.
        ptree probe = baseTree;
        applyOverrides(probe, {{it.key(), values.back().front(), false}});
    }

    // Combinations: the first parameter varies slowest; replicates innermost.
    std::size_t combinations = 1;
    for (const auto& v : values) {
        combinations *= v.size();
    }
    if (combinations * replicates > 1000000) {
        designError(designPath, "parameters", "the design expands to more than a million runs");
    }
    const unsigned int runs = static_cast<unsigned int>(combinations * replicates);
    const std::vector<unsigned int> seeds = sweepSeeds(master, runs);
    for (std::size_t c = 0; c < combinations; ++c) {
        std::vector<std::string> chosen(values.size());
        std::size_t rest = c;
        for (std::size_t p = values.size(); p-- > 0;) {
            chosen[p] = values[p][rest % values[p].size()];
            rest /= values[p].size();
        }
        for (unsigned int r = 0; r < replicates; ++r) {
            SweepRun run;
            run.index = static_cast<unsigned int>(c * replicates + r);
            run.values = chosen;
            run.replicate = r;
            run.seed = seeds[run.index];
            run.directory = runDirectoryName(run.index);
            std::vector<Override> overrides;
            for (std::size_t p = 0; p < values.size(); ++p) {
                overrides.push_back({plan.parameters[p], chosen[p], false});
            }
            overrides.push_back({"simulation.randomSeed", std::to_string(run.seed), true});
            overrides.push_back({"simulation.outputDirectory", ".", false});
            ptree tree = baseTree;
            applyOverrides(tree, overrides);
            if (r == 0) {
                // Every value must be one the run accepts.
                std::string where;
                for (std::size_t p = 0; p < values.size(); ++p) {
                    where += (p ? ", " : "") + plan.parameters[p] + "=" + chosen[p];
                }
                try {
                    if (ConfigReader(tree).atoiOf("simulation.runDays") < 0) {
                        throw ConfigError("simulation.runDays", "simulation.runDays must not be negative");
                    }
                    buildInScratch(tree);
                } catch (const ConfigError& e) {
                    designError(designPath, e.keyPath(), "the run with " + (where.empty() ? "the base values" : where) +
                                                             " is rejected: " + e.what());
                } catch (const WorldSizeException& e) {
                    designError(designPath, "", "the run with " + (where.empty() ? "the base values" : where) +
                                                    " is rejected: " + e.getMessage());
                } catch (const boost::property_tree::ptree_error& e) {
                    designError(designPath, "", "the run with " + (where.empty() ? "the base values" : where) +
                                                    " is rejected: " + e.what());
                }
            }
            run.runParams = configurationText(tree);
            plan.runs.push_back(run);
        }
    }
    ordered_json identity = design;
    identity.erase("output");
    identity["baseDigest"] = sha256Hex(readWholeFile(base));
    plan.identity = identity.dump();
    return plan;
}

namespace {
bool runComplete(const std::string& directory) {
    RunManifest m;
    try {
        return readManifest(directory, m) && m.status == "complete";
    } catch (const ConfigError&) {
        return false;
    }
}

// Writes the sweep folder: its record, design.csv and each run's
// configuration. Refuses a folder that holds another design.
void layOut(const SweepPlan& plan) {
    const std::string record = sweepRecordPath(plan);
    if (fs::exists(record)) {
        ordered_json earlier;
        try {
            earlier = ordered_json::parse(readWholeFile(record));
        } catch (const nlohmann::json::parse_error&) {
        }
        if (earlier.value("identity", "") != plan.identity) {
            throw ConfigError(plan.outputDirectory, "Error, " + plan.outputDirectory + " holds the sweep of the design " +
                                                         earlier.value("design", std::string("(unknown)")) +
                                                         ", which differs from the design " + plan.designPath +
                                                         "; choose another output folder");
        }
    } else if (fs::exists(plan.outputDirectory) && !fs::is_empty(plan.outputDirectory)) {
        throw ConfigError(plan.outputDirectory, "Error, " + plan.outputDirectory +
                                                     " is not empty and holds no sweep; choose another output folder "
                                                     "for the design " + plan.designPath);
    }
    fs::create_directories(plan.outputDirectory);
    ordered_json r;
    r["design"] = fs::absolute(plan.designPath).lexically_normal().string();
    r["identity"] = plan.identity;
    r["runs"] = plan.runs.size();
    writeFileAtomically(record, r.dump(2) + "\n");

    std::ostringstream csv;
    csv << "run";
    for (const std::string& p : plan.parameters) {
        csv << ',' << csvField(p);
    }
    csv << ",replicate,seed\n";
    for (const SweepRun& run : plan.runs) {
        csv << run.index;
        for (const std::string& v : run.values) {
            csv << ',' << csvField(v);
        }
        csv << ',' << run.replicate << ',' << run.seed << '\n';
    }
    writeFileAtomically(plan.outputDirectory + "/design.csv", csv.str());

    for (const SweepRun& run : plan.runs) {
        const std::string directory = plan.outputDirectory + "/" + run.directory;
        if (runComplete(directory)) {
            continue;
        }
        fs::create_directories(directory);
        writeFileAtomically(directory + "/run_params", run.runParams);
    }
}

std::string selfExecutable(const std::string& fallback) {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        return path;
    }
    return fs::absolute(fallback).string();
}

pid_t startRun(const std::string& executable, const std::string& directory) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw ConfigError(directory, "Error, cannot start a run in " + directory + ": fork failed", 1);
    }
    if (pid == 0) {
        // Its own process group: a terminal's Ctrl-C reaches the sweep,
        // which passes one stop request on.
        ::setpgid(0, 0);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (::chdir(directory.c_str()) != 0) {
            std::_Exit(1);
        }
        const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) {
            std::_Exit(1);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl(executable.c_str(), executable.c_str(), "run", "run_params", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return pid;
}

int runLocally(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, unsigned int jobs,
               const std::string& executable) {
    installStopSignals(false);
    std::map<pid_t, const SweepRun*> running;
    std::size_t next = 0;
    unsigned int finished = 0, failed = 0;
    bool forwarded = false;
    while (next < todo.size() || !running.empty()) {
        while (stopSignal() == 0 && next < todo.size() && running.size() < jobs) {
            const SweepRun* run = todo[next++];
            running[startRun(executable, plan.outputDirectory + "/" + run->directory)] = run;
        }
        if (stopSignal() != 0 && !forwarded) {
            for (const auto& entry : running) {
                ::kill(entry.first, stopSignal());
            }
            forwarded = true;
        }
        if (running.empty()) {
            break;
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            continue;  // interrupted by a signal: look again
        }
        auto found = running.find(pid);
        if (found == running.end()) {
            continue;
        }
        const SweepRun* run = found->second;
        running.erase(found);
        ++finished;
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) {
            ++failed;
        }
        std::cout << "run " << run->index << " (" << run->directory << "): "
                  << (ok ? "complete" : WIFEXITED(status) ? "failed with status " + std::to_string(WEXITSTATUS(status))
                                                          : "ended by signal " + std::to_string(WTERMSIG(status)))
                  << " [" << finished << " of " << todo.size() << "]" << std::endl;
    }
    if (stopSignal() != 0) {
        std::cerr << "Sweep stopped by signal " << stopSignal() << "; run the same command again to resume."
                  << std::endl;
        return 128 + stopSignal();
    }
    if (failed > 0) {
        std::cerr << "Error, " << failed << " of " << todo.size() << " runs failed; see stderr.txt in their folders"
                  << std::endl;
        return 1;
    }
    return 0;
}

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

int submitToSlurm(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, const SweepOptions& options,
                  const std::string& executable) {
    const std::string output = fs::absolute(plan.outputDirectory).lexically_normal().string();
    std::ostringstream script;
    std::string indices;
    for (const SweepRun* run : todo) {
        indices += (indices.empty() ? "" : ",") + std::to_string(run->index);
    }
    script << "#!/bin/bash\n"
           << "# One array task per run; the task index picks the run's folder.\n"
           << "#SBATCH --job-name=edaphon-sweep\n"
           << "#SBATCH --array=" << indices << "\n"
           << "#SBATCH --output=" << output << "/slurm-%A_%a.out\n"
           << "#SBATCH --ntasks=1\n"
           << "#SBATCH --cpus-per-task=" << options.slurmCpus << "\n"
           << "#SBATCH --time=" << options.slurmTime << "\n"
           << "#SBATCH --mem=" << options.slurmMemory << "\n";
    if (!options.slurmPartition.empty()) {
        script << "#SBATCH --partition=" << options.slurmPartition << "\n";
    }
    if (!options.slurmAccount.empty()) {
        script << "#SBATCH --account=" << options.slurmAccount << "\n";
    }
    script << "set -euo pipefail\n"
           << "cd " << shellQuote(output) << "/$(printf 'run_%04d' \"$SLURM_ARRAY_TASK_ID\")\n"
           << "exec " << shellQuote(executable) << " run run_params > stdout.txt 2> stderr.txt\n";
    const std::string scriptPath = output + "/sweep.sbatch";
    writeFileAtomically(scriptPath, script.str());
    std::cout << "Wrote " << scriptPath << " (" << todo.size() << " array tasks)" << std::endl;
    if (options.dryRun) {
        return 0;
    }
    if (!onPath("sbatch")) {
        std::cout << "sbatch is not on this machine; submit it on the cluster with: sbatch " << scriptPath << std::endl;
        return 0;
    }
    const std::string command = "sbatch " + shellQuote(scriptPath);
    std::cout << std::flush;
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw ConfigError(scriptPath, "Error, sbatch refused " + scriptPath, 1);
    }
    return 0;
}
}  // namespace

int sweepCommand(const SweepOptions& options) {
    const SweepPlan plan = planSweep(options.design);
    layOut(plan);
    std::vector<const SweepRun*> todo;
    for (const SweepRun& run : plan.runs) {
        if (!runComplete(plan.outputDirectory + "/" + run.directory)) {
            todo.push_back(&run);
        }
    }
    std::cout << "Sweep " << plan.designPath << ": " << plan.runs.size() << " runs in " << plan.outputDirectory << ", "
              << plan.runs.size() - todo.size() << " already complete, " << todo.size() << " to run" << std::endl;
    const std::string executable = selfExecutable(options.executable);
    if (options.slurm) {
        return todo.empty() ? 0 : submitToSlurm(plan, todo, options, executable);
    }
    if (options.dryRun || todo.empty()) {
        return 0;
    }
    unsigned int jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return runLocally(plan, todo, jobs, executable);
}

namespace {
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}
}  // namespace

int collectCommand(const CollectOptions& options) {
    const std::string designCsv = options.directory + "/design.csv";
    const std::vector<std::string> design = lines(readWholeFile(designCsv));
    if (design.empty()) {
        throw ConfigError(designCsv, "Error, " + designCsv + " is empty", 1);
    }
    std::ostringstream table;
    table << design[0] << ",day,species,stage,count\n";
    unsigned int missing = 0;
    for (std::size_t i = 1; i < design.size(); ++i) {
        const std::string& row = design[i];
        const unsigned int index = static_cast<unsigned int>(std::stoul(row.substr(0, row.find(','))));
        const std::string directory = options.directory + "/" + runDirectoryName(index);
        if (!runComplete(directory)) {
            ++missing;
            std::cerr << "Warning: run " << index << " (" << directory << ") is not complete";
        }
        const std::string populations = directory + "/populations.csv";
        if (!fs::exists(populations)) {
            if (runComplete(directory)) {
                throw ConfigError(populations, "Error, " + populations + " is missing", 1);
            }
            std::cerr << "; left out" << std::endl;
            continue;
        }
        if (!runComplete(directory)) {
            std::cerr << "; its days so far are included" << std::endl;
        }
        const std::vector<std::string> rows = lines(readWholeFile(populations));
        for (std::size_t k = 1; k < rows.size(); ++k) {
            table << row << ',' << rows[k] << '\n';
        }
    }
    if (options.output.empty()) {
        std::cout << table.str() << std::flush;
    } else {
        writeFileAtomically(options.output, table.str());
    }
    return 0;
}
