/*
 * Builds a static, browsable report for either a run's output folder or a sweep folder holding
 * design.csv. ReportSite lists the files a report has and makes each file's text on demand,
 * reading the run manifest, population and fungus tables, predation matrix, snapshots and per-day
 * animal tables, and wrapping each result as a script that hands JSON to the page. content serves
 * only names that match files actually listed, so a requested name never becomes a path by itself.
 * Per-day tables are parsed once and cached behind a mutex, keyed by modification time and size,
 * and both the density and trait pages use that cache. reportCommand writes each run's report of a
 * sweep before the sweep's own, and writeSite drops stale data files and replaces each file
 * through a temporary and a rename.
 */
#include "report/Report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include "io/DirectoryLock.h"
#include "io/RegularFile.h"
#include "io/SnapshotFiles.h"
#include "numerics/ConfigError.h"

namespace fs = boost::filesystem;
using nlohmann::json;

namespace {

// Longest series drawn point by point; longer ones are thinned.
constexpr std::size_t kMaxSeriesPoints = 1000;
// Largest volume sent whole; larger ones are pooled in X and Y.
constexpr std::size_t kMaxSnapshotValues = 262144;
// The per-day densities come for every day: kept smaller.
constexpr std::size_t kMaxDensityValues = 12000;
// Days a sweep's window mean covers, counted back from the last.
constexpr std::size_t kResponseWindow = 10;

// These match the dead stages of LifeStage; they are sent so the page can tell them apart from the
// living ones.
const char* const kDeathStages[] = {"STARVED", "PREDATED", "BACKGROUND", "SENESCED"};

// A file of the directory; empty when it is missing. Links, FIFOs and
// devices are refused (ConfigError naming the file).
std::string readText(const fs::path& path) {
    std::string text;
    readRegularFileIfPresent(path.string(), text);
    return text;
}

// Said once per process: the view asks for the same files again and again.
void warnOnce(const std::string& message) {
    // The mutex and set are shared by every thread and kept for the whole process; each distinct
    // message adds one entry.
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    if (said.insert(message).second) {
        std::cerr << "Warning: " << message << std::endl;
    }
}

// gmtime_r fills a caller-owned struct, so no static buffer is shared; the 20-character ISO 8601
// UTC result fits in 32 bytes.
std::string utcTime(std::time_t t) {
    char text[32];
    std::tm parts;
    gmtime_r(&t, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A page's data file: a script handing its data to the page by name. The
// data is JSON in a string literal: the browser scans a string and parses
// JSON much faster than it compiles a large object literal.
std::string dataScript(const std::string& name, const json& data) {
    // The replace handler puts a replacement character in place of invalid UTF-8 rather than
    // throwing, so a badly encoded name cannot stop a page from being written.
    const std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
    // The name is dumped as a JSON string, so any quotes in it come out escaped in the call.
    std::string out = "edaphonData(" + json(name).dump() + ",JSON.parse('";
    out.reserve(out.size() + text.size() + 16);
    for (const char c : text) {
        // JSON holds no raw line breaks; only these two end or escape a quoted string.
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    out += "'));\n";
    return out;
}

// Thins a series to at most kMaxSeriesPoints values and keeps their days, so the page can plot
// each point at its own day.
json thinJson(const std::vector<double>& values) {
    const ThinSeries thin = thinSeries(values, kMaxSeriesPoints);
    return json{{"days", thin.days}, {"values", thin.values}};
}

// A missing or unparseable manifest, or one that is not an object, gives an empty object rather
// than an error.
json manifestOf(const fs::path& directory) {
    const fs::path path = directory / "run.json";
    std::string text;
    if (!readRegularFileIfPresent(path.string(), text)) {
        return json::object();
    }
    // run.json is replaced by a rename, so it is read whole or not at all.
    json manifest = json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        return json::object();
    }
    // "running" with nobody holding the directory: the run was killed.
    if (manifest.value("status", "") == "running" && !directoryLockHeld(directory.c_str())) {
        manifest["status"] = "interrupted";
        struct stat st;
        const fs::path checkpoint = directory / "checkpoint";
        // lstat does not follow a link, so only a regular checkpoint file dates the last
        // checkpoint, taken from its modification time.
        if (::lstat(checkpoint.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            manifest["lastCheckpoint"] = utcTime(st.st_mtime);
        }
    }
    return manifest;
}

// A missing key gives 0, and atoi also gives 0 for text that is not a number, without any error.
int lenientInt(const boost::property_tree::ptree& tree, const std::string& key) {
    const auto value = tree.get_optional<std::string>(key);
    return value ? std::atoi(value->c_str()) : 0;
}

// The grid from the run's copy of its configuration.
Grid gridOf(const fs::path& directory) {
    Grid grid;
    const fs::path path = directory / "run_params";
    std::string text;
    if (!readRegularFileIfPresent(path.string(), text)) {
        // Without run_params the grid is returned default-constructed.
        return grid;
    }
    boost::property_tree::ptree tree;
    try {
        std::istringstream in(text);
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::ptree_error&) {
        // A parse failure becomes a ConfigError naming the file.
        throw ConfigError(path.string(), path.string() + ": not a configuration that can be read", 1);
    }
    grid.width = lenientInt(tree, "world.soil.dimensions.width");
    grid.length = lenientInt(tree, "world.soil.dimensions.length");
    grid.depth = lenientInt(tree, "world.soil.dimensions.depth");
    // No run has a grid past this; a damaged copy is not allowed to size the volumes.
    if (grid.width < 0 || grid.length < 0 || grid.depth < 0 || grid.cells() > (std::size_t(1) << 31)) {
        throw ConfigError(path.string(), path.string() + ": the grid dimensions are out of range (a damaged file)", 1);
    }
    return grid;
}

// Order of the state a snapshot shows: before day 0, then the end of each
// day, a final snapshot after the periodic one of the same state.
bool shownEarlier(const SnapshotFile& a, const SnapshotFile& b) {
    // Example: a periodic and a final snapshot both showing day 3 sort periodic first; snapshots
    // of the same kind and day sort by stem.
    const bool aFinal = a.moment == "final", bFinal = b.moment == "final";
    if (a.daysSimulated() != b.daysSimulated()) {
        return a.daysSimulated() < b.daysSimulated();
    }
    return aFinal != bFinal ? bFinal : a.stem < b.stem;
}

// A missing or non-plain Snapshots folder gives an empty list; entries that are not regular files
// are dropped with a one-time warning.
std::vector<SnapshotFile> snapshotsInOrder(const fs::path& directory) {
    std::vector<SnapshotFile> files;
    if (isPlainDirectory((directory / "Snapshots").string())) {
        for (const SnapshotFile& s : snapshotFiles(directory / "Snapshots")) {
            if (isPlainFile(s.path.string())) {
                files.push_back(s);
            } else {
                warnOnce(s.path.string() + " is not a regular file (a link, FIFO or device) and is left out");
            }
        }
    }
    std::sort(files.begin(), files.end(), shownEarlier);
    return files;
}

std::vector<int> animalTableDays(const fs::path& directory) {
    static const std::regex name("animals_day_([0-9]+)\\.txt");
    std::vector<int> days;
    const fs::path folder = directory / "animals_each_day_end";
    if (!isPlainDirectory(folder.string())) {
        return days;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name)) {
            continue;
        }
        // errno is cleared so that ERANGE can only come from this strtoll; the INT_MAX test
        // rejects days that fit a long long but not an int, for example
        // animals_day_99999999999.txt.
        errno = 0;
        const long long day = std::strtoll(std::string(m[1]).c_str(), nullptr, 10);
        if (errno == ERANGE || day > INT_MAX || !isPlainFile(entry.path().string())) {
            warnOnce(entry.path().string() + " is not a per-day table of this run (" +
                     (isPlainFile(entry.path().string()) ? "its day is out of range" : "not a regular file") +
                     ") and is left out");
            continue;
        }
        days.push_back(static_cast<int>(day));
    }
    // Sorted numerically, since directory iteration has no order.
    std::sort(days.begin(), days.end());
    return days;
}

fs::path predationMatrixPath(const fs::path& directory) {
    const fs::path folder = directory / "Matrices";
    if (isPlainDirectory(folder.string())) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            // Returns the first regular file that directory iteration yields, skipping .tmp files
            // such as those writeFile leaves while writing.
            if (isPlainFile(entry.path().string()) && entry.path().extension() != ".tmp") {
                return entry.path();
            }
        }
    }
    return fs::path();
}

