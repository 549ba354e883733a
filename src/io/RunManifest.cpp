#include "io/RunManifest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "io/CheckedFile.h"
#include "numerics/ConfigError.h"

using nlohmann::ordered_json;

std::string isoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string manifestJson(const RunManifest& m) {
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
    j["finished"] = m.finished.empty() ? ordered_json(nullptr) : ordered_json(m.finished);
    j["files"] = m.files;
    if (!m.stopReason.empty()) {
        j["stoppedEarly"] = {{"reason", m.stopReason}, {"day", m.stopDay}};
    }
    return j.dump(2) + "\n";
}

void writeManifest(const std::string& directory, const RunManifest& manifest) {
    writeFileAtomically(directory + "/" + kManifestName, manifestJson(manifest));
}

bool readManifest(const std::string& directory, RunManifest& m) {
    const std::string path = directory + "/" + kManifestName;
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        return false;
    }
    std::fclose(probe);
    try {
        const ordered_json j = ordered_json::parse(readWholeFile(path));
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
    } catch (const nlohmann::json::exception& e) {
        throw ConfigError(path, path + ": not a run manifest (" + e.what() + ")", 255);
    }
    return true;
}

namespace {
bool staysInside(const std::string& name) {
    if (name.empty() || name[0] == '/') {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}
}  // namespace

void removeFilesOfEarlierRun(const std::string& directory, const std::vector<std::string>& keep) {
    RunManifest earlier;
    if (!readManifest(directory, earlier)) {
        return;
    }
    for (const std::string& name : earlier.files) {
        if (!staysInside(name) || std::find(keep.begin(), keep.end(), name) != keep.end()) {
            continue;
        }
        const std::string path = directory + "/" + name;
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            throwFileError(path, errno);
        }
    }
    const std::string manifest = directory + "/" + kManifestName;
    if (std::remove(manifest.c_str()) != 0 && errno != ENOENT) {
        throwFileError(manifest, errno);
    }
}
