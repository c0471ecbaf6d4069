/*
 * Checks TWImageUtils measurements and pixel operations, plus TWInterpolate, against values worked
 * out by hand. Covered are plain and tiled average colour, grey conversion, nonzero and opaque
 * bounding areas, brightening, compositing of pixels and images, scalar arithmetic, interpolation,
 * checkerboard marking, shifting and rotated copies. Images come from per-pixel lambdas
 * (MakeImage, MakeMask) or are written pixel by pixel with SetPixel. One test runs compositing on
 * eight threads at once and requires every thread to get the same result.
 */
#include "imaging/ImageMeasurements.h"
#include "imaging/TWInterpolate.h"

#include "PixelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace pixeltest;

namespace {

// Writes the listed values into pixel (x, y) from channel 0 on, cast to T; channels past the list
// keep what they held.
template <typename T>
void SetPixel(Image<T>& img, int x, int y, std::initializer_list<int> v)
{
    int i = 0;
    for (int s : v)
        img.PixelAddress(x, y)[i++] = static_cast<T>(s);
}

} // namespace

TEST(AverageColor, PlainAndTileRounding)
{
    Image<unsigned char> img(Rgb(), IntRect(0, 0, 2, 1));
    SetPixel(img, 0, 0, {0, 0, 0});
    SetPixel(img, 1, 0, {255, 255, 255});
    // avg starts at 9s to show that the call overwrites it.
    Pixel<unsigned char> avg(Rgb(), {9, 9, 9});
    TWImageUtils::GetAverageColor(img, img.Rect(), avg);
    // The mean of 0 and 255 is 127.5; the plain form gives 128 and the tile form 127, so the two
    // round it differently.
    EXPECT_EQ(avg, Pixel<unsigned char>(Rgb(), {128, 128, 128}));
    TWImageUtils::GetAverageColorTile(img, img.Rect(), img.Rect(), avg);
    EXPECT_EQ(avg, Pixel<unsigned char>(Rgb(), {127, 127, 127}));

    // IntRect(5, 5, 5, 9) has zero width and lies outside the image; the average comes out all
    // zero.
    TWImageUtils::GetAverageColor(img, IntRect(5, 5, 5, 9), avg);
    EXPECT_EQ(avg, Pixel<unsigned char>(Rgb(), {0, 0, 0}));
}

TEST(AverageColor, OpacityWeightsTheColours)
{
    Image<unsigned char> img(Rgba(), IntRect(0, 0, 2, 1));
    SetPixel(img, 0, 0, {255, 0, 0, 255});
    // The second pixel is transparent, so its blue adds nothing: the colour stays full red while
    // opacity averages 255 and 0 to 128.
    SetPixel(img, 1, 0, {0, 0, 255, 0});
    Pixel<unsigned char> avg(Rgba());
    TWImageUtils::GetAverageColor(img, img.Rect(), avg);
    EXPECT_EQ(avg, Pixel<unsigned char>(Rgba(), {255, 0, 0, 128}));
    TWImageUtils::GetAverageColorTile(img, img.Rect(), img.Rect(), avg);
    EXPECT_EQ(avg, Pixel<unsigned char>(Rgba(), {255, 0, 0, 128}));
}

// A tile stands for a periodic pattern: an area one period away averages the same pixels. The
// sums are 64-bit, so an area beyond the old 32-bit limit still averages correctly.
TEST(AverageColor, TileWrapsTheArea)
{
    const Image<unsigned char> img =
        MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 2, 2), [](int x, int y, int c) { return c == 3 ? 200 : 30 * x + 70 * y + c; });
    Pixel<unsigned char> own(Rgba()), shifted(Rgba()), large(Rgba());
    TWImageUtils::GetAverageColorTile(img, img.Rect(), img.Rect(), own);
    // (2, 2)..(4, 4) is exactly one 2-pixel period away from the tile on both axes.
    TWImageUtils::GetAverageColorTile(img, img.Rect(), IntRect(2, 2, 4, 4), shifted);
    EXPECT_EQ(own, shifted);
    // 2000 pixels per side is 1000 periods, so every tile pixel is covered equally often and the
    // average matches the tile's own.
    TWImageUtils::GetAverageColorTile(img, img.Rect(), IntRect(-1000, -1000, 1000, 1000), large);
    EXPECT_EQ(own, large);
    EXPECT_EQ(own.samples[3], 200);
}

