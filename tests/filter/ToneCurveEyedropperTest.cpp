// The tone curve's eyedroppers.
#include "filter/params/ToneCurve.h"
#include "imaging/qt/TWColor.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

ToneCurve IdentityCurve()
{
    ToneCurve c;
    c.Reset(ToneCurve::AllChannels);
    return c;
}

TWColor RGB(unsigned char r, unsigned char g, unsigned char b)
{
    TWColor color;
    color.SetRGB(r, g, b);
    return color;
}

using Points = std::vector<std::pair<float, float>>;

Points PointsOf(const ToneCurve& c, int channel)
{
    Points out;
    for (const auto& [input, point] : c.GetControlPoints(channel))
        out.emplace_back(input, point.output);
    return out;
}

}  // namespace

TEST(ToneCurveEyedroppers, WhitePointPerColourChannel)
{
    ToneCurve c = IdentityCurve();
    c.AddControlPoint(1, 0.5f, ToneCurveControlPoint(0.4f));
    c.SelectControlPoint(1, 0.5f);
    c.SetWhitePoint(RGB(204, 10, 0), false);
    EXPECT_EQ(PointsOf(c, 1), (Points{{0.0f, 0.0f}, {0.8f, 1.0f}}));
    EXPECT_FLOAT_EQ(c.GetSelectedInput(1), -1.0f);
    // A value below 0.05 puts the white point at 0.05 and moves the first point left of it.
    EXPECT_EQ(PointsOf(c, 2), (Points{{0.0f, 0.0f}, {0.05f, 1.0f}}));
    EXPECT_EQ(PointsOf(c, 3), (Points{{0.0f, 0.0f}, {0.05f, 1.0f}}));
    EXPECT_EQ(PointsOf(c, 0), (Points{{0.0f, 0.0f}, {1.0f, 1.0f}}));  // RGB untouched

    ToneCurve moved = IdentityCurve();
    moved.RemoveControlPoint(2, 0.0f, false);
    moved.AddControlPoint(2, 0.9f, ToneCurveControlPoint(0.2f));  // first point right of the pick
    moved.SetWhitePoint(RGB(0, 128, 0), false);
    const float e = 128 / 255.0f;
    EXPECT_EQ(PointsOf(moved, 2), (Points{{e - 0.05f, 0.2f}, {e, 1.0f}}));
}

TEST(ToneCurveEyedroppers, BlackPointAndSingleChannelGrey)
{
    ToneCurve c = IdentityCurve();
    // Without a host adapter the grey is (r + g + b + 1) / 3 = 100.
    c.SetBlackPoint(RGB(90, 100, 109), true);
    const float g = 100 / 255.0f;
    EXPECT_EQ(PointsOf(c, 0), (Points{{g, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(PointsOf(c, 1), (Points{{0.0f, 0.0f}, {1.0f, 1.0f}}));

    ToneCurve high = IdentityCurve();
    high.SetBlackPoint(RGB(255, 250, 0), false);  // 0.95 at most; the last point moves right
    EXPECT_EQ(PointsOf(high, 1), (Points{{0.95f, 0.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(PointsOf(high, 3), (Points{{0.0f, 0.0f}, {1.0f, 1.0f}}));
    // The low eight bits of a component count.
    TWColor wide;
    wide.Set(ColorSpaceRGB, 256 + 51, 0, 0);
    ToneCurve bits = IdentityCurve();
    bits.SetBlackPoint(wide, false);
    EXPECT_FLOAT_EQ(PointsOf(bits, 1).front().first, 0.2f);
}

TEST(ToneCurveEyedroppers, GrayPointKeepsTheEndsAndAddsOneInnerPoint)
{
    ToneCurve c = IdentityCurve();
    c.AddControlPoint(1, 0.3f, ToneCurveControlPoint(0.5f));
    c.AddControlPoint(1, 0.6f, ToneCurveControlPoint(0.7f));
    c.SetGrayPoint(RGB(51, 102, 153));  // mean 102 / 255 = 0.4
    const float avg = (51.0f + 102.0f + 153.0f) / 3.0f / 255.0f;
    const Points red = PointsOf(c, 1);
    ASSERT_EQ(red.size(), 3u);
    EXPECT_FLOAT_EQ(red[1].first, 0.2f);
    EXPECT_FLOAT_EQ(red[1].second, avg);
    EXPECT_FLOAT_EQ(PointsOf(c, 3)[1].first, 0.6f);
    // Positions are kept inside 0.05 .. 0.95.
    ToneCurve edge = IdentityCurve();
    edge.SetGrayPoint(RGB(0, 255, 0));
    EXPECT_FLOAT_EQ(PointsOf(edge, 1)[1].first, 0.05f);
    EXPECT_FLOAT_EQ(PointsOf(edge, 2)[1].first, 0.95f);

    // Channels without points or with one point do not break it.
    ToneCurve odd;
    odd.AddControlPoint(2, 0.5f, ToneCurveControlPoint(0.5f));
    odd.SetGrayPoint(RGB(10, 20, 30));
    EXPECT_EQ(PointsOf(odd, 1).size(), 0u);
    EXPECT_EQ(PointsOf(odd, 2).size(), 1u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_TRUE(odd.Sample(2, i / 10.0f) >= 0.0f);
}
