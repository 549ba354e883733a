#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The design points of a sweep, before replicates: one row of value texts
// per point, in the order of the parameters. A parameter is a value list,
// a range {"from", "to", "step"} (expanded to its values), or, under
// "sampling", a range {"from", "to"} sampled by a Latin hypercube or a
// Saltelli design built on a Sobol sequence.
struct DesignTable {
    std::vector<std::string> parameters;
    std::vector<std::vector<std::string>> rows;
    // Columns after the seed in design.csv that say where a row comes from:
    // "sample" for a Latin hypercube, "matrix" (A, B, AB1, ...) and
    // "sample" for a Saltelli design; none for a grid.
    std::vector<std::string> extraColumns;
    std::vector<std::vector<std::string>> extras;
    // With common random numbers, the sample each row belongs to: replicate
    // r of every row of one sample runs with the same seed. Empty otherwise.
    std::vector<unsigned int> seedGroups;
    unsigned int groups = 0;
};

// The design file's JSON. Text that is not JSON, a number beyond the range
// of a double (1e400) and a member written twice in one object (the parser
// would keep only the last) raise ConfigError (255) naming the design file
// and, where there is one, the member.
nlohmann::ordered_json parseDesign(const std::string& text, const std::string& designPath);

// Raises ConfigError (255) naming the design file and the member at fault.
DesignTable expandDesign(const nlohmann::ordered_json& design, const std::string& designPath);

// Points in the unit cube, one row per sample, reproducible from the seed.
// Latin hypercube: every dimension has exactly one point in each of the
// `samples` equal strata.
std::vector<std::vector<double>> latinHypercube(unsigned int samples, unsigned int dimensions, unsigned int seed);
// The first `samples` points of a Sobol sequence in `dimensions` dimensions,
// with a random digital shift drawn from the seed (seeds give different,
// equally balanced designs).
std::vector<std::vector<double>> shiftedSobol(unsigned int samples, unsigned int dimensions, unsigned int seed);
// Morris trajectories: for each, a start on the grid of `levels` levels in
// [0, 1] and `dimensions` steps, each moving one coordinate (in a random
// order) by levels / (2 (levels - 1)). Row t * (dimensions + 1) + k is step
// k of trajectory t; moved[row] is the coordinate step k moved (-1 at the
// start) and delta[row] its signed change.
struct MorrisTrajectories {
    std::vector<std::vector<double>> points;
    std::vector<int> moved;
    std::vector<double> delta;
};
MorrisTrajectories morrisTrajectories(unsigned int trajectories, unsigned int dimensions, unsigned int levels,
                                      unsigned int seed);
