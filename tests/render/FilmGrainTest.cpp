// Film grain: cell sizes by film format and scale, the tone and roughness rules, and grain that
// is a pure function of the seed and the absolute position.

#include "FilmLookSupport.h"

#include "imaging/TWColorUtil.h"
#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/FilmGrain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <tuple>

using namespace filmlook;
using FilmGrain::GrainSettings;

namespace {

// Black-and-white defaults with only the grain strength changed, 100 unless given.
FilterParameters GrainParameters(double strength = 100.0)
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::CGst, strength);
    return p;
}

// One grey channel rising from 0 at the left edge to (width − 1) / width at the right, e.g. 0.5 at
// x = 32 of a 64-wide rectangle; with opacity, the second sample is a fixed 0.25 that the tests
// can check for being untouched.
Image<float> GreyRamp(const IntRect& rect, bool opacity = false)
{
    Image<float> image(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, opacity), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            float* p = image.PixelAddress(x, y);
            p[0] = static_cast<float>(x - rect.left) / static_cast<float>(rect.Width());
            if (opacity)
                p[1] = 0.25f;
        }
    return image;
}

// Red takes (7x mod 50) / 50 scaled into 0.2 to 0.788, green takes (3y mod 40) / 40 scaled into
// 0.3 to 0.69, and blue stays 0.9. Where x / 9 + y / 7 is a multiple of 3, the pixel becomes an
// exact grey instead.
Image<float> ColourPattern(const IntRect& rect)
{
    Image<float> image(PixelOrganization::RGB(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            float* p = image.PixelAddress(x, y);
            p[0] = 0.2f + 0.6f * static_cast<float>((x * 7) % 50) / 50.0f;
            p[1] = 0.3f + 0.4f * static_cast<float>((y * 3) % 40) / 40.0f;
            p[2] = 0.9f;
            if ((x / 9 + y / 7) % 3 == 0) // patches of exact grey, which take random hues
                p[0] = p[1] = p[2] = 0.1f + 0.8f * static_cast<float>((x + y) % 17) / 17.0f;
        }
    return image;
}

// Exact float comparison of every sample over rect; the sample count comes from a alone, so b
// needs at least as many samples.
bool SameSamples(const Image<float>& a, const Image<float>& b, const IntRect& rect)
{
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < a.SamplesPerPixel(); ++c)
                if (a.PixelAddress(x, y)[c] != b.PixelAddress(x, y)[c])
                    return false;
    return true;
}

// One size case: the parameters going in, the expected cell size and attenuation coming out, and
// what to name it by in failure messages.
struct SizeCase
{
    const char* what;
    bool automatic;
    int format;
    double relative;
    double absolute;
    double push;
    double inverseScale;
    IntRect document;
    float size;
    float attenuation;
};