TEST(QuickRGBToGray, RoundedMeanAndOpacity)
{
    Image<unsigned char> img(Rgba(), IntRect(4, 4, 5, 5));
    // The only pixel: the mean of 10, 20 and 31 is 61 / 3 ≈ 20.3, giving 20, and opacity 77 is
    // copied.
    SetPixel(img, 4, 4, {10, 20, 31, 77});
    const std::shared_ptr<Image<unsigned char>> grey = TWImageUtils::QuickRGBToGray(img);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->Rect(), img.Rect());
    EXPECT_EQ(grey->Organization().colorSpace, PixelOrganization::kColorSpaceGray);
    // Two samples: grey and opacity.
    EXPECT_EQ(grey->SamplesPerPixel(), 2);
    EXPECT_EQ(At(*grey, 4, 4, 0), 20);
    EXPECT_EQ(At(*grey, 4, 4, 1), 77);
}

TEST(BoundingAreas, NonzeroAndOpaque)
{
    SingleChannelImage<unsigned char> mask = MakeMask<unsigned char>(IntRect(10, 10, 14, 14), [](int x, int y) {
        return (x == 12 && y == 11) ? 3 : 0;
    });
    // The bounds exclude right and bottom, so the single pixel (12, 11) gives (12, 11, 13, 12);
    // all zero gives a default IntRect.
    EXPECT_EQ(TWImageUtils::NonzeroArea(mask), IntRect(12, 11, 13, 12));
    mask.Fill(0, mask.Rect());
    EXPECT_EQ(TWImageUtils::NonzeroArea(mask), IntRect());

    SingleChannelImage<float> f = MakeMask<float>(IntRect(0, 0, 5, 5), [](int x, int y) {
        return x == 1 && y == 1 ? -1.0f : (x == 3 && y == 2 ? std::numeric_limits<float>::quiet_NaN() : (x == 2 && y == 4 ? 0.5f : 0.0f));
    });
    // The area holds only (2, 4), so the -1 at (1, 1) and the NaN at (3, 2) are not counted.
    EXPECT_EQ(TWImageUtils::NonzeroArea(f), IntRect(2, 4, 3, 5));

    Image<unsigned char> img = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 10, 10), [](int x, int y, int c) {
        return c == 3 ? (x == 5 && y == 5 ? 1 : 0) : 255;
    });
    // Only opacity decides: the colours are 255 everywhere, but only (5, 5) has opacity above 0.
    EXPECT_EQ(TWImageUtils::OpaqueArea(img), IntRect(5, 5, 6, 6));
}

TEST(Brighten, ScalesColoursOnly)
{
    Image<unsigned char> img(Rgba(), IntRect(0, 0, 1, 1));
    SetPixel(img, 0, 0, {100, 200, 101, 90});
    // 100 × 1.5 = 150; 200 × 1.5 = 300 clamps to 255; opacity 90 is untouched.
    TWImageUtils::Brighten(img, 1.5);
    EXPECT_EQ(At(img, 0, 0, 0), 150);
    EXPECT_EQ(At(img, 0, 0, 1), 255);
    EXPECT_EQ(At(img, 0, 0, 3), 90);
    SetPixel(img, 0, 0, {100, 200, 101, 90});
    TWImageUtils::Brighten(img, 0.5);
    // 101 × 0.5 = 50.5 gives 50.
    EXPECT_EQ(At(img, 0, 0, 2), 50);
}

