/*
 * Reads a sweep design file and expands it into a plan of runs, each with its values, seed, folder
 * name, thread count, disk estimate and full configuration text. planSweep checks the design's
 * members, its optional Slurm settings and its labels file. It then applies every combination of
 * parameter values, once per replicate, as overrides on the base configuration. The first
 * replicate of each combination is checked by building its world in a scratch folder and
 * estimating its disk use, so a bad value stops planning before any run folder is written. The
 * plan's identity is the design without output, slurm and labels, plus a digest of the base file.
 */
#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <set>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "app/Design.h"
#include "app/DiskEstimate.h"
#include "app/Overrides.h"
#include "io/CheckedFile.h"
#include "io/Digest.h"
#include "numerics/ConfigError.h"
#include "numerics/Random.h"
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
// Prefixes every design message with the design's path, and keeps the key path in the ConfigError.
[[noreturn]] void designError(const std::string& path, const std::string& key, const std::string& message) {
    throw ConfigError(key, "Error in the design " + path + ": " + message);
}

// The threads of a run in a sweep. A parallel run alone takes every core
// when it names no number; beside others it takes one, written into its
// configuration so that the plan, not the machine, says what it uses (the
// results do not depend on it).
unsigned int sweepThreads(ptree& tree) {
    // A configuration that names no schedule counts as sequential.
    if (tree.get<std::string>("simulation.schedule", "sequential") != "parallel") {
        return 1;
    }
    if (!tree.get_child_optional("simulation.threads")) {
        // The 1 is written into the tree that later becomes run_params, so the run reads the same
        // number the planner counted.
        tree.put("simulation.threads", "1");
        return 1;
    }
    // A value the run refuses is reported with the run's other checks.
    const boost::optional<unsigned int> threads = tree.get_optional<unsigned int>("simulation.threads");
    // An unparsable value or 0 counts as one thread here.
    return threads && *threads > 0 ? *threads : 1;
}

// Builds the run's world as the run will, in a scratch directory that is
// removed afterwards, so that every value the run would refuse is refused
// now, before any run directory exists.
void buildInScratch(ptree tree, ConfigWarnings& warnings) {
    // Each % becomes a random hex digit, so concurrent checks get separate folders.
    const fs::path scratch = fs::temp_directory_path() / fs::unique_path("edaphon-check-%%%%-%%%%-%%%%");
    tree.put("simulation.outputDirectory", scratch.string());
    // Sends cout to no buffer while the world is built. clear() on restore resets the error state
    // that writing to a null buffer sets.
    struct Quiet {
        std::streambuf* saved = std::cout.rdbuf(nullptr);
        ~Quiet() {
            std::cout.rdbuf(saved);
            std::cout.clear();
        }
    } quiet;
    // Locals are destroyed in reverse order: the world first, then the scratch folder is removed
    // (errors ignored), then cout is restored. All three happen also when building throws.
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


// A resource value becomes one argument of an #SBATCH line: one line, and
// none of the characters that sbatch reads as quoting.
std::string sbatchValue(const ordered_json& value, const std::string& path, const std::string& key) {
    const std::string member = "\"slurm." + key + "\"";
    if (!value.is_string() || value.get<std::string>().empty()) {
        designError(path, "slurm." + key, member + " must be a non-empty text");
    }
    const std::string text = value.get<std::string>();
    refuseControlCharacters(text, member + " of the design " + path, "slurm." + key);
    if (text.find_first_of("\"'\\") != std::string::npos) {
        designError(path, "slurm." + key, member + " must hold no quotes or backslashes: \"" + text + "\"");
    }
    return text;
}

// The figures' names of parameters: a JSON object of key paths and labels,
// read by the tools and the report; checked here so a mistake shows at once.
void checkLabelsFile(const std::string& designPath, const ordered_json& member, const fs::path& folder) {
    // The path is taken relative to the design's folder. Only two things are checked: the file
    // holds one JSON object, and each value in it is a string. Whether its keys exist is not
    // checked.
    if (!member.is_string() || member.get<std::string>().empty()) {
        designError(designPath, "labels", "\"labels\" must be the path of a JSON file of key paths and labels");
    }
    const std::string file = (folder / member.get<std::string>()).lexically_normal().string();
    if (!fs::is_regular_file(file)) {
        designError(designPath, "labels", "the labels file " + file + " does not exist");
    }
    ordered_json labels;
    try {
        labels = ordered_json::parse(readWholeFile(file));
    } catch (const nlohmann::json::parse_error& e) {
        designError(designPath, "labels", "the labels file " + file + " is not valid JSON: " + e.what());
    }
    if (!labels.is_object()) {
        designError(designPath, "labels", "the labels file " + file + " must hold one JSON object");
    }
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        if (!it.value().is_string()) {
            designError(designPath, "labels", "the label of \"" + it.key() + "\" in " + file + " must be a text");
        }
    }
}

