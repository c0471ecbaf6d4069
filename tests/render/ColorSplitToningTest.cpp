// Colour split toning: the ink weight around its position, toning that keeps the lightness, the
// step's switch and parameter reading, and the gradient of the split-toning control.

#include "FilmLookSupport.h"

#include "imaging/TWColorUtil.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/ColorSplitToning.h"

#include <array>
#include <cmath>

using namespace filmlook;

namespace {

using Task = ColorFilmMainRenderStageTask<unsigned short>;

const QString kYellow = QStringLiteral("RGB: 252 202 0 ");
const QString kBlue = QStringLiteral("RGB: 0 0 60 ");

float Lightness(const float* rgb)
{
    float hsl[3];
    TWColorUtil::RGBtoHSL<float>(rgb, hsl);
    return hsl[2];
}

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

}  // namespace

TEST(ColorSplitToning, InkIntensityTable)
{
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
    Task::RenderSplitToning(image, kYellow, kBlue, 1.0f, 0.7f, 1.0f, 0.15f);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float* s = image.PixelAddress(static_cast<int>(i), 0);
        EXPECT_NEAR(Lightness(s), Lightness(pixels[i].data()), 2e-6f) << i;
        EXPECT_EQ(s[3], 0.25f);
    }
    // Black and white stay black and white.
    for (int c = 0; c < 3; ++c) {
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
    FillColorSplitToningGradient(100, 15, 50, 50, kYellow, kBlue, 0, guard.data());
    FillColorSplitToningGradient(100, 15, 50, 50, kYellow, kBlue, 5, nullptr);
    EXPECT_EQ(guard, std::vector<unsigned char>(6, 7));
    FillColorSplitToningGradient(100, 15, 50, 50, kYellow, kBlue, 1, guard.data());
    EXPECT_EQ(guard[0], 0);
    EXPECT_EQ(guard[3], 7);
}
