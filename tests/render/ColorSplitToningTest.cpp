// Colour split toning: the ink weight around its position, toning that keeps the lightness, the
// step's switch and parameter reading, and the gradient of the split-toning control.

#include "FilmLookSupport.h"

#include "imaging/TWColorUtil.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "imaging/ColorPassRows.h"
#include "render/ColorSplitToning.h"
#include "imaging/qt/ColorText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace filmlook;

namespace {

using Task = ColorFilmMainRenderStageTask<unsigned short>;

// Ink colour texts shared by the tests: kYellow's channels run red above green above blue, which
// TintsKeepTheLightness relies on, and kBlue is the ink GradientBar expects to tint the shadows.
const QString kYellow = QStringLiteral("RGB: 252 202 0 ");
const QString kBlue = QStringLiteral("RGB: 0 0 60 ");

// HSL lightness of a unit RGB pixel, the quantity the toning must leave unchanged.
float Lightness(const float* rgb)
{
    float hsl[3];
    TWColorUtil::RGBtoHSL<float>(rgb, hsl);
    return hsl[2];
}

// A one-row RGBA image with every opacity set to 0.25, so a test can check that the toning leaves
// the fourth sample alone.
Image<float> Row(const std::vector<std::array<float, 3>>& pixels)
{
    Image<float> image(PixelOrganization::RGBA(), IntRect(0, 0, static_cast<int>(pixels.size()), 1));
    for (size_t i = 0; i < pixels.size(); ++i) {
        float* s = image.PixelAddress(static_cast<int>(i), 0);
        s[0] = pixels[i][0];
        s[1] = pixels[i][1];
        s[2] = pixels[i][2];
        s[3] = 0.25f;
    }
    return image;
}

// The toning of one pixel with the per-pixel functions (InkIntensity, RGBtoHSL, HSLtoRGB).
void TonePixel(const float ink1[3], const float ink2[3], float strength1, float strength2, float position1,
               float position2, float* px)
{
    float hsl[3];
    TWColorUtil::RGBtoHSL<float>(px, hsl);
    const float lightness = hsl[2];
    // Each ink's weight is its bump at this pixel's lightness, scaled by its strength; a strength
    // of 0 removes that ink entirely.
    const float u = ColorSplitToning::InkIntensity(lightness, position1) * strength1;
    const float v = ColorSplitToning::InkIntensity(lightness, position2) * strength2;
    const float sum = u + v;
    // w is ink 1's share of the mix. When the summed weight is at most 1e-7 (compared in double),
    // w is 0 and only ink 2's tint applies. Example: u = 0.5, v = 0 gives w = 1, so only ink 1's
    // tint is used.
    const float w = static_cast<double>(sum) > 0.0000001 ? std::min(u / sum, 1.0f) : 0.0f;
    float toned[3];
    for (int c = 0; c < 3; ++c) {
        // A tint factor of (ink − 1)·weight + 1 is 1 at weight 0 and equals the ink at weight 1.
        // For example, an ink channel of 0.2 at weight 0.5 gives 0.6.
        const float t1 = (ink1[c] - 1.0f) * u + 1.0f;
        const float t2 = (ink2[c] - 1.0f) * v + 1.0f;
        toned[c] = px[c] * ((t1 - t2) * w + t2);
    }
    // Taking the toned pixel's hue and saturation but the original lightness is what makes split
    // toning keep the lightness.
    TWColorUtil::RGBtoHSL<float>(toned, hsl);
    hsl[2] = lightness;
    TWColorUtil::HSLtoRGB<float>(hsl, px);
}

// Samples where the toning's clamps, comparisons and branches turn, as all their triples, then
// 8- and 16-bit levels.
std::vector<std::array<float, 3>> AwkwardPixels()
{
    // These 22 odd values give 22³ = 10648 triples. The 8-bit grid adds 18·16·6 = 1728 pixels and
    // the random loop adds 4000, for 16376 in all.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float samples[] = {nan, -0.0f, 0.0f, tiny, -tiny, 1e-8f, 1e-7f, 2e-7f, 1.0f / 65535.0f, 0.1f,
                             0.25f, 1.0f / 3.0f, 0.49999997f, 0.5f, 0.75f, 0.99999994f, 1.0f, 1.0000001f,
                             1.5f, -0.2f, -1.0f, std::numeric_limits<float>::infinity()};
    std::vector<std::array<float, 3>> pixels;
    for (float a : samples)
        for (float b : samples)
            for (float c : samples)
                pixels.push_back({a, b, c});
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 51)
                pixels.push_back({r / 255.0f, g / 255.0f, b / 255.0f});
    // A fixed-seed linear congruential step, so every run tests the same pixels. The top 16 bits
    // are scaled to 0 .. 1 inclusive.
    for (uint32_t k = 0, x = 99; k < 4000; ++k) {
        std::array<float, 3> p;
        for (float& v : p) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(x >> 16) / 65535.0f;
        }
        pixels.push_back(p);
    }
    return pixels;
}