// Reads each member of the design's slurm object into SlurmSettings. Members left out keep the
// defaults SlurmSettings gives them, and any unknown member stops planning.
SlurmSettings slurmSettingsOf(const ordered_json& slurm, const std::string& path) {
    if (!slurm.is_object()) {
        designError(path, "slurm", "\"slurm\" must be an object");
    }
    SlurmSettings settings;
    for (auto it = slurm.begin(); it != slurm.end(); ++it) {
        const std::string& key = it.key();
        const ordered_json& v = it.value();
        // Accepts a JSON unsigned integer up to 4294967295. With positive set it also refuses 0,
        // which effectiveSlurmSettings reads as unset.
        auto whole = [&](bool positive) -> unsigned int {
            if (!v.is_number_unsigned() || v.get<unsigned long long>() > 4294967295ULL ||
                (positive && v.get<unsigned long long>() == 0)) {
                designError(path, "slurm." + key, "\"slurm." + key + "\" must be a" +
                                                      (positive ? " positive" : "n unsigned") + " whole number");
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
            settings.cpus = whole(true);
        } else if (key == "maxRunning") {
            settings.maxRunning = whole(true);
        } else if (key == "maxArraySize") {
            settings.maxArraySize = whole(true);
        } else if (key == "signalMargin") {
            // 0 is accepted here; in the Slurm script a margin of 0 leaves out the --signal line.
            const unsigned int margin = whole(false);
            if (margin > 86400) {
                designError(path, "slurm.signalMargin", "\"slurm.signalMargin\" must be at most 86400 seconds");
            }
            settings.signalMargin = static_cast<int>(margin);
        } else if (key == "extra") {
            if (!v.is_array()) {
                designError(path, "slurm.extra", "\"slurm.extra\" must be a list of #SBATCH options");
            }
            for (const ordered_json& line : v) {
                // Each list item is checked as one #SBATCH argument and kept in order.
                settings.extra.push_back(sbatchValue(line, path, key));
            }
        } else {
            designError(path, "slurm." + key,
                        "unknown member \"slurm." + key +
                            "\" (partition, account, time, mem, cpus, maxRunning, maxArraySize, signalMargin, extra)");
        }
    }
    return settings;
}
}  // namespace

// Derives one 32-bit seed per position from the master seed by mixing, keeping the high half of
// the 64-bit hash. A seed already given is rehashed until it is new, so all seeds in the vector
// differ. The same master and count always give the same list, and a larger count only appends
// seeds.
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

// At least four digits, zero-padded: 7 gives run_0007 and 12345 gives run_12345. This matches the
// printf in the Slurm script.
std::string runDirectoryName(unsigned int index) {
    char name[32];
    std::snprintf(name, sizeof name, "run_%04u", index);
    return name;
}


