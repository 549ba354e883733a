#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "app/DiskEstimate.h"
#include "io/CheckedFile.h"
#include "io/Csv.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;
using nlohmann::ordered_json;

namespace {
std::string sweepRecordPath(const SweepPlan& plan) { return plan.outputDirectory + "/sweep.json"; }
}  // namespace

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
