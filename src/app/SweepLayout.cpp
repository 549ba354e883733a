/*
 * Lays out a sweep's output folder and judges each run folder in it. inspectRun reads a folder's
 * manifest and compares its seed and configuration digest with the planned run's identity
 * (identityOf), giving a RunState that describe turns into text. sweepCommand inspects every run,
 * then calls checkDiskSpace, then layOut with those states in plan.runs order. layOut checks
 * sweep.json against the plan's identity, rewrites sweep.json and design.csv, and writes
 * run_params and the run record into each run folder that is not complete, running or foreign,
 * under that folder's lock.
 */
#include "app/Sweep.h"
#include "app/SweepSteps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include "app/DiskEstimate.h"
#include "io/CheckedFile.h"
#include "io/Csv.h"
#include "io/Digest.h"
#include "io/DirectoryLock.h"
#include "io/RunManifest.h"
#include "numerics/ConfigError.h"
#include "simulation/Checkpoint.h"

namespace fs = boost::filesystem;
using nlohmann::ordered_json;

namespace {
// layOut compares the identity stored here with the plan's, so that one folder only ever holds one
// design's sweep.
std::string sweepRecordPath(const SweepPlan& plan) { return plan.outputDirectory + "/sweep.json"; }

// The same identity always gives the same bytes, so writeIfChanged leaves an existing record
// untouched.
std::string recordText(const RunIdentity& identity) {
    ordered_json r;
    r["run"] = identity.index;
    r["seed"] = identity.seed;
    r["configDigest"] = identity.configDigest;
    return r.dump(2) + "\n";
}

// Writes `bytes` unless the file already holds them.
void writeIfChanged(const std::string& path, const std::string& bytes) {
    boost::system::error_code error;
    // Only a regular file that is not a symlink is compared; anything else, or a read that throws
    // ConfigError, is written anew.
    if (fs::is_regular_file(path, error) && !fs::is_symlink(path, error)) {
        try {
            if (readWholeFile(path) == bytes) {
                return;
            }
        } catch (const ConfigError&) {
        }
    }
    writeFileAtomically(path, bytes);
}
}  // namespace

// Refuses bytes below 0x20 and DEL (0x7f); "a\tb" throws, since tab is 0x09. `key` is passed on to
// ConfigError.
void refuseControlCharacters(const std::string& text, const std::string& what, const std::string& key) {
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            throw ConfigError(key, "Error, " + what + " holds a control character (a line break, tab or NUL): \"" +
                                       text + "\"; it would reach a generated script or table");
        }
    }
}

RunIdentity identityOf(const SweepRun& run) {
    RunIdentity identity;
    identity.index = run.index;
    identity.seed = run.seed;
    // A change of even one byte in run_params changes the digest, so inspectRun then reports the
    // folder as Foreign.
    identity.configDigest = "sha256:" + sha256Hex(run.runParams);
    return identity;
}

