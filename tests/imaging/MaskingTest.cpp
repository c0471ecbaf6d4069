/*
 * Checks the TWImageUtils blend and copy routines on tiny flat images built with the test-support
 * helpers. Mask blends each pixel between source and result by a single-channel mask over a
 * rectangle that is clipped to the images: mask 0 gives the source and the full value gives the
 * result. MaskSafe and the opacity variants also cover pixels outside the mask's own rectangle
 * through its outside value, and MaskSafe can report progress. The copy tests fix how 16-bit and
 * float samples convert to and from bytes, with 32768 and 1.0 as full. They also fix which
 * channels the channel, opacity and fill routines change.
 */
#include "imaging/Masking.h"

#include "PixelTestSupport.h"

#include <gtest/gtest.h>

using namespace pixeltest;

namespace {

// Builds an image over r with every sample of every channel set to v.
template <typename T>
Image<T> Flat(const PixelOrganization& org, const IntRect& r, T v)
{
    return MakeImage<T>(org, r, [v](int, int, int) { return v; });
}

} // namespace

// source + (result − source) × m / full, the division of the whole product truncating toward 0.
TEST(Mask, EightBitBlendExamples)
{
    struct Case {
        int source, result, m, expected;
    };
    // Mask 128 gives 100 + 100 × 128 / 255 = 150.19 → 150, and 200 + (−100) × 128 / 255 = 200 −
    // 50.19, truncated toward 0 to −50, also 150; mask 0 gives the source and 255 the result.
    const Case cases[] = {{100, 200, 0, 100}, {100, 200, 255, 200}, {100, 200, 128, 150}, {200, 100, 128, 150}};
    for (const Case& c : cases) {
        const IntRect r(0, 0, 2, 2);
        const Image<unsigned char> src = Flat<unsigned char>(Rgba(), r, c.source);
        Image<unsigned char> res = Flat<unsigned char>(Rgba(), r, c.result);
        const SingleChannelImage<unsigned char> mask = MakeMask<unsigned char>(r, [&](int, int) { return c.m; });
        TWImageUtils::Mask(r, src, mask, res);
        for (unsigned char v : Samples(res))
            ASSERT_EQ(v, c.expected) << c.source << " " << c.result << " " << c.m;  // opacity included
    }
}

TEST(Mask, SixteenBitAndFloat)
{
    const IntRect r(0, 0, 1, 1);
    // With 32768 as the 16-bit full value, 16384 is one half: 0 + 32768 × 16384 / 32768 = 16384.
    Image<unsigned short> res16 = Flat<unsigned short>(Rgb(), r, 32768);
    TWImageUtils::Mask(r, Flat<unsigned short>(Rgb(), r, 0), MakeMask<unsigned short>(r, [](int, int) { return 16384; }),
                       res16);
    EXPECT_EQ(At(res16, 0, 0), 16384);

    Image<float> resF = Flat<float>(Rgb(), r, 1.0f);
    // Floats use 1.0 as full: 0.5 + (1.0 − 0.5) × 0.25 = 0.625.
    TWImageUtils::Mask(r, Flat<float>(Rgb(), r, 0.5f), MakeMask<float>(r, [](int, int) { return 0.25f; }), resF);
    EXPECT_FLOAT_EQ(At(resF, 0, 0), 0.625f);
}

