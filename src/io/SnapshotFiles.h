#pragma once

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

// A volume snapshot of a run as its file name describes it:
// (Water|Fungus|Animal)[_initial|_final][_<species>]_day_<n>.dat
struct SnapshotFile {
    boost::filesystem::path path;
    std::string stem;     // file name without .dat
    std::string kind;     // "Water", "Fungus" or "Animal", as in the name
    std::string moment;   // "initial", "periodic" or "final"
    std::string species;  // as in the file name (blanks as _); empty for water
    int day = 0;          // the day in the name

    // Days simulated when it was taken: initial ones come before day 0,
    // periodic ones at the end of the day they name (counted from 0), final
    // ones carry the number of days.
    int daysSimulated() const {
        return moment == "initial" ? 0 : moment == "final" ? day : day + 1;
    }
};

// The snapshots in a run's Snapshots folder, in name order; other files, and
// names whose species part does not fit their kind, are passed over.
std::vector<SnapshotFile> snapshotFiles(const boost::filesystem::path& folder);