TEST(FilmGrainSize, FollowsFilmFormatImageSizeAndScale)
{
    const IntRect sixK(0, 0, 9000, 6000);
    // Further expected sizes at inverse scale 1: 120 film gives 6000 / 56 / 125 · 2.5 ≈ 2.14; a
    // relative size of 2 doubles 5 to 10; a 6000 by 12000 document still uses 6000; the absolute
    // case takes the 7 given in CGsa; inverse scale 2 halves 5 to 2.5.
    const SizeCase cases[] = {
        // 6000 / 24 / 125 · 2.5 = 5 pixels on 35 mm film.
        {"135", true, Keys::fiF1, 1.0, 1.5, 0.0, 1.0, sixK, 5.0f, 1.0f},
        {"120", true, Keys::fiF2, 1.0, 1.5, 0.0, 1.0, sixK, float(6000.0 / 56 / 125 * 2.5), 1.0f},
        // 4x5 inches would be 1.18: the floor of 1.5 pixels holds.
        {"4x5 floor", true, Keys::fiF3, 1.0, 1.5, 0.0, 1.0, sixK, 1.5f, 1.0f},
        {"unknown format counts as 35 mm", true, MakeKey("xxxx"), 1.0, 1.5, 0.0, 1.0, sixK, 5.0f, 1.0f},
        {"relative size", true, Keys::fiF1, 2.0, 1.5, 0.0, 1.0, sixK, 10.0f, 1.0f},
        {"the shorter side counts", true, Keys::fiF1, 1.0, 1.5, 0.0, 1.0, IntRect(0, 0, 6000, 12000), 5.0f, 1.0f},
        {"absolute size", false, Keys::fiF1, 1.0, 7.0, 0.0, 1.0, sixK, 7.0f, 1.0f},
        // Three stops of push: 1.4 times larger.
        {"push 3", true, Keys::fiF1, 1.0, 1.5, 3.0, 1.0, sixK, 7.0f, 1.0f},
        // A thumbnail at inverse scale 10: one pixel, half as strong.
        {"thumbnail", true, Keys::fiF1, 1.0, 1.5, 0.0, 10.0, sixK, 1.0f, 0.5f},
        {"preview at half size", true, Keys::fiF1, 1.0, 1.5, 0.0, 2.0, sixK, 2.5f, 1.0f},
    };
    for (const SizeCase& c : cases) {
        FilterParameters p = GrainParameters();
        // CGau chooses between the automatic size from format and document and the absolute size
        // in CGsa.
        p.SetParameter(Keys::CGau, c.automatic);
        p.SetParameter(Keys::CGff, c.format);
        p.SetParameter(Keys::CGsr, c.relative);
        p.SetParameter(Keys::CGsa, c.absolute);
        p.SetParameter(Keys::BWpu, c.push);
        // Starting at −1 shows that GrainSize writes the attenuation in every case, also when it
        // is 1.
        float attenuation = -1.0f;
        const float size = FilmGrain::GrainSize(p, c.inverseScale, attenuation, c.document);
        EXPECT_NEAR(size, c.size, 1e-5f) << c.what;
        EXPECT_NEAR(attenuation, c.attenuation, 1e-6f) << c.what;
        const GrainSettings s = GrainSettings::FromParameters(p, c.inverseScale, c.document);
        // The settings must carry the very same size, compared exactly.
        EXPECT_EQ(s.cellSize, size) << c.what;
    }
}

TEST(FilmGrainSettings, RoughnessShapesTheValueCurveAndTheGain)
{
    FilterParameters p = GrainParameters();
    const IntRect document(0, 0, 3000, 2000);

    // Across roughness 0, 50 and 100 the expected curve midpoints run 0.2, identity (0.5), 0.8,
    // and the gain divisors run 0.7 and 1.3 at the ends: both rise by 0.6 over the full roughness
    // range.
    p.SetParameter(Keys::CGgo, 50);
    GrainSettings s = GrainSettings::FromParameters(p, 1.0, document);
    EXPECT_TRUE(s.curve.IsIdentity());
    EXPECT_NEAR(s.gain, 0.3f, 1e-6f);
    EXPECT_EQ(s.Curve(0.37f), 0.37f);

    p.SetParameter(Keys::CGgo, 0);
    s = GrainSettings::FromParameters(p, 1.0, document);
    EXPECT_FALSE(s.curve.IsIdentity());
    EXPECT_NEAR(s.curveMidpoint, 0.2f, 1e-6f);
    EXPECT_NEAR(s.gainDivisor, 0.7f, 1e-6f);
    // The curve is odd and keeps 0 and, at this roughness, 1 fixed: 0.5 maps to the midpoint and
    // −0.5 to its negative.
    EXPECT_NEAR(s.Curve(0.5f), 0.2f, 1e-6f);
    EXPECT_NEAR(s.Curve(-0.5f), -0.2f, 1e-6f);
    EXPECT_EQ(s.Curve(0.0f), 0.0f);
    EXPECT_NEAR(s.Curve(1.0f), 1.0f, 1e-6f);

    p.SetParameter(Keys::CGgo, 100);
    s = GrainSettings::FromParameters(p, 1.0, document);
    EXPECT_NEAR(s.curveMidpoint, 0.8f, 1e-6f);
    EXPECT_NEAR(s.gainDivisor, 1.3f, 1e-6f);
    EXPECT_NEAR(s.Curve(0.5f), 0.8f, 1e-6f);
    EXPECT_NEAR(s.Curve(-0.5f), -0.8f, 1e-6f);

    // Push 3 adds 0.2 to each tone amount (before the clamp) and 0.3 to the roughness.
    p.SetParameter(Keys::CGgo, 50);
    p.SetParameter(Keys::CGsh, 25.0);
    p.SetParameter(Keys::CGmi, 35.0);
    p.SetParameter(Keys::CGhi, 95.0);
    p.SetParameter(Keys::CGst, 100.0);
    p.SetParameter(Keys::BWpu, 3.0);
    // Expected: 25 + 20 = 45 and 35 + 20 = 55 percent, 95 + 20 = 115 clamped to 100, and roughness
    // 0.5 + 0.3 = 0.8.
    s = GrainSettings::FromParameters(p, 1.0, document);
    EXPECT_NEAR(s.shadowWeight, 0.45f, 1e-6f);
    EXPECT_NEAR(s.midtoneWeight, 0.55f, 1e-6f);
    EXPECT_NEAR(s.highlightWeight, 1.0f, 1e-6f);
    EXPECT_NEAR(s.roughness, 0.8f, 1e-6f);
}

