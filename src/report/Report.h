#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/ReportData.h"

// The pages of an output directory (a run's or a sweep's) as files: the page
// itself (index.html), its scripts and one data file per thing shown, each a
// script that hands its data to the page, so the page works from the file
// system as well as from `edaphon view`. Nothing is written to the output
// directory here; `edaphon report` writes what this produces.
class ReportSite {
public:
    // `assets`: where the page finds app.js, relative to the page.
    explicit ReportSite(std::string directory, std::string assets = "app.js");

    bool isSweep() const;
    // The names of the report's files (relative to the report folder), the
    // data files of the directory as it is now.
    std::vector<std::string> files() const;
    // The content of one of them; false when there is no such file.
    bool content(const std::string& name, std::string& out) const;

private:
    std::string runIndex() const;
    std::string sweepIndex() const;
    std::string snapshotData(const std::string& stem) const;
    std::string animalDayData(int day) const;
    std::string traitData() const;
    const AnimalDay& animalDay(int day) const;

    std::string directory_;
    std::string assets_;
    // Per-day tables are long to read; what was read of one is kept while the
    // file stays the same (the view asks again and again).
    mutable std::mutex cacheMutex_;
    mutable std::map<int, std::pair<std::string, std::shared_ptr<AnimalDay>>> animalDays_;
};

// The embedded page assets; empty when this binary was built without them.
const std::string& reportPageTemplate();
const std::string& reportScript();

struct ReportOptions {
    std::string directory;
};

// Writes DIR/report/ (and, for a sweep, each run's report/); returns the exit status.
int reportCommand(const ReportOptions& options);