// Returns false on a missing file, bad JSON, a missing key or a wrong type; the fields read before
// the failing one are already set in `identity`.
bool readRunIdentity(const std::string& directory, RunIdentity& identity) {
    try {
        const ordered_json r = ordered_json::parse(readWholeFile(directory + "/" + kSweepRunRecord));
        identity.index = r.at("run").get<unsigned int>();
        identity.seed = r.at("seed").get<unsigned int>();
        identity.configDigest = r.at("configDigest").get<std::string>();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

RunFinding inspectRun(const std::string& directory, const RunIdentity* expected) {
    RunFinding finding;
    RunIdentity own;
    // Without an expected identity the folder's own record is used; with neither, no seed or
    // digest check is made.
    if (expected == nullptr && readRunIdentity(directory, own)) {
        expected = &own;
    }
    bool known = false;
    try {
        // False means there is no manifest (NotStarted below); a ConfigError means a file that is
        // not a manifest.
        known = readManifest(directory, finding.manifest);
    } catch (const ConfigError&) {
        finding.state = RunState::Foreign;
        finding.why = std::string(kManifestName) + " is not a run's manifest";
        return finding;
    }
    if (!known) {
        // Not probed for a lock: a run that is just starting is met under the
        // folder's lock when the folder is laid out or handed over.
        finding.state = RunState::NotStarted;
        return finding;
    }
    const RunManifest& m = finding.manifest;
    if (expected != nullptr && (m.seed != expected->seed || m.configDigest != expected->configDigest)) {
        finding.state = RunState::Foreign;
        // A seed mismatch is named first; the digest is only blamed when the seeds agree.
        finding.why = m.seed != expected->seed
                          ? "its seed is " + std::to_string(m.seed) + ", the sweep's " + std::to_string(expected->seed)
                          : "its configuration is not the run_params the sweep wrote";
        return finding;
    }
    // Only describe uses this, for interrupted and aborted runs.
    finding.checkpoint = fs::exists(directory + "/" + CHECKPOINT_FILE_NAME);
    if (m.status == "complete") {
        finding.state = RunState::Complete;
    } else if (m.status == "aborted") {
        finding.state = RunState::Aborted;
    } else if (m.status == "failed") {
        finding.state = RunState::Failed;
    } else {
        // "running" with nobody holding its lock: the run died.
        finding.state = directoryLockHeld(directory) ? RunState::Running : RunState::Interrupted;
    }
    return finding;
}

// sweepCommand groups runs by the text before " after": "interrupted after 3 of 10 days, with a
// checkpoint" falls under "interrupted".
std::string describe(const RunFinding& finding) {
    const RunManifest& m = finding.manifest;
    const std::string days = std::to_string(m.daysCompleted) + " of " + std::to_string(m.daysRequested) + " days";
    const std::string checkpoint = finding.checkpoint ? ", with a checkpoint" : ", without a checkpoint";
    switch (finding.state) {
        case RunState::NotStarted:
            return "not started";
        case RunState::Running:
            return "running";
        case RunState::Interrupted:
            return "interrupted after " + days + checkpoint;
        case RunState::Aborted:
            return "aborted after " + days + checkpoint;
        case RunState::Failed:
            return "failed after " + days;
        case RunState::Complete:
            return "complete";
        case RunState::Foreign:
            return "another run's (" + finding.why + ")";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// `states` must run parallel to plan.runs, one entry per run, as sweepCommand builds it.
void layOut(const SweepPlan& plan, const std::vector<RunState>& states) {
    const std::string record = sweepRecordPath(plan);
    // An existing sweep.json must carry the plan's identity; otherwise the sweep is refused before
    // anything is written.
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
        // A non-empty folder without sweep.json is refused, so that a sweep never writes into
        // unrelated files.
        throw ConfigError(plan.outputDirectory, "Error, " + plan.outputDirectory +
                                                     " is not empty and holds no sweep; choose another output folder "
                                                     "for the design " + plan.designPath);
    }
    // sweep.json and design.csv are rewritten on every call, for a continued sweep too.
    fs::create_directories(plan.outputDirectory);
    ordered_json r;
    r["design"] = fs::absolute(plan.designPath).lexically_normal().string();
    r["identity"] = plan.identity;
    r["runs"] = plan.runs.size();
    writeFileAtomically(record, r.dump(2) + "\n");

    // Header "run", the parameters, "replicate", "seed", then the extra columns; with parameters a
    // and b it starts "run,a,b,replicate,seed". Parameter names and values go through csvField,
    // extra columns as they are.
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

    for (std::size_t i = 0; i < plan.runs.size(); ++i) {
        const RunState state = states[i];
        // Complete runs need nothing; running and foreign ones belong to another process or sweep.
        if (state == RunState::Complete || state == RunState::Running || state == RunState::Foreign) {
            continue;
        }
        const SweepRun& run = plan.runs[i];
        const std::string directory = plan.outputDirectory + "/" + run.directory;
        const RunIdentity identity = identityOf(run);
        try {
            // Under the folder's lock, and looked at again: a run started
            // into it since is left alone.
            const DirectoryLock lock(directory);
            const RunFinding now = inspectRun(directory, &identity);
            if (now.state == RunState::Foreign || now.state == RunState::Complete) {
                continue;
            }
            // Identical text is not rewritten, so an interrupted run's run_params stays as it was.
            writeIfChanged(directory + "/run_params", run.runParams);
            writeIfChanged(directory + "/" + kSweepRunRecord, recordText(identity));
        } catch (const DirectoryInUse&) {
            // A run folder whose lock another process holds is skipped, not treated as an error.
            continue;
        }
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
    // The output folder may not exist yet, so the nearest existing ancestor is measured: with
    // /data/sweep missing, the space of /data.
    fs::path existing = fs::absolute(plan.outputDirectory);
    while (!existing.empty() && !fs::exists(existing)) {
        existing = existing.parent_path();
    }
    boost::system::error_code error;
    const fs::space_info space = fs::space(existing, error);
    // When the free space cannot be read, the sweep goes on without the check.
    if (error || pending <= space.available) {
        return;
    }
    const std::string message = "the runs still to do would write about " + sizeText(pending) + " but " +
                                existing.string() + " has " + sizeText(space.available) + " free";
    // With --ignore-disk-space the shortfall is only warned about; otherwise it is refused below.
    if (ignore) {
        std::cerr << "Warning: " << message << " (--ignore-disk-space)" << std::endl;
        return;
    }
    throw ConfigError(plan.outputDirectory,
                      "Error, " + message +
                          "; free some space, switch the animal tables off or thin them "
                          "(simulation.animalTablesPeriodicity), or run with --ignore-disk-space");
}