// Compares bit patterns rather than values, so −0 and +0 differ, and a NaN matches only a NaN with
// the same bits.
bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

TEST(ColorSplitToning, InkIntensityTable)
{
    // ss is the smoothstep t²(3 − 2t) that the expected bump values are built from.
    auto ss = [](float t) { return t * t * (3 - 2 * t); };
    struct Case
    {
        float lightness, position, expected;
    };
    const Case cases[] = {
        // At its position an ink has its amplitude: 1 at the ends, 0.75 in the middle.
        {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.75f}, {0.3f, 0.3f, 0.95f},
        {0.5f, 1.0f, ss(0.5f)}, {0.5f, 0.0f, 1 - ss(0.5f)}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
        // Outside the bump: below position − 0.5 (low positions), above position + 0.5 (high ones).
        {-0.6f, 0.1f, 0.0f}, {1.2f, 0.6f, 0.0f},
        // Rising from 0 for positions at or above the middle.
        {0.25f, 0.75f, ss(0.25f / 0.75f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Task::InkIntensity(c.lightness, c.position), c.expected, 1e-6f)
            << "L " << c.lightness << " P " << c.position;
    // Shadows ink (P = 0) is 1 − ss(L) over 0..1; highlights ink (P = 1) is ss(L).
    for (float l = 0.0f; l <= 1.0f; l += 0.125f) {
        const float s = l * l * (3 - 2 * l);
        EXPECT_NEAR(Task::InkIntensity(l, 0.0f), 1.0f - s, 1e-6f) << l;
        EXPECT_NEAR(Task::InkIntensity(l, 1.0f), s, 1e-6f) << l;
    }
}

TEST(ColorSplitToning, TintsKeepTheLightness)
{
    const std::vector<std::array<float, 3>> pixels = {
        {0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.8f, 0.3f, 0.2f}, {0.1f, 0.2f, 0.6f}};
    Image<float> image = Row(pixels);
    // The arguments are ink 1, ink 2, strength 1, strength 2, position 1, position 2. Here ink 1
    // has full strength at the highlights and ink 2 has 0.7 strength at 0.15.
    Task::RenderSplitToning(image, kYellow, kBlue, 1.0f, 0.7f, 1.0f, 0.15f);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float* s = image.PixelAddress(static_cast<int>(i), 0);
        // The tolerance of 2e-6 allows for the rounding in the HSL round trip.
        EXPECT_NEAR(Lightness(s), Lightness(pixels[i].data()), 2e-6f) << i;
        EXPECT_EQ(s[3], 0.25f);
    }
    // Black and white stay black and white.
    for (int c = 0; c < 3; ++c) {
        // A lightness of 0 or 1 maps back to pure black or pure white whatever the hue, so these
        // two pixels come out bit-exact.
        EXPECT_EQ(image.PixelAddress(1, 0)[c], 0.0f);
        EXPECT_EQ(image.PixelAddress(2, 0)[c], 1.0f);
    }
    // Mid-grey takes the hue of ink 1 (yellow: red above green above blue).
    const float* grey = image.PixelAddress(0, 0);
    EXPECT_GT(grey[0], grey[1]);
    EXPECT_GT(grey[1], grey[2]);
}

TEST(ColorSplitToning, OneInkOnMidGrey)
{
    // Ink 1 alone, strength 100 at position 100, on L = 0.5: weight ss(0.5) = 0.5, mix 1, tint
    // (ink − 1)·0.5 + 1, then the lightness 0.5 is restored.
    Image<float> image = Row({{0.5f, 0.5f, 0.5f}});
    const QString ink = QStringLiteral("RGB: 255 51 0 ");
    // Strength 2 is 0, so v = 0 and w = 1. With this ink the toned pixel is 0.5·(1, 0.6, 0.5) =
    // (0.5, 0.3, 0.25) before its lightness is reset to 0.5.
    Task::RenderSplitToning(image, ink, kBlue, 1.0f, 0.0f, 1.0f, 0.15f);
    const float inkUnit[3] = {1.0f, 51.0f / 255.0f, 0.0f};
    float toned[3];
    for (int c = 0; c < 3; ++c)
        toned[c] = 0.5f * ((inkUnit[c] - 1.0f) * 0.5f + 1.0f);
    float hsl[3], expected[3];
    TWColorUtil::RGBtoHSL<float>(toned, hsl);
    hsl[2] = 0.5f;
    TWColorUtil::HSLtoRGB<float>(hsl, expected);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(image.PixelAddress(0, 0)[c], expected[c], 1e-6f) << c;
}

TEST(ColorSplitToning, StepReadsItsParameters)
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    RenderParameters<unsigned short> record;
    record.filterParameters = &p;
    ProgressRange range(nullptr, 0, 1);
    const std::vector<std::array<float, 3>> pixels = {{0.3f, 0.6f, 0.2f}, {0.9f, 0.9f, 0.9f}};

    // Both strengths 0 (the defaults): unchanged, bit for bit.
    Image<float> untouched = Row(pixels);
    // With the default parameters both strengths are 0, and the step must return the input
    // unchanged, bit for bit.
    Task::SplitToning(&record, range, untouched);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(untouched.PixelAddress(static_cast<int>(i), 0)[c], pixels[i][c]);

    // 1 % already tones; the step equals RenderSplitToning with the percentages / 100.
    p.SetParameter(Keys::BW1s, 1);
    p.SetParameter(Keys::BW2s, 45);
    p.SetParameter(Keys::BW1p, 80);
    p.SetParameter(Keys::BW2p, 20);
    Image<float> viaStep = Row(pixels);
    Task::SplitToning(&record, range, viaStep);
    Image<float> direct = Row(pixels);
    // The step must divide each percentage by 100 and pass the same ink texts. 1 becomes 0.01 and
    // 45 becomes 0.45, in the order strengths then positions; any other conversion would break the
    // exact comparison.
    Task::RenderSplitToning(direct, p.GetParameter<QString>(Keys::BW1c), p.GetParameter<QString>(Keys::BW2c), 0.01f,
                            0.45f, 0.8f, 0.2f);
    bool changed = false;
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(viaStep.PixelAddress(static_cast<int>(i), 0)[c], direct.PixelAddress(static_cast<int>(i), 0)[c]);
            changed = changed || viaStep.PixelAddress(static_cast<int>(i), 0)[c] != pixels[i][c];
        }
    EXPECT_TRUE(changed);
}