TEST(FilmGrainSettings, ToneWeightsShareEveryLevelBetweenShadowsMidtonesAndHighlights)
{
    // Steps of 1/64 are exact in binary floats, so the loop also reaches v = 1 and checks all 65
    // levels.
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 64.0f)
        EXPECT_NEAR(FilmGrain::ShadowWeight(v) + FilmGrain::MidtoneWeight(v) + FilmGrain::HighlightWeight(v), 1.0f,
                    1e-6f)
            << v;
    EXPECT_EQ(FilmGrain::ShadowWeight(0.0f), 1.0f);
    EXPECT_EQ(FilmGrain::MidtoneWeight(0.5f), 1.0f);
    EXPECT_EQ(FilmGrain::HighlightWeight(1.0f), 1.0f);
    // Outside 0 to 1 the outer weights fade: 0 at −0.6 and 1.6, one half at −0.25 and 1.25.
    EXPECT_EQ(FilmGrain::ShadowWeight(-0.6f), 0.0f);
    EXPECT_EQ(FilmGrain::HighlightWeight(1.6f), 0.0f);
    EXPECT_NEAR(FilmGrain::ShadowWeight(-0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(FilmGrain::HighlightWeight(1.25f), 0.5f, 1e-6f);
}

TEST(FilmGrain, NoStrengthOrNoToneAmountLeavesTheImageUntouched)
{
    const IntRect rect(0, 0, 64, 16);
    const Image<float> original = GreyRamp(rect);
    // Two ways to switch grain off: zero strength, or strength 150 with all three tone amounts at
    // zero.
    for (const bool zeroStrength : {true, false}) {
        FilterParameters p = GrainParameters(zeroStrength ? 0.0 : 150.0);
        p.SetParameter(Keys::CGgo, 100); // roughness and colour variation do not matter then
        p.SetParameter(Keys::CGgc, 100);
        if (!zeroStrength) {
            p.SetParameter(Keys::CGsh, 0.0);
            p.SetParameter(Keys::CGmi, 0.0);
            p.SetParameter(Keys::CGhi, 0.0);
        }
        const GrainSettings s = GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, 4000, 3000));
        EXPECT_TRUE(s.IsOff());
        Image<float> grey = GreyRamp(rect);
        // The grey and the colour path must each leave every sample as it was.
        FilmGrain::ApplyGrayGrain(s, 12, grey, nullptr);
        EXPECT_TRUE(SameSamples(grey, original, rect));
        Image<float> colour = ColourPattern(rect);
        const Image<float> colourBefore = ColourPattern(rect);
        // The colour call takes a second seed, which the task entry test below ties to the hues of
        // grey pixels.
        FilmGrain::ApplyColorGrain(s, 12, 99, colour, nullptr, nullptr);
        EXPECT_TRUE(SameSamples(colour, colourBefore, rect));
    }
}