TEST(Composite, PixelExamples)
{
    const Pixel<unsigned char> top(Rgba(), {200, 100, 50, 128});
    Pixel<unsigned char> result(Rgba(), {1, 1, 1, 9});
    // Opacity 128 over opaque black scales the colours by 128 / 255: 200 gives 100, 100 gives 50,
    // 50 gives 25; the result's earlier contents play no part.
    result.CompositeFramebuffer(top, Pixel<unsigned char>(Rgba(), {0, 0, 0, 255}));
    EXPECT_EQ(result, Pixel<unsigned char>(Rgba(), {100, 50, 25, 255}));

    Pixel<unsigned char> overPlain(Rgba(), {1, 1, 1, 9});
    // Over a bottom without opacity the colours come out as over black, but the result keeps its
    // own opacity 9.
    overPlain.CompositeFramebuffer(top, Pixel<unsigned char>(Rgb(), {0, 0, 0}));
    EXPECT_EQ(overPlain, Pixel<unsigned char>(Rgba(), {100, 50, 25, 9}));

    // Transparent top: the bottom's opacity, and its colours when it is not transparent.
    Pixel<unsigned char> clear(Rgba(), {1, 2, 3, 9});
    // With both top and bottom transparent, the result keeps its colours 1, 2, 3 and takes opacity
    // 0.
    clear.CompositeFramebuffer(Pixel<unsigned char>(Rgba(), {200, 100, 50, 0}), Pixel<unsigned char>(Rgba(), {7, 8, 9, 0}));
    EXPECT_EQ(clear, Pixel<unsigned char>(Rgba(), {1, 2, 3, 0}));

    Pixel<unsigned short> wide(Rgba(), {1, 1, 1, 1});
    // For 16-bit samples 32768 acts as full scale: red 32768 at half opacity over blue at full
    // opacity gives red 16384, blue 16384 and opacity 32768.
    wide.CompositeFramebuffer(Pixel<unsigned short>(Rgba(), {32768, 0, 0, 16384}),
                              Pixel<unsigned short>(Rgba(), {0, 0, 32768, 32768}));
    EXPECT_EQ(wide, Pixel<unsigned short>(Rgba(), {16384, 0, 16384, 32768}));
}

// The image form composites every pixel of the rectangle; many threads using the table at
// once (its first use among them) all get the single-threaded answer.
TEST(Composite, ImagesAndConcurrentFirstUse)
{
    const IntRect r(0, 0, 64, 64);
    const Image<unsigned char> top = MakeImage<unsigned char>(Rgba(), r, [](int x, int y, int c) { return Hash(x, y, c) & 0xFF; });
    const Image<unsigned char> bottom =
        MakeImage<unsigned char>(Rgba(), r, [](int x, int y, int c) { return Hash(y, x, c + 5) & 0xFF; });
    std::vector<Image<unsigned char>> results;
    for (int i = 0; i < 8; ++i) {
        // Colours under a transparent top and bottom are left as they were: start from zeros.
        results.emplace_back(Rgba(), r);
        results.back().Fill(0, r);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { TWImageUtils::CompositeFramebuffer(r, top, bottom, results[i]); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(Samples(results[i]), Samples(results[0]));
    Pixel<unsigned char> expected(Rgba(), {0, 0, 0, 0});
    // The pixel form, starting from zeros, must agree with the image form at (10, 20).
    expected.CompositeFramebuffer(top.PixelAt(10, 20), bottom.PixelAt(10, 20));
    EXPECT_EQ(results[3].PixelAt(10, 20), expected);
}

TEST(ScalarArithmetic, MultiplyAddAndLerp)
{
    // x + y is 0, 1, 1, 2; times 2.5 gives 0, 2.5, 2.5, 5; minus 1 gives -1, 1.5, 1.5, 4.
    SingleChannelImage<double> d = MakeMask<double>(IntRect(0, 0, 2, 2), [](int x, int y) { return x + y; });
    TWImageUtils::ImageScalarMultiply(d, 2.5);
    TWImageUtils::ImageScalarAdd(d, -1.0);
    EXPECT_EQ(*d.PixelAddress(1, 1), 4.0);
    EXPECT_EQ(TWImageUtils::NonzeroArea(d), IntRect(0, 0, 2, 2));
    TWImageUtils::ImageScalarAdd(d, -1.0);  // (0, 0) becomes -2, (1, 0) and (0, 1) 0.5
    // (1, 0), (0, 1) and (1, 1) are nonzero, so their bounds already fill the 2 × 2 whatever (0,
    // 0) counts as.
    EXPECT_EQ(TWImageUtils::NonzeroArea(d), IntRect(0, 0, 2, 2));
    SingleChannelImage<float> f = MakeMask<float>(IntRect(0, 0, 2, 2), [](int x, int y) { return x + y; });
    TWImageUtils::ImageScalarMultiply(f, 0.5);
    EXPECT_EQ(*f.PixelAddress(1, 0), 0.5f);

    const Image<unsigned char> a = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 2, 1), [](int x, int, int c) { return c == 3 ? 9 : (x ? 200 : 100); });
    const Image<unsigned char> b = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 2, 1), [](int x, int, int c) { return c == 3 ? 99 : (x ? 100 : 200); });
    Image<unsigned char> out = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 2, 1), [](int, int, int) { return 1; });
    // A quarter of the way from a to b: 100 to 200 gives 125, and 200 to 100 gives 175; opacity in
    // out stays 1, so only colours are written.
    TWImageUtils::LerpColors(0.25, a, b, out);
    EXPECT_EQ(At(out, 0, 0, 0), 125);
    EXPECT_EQ(At(out, 1, 0, 0), 175);
    EXPECT_EQ(At(out, 1, 0, 3), 1);
}

