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

#include "app/Design.h"
#include "app/DiskEstimate.h"
#include "app/Overrides.h"
#include "app/Signals.h"
#include "io/CheckedFile.h"
#include "io/DirectoryLock.h"
#include "io/Csv.h"
#include "io/Digest.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"
#include "numerics/Random.h"
#include "simulation/Checkpoint.h"
#include "simulation/ConfigCheck.h"
#include "simulation/ConfigReader.h"
#include "simulation/ConfigWarnings.h"
#include "simulation/StopRule.h"
#include "simulation/World.h"
#include "simulation/WorldSizeException.h"

namespace fs = boost::filesystem;
using boost::property_tree::ptree;
using nlohmann::ordered_json;

namespace {
[[noreturn]] void designError(const std::string& path, const std::string& key, const std::string& message) {
    throw ConfigError(key, "Error in the design " + path + ": " + message);
}

// Builds the run's world as the run will, in a scratch directory that is
// removed afterwards, so that every value the run would refuse is refused
// now, before any run directory exists.
void buildInScratch(ptree tree, ConfigWarnings& warnings) {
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
    readStopRule(tree);
    // Only built to be checked: any seed will do.
    World world(tree, 0, warnings);
}

std::string sweepRecordPath(const SweepPlan& plan) { return plan.outputDirectory + "/sweep.json"; }

// A resource value goes into the script as it is: one line, no quotes.
std::string sbatchValue(const ordered_json& value, const std::string& path, const std::string& key) {
    if (!value.is_string() || value.get<std::string>().empty() ||
        value.get<std::string>().find_first_of("\n\r\"'") != std::string::npos) {
        designError(path, "slurm." + key, "\"slurm." + key + "\" must be a non-empty text on one line without quotes");
    }
    return value.get<std::string>();
}

SlurmSettings slurmSettingsOf(const ordered_json& slurm, const std::string& path) {
    if (!slurm.is_object()) {
        designError(path, "slurm", "\"slurm\" must be an object");
    }
    SlurmSettings settings;
    for (auto it = slurm.begin(); it != slurm.end(); ++it) {
        const std::string& key = it.key();
        const ordered_json& v = it.value();
        auto whole = [&]() -> unsigned int {
            if (!v.is_number_unsigned() || v.get<unsigned long long>() > 4294967295ULL) {
                designError(path, "slurm." + key, "\"slurm." + key + "\" must be an unsigned whole number");
            }
            return static_cast<unsigned int>(v.get<unsigned long long>());
        };
        if (key == "partition") {
            settings.partition = sbatchValue(v, path, key);
        } else if (key == "account") {
            settings.account = sbatchValue(v, path, key);
        } else if (key == "time") {
            settings.time = sbatchValue(v, path, key);
        } else if (key == "mem") {
            settings.memory = sbatchValue(v, path, key);
        } else if (key == "cpus") {
            settings.cpus = whole();
        } else if (key == "maxRunning") {
            settings.maxRunning = whole();
        } else if (key == "maxArraySize") {
            settings.maxArraySize = whole();
        } else if (key == "extra") {
            if (!v.is_array()) {
                designError(path, "slurm.extra", "\"slurm.extra\" must be a list of #SBATCH options");
            }
            for (const ordered_json& line : v) {
                settings.extra.push_back(sbatchValue(line, path, key));
            }
        } else {
            designError(path, "slurm." + key,
                        "unknown member \"slurm." + key +
                            "\" (partition, account, time, mem, cpus, maxRunning, maxArraySize, extra)");
        }
    }
    return settings;
}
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


SweepPlan planSweep(const std::string& designPath, ConfigWarnings& warnings) {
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
    for (auto it = design.begin(); it != design.end(); ++it) {
        static const std::set<std::string> known = {"base", "output", "replicates", "seed", "parameters", "sampling",
                                                    "slurm"};
        if (!known.count(it.key())) {
            designError(designPath, it.key(), "unknown member \"" + it.key() + "\"");
        }
    }

    if (design.contains("slurm")) {
        plan.slurm = slurmSettingsOf(design["slurm"], designPath);
    }

    const ptree baseTree = readConfigurationFile(base);
    const DesignTable table = expandDesign(design, designPath);
    plan.parameters = table.parameters;
    plan.extraColumns = table.extraColumns;
    for (std::size_t p = 0; p < plan.parameters.size(); ++p) {
        // The key must exist in the base configuration (or be optional).
        ptree probe = baseTree;
        applyOverrides(probe, {{plan.parameters[p], table.rows.front()[p], false, "the design " + designPath}});
    }

    // Replicates innermost.
    const std::size_t combinations = table.rows.size();
    if (combinations * replicates > 1000000) {
        designError(designPath, "parameters", "the design expands to more than a million runs");
    }
    const unsigned int runs = static_cast<unsigned int>(combinations * replicates);
    const std::vector<unsigned int> seeds = sweepSeeds(master, runs);
    for (std::size_t c = 0; c < combinations; ++c) {
        const std::vector<std::string>& chosen = table.rows[c];
        for (unsigned int r = 0; r < replicates; ++r) {
            SweepRun run;
            run.index = static_cast<unsigned int>(c * replicates + r);
            run.values = chosen;
            run.extras = table.extras.empty() ? std::vector<std::string>() : table.extras[c];
            run.replicate = r;
            run.seed = seeds[run.index];
            run.directory = runDirectoryName(run.index);
            std::vector<Override> overrides;
            for (std::size_t p = 0; p < chosen.size(); ++p) {
                overrides.push_back({plan.parameters[p], chosen[p], false});
            }
            overrides.push_back({"simulation.randomSeed", std::to_string(run.seed), true});
            overrides.push_back({"simulation.outputDirectory", ".", false});
            ptree tree = baseTree;
            applyOverrides(tree, overrides);
            if (r > 0) {
                run.diskBytes = plan.runs.back().diskBytes;  // replicates write alike
            } else {
                // Every value must be one the run accepts.
                std::string where;
                for (std::size_t p = 0; p < chosen.size(); ++p) {
                    where += (p ? ", " : "") + plan.parameters[p] + "=" + chosen[p];
                }
                try {
                    if (ConfigReader(tree, warnings).atoiOf("simulation.runDays") < 0) {
                        throw ConfigError("simulation.runDays", "simulation.runDays must not be negative");
                    }
                    buildInScratch(tree, warnings);
                    run.diskBytes = estimateDiskUse(tree, checkConfiguration(tree, warnings), warnings).total();
                } catch (const ConfigError& e) {
                    designError(designPath, e.keyPath(), "run " + std::to_string(run.index) + " (" +
                                                             (where.empty() ? "the base values" : where) +
                                                             ") is rejected: " + e.what());
                } catch (const WorldSizeException& e) {
                    designError(designPath, "", "run " + std::to_string(run.index) + " (" +
                                                    (where.empty() ? "the base values" : where) +
                                                    ") is rejected: " + e.getMessage());
                } catch (const boost::property_tree::ptree_error& e) {
                    designError(designPath, "", "run " + std::to_string(run.index) + " (" +
                                                    (where.empty() ? "the base values" : where) +
                                                    ") is rejected: " + e.what());
                }
            }
            run.runParams = configurationText(tree);
            plan.runs.push_back(run);
        }
    }
    // The cluster's resources do not change what the runs compute.
    ordered_json identity = design;
    identity.erase("output");
    identity.erase("slurm");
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
    csv << ",replicate,seed";
    for (const std::string& c : plan.extraColumns) {
        csv << ',' << c;
    }
    csv << '\n';
    for (const SweepRun& run : plan.runs) {
        csv << run.index;
        for (const std::string& v : run.values) {
            csv << ',' << csvField(v);
        }
        csv << ',' << run.replicate << ',' << run.seed;
        for (const std::string& e : run.extras) {
            csv << ',' << e;
        }
        csv << '\n';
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

// Prints the expected disk use and refuses runs that would not fit in the
// free space of the sweep folder's file system.
void checkDiskSpace(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, bool ignore) {
    std::uint64_t largest = 0, all = 0, pending = 0;
    for (const SweepRun& run : plan.runs) {
        largest = std::max(largest, run.diskBytes);
        all += run.diskBytes;
    }
    for (const SweepRun* run : todo) {
        pending += run->diskBytes;
    }
    std::cout << "Expected disk use: " << sizeText(largest) << " per run at most, " << sizeText(all) << " for all "
              << plan.runs.size() << " runs (" << sizeText(pending) << " still to write), with the populations at "
              << "their initial sizes" << std::endl;
    fs::path existing = fs::absolute(plan.outputDirectory);
    while (!existing.empty() && !fs::exists(existing)) {
        existing = existing.parent_path();
    }
    boost::system::error_code error;
    const fs::space_info space = fs::space(existing, error);
    if (error || pending <= space.available) {
        return;
    }
    const std::string message = "the runs still to do would write about " + sizeText(pending) + " but " +
                                existing.string() + " has " + sizeText(space.available) + " free";
    if (ignore) {
        std::cerr << "Warning: " << message << " (--ignore-disk-space)" << std::endl;
        return;
    }
    throw ConfigError(plan.outputDirectory,
                      "Error, " + message +
                          "; free some space, switch the animal tables off or thin them "
                          "(simulation.animalTablesPeriodicity), or run with --ignore-disk-space");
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

// A run that stopped part way and left a checkpoint goes on from it; any
// other run starts from day 0.
bool resumable(const std::string& directory) {
    RunManifest m;
    try {
        if (readManifest(directory, m) && m.status == "complete") {
            return false;
        }
    } catch (const ConfigError&) {
        return false;  // no manifest to go on from: start over
    }
    return fs::exists(directory + "/" + CHECKPOINT_FILE_NAME);
}

pid_t startRun(const std::string& executable, const std::string& directory, bool strict) {
    const bool resume = resumable(directory);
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
        // A resumed run adds to what its first part printed.
        const int mode = O_WRONLY | O_CREAT | (resume ? O_APPEND : O_TRUNC);
        const int out = ::open("stdout.txt", mode, 0666);
        const int err = ::open("stderr.txt", mode, 0666);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) {
            std::_Exit(1);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<const char*> args = {executable.c_str(), "run"};
        if (resume) {
            args.push_back("--resume");
            args.push_back(".");
        } else {
            args.push_back("run_params");
        }
        if (strict) {
            args.push_back("--strict");
        }
        args.push_back(nullptr);
        ::execv(executable.c_str(), const_cast<char* const*>(args.data()));
        std::_Exit(127);
    }
    return pid;
}

// How a run ended, as its manifest says when it says anything.
std::string outcome(int status, const std::string& directory) {
    RunManifest m;
    bool known = false;
    try {
        known = readManifest(directory, m);
    } catch (const ConfigError&) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        return "complete";
    }
    if (known && m.status == "aborted") {
        return "aborted after " + std::to_string(m.daysCompleted) + " of " + std::to_string(m.daysRequested) + " days";
    }
    if (WIFEXITED(status)) {
        return "failed with status " + std::to_string(WEXITSTATUS(status));
    }
    return "ended by signal " + std::to_string(WTERMSIG(status));
}

int runLocally(const SweepPlan& plan, const std::vector<const SweepRun*>& todo, unsigned int jobs,
               const std::string& executable, bool strict) {
    installStopSignals(false);
    std::map<pid_t, const SweepRun*> running;
    std::size_t next = 0;
    unsigned int finished = 0, failed = 0, aborted = 0;
    bool forwarded = false;
    while (next < todo.size() || !running.empty()) {
        while (stopSignal() == 0 && next < todo.size() && running.size() < jobs) {
            const SweepRun* run = todo[next++];
            running[startRun(executable, plan.outputDirectory + "/" + run->directory, strict)] = run;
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
        const std::string how = outcome(status, plan.outputDirectory + "/" + run->directory);
        if (how.compare(0, 7, "aborted") == 0) {
            ++aborted;
        } else if (how != "complete") {
            ++failed;
        }
        std::cout << "run " << run->index << " (" << run->directory << "): " << how << " [" << finished << " of "
                  << todo.size() << "]" << std::endl;
    }
    if (stopSignal() != 0) {
        std::cerr << "Sweep stopped by signal " << stopSignal() << "; run the same command again to resume."
                  << std::endl;
        return 128 + stopSignal();
    }
    if (failed + aborted > 0) {
        std::cerr << "Error, " << failed << " of " << todo.size() << " runs failed and " << aborted
                  << " were aborted; see stderr.txt in their folders, and run the same command again to resume"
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
}  // namespace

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

int sweepCommand(const SweepOptions& options) {
    // Scripted studies refuse what would only be warned about.
    ConfigWarnings warnings(!options.lenient);
    if (options.slurm) {
        effectiveSlurmSettings(SlurmSettings(), options.slurmSettings);  // refuses a bad option before any folder
    }
    const SweepPlan plan = planSweep(options.design, warnings);
    std::vector<const SweepRun*> todo;
    for (const SweepRun& run : plan.runs) {
        if (!runComplete(plan.outputDirectory + "/" + run.directory)) {
            todo.push_back(&run);
        }
    }
    checkDiskSpace(plan, todo, options.ignoreDiskSpace);
    // One sweep at a time in a folder: a second one is refused before it writes.
    const DirectoryLock lock(plan.outputDirectory);
    layOut(plan);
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
    return runLocally(plan, todo, jobs, executable, !options.lenient);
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