TEST(FilmGrain, GreyGrainIsAPureFunctionOfSeedAndPosition)
{
    // One settings value serves all the calls below, so only seed and position differ between
    // them.
    const GrainSettings s = GrainSettings::FromParameters(GrainParameters(120.0), 1.0, IntRect(0, 0, 6000, 6000));
    const IntRect whole(0, 0, 180, 120);
    Image<float> reference = GreyRamp(whole, true);
    FilmGrain::ApplyGrayGrain(s, 507, reference, nullptr);

    // Separately grained pieces, each with its own field from the same seed, join exactly.
    Image<float> pieces = GreyRamp(whole, true);
    // The three pieces tile the whole: left and right of x = 77 in the top 50 rows, then the 70
    // rows below. Each view is grained on its own, and the comparison relies on the views writing
    // into pieces.
    for (const IntRect piece : {IntRect(0, 0, 77, 50), IntRect(77, 0, 180, 50), IntRect(0, 50, 180, 120)}) {
        Image<float> view(pieces, piece);
        FilmGrain::ApplyGrayGrain(s, 507, view, nullptr);
    }
    EXPECT_TRUE(SameSamples(pieces, reference, whole));

    // Another seed gives another pattern; the opacity is never touched; values stay in 0..1.
    Image<float> other = GreyRamp(whole, true);
    FilmGrain::ApplyGrayGrain(s, 508, other, nullptr);
    EXPECT_FALSE(SameSamples(other, reference, whole));
    const Image<float> original = GreyRamp(whole, true);
    int changed = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 180; ++x) {
            const float* p = reference.PixelAddress(x, y);
            EXPECT_EQ(p[1], 0.25f);
            EXPECT_GE(p[0], 0.0f);
            EXPECT_LE(p[0], 1.0f);
            changed += p[0] != original.PixelAddress(x, y)[0];
        }
    // More than 90 percent of the 21600 pixels, i.e. over 19440, must change.
    EXPECT_GT(changed, 180 * 120 * 9 / 10);
}

TEST(FilmGrain, GrainClumpsOverItsCellSizeLikeFilmGrain)
{
    // A flat mid grey with a 5-pixel grain: deviations of neighbouring pixels are strongly
    // alike (grain clumps), deviations far apart are not (no pattern).
    FilterParameters p = GrainParameters(100.0);
    const GrainSettings s = GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, 9000, 6000));
    // 9000 by 6000 on 35 mm film gives the 5-pixel cells of the size cases.
    ASSERT_NEAR(s.cellSize, 5.0f, 1e-5f);
    const IntRect rect(0, 0, 400, 400);
    Image<float> image(PixelOrganization::GrayFloat(), rect);
    image.Fill(0.5f, rect);
    FilmGrain::ApplyGrayGrain(s, 3, image, nullptr);

    // Normalised correlation of the deviations from 0.5 at horizontal offset dx, over every other
    // row: neighbours inside one 5-pixel cell should agree, while pixels 40 apart lie eight cells
    // away.
    auto correlation = [&](int dx) {
        double sab = 0, saa = 0, sbb = 0;
        for (int y = 0; y < 400; y += 2)
            for (int x = 0; x + dx < 400; ++x) {
                const double a = image.PixelAddress(x, y)[0] - 0.5;
                const double b = image.PixelAddress(x + dx, y)[0] - 0.5;
                sab += a * b;
                saa += a * a;
                sbb += b * b;
            }
        return sab / std::sqrt(saa * sbb);
    };
    EXPECT_GT(correlation(1), 0.6);
    EXPECT_LT(std::fabs(correlation(40)), 0.1);
    double deviation = 0.0;
    for (int x = 0; x < 400; ++x)
        deviation += std::fabs(image.PixelAddress(x, 200)[0] - 0.5);
    // Mean absolute deviation along row 200.
    EXPECT_GT(deviation / 400.0, 0.01); // visible at strength 100
}