TEST(Interpolate, SingleChannelExamples)
{
    SingleChannelImage<unsigned char> img = MakeMask<unsigned char>(IntRect(0, 0, 2, 2), [](int x, int y) {
        const int v[2][2] = {{0, 100}, {200, 255}};
        return v[y][x];
    });
    // The centre's bilinear mean is (0 + 100 + 200 + 255) / 4 = 138.75, returned as 138; a quarter
    // along the top row from 0 to 100 gives 25.
    EXPECT_EQ(TWInterpolate::Interpolate(img, Vector2<double>(0.5, 0.5)), 138);
    EXPECT_EQ(TWInterpolate::Interpolate(img, Vector2<double>(0.25, 0.0)), 25);
    img.SetOutsideValue(42);
    // Points outside the image, even at ±1e300, return the outside value.
    EXPECT_EQ(TWInterpolate::Interpolate(img, Vector2<double>(-50.0, 7.5)), 42);
    EXPECT_EQ(TWInterpolate::Interpolate(img, Vector2<double>(1e300, -1e300)), 42);
}

TEST(Checkerboard, MarksOnlyTransparentPixels)
{
    // x runs -1..5 and y 0..7; only column x = 1 has opacity above 0.
    Image<unsigned char> img = MakeImage<unsigned char>(Rgba(), IntRect(-1, 0, 6, 8), [](int x, int, int c) {
        return c == 3 ? (x == 1 ? 1 : 0) : 77;
    });
    TWImageUtils::CheckerboardInTransparentAreas(img);
    auto colour = [&](int x, int y) { return Pixel<unsigned char>(Rgb(), {At(img, x, y, 0), At(img, x, y, 1), At(img, x, y, 2)}); };
    // The opaque column keeps its 77s and the transparent pixels keep opacity 0; only their
    // colours change, to the values checked here at each position.
    EXPECT_EQ(colour(0, 0), Pixel<unsigned char>(Rgb(), {255, 0, 255}));
    EXPECT_EQ(colour(3, 5), Pixel<unsigned char>(Rgb(), {0, 255, 0}));
    EXPECT_EQ(colour(3, 0), Pixel<unsigned char>(Rgb(), {0, 0, 0}));
    EXPECT_EQ(colour(0, 5), Pixel<unsigned char>(Rgb(), {0, 0, 0}));
    EXPECT_EQ(colour(-1, 0), Pixel<unsigned char>(Rgb(), {0, 0, 0}));
    EXPECT_EQ(colour(1, 3), Pixel<unsigned char>(Rgb(), {77, 77, 77}));
    EXPECT_EQ(At(img, 0, 0, 3), 0);

    Image<float> grey = MakeImage<float>(PixelOrganization(4, 1, true), IntRect(0, 0, 6, 1), [](int, int, int) { return 0.0f; });
    // The float image's first sample is 1.0 at x = 0 and 0.0 at x = 3.
    TWImageUtils::CheckerboardInTransparentAreas(grey);
    EXPECT_EQ(At(grey, 0, 0, 0), 1.0f);
    EXPECT_EQ(At(grey, 3, 0, 0), 0.0f);
}

