/*
 * Reads a run's output tables (a populations CSV, a fungal biomass CSV, a tab-separated predation
 * matrix, raw 4-byte snapshot volumes and per-day animal tables) into the structures of
 * ReportData.h, and shapes them for a page: thinning long series, summarising responses, pooling
 * volumes and encoding floats as base64. The CSV and matrix readers go through completeLines, so a
 * partly written last line is dropped. The two CSV readers pass each day through dayOfLine, which
 * throws ConfigError when a day cannot fit the file's length. Names get indices in first-seen
 * order through indexOf, and series grow through setDay, which zero-fills days not seen.
 */
#include "report/ReportData.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "io/RegularFile.h"
#include "numerics/ConfigError.h"

namespace {

// The complete lines of a text file: a last line without its newline is
// still being written (or was cut off by a kill) and is left out.
std::vector<std::string> completeLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text;
    if (!readRegularFileIfPresent(path, text)) {
        return lines;
    }
    // Only text followed by a newline is pushed, so "a\nb" gives just {"a"}; a missing file gives
    // no lines.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One line of a comma-separated table, with "..." quoting and doubled quotes.
std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so an empty line yields one field and "a,,b" yields three. The
    // quote characters themselves are dropped: x,"a,b" gives {"x", "a,b"}, and "" inside quotes
    // gives one quote.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Splits on every tab with no quoting, always giving at least one field; a trailing tab adds an
// empty last field.
std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end = line.find('\t'); end != std::string::npos; end = line.find('\t', start)) {
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// Linear search; an unseen name is appended, so indices follow first appearance and never change
// once given.
std::size_t indexOf(std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
        return static_cast<std::size_t>(found - names.begin());
    }
    names.push_back(name);
    return names.size() - 1;
}

// The day of line `line` (counted from 1) of a daily table of `lines`
// lines: each day has a line of its own, so a day beyond the number of lines
// is damage, refused before it could size a series.
int dayOfLine(const std::string& text, const std::string& path, std::size_t line, std::size_t lines) {
    // At most nine digits keeps strtol and the int cast in range; a sign, spaces or an empty field
    // are refused. `lines` counts the header too, so a file of 11 lines accepts days 0 to 10 and
    // refuses "12".
    const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    const long day = digits ? std::strtol(text.c_str(), nullptr, 10) : -1;
    if (day < 0 || static_cast<std::size_t>(day) >= lines) {
        throw ConfigError(path, "Error reading " + path + ", line " + std::to_string(line) + ": the day \"" +
                                    text.substr(0, 40) + "\" is not one of the " + std::to_string(lines) +
                                    " days a file of this length can hold (a damaged file)",
                          1);
    }
    return static_cast<int>(day);
}

void setDay(std::vector<double>& series, int day, double value) {
    // Growing fills the skipped days with 0, so a day absent from the file reads as zero.
    if (series.size() <= static_cast<std::size_t>(day)) {
        series.resize(static_cast<std::size_t>(day) + 1, 0.0);
    }
    series[static_cast<std::size_t>(day)] = value;
}

}  // namespace

ThinSeries thinSeries(const std::vector<double>& values, std::size_t maxPoints) {
    ThinSeries thin;
    const std::size_t n = values.size();
    // Series that already fit keep every point with its own day.
    if (n <= std::max<std::size_t>(maxPoints, 2)) {
        for (std::size_t i = 0; i < n; ++i) {
            thin.days.push_back(static_cast<int>(i));
            thin.values.push_back(values[i]);
        }
        return thin;
    }
    // Two points (low and high) per bucket between the first and last day.
    const std::size_t buckets = std::max<std::size_t>((maxPoints - 2) / 2, 1);
    const std::size_t inner = n - 2;
    auto keep = [&](std::size_t i) {
        thin.days.push_back(static_cast<int>(i));
        thin.values.push_back(values[i]);
    };
    keep(0);
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t from = 1 + b * inner / buckets;
        const std::size_t to = 1 + (b + 1) * inner / buckets;
        // Integer division can give an empty bucket when there are more buckets than inner days,
        // e.g. inner = 3 with 5 buckets makes bucket 0 run from 1 to 1.
        if (from >= to) {
            continue;
        }
        std::size_t low = from;
        std::size_t high = from;
        for (std::size_t i = from; i < to; ++i) {
            if (values[i] < values[low]) {
                low = i;
            }
            if (values[i] > values[high]) {
                high = i;
            }
        }
        // The low and high are kept in day order so days stay increasing; a flat bucket, where
        // both are the first day, keeps one point.
        keep(std::min(low, high));
        if (low != high) {
            keep(std::max(low, high));
        }
    }
    keep(n - 1);
    return thin;
}

