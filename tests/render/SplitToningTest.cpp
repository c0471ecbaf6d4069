// Black-and-white split toning: the ink weights around their positions, the mixing of two inks,
// the parameter reading of ApplyInkColor and the gradient of the split-toning control.

#include "FilmLookSupport.h"

#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/BlackAndWhiteSplitToning.h"

#include <array>

using namespace filmlook;

namespace {

using Task = BlackAndWhiteMainRenderStageTask<unsigned char>;

const QString kYellow = QStringLiteral("RGB: 252 202 0 ");
const QString kBlue = QStringLiteral("RGB: 0 0 60 ");

// Tones the grey levels; returns the RGB of each (RGBA target, opacity 0.3 kept).
std::vector<std::array<float, 3>> Tone(const std::vector<float>& levels, const QString& ink1, const QString& ink2,
                                       float s1, float s2, float p1, float p2)
{
    const IntRect rect(0, 0, static_cast<int>(levels.size()), 1);
    Image<float> gray = FloatImage(PixelOrganization::GrayFloat(), rect, levels);
    Image<float> rgb(PixelOrganization::RGBA(), rect);
    rgb.Fill(0.3f, rect);
    Task::RenderSplitToning(gray, rgb, ink1, ink2, s1, s2, p1, p2);
    std::vector<std::array<float, 3>> out;
    for (int x = 0; x < rect.right; ++x) {
        const float* s = rgb.PixelAddress(x, 0);
        EXPECT_EQ(s[3], 0.3f);
        out.push_back({s[0], s[1], s[2]});
    }
    return out;
}

bool Neutral(const std::array<float, 3>& p, float level)
{
    return p[0] == level && p[1] == level && p[2] == level;
}

std::array<float, 3> Lightened(int r, int g, int b, float a)
{
    const float o = 0.8f * a;
    return {r / 255.0f + (1 - r / 255.0f) * o, g / 255.0f + (1 - g / 255.0f) * o, b / 255.0f + (1 - b / 255.0f) * o};
}

}  // namespace

TEST(SplitToning, ZeroStrengthsGiveTheGrey)
{
    const std::vector<float> levels = {0.0f, 0.15f, 0.5f, 0.99f, 1.0f, 1.3f, -0.2f};
    const auto out = Tone(levels, kYellow, kBlue, 0, 0, 1.0f, 0.15f);
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_TRUE(Neutral(out[i], levels[i])) << levels[i];
}

TEST(SplitToning, OneInkAtTheLightEnd)
{
    const auto out = Tone({0.2f, 0.49f, 0.75f, 1.0f}, kYellow, kBlue, 1.0f, 0.0f, 1.0f, 0.15f);
    EXPECT_TRUE(Neutral(out[0], 0.2f));
    EXPECT_TRUE(Neutral(out[1], 0.49f));
    EXPECT_FALSE(Neutral(out[2], 0.75f));
    // At a = 1 the colour is the ink lightened by 0.8.
    const auto ink = Lightened(252, 202, 0, 1.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[3][k], ink[k], 1e-6);
}

