#include "app/RunCommand.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include "app/Deadline.h"
#include "app/DiskEstimate.h"
#include "app/Progress.h"
#include "app/Signals.h"
#include "app/LiveViewProcess.h"
#include "app/Version.h"
#include "io/CheckedFile.h"
#include "io/DirectoryLock.h"
#include "io/Digest.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"
#include "numerics/Random.h"
#include "simulation/ConfigCheck.h"
#include "simulation/ConfigReader.h"
#include "simulation/ConfigWarnings.h"
#include "simulation/Checkpoint.h"
#include "simulation/OutputBudget.h"
#include "simulation/RunCheckpoints.h"
#include "simulation/StopRule.h"
#include "simulation/World.h"

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {
std::string bytesText(std::size_t bytes);

std::int64_t get_timestamp() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Reads the number of days with atoi semantics; a negative count would wrap
// to an enormous unsigned number of days.
unsigned int readRunDays(const ptree& tree, ConfigWarnings& warnings) {
    ConfigReader root(tree, warnings);
    const int days = root.atoiOf("simulation.runDays");
    if (days < 0) {
        std::ostringstream message;
        message << "Error, simulation.runDays must be zero or a positive number of days. You entered " << days
                << " ... EXITING";
        throw ConfigError("simulation.runDays", message.str());
    }
    return static_cast<unsigned int>(days);
}

// Keeps run.json up to date. Once started, a run that ends by an error is
// marked failed on the way out.
class ManifestKeeper {
public:
    void start(const std::string& directory, const RunManifest& manifest, const RunFiles& files) {
        directory_ = directory;
        manifest_ = manifest;
        files_ = &files;
        active_ = true;
        write();
    }
    RunManifest& manifest() { return manifest_; }
    void write() {
        if (active_) {
            manifest_.files = files_->files();
            writeManifest(directory_, manifest_);
        }
    }
    void finish(const std::string& status) {
        manifest_.status = status;
        manifest_.finished = isoTimeNow();
        write();
        active_ = false;
    }
    ~ManifestKeeper() {
        if (active_) {
            manifest_.files = files_->files();
            recordFailedRun(directory_, manifest_);
        }
    }

private:
    std::string directory_;
    RunManifest manifest_;
    const RunFiles* files_ = nullptr;
    bool active_ = false;
};

// Standard output goes nowhere with --quiet.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool sameFile(const std::string& a, const std::string& b) {
    boost::system::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

void printHeading(const char* text) {
    const std::string rule(std::char_traits<char>::length(text), '=');
    std::cout << rule << std::endl << text << std::endl << rule << std::endl << std::endl;
}

// The address space a run may take: the machine's memory, unless a lower
// limit is already set; returns the limit (0: none known).
std::size_t limitAddressSpaceToMachine() {
    const std::size_t physical = physicalMemoryBytes();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory alone is far larger than the machine.
    return physical;
#endif
    struct rlimit limit;
    if (physical == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) {
        return physical;
    }
    // A process that already reserves much of it (another tool's shadow
    // memory) is left unlimited.
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (statm >> pages && pages * static_cast<unsigned long long>(sysconf(_SC_PAGE_SIZE)) > physical / 4) {
        return physical;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > physical) {
        limit.rlim_cur = static_cast<rlim_t>(physical);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
        }
        ::setrlimit(RLIMIT_AS, &limit);
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// What a run may take beside its days: time and disk.
struct RunLimits {
    Deadline deadline;
    std::uint64_t maxOutputBytes = 0;  // 0: none
};

// Identifies the checkpoint file as it is now (a new one is a new file), to
// tell when a day wrote one.
std::pair<unsigned long long, long long> checkpointStamp(const std::string& directory) {
    struct stat st;
    if (::stat((directory + "/" + CHECKPOINT_FILE_NAME).c_str(), &st) != 0) {
        return {0, 0};
    }
    return {static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string secondsText(double seconds) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(seconds < 10 ? 2 : 0) << seconds << " s";
    return out.str();
}

// Stops the run when its directory holds more than `budget` bytes after a
// day: run.json failed, status 1, the largest files named.
void checkOutputBudget(ManifestKeeper& manifest, const std::string& directory, std::uint64_t budget,
                       unsigned int day) {
    const DirectoryUsage usage = directoryUsage(directory, 3);
    if (usage.bytes <= budget) {
        return;
    }
    std::string largest;
    for (const auto& file : usage.largest) {
        largest += (largest.empty() ? "" : ", ") + file.first + " (" + sizeText(file.second) + ")";
    }
    const std::string reason = "the outputs hold " + std::to_string(usage.bytes) + " bytes (" + sizeText(usage.bytes) +
                               ") after day " + std::to_string(day) + ", more than simulation.maxOutputBytes, " +
                               std::to_string(budget) + " bytes (" + sizeText(budget) + ")";
    manifest.manifest().reason = reason;
    throw ConfigError("simulation.maxOutputBytes", "Error, " + directory + ": " + reason + "; the largest files: " +
                                                       largest + ". The run stops ... EXITING",
                      1);
}

// Runs the days from `firstDay` on with progress, signals and checkpoints,
// and ends the manifest; returns the exit status.
int runDays(World& world, ManifestKeeper& manifest, const RunOptions& options, unsigned int days,
            unsigned int firstDay, unsigned int checkpointPeriodicity, std::uint32_t checkpointDigest,
            const StopRule& stopRule, const RunLimits& limits, std::int64_t t0) {
    std::cout << std::endl;
    printHeading("Running simulation ...");

    std::unique_ptr<Progress> progress;
    if (options.progress || isatty(STDERR_FILENO)) {
        std::vector<std::string> species;
        for (const AnimalSpecies* s : world.getAnimalSpeciesList()) {
            species.push_back(s->getScientificName());
        }
        progress.reset(new Progress(std::cerr, isatty(STDERR_FILENO) != 0, days, species));
    }

    std::unique_ptr<LiveViewProcess> view;
    if (options.view) {
        view.reset(new LiveViewProcess(world.getOutputDirectory(), options.viewPort));
        std::cerr << "Viewing the run at " << view->url() << " while it runs" << std::endl;
    }

    installStopSignals();
    // Decided once after each day, before the checkpoints ask whether the
    // run stops there.
    DeadlineWatch deadlineWatch(limits.deadline, secondsNow());
    bool deadlineReached = false;
    RunHooks hooks;
    hooks.afterDay = [&](const World& w, unsigned int day) {
        manifest.manifest().daysCompleted = day + 1;
        manifest.write();
        if (progress) {
            progress->afterDay(day, w.livingAnimalsPerSpecies());
        }
        // On the last day the run ends anyway.
        deadlineReached = deadlineWatch.stopBeforeNextDay(secondsNow()) && day + 1 < days;
    };
    hooks.stopRequested = [&deadlineReached] { return stopSignal() != 0 || deadlineReached; };
    std::string answeredBy;
    if (!stopRule.empty()) {
        hooks.answered = [&](const World& w, unsigned int day) {
            // On the last day the run ends anyway.
            answeredBy = day + 1 < days ? stopReason(stopRule, w) : std::string();
            if (answeredBy.empty()) {
                return false;
            }
            manifest.manifest().stopReason = answeredBy;
            manifest.manifest().stopDay = day;
            return true;
        };
    }

    // A population that outgrows the machine within a day fails an
    // allocation here, with a message and a failed manifest, instead of
    // being killed by the system without either.
    const std::size_t memoryLimit = limitAddressSpaceToMachine();
    const std::string directory = world.getOutputDirectory();
    RunHooks checked = withCheckpoints(world, hooks, checkpointPeriodicity, checkpointDigest, days);
    // A stop before the deadline must be resumable: without periodic
    // checkpoints it writes one of its own.
    CheckpointLedger stopLedger;
    const std::function<void(const World&, unsigned int)> daily = checked.afterDay;
    checked.afterDay = [&](const World& w, unsigned int day) {
        const auto before = checkpointStamp(directory);
        daily(w, day);
        if (deadlineReached && checkpointPeriodicity == 0) {
            world.outputFiles().note(CHECKPOINT_FILE_NAME);
            writeCheckpoint(w, day, checkpointDigest, stopLedger);
        }
        if (checkpointStamp(directory) != before) {
            manifest.manifest().lastCheckpointDay = static_cast<int>(day);
            manifest.write();
        }
        if (limits.maxOutputBytes != 0) {
            checkOutputBudget(manifest, directory, limits.maxOutputBytes, day);
        }
    };
    unsigned int completed = 0;
    try {
        completed = world.evolveWorld(days, checked, firstDay);
    } catch (const std::bad_alloc&) {
        const unsigned int day = manifest.manifest().daysCompleted;
        throw ConfigError("memory", "Error, on day " + std::to_string(day) + " the animals and fungi need more memory than the " +
                                        bytesText(memoryLimit) + " this run may use; the run stops ... EXITING",
                          1);
    }
    world.outputFiles().closeAll();
    if (progress) {
        progress->finish();
    }
    manifest.manifest().daysCompleted = completed;

    // A stop asked for during the last day skips the final snapshots too:
    // whenever a signal came, the run is not called complete.
    const int signo = stopSignal();
    if (signo == 0 && deadlineReached) {
        const std::string reason = "deadline " + deadlineText(limits.deadline.at) + " (" + limits.deadline.origin +
                                   "): the next day would end too close to it (longest day " +
                                   secondsText(deadlineWatch.longestDay()) + ")";
        manifest.manifest().reason = reason;
        manifest.finish("aborted");
        std::cout << std::flush;
        std::cerr << "Stopped after " << completed << " of " << days << " days before the " << reason
                  << "; the checkpoint holds them: continue with `edaphon run --resume " << directory << "`"
                  << std::endl;
        return kDeadlineExitStatus;
    }
    if ((completed < days && answeredBy.empty()) || signo != 0) {
        manifest.manifest().reason = "stopped by signal " + std::to_string(signo);
        manifest.finish("aborted");
        std::cout << std::flush;
        std::cerr << "Stopped by signal " << signo << " after " << completed << " of " << days
                  << " days; the outputs hold every completed day." << std::endl;
        return 128 + signo;
    }
    manifest.finish("complete");
    if (!answeredBy.empty()) {
        std::cout << "Stopped after day " << completed - 1 << " of " << days << ": " << answeredBy << std::endl;
    }

    const std::int64_t t1 = get_timestamp();
    const double seconds = static_cast<double>(t1 - t0) / 1000000;
    std::cout << "Time: " << seconds << " secs." << std::endl;
    std::cout << "DONE" << std::endl;
    return 0;
}

// A checkpoint is read whole: a FIFO would never end and a device never
// stop, and no checkpoint outgrows the memory that held its world.
void refuseSpecialCheckpoint(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return;  // reported with the system's reason when it is read
    }
    if (!S_ISREG(st.st_mode)) {
        throw ConfigError(path, "Error, the checkpoint " + path + " is not a regular file ... EXITING", 255);
    }
    const unsigned long long memory =
        static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * static_cast<unsigned long long>(sysconf(_SC_PAGE_SIZE));
    if (static_cast<unsigned long long>(st.st_size) > memory) {
        throw ConfigError(path, "Error, the checkpoint " + path + " holds " + std::to_string(st.st_size) +
                                    " bytes, more than this machine's memory; it is not a checkpoint ... EXITING",
                          255);
    }
}

// Continues the run of options.resume from its checkpoint, with its own
// run_params copy; only the number of days may be changed.
int resumeCommand(const RunOptions& options, RunLimits limits, std::int64_t t0) {
    const std::string directory = options.resume;
    // Held before anything of the run is read, for as long as it goes on.
    std::unique_ptr<DirectoryLock> lock;
    if (boost::filesystem::is_directory(directory)) {
        lock.reset(new DirectoryLock(directory));
    }
    std::vector<Override> overrides;
    if (options.hasDays) {
        overrides.push_back({"simulation.runDays", std::to_string(options.days), false});
    }
    const EffectiveConfiguration config = loadConfiguration(directory + "/run_params", overrides);
    ConfigWarnings warnings(options.strict);
    const unsigned int days = readRunDays(config.tree, warnings);

    // The manifest goes on where the interrupted run left it.
    RunManifest m;
    const bool hadManifest = readManifest(directory, m);
    refuseSpecialCheckpoint(directory + "/" + CHECKPOINT_FILE_NAME);
    // No day left to run: a run stopped during the last day it was asked
    // for still has its final snapshots to write; a complete one, or one now
    // asked for just the days its checkpoint holds, has nothing to continue.
    // Asked after the checkpoint's own checks, which come first.
    {
        const Checkpoint checkpoint(directory + "/" + CHECKPOINT_FILE_NAME, configurationDigest(config.tree));
        const bool finalSnapshotsDue =
            !(hadManifest && m.status == "complete") && (hadManifest ? days == m.daysRequested : !options.hasDays);
        if (days < checkpoint.day() + 1 || (days == checkpoint.day() + 1 && !finalSnapshotsDue)) {
            throw ConfigError("simulation.runDays", "Error, the checkpoint " + checkpoint.path() + " holds " +
                                                        std::to_string(checkpoint.day() + 1) + " days, the run asks for " +
                                                        std::to_string(days) + "; there is nothing to continue ... EXITING");
        }
    }
    ResumedRun resumed = resumeRun(directory, config.tree, days, warnings);
    if (options.threads != 0) {
        resumed.world->setThreads(options.threads);
    }
    std::cout << "DONE" << std::endl;
    if (!hadManifest) {
        m.version = EDAPHON_VERSION;
        m.commit = EDAPHON_COMMIT;
        m.seed = resumed.seed;
        m.started = isoTimeNow();
    }
    // The copy says how long the run is; with --days it is rewritten so.
    if (options.hasDays) {
        resumed.world->outputFiles().writeWhole("run_params", config.text);
        for (const Override& o : overrides) {
            m.overrides.push_back(o.text());
        }
    }
    m.configDigest = "sha256:" + sha256Hex(config.text);
    m.daysRequested = days;
    m.daysCompleted = resumed.firstDay;
    m.lastCheckpointDay = static_cast<int>(resumed.firstDay) - 1;
    m.status = "running";
    m.reason.clear();
    m.finished.clear();
    ManifestKeeper manifest;
    manifest.start(resumed.world->getOutputDirectory(), m, resumed.world->outputFiles());

    limits.maxOutputBytes = readMaxOutputBytes(config.tree);
    return runDays(*resumed.world, manifest, options, days, resumed.firstDay,
                   readCheckpointPeriodicity(config.tree), configurationDigest(config.tree), readStopRule(config.tree),
                   limits, t0);
}
}  // namespace

EffectiveConfiguration loadConfiguration(const std::string& path, const std::vector<Override>& overrides) {
    EffectiveConfiguration c;
    c.path = path;
    c.overrides = overrides;
    // Read once: the copy holds exactly the bytes that were checked.
    const std::string bytes = readConfigurationText(path);
    c.tree = parseConfigurationText(bytes, path);
    if (overrides.empty()) {
        c.text = bytes;
    } else {
        applyOverrides(c.tree, overrides);
        c.text = configurationText(c.tree);
    }
    return c;
}

std::vector<Override> overridesOf(const RunOptions& options) {
    std::vector<Override> overrides;
    for (const std::string& set : options.sets) {
        overrides.push_back(parseOverride(set));
    }
    if (!options.output.empty()) {
        overrides.push_back({"simulation.outputDirectory", options.output, false});
    }
    if (options.hasSeed) {
        overrides.push_back({"simulation.randomSeed", std::to_string(options.seed), true});
    }
    if (options.hasDays) {
        overrides.push_back({"simulation.runDays", std::to_string(options.days), false});
    }
    if (!options.maxOutputBytes.empty()) {
        overrides.push_back({"simulation.maxOutputBytes", options.maxOutputBytes, true});
    }
    return overrides;
}

int runCommand(const RunOptions& options) {
    NullBuffer nowhere;
    std::streambuf* const standardOutput = std::cout.rdbuf();
    struct Restore {
        std::streambuf* buffer;
        ~Restore() { std::cout.rdbuf(buffer); }
    } restore{standardOutput};
    if (options.quiet) {
        std::cout.rdbuf(&nowhere);
    }
    const std::vector<Override> overrides = overridesOf(options);

    const std::int64_t t0 = get_timestamp();
    std::cout << std::endl;
    std::cout << "========================================" << std::endl;
    std::cout << "Initializing Random Number Generator ..." << std::endl;
    std::cout << "========================================" << std::endl;
    std::cout << std::endl;
    std::cout << "DONE" << std::endl;
    std::cout << std::endl;

    std::cout << "===============================================" << std::endl;
    std::cout << "Reading configuration and initializing world..." << std::endl;
    std::cout << "===============================================" << std::endl;
    std::cout << std::endl;

    // Refused before anything is read or written.
    RunLimits limits;
    limits.deadline = runDeadline(options.deadline, static_cast<std::int64_t>(std::time(nullptr)));
    if (!options.resume.empty()) {
        return resumeCommand(options, limits, t0);
    }
    const EffectiveConfiguration config = loadConfiguration(options.config, overrides);

    // A fixed seed makes the run reproducible; otherwise a clock seed.
    ConfigWarnings warnings(options.strict);
    ConfigReader root(config.tree, warnings);
    const unsigned int seed = root.has("simulation.randomSeed") ? root.uintOf("simulation.randomSeed") : clockSeed();

    // Read before the world prepares its output directory.
    const unsigned int checkpointPeriodicity = readCheckpointPeriodicity(config.tree);
    const StopRule stopRule = readStopRule(config.tree);
    limits.maxOutputBytes = readMaxOutputBytes(config.tree);
    RunManifest m;
    m.version = EDAPHON_VERSION;
    m.commit = EDAPHON_COMMIT;
    m.seed = seed;
    m.configDigest = "sha256:" + sha256Hex(config.text);
    for (const Override& o : overrides) {
        m.overrides.push_back(o.text());
    }
    m.started = isoTimeNow();

    // Once the world has taken its directory, a failure before the manifest
    // is first written still leaves one that says so; a configuration
    // refused, or a directory another run holds, is left untouched.
    std::unique_ptr<World> world;
    std::string directory;
    unsigned int days = 0;
    try {
        world.reset(new World(config.tree, seed, warnings));
        world->setConfigurationCopy(config.path, config.text);
        if (options.threads != 0) {
            world->setThreads(options.threads);
        }
        std::cout << "DONE" << std::endl;
        days = readRunDays(config.tree, warnings);
        m.daysRequested = days;

        // The files of an earlier run into this directory go, except what this
        // run has already written and the configuration itself.
        directory = world->getOutputDirectory();
        std::vector<std::string> keep = world->outputFiles().files();
        if (sameFile(config.path, directory + "/run_params")) {
            keep.push_back("run_params");
        }
        removeFilesOfEarlierRun(directory, keep);
    } catch (const DirectoryInUse&) {
        throw;
    } catch (const ConfigError& e) {
        if (e.exitStatus() != 255) {
            recordFailedRun(world ? world->getOutputDirectory() : ConfigReader(config.tree).text("simulation.outputDirectory"), m);
        }
        throw;
    }

    ManifestKeeper manifest;
    manifest.start(directory, m, world->outputFiles());

    return runDays(*world, manifest, options, days, 0, checkpointPeriodicity, configurationDigest(config.tree),
                   stopRule, limits, t0);
}

namespace {
std::string bytesText(std::size_t bytes) {
    std::ostringstream out;
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    out << std::fixed << std::setprecision(1) << mib << " MiB";
    return out.str();
}
}  // namespace

int checkCommand(const CheckOptions& options) {
    ConfigWarnings warnings(options.strict);
    std::vector<Override> overrides;
    for (const std::string& set : options.sets) {
        overrides.push_back(parseOverride(set));
    }
    const EffectiveConfiguration config = loadConfiguration(options.config, overrides);
    const ConfigSummary s = checkConfiguration(config.tree, warnings);
    const StopRule stopRule = readStopRule(config.tree);
    std::cout << "Configuration: " << options.config << "\n";
    for (const Override& o : overrides) {
        std::cout << "Set: " << o.text() << "\n";
    }
    std::cout << "Grid: " << s.width << " x " << s.length << " x " << s.depth
              << " cells (width x length x depth), cell size " << s.cellSize << "\n";
    std::cout << "Days: " << s.runDays << "\n";
    if (!stopRule.empty()) {
        std::cout << "Stop when: " << describeStopRule(stopRule) << "\n";
    }
    if (s.hasSeed) {
        std::cout << "Seed: " << s.seed << "\n";
    } else {
        std::cout << "Seed: none; taken from the clock when the run starts\n";
    }
    std::cout << "Output directory: " << s.outputDirectory << "\n";
    std::cout << "Fungus species: " << s.fungusSpecies.size() << "\n";
    for (const std::string& name : s.fungusSpecies) {
        std::cout << "  " << name << "\n";
    }
    std::cout << "Animal species: " << s.animalSpecies.size() << "\n";
    for (const ConfigSummary::Animals& a : s.animalSpecies) {
        std::cout << "  " << a.name << ": " << a.initialNumber << " initial individuals\n";
    }
    std::cout << "Expected memory: " << bytesText(s.estimatedBytes) << "\n";
    const DiskEstimate disk = estimateDiskUse(config.tree, s, warnings);
    std::cout << "Expected disk use: " << describeDiskUse(disk) << ", with the populations at their initial sizes; "
              << describeDiskGrowth(disk) << "\n";
    if (const std::uint64_t budget = readMaxOutputBytes(config.tree)) {
        std::cout << "Output budget: " << sizeText(budget) << " = " << budget << " bytes (simulation.maxOutputBytes)"
                  << (disk.total() > budget ? "; the expected disk use already passes it" : "") << "\n";
    }
    std::cout << "OK" << std::endl;
    return 0;
}