// Mask leaves pixels of rect outside the mask's rectangle with the unmasked result; MaskSafe
// takes the mask's outside value there (0: the source), and reports progress per row.
TEST(Mask, OutsideTheMaskRectangle)
{
    const IntRect r(0, 0, 4, 3);
    const Image<unsigned char> src = Flat<unsigned char>(Rgb(), r, 10);
    const SingleChannelImage<unsigned char> mask = MakeMask<unsigned char>(IntRect(0, 0, 2, 3), [](int, int) { return 255; });

    Image<unsigned char> plain = Flat<unsigned char>(Rgb(), r, 90);
    // Full mask inside gives the result 90, and Mask leaves columns 2..3, outside the mask's
    // rectangle, at the result 90 too.
    TWImageUtils::Mask(r, src, mask, plain);
    Image<unsigned char> safe = Flat<unsigned char>(Rgb(), r, 90);
    RecordingSink sink;
    // Progress goes to the sink over 0.0..0.3, one value per row, so three rows give three values
    // ending at 0.3.
    TWImageUtils::MaskSafe(r, src, mask, safe, &sink, 0.0, 0.3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(At(plain, x, y), 90);
            // MaskSafe uses outside value 0 for columns 2..3, which therefore take the source 10.
            EXPECT_EQ(At(safe, x, y), x < 2 ? 90 : 10);
        }
    ASSERT_EQ(sink.values.size(), 3u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 0.3);

    SingleChannelImage<unsigned char> halfOutside = MakeMask<unsigned char>(IntRect(0, 0, 2, 3), [](int, int) { return 255; });
    halfOutside.SetOutsideValue(128);
    Image<unsigned char> res = Flat<unsigned char>(Rgb(), r, 200);
    // Outside value 128 blends there: 100 + (200 − 100) × 128 / 255 = 150.19 → 150.
    TWImageUtils::MaskSafe(r, Flat<unsigned char>(Rgb(), r, 100), halfOutside, res);
    EXPECT_EQ(At(res, 3, 0), 150);
}

// A rectangle reaching beyond the images is clipped to them: nothing outside is touched.
TEST(Mask, RectangleIsClippedToTheImages)
{
    const Image<unsigned char> src = Flat<unsigned char>(Rgb(), IntRect(0, 0, 4, 4), 0);
    Image<unsigned char> res = Flat<unsigned char>(Rgb(), IntRect(2, 2, 6, 6), 200);
    const SingleChannelImage<unsigned char> mask = MakeMask<unsigned char>(IntRect(-10, -10, 10, 10), [](int, int) { return 0; });
    // Only the images' overlap (2, 2, 4, 4) is processed; mask 0 puts the source 0 there and res
    // keeps 200 elsewhere.
    TWImageUtils::Mask(IntRect(-100, -100, 100, 100), src, mask, res);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_EQ(At(res, x, y), (x < 4 && y < 4) ? 0 : 200);
}

TEST(Mask, AutoselectAndOpacityMasks)
{
    const IntRect r(0, 0, 1, 1);
    Image<unsigned char> res = MakeImage<unsigned char>(Rgba(), r, [](int, int, int c) { return c == 3 ? 255 : 40; });
    // Autoselect multiplies opacities: 255 × 128 / 255 = 128, and colour samples stay 40.
    TWImageUtils::MaskWithAutoselect(r, MakeImage<unsigned char>(Rgba(), r, [](int, int, int c) { return c == 3 ? 128 : 0; }), res);
    EXPECT_EQ(At(res, 0, 0, 3), 128);
    EXPECT_EQ(At(res, 0, 0, 0), 40);

    Image<unsigned char> res2 = MakeImage<unsigned char>(Rgba(), r, [](int, int, int c) { return c == 3 ? 200 : 40; });
    TWImageUtils::MaskWithAutoselect(r, MakeImage<unsigned char>(Rgba(), r, [](int, int, int c) { return c == 3 ? 100 : 0; }), res2);
    // 200 × 100 / 255 = 78.4, expected 78.
    EXPECT_EQ(At(res2, 0, 0, 3), 78);

    Image<unsigned short> res16 = Flat<unsigned short>(Rgba(), IntRect(0, 0, 2, 1), 5);
    SingleChannelImage<unsigned short> mask = MakeMask<unsigned short>(IntRect(0, 0, 1, 1), [](int, int) { return 16384; });
    // The expected opacity is source opacity × mask / 32768: 32768 × 16384 / 32768 = 16384;
    // outside the mask its outside value 0 gives 0, and colour samples keep 5.
    TWImageUtils::MaskOpacitySafe(IntRect(0, 0, 2, 1), Flat<unsigned short>(Rgba(), IntRect(0, 0, 2, 1), 32768), mask, res16);
    EXPECT_EQ(At(res16, 0, 0, 3), 16384);
    EXPECT_EQ(At(res16, 1, 0, 3), 0);  // outside the mask: its outside value 0
    EXPECT_EQ(At(res16, 0, 0, 0), 5);
}

