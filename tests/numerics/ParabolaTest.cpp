#include <gtest/gtest.h>

#include "numerics/Parabola.h"

TEST(Parabola, ThroughTwoRootsAndAPeakAtTheirMidpoint) {
    Parabola p(0.0, 10.0, 5.0);
    EXPECT_DOUBLE_EQ(p.getA(), -0.2);
    EXPECT_DOUBLE_EQ(p.getB(), 2.0);
    EXPECT_DOUBLE_EQ(p.getC(), 0.0);
    EXPECT_DOUBLE_EQ(p.getValue(0.0), 0.0);
    EXPECT_DOUBLE_EQ(p.getValue(10.0), 0.0);
    EXPECT_DOUBLE_EQ(p.getValue(5.0), 5.0);
    EXPECT_DOUBLE_EQ(p.getValue(2.0), 3.2);
    EXPECT_DOUBLE_EQ(p.getValue(-1.0), -2.2);
}

TEST(Parabola, OffsetRootsGiveTheMatchingCurve) {
    // 0 at 20 and 80, 0.6 at 50: value(x) = 0.6 * 4 (x - 20)(80 - x) / 60^2.
    Parabola p(20.0, 80.0, 0.6);
    for (double x : {20.0, 35.0, 50.0, 65.5, 80.0, 90.0}) {
        EXPECT_NEAR(p.getValue(x), 0.6 * 4.0 * (x - 20.0) * (80.0 - x) / 3600.0, 1e-12) << "x = " << x;
    }
    EXPECT_LT(p.getA(), 0.0);
}

TEST(Parabola, CoefficientsFollowTheStatedProducts) {
    // Results depend on the exact floating-point operations: b multiplies the
    // peak by the already squared root (peak * (x1 * x1)), which differs in
    // the last bit from (peak * x1) * x1 for these values.
    const double x1 = 0.2, x2 = 0.3, peak = 0.3;
    const double m = (x1 + x2) / 2.0;
    const double h = 1.0 / ((x1 - x2) * (x1 - m) * (x2 - m));
    const double x1Squared = x1 * x1;
    const double x2Squared = x2 * x2;
    Parabola p(x1, x2, peak);
    EXPECT_EQ(p.getA(), (x1 * peak - peak * x2) * h);
    EXPECT_EQ(p.getB(), (x2Squared * peak - peak * x1Squared) * h);
    EXPECT_EQ(p.getC(), (x1 - x2) * (x1 * x2) * peak * h);
}

TEST(Parabola, DefaultAndSettersDefineTheValue) {
    Parabola p;
    EXPECT_DOUBLE_EQ(p.getA(), 1.0);
    EXPECT_DOUBLE_EQ(p.getB(), 1.0);
    EXPECT_DOUBLE_EQ(p.getC(), 1.0);
    EXPECT_DOUBLE_EQ(p.getValue(2.0), 7.0);
    p.setA(-1.0);
    p.setB(0.5);
    p.setC(3.0);
    EXPECT_DOUBLE_EQ(p.getValue(2.0), 0.0);
}
