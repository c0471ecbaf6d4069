// The centre text parser shared by the centre pickers and the render engine.

#include "imaging/qt/VignetteCenterText.h"

#include <gtest/gtest.h>

namespace {

struct CenterCase
{
    const char* text;
    float x;
    float y;
};

class CenterTextTest : public ::testing::TestWithParam<CenterCase>
{
};

TEST_P(CenterTextTest, ParsesLikeThePickersWriteIt)
{
    const CenterCase& c = GetParam();
    const Vector2<float> p = VignetteCenterText::GetCenterPostionFromText(QString::fromUtf8(c.text));
    EXPECT_EQ(p.x, c.x) << c.text;
    EXPECT_EQ(p.y, c.y) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CenterTextTest,
    ::testing::Values(
        // The default, the written forms of picked points, values outside 0..1 kept.
        CenterCase{"0.5 0.5", 0.5f, 0.5f}, CenterCase{"0.333333 1.33333", 0.333333f, 1.33333f},
        CenterCase{"-0.166667 1e-05", -0.166667f, 1e-05f}, CenterCase{"-3 7.5", -3.0f, 7.5f},
        CenterCase{"+0.25 2E-1", 0.25f, 0.2f},
        // Leading, trailing and repeated blanks are dropped.
        CenterCase{"  0.1    0.9  ", 0.1f, 0.9f},
        // Empty text and any count other than two give the middle.
        CenterCase{"", 0.5f, 0.5f}, CenterCase{"   ", 0.5f, 0.5f}, CenterCase{"0.2", 0.5f, 0.5f},
        CenterCase{"0.1 0.2 0.3", 0.5f, 0.5f},
        // Only U+0020 separates: a tab inside one piece makes it one unreadable piece.
        CenterCase{"0.1\t0.2", 0.5f, 0.5f}, CenterCase{"0.1\t 0.2", 0.1f, 0.2f},
        // Unreadable pieces read as 0, and so do non-finite and out-of-range numbers.
        CenterCase{"abc 0.7", 0.0f, 0.7f}, CenterCase{"0.3 0,7", 0.3f, 0.0f}, CenterCase{"nan 0.4", 0.0f, 0.4f},
        CenterCase{"0.4 inf", 0.4f, 0.0f}, CenterCase{"-inf NaN", 0.0f, 0.0f}, CenterCase{"1e39 0.5", 0.0f, 0.5f},
        CenterCase{"0.5 -1e300", 0.5f, 0.0f}));

}  // namespace
