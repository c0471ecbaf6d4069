#include "imaging/ImageScaling.h"
#include "imaging/TWInterpolate.h"

#include "PixelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pixeltest;

// Equal sizes copy by relative position: the offset from each image's top-left corner.
TEST(ImageScaling, EqualSizesCopyByRelativePosition)
{
    const Image<unsigned short> src =
        MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 6, 4), [](int x, int y, int c) { return Hash(x, y, c) % 32769; });
    Image<unsigned short> dst(Rgb(), IntRect(100, -7, 106, -3));
    RecordingSink sink;
    EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, &sink, 0.2, 0.6), TWResult_Success);
    EXPECT_EQ(Samples(dst), Samples(src));
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 0.6);
}

// Corner-aligned stretch of 2 pixels to 5 samples the source at 0, 0.25, 0.5, 0.75 and 1.
TEST(ImageScaling, StretchIsCornerAligned)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Rgb(), IntRect(3, 3, 5, 4), [](int x, int, int c) { return (x - 3) * 200 + c; });
    Image<unsigned char> dst(Rgb(), IntRect(0, 0, 5, 1));
    EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, nullptr, 0, 1), TWResult_Success);
    const int expected[5] = {0, 50, 100, 150, 200};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(At(dst, x, 0, 0), expected[x]) << x;
    EXPECT_EQ(At(dst, 4, 0, 2), 202);
}

// An opaque flat image stretched stays opaque and flat: truncation never turns a sum that is
// an integer up to rounding error into the value below it.
TEST(ImageScaling, StretchKeepsFlatOpaqueImagesExact)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 3, 4), [](int, int, int c) { return c == 3 ? 255 : 200 + c; });
    Image<unsigned char> dst(Rgba(), IntRect(0, 0, 17, 13));
    TWImageUtils::StretchImage(dst, src, nullptr, nullptr, 0, 1);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(At(dst, x, y, c), c == 3 ? 255 : 200 + c) << x << "," << y;
}

// Shrinking 1000 to 500: the footprint of the first destination pixel (half-width about 1.001)
// reaches columns -2 to 1; only 0 and 1 lie inside and count.
TEST(ImageScaling, ShrinkFootprintCountsOnlyPixelsInside)
{
    const Image<float> src =
        MakeImage<float>(Grey(), IntRect(0, 0, 1000, 1), [](int x, int, int) { return x == 0 ? 0.0f : 1.0f; });
    Image<float> dst(Grey(), IntRect(0, 0, 500, 1));
    EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, nullptr, 0, 1), TWResult_Success);
    const double sigma = (999.0 / 499.0) / 4.0;
    const double w1 = std::exp(1.0 * (-0.5 / (sigma * sigma)));
    EXPECT_FLOAT_EQ(At(dst, 0, 0), static_cast<float>(w1 / (1.0 + w1)));
}

// Shrinking to one column: step 0.5, half-width 0.25, so the first source column alone.
TEST(ImageScaling, ShrinkToOneColumnTakesTheFirstColumn)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 9, 3), [](int x, int y, int c) { return 10 * x + y + c; });
    Image<unsigned char> dst(Rgba(), IntRect(0, 0, 1, 3));
    EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, nullptr, 0, 1), TWResult_Success);
    for (int y = 0; y < 3; ++y)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(At(dst, 0, y, c), y + c);
}

