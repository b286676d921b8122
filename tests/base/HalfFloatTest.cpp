/*
 * Checks float-to-half rounding at ties, overflow and subnormals, and that sampled finite halves
 * round-trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/HalfFloat.h"

TEST(HalfFloat, RoundsToNearestEvenAndKeepsTheEdges) {
    EXPECT_EQ(HalfFromFloat(1.0f), 0x3C00);
    EXPECT_EQ(HalfFromFloat(-2.0f), 0xC000);
    EXPECT_EQ(HalfFromFloat(65504.0f), 0x7BFF);
    EXPECT_EQ(HalfFromFloat(65520.0f), 0x7C00);  // halfway to the next step rounds to infinity
    // Half steps just above 1 are 1/1024, so this lies exactly midway and rounds to the even
    // mantissa 0.
    EXPECT_EQ(HalfFromFloat(1.0f + 1.0f / 2048), 0x3C00);  // tie, even
    EXPECT_EQ(HalfFromFloat(1.0f + 3.0f / 2048), 0x3C02);  // tie, even upwards
    EXPECT_EQ(HalfFromFloat(std::ldexp(1.0f, -24)), 0x0001);
    EXPECT_EQ(HalfFromFloat(std::ldexp(1.0f, -25)), 0x0000);
    // 1.5 times the smallest subnormal 2^-24 is a tie and rounds to the even pattern 2.
    EXPECT_EQ(HalfFromFloat(std::ldexp(3.0f, -25)), 0x0002);
    EXPECT_EQ(HalfFromFloat(std::ldexp(1.0f, -14)), 0x0400);
    for (uint32_t bits = 0; bits < 0x7C00; bits += 7) EXPECT_EQ(HalfFromFloat(FloatFromHalf(bits)), bits);
    EXPECT_EQ(FloatFromHalf(0x7C00), INFINITY);
    EXPECT_TRUE(std::isnan(FloatFromHalf(HalfFromFloat(NAN))));
}
