/*
 * Keeps run.json, the description an output directory gives of its run. manifestJson turns a
 * RunManifest into JSON text, and writeManifest stores that text atomically. When the atomic write
 * fails, recordFailedRun rewrites the file in place instead. readManifest does the reverse: it
 * refuses a symbolic link and turns malformed content into ConfigError. removeFilesOfEarlierRun
 * and runStatus both start from readManifest; runStatus reports a "running" manifest whose
 * directory lock nobody holds as "interrupted".
 */
#include "io/RunManifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "io/CheckedFile.h"
#include "io/DirectoryLock.h"
#include "numerics/ConfigError.h"
#include "io/TextEscape.h"

using nlohmann::ordered_json;

namespace {
// A manifest lists file names; no real one comes near this.
constexpr std::size_t kManifestLimit = 64u << 20;
}  // namespace

std::string isoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string manifestJson(const RunManifest& m) {
    // ordered_json keeps keys in insertion order, so every manifest lists them in the order below;
    // dump(2) indents by two spaces.
    ordered_json j;
    j["version"] = m.version;
    j["commit"] = m.commit;
    j["seed"] = m.seed;
    j["configDigest"] = m.configDigest;
    j["overrides"] = m.overrides;
    j["daysRequested"] = m.daysRequested;
    j["daysCompleted"] = m.daysCompleted;
    j["status"] = m.status;
    j["started"] = m.started;
    // A run not yet finished shows null rather than an empty string; readManifest turns null back
    // into empty.
    j["finished"] = m.finished.empty() ? ordered_json(nullptr) : ordered_json(m.finished);
    j["files"] = m.files;
    // The optional keys below are left out at their defaults (empty text, -1), and readManifest
    // restores those defaults when the keys are absent.
    if (!m.stopReason.empty()) {
        j["stoppedEarly"] = {{"reason", m.stopReason}, {"day", m.stopDay}};
    }
    if (!m.reason.empty()) {
        j["reason"] = m.reason;
    }
    if (m.lastCheckpointDay >= 0) {
        j["lastCheckpointDay"] = m.lastCheckpointDay;
    }
    return j.dump(2) + "\n";
}

void writeManifest(const std::string& directory, const RunManifest& manifest) {
    writeFileAtomically(directory + "/" + kManifestName, manifestJson(manifest));
}

// Takes the manifest by value, so marking it failed leaves the caller's copy as it was.
void recordFailedRun(const std::string& directory, RunManifest manifest) {
    manifest.status = "failed";
    manifest.finished = isoTimeNow();
    const std::string path = directory + "/" + kManifestName;
    try {
        writeManifest(directory, manifest);
        return;
    } catch (const ConfigError&) {
    }
    // The old manifest's blocks are freed by the truncation and taken again
    // by a text of nearly the same length.
    const std::string text = manifestJson(manifest);
    // O_TRUNC reuses the existing file instead of needing room for a temporary copy; O_NOFOLLOW
    // makes the open fail when run.json is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool written = fd >= 0;
    // Writes until the text is done: a short write advances done and EINTR retries. Any other
    // error, or a zero-byte write, ends the loop as a failure.
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // Saved before close, which may set errno itself.
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0) {
        written = false;
    }
    if (!written) {
        std::cerr << "Error, the run failed and " << path << " cannot say so: " << std::strerror(error) << std::endl;
    }
}

