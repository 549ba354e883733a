#include <gtest/gtest.h>

#include <cmath>

#include "numerics/Parabola.h"
#include "species/FungusSpecies.h"

namespace {

// Maximum rate by hand: scale * exp(B - E / (k (T + 273.15))) * (1000 K)^-0.25,
// with 1 / k = 11600.9280742 per electronvolt.
double handMaximumRate(double scale, double normalizationB, double activationEnergy, double temperature,
                       double capacity) {
    const double kelvin = temperature + 273.15;
    return scale * std::exp(normalizationB - activationEnergy * 11600.9280742 / kelvin) /
           std::pow(1000.0 * capacity, 0.25);
}

// The water response by hand: rmax at the midpoint of the window, 0 at its ends.
double handRate(double rmax, double minHR, double maxHR, double water) {
    return rmax * 4.0 * (water - minHR) * (maxHR - water) / ((maxHR - minHR) * (maxHR - minHR));
}

}  // namespace

TEST(FungusGrowthRate, FollowsTheTemperatureCapacityAndWaterLaw) {
    FungusSpecies species("Mortierella", 0.65, 25.0);
    species.setGrowingRateParams(10.0, 90.0, 1.5);
    const double rmax = handMaximumRate(1.5, 25.0, 0.65, 20.0, 100.0);
    ASSERT_GT(rmax, 0.0);

    for (double water : {30.0, 50.0, 89.0}) {
        const double rate = species.getRateOfGrowth(5.0, 20.0, water, 100.0);
        EXPECT_NEAR(rate, handRate(rmax, 10.0, 90.0, water), 1e-9 * rmax) << "water " << water;
    }
    EXPECT_NEAR(species.getRateOfGrowth(5.0, 20.0, 50.0, 100.0), rmax, 1e-9 * rmax);
    EXPECT_NEAR(species.getRateOfGrowth(5.0, 20.0, 10.0, 100.0), 0.0, 1e-9 * rmax);
    EXPECT_NEAR(species.getRateOfGrowth(5.0, 20.0, 90.0, 100.0), 0.0, 1e-9 * rmax);
    // Outside the window the curve goes on below zero.
    EXPECT_LT(species.getRateOfGrowth(5.0, 20.0, 5.0, 100.0), 0.0);

    // Warmer cells grow faster, larger capacities slower.
    const double warm = species.getRateOfGrowth(5.0, 25.0, 50.0, 100.0);
    EXPECT_NEAR(warm, handMaximumRate(1.5, 25.0, 0.65, 25.0, 100.0), 1e-9 * warm);
    const double large = species.getRateOfGrowth(5.0, 20.0, 50.0, 1600.0);
    EXPECT_NEAR(large, rmax / 2.0, 1e-9 * rmax);
}

TEST(FungusGrowthRate, IsEvaluatedFromTheParabolaCoefficients) {
    FungusSpecies species("Exact", 0.5, 18.0);
    species.setGrowingRateParams(0.2, 0.3, 2.0);
    const double rmax =
        2.0 * std::exp(18.0 - 11600.9280742 / (15.0 + 273.15) * 0.5) * std::pow(1000.0 * 40.0, -0.25);
    const Parabola p(0.2, 0.3, rmax);
    for (double water : {0.21, 0.25, 0.2875}) {
        EXPECT_EQ(species.getRateOfGrowth(0.0, 15.0, water, 40.0), p.getC() + (p.getB() + p.getA() * water) * water)
            << "water " << water;
    }
}

TEST(FungusGrowthRate, IgnoresTheBiomass) {
    FungusSpecies species("Biomass blind", 0.65, 25.0);
    species.setGrowingRateParams(10.0, 90.0, 1.0);
    const double reference = species.getRateOfGrowth(0.0, 20.0, 40.0, 100.0);
    EXPECT_EQ(species.getRateOfGrowth(1e6, 20.0, 40.0, 100.0), reference);
    EXPECT_EQ(species.getRateOfGrowth(-3.0, 20.0, 40.0, 100.0), reference);
}

TEST(FungusGrowthRate, ZeroScaleGivesNoGrowthAnywhere) {
    FungusSpecies species("Dormant", 0.65, 25.0);
    species.setGrowingRateParams(10.0, 90.0, 0.0);
    for (double water : {10.0, 50.0, 90.0}) {
        EXPECT_EQ(species.getRateOfGrowth(1.0, 20.0, water, 100.0), 0.0);
    }
}

// The water-response curve is rebuilt only when the maximum rate differs from
// the previous call's. Changing the water window without changing the maximum
// rate therefore keeps the old curve until the rate changes.
TEST(FungusGrowthRate, ReusesTheCurveUntilTheMaximumRateChanges) {
    FungusSpecies species("Cached", 0.65, 25.0);
    species.setGrowingRateParams(10.0, 90.0, 1.0);
    const double r20 = handMaximumRate(1.0, 25.0, 0.65, 20.0, 100.0);
    const double r25 = handMaximumRate(1.0, 25.0, 0.65, 25.0, 100.0);

    EXPECT_NEAR(species.getRateOfGrowth(1.0, 20.0, 50.0, 100.0), r20, 1e-9 * r20);

    species.setGrowingRateParams(40.0, 60.0, 1.0);
    // Same maximum rate: the curve with roots 10 and 90 is still in use.
    EXPECT_NEAR(species.getRateOfGrowth(1.0, 20.0, 30.0, 100.0), handRate(r20, 10.0, 90.0, 30.0), 1e-9 * r20);

    // A new maximum rate builds the curve from the current window.
    EXPECT_NEAR(species.getRateOfGrowth(1.0, 25.0, 45.0, 100.0), handRate(r25, 40.0, 60.0, 45.0), 1e-9 * r25);
    EXPECT_NEAR(species.getRateOfGrowth(1.0, 25.0, 30.0, 100.0), handRate(r25, 40.0, 60.0, 30.0), 1e-9 * r25);

    // Back to the first temperature: the rate differs from the last call's,
    // so the curve is rebuilt, with the current window.
    EXPECT_NEAR(species.getRateOfGrowth(1.0, 20.0, 45.0, 100.0), handRate(r20, 40.0, 60.0, 45.0), 1e-9 * r20);
}

TEST(FungusGrowthRate, FirstCallBuildsTheCurveEvenForAZeroRate) {
    // The stored rate starts out unset; a first call with maximum rate 0 must
    // still use a curve built from this species' window.
    FungusSpecies species("Zero first", 0.65, 25.0);
    species.setGrowingRateParams(10.0, 90.0, 0.0);
    EXPECT_EQ(species.getRateOfGrowth(1.0, 20.0, 50.0, 100.0), 0.0);
    species.setGrowingRateParams(10.0, 90.0, 1.0);
    const double r20 = handMaximumRate(1.0, 25.0, 0.65, 20.0, 100.0);
    EXPECT_NEAR(species.getRateOfGrowth(1.0, 20.0, 50.0, 100.0), r20, 1e-9 * r20);
}
