/*
 * Lists the volume snapshots in a folder by matching each file name against one pattern and
 * sorting the matches by path; a folder that is missing or cannot be examined gives an empty list.
 */
#include "io/SnapshotFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <regex>

namespace fs = boost::filesystem;

std::vector<SnapshotFile> snapshotFiles(const fs::path& folder) {
    // For Fungus_final_Oak_day_12.dat the groups are Fungus, final, Oak and 12. Water_day_5.dat
    // has no moment or species, so it counts as periodic with an empty species.
    static const std::regex name(R"((Water|Fungus|Animal)(?:_(initial|final))?(?:_(.+?))?_day_(\d+)\.dat)");
    std::vector<SnapshotFile> found;
    boost::system::error_code error;
    if (!fs::is_directory(folder, error)) {
        return found;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name)) {
            continue;
        }
        errno = 0;
        const long day = std::strtol(std::string(m[4]).c_str(), nullptr, 10);
        // The digits can still overflow long or int; such names are passed over.
        if (errno == ERANGE || day > INT_MAX) {
            continue;
        }
        SnapshotFile s;
        s.path = entry.path();
        s.stem = file.substr(0, file.size() - 4);
        s.kind = m[1];
        s.moment = m[2].matched ? std::string(m[2]) : "periodic";
        s.species = m[3].matched ? std::string(m[3]) : "";
        s.day = static_cast<int>(day);
        // Water must carry no species, and Fungus or Animal must carry one.
        if ((s.kind == "Water") != s.species.empty()) {
            continue;
        }
        found.push_back(s);
    }
    std::sort(found.begin(), found.end(), [](const SnapshotFile& a, const SnapshotFile& b) { return a.path < b.path; });
    return found;
}