TEST(FilmGrain, ColourGrainTintsGreyPixelsAndKeepsTheHueOfColouredOnes)
{
    FilterParameters p = GrainParameters(100.0);
    p.SetParameter(Keys::CGgc, 100);
    const GrainSettings s = GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, 9000, 6000));
    const IntRect rect(0, 0, 120, 80);

    // Grey pixels take random hues: the saturation grain tints them.
    Image<float> grey(PixelOrganization::RGBA(), rect);
    // Fill makes the pixels 0.5 grey, then SetOpacity sets the opacity to 0.75, which the grain
    // must keep.
    grey.Fill(0.5f, rect);
    grey.SetOpacity(0.75f, rect);
    FilmGrain::ApplyColorGrain(s, 44, 145, grey, nullptr, nullptr);
    int tinted = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const float* q = grey.PixelAddress(x, y);
            tinted += !(q[0] == q[1] && q[1] == q[2]);
            EXPECT_EQ(q[3], 0.75f);
        }
    // More than half of the 9600 pixels must end with unequal colour samples.
    EXPECT_GT(tinted, 120 * 80 / 2);

    // A saturated red keeps its hue apart from the hue grain (at most 0.4 · cv · T of a turn).
    Image<float> red(PixelOrganization::RGB(), rect);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            float* q = red.PixelAddress(x, y);
            q[0] = 0.8f;
            q[1] = 0.2f;
            q[2] = 0.2f;
        }
    FilmGrain::ApplyColorGrain(s, 44, 145, red, nullptr, nullptr);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            float hsb[3];
            TWColorUtil::RGBtoHSB<float>(red.PixelAddress(x, y), hsb);
            // Red's hue sits near 0, and a shift below zero wraps to near 1, so the distance
            // around the circle counts, e.g. 0.97 gives 0.03. ToneFactor is taken at 0.8, the
            // red's brightness, with 0.01 of slack.
            const float turn = std::min(hsb[0], 1.0f - hsb[0]);
            ASSERT_LE(turn, 0.4f * s.ToneFactor(0.8f) + 0.01f) << x << "," << y;
        }
}

