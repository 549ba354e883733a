/*
 * Turns a design file into a table of parameter value texts, one row per run. parseDesign reads
 * the JSON with a callback that uses DesignPath to track the member being read, so duplicate
 * members, nesting that is too deep and numbers that overflow raise ConfigError naming that
 * member. expandDesign then chooses a path. Without "sampling", grid forms the cartesian product
 * of value lists and stepped ranges. With it, sampled checks the sampling object, and sampledRows
 * maps unit-cube points from latinHypercube, morrisTrajectories or shiftedSobol onto each
 * parameter's range. All random draws come from a std::mt19937_64 seeded by the design's seed, and
 * every expansion is capped at a million rows.
 */
#include "app/Design.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <boost/random/sobol.hpp>

#include "numerics/ConfigError.h"
#include "simulation/ConfigReader.h"

using nlohmann::ordered_json;

namespace {
// Every check of the design reports through here, so each message starts with the design path and
// the ConfigError carries the member's key.
[[noreturn]] void fail(const std::string& path, const std::string& key, const std::string& message) {
    throw ConfigError(key, "Error in the design " + path + ": " + message);
}

std::string numberText(double value) {
    char text[32];
    // With %.10g, at most ten significant digits are kept, so 0.1 + 0.2 prints as 0.3 and a whole
    // value such as 3.0 prints as 3.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A design value as the text a --set would carry.
std::string valueText(const ordered_json& value) {
    // Strings pass without their quotes; numbers, booleans and other values pass as their JSON
    // text, e.g. true or 2.5.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

// Draws are built from the engine's raw output, whose sequence the standard
// fixes, so a design is the same with every standard library.
double unitDraw(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

// Gives a uniform integer in [0, bound) by rejection. Draws at or above limit, the largest
// multiple of bound not above UINT64_MAX, are drawn again, so every remainder comes from the same
// number of draws. The bound must be nonzero.
std::uint64_t indexBelow(std::mt19937_64& engine, std::uint64_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw;
    do {
        draw = engine();
    } while (draw >= limit);
    return draw % bound;
}

// One parameter's range as readRange accepts it; at maps a unit-cube coordinate u in [0, 1) onto
// it.
struct Range {
    double from = 0;
    double to = 0;
    bool integer = false;

    std::string at(double u) const {
        if (integer) {
            // Every whole number of [from, to] gets an equal share of the cube.
            const double span = to - from + 1;
            // Example: from 1, to 3 gives span 3, and u 0.5 gives floor(2.5) = 2. The min keeps
            // rounding from ever reaching to + 1.
            return numberText(std::min(to, std::floor(from + u * span)));
        }
        // Continuous case: u 0.25 on [0, 8] gives 2.
        return numberText(from + u * (to - from));
    }
};

// Checks the range's members, its two numeric ends, the integer flag and from < to. It requires
// "step" exactly when the range is not sampled, but leaves the step's value to rangeValues.
Range readRange(const std::string& path, const std::string& key, const ordered_json& spec, bool sampled) {
    static const std::set<std::string> known = {"from", "to", "step", "integer"};
    for (auto it = spec.begin(); it != spec.end(); ++it) {
        if (!known.count(it.key())) {
            fail(path, key, "unknown member \"" + it.key() + "\" in the range of \"" + key + "\"");
        }
    }
    Range range;
    for (const char* end : {"from", "to"}) {
        if (!spec.contains(end) || !spec[end].is_number()) {
            fail(path, key, "the range of \"" + key + "\" needs a number \"" + end + "\"");
        }
    }
    range.from = spec["from"].get<double>();
    range.to = spec["to"].get<double>();
    if (spec.contains("integer")) {
        if (!spec["integer"].is_boolean()) {
            fail(path, key, "\"integer\" in the range of \"" + key + "\" must be true or false");
        }
        range.integer = spec["integer"].get<bool>();
        if (range.integer && (range.from != std::floor(range.from) || range.to != std::floor(range.to))) {
            fail(path, key, "the integer range of \"" + key + "\" must run between whole numbers");
        }
    }
    // The comparison rejects equal ends as well as reversed ones.
    if (!(range.from < range.to)) {
        fail(path, key, "the range of \"" + key + "\" must have \"from\" below \"to\"");
    }
    if (sampled && spec.contains("step")) {
        fail(path, key, "a sampled range has no \"step\" (\"" + key + "\")");
    }
    if (!sampled && !spec.contains("step")) {
        fail(path, key, "the range of \"" + key + "\" needs a \"step\" (or the design a \"sampling\")");
    }
    return range;
}

std::vector<std::string> rangeValues(const std::string& path, const std::string& key, const ordered_json& spec) {
    const Range range = readRange(path, key, spec, false);
    const ordered_json& step = spec["step"];
    // The negated comparison also rejects a zero step.
    if (!step.is_number() || !(step.get<double>() > 0)) {
        fail(path, key, "the \"step\" of \"" + key + "\" must be a positive number");
    }
    // Each value from its index, so that steps do not add up rounding errors.
    const double count = std::floor((range.to - range.from) / step.get<double>() * (1 + 1e-12)) + 1;
    if (count > 1000000) {
        fail(path, key, "the range of \"" + key + "\" has more than a million values");
    }
    std::vector<std::string> values;
    for (double k = 0; k < count; ++k) {
        // Each value is from + k * step, computed from its index k.
        values.push_back(numberText(range.from + k * step.get<double>()));
    }
    return values;
}

// Columns follow the parameters' order in the object. A parameter's values are a non-empty list or
// a stepped range. With no parameters the product is 1 and the table has one empty row.
DesignTable grid(const std::string& path, const ordered_json& parameters) {
    DesignTable table;
    std::vector<std::vector<std::string>> values;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        table.parameters.push_back(it.key());
        if (it.value().is_object()) {
            values.push_back(rangeValues(path, it.key(), it.value()));
            continue;
        }
        if (!it.value().is_array() || it.value().empty()) {
            fail(path, it.key(), "the values of \"" + it.key() + "\" must be a non-empty list or a range");
        }
        values.emplace_back();
        for (const ordered_json& v : it.value()) {
            values.back().push_back(valueText(v));
        }
    }
    // The first parameter varies slowest.
    double combinations = 1;
    for (const auto& v : values) {
        // The product is taken in double so a huge design cannot overflow before the cap is
        // checked.
        combinations *= static_cast<double>(v.size());
    }
    if (combinations > 1000000) {
        fail(path, "parameters", "the design expands to more than a million runs");
    }
    // Row c is decoded as a mixed-radix number whose last digit is the last parameter. With 2 and
    // 3 values, c = 4 gives 4 % 3 = 1 for the second parameter, rest 1, and 1 % 2 = 1 for the
    // first.
    for (std::size_t c = 0; c < static_cast<std::size_t>(combinations); ++c) {
        std::vector<std::string> row(values.size());
        std::size_t rest = c;
        for (std::size_t p = values.size(); p-- > 0;) {
            row[p] = values[p][rest % values[p].size()];
            rest /= values[p].size();
        }
        table.rows.push_back(row);
    }
    return table;
}

// Each parameter must be a range without a step. The row count, samples for lhs, samples * (d + 1)
// for morris and samples * (d + 2) for sobol, is checked against the cap before any point is made.
DesignTable sampledRows(const std::string& path, const ordered_json& parameters, const std::string& method,
                        unsigned int samples, unsigned int levels, unsigned int seed) {
    DesignTable table;
    std::vector<Range> ranges;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (!it.value().is_object()) {
            fail(path, it.key(), "under \"sampling\", \"" + it.key() + "\" must be a range {\"from\", \"to\"}");
        }
        table.parameters.push_back(it.key());
        ranges.push_back(readRange(path, it.key(), it.value(), true));
    }
    if (ranges.empty()) {
        fail(path, "parameters", "\"sampling\" needs at least one parameter range");
    }
    const std::size_t d = ranges.size();
    // Example: 3 parameters and 100 Sobol samples give 500 rows, namely A, B and AB1 to AB3 with
    // 100 rows each.
    const double rows = static_cast<double>(samples) * (method == "sobol"    ? static_cast<double>(d + 2)
                                                         : method == "morris" ? static_cast<double>(d + 1)
                                                                              : 1.0);
    if (rows > 1000000) {
        fail(path, method == "morris" ? "sampling.trajectories" : "sampling.samples",
             "the design expands to more than a million runs");
    }
    auto row = [&](const std::vector<double>& u) {
        std::vector<std::string> values;
        for (std::size_t p = 0; p < d; ++p) {
            values.push_back(ranges[p].at(u[p]));
        }
        return values;
    };
    if (method == "lhs") {
        table.extraColumns = {"sample"};
        // The extra column is the point's index, 0 to samples - 1.
        const auto points = latinHypercube(samples, static_cast<unsigned int>(d), seed);
        for (std::size_t j = 0; j < points.size(); ++j) {
            table.rows.push_back(row(points[j]));
            table.extras.push_back({std::to_string(j)});
        }
        return table;
    }
    if (method == "morris") {
        // Where each row comes from and what it moved, so that the tools
        // find every elementary effect from design.csv alone.
        table.extraColumns = {"sample", "step", "moved", "delta"};
        const MorrisTrajectories m = morrisTrajectories(samples, static_cast<unsigned int>(d), levels, seed);
        for (std::size_t k = 0; k < m.points.size(); ++k) {
            table.rows.push_back(row(m.points[k]));
            // For row k, the sample is k / (d + 1) and the step is k % (d + 1). The moved
            // coordinate is made one-based, so a start row, moved -1, shows 0. With d = 2, row 4
            // is trajectory 1, step 1.
            table.extras.push_back({std::to_string(k / (d + 1)), std::to_string(k % (d + 1)),
                                    std::to_string(m.moved[k] + 1), numberText(m.delta[k])});
        }
        return table;
    }
    // Saltelli: the first d coordinates of each point make matrix A, the
    // next d matrix B; AB<i> is A with column i taken from B.
    if (2 * d > boost::random::default_sobol_table::max_dimension) {
        // A and B each take d coordinates, so the Sobol table must offer 2d dimensions.
        fail(path, "parameters", "a Sobol design takes at most " +
                                     std::to_string(boost::random::default_sobol_table::max_dimension / 2) + " parameters");
    }
    table.extraColumns = {"matrix", "sample"};
    // Each point has 2d coordinates; the first d go to A and the rest to B.
    const auto points = shiftedSobol(samples, static_cast<unsigned int>(2 * d), seed);
    std::vector<std::vector<double>> a, b;
    for (const auto& p : points) {
        a.emplace_back(p.begin(), p.begin() + static_cast<long>(d));
        b.emplace_back(p.begin() + static_cast<long>(d), p.end());
    }
    auto add = [&](const std::string& matrix, const std::vector<std::vector<double>>& m) {
        for (std::size_t j = 0; j < m.size(); ++j) {
            table.rows.push_back(row(m[j]));
            table.extras.push_back({matrix, std::to_string(j)});
        }
    };
    add("A", a);
    add("B", b);
    // AB row j equals A row j except in column i, which comes from B row j. The matrix label
    // numbers columns from 1.
    for (std::size_t i = 0; i < d; ++i) {
        std::vector<std::vector<double>> ab = a;
        for (std::size_t j = 0; j < ab.size(); ++j) {
            ab[j][i] = b[j][i];
        }
        add("AB" + std::to_string(i + 1), ab);
    }
    return table;
}
// An absent member reads as null and fails is_number_unsigned, so every member read here is
// required. Negative and fractional numbers fail too, and values beyond a 32-bit unsigned are
// rejected before narrowing.
unsigned int wholeMember(const std::string& path, const ordered_json& sampling, const std::string& key,
                         bool positive) {
    const ordered_json v = sampling.value(key, ordered_json());
    if (!v.is_number_unsigned() || v.get<unsigned long long>() > 4294967295ULL ||
        (positive && v.get<unsigned long long>() == 0)) {
        fail(path, "sampling." + key,
             "\"sampling." + key + "\" must be a" + (positive ? " positive" : "n unsigned") + " whole number");
    }
    return v.get<unsigned int>();
}

// Rejects unknown members, a bad method, members of the other method and a non-boolean
// commonRandomNumbers before reading the counts and the seed.
DesignTable sampled(const std::string& path, const ordered_json& parameters, const ordered_json& sampling) {
    if (!sampling.is_object()) {
        fail(path, "sampling", "\"sampling\" must be an object with \"method\", \"samples\" and \"seed\"");
    }
    for (auto it = sampling.begin(); it != sampling.end(); ++it) {
        static const std::set<std::string> known = {"method", "samples", "seed", "trajectories", "levels",
                                                    "commonRandomNumbers"};
        if (!known.count(it.key())) {
            fail(path, "sampling." + it.key(), "unknown member \"" + it.key() + "\" in \"sampling\"");
        }
    }
    // A missing or non-string method becomes empty and is rejected just below.
    const std::string method = sampling.value("method", ordered_json()).is_string()
                                   ? sampling["method"].get<std::string>()
                                   : std::string();
    if (method != "lhs" && method != "sobol" && method != "morris") {
        fail(path, "sampling.method", "\"sampling.method\" must be \"lhs\", \"sobol\" or \"morris\"");
    }
    const bool morris = method == "morris";
    for (const char* key : {"samples", "trajectories", "levels"}) {
        // The member "samples" belongs to lhs and sobol, while "trajectories" and "levels" belong
        // to morris; the comparison is true exactly for those pairs.
        const bool belongs = (key == std::string("samples")) != morris;
        if (sampling.contains(key) && !belongs) {
            fail(path, std::string("sampling.") + key,
                 std::string("\"sampling.") + key + "\" does not belong to the method \"" + method + "\"" +
                     (morris ? " (Morris designs give \"trajectories\" and \"levels\")" : ""));
        }
    }
    bool common = false;
    if (sampling.contains("commonRandomNumbers")) {
        if (!sampling["commonRandomNumbers"].is_boolean()) {
            fail(path, "sampling.commonRandomNumbers", "\"sampling.commonRandomNumbers\" must be true or false");
        }
        common = sampling["commonRandomNumbers"].get<bool>();
    }
    // For morris, the trajectory count takes the place of samples in the row arithmetic.
    const unsigned int samples = wholeMember(path, sampling, morris ? "trajectories" : "samples", true);
    const unsigned int levels = morris ? wholeMember(path, sampling, "levels", true) : 0;
    // An even count splits the levels into equal halves, which morrisTrajectories needs for its up
    // and down moves.
    if (morris && (levels < 2 || levels % 2 != 0 || levels > 1000)) {
        fail(path, "sampling.levels", "\"sampling.levels\" must be an even number from 2 to 1000");
    }
    // A seed of zero is allowed.
    const unsigned int seed = wholeMember(path, sampling, "seed", false);
    DesignTable table = sampledRows(path, parameters, method, samples, levels, seed);
    if (common) {
        // The sample number is the last extra column of every sampled design.
        for (const auto& extra : table.extras) {
            // Morris keeps the sample number in its first extra column; lhs and sobol keep it in
            // their last.
            table.seedGroups.push_back(static_cast<unsigned int>(std::stoul(extra[morris ? 0 : extra.size() - 1])));
        }
        // Sample numbers run from 0 to samples - 1, so there are exactly samples groups.
        table.groups = samples;
    }
    return table;
}

}  // namespace

// Each dimension is filled independently: strata 0 to samples - 1 are shuffled, then each point
// gets a uniform position inside its stratum. With 4 samples, stratum 2 and a draw of 0.5 give
// 0.625. Zero samples give no points.
std::vector<std::vector<double>> latinHypercube(unsigned int samples, unsigned int dimensions, unsigned int seed) {
    std::mt19937_64 engine(seed);
    std::vector<std::vector<double>> points(samples, std::vector<double>(dimensions));
    std::vector<unsigned int> strata(samples);
    for (unsigned int dim = 0; dim < dimensions; ++dim) {
        for (unsigned int j = 0; j < samples; ++j) {
            strata[j] = j;
        }
        // A Fisher–Yates shuffle through indexBelow, so the order depends only on the engine's raw
        // output.
        for (unsigned int j = samples; j > 1; --j) {
            std::swap(strata[j - 1], strata[indexBelow(engine, j)]);
        }
        for (unsigned int j = 0; j < samples; ++j) {
            points[j][dim] = (strata[j] + unitDraw(engine)) / samples;
        }
    }
    return points;
}

// Each trajectory draws its start levels and signs first, then a random order of the dimensions.
// It emits the start row and then one row per dimension moved, giving dimensions + 1 rows.
MorrisTrajectories morrisTrajectories(unsigned int trajectories, unsigned int dimensions, unsigned int levels,
                                      unsigned int seed) {
    std::mt19937_64 engine(seed);
    // With 4 levels, the grid spacing is 1/3 and the step is 4 / 6 = 2/3, two spacings. With 2
    // levels, the step is 1, from 0 to 1 or back.
    const double step = static_cast<double>(levels) / (2.0 * (levels - 1));
    MorrisTrajectories m;
    std::vector<unsigned int> order(dimensions);
    for (unsigned int t = 0; t < trajectories; ++t) {
        // A start level below the middle moves up by the step, one above it
        // down, so every level is as likely and no step leaves [0, 1].
        std::vector<double> x(dimensions);
        std::vector<double> sign(dimensions);
        for (unsigned int i = 0; i < dimensions; ++i) {
            const std::uint64_t level = indexBelow(engine, levels);
            x[i] = static_cast<double>(level) / (levels - 1);
            // With 4 levels, levels 0 and 1 (x 0 and 1/3) move up to 2/3 and 1, while levels 2 and
            // 3 move down to 0 and 1/3.
            sign[i] = level < levels / 2 ? 1.0 : -1.0;
            order[i] = i;
        }
        for (unsigned int j = dimensions; j > 1; --j) {
            std::swap(order[j - 1], order[indexBelow(engine, j)]);
        }
        m.points.push_back(x);
        // The start row records moved -1 and delta 0.
        m.moved.push_back(-1);
        m.delta.push_back(0);
        for (unsigned int i : order) {
            // The order is a permutation, so each coordinate moves exactly once per trajectory.
            // The clamp only absorbs rounding.
            x[i] = std::min(1.0, std::max(0.0, x[i] + sign[i] * step));
            m.points.push_back(x);
            m.moved.push_back(static_cast<int>(i));
            m.delta.push_back(sign[i] * step);
        }
    }
    return m;
}

// The dimension count must not exceed the Sobol table's maximum; sampledRows checks it for
// Saltelli designs.
std::vector<std::vector<double>> shiftedSobol(unsigned int samples, unsigned int dimensions, unsigned int seed) {
    boost::random::sobol_engine<std::uint32_t, 32> sequence(dimensions);
    std::mt19937_64 engine(seed);
    std::vector<std::uint32_t> shift(dimensions);
    for (auto& s : shift) {
        // One shift per dimension, taken from the top 32 bits of a draw and applied by XOR on the
        // 32-bit integer coordinates.
        s = static_cast<std::uint32_t>(engine() >> 32);
    }
    std::vector<std::vector<double>> points(samples, std::vector<double>(dimensions));
    // The engine yields one coordinate per call, so the inner loop consumes a point dimension by
    // dimension. Row 0 consumes nothing.
    for (unsigned int j = 0; j < samples; ++j) {
        for (unsigned int dim = 0; dim < dimensions; ++dim) {
            // The engine leaves out the sequence's first point, zero; without
            // it the first 2^k points would not fill the 2^k strata.
            const std::uint32_t x = j == 0 ? 0 : static_cast<std::uint32_t>(sequence());
            // The middle of the point's finest cell keeps it inside (0, 1).
            points[j][dim] = ((x ^ shift[dim]) + 0.5) * 0x1.0p-32;
        }
    }
    return points;
}

namespace {
// Where the parser stands: one frame per open object or list.
class DesignPath {
public:
    // Builds the current location, e.g. parameters.x[2]; an object frame adds nothing until its
    // first key is read.
    std::string text() const {
        std::string path;
        for (const Frame& f : frames_) {
            if (f.object) {
                if (f.keyed) {
                    path += (path.empty() ? "" : ".") + f.key;
                }
            } else {
                path += "[" + std::to_string(f.index) + "]";
            }
        }
        return path;
    }
    // Whether the member was already in the innermost object.
    bool enter(const std::string& key) {
        // Records the key as the current member of the innermost object. The per-frame key set
        // makes insert return false on a repeat.
        Frame& f = frames_.back();
        f.key = key;
        f.keyed = true;
        return f.keys.insert(key).second;
    }
    // The members down to the first list, to name where deep nesting starts.
    std::string outer() const {
        // Stops at the first list frame, so a path like parameters.x[3] is reported as
        // parameters.x.
        std::string path;
        for (const Frame& f : frames_) {
            if (!f.object) {
                break;
            }
            if (f.keyed) {
                path += (path.empty() ? "" : ".") + f.key;
            }
        }
        return path;
    }
    std::size_t depth() const { return frames_.size(); }
    // Pushes a fresh frame with no keys and index 0.
    void open(bool object) { frames_.push_back({object}); }
    // Pops the frame and then counts the finished object or list as one element of the enclosing
    // list.
    void close() {
        frames_.pop_back();
        done();
    }
    // A value of the innermost list is complete.
    void done() {
        // Only list frames count elements; a value inside an object changes nothing.
        if (!frames_.empty() && !frames_.back().object) {
            ++frames_.back().index;
        }
    }

private:
    // Holds the object's keys so far, the current key and whether one has been read, or for a list
    // the number of finished elements.
    struct Frame {
        bool object;
        std::set<std::string> keys = {};
        std::string key = {};
        bool keyed = false;
        std::size_t index = 0;
    };
    std::vector<Frame> frames_;
};
}  // namespace

// The callback sees every parse event and returns true, so nothing is dropped. The DesignPath it
// updates still points at the member being read when an exception leaves the parser.
ordered_json parseDesign(const std::string& text, const std::string& designPath) {
    using Event = ordered_json::parse_event_t;
    DesignPath where;
    auto track = [&](int, Event event, ordered_json& parsed) {
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                where.open(event == Event::object_start);
                // Copying and freeing a value recurse once per level, as
                // reading run_params does.
                if (where.depth() > static_cast<std::size_t>(kMaxConfigurationNesting)) {
                    // When nesting is too deep before any key, the design path names the place
                    // instead.
                    const std::string member = where.outer().empty() ? designPath : where.outer();
                    fail(designPath, member, "lists and objects are nested more than " +
                                                 std::to_string(kMaxConfigurationNesting) + " levels deep (in \"" +
                                                 member + "\")");
                }
                break;
            case Event::key:
                // At a key event, parsed holds the key as a string.
                if (!where.enter(parsed.get<std::string>())) {
                    fail(designPath, where.text(), "the member \"" + where.text() + "\" appears more than once");
                }
                break;
            case Event::object_end:
            case Event::array_end:
                where.close();
                break;
            case Event::value:
                where.done();
                break;
        }
        return true;
    };
    try {
        return ordered_json::parse(text, track);
    } catch (const nlohmann::json::out_of_range& e) {
        // The one range error of the parser: a number that overflows a double.
        const std::string what = e.what();
        // The number is taken as the text between the first and last single quotes of the message,
        // or empty if there are none.
        const std::size_t from = what.find('\'');
        const std::string number =
            from == std::string::npos ? std::string() : what.substr(from + 1, what.rfind('\'') - from - 1);
        const std::string member = where.text().empty() ? designPath : where.text();
        fail(designPath, member, "the value \"" + number + "\" of \"" + member + "\" is not a finite number");
    } catch (const nlohmann::json::exception& e) {
        // Any other parser error names the whole file, not a member.
        fail(designPath, designPath, std::string("not valid JSON: ") + e.what());
    }
}

DesignTable expandDesign(const ordered_json& design, const std::string& designPath) {
    // A missing "parameters" becomes an empty object, which grid expands to one empty row unless
    // "sampling" is present.
    const ordered_json parameters = design.contains("parameters") ? design["parameters"] : ordered_json::object();
    if (!parameters.is_object()) {
        fail(designPath, "parameters", "\"parameters\" must be an object of key paths and value lists");
    }
    if (design.contains("sampling")) {
        return sampled(designPath, parameters, design["sampling"]);
    }
    return grid(designPath, parameters);
}
