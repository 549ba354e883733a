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
// The search area of an animal ready to breed, and the reach of its jumps
// while no mate is around.
constexpr double REPRODUCING_SEARCH_AREA = 1000.0;
constexpr double REPRODUCING_JUMP_REACH = 7.0;
// The control divisor of the moult target used by the morning tuning.
constexpr double TUNING_MOULT_CONTROL = 0.3;

// The logit of an encounter: LOGIT_INTERCEPT plus these weights times the
// standardised voracity of the hunted, of the hunter, their product, the
// standardised size of the hunter, of the hunted and their product.
struct EncounterWeights {
    double vorHunted, vorHunter, vorXvor, sizeHunter, sizeHunted, sizeXsize;
};
constexpr double LOGIT_INTERCEPT = 1;
// A sit-and-wait hunter relies on its own voracity and that of the meeting.
constexpr EncounterWeights SIT_AND_WAIT_ENCOUNTER = {0.05, 0.2, 0.2, 0.05, 0.05, 0.05};
// An active hunter weighs every measure alike.
constexpr EncounterWeights ACTIVE_ENCOUNTER = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
// The logit of a kill: LOGIT_INTERCEPT plus the speed ratio and the hunter's
// voracity so weighted for an active hunter (and a retaliating one), the
// hunter's voracity alone for a sit-and-wait hunter.
constexpr double ACTIVE_KILL_SPEED = 0.1;
constexpr double ACTIVE_KILL_VORACITY = 0.1;
constexpr double SIT_AND_WAIT_KILL_VORACITY = 0.3;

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
