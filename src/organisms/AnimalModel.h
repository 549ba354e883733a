#pragma once

// The animal's model coefficients and the small functions its files share.

#include <cmath>
#include <vector>

#include "numerics/Constants.h"
#include "numerics/Random.h"

class TerrainCell;

namespace animalmodel {
// Wet mass per unit of dry mass, as used by traits, prey mass and tuning.
constexpr double WET_FACTOR = 3.3333;
// The metabolism uses a more precise factor.
constexpr double METABOLIC_WET_FACTOR = 3.333333;
// A sit-and-wait hunter hunts only when its reserve per unit body is below this.
constexpr double SIT_AND_WAIT_HUNGER = 0.3;
constexpr double REPRODUCING_SEARCH_AREA = 1000.0;
constexpr double REPRODUCING_JUMP_REACH = 7.0;

inline double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

inline double temperatureFactor(double temperature, double q10) { return linearInterpolate(temperature, MIN_T, MAX_T, 1.0, q10); }

inline bool contains(const std::vector<TerrainCell*>& cells, const TerrainCell* c) {
    for (const TerrainCell* x : cells) {
        if (x == c) {
            return true;
        }
    }
    return false;
}
}  // namespace animalmodel