TEST(ShiftImageData, MovesContentWithinTheImage)
{
    auto row = [](int x, int, int) { return x + 1; };
    Image<unsigned char> img = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 4, 1), row);
    // Shifting right by 1 leaves the vacated column 0 as it was: {1, 1, 2, 3}; shifting left by 2
    // then leaves the right two as they were: {2, 3, 2, 3}.
    TWImageUtils::ShiftImageData(img, Vector2<int>(1, 0));
    EXPECT_EQ(Samples(img), (std::vector<unsigned char>{1, 1, 2, 3}));
    TWImageUtils::ShiftImageData(img, Vector2<int>(-2, 0));
    EXPECT_EQ(Samples(img), (std::vector<unsigned char>{2, 3, 2, 3}));
    // No shift, or a shift of at least the width, leaves the image unchanged.
    for (const Vector2<int> none : {Vector2<int>(0, 0), Vector2<int>(4, 0), Vector2<int>(-9, 0)}) {
        Image<unsigned char> same = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 4, 1), row);
        TWImageUtils::ShiftImageData(same, none);
        EXPECT_EQ(Samples(same), (std::vector<unsigned char>{1, 2, 3, 4}));
    }

    Image<unsigned short> col = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 2, 4), [](int x, int y, int c) { return 100 * y + 10 * x + c; });
    // Down by 2: row 3 takes row 1's 112, row 2 takes row 0's 12, and the vacated row 1 keeps its
    // own 112.
    TWImageUtils::ShiftImageData(col, Vector2<int>(0, 2));
    EXPECT_EQ(At(col, 1, 3, 2), 112);
    EXPECT_EQ(At(col, 1, 2, 2), 12);
    EXPECT_EQ(At(col, 1, 1, 2), 112);
}

TEST(CreateRotatedCopy, IdentityKeepsTheImageInAWiderFrame)
{
    const SingleChannelImage<unsigned short> src =
        MakeMask<unsigned short>(IntRect(0, 0, 10, 10), [](int x, int y) { return 1 + 100 * x + y; });
    // The identity copies into a frame 3 pixels wider on each side, with 0 outside the source.
    const std::shared_ptr<SingleChannelImage<unsigned short>> copy =
        TWImageUtils::CreateRotatedCopy(RotationTransform(), IntRect(0, 0, 10, 10), src);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Rect(), IntRect(-3, -3, 13, 13));
    for (int y = -3; y < 13; ++y)
        for (int x = -3; x < 13; ++x) {
            const bool inside = x >= 0 && x < 10 && y >= 0 && y < 10;
            ASSERT_EQ(*copy->PixelAddress(x, y), inside ? 1 + 100 * x + y : 0) << x << "," << y;
        }

    // A quarter turn: (x, y) → (-y, x), inverse (x, y) → (y, -x).
    RotationTransform quarter{0, -1, 1, 0, 0, 1, -1, 0};
    const auto turned = TWImageUtils::CreateRotatedCopy(quarter, IntRect(0, 0, 10, 10), src);
    // The source's x 0..9 maps to -9..0, which with the 3-pixel margin is -13..3; the inverse
    // takes (-4, 7) to (7, 4).
    EXPECT_EQ(turned->Rect(), IntRect(-13, -3, 3, 13));
    EXPECT_EQ(*turned->PixelAddress(-4, 7), *src.PixelAddress(7, 4));
}