TEST(RegionCopies, SixteenAndFloatToByte)
{
    const unsigned short v16[] = {0, 128, 16384, 32768};
    const int e16[] = {0, 1, 128, 255};
    Image<unsigned short> s16(Grey(), IntRect(0, 0, 4, 1));
    for (int x = 0; x < 4; ++x)
        *s16.PixelAddress(x, 0) = v16[x];
    Image<unsigned char> d16(Grey(), IntRect(0, 0, 4, 1));
    // Rounded sample × 255 / 32768: 128 → 0.996 → 1, 16384 → 127.5 → 128, 32768 → 255.
    TWImageUtils::CopyRegionToByte(s16, d16);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(d16, x, 0), e16[x]) << v16[x];

    const float vf[] = {-0.1f, 0.5f, 0.998f, 1.2f, std::nanf("")};
    const int ef[] = {0, 128, 254, 255, 0};
    Image<float> sf(Grey(), IntRect(0, 0, 5, 1));
    for (int x = 0; x < 5; ++x)
        *sf.PixelAddress(x, 0) = vf[x];
    Image<unsigned char> df(Grey(), IntRect(0, 0, 5, 1));
    // Floats are scaled by 255 and clamped: −0.1 → 0, 0.5 → 127.5 → 128, 0.998 → 254.49 → 254, 1.2
    // → 255, and NaN gives 0.
    TWImageUtils::CopyRegionToByte(sf, df);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(At(df, x, 0), ef[x]) << vf[x];

    // An explicit rectangle limits the copy; an empty one copies nothing.
    Image<unsigned char> part = Flat<unsigned char>(Grey(), IntRect(0, 0, 4, 1), 9);
    // Only x = 1..2 is copied, so the 16-bit 128 becomes 1 and columns 0 and 3 keep 9.
    TWImageUtils::CopyRegionToByte(s16, part, IntRect(1, 0, 3, 1));
    EXPECT_EQ(At(part, 0, 0), 9);
    EXPECT_EQ(At(part, 1, 0), 1);
    EXPECT_EQ(At(part, 3, 0), 9);
    TWImageUtils::CopyRegionToByte(s16, part, IntRect(0, 0, 0, 1));
    EXPECT_EQ(At(part, 0, 0), 9);
}

// 8 → 16 → 8 returns every 8-bit value unchanged; the 16-bit values of the examples hold.
TEST(RegionCopies, EveryByteSurvivesTheSixteenBitRoundTrip)
{
    Image<unsigned char> bytes = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 256, 1), [](int x, int, int) { return x; });
    Image<unsigned short> wide(Grey(), IntRect(0, 0, 256, 1));
    // Rounded v × 32768 / 255: 1 → 128.5 → 129, 128 → 16448.25 → 16448, 254 → 32639.5 → 32640, 255
    // → 32768.
    TWImageUtils::CopyFromByteImage(bytes, wide);
    EXPECT_EQ(At(wide, 0, 0), 0);
    EXPECT_EQ(At(wide, 1, 0), 129);
    EXPECT_EQ(At(wide, 128, 0), 16448);
    EXPECT_EQ(At(wide, 254, 0), 32640);
    EXPECT_EQ(At(wide, 255, 0), 32768);
    Image<unsigned char> back(Grey(), IntRect(0, 0, 256, 1));
    TWImageUtils::CopyRegionToByte(wide, back);
    EXPECT_EQ(Samples(back), Samples(bytes));

    Image<float> unit(Grey(), IntRect(0, 0, 256, 1));
    TWImageUtils::CopyFromByteImage(bytes, unit, IntRect(0, 0, 256, 1));
    Image<unsigned char> back8(Grey(), IntRect(0, 0, 256, 1));
    TWImageUtils::CopyRegionToByte(unit, back8);
    EXPECT_EQ(Samples(back8), Samples(bytes));
    // Byte to float is v / 255.
    EXPECT_EQ(At(unit, 51, 0), 51.0f / 255.0f);
}