TEST(SplitToning, WeightFallsByPosition)
{
    const QString red = QStringLiteral("RGB: 255 0 0 ");
    // Below 50 %: toned up to grey level 1, neutral only there.
    auto low = Tone({0.8f, 0.95f, 1.0f}, red, kBlue, 1.0f, 0.0f, 0.3f, 0.0f);
    EXPECT_FALSE(Neutral(low[0], 0.8f));
    EXPECT_FALSE(Neutral(low[1], 0.95f));
    EXPECT_TRUE(Neutral(low[2], 1.0f));
    // At 50 % or above: neutral from half a unit above the position on.
    auto half = Tone({0.9f, 1.0f}, red, kBlue, 1.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_FALSE(Neutral(half[0], 0.9f));
    EXPECT_TRUE(Neutral(half[1], 1.0f));
    auto high = Tone({0.2f, 0.25f, 1.0f}, red, kBlue, 1.0f, 0.0f, 0.7f, 0.0f);
    EXPECT_TRUE(Neutral(high[0], 0.2f));
    EXPECT_FALSE(Neutral(high[1], 0.25f));
    EXPECT_FALSE(Neutral(high[2], 1.0f));  // falls to 0 only at 1.2
}

TEST(SplitToning, BothInksAtFullWeightMixEvenly)
{
    // Both at position 60 %, level 0.6: both weights 1, k = 2, the tone is the mean.
    const auto out = Tone({0.6f}, kYellow, kBlue, 1.0f, 1.0f, 0.6f, 0.6f);
    const auto a = Lightened(252, 202, 0, 0.6f);
    const auto b = Lightened(0, 0, 60, 0.6f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[0][k], (a[k] + b[k]) / 2, 1e-6);

    // Half strength of one ink alone: half way from the grey to the lightened ink.
    const auto halfway = Tone({0.6f}, kYellow, kBlue, 0.5f, 0.0f, 0.6f, 0.6f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(halfway[0][k], 0.6f + (a[k] - 0.6f) * 0.5f, 1e-6);
}

TEST(SplitToning, ApplyInkColorReadsPositionsAndColours)
{
    FilterParameters p = DefaultParameters();
    p.SetParameter(Keys::BW1c, QStringLiteral("RGB: 0 255 0 "));
    p.SetParameter(Keys::BW1p, 40);
    p.SetParameter(Keys::BW2c, kBlue);
    p.SetParameter(Keys::BW2p, 90);
    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    const IntRect rect(5, 5, 7, 6);
    Image<float> gray = FloatImage(PixelOrganization::GrayFloat(), rect, {0.4f, 0.9f});
    Image<float> viaParameters(PixelOrganization::RGB(), rect);
    ProgressRange range(nullptr, 0, 1);
    Task::ApplyInkColor(&record, 0.7f, 0.3f, range, gray, viaParameters);
    Image<float> direct(PixelOrganization::RGB(), rect);
    Task::RenderSplitToning(gray, direct, QStringLiteral("RGB: 0 255 0 "), kBlue, 0.7f, 0.3f, 0.4f, 0.9f);
    for (int x = 5; x < 7; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(viaParameters.PixelAddress(x, 5)[k], direct.PixelAddress(x, 5)[k]);
    EXPECT_GT(direct.PixelAddress(5, 5)[1], direct.PixelAddress(5, 5)[0]);  // green ink at 0.4

    // The effect's own settings take the strengths from 'BW1s' and 'BW2s' in percent (· 0.01 in
    // single precision, as the task scales them).
    p.SetParameter(Keys::BW1s, 70);
    p.SetParameter(Keys::BW2s, 30);
    Image<float> viaSettings(PixelOrganization::RGB(), rect);
    BlackAndWhiteSplitToning::Apply(BlackAndWhiteSplitToning::InkSettings::FromParameters(p),
                                    TwoImageView{gray, viaSettings}, record, nullptr, nullptr);
    Task::RenderSplitToning(gray, direct, QStringLiteral("RGB: 0 255 0 "), kBlue, 70.0f * 0.01f, 30.0f * 0.01f, 0.4f,
                            0.9f);
    for (int x = 5; x < 7; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(viaSettings.PixelAddress(x, 5)[k], direct.PixelAddress(x, 5)[k]);
}

TEST(SplitToning, GradientOfTheControl)
{
    // Zero strengths: the plain grey ramp.
    std::vector<unsigned char> bytes(3 * 256, 7);
    FillSplitToningGradient(100, 15, 0, 0, kYellow, kBlue, 256, bytes.data());
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(bytes[3 * i + c], i) << "entry " << i;

    // With an ink: the same toning as the render, in bytes (clamped, truncated).
    std::vector<unsigned char> toned(3 * 11);
    FillSplitToningGradient(100, 15, 80, 40, kYellow, kBlue, 11, toned.data());
    std::vector<float> levels;
    for (int i = 0; i < 11; ++i)
        levels.push_back(static_cast<float>(i) / 10.0f);
    const auto expected = Tone(levels, kYellow, kBlue, 0.8f, 0.4f, 1.0f, 0.15f);
    for (int i = 0; i < 11; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(toned[3 * i + c], static_cast<unsigned char>(expected[i][c] * 255.0f)) << i << "," << c;

    // Nothing is written for a count of 0 or less; one entry is grey level 0.
    std::vector<unsigned char> untouched(6, 9);
    FillSplitToningGradient(100, 15, 80, 40, kYellow, kBlue, 0, untouched.data());
    FillSplitToningGradient(100, 15, 80, 40, kYellow, kBlue, -3, untouched.data());
    EXPECT_EQ(untouched, std::vector<unsigned char>(6, 9));
    FillSplitToningGradient(100, 15, 0, 0, kYellow, kBlue, 1, untouched.data());
    EXPECT_EQ(untouched, (std::vector<unsigned char>{0, 0, 0, 9, 9, 9}));
}
