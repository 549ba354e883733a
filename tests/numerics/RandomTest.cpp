#include <gtest/gtest.h>

#include "numerics/Random.h"

TEST(LinearInterpolate, ExtrapolatesWithoutClamping) {
    EXPECT_DOUBLE_EQ(linearInterpolate(5, 0, 10, 100, 200), 150);
    EXPECT_DOUBLE_EQ(linearInterpolate(20, 0, 10, 100, 200), 300);
}
