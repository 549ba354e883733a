/*
 * Pins the shapes of the three Gaussians. IsotropicGaussian3D falls as amplitude * exp(-(r^2 / (4
 * sigma^2))^2), with the squared distance squared again. AnisotropicGaussian3D falls as amplitude
 * * exp(-sum of d^2 / (4 sigma^2)) with one sigma per axis, and Gaussian1D as amplitude * exp(-d^2
 * / (4 sigma^2)). getValueAtDistance takes an offset, getValueAtPoint a position measured from the
 * centre. A sigma of zero or below, given to a constructor or a setter, must raise a ConfigError
 * with status 255 and a fixed message; a tiny positive sigma is accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "numerics/GaussianDistribution.h"
#include "numerics/ConfigError.h"

TEST(IsotropicGaussian3D, FallsWithTheFourthPowerOfTheDistance) {
    // Amplitude 2, sigma 1, centred at the origin, so the exponent is (r^2 / 4)^2.
    IsotropicGaussian3D g(2.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(0, 0, 0), 2.0);
    // r = 1 gives (1/4)^2 = 1/16.
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(1, 0, 0), 2.0 * std::exp(-1.0 / 16.0));
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(2, 0, 0), 2.0 * std::exp(-1.0));
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(0, 2, 0), 2.0 * std::exp(-1.0));
    // Each axis and sign gives the same value; only the distance counts.
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(0, 0, -2), 2.0 * std::exp(-1.0));
    // r^2 = 3: exp(-(3/4)^2).
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(Coordinate3D<float>(1, 1, -1)), 2.0 * std::exp(-9.0 / 16.0));
}

TEST(IsotropicGaussian3D, ScalesWithSigmaAndMeasuresFromItsCentre) {
    // sigma 2: k = 1/16; at r = 4, (k r^2)^2 = 1.
    IsotropicGaussian3D g(3.0f, 2.0f, Coordinate3D<float>(1, 2, 3));
    EXPECT_FLOAT_EQ(g.getSigma(), 2.0f);
    EXPECT_FLOAT_EQ(g.getAmplitude(), 3.0f);
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(1, 2, 3), 3.0);
    // (5,2,3) lies 4 from the centre along x.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(5, 2, 3), 3.0 * std::exp(-1.0));
    // (1,2,-1) lies 4 from the centre along z, so the value is the same.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(Coordinate3D<float>(1, 2, -1)), 3.0 * std::exp(-1.0));

    g.setCenter(0, 0, 0);
    g.setSigma(1.0f);
    g.setAmplitude(1.0f);
    // After the setters the shape is the unit one: r = 2 gives (4/4)^2 = 1.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(2, 0, 0), std::exp(-1.0));
}

TEST(IsotropicGaussian3D, DefaultIsUnitShapeAtTheOrigin) {
    IsotropicGaussian3D g;
    EXPECT_FLOAT_EQ(g.getSigma(), 1.0f);
    EXPECT_FLOAT_EQ(g.getAmplitude(), 1.0f);
    EXPECT_FLOAT_EQ(g.getCenter().X(), 0.0f);
    EXPECT_FLOAT_EQ(g.getCenter().Y(), 0.0f);
    EXPECT_FLOAT_EQ(g.getCenter().Z(), 0.0f);
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(2, 0, 0), std::exp(-1.0));
}

TEST(AnisotropicGaussian3D, FallsWithTheSquareOfTheDistancePerAxis) {
    AnisotropicGaussian3D unit;
    // The default has amplitude 1 and unit sigmas, so d = 1 gives 1/4 and d = 2 gives 1 in the
    // exponent.
    EXPECT_DOUBLE_EQ(unit.getValueAtDistance(0, 0, 0), 1.0);
    EXPECT_DOUBLE_EQ(unit.getValueAtDistance(1, 0, 0), std::exp(-0.25));
    EXPECT_DOUBLE_EQ(unit.getValueAtDistance(2, 0, 0), std::exp(-1.0));

    // Width 1, length 2, height 0.5: each axis has its own scale.
    AnisotropicGaussian3D g(2.0f, 1.0f, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(g.getSigmaWidth(), 1.0f);
    EXPECT_FLOAT_EQ(g.getSigmaLength(), 2.0f);
    EXPECT_FLOAT_EQ(g.getSigmaHeight(), 0.5f);
    // An offset of 2 along width with sigma 1 gives 4/4 = 1.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(3, 1, 1), 2.0 * std::exp(-1.0));
    // An offset of 4 along length with sigma 2 gives 16/16 = 1.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(1, 5, 1), 2.0 * std::exp(-1.0));
    // An offset of 0.5 along height with sigma 0.5 gives 0.25/1 = 0.25.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(Coordinate3D<float>(1, 1, 1.5f)), 2.0 * std::exp(-0.25));
    // The axis terms add: 1/4 + 4/16 + 0.25/1 = 0.75.
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(Coordinate3D<float>(1, 2, 0.5f)), 2.0 * std::exp(-0.75));

    g.setSigmas(1.0f, 1.0f, 1.0f);
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(0, 0, 2), 2.0 * std::exp(-1.0));
}

TEST(Gaussian1D, FallsWithTheSquareOfTheDistance) {
    Gaussian1D unit;
    // A default Gaussian1D is not precomputed.
    EXPECT_FALSE(unit.isPrecomputed());
    EXPECT_FLOAT_EQ(unit.getSigma(), 1.0f);
    EXPECT_DOUBLE_EQ(unit.getValueAtPoint(0), 1.0);
    EXPECT_DOUBLE_EQ(unit.getValueAtPoint(1), std::exp(-0.25));
    EXPECT_DOUBLE_EQ(unit.getValueAtPoint(-2), std::exp(-1.0));

    // k = 0.5 / 2: at distance 4 the value is amplitude * exp(-1).
    Gaussian1D g(3.0f, 2.0f, 1.0f);
    // The point 5 lies 4 from the centre 1: 16 / (4 * 4) = 1.
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(5), 3.0 * std::exp(-1.0));
    EXPECT_DOUBLE_EQ(g.getValueAtDistance(4), 3.0 * std::exp(-1.0));
    g.setCenter(0.0f);
    g.setAmplitude(1.0f);
    g.setSigma(1.0f);
    EXPECT_DOUBLE_EQ(g.getValueAtPoint(2), std::exp(-1.0));
}

// A sigma of zero or below is a configuration error that ends the run with
// status 255 and a fixed message.
struct SigmaCase {
    // The name becomes the test's suffix through the name generator given at instantiation.
    std::string name;
    std::function<void()> call;
};

class NonPositiveSigma : public ::testing::TestWithParam<SigmaCase> {};

TEST_P(NonPositiveSigma, IsRejectedWithTheSigmaMessage) {
    try {
        GetParam().call();
        // Returning normally fails the test, and an exception of another type escapes and fails it
        // too.
        FAIL() << "no ConfigError raised";
    } catch (const ConfigError& e) {
        EXPECT_STREQ(e.what(), "Sigma values cannot be non-positive numbers, exiting");
        EXPECT_EQ(e.exitStatus(), 255);
    }
}

// Zero and negative values, through setters and constructors of each class; for the anisotropic
// form one bad axis is enough.
INSTANTIATE_TEST_SUITE_P(
    Gaussians, NonPositiveSigma,
    ::testing::Values(
        SigmaCase{"IsotropicSetZero", [] { IsotropicGaussian3D g; g.setSigma(0.0f); }},
        SigmaCase{"IsotropicSetNegative", [] { IsotropicGaussian3D g; g.setSigma(-1.0f); }},
        SigmaCase{"IsotropicConstructed", [] { IsotropicGaussian3D g(1.0f, 0.0f, 0.0f, 0.0f, 0.0f); }},
        SigmaCase{"IsotropicConstructedAtCoordinate",
                  [] { IsotropicGaussian3D g(1.0f, -2.0f, Coordinate3D<float>(0, 0, 0)); }},
        SigmaCase{"AnisotropicWidth", [] { AnisotropicGaussian3D g; g.setSigmas(0.0f, 1.0f, 1.0f); }},
        SigmaCase{"AnisotropicLength", [] { AnisotropicGaussian3D g; g.setSigmas(1.0f, -1.0f, 1.0f); }},
        SigmaCase{"AnisotropicHeight", [] { AnisotropicGaussian3D g; g.setSigmas(1.0f, 1.0f, 0.0f); }},
        SigmaCase{"AnisotropicConstructed",
                  [] { AnisotropicGaussian3D g(1.0f, 1.0f, 1.0f, -0.5f, 0.0f, 0.0f, 0.0f); }},
        SigmaCase{"OneDimensionalSetZero", [] { Gaussian1D g; g.setSigma(0.0f); }},
        SigmaCase{"OneDimensionalConstructed", [] { Gaussian1D g(1.0f, -3.0f, 0.0f); }}),
    [](const ::testing::TestParamInfo<SigmaCase>& info) { return info.param.name; });

TEST(NonPositiveSigma, ASmallPositiveSigmaIsAccepted) {
    // 1e-6 is close to zero but positive, so no tolerance of that size is applied around zero.
    EXPECT_NO_THROW(IsotropicGaussian3D(1.0f, 1e-6f, 0.0f, 0.0f, 0.0f));
    EXPECT_NO_THROW(AnisotropicGaussian3D(1.0f, 1e-6f, 1e-6f, 1e-6f, 0.0f, 0.0f, 0.0f));
    EXPECT_NO_THROW(Gaussian1D(1.0f, 1e-6f, 0.0f));
}