TEST(ColorSplitToning, GradientBar)
{
    // Both strengths 0: the plain grey ramp, first entry 0 and last 255.
    const int n = 256;
    std::vector<unsigned char> bytes(3 * n, 7);
    // Positions 100 and 15, strengths 0 and 0. Every byte starts at 7, so any entry the call skips
    // would show up as a failure.
    FillColorSplitToningGradient(100, 15, 0, 0, kYellow, kBlue, n, bytes.data());
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(bytes[3 * i + c], static_cast<unsigned char>(static_cast<float>(i) / 255.0f * 255.0f)) << i;
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[3 * n - 1], 255);

    // Toned: the position comes first in the argument list; ink 2 at 15 % tints the shadows blue.
    FillColorSplitToningGradient(100, 15, 0, 100, kYellow, kBlue, n, bytes.data());
    const int dark = 40;
    EXPECT_GT(bytes[3 * dark + 2], bytes[3 * dark]);
    EXPECT_EQ(bytes[3 * (n - 1)], 255);  // white stays white

    // No entries, no bytes: nothing written; one entry is grey level 0.
    std::vector<unsigned char> guard(6, 7);
    // A count of 0 and a null buffer must each write nothing, so the guard bytes stay at 7.
    FillColorSplitToningGradient(100, 15, 50, 50, kYellow, kBlue, 0, guard.data());
    FillColorSplitToningGradient(100, 15, 50, 50, kYellow, kBlue, 5, nullptr);
    EXPECT_EQ(guard, std::vector<unsigned char>(6, 7));
    // One entry fills only bytes 0 .. 2 with level 0; guard[3] proves nothing is written past the
    // entry.
    FillColorSplitToningGradient(100, 15, 50, 50, kYellow, kBlue, 1, guard.data());
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[3], 7);
}