ResponseMetrics responseMetrics(const std::vector<double>& values, std::size_t window) {
    ResponseMetrics m;
    // An empty series returns the default-constructed metrics.
    if (values.empty()) {
        return m;
    }
    m.final = values.back();
    // The window is clamped to between 1 and the series length, so a window of 0 averages only the
    // last day.
    const std::size_t w = std::min(std::max<std::size_t>(window, 1), values.size());
    double sum = 0;
    for (std::size_t i = values.size() - w; i < values.size(); ++i) {
        sum += values[i];
    }
    m.windowMean = sum / static_cast<double>(w);
    m.peak = values[0];
    m.peakDay = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        // Strict comparison keeps the earliest day among equal peaks.
        if (values[i] > m.peak) {
            m.peak = values[i];
            m.peakDay = static_cast<int>(i);
        }
    }
    std::size_t firstZero = values.size();
    // Walks back over the trailing run of zeros; for {3, 0, 2, 0, 0} this stops at 3, the day
    // extinction began, and an all-zero series gives day 0. A non-zero last value leaves
    // extinctionDay as default-constructed.
    while (firstZero > 0 && values[firstZero - 1] == 0) {
        --firstZero;
    }
    if (firstZero < values.size()) {
        m.extinctionDay = static_cast<int>(firstZero);
    }
    return m;
}

Populations readPopulations(const std::string& path) {
    Populations p;
    const std::vector<std::string> lines = completeLines(path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = csvFields(lines[i]);
        if (f.size() != 4) {
            continue;
        }
        const int day = dayOfLine(f[0], path, i + 1, lines.size());
        const std::size_t s = indexOf(p.species, f[1]);
        const std::size_t stage = indexOf(p.stages, f[2]);
        if (p.counts.size() <= s) {
            p.counts.resize(s + 1);
        }
        if (p.counts[s].size() <= stage) {
            p.counts[s].resize(stage + 1);
        }
        // atof gives 0 for a count that does not parse.
        setDay(p.counts[s][stage], day, std::atof(f[3].c_str()));
        p.days = std::max(p.days, day + 1);
    }
    // Makes the table rectangular: every species gets every stage seen in the file, and every
    // series is p.days long, with 0 where no row gave a value.
    for (auto& species : p.counts) {
        species.resize(p.stages.size());
        for (auto& series : species) {
            series.resize(static_cast<std::size_t>(p.days), 0.0);
        }
    }
    return p;
}

FungalBiomass readFungi(const std::string& path) {
    FungalBiomass fungi;
    const std::vector<std::string> lines = completeLines(path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = csvFields(lines[i]);
        // Rows need day, species and biomass. Unlike readPopulations, series are not padded
        // afterwards, so each is only as long as its last day seen plus one.
        if (f.size() != 3) {
            continue;
        }
        const std::size_t s = indexOf(fungi.species, f[1]);
        if (fungi.biomass.size() <= s) {
            fungi.biomass.resize(s + 1);
        }
        setDay(fungi.biomass[s], dayOfLine(f[0], path, i + 1, lines.size()), std::strtod(f[2].c_str(), nullptr));
    }
    return fungi;
}

PredationMatrix readPredationMatrix(const std::string& path) {
    PredationMatrix m;
    const std::vector<std::string> lines = completeLines(path);
    if (lines.empty()) {
        return m;
    }
    std::vector<std::string> header = tabFields(lines[0]);
    // An empty first field, then one per species, then the trailing tab's.
    for (std::size_t i = 1; i < header.size(); ++i) {
        if (!header[i].empty()) {
            m.species.push_back(header[i]);
        }
    }
    // Each line after the header becomes a row in file order, an empty line included; rows are not
    // matched to names and their number is not checked against the species count.
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const std::vector<std::string> f = tabFields(lines[r]);
        std::vector<double> row;
        // Field 0 (the row label) is skipped; extra fields are ignored and short rows are padded
        // with 0 below.
        for (std::size_t c = 1; c <= m.species.size() && c < f.size(); ++c) {
            row.push_back(std::atof(f[c].c_str()));
        }
        row.resize(m.species.size(), 0.0);
        m.kills.push_back(row);
    }
    return m;
}

