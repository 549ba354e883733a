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

// The morning tuning maps each base trait, between the species' limits of
// that trait, onto a factor on wet mass to that power: from 1 to 12.85 for
// the search area, from 0.05 to 0.15 for the voracity, from 1 to 7 for the
// speed.
constexpr double TUNED_SEARCH_AREA_LOW = 1;
constexpr double TUNED_SEARCH_AREA_HIGH = 12.85;
constexpr double TUNED_VORACITY_LOW = 0.05;
constexpr double TUNED_VORACITY_HIGH = 0.15;
constexpr double TUNED_SPEED_LOW = 1;
constexpr double TUNED_SPEED_HIGH = 7;
// The first speed of a new animal maps its base speed from these fixed bounds,
// not the species' limits, onto the same factors as the tuning.
constexpr double NEWBORN_SPEED_BASE_LOW = 0.05;
constexpr double NEWBORN_SPEED_BASE_HIGH = 0.35;
// Encounters with predators since the morning, from none to the species'
// maxEncountersT: the factor on voracity and search area falls from 1 to the
// floor, the share of assimilation lost rises from 0 to the most; more
// encounters change neither.
constexpr double ENCOUNTER_FACTOR_FLOOR = 0.1;
constexpr double MOST_ASSIMILATION_LOST = 0.76;
// The basal metabolic rate: exp(METABOLIC_ACTIVATION_SLOPE x actE_met -
// METABOLIC_INTERCEPT + ln(wet mass) x met_rate - actE_met / kT). The stress
// of maxEncountersT encounters adds this share of it (more add more), and an
// active hour costs ACTIVE_METABOLIC_FACTOR times the basal rate.
constexpr double METABOLIC_ACTIVATION_SLOPE = 43.966;
constexpr double METABOLIC_INTERCEPT = 7.2945;
constexpr double STRESS_AT_MOST_ENCOUNTERS = 0.407;
constexpr double ACTIVE_METABOLIC_FACTOR = 3;
// A cell's risk for a moving animal: L(hunters) / L(prey), L(n) rising
// linearly from RISK_FLOOR with no animal to 1 with RISK_COUNT_SPAN animals.
constexpr double RISK_COUNT_SPAN = 100000;
constexpr double RISK_FLOOR = 0.01;
// The density of an instar of dry mass m in the initial population, an
// allometric law of its wet mass: DENSITY_COEFFICIENT x (WET_FACTOR x m)^DENSITY_EXPONENT.
constexpr double DENSITY_COEFFICIENT = 74.8;
constexpr double DENSITY_EXPONENT = -0.75;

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
