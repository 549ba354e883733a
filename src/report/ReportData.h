#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The data behind the report pages, read from a run's output files and cut
// down to what a browser can hold: long series are thinned, large volumes
// are pooled into blocks of cells.

// A daily series thinned to a few points.
struct ThinSeries {
    std::vector<int> days;
    std::vector<double> values;
};

// Keeps at most about `maxPoints` points of a daily series (value i is day
// i): the first and last day, and in every bucket of days the lowest and the
// highest value on the days they occur, so the extremes and the day of the
// peak survive. A series that fits is kept whole.
ThinSeries thinSeries(const std::vector<double>& values, std::size_t maxPoints);

// What a sweep compares runs by, for one daily series.
struct ResponseMetrics {
    double final = 0;       // the last day's value
    double windowMean = 0;  // mean over the last `window` days (all when fewer)
    double peak = 0;        // the largest value
    int peakDay = -1;       // the first day it is reached
    int extinctionDay = -1; // the first day from which the series stays 0, -1 if it never does
};
ResponseMetrics responseMetrics(const std::vector<double>& values, std::size_t window);

// populations.csv: counts[species][stage][day], species in file order.
struct Populations {
    std::vector<std::string> species;
    std::vector<std::string> stages;  // UNBORN ... SENESCED, as in the file
    std::vector<std::vector<std::vector<double>>> counts;
    int days = 0;
};
// A missing file gives no species; a last line cut off by a killed or still
// running run is left out.
Populations readPopulations(const std::string& path);

// fungi.csv: biomass[species][day].
struct FungalBiomass {
    std::vector<std::string> species;
    std::vector<std::vector<double>> biomass;
};
FungalBiomass readFungi(const std::string& path);

// The predation matrix: kills[predator][prey].
struct PredationMatrix {
    std::vector<std::string> species;
    std::vector<std::vector<double>> kills;
};
PredationMatrix readPredationMatrix(const std::string& path);

struct Grid {
    int width = 0;
    int length = 0;
    int depth = 0;
    std::size_t cells() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(length) * static_cast<std::size_t>(depth);
    }
};

// A volume of cell values, Z outermost, then Y, then X.
struct Volume {
    Grid grid;
    int pool = 1;  // each value covers pool x pool cells in X and Y
    std::vector<float> values;
};

// Reads a snapshot (float32 or uint32 values) of a grid; raises ConfigError
// naming the file when its size does not match the grid.
Volume readSnapshot(const std::string& path, const Grid& grid, bool counts);

// Averages blocks of pool x pool cells in X and Y (depth kept), with pool
// the smallest that brings the volume to at most `maxValues` values; the
// blocks at the far edges may be partial and are averaged over the cells
// they hold.
Volume poolVolume(const Volume& volume, std::size_t maxValues);

// The bytes of the values (little-endian float32) in base64.
std::string base64Floats(const std::vector<float>& values);

// One per-day animal table: the living animals (active and reproducing) per
// cell and species, and the quantiles of each trait per species.
struct AnimalDay {
    std::map<std::string, Volume> density;
    // quantiles[species][trait] = {5%, 25%, 50%, 75%, 95%}
    std::map<std::string, std::map<std::string, std::vector<double>>> quantiles;
};
const std::vector<std::string>& traitColumns();
AnimalDay readAnimalDay(const std::string& path, const Grid& grid);

// The q-quantile (0..1) of sorted values, linear between neighbours.
double quantileOfSorted(const std::vector<double>& sorted, double q);