// Reads and checks the design at designPath and returns the full plan; warnings collects the
// configuration warnings of every run checked. Design errors throw ConfigError through
// designError, naming the design and the offending key.
SweepPlan planSweep(const std::string& designPath, ConfigWarnings& warnings) {
    SweepPlan plan;
    plan.designPath = designPath;
    const ordered_json design = parseDesign(readWholeFile(designPath), designPath);
    if (!design.is_object()) {
        designError(designPath, designPath, "the design must be a JSON object");
    }
    // Relative paths in the design (base, output, labels) are resolved against the design's
    // folder, not the current directory.
    const fs::path folder = fs::absolute(fs::path(designPath)).parent_path();

    // A required text member when fallback is null; both uses below pass null.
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
    // A required JSON unsigned integer that fits 32 bits. positive also refuses 0, so replicates
    // must be at least 1 while seed may be 0.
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
    // The folder's name goes into design.csv's neighbours, messages and the
    // Slurm scripts.
    refuseControlCharacters(plan.outputDirectory, "the sweep folder (\"output\" of the design " + designPath + ")",
                            "output");
    const unsigned int replicates = static_cast<unsigned int>(count("replicates", true));
    const unsigned int master = static_cast<unsigned int>(count("seed", false));
    // Every top-level member must be one of these names, so a misspelt key is refused rather than
    // ignored.
    for (auto it = design.begin(); it != design.end(); ++it) {
        static const std::set<std::string> known = {"base", "output", "replicates", "seed", "parameters", "sampling",
                                                    "slurm", "labels", "outputBudget"};
        if (!known.count(it.key())) {
            designError(designPath, it.key(), "unknown member \"" + it.key() + "\"");
        }
    }

    if (design.contains("slurm")) {
        plan.slurm = slurmSettingsOf(design["slurm"], designPath);
    }

    if (design.contains("labels")) {
        checkLabelsFile(designPath, design["labels"], folder);
    }

    const ptree baseTree = readConfigurationFile(base);
    const DesignTable table = expandDesign(design, designPath);
    plan.parameters = table.parameters;
    plan.extraColumns = table.extraColumns;
    // Applies each parameter's first-row value alone to a copy of the base, so a key path that
    // applyOverrides refuses fails here, parameter by parameter, before any run is built.
    for (std::size_t p = 0; p < plan.parameters.size(); ++p) {
        // The key must exist in the base configuration (or be optional).
        ptree probe = baseTree;
        applyOverrides(probe, {{plan.parameters[p], table.rows.front()[p], false, "the design " + designPath}});
    }

    // Replicates innermost.
    const std::size_t combinations = table.rows.size();
    // Checked in size_t before the narrowing cast below: 2000 combinations of 600 replicates give
    // 1,200,000 runs and are refused.
    if (combinations * replicates > 1000000) {
        designError(designPath, "parameters", "the design expands to more than a million runs");
    }
    const unsigned int runs = static_cast<unsigned int>(combinations * replicates);
    // A budget for the whole sweep: each run stops (failed) when its outputs
    // pass its equal share, so that one runaway run cannot fill a quota.
    std::string runBudget;
    if (design.contains("outputBudget")) {
        const ordered_json& v = design["outputBudget"];
        // At least one byte per run, so the integer share is never 0. For example, 1000 bytes over
        // 6 runs gives each run 166, and the remainder goes unused.
        if (!v.is_number_unsigned() || v.get<unsigned long long>() < runs) {
            designError(designPath, "outputBudget",
                        "\"outputBudget\" must be a whole number of bytes for the whole sweep, at least one per run; "
                        "it is " + v.dump());
        }
        runBudget = std::to_string(v.get<unsigned long long>() / runs);
    }
    // With common random numbers the rows of one sample share their
    // replicates' seeds; otherwise every run has its own.
    const bool common = !table.seedGroups.empty();
    // Common numbers draw groups × replicates seeds and index them by the row's seed group;
    // otherwise there is one seed per run index. With 2 replicates, a row in seed group 3 takes
    // seeds 6 and 7.
    const std::vector<unsigned int> seeds = sweepSeeds(master, common ? table.groups * replicates : runs);
    for (std::size_t c = 0; c < combinations; ++c) {
        const std::vector<std::string>& chosen = table.rows[c];
        for (unsigned int r = 0; r < replicates; ++r) {
            SweepRun run;
            // Replicates are innermost: with 3 replicates, combination 2 replicate 1 is run 7, in
            // run_0007.
            run.index = static_cast<unsigned int>(c * replicates + r);
            run.values = chosen;
            run.extras = table.extras.empty() ? std::vector<std::string>() : table.extras[c];
            run.replicate = r;
            run.seed = common ? seeds[table.seedGroups[c] * replicates + r] : seeds[run.index];
            run.directory = runDirectoryName(run.index);
            std::vector<Override> overrides;
            for (std::size_t p = 0; p < chosen.size(); ++p) {
                overrides.push_back({plan.parameters[p], chosen[p], false});
            }
            overrides.push_back({"simulation.randomSeed", std::to_string(run.seed), true});
            // "." makes each run write into its own folder, which becomes the run process's
            // working directory.
            overrides.push_back({"simulation.outputDirectory", ".", false});
            if (!runBudget.empty()) {
                overrides.push_back({"simulation.maxOutputBytes", runBudget, true});
            }
            ptree tree = baseTree;
            applyOverrides(tree, overrides);
            // Called after the overrides, since a parameter may set the schedule or the threads.
            // It comes before runParams is written, so a thread count it adds is kept.
            run.threads = sweepThreads(tree);
            if (r > 0) {
                // Only the first replicate of a combination is built and estimated; later
                // replicates copy its estimate.
                run.diskBytes = plan.runs.back().diskBytes;  // replicates write alike
            } else {
                // Every value must be one the run accepts.
                std::string where;
                for (std::size_t p = 0; p < chosen.size(); ++p) {
                    where += (p ? ", " : "") + plan.parameters[p] + "=" + chosen[p];
                }
                try {
                    // A negative runDays is refused here, before the world is built.
                    if (ConfigReader(tree, warnings).atoiOf("simulation.runDays") < 0) {
                        throw ConfigError("simulation.runDays", "simulation.runDays must not be negative");
                    }
                    buildInScratch(tree, warnings);
                    run.diskBytes = estimateDiskUse(tree, checkConfiguration(tree, warnings), warnings).total();
                } catch (const ConfigError& e) {
                    // Each failure becomes a design error naming the run and its values, or "the
                    // base values" when the design has no parameters. Only a ConfigError passes on
                    // its key path.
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
    identity.erase("labels");  // the names in figures neither
    identity["baseDigest"] = sha256Hex(readWholeFile(base));
    plan.identity = identity.dump();
    return plan;
}