Volume readSnapshot(const std::string& path, const Grid& grid, bool counts) {
    // The size is checked before anything is read: a stray large file is not taken into memory.
    struct stat st;
    // lstat does not follow links, so only a regular file itself counts as plain. A plain file of
    // the wrong size is never read: bytes stays empty and its stat size goes into the error.
    const bool plain = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string bytes = plain && static_cast<std::uint64_t>(st.st_size) != 4 * std::uint64_t(grid.cells())
                                  ? std::string()
                                  : readRegularFile(path);
    const std::uint64_t size = bytes.empty() && plain ? static_cast<std::uint64_t>(st.st_size) : bytes.size();
    // The second test catches a plain file of the right size that read back empty or with another
    // length.
    if (size != 4 * std::uint64_t(grid.cells()) || bytes.size() != size) {
        throw ConfigError(path, path + ": " + std::to_string(size) + " bytes, not the " +
                                    std::to_string(4 * grid.cells()) + " of a " + std::to_string(grid.width) +
                                    " x " + std::to_string(grid.length) + " x " + std::to_string(grid.depth) +
                                    " grid",
                          1);
    }
    Volume v;
    v.grid = grid;
    v.values.resize(grid.cells());
    for (std::size_t i = 0; i < grid.cells(); ++i) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
        // Words are assembled from little-endian bytes one at a time, so the result does not
        // depend on the host's byte order.
        const std::uint32_t word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        // Counts are unsigned integers converted to float; otherwise the same bits are taken as a
        // float.
        if (counts) {
            v.values[i] = static_cast<float>(word);
        } else {
            std::memcpy(&v.values[i], &word, 4);
        }
    }
    return v;
}

Volume poolVolume(const Volume& volume, std::size_t maxValues) {
    const Grid& g = volume.grid;
    int pool = 1;
    auto pooledCells = [&](int p) {
        return static_cast<std::size_t>((g.width + p - 1) / p) * static_cast<std::size_t>((g.length + p - 1) / p) *
               static_cast<std::size_t>(g.depth);
    };
    // Pooling only merges x and y; depth is kept. For a 100 x 80 x 10 grid and maxValues 20000, p
    // = 1 gives 80000 cells and p = 2 gives 50 x 40 x 10 = 20000, so pool is 2. The loop also
    // stops once pool reaches both width and length, even if still over the limit.
    while (pooledCells(pool) > maxValues && (pool < g.width || pool < g.length)) {
        ++pool;
    }
    if (pool == 1) {
        return volume;
    }
    Volume out;
    // Multiplying keeps the total factor when an already pooled volume is pooled again.
    out.pool = pool * volume.pool;
    out.grid = {(g.width + pool - 1) / pool, (g.length + pool - 1) / pool, g.depth};
    out.values.assign(out.grid.cells(), 0.0f);
    std::vector<int> n(out.grid.cells(), 0);
    std::vector<double> sum(out.grid.cells(), 0.0);
    for (int z = 0; z < g.depth; ++z) {
        for (int y = 0; y < g.length; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const std::size_t from = (static_cast<std::size_t>(z) * g.length + y) * g.width + x;
                // Cell x maps to x / pool, so with rounded-up sizes every output cell gets at
                // least one input and n never stays 0 below; edge cells average fewer inputs.
                const std::size_t to =
                    (static_cast<std::size_t>(z) * out.grid.length + y / pool) * out.grid.width + x / pool;
                sum[to] += volume.values[from];
                ++n[to];
            }
        }
    }
    for (std::size_t i = 0; i < sum.size(); ++i) {
        out.values[i] = static_cast<float>(sum[i] / n[i]);
    }
    return out;
}

std::string base64Floats(const std::vector<float>& values) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each float becomes its four bytes in little-endian order, whatever the host's order.
    std::vector<unsigned char> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t word;
        std::memcpy(&word, &values[i], 4);
        for (int k = 0; k < 4; ++k) {
            bytes[4 * i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(word >> (8 * k));
        }
    }
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t a = bytes[i];
        const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t triple = a << 16 | b << 8 | c;
        out += alphabet[triple >> 18 & 63];
        out += alphabet[triple >> 12 & 63];
        // Standard padding: one float is 4 bytes, so one full group of three plus one byte gives 8
        // characters, the last two '='.
        out += i + 1 < bytes.size() ? alphabet[triple >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[triple & 63] : '=';
    }
    return out;
}

