#pragma once

#include <string>
#include <vector>

// run.json: what a run is, how far it got and which files it wrote, so that
// every output directory describes itself.
struct RunManifest {
    std::string version;
    std::string commit;
    unsigned int seed = 0;
    std::string configDigest;
    std::vector<std::string> overrides;
    unsigned int daysRequested = 0;
    unsigned int daysCompleted = 0;
    std::string status = "running";  // running, complete, failed or aborted
    std::string started;             // ISO 8601, UTC
    std::string finished;            // empty while running
    std::vector<std::string> files;  // relative to the output directory
    // Set when simulation.stopWhen ended the run: why, and after which day.
    std::string stopReason;
    unsigned int stopDay = 0;
    // Why an aborted or failed run ended (a deadline, a disk budget); empty
    // when not known.
    std::string reason;
    // The day (counted from 0) of the last checkpoint written, -1 for none.
    int lastCheckpointDay = -1;
};

constexpr const char* kManifestName = "run.json";

// The current time in ISO 8601, UTC, to the second.
std::string isoTimeNow();
// The manifest as JSON text.
std::string manifestJson(const RunManifest& manifest);
// Writes `directory`/run.json atomically; raises ConfigError on failure.
void writeManifest(const std::string& directory, const RunManifest& manifest);
// Marks the run in `directory` failed as well as it can: atomically, or when
// that cannot be done (a full disk has no room for a second copy) by
// rewriting run.json in place; when neither works, says so on standard error.
void recordFailedRun(const std::string& directory, RunManifest manifest);
// Reads `directory`/run.json; false when there is none. Raises ConfigError
// (status 255) when it exists but is not a manifest.
bool readManifest(const std::string& directory, RunManifest& manifest);
// Removes the files an earlier manifest of `directory` lists, except those
// in `keep`, then the manifest itself. Only names inside the directory are
// touched: absolute names and names that climb out with ".." are skipped.
void removeFilesOfEarlierRun(const std::string& directory, const std::vector<std::string>& keep);

// What became of the run in a directory, as other commands (collect, report)
// show it.
struct RunStatus {
    // As run.json says (running, complete, failed, aborted), except
    // "interrupted" for a run marked running whose process is gone (nobody
    // holds the directory's lock); empty when there is no run.json.
    std::string status;
    unsigned int daysCompleted = 0;
    unsigned int daysRequested = 0;
    // The day (from 0) of the last checkpoint written, -1 for none known.
    int lastCheckpointDay = -1;
    // Why the run stopped early, when the manifest says.
    std::string reason;
};

// The status of the run in `directory`. Raises ConfigError (status 255) when
// its run.json is not a manifest.
RunStatus runStatus(const std::string& directory);
