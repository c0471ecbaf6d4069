// The clamp, smooth step and bias curve every effect shares.
#include "imaging/UnitInterval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(UnitInterval, ClampTakesNaNAndNegativeZeroToZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float in;
        float out;
    } rows[] = {{std::nanf(""), 0.0f}, {-0.0f, 0.0f}, {-1.0f, 0.0f}, {-inf, 0.0f}, {0.25f, 0.25f},
                {1.0f, 1.0f},          {1.5f, 1.0f},  {inf, 1.0f}};
    for (const auto& row : rows) {
        // NaN and -0 must come out as +0, and the infinities clamp to the ends. The result never
        // carries a sign bit.
        const float v = Clamp01(row.in);
        EXPECT_EQ(v, row.out) << row.in;
        EXPECT_FALSE(std::signbit(v)) << row.in;
    }
}

TEST(UnitInterval, SmoothStepEndsAndMiddle)
{
    EXPECT_EQ(SmoothStep01(0.0f), 0.0f);
    EXPECT_EQ(SmoothStep01(0.5f), 0.5f);
    EXPECT_EQ(SmoothStep01(1.0f), 1.0f);
    // 0.15625 matches 3x² - 2x³ at x = 0.25: 0.1875 - 0.03125.
    EXPECT_FLOAT_EQ(SmoothStep01(0.25f), 0.15625f);
}

TEST(UnitInterval, BiasCurvePassesThroughItsMidpointAndClampsLikeTheClamp)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // A parameter this close to 0.5 counts as identity. The identity curve passes values through
    // unclamped, as -2 shows.
    const BiasCurve low(0.2f), high(0.8f), identity(0.500001f);
    EXPECT_TRUE(identity.IsIdentity());
    EXPECT_FALSE(low.IsIdentity());
    EXPECT_EQ(identity(0.37f), 0.37f);
    EXPECT_EQ(identity(-2.0f), -2.0f);
    for (const BiasCurve* curve : {&low, &high}) {
        EXPECT_EQ((*curve)(0.0f), 0.0f);
        // Both curves keep the ends fixed: 0 exactly, and 1 within 1e-6.
        EXPECT_NEAR((*curve)(1.0f), 1.0f, 1e-6f);
        // Outside 0..1, at the pole and for NaN the result stays in 0..1 and is never NaN or −0.
        for (float x : {nan, -nan, inf, -inf, -0.0f, 2.0f, -3.0f, 1.0f - curve->C()}) {
            const float y = (*curve)(x);
            EXPECT_TRUE(y >= 0.0f && y <= 1.0f) << x;
            EXPECT_FALSE(std::signbit(y)) << x;
        }
    }
    // The parameter is the curve's value at 0.5.
    EXPECT_NEAR(low(0.5f), 0.2f, 1e-6f);
    EXPECT_NEAR(high(0.5f), 0.8f, 1e-6f);
    EXPECT_EQ(low(nan), 0.0f);
}