std::string underscored(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::vector<std::string> runFolders(const fs::path& directory) {
    // Matches run_ followed by digits only; the sort is by text, which matches numeric order when
    // the numbers have the same width, as sweepIndex's zero-padding gives.
    static const std::regex name("run_[0-9]+");
    std::vector<std::string> runs;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string file = entry.path().filename().string();
        if (isPlainDirectory(entry.path().string()) && std::regex_match(file, name)) {
            runs.push_back(file);
        }
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

// Reads a simple CSV. Empty lines are skipped, commas inside quotes stay in the field, a doubled
// quote inside quotes gives one quote, and the quote marks themselves are dropped. Example:
// a,"b,""c""" gives a and b,"c". Every row has at least one field.
std::vector<std::vector<std::string>> readDesign(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(readText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        rows.push_back(fields);
    }
    return rows;
}

json metricsJson(const std::vector<double>& series) {
    // A negative extinction day stands for none and is sent as null.
    const ResponseMetrics m = responseMetrics(series, kResponseWindow);
    return json{{"final", m.final},
                {"windowMean", m.windowMean},
                {"peak", m.peak},
                {"peakDay", m.peakDay},
                {"extinctionDay", m.extinctionDay < 0 ? json(nullptr) : json(m.extinctionDay)}};
}

}  // namespace

ReportSite::ReportSite(std::string directory, std::string assets)
    : directory_(std::move(directory)), assets_(std::move(assets)) {}

// A folder counts as a sweep only because design.csv is there.
bool ReportSite::isSweep() const { return fs::exists(fs::path(directory_) / "design.csv"); }

// A sweep report has only the page and its index. A run report adds one script per snapshot and
// per day table, and traits.js only when there is at least one table; app.js is added by
// writeSite.
std::vector<std::string> ReportSite::files() const {
    std::vector<std::string> names = {"index.html", "data/index.js"};
    if (isSweep()) {
        return names;
    }
    for (const SnapshotFile& s : snapshotsInOrder(directory_)) {
        names.push_back("data/snap_" + s.stem + ".js");
    }
    const std::vector<int> days = animalTableDays(directory_);
    for (int day : days) {
        names.push_back("data/animals_" + std::to_string(day) + ".js");
    }
    if (!days.empty()) {
        names.push_back("data/traits.js");
    }
    return names;
}

bool ReportSite::content(const std::string& name, std::string& out) const {
    // Snapshot names carry species names as they were written (any
    // character but / and controls): looked up among the files, never
    // made into a path.
    static const std::regex snapshot("data/snap_([^/]+)\\.js");
    static const std::regex animals("data/animals_([0-9]+)\\.js");
    std::smatch m;
    if (name == "index.html") {
        out = reportPageTemplate();
        // The marker is replaced by the script reference in assets_, for example
        // ../../report/app.js for a run inside a sweep; a page without the marker is sent
        // unchanged.
        const std::string marker = "%APP_SCRIPT%";
        const std::size_t at = out.find(marker);
        if (at != std::string::npos) {
            out.replace(at, marker.size(), assets_);
        }
        return true;
    }
    if (name == "app.js") {
        out = reportScript();
        return true;
    }
    if (name == "data/index.js") {
        out = isSweep() ? sweepIndex() : runIndex();
        return true;
    }
    // In a sweep, only the three names above exist.
    if (isSweep()) {
        return false;
    }
    if (std::regex_match(name, m, snapshot)) {
        const std::vector<SnapshotFile> snapshots = snapshotsInOrder(directory_);
        // The stem must equal one listed snapshot stem, so no other file name can be read through
        // this route.
        if (std::none_of(snapshots.begin(), snapshots.end(), [&](const SnapshotFile& s) { return s.stem == m[1]; })) {
            return false;
        }
        out = snapshotData(m[1]);
        return true;
    }
    if (std::regex_match(name, m, animals)) {
        const int day = std::atoi(std::string(m[1]).c_str());
        const std::vector<int> days = animalTableDays(directory_);
        // Only days present among the listed tables are served.
        if (std::find(days.begin(), days.end(), day) == days.end()) {
            return false;
        }
        out = animalDayData(day);
        return true;
    }
    if (name == "data/traits.js") {
        out = traitData();
        return true;
    }
    return false;
}

std::string ReportSite::runIndex() const {
    const fs::path dir(directory_);
    json index;
    index["kind"] = "run";
    index["manifest"] = manifestOf(dir);
    const Grid grid = gridOf(dir);
    index["grid"] = {{"width", grid.width}, {"length", grid.length}, {"depth", grid.depth}};

    // Counts are indexed by species, then stage, then day.
    const Populations populations = readPopulations((dir / "populations.csv").string());
    index["days"] = populations.days;
    json species = json::array();
    for (std::size_t s = 0; s < populations.species.size(); ++s) {
        json stages = json::object();
        for (std::size_t k = 0; k < populations.stages.size(); ++k) {
            stages[populations.stages[k]] = thinJson(populations.counts[s][k]);
        }
        species.push_back({{"name", populations.species[s]}, {"stages", stages}});
    }
    json deathStages = json::array();
    for (const char* stage : kDeathStages) {
        deathStages.push_back(stage);
    }
    index["populations"] = {{"stages", populations.stages}, {"deathStages", deathStages}, {"species", species}};

    const FungalBiomass fungi = readFungi((dir / "fungi.csv").string());
    json fungusSeries = json::array();
    for (std::size_t s = 0; s < fungi.species.size(); ++s) {
        json series = thinJson(fungi.biomass[s]);
        series["name"] = fungi.species[s];
        fungusSeries.push_back(series);
    }
    index["fungi"] = fungusSeries;

    // The predation entry is present only when a matrix file was found.
    const fs::path matrixPath = predationMatrixPath(dir);
    if (!matrixPath.empty()) {
        const PredationMatrix matrix = readPredationMatrix(matrixPath.string());
        index["predation"] = {{"species", matrix.species}, {"kills", matrix.kills}};
    }

    // Snapshot file names carry species names with blanks as _.
    std::map<std::string, std::string> speciesNames;
    // Example: Folsomia candida is keyed as Folsomia_candida; a fungus name that gives the same
    // key replaces the animal's entry.
    for (const std::string& name : populations.species) {
        speciesNames[underscored(name)] = name;
    }
    for (const std::string& name : fungi.species) {
        speciesNames[underscored(name)] = name;
    }
    json snapshots = json::array();
    for (const SnapshotFile& s : snapshotsInOrder(dir)) {
        const auto known = speciesNames.find(s.species);
        snapshots.push_back({{"file", s.stem},
                             {"kind", s.kind == "Water" ? "water" : s.kind == "Fungus" ? "fungus" : "animal"},
                             {"moment", s.moment},
                             {"species", known == speciesNames.end() ? s.species : known->second},
                             {"day", s.day}});
    }
    index["snapshots"] = snapshots;
    index["animalDays"] = animalTableDays(dir);
    index["traits"] = traitColumns();
    return dataScript("index", index);
}

std::string ReportSite::snapshotData(const std::string& stem) const {
    const fs::path dir(directory_);
    // Stems starting with Animal are read as counts (the third argument); every volume is pooled
    // down to kMaxSnapshotValues values.
    const bool counts = stem.rfind("Animal", 0) == 0;
    const Volume volume = poolVolume(
        readSnapshot((dir / "Snapshots" / (stem + ".dat")).string(), gridOf(dir), counts), kMaxSnapshotValues);
    return dataScript("snap_" + stem, {{"width", volume.grid.width},
                                       {"length", volume.grid.length},
                                       {"depth", volume.grid.depth},
                                       {"pool", volume.pool},
                                       {"values", base64Floats(volume.values)}});
}

const AnimalDay& ReportSite::animalDay(int day) const {
    const fs::path path =
        fs::path(directory_) / "animals_each_day_end" / ("animals_day_" + std::to_string(day) + ".txt");
    // The stamp is taken from the file before the lock is held; a cached entry is used only while
    // both modification time and size are unchanged.
    const std::string stamp =
        std::to_string(fs::last_write_time(path)) + ":" + std::to_string(fs::file_size(path));
    std::lock_guard<std::mutex> lock(cacheMutex_);
    auto& cached = animalDays_[day];
    // A new map entry has no pointer yet, so the first request for a day always reads the file.
    if (!cached.second || cached.first != stamp) {
        AnimalDay read = readAnimalDay(path.string(), gridOf(directory_));
        for (auto& entry : read.density) {
            // The density volumes are pooled before caching, so the cache holds only the reduced
            // volumes.
            entry.second = poolVolume(entry.second, kMaxDensityValues);
        }
        cached = {stamp, std::make_shared<AnimalDay>(std::move(read))};
    }
    return *cached.second;
}

std::string ReportSite::animalDayData(int day) const {
    const AnimalDay& data = animalDay(day);
    json species = json::object();
    json shape;
    // Each iteration overwrites shape, so the dimensions sent are those of the last density entry.
    for (const auto& entry : data.density) {
        species[entry.first] = base64Floats(entry.second.values);
        shape = {{"width", entry.second.grid.width},
                 {"length", entry.second.grid.length},
                 {"depth", entry.second.grid.depth},
                 {"pool", entry.second.pool}};
    }
    // With no density at all, an empty volume of the run's grid is pooled so the page still gets
    // dimensions and pooling next to an empty species object.
    if (shape.is_null()) {
        const Volume empty = poolVolume(Volume{gridOf(directory_), 1, std::vector<float>(gridOf(directory_).cells())},
                                        kMaxDensityValues);
        shape = {{"width", empty.grid.width},
                 {"length", empty.grid.length},
                 {"depth", empty.grid.depth},
                 {"pool", empty.pool}};
    }
    shape["species"] = species;
    return dataScript("animals_" + std::to_string(day), shape);
}

std::string ReportSite::traitData() const {
    // traits[species][trait] = {days, q05, q25, q50, q75, q95}
    json traits = json::object();
    // Days come in ascending order, so each trait's days list is ascending.
    for (int day : animalTableDays(directory_)) {
        const AnimalDay& data = animalDay(day);
        for (const auto& species : data.quantiles) {
            for (const auto& trait : species.second) {
                // Indexing with [] creates the species, trait and q arrays on first use; the q-th
                // list collects the q-th quantile of each day.
                json& t = traits[species.first][trait.first];
                t["days"].push_back(day);
                for (std::size_t q = 0; q < trait.second.size(); ++q) {
                    t["q"][q].push_back(trait.second[q]);
                }
            }
        }
    }
    return dataScript("traits", {{"levels", {5, 25, 50, 75, 95}}, {"species", traits}});
}

std::string ReportSite::sweepIndex() const {
    const fs::path dir(directory_);
    json index;
    index["kind"] = "sweep";
    const std::vector<std::vector<std::string>> design = readDesign(dir / "design.csv");
    // The first row is the header; an empty design gives no columns and no runs.
    json columns = design.empty() ? json::array() : json(design[0]);
    index["columns"] = columns;
    // Parameters: the columns between run and replicate (sampled designs
    // have more columns after the seed).
    json parameters = json::array();
    // Parameters run from column 1 up to replicate, or to the end if there is none. Example:
    // run,temp,moisture,replicate,seed give temp and moisture.
    for (std::size_t c = 1; c < columns.size() && columns[c] != "replicate"; ++c) {
        parameters.push_back(columns[c]);
    }
    index["parameters"] = parameters;
    const fs::path sweepJson = dir / "sweep.json";
    if (fs::exists(sweepJson)) {
        // An unparseable sweep.json is kept as an empty object.
        json parsed = json::parse(readText(sweepJson), nullptr, false);
        index["sweep"] = parsed.is_discarded() ? json::object() : parsed;
        // The labels file the design names, for the page's axis titles.
        const std::string designFile = index["sweep"].value("design", std::string());
        if (!designFile.empty() && fs::exists(designFile)) {
            const json designJson = json::parse(readText(designFile), nullptr, false);
            if (designJson.is_object() && designJson.contains("labels") && designJson["labels"].is_string()) {
                const fs::path labelsFile = fs::path(designFile).parent_path() / designJson["labels"].get<std::string>();
                const json labels = fs::exists(labelsFile) ? json::parse(readText(labelsFile), nullptr, false) : json();
                if (labels.is_object()) {
                    index["labels"] = labels;
                }
            }
        }
    }
    json runs = json::array();
    std::vector<std::string> speciesNames;
    std::vector<std::string> stageNames;
    for (std::size_t r = 1; r < design.size(); ++r) {
        const std::vector<std::string>& row = design[r];
        // The run number is left-padded with zeros to four digits, and longer numbers are kept: 7
        // becomes run_0007 and 12345 stays run_12345.
        std::string folder = "run_" + std::string(4 - std::min<std::size_t>(row[0].size(), 4), '0') + row[0];
        json run;
        run["run"] = row[0];
        run["folder"] = folder;
        run["values"] = row;
        const fs::path runDir = dir / folder;
        const json manifest = manifestOf(runDir);
        // Without a manifest status, the status reads not started if the run folder exists and
        // missing if it does not.
        run["status"] = manifest.value("status", fs::exists(runDir) ? "not started" : "missing");
        run["daysCompleted"] = manifest.value("daysCompleted", 0);
        run["daysRequested"] = manifest.value("daysRequested", 0);
        run["hasReport"] = fs::exists(runDir / "report" / "index.html");
        const Populations p = readPopulations((runDir / "populations.csv").string());
        json metrics = json::object();
        for (std::size_t s = 0; s < p.species.size(); ++s) {
            // Species and stage names are collected in first-seen order across all runs.
            if (std::find(speciesNames.begin(), speciesNames.end(), p.species[s]) == speciesNames.end()) {
                speciesNames.push_back(p.species[s]);
            }
            std::vector<double> living(static_cast<std::size_t>(p.days), 0.0);
            for (std::size_t k = 0; k < p.stages.size(); ++k) {
                if (std::find(stageNames.begin(), stageNames.end(), p.stages[k]) == stageNames.end()) {
                    stageNames.push_back(p.stages[k]);
                }
                metrics[p.species[s]][p.stages[k]] = metricsJson(p.counts[s][k]);
                // The living total adds the same three stages that LIVING_STAGES masks.
                if (p.stages[k] == "UNBORN" || p.stages[k] == "ACTIVE" || p.stages[k] == "REPRODUCING") {
                    for (std::size_t d = 0; d < living.size(); ++d) {
                        living[d] += p.counts[s][k][d];
                    }
                }
            }
            metrics[p.species[s]]["LIVING"] = metricsJson(living);
        }
        run["metrics"] = metrics;
        runs.push_back(run);
    }
    // LIVING goes first among the stages the page offers.
    stageNames.insert(stageNames.begin(), "LIVING");
    index["runs"] = runs;
    index["species"] = speciesNames;
    index["stages"] = stageNames;
    index["window"] = kResponseWindow;
    return dataScript("index", index);
}

namespace {

// The report's folders are made here, never taken over through a link.
void makeFolder(const fs::path& folder) {
    if (isPlainDirectory(folder.string())) {
        return;
    }
    boost::system::error_code error;
    // The check after creating the folder catches a link or file already at the path, which
    // create_directory reports as no new folder.
    if (!fs::create_directory(folder, error) || !isPlainDirectory(folder.string())) {
        throw ConfigError(folder.string(), "Error, cannot write " + folder.string() +
                                               (error ? ": " + error.message() : ": it is not a plain directory"),
                          1);
    }
}

// Written under a new temporary name (O_EXCL, no link followed) and renamed.
void writeFile(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    boost::system::error_code ignored;
    // A leftover temporary is removed first because O_EXCL would make open fail on it.
    fs::remove(temporary, ignored);
    // O_EXCL together with O_NOFOLLOW makes open fail if anything, a link included, appears at the
    // temporary path.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    // Short writes continue from where they stopped and EINTR retries; a write that returns 0
    // counts as failure.
    for (std::size_t at = 0; written && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        at += written ? static_cast<std::size_t>(n) : 0;
    }
    // The reason is taken before close, which can change errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0 && ::close(fd) != 0) {
        written = false;
    }
    if (!written) {
        fs::remove(temporary, ignored);
        throw ConfigError(path.string(), temporary.string() + ": cannot write: " + reason, 1);
    }
    // The rename replaces the old file in one step, so a reader sees either the old text or the
    // new text.
    fs::rename(temporary, path);
}

// Writes one report folder; returns the bytes written.
std::uintmax_t writeSite(const ReportSite& site, const fs::path& folder, bool withScript) {
    std::uintmax_t bytes = 0;
    std::vector<std::string> names = site.files();
    if (withScript) {
        names.push_back("app.js");
    }
    // Data files of an earlier report that no longer match the outputs go.
    makeFolder(folder);
    makeFolder(folder / "data");
    const fs::path data = folder / "data";
    // Removes every data entry that is not among the names about to be written.
    if (isPlainDirectory(data.string())) {
        for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
            const std::string name = "data/" + entry.path().filename().string();
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                fs::remove(entry.path());
            }
        }
    }
    for (const std::string& name : names) {
        std::string text;
        // Names that content declines are skipped, for example a snapshot removed between listing
        // and writing.
        if (site.content(name, text)) {
            writeFile(folder / name, text);
            bytes += text.size();
        }
    }
    return bytes;
}

}  // namespace