// When one axis grows and the other shrinks, the growing pass runs first into an intermediate
// image (horizontal first when the width grows); the result equals the two passes run by hand.
TEST(ImageScaling, TwoPassOrderFollowsTheGrowingAxis)
{
    const IntRect s(0, 0, 100, 100);
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Rgb(), s, [](int x, int y, int c) { return Hash(x, y, c) & 0xFF; });
    {
        Image<unsigned char> dst(Rgb(), IntRect(0, 0, 50, 200));
        EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, nullptr, 0, 1), TWResult_Success);
        Image<unsigned char> mid(Rgb(), IntRect(0, 0, 100, 200));
        Image<unsigned char> byHand(Rgb(), IntRect(0, 0, 50, 200));
        TWImageUtils::ScaleImageVertical(mid, src, nullptr, nullptr, 0, 1);
        TWImageUtils::ScaleImageHorizontal(byHand, mid, nullptr, nullptr, 0, 1);
        EXPECT_EQ(Samples(dst), Samples(byHand));
    }
    {
        Image<unsigned char> dst(Rgb(), IntRect(0, 0, 200, 50));
        EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, nullptr, 0, 1), TWResult_Success);
        Image<unsigned char> mid(Rgb(), IntRect(0, 0, 200, 100));
        Image<unsigned char> byHand(Rgb(), IntRect(0, 0, 200, 50));
        TWImageUtils::ScaleImageHorizontal(mid, src, nullptr, nullptr, 0, 1);
        TWImageUtils::ScaleImageVertical(byHand, mid, nullptr, nullptr, 0, 1);
        EXPECT_EQ(Samples(dst), Samples(byHand));
    }
}

// Two passes: the first reports over from..mid, the second over mid..to, rising throughout.
TEST(ImageScaling, TwoPassProgressRisesOverTheWholeRange)
{
    const Image<float> src = MakeImage<float>(Grey(), IntRect(0, 0, 40, 40), [](int, int, int) { return 0.5f; });
    Image<float> dst(Grey(), IntRect(0, 0, 20, 10));
    RecordingSink sink;
    EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, &sink, 0.0, 0.8), TWResult_Success);
    ASSERT_FALSE(sink.values.empty());
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
    EXPECT_GE(sink.values.front(), 0.0);
    EXPECT_LE(sink.values.back(), 0.8);
    EXPECT_TRUE(std::any_of(sink.values.begin(), sink.values.end(), [](double v) { return v >= 0.4; }));
}

// An abort between rows returns 1 and keeps the rows finished so far; a vertical shrink that
// aborts keeps the columns before the abort.
TEST(ImageScaling, AbortKeepsFinishedRowsAndColumns)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Grey(), IntRect(0, 0, 4, 4), [](int, int, int) { return 100; });
    Image<unsigned char> dst(Grey(), IntRect(0, 0, 10, 10));
    dst.Fill(1, dst.Rect());
    AbortAfter abort(4);  // the fourth row is not started
    EXPECT_EQ(TWImageUtils::StretchImage(dst, src, &abort, nullptr, 0, 1), TWResult_Aborted);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(At(dst, x, y), y < 3 ? 100 : 1) << x << "," << y;

    const Image<unsigned char> tall =
        MakeImage<unsigned char>(Grey(), IntRect(0, 0, 100, 40), [](int, int, int) { return 60; });
    Image<unsigned char> shrunk(Grey(), IntRect(0, 0, 100, 10));
    shrunk.Fill(1, shrunk.Rect());
    AbortAfter abortColumns(71);
    EXPECT_EQ(TWImageUtils::ScaleImage(shrunk, tall, &abortColumns, nullptr, 0, 1), TWResult_Aborted);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(At(shrunk, x, y), x < 70 ? 60 : 1) << x << "," << y;
}

// The one-axis scalers refuse images that differ along the axis they keep.
TEST(ImageScaling, OneAxisScalersRefuseMismatchedImages)
{
    const Image<unsigned char> src = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 8, 8), [](int, int, int) { return 5; });
    Image<unsigned char> dst(Grey(), IntRect(0, 0, 4, 6));
    dst.Fill(1, dst.Rect());
    EXPECT_EQ(TWImageUtils::ScaleImageVertical(dst, src, nullptr, nullptr, 0, 1), TWResult_Failure);
    EXPECT_EQ(TWImageUtils::ScaleImageHorizontal(dst, src, nullptr, nullptr, 0, 1), TWResult_Failure);
    EXPECT_EQ(TWImageUtils::ShrinkImageInOneDimension(dst, src, true, nullptr, nullptr, 0, 1), TWResult_Failure);
    for (unsigned char v : Samples(dst))
        ASSERT_EQ(v, 1);
}