bool readManifest(const std::string& directory, RunManifest& m) {
    const std::string path = directory + "/" + kManifestName;
    struct stat st;
    // lstat rather than stat, so a symbolic link is seen as one; any lstat failure counts as no
    // manifest.
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    // Not the run's own: not read, and replaced when the run writes its own.
    if (S_ISLNK(st.st_mode)) {
        std::cerr << "Warning: " << path << " is a symbolic link; it is not read as the run's manifest" << std::endl;
        return false;
    }
    try {
        const ordered_json j = ordered_json::parse(readRegularFile(path, kManifestLimit));
        // Absent keys take the defaults given here, which match RunManifest's own; a key of the
        // wrong type raises a json exception, caught below.
        m.version = j.value("version", "");
        m.commit = j.value("commit", "");
        m.seed = j.value("seed", 0u);
        m.configDigest = j.value("configDigest", "");
        m.overrides = j.value("overrides", std::vector<std::string>());
        m.daysRequested = j.value("daysRequested", 0u);
        m.daysCompleted = j.value("daysCompleted", 0u);
        m.status = j.value("status", "");
        m.started = j.value("started", "");
        m.finished = j.contains("finished") && j["finished"].is_string() ? j["finished"].get<std::string>() : "";
        m.files = j.value("files", std::vector<std::string>());
        if (j.contains("stoppedEarly")) {
            m.stopReason = j["stoppedEarly"].value("reason", "");
            m.stopDay = j["stoppedEarly"].value("day", 0u);
        }
        m.reason = j.value("reason", "");
        m.lastCheckpointDay = j.value("lastCheckpointDay", -1);
    } catch (const nlohmann::json::exception& e) {
        // Parse errors and type errors alike become ConfigError with exit status 255.
        throw ConfigError(path, path + ": not a run manifest (" + e.what() + ")", 255);
    }
    return true;
}

void removeFilesOfEarlierRun(const std::string& directory, const std::vector<std::string>& keep) {
    RunManifest earlier;
    if (!readManifest(directory, earlier)) {
        return;
    }
    const int base = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        throwFileError(directory, errno);
    }
    try {
        for (const std::string& name : earlier.files) {
            if (std::find(keep.begin(), keep.end(), name) != keep.end()) {
                continue;
            }
            const std::string path = directory + "/" + name;
            if (!isPlainRelativeName(name)) {
                std::cerr << "Warning: " << directory << "/" << kManifestName << " lists \"" << escapedText(name)
                          << "\", which is not a plain name inside the directory; it is left alone" << std::endl;
                continue;
            }
            // Reached part by part without following a link, so that nothing
            // outside the directory is ever removed; a link itself may go.
            std::string leaf;
            const int parent = walkBelow(base, name, leaf);
            if (parent < 0) {
                // ENOENT means the file or one of its parent directories is already gone, which is
                // the state removal aims for.
                if (errno == ENOENT) {
                    continue;
                }
                std::cerr << "Warning: " << directory << "/" << kManifestName << " lists \"" << escapedText(name)
                          << "\", which lies behind a symbolic link or special file; it is left alone" << std::endl;
                continue;
            }
            // Flag 0 does not remove directories. A listed directory fails with EISDIR and is
            // warned about, an already missing file is ignored, and any other error is raised.
            const int removed = ::unlinkat(parent, leaf.c_str(), 0);
            const int error = errno;
            ::close(parent);
            if (removed != 0 && error == EISDIR) {
                std::cerr << "Warning: " << directory << "/" << kManifestName << " lists \"" << escapedText(name)
                          << "\", which is a directory; it is left alone" << std::endl;
            } else if (removed != 0 && error != ENOENT) {
                throwFileError(path, error);
            }
        }
        // The manifest goes last, so if a removal above raises, run.json still lists the files
        // that remain.
        if (::unlinkat(base, kManifestName, 0) != 0 && errno != ENOENT) {
            throwFileError(directory + "/" + kManifestName, errno);
        }
    } catch (...) {
        ::close(base);
        throw;
    }
    ::close(base);
}

RunStatus runStatus(const std::string& directory) {
    RunStatus status;
    RunManifest m;
    if (!readManifest(directory, m)) {
        return status;
    }
    // A running manifest with nobody holding the lock may belong to a process that has died.
    if (m.status == "running" && !directoryLockHeld(directory)) {
        // Read again: the run may have ended, or a new one begun, since.
        RunManifest again;
        if (!readManifest(directory, again)) {
            return status;
        }
        // Matching started times confirm the re-read manifest is the same run; a new run that
        // began in between keeps its own status.
        if (again.status == "running" && again.started == m.started) {
            again.status = "interrupted";
        }
        m = again;
    }
    status.status = m.status;
    status.daysCompleted = m.daysCompleted;
    status.daysRequested = m.daysRequested;
    status.lastCheckpointDay = m.lastCheckpointDay;
    // Prefers the reason an aborted or failed run gave, then the stopWhen reason, else empty.
    status.reason = !m.reason.empty() ? m.reason : m.stopReason;
    return status;
}
