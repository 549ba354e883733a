/*
 * Tests design expansion, where a JSON design text is parsed and expanded into a DesignTable. Its
 * rows hold one string per parameter, and it may also have extra label columns and per-row seed
 * groups. Grid designs made of lists and stepped ranges give the full product of values. A
 * sampling member instead draws lhs, sobol (Saltelli) or morris points and maps them into the
 * ranges. The samplers latinHypercube and shiftedSobol are checked on their own for stratification
 * and seed reproducibility, and every refusal is checked to be a ConfigError naming the offending
 * key path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "app/Design.h"
#include "numerics/ConfigError.h"

using nlohmann::ordered_json;

namespace {
// Runs both stages under the name design.json, which the refusal tests expect in each error text
// and, for invalid JSON, as the key path.
DesignTable expand(const char* text) { return expandDesign(parseDesign(text, "design.json"), "design.json"); }

using Rows = std::vector<std::vector<std::string>>;
}  // namespace

// Rows follow the declared order with the last parameter varying fastest, so a with 2 values and b
// with 2 give 2 x 2 = 4 rows. Values come back as text, such as 10 rather than 10.0. A range stops
// at the last step not past its end: from 0 to 1 by 0.4 yields 0, 0.4 and 0.8, since 1.2 is
// beyond. An empty or absent parameters object still yields one empty row.
TEST(Design, ListsAndRangesExpandToEveryCombinationFirstParameterSlowest) {
    struct Case {
        const char* design;
        Rows rows;
    } cases[] = {
        {R"({"parameters": {"a": [1, 2], "b": ["x", "y"]}})", {{"1", "x"}, {"1", "y"}, {"2", "x"}, {"2", "y"}}},
        {R"({"parameters": {"t": {"from": 10, "to": 30, "step": 10}}})", {{"10"}, {"20"}, {"30"}}},
        // The end is kept when the steps reach it up to rounding.
        {R"({"parameters": {"m": {"from": 0.1, "to": 0.3, "step": 0.1}}})", {{"0.1"}, {"0.2"}, {"0.3"}}},
        {R"({"parameters": {"m": {"from": 0, "to": 1, "step": 0.4}, "n": [5]}})", {{"0", "5"}, {"0.4", "5"}, {"0.8", "5"}}},
        {R"({"parameters": {}})", {{}}},
        {R"({})", {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        const DesignTable t = expand(c.design);
        EXPECT_EQ(t.rows, c.rows);
        // Grid rows carry no label columns, unlike the sampled designs below.
        EXPECT_TRUE(t.extraColumns.empty());
    }
}

// With 20 points each coordinate lies in [0, 1) and its stratum is floor(p * 20). Finding 20
// distinct strata among 20 points therefore means exactly one point per stratum in every
// dimension. The same seed must repeat the points, and another seed must change them.
TEST(Design, LatinHypercubeHasOnePointInEveryStratumAndIsReproducible) {
    const auto points = latinHypercube(20, 3, 42);
    ASSERT_EQ(points.size(), 20u);
    for (unsigned int dim = 0; dim < 3; ++dim) {
        std::set<int> strata;
        for (const auto& p : points) {
            ASSERT_GE(p[dim], 0.0);
            ASSERT_LT(p[dim], 1.0);
            strata.insert(static_cast<int>(p[dim] * 20));
        }
        EXPECT_EQ(strata.size(), 20u) << "dimension " << dim;
    }
    EXPECT_EQ(latinHypercube(20, 3, 42), points);
    EXPECT_NE(latinHypercube(20, 3, 43), points);

    // Which strata are paired across dimensions: pinned for one seed, so a
    // shuffle that only rotates the strata (still one point per stratum)
    // shows here.
    std::vector<std::vector<int>> strata;
    for (const auto& p : latinHypercube(8, 3, 42)) {
        strata.push_back({static_cast<int>(p[0] * 8), static_cast<int>(p[1] * 8), static_cast<int>(p[2] * 8)});
    }
    EXPECT_EQ(strata, (std::vector<std::vector<int>>{
                          {7, 5, 1}, {0, 7, 5}, {5, 1, 2}, {1, 6, 0}, {2, 4, 3}, {4, 2, 6}, {3, 3, 4}, {6, 0, 7}}));
}

TEST(Design, ShiftedSobolIsBalancedAndReproducible) {
    // 2^k points of a (digitally shifted) Sobol sequence put one point in
    // each of 2^k equal intervals of every coordinate.
    const auto points = shiftedSobol(64, 4, 7);
    for (unsigned int dim = 0; dim < 4; ++dim) {
        std::set<int> cells;
        for (const auto& p : points) {
            // Here points must lie strictly above 0, whereas the hypercube allows 0. With 64 = 2^6
            // points, floor(p * 64) must take all 64 values in each of the 4 dimensions.
            ASSERT_GT(p[dim], 0.0);
            ASSERT_LT(p[dim], 1.0);
            cells.insert(static_cast<int>(p[dim] * 64));
        }
        EXPECT_EQ(cells.size(), 64u) << "dimension " << dim;
    }
    EXPECT_EQ(shiftedSobol(64, 4, 7), points);
    EXPECT_NE(shiftedSobol(64, 4, 8), points);
}

// These parameters are ranges only, with a sampling member. 40 lhs samples give 40 rows, each
// labelled in a single sample column with its index 0 to 39. Continuous values stay within from
// and to inclusive, and the integer parameter must be written as one of 1 to 4.
TEST(Design, SampledDesignsMapThePointsIntoTheRanges) {
    const DesignTable t = expand(R"({"parameters": {"t": {"from": 10, "to": 30}, "n": {"from": 1, "to": 4,
        "integer": true}}, "sampling": {"method": "lhs", "samples": 40, "seed": 3}})");
    ASSERT_EQ(t.rows.size(), 40u);
    EXPECT_EQ(t.extraColumns, std::vector<std::string>{"sample"});
    std::set<std::string> whole;
    for (std::size_t j = 0; j < t.rows.size(); ++j) {
        const double temperature = std::stod(t.rows[j][0]);
        EXPECT_GE(temperature, 10.0);
        EXPECT_LE(temperature, 30.0);
        whole.insert(t.rows[j][1]);
        EXPECT_EQ(t.extras[j], std::vector<std::string>{std::to_string(j)});
    }
    // Each whole number gets its share, the top one included.
    EXPECT_EQ(whole, (std::set<std::string>{"1", "2", "3", "4"}));
}

// For sobol with 3 parameters and 8 samples, the table holds matrices A and B plus one AB matrix
// per parameter, 8 * (2 + 3) = 40 rows, each labelled by matrix name and sample index. Rows are
// found by their labels, so the test does not depend on row order.
TEST(Design, SaltelliRowsAreMatricesABAndABiAlignedBySample) {
    const DesignTable t = expand(R"({"parameters": {"a": {"from": 0, "to": 1}, "b": {"from": -5, "to": 5},
        "c": {"from": 100, "to": 200}}, "sampling": {"method": "sobol", "samples": 8, "seed": 1}})");
    ASSERT_EQ(t.rows.size(), 8u * 5);
    EXPECT_EQ(t.extraColumns, (std::vector<std::string>{"matrix", "sample"}));
    auto rowOf = [&](const std::string& matrix, std::size_t sample) {
        for (std::size_t k = 0; k < t.rows.size(); ++k) {
            if (t.extras[k] == std::vector<std::string>{matrix, std::to_string(sample)}) {
                return t.rows[k];
            }
        }
        ADD_FAILURE() << "no row " << matrix << " " << sample;
        return std::vector<std::string>();
    };
    for (std::size_t j = 0; j < 8; ++j) {
        const auto a = rowOf("A", j), b = rowOf("B", j);
        for (std::size_t p = 0; p < 3; ++p) {
            // For each sample, A and B differ in every column. ABp then takes column p from B and
            // the rest from A.
            EXPECT_NE(a[p], b[p]);
            auto ab = rowOf("AB" + std::to_string(p + 1), j);
            for (std::size_t q = 0; q < 3; ++q) {
                EXPECT_EQ(ab[q], q == p ? b[q] : a[q]) << "AB" << p + 1 << " sample " << j;
            }
        }
    }
    // The same seed, the same design; another seed, another one.
    const char* again = R"({"parameters": {"a": {"from": 0, "to": 1}, "b": {"from": -5, "to": 5},
        "c": {"from": 100, "to": 200}}, "sampling": {"method": "sobol", "samples": 8, "seed": %d}})";
    char text[512];
    // The seed is spliced into the template, and the rows are compared as text.
    std::snprintf(text, sizeof text, again, 1);
    EXPECT_EQ(expand(text).rows, t.rows);
    std::snprintf(text, sizeof text, again, 2);
    EXPECT_NE(expand(text).rows, t.rows);
}

// With 3 parameters, 5 trajectories and 4 levels, each trajectory is a start row plus one row per
// parameter, so 5 * (3 + 1) = 20 rows. The extras are the trajectory index, the step within it,
// the 1-based moved parameter (0 on the start row) and the signed delta in unit scale.
TEST(Design, MorrisTrajectoriesMoveEachParameterOnceByTheStepOnTheLevels) {
    const DesignTable t = expand(R"({"parameters": {"a": {"from": 0, "to": 3}, "b": {"from": 10, "to": 20},
        "c": {"from": -1, "to": 1}}, "sampling": {"method": "morris", "trajectories": 5, "levels": 4, "seed": 9}})");
    EXPECT_EQ(t.extraColumns, (std::vector<std::string>{"sample", "step", "moved", "delta"}));
    ASSERT_EQ(t.rows.size(), 5u * 4);
    const double from[] = {0, 10, -1}, span[] = {3, 10, 2};
    // Maps a written value back to [0, 1] by its range: for a, the value 2 gives (2 - 0) / 3 =
    // 2/3, one of the four levels.
    auto unit = [&](std::size_t row, std::size_t p) { return (std::stod(t.rows[row][p]) - from[p]) / span[p]; };
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t.extras[k][0], std::to_string(k / 4));
        EXPECT_EQ(t.extras[k][1], std::to_string(k % 4));
        for (std::size_t p = 0; p < 3; ++p) {
            // On the grid of four levels: 0, 1/3, 2/3, 1.
            EXPECT_NEAR(unit(k, p) * 3, std::round(unit(k, p) * 3), 1e-6);
        }
        if (k % 4 == 0) {
            EXPECT_EQ(t.extras[k][2], "0");
            continue;
        }
        // One parameter moved, by the step of 4 / (2 * 3) = 2/3, as recorded.
        const std::size_t moved = std::stoul(t.extras[k][2]) - 1;
        for (std::size_t p = 0; p < 3; ++p) {
            const double change = unit(k, p) - unit(k - 1, p);
            EXPECT_NEAR(change, p == moved ? std::stod(t.extras[k][3]) : 0.0, 1e-6) << "parameter " << p;
        }
        EXPECT_NEAR(std::fabs(std::stod(t.extras[k][3])), 2.0 / 3, 1e-9);
    }
    // Over the three moves of a trajectory the moved numbers 1, 2 and 3 each appear, so no
    // parameter moves twice or is skipped.
    for (std::size_t traj = 0; traj < 5; ++traj) {
        std::set<std::string> moved;
        for (std::size_t k = 1; k < 4; ++k) {
            moved.insert(t.extras[traj * 4 + k][2]);
        }
        EXPECT_EQ(moved, (std::set<std::string>{"1", "2", "3"}));
    }
    // Without commonRandomNumbers, no row is given a seed group.
    EXPECT_TRUE(t.seedGroups.empty());
}

// With commonRandomNumbers, each row's seed group is its sample, and every group has the same
// size. With 2 parameters, sobol groups A, B, AB1 and AB2 of a sample (4 rows), morris groups the
// start plus 2 moves of a trajectory (3 rows), and lhs has a single row per group.
TEST(Design, CommonRandomNumbersGroupTheRowsOfASample) {
    struct Case {
        const char* sampling;
        std::size_t perSample;
    } cases[] = {
        {R"({"method": "sobol", "samples": 4, "seed": 1, "commonRandomNumbers": true})", 4},  // A, B, AB1, AB2
        {R"({"method": "morris", "trajectories": 3, "levels": 4, "seed": 1, "commonRandomNumbers": true})", 3},
        {R"({"method": "lhs", "samples": 5, "seed": 1, "commonRandomNumbers": true})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampling);
        // The design is parsed with the library's ordered_json parser and passed straight to
        // expandDesign.
        const DesignTable t = expandDesign(
            ordered_json::parse(std::string(R"({"parameters": {"a": {"from": 0, "to": 1}, "b": {"from": 0, "to": 1}},
                "sampling": )") + c.sampling + "}"),
            "design.json");
        ASSERT_EQ(t.seedGroups.size(), t.rows.size());
        std::vector<std::size_t> members(t.groups);
        for (std::size_t k = 0; k < t.rows.size(); ++k) {
            ASSERT_LT(t.seedGroups[k], t.groups);
            ++members[t.seedGroups[k]];
            // The group is the row's sample.
            const auto& extra = t.extras[k];
            // Morris stores the trajectory index first, while the other methods store the sample
            // index in their last extra column.
            EXPECT_EQ(std::to_string(t.seedGroups[k]), extra[c.perSample == 3 ? 0 : extra.size() - 1]);
        }
        EXPECT_EQ(members, std::vector<std::size_t>(t.groups, c.perSample));
    }
}

// Each refusal must be a ConfigError carrying an exact key path and a message fragment. Checks on
// a parameter's content report the bare parameter name, such as a. Checks made while reading the
// JSON report the full path down to the value, such as parameters.a.to or an array index like
// parameters.a[0].x.
TEST(Design, BadDesignsAreRefusedNamingTheMember) {
    struct Case {
        const char* design;
        const char* key;
        const char* says;
    } cases[] = {
        {R"({"parameters": {"a": []}})", "a", "non-empty list or a range"},
        {R"({"parameters": {"a": 3}})", "a", "non-empty list or a range"},
        {R"({"parameters": {"a": {"from": 1, "to": 5}}})", "a", "needs a \"step\""},
        {R"({"parameters": {"a": {"from": 1, "to": 5, "step": 0}}})", "a", "positive number"},
        {R"({"parameters": {"a": {"from": 5, "to": 1, "step": 1}}})", "a", "\"from\" below \"to\""},
        {R"({"parameters": {"a": {"from": "x", "to": 1, "step": 1}}})", "a", "number \"from\""},
        {R"({"parameters": {"a": {"from": 0, "to": 1, "stp": 1}}})", "a", "unknown member \"stp\""},
        {R"({"parameters": {"a": {"from": 0, "to": 1e9, "step": 1}}})", "a", "more than a million"},
        {R"({"parameters": {"a": {"from": 0.5, "to": 3, "step": 1, "integer": true}}})", "a", "whole numbers"},
        {R"({"parameters": {"a": [1, 2]}, "sampling": {"method": "lhs", "samples": 4, "seed": 1}})", "a",
         "must be a range"},
        {R"({"parameters": {"a": {"from": 0, "to": 1, "step": 0.1}}, "sampling": {"method": "lhs", "samples": 4,
            "seed": 1}})", "a", "no \"step\""},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "grid", "samples": 4, "seed": 1}})",
         "sampling.method", "\"lhs\", \"sobol\" or \"morris\""},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "morris", "samples": 4, "levels": 4,
            "seed": 1}})", "sampling.samples", "\"trajectories\" and \"levels\""},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "morris", "trajectories": 4,
            "levels": 5, "seed": 1}})", "sampling.levels", "even number"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "morris", "trajectories": 4,
            "seed": 1}})", "sampling.levels", "positive whole number"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "lhs", "samples": 4, "levels": 4,
            "seed": 1}})", "sampling.levels", "does not belong"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "lhs", "samples": 4, "seed": 1,
            "commonRandomNumbers": "yes"}})", "sampling.commonRandomNumbers", "true or false"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "lhs", "samples": 0, "seed": 1}})",
         "sampling.samples", "positive whole number"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "lhs", "samples": 4}})",
         "sampling.seed", "unsigned whole number"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "lhs", "samples": 4, "seed": 1,
            "rounds": 2}})", "sampling.rounds", "unknown member"},
        {R"({"parameters": {}, "sampling": {"method": "sobol", "samples": 4, "seed": 1}})", "parameters",
         "at least one"},
        {R"({"parameters": {"a": {"from": 0, "to": 1}}, "sampling": {"method": "sobol", "samples": 400000,
            "seed": 1}})", "sampling.samples", "more than a million"},
        {R"({"parameters": [1]})", "parameters", "must be an object"},
        // Read by the parser: a number beyond a double, a member written twice.
        {R"({"parameters": {"world.soil.temperature": [10, 1e400]}})", "parameters.world.soil.temperature[1]",
         "the value \"1e400\" of \"parameters.world.soil.temperature[1]\" is not a finite number"},
        {R"({"parameters": {"a": {"from": 0, "to": -1e400, "step": 1}}})", "parameters.a.to", "not a finite number"},
        {R"({"parameters": {"a": [1], "b": [2], "a": [3]}})", "parameters.a",
         "the member \"parameters.a\" appears more than once"},
        {R"({"parameters": {"a": {"from": 0, "to": 1, "step": 0.5, "to": 2}}})", "parameters.a.to",
         "appears more than once"},
        {R"({"replicates": 1, "parameters": {"a": [{"x": 1, "x": 2}]}, "replicates": 2})", "parameters.a[0].x",
         "appears more than once"},
        {R"({"seed": 1, "seed": 2})", "seed", "appears more than once"},
        {R"({"parameters": {"a": [1, 2})", "design.json", "not valid JSON"},
    };
    // Nesting that copying the design would follow down the stack.
    const std::string deep = "{\"parameters\": {\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}}";
    // 100000 opening brackets far exceed the 256-level limit. The refusal must still arrive as a
    // ConfigError that names parameters.a both as its key path and inside its message.
    try {
        expand(deep.c_str());
        ADD_FAILURE() << "deep nesting accepted";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.keyPath(), "parameters.a");
        EXPECT_NE(e.message().find("nested more than 256 levels deep (in \"parameters.a\")"), std::string::npos) << e.message();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        try {
            expand(c.design);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.keyPath(), c.key);
            // Every design refusal here uses exit status 255 and prefixes its text with the
            // design's file name.
            EXPECT_EQ(e.exitStatus(), 255);
            EXPECT_NE(std::string(e.what()).find("Error in the design design.json: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}