// An intermediate image that cannot be allocated gives -108 and leaves the destination.
TEST(ImageScaling, OutOfMemoryForTheIntermediateGivesMinus108)
{
    const int n = 1 << 20;
    const Image<unsigned char> src = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 1, n), [](int, int, int) { return 3; });
    Image<unsigned char> dst(Rgba(), IntRect(0, 0, n, 1));
    dst.Fill(9, dst.Rect());
    // Widening first into an intermediate of n × n pixels (4 TiB).
    EXPECT_EQ(TWImageUtils::ScaleImage(dst, src, nullptr, nullptr, 0, 1), TWResult_OutOfMemory);
    EXPECT_EQ(At(dst, 0, 0), 9);
    EXPECT_EQ(At(dst, n - 1, 0, 3), 9);
}

// InterpolatePremultiplied clamps: the last row mixes its two neighbours by fx alone, x =
// right - 0.5 returns the last column, x = right + 3 is clamped to right - 0.01.
TEST(Interpolate, PremultipliedClampsAtTheEdges)
{
    const Image<unsigned char> img =
        MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 3, 2), [](int x, int y, int) { return 100 * y + 40 * x; });
    Pixel<unsigned char> p(Rgb());
    TWInterpolate::InterpolatePremultiplied(img, Vector2<double>(0.5, 1.0), p);
    EXPECT_EQ(p.samples[0], 120);
    TWInterpolate::InterpolatePremultiplied(img, Vector2<double>(2.5, 0.0), p);
    EXPECT_EQ(p.samples[0], 80);
    TWInterpolate::InterpolatePremultiplied(img, Vector2<double>(6.0, 1.5), p);
    EXPECT_EQ(p.samples[0], 180);
    TWInterpolate::InterpolatePremultiplied(img, Vector2<double>(-4.0, -4.0), p);
    EXPECT_EQ(p.samples[0], 0);
}

// Straight opacity: colours are opacity-weighted; with four transparent neighbours the colour
// is left as it was and the opacity becomes 0; outside the image counts as transparent.
TEST(Interpolate, StraightOpacityWeightsColoursByOpacity)
{
    Image<unsigned char> img(Rgba(), IntRect(0, 0, 2, 1));
    const unsigned char left[4] = {200, 0, 0, 255};
    const unsigned char right[4] = {0, 200, 0, 0};
    std::copy(left, left + 4, img.PixelAddress(0, 0));
    std::copy(right, right + 4, img.PixelAddress(1, 0));

    Pixel<unsigned char> p(Rgba(), {1, 2, 3, 4});
    TWInterpolate::Interpolate(img, Vector2<double>(0.5, 0.0), p);
    EXPECT_EQ(p.samples[0], 200);  // the transparent neighbour's colour does not count
    EXPECT_EQ(p.samples[1], 0);
    EXPECT_EQ(p.samples[3], 127);

    Pixel<unsigned char> q(Rgba(), {1, 2, 3, 4});
    TWInterpolate::Interpolate(img, Vector2<double>(1.0, 0.0), q);
    EXPECT_EQ(q.samples[0], 1);
    EXPECT_EQ(q.samples[1], 2);
    EXPECT_EQ(q.samples[2], 3);
    EXPECT_EQ(q.samples[3], 0);

    Pixel<unsigned char> r(Rgba(), {1, 2, 3, 4});
    TWInterpolate::Interpolate(img, Vector2<double>(0.0, 0.5), r);  // the row below lies outside
    EXPECT_EQ(r.samples[0], 200);
    EXPECT_EQ(r.samples[3], 127);
}
