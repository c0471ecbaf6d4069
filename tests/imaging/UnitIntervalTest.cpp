// The clamp and smooth step every effect shares.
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
    EXPECT_FLOAT_EQ(SmoothStep01(0.25f), 0.15625f);
}