TEST(RegionCopies, ChannelsAndOpacity)
{
    const IntRect r(0, 0, 3, 2);
    const Image<unsigned char> src = MakeImage<unsigned char>(Rgba(), r, [](int x, int y, int c) { return 10 * c + x + 4 * y; });
    Image<unsigned char> dst = Flat<unsigned char>(Rgba(), IntRect(1, 0, 5, 2), 0);
    // Copies act on the overlap of src (0, 0, 3, 2) and dst (1, 0, 5, 2), columns 1..2; at (2, 1)
    // src sample 2 holds 10 × 2 + 2 + 4 = 26.
    TWImageUtils::CopyArbitraryChannel(src, 2, dst, 0);
    TWImageUtils::CopyOpacityChannel(src, dst);
    EXPECT_EQ(At(dst, 2, 1, 0), 20 + 2 + 4);
    EXPECT_EQ(At(dst, 2, 1, 3), 30 + 2 + 4);
    EXPECT_EQ(At(dst, 2, 1, 1), 0);
    EXPECT_EQ(At(dst, 4, 1, 0), 0);  // outside the overlap
    // A source channel index past the four samples leaves dst as it was.
    TWImageUtils::CopyArbitraryChannel(src, 7, dst, 0);  // no such sample: nothing
    EXPECT_EQ(At(dst, 2, 1, 0), 26);

    const SingleChannelImage<unsigned short> alpha = MakeMask<unsigned short>(r, [](int x, int) { return 1000 * x; });
    Image<unsigned short> d16 = Flat<unsigned short>(Rgba(), r, 7);
    // The single-channel values go into sample 3 only, so sample 2 keeps 7.
    TWImageUtils::CopyImage1ToOpacity(alpha, d16);
    EXPECT_EQ(At(d16, 2, 0, 3), 2000);
    EXPECT_EQ(At(d16, 2, 0, 2), 7);

    Image<unsigned char> region = Flat<unsigned char>(Rgba(), r, 1);
    // The rectangle is clipped to (1, 1, 3, 2), so (0, 1) keeps 1.
    TWImageUtils::CopyRegion(src, region, IntRect(1, 1, 9, 9));
    EXPECT_EQ(At(region, 0, 1, 0), 1);
    EXPECT_EQ(At(region, 2, 1, 3), At(src, 2, 1, 3));
}

TEST(RegionCopies, FillColorsKeepsOpacityAndFillOpacitySetsIt)
{
    Image<unsigned char> img = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 3, 3), [](int x, int, int c) { return c == 3 ? x * 50 : 9; });
    const Pixel<unsigned char> colour(Rgba(), {1, 2, 3, 4});
    // Samples 0..2 come from the pixel, and sample 3 keeps its x × 50.
    TWImageUtils::FillColors(img, colour);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(At(img, x, y, 0), 1);
            EXPECT_EQ(At(img, x, y, 2), 3);
            EXPECT_EQ(At(img, x, y, 3), x * 50);
        }

    Image<float> f = Flat<float>(Rgba(), IntRect(0, 0, 3, 3), 0.5f);
    // Only sample 3 of (1, 1, 3, 3), the part inside the image, is set.
    TWImageUtils::FillOpacity(f, 1.0f, IntRect(1, 1, 10, 10));
    EXPECT_EQ(At(f, 0, 0, 3), 0.5f);
    EXPECT_EQ(At(f, 2, 2, 3), 1.0f);
    EXPECT_EQ(At(f, 2, 2, 0), 0.5f);
}