int reportCommand(const ReportOptions& options) {
    const fs::path dir(options.directory);
    if (!fs::is_directory(dir)) {
        throw ConfigError(options.directory, options.directory + ": not a directory", 255);
    }
    // An empty script means the pages were not built into this binary.
    if (reportScript().empty()) {
        throw ConfigError(options.directory,
                          "This edaphon was built without its report pages (web/node_modules was missing): run "
                          "scripts/install-deps.sh and build again",
                          1);
    }
    const ReportSite site(options.directory);
    // A run folder is recognised by run.json or by populations.csv.
    if (!site.isSweep() && !fs::exists(dir / "run.json") && !fs::exists(dir / "populations.csv")) {
        throw ConfigError(options.directory,
                          options.directory + ": neither a run's output directory (no run.json) nor a sweep's "
                          "folder (no design.csv)",
                          255);
    }
    std::uintmax_t bytes = 0;
    if (site.isSweep()) {
        // The run pages first, as the sweep page tells which exist; they
        // share the sweep's script.
        for (const std::string& run : runFolders(dir)) {
            // Each run's report uses the sweep's app.js two levels up, so no app.js is written in
            // the run folders.
            bytes += writeSite(ReportSite((dir / run).string(), "../../report/app.js"), dir / run / "report", false);
        }
    }
    bytes += writeSite(site, dir / "report", true);
    // Adding half a megabyte before the integer division rounds to the nearest megabyte: 1.6 MB
    // prints as 2.
    std::cout << "Wrote " << (dir / "report" / "index.html").string() << " ("
              << (bytes + 512 * 1024) / (1024 * 1024) << " MB in all)" << std::endl;
    return 0;
}