// Samples for the runs of eight pixels: NaN, infinities, -0, denormals, values outside 0..1, the
// neighbours of 1e-7, 8- and 16-bit levels, grey pixels and ties between the largest samples, and
// pixels whose largest sample and spread lie at and around 1e-7 (on eight rows, so that they meet
// grain of both signs).
namespace {
// Builds the same image on every call: a linear congruential generator with a fixed start draws
// each sample from the odd values, 8-bit levels, 16-bit levels or thousandths. For three-colour
// organisations one pixel in five then turns grey, and one in five of the rest gets a tie for the
// largest sample.
Image<float> OddSamples(const PixelOrganization& organization, const IntRect& rect)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, 1e-40f, -1e-40f, 1e-7f, std::nextafter(1e-7f, 0.0f),
                         std::nextafter(1e-7f, 1.0f), 0.5f, 1.0f, std::nextafter(1.0f, 0.0f),
                         std::nextafter(1.0f, 2.0f), 1.5f, std::nextafter(1.5f, 0.0f), -0.5f,
                         std::nextafter(-0.5f, 0.0f), 2.0f, -0.25f, -1.0f, 1e30f};
    uint32_t state = 12345u;
    const auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // The state wraps modulo 2^32 by unsigned arithmetic, and the lowest 8 bits are dropped
        // before the modulo.
        return (state >> 8) % n;
    };
    const auto sample = [&]() -> float {
        switch (next(4)) {
        case 0: return odd[next(std::size(odd))];
        case 1: return static_cast<float>(next(256)) / 255.0f;
        case 2: return static_cast<float>(next(65536)) / 65535.0f;
        default: return static_cast<float>(next(1000)) / 1000.0f;
        }
    };
    Image<float> image(organization, rect);
    const int colours = organization.colorChannels;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            float* q = image.PixelAddress(x, y);
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                q[c] = sample();
            if (colours < 3)
                continue;
            if (next(5) == 0) // grey
                q[1] = q[2] = q[0];
            else if (next(5) == 0) // a tie for the largest sample
                q[next(3)] = std::max({q[0], q[1], q[2]});
        }
    // Rows 0 to 7 then get 27 fixed pixels each, starting 3 · row pixels in: for each k near 1e-7
    // and each low of 0, −0 and k, three pixels with every colour sample at low and channel c at
    // low + k. With one colour channel c % colours is 0, so all three change that sample. Row 7
    // spans x = 4 to 30, inside the rectangle, and opacity samples keep their drawn values.
    for (int row = 0; row < 8; ++row) {
        int x = rect.left + 3 * row;
        for (const float k : {1e-7f, std::nextafter(1e-7f, 0.0f), std::nextafter(1e-7f, 1.0f)})
            for (const float low : {0.0f, -0.0f, k})
                for (int c = 0; c < 3; ++c, ++x) {
                    float* q = image.PixelAddress(x, rect.top + row);
                    for (int i = 0; i < colours; ++i)
                        q[i] = low;
                    q[c % colours] = low + k;
                }
    }
    return image;
}
}  // namespace

// The grain in runs of eight (where the compiler has vector lanes) and pixel by pixel: every sample
// bit for bit the same, with and without the value curve and the colour variation. 61 pixels a
// row: seven runs of eight and five pixels after them; the left edge off the origin.
TEST(FilmGrain, GrainInRunsGivesThePerPixelBitsForAnySample)
{
    // Re-enables lanes on any exit, including an ASSERT returning early, so later tests do not
    // stay on the per-pixel path.
    struct LanesAllowed
    {
        ~LanesAllowed() { FilmGrain::AllowGrainLanes(true); }
    } restore;
    // 61 columns from −17 to 43 and 40 rows from 5 to 44.
    const IntRect rect(-17, 5, 44, 45);
    for (const PixelOrganization& organization :
         {PixelOrganization::RGB(), PixelOrganization::RGBA(), PixelOrganization::GrayFloat(),
          PixelOrganization(PixelOrganization::kColorSpaceGray, 1, true)}) {
        const Image<float> image = OddSamples(organization, rect);
        // Roughness 0 and 100 bend the value curve while 50 leaves it the identity; variation 0
        // switches colour variation off; strengths range from 30 to 200.
        for (const auto& [roughness, variation, strength] : {std::tuple{0, 100, 100.0}, std::tuple{50, 60, 200.0},
                                                             std::tuple{100, 0, 30.0}, std::tuple{70, 20, 100.0}}) {
            FilterParameters p = GrainParameters(strength);
            p.SetParameter(Keys::CGgo, roughness);
            p.SetParameter(Keys::CGgc, variation);
            p.SetParameter(Keys::CGsh, 40.0);
            p.SetParameter(Keys::CGmi, 60.0);
            p.SetParameter(Keys::CGhi, 80.0);
            const GrainSettings s = GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, 3000, 2000));
            // Two copies of the same input: runs is grained with lanes allowed, single with them
            // forbidden.
            Image<float> runs(organization, rect), single(organization, rect);
            runs.CopyFrom(image, rect);
            single.CopyFrom(image, rect);
            for (const bool lanes : {true, false}) {
                // A switch shared by all grain calls, which the guard above sets back to true at
                // the end.
                FilmGrain::AllowGrainLanes(lanes);
                Image<float>& out = lanes ? runs : single;
                // Colour organisations take colour grain with seeds 8 and 108, grey ones grey
                // grain with seed 8.
                if (organization.colorChannels == 3)
                    FilmGrain::ApplyColorGrain(s, 8, 108, out, nullptr, nullptr);
                else
                    FilmGrain::ApplyGrayGrain(s, 8, out, nullptr);
            }
            for (int y = rect.top; y < rect.bottom; ++y)
                for (int x = rect.left; x < rect.right; ++x)
                    for (int c = 0; c < image.SamplesPerPixel(); ++c)
                        ASSERT_EQ(std::bit_cast<uint32_t>(runs.PixelAddress(x, y)[c]),
                                  std::bit_cast<uint32_t>(single.PixelAddress(x, y)[c]))
                            << organization.colorChannels << " " << roughness << " " << variation << " (" << x
                            << "," << y << ") " << c << " from " << image.PixelAddress(x, y)[0];
        }
    }
}