const std::vector<std::string>& traitColumns() {
    // The order of this list is the trait index used by readAnimalDay; the list is built once on
    // first call.
    static const std::vector<std::string> columns = {"energy", "growth", "pheno", "body",   "assim",
                                                     "vor",    "speed",  "search", "met",  "vorQ10",
                                                     "spdQ10", "srchQ10", "e_met"};
    return columns;
}

double quantileOfSorted(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        return 0;
    }
    // Interpolates linearly between neighbouring ranks: for {1, 2, 3, 4, 5}, q = 0.25 lands on
    // position 1 giving 2, and q = 0.3 on position 1.2 giving 2.2.
    const double position = q * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double t = position - static_cast<double>(below);
    return sorted[below] + t * (sorted[above] - sorted[below]);
}

AnimalDay readAnimalDay(const std::string& path, const Grid& grid) {
    AnimalDay day;
    // The whole file is read here rather than through completeLines, so a last line without a
    // newline is still parsed.
    std::istringstream in(readRegularFile(path));
    std::string line;
    if (!std::getline(in, line)) {
        return day;
    }
    const std::vector<std::string> header = tabFields(line);
    auto column = [&](const std::string& name) {
        const auto found = std::find(header.begin(), header.end(), name);
        return found == header.end() ? -1 : static_cast<int>(found - header.begin());
    };
    const int speciesColumn = column("species");
    const int xColumn = column("x");
    const int yColumn = column("y");
    const int zColumn = column("z");
    const int stateColumn = column("state");
    // The five columns are found by name, in any order; trait columns are optional and an absent
    // one gets index -1.
    if (speciesColumn < 0 || xColumn < 0 || yColumn < 0 || zColumn < 0 || stateColumn < 0) {
        throw ConfigError(path, path + ": not a per-day animal table", 1);
    }
    std::vector<int> traitIndex;
    for (const std::string& t : traitColumns()) {
        traitIndex.push_back(column(t));
    }
    std::map<std::string, std::vector<std::vector<double>>> traits;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = tabFields(line);
        // Rows shorter than the header are skipped, so every column index found above is valid in
        // f.
        if (f.size() < header.size()) {
            continue;
        }
        const int state = std::atoi(f[static_cast<std::size_t>(stateColumn)].c_str());
        // Only rows in state 1 or 4 count toward density and traits.
        if (state != 1 && state != 4) {
            continue;
        }
        const std::string& species = f[static_cast<std::size_t>(speciesColumn)];
        // operator[] creates the species' entry on its first kept row; its grid is zeroed then.
        Volume& v = day.density[species];
        if (v.values.empty()) {
            v.grid = grid;
            v.values.assign(grid.cells(), 0.0f);
        }
        const int x = std::atoi(f[static_cast<std::size_t>(xColumn)].c_str());
        const int y = std::atoi(f[static_cast<std::size_t>(yColumn)].c_str());
        const int z = std::atoi(f[static_cast<std::size_t>(zColumn)].c_str());
        // A position outside the grid adds nothing to density, but its traits are still collected
        // below.
        if (x >= 0 && x < grid.width && y >= 0 && y < grid.length && z >= 0 && z < grid.depth) {
            v.values[(static_cast<std::size_t>(z) * grid.length + y) * grid.width + x] += 1.0f;
        }
        std::vector<std::vector<double>>& values = traits[species];
        // One list per trait column, so traits absent from the header stay empty and are skipped
        // when quantiles are made.
        values.resize(traitIndex.size());
        for (std::size_t t = 0; t < traitIndex.size(); ++t) {
            if (traitIndex[t] >= 0) {
                values[t].push_back(std::strtod(f[static_cast<std::size_t>(traitIndex[t])].c_str(), nullptr));
            }
        }
    }
    static const double levels[] = {0.05, 0.25, 0.5, 0.75, 0.95};
    for (auto& entry : traits) {
        for (std::size_t t = 0; t < entry.second.size(); ++t) {
            std::vector<double>& values = entry.second[t];
            if (values.empty()) {
                continue;
            }
            std::sort(values.begin(), values.end());
            // Quantiles are keyed by species and trait name and hold five values in the order of
            // levels.
            std::vector<double>& q = day.quantiles[entry.first][traitColumns()[t]];
            for (double level : levels) {
                q.push_back(quantileOfSorted(values, level));
            }
        }
    }
    return day;
}