TEST(ColorSplitToning, InkLaneGivesInkIntensityBitForBit)
{
    std::vector<float> lightnesses = {std::numeric_limits<float>::quiet_NaN(), -0.0f, -0.6f, -1e-30f,
                                      1.0000001f, 1.2f, 2.0f, std::numeric_limits<float>::denorm_min()};
    for (int level = 0; level <= 65535; level += 7)
        lightnesses.push_back(level / 65535.0f);
    for (int percent = -20; percent <= 120; ++percent) {
        // The position goes through double and then to float, the same as in
        // RowsGiveThePerPixelBits. Positions from −0.2 to 1.2 also test the bump beyond the usual
        // range.
        const float position = static_cast<float>(percent * 0.01);
        // The bump is prepared once per position. The lane version must then match the per-pixel
        // InkIntensity bit for bit, with NaN accepted only where both results are NaN.
        const ColorPassRows::InkBump bump = ColorPassRows::InkBump::At(position);
        for (float l : lightnesses) {
            const float expected = ColorSplitToning::InkIntensity(l, position);
            const float lane = ColorPassRows::InkIntensityLane(bump, l);
            ASSERT_TRUE(SameBits(lane, expected) || (std::isnan(lane) && std::isnan(expected)))
                << "L " << l << " P " << position << ": " << lane << " vs " << expected;
        }
    }
}

TEST(ColorSplitToning, RowsGiveThePerPixelBits)
{
    const std::vector<std::array<float, 3>> pixels = AwkwardPixels();
    // 300 pixels a row: a full run of 256, then eight-pixel vectors and a tail of four.
    const int width = 300;
    // The height is rounded up: 16376 pixels at 300 per row need 55 rows. The 124 extra cells wrap
    // back to the first pixels because of the modulo below.
    const int height = static_cast<int>((pixels.size() + width - 1) / width);
    struct Setting
    {
        QString ink1, ink2;
        int strength1, strength2, position1, position2;
    };
    const Setting settings[] = {
        {kYellow, kBlue, 30, 25, 20, 80},
        {QStringLiteral("RGB: 255 255 255"), QStringLiteral("RGB: 0 0 0"), 100, 100, 50, 50},
        {QStringLiteral("RGB: 128 64 200"), kYellow, 60, 0, 0, 100},
        {kBlue, QStringLiteral("RGB: 10 250 90"), 0, 90, 75, 25},
        {kYellow, kBlue, 100, 100, 49, 51},
    };
    // Both layouts are tested, stepping 3 or 4 samples per pixel. In RGBA the opacity of 0.25 must
    // come through untouched, because the reference copy keeps it.
    for (const PixelOrganization& organization : {PixelOrganization::RGB(), PixelOrganization::RGBA()}) {
        for (const Setting& t : settings) {
            // Both paths use the same double-to-float conversion, so the reference and
            // RenderSplitToning receive identical factors.
            const float s1 = static_cast<float>(t.strength1 * 0.01), s2 = static_cast<float>(t.strength2 * 0.01);
            const float p1 = static_cast<float>(t.position1 * 0.01), p2 = static_cast<float>(t.position2 * 0.01);
            float ink1[3], ink2[3];
            UnitRGBFromColorText(t.ink1, ink1);
            UnitRGBFromColorText(t.ink2, ink2);

            Image<float> image(organization, IntRect(0, 0, width, height));
            for (int i = 0; i < width * height; ++i) {
                float* px = image.PixelAddress(i % width, i / width);
                const std::array<float, 3>& p = pixels[static_cast<size_t>(i) % pixels.size()];
                std::copy(p.begin(), p.end(), px);
                if (organization.hasOpacity)
                    px[3] = 0.25f;
            }
            Image<float> expected(organization, image.Rect());
            expected.CopyFrom(image, image.Rect());
            // The reference tones a copy one pixel at a time, with no runs or vector lanes, so it
            // sets the exact bits each pixel must get.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    TonePixel(ink1, ink2, s1, s2, p1, p2, expected.PixelAddress(x, y));

            ColorSplitToning::RenderSplitToning(image, t.ink1, t.ink2, s1, s2, p1, p2);
            int mismatches = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < image.PixelStep(); ++k) {
                        const float a = image.PixelAddress(x, y)[k], b = expected.PixelAddress(x, y)[k];
                        // Every differing sample is counted, but only the first four are reported,
                        // which keeps the output short. The total count must still be zero.
                        if (!SameBits(a, b) && ++mismatches < 5)
                            ADD_FAILURE() << "pixel " << x << "," << y << " sample " << k << ": " << a << " vs " << b;
                    }
            EXPECT_EQ(mismatches, 0) << t.strength1 << " " << t.strength2 << " " << t.position1 << " " << t.position2;
        }
    }
}