// Also the random hues of the grey patches depend only on the seed and the pixel's position.
TEST(FilmGrain, ColourGrainOfColouredAndGreyPixelsJoinsAcrossPieces)
{
    FilterParameters p = GrainParameters(100.0);
    p.SetParameter(Keys::CGgc, 60);
    const GrainSettings s = GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, 6000, 4000));
    const IntRect whole(0, 0, 140, 90);
    Image<float> reference = ColourPattern(whole);
    FilmGrain::ApplyColorGrain(s, 77, 177, reference, nullptr, nullptr);
    Image<float> pieces = ColourPattern(whole);
    // Cuts at x = 70 and y = 33 run through grey patches, so their hues must join across the cuts
    // as well.
    for (const IntRect piece : {IntRect(0, 0, 70, 90), IntRect(70, 0, 140, 33), IntRect(70, 33, 140, 90)}) {
        Image<float> view(pieces, piece);
        FilmGrain::ApplyColorGrain(s, 77, 177, view, nullptr, nullptr);
    }
    EXPECT_TRUE(SameSamples(pieces, reference, whole));
}

TEST(FilmGrain, TaskEntryPointsSeedFromThePipelineAndTheImageIndex)
{
    FilterParameters p = GrainParameters(100.0);
    p.SetParameter(Keys::CGgc, 50);
    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    record.documentArea = IntRect(0, 0, 6000, 4000);
    record.imageIndex = 2;
    ProgressRange range(nullptr, 0, 1);
    const IntRect rect(0, 0, 64, 32);

    // Black and white: pipeline seed + image index.
    Image<float> viaTask = GreyRamp(rect);
    BlackAndWhiteMainRenderStageTask<unsigned char>::ApplyGrain(&record, range, viaTask, nullptr);
    Image<float> direct = GreyRamp(rect);
    const GrainSettings s = GrainSettings::FromParameters(p, 1.0, record.documentArea);
    // The direct call uses seed 2, the image index alone, and inverse scale 1 over the record's
    // document area.
    FilmGrain::ApplyGrayGrain(s, 2, direct, nullptr);
    EXPECT_TRUE(SameSamples(viaTask, direct, rect));

    // Another image of the same run draws other grain.
    record.imageIndex = 3;
    Image<float> nextImage = GreyRamp(rect);
    BlackAndWhiteMainRenderStageTask<unsigned char>::ApplyGrain(&record, range, nextImage, nullptr);
    EXPECT_FALSE(SameSamples(nextImage, direct, rect));

    // Colour film: + 31 for the grain, + 101 for the hues of grey pixels.
    record.imageIndex = 2;
    Image<float> colourTask = ColourPattern(rect);
    ColorFilmMainRenderStageTask<unsigned char>::Grain(&record, range, colourTask, nullptr);
    Image<float> colourDirect = ColourPattern(rect);
    // Image index 2 plus the two offsets gives seeds 33 and 103.
    FilmGrain::ApplyColorGrain(s, 2 + 31, 2 + 101, colourDirect, nullptr, nullptr);
    EXPECT_TRUE(SameSamples(colourTask, colourDirect, rect));
}

}  // namespace
