// Tone lookup images: the identity ramp, interpolation at and beyond the ends, the builders of
// both filter modes with push processing, and which samples the apply functions touch.

#include "FilmLookSupport.h"

#include "filter/params/ToneCurve.h"
#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/ToneTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace filmlook;

namespace {

// Curve texts that the tests treat as identity curves: IdentityCurvesKeepTheRamp checks that they
// leave every table a plain ramp and that CanAffectInput reports false.
const QString kIdentityRGB = QStringLiteral("RGBCurve: 2 0 0 0 0 0 0 1 1");
const QString kIdentityRed = QStringLiteral("RedCurve: 2 0 0 0 0 0 0 1 1");
const QString kIdentityGreen = QStringLiteral("GreenCurve: 2 0 0 0 0 0 0 1 1");
const QString kIdentityBlue = QStringLiteral("BlueCurve: 2 0 0 0 0 0 0 1 1");

// Starts from the mode's defaults and replaces all four curve texts with identities and BWpu with
// 0, so each test's tables change only through what it sets on top.
FilterParameters IdentityCurves(int mode)
{
    FilterParameters p = DefaultParameters(mode);
    p.SetParameter(Keys::CErg, kIdentityRGB);
    p.SetParameter(Keys::CEre, kIdentityRed);
    p.SetParameter(Keys::CEgr, kIdentityGreen);
    p.SetParameter(Keys::CEbl, kIdentityBlue);
    p.SetParameter(Keys::BWpu, 0.0);
    return p;
}

// Builds a tone table the way each render stage task does. The record holds a pointer to the
// member p, so a copy of a LutBuild would still point at the original's parameters; the tests use
// each instance where it was made.
struct LutBuild
{
    // The pointer is taken in the body, after p has been copied from the argument.
    explicit LutBuild(const FilterParameters& parameters) : p(parameters) { record.filterParameters = &p; }

    // Makes a kEntryCount identity ramp in the grey table organisation and lets the
    // black-and-white task's ApplyCurve rewrite it in place, with a progress range that has no
    // reporter.
    std::shared_ptr<Image<float>> Gray()
    {
        auto lut = ColorLUT::GetImageForLUT(ColorLUT::GrayLUTOrganization(), ColorLUT::kEntryCount);
        ProgressRange range(nullptr, 0, 1);
        BlackAndWhiteMainRenderStageTask<unsigned char>::ApplyCurve(&record, range, *lut);
        return lut;
    }
    // The RGBA organisation loses its opacity in GetImageForLUT, so this table has three channels;
    // the colour film task's GammaAndCurve rewrites it in place.
    std::shared_ptr<Image<float>> Color()
    {
        auto lut = ColorLUT::GetImageForLUT(PixelOrganization::RGBA(), ColorLUT::kEntryCount);
        ProgressRange range(nullptr, 0, 1);
        ColorFilmMainRenderStageTask<unsigned char>::GammaAndCurve(&record, range, *lut);
        return lut;
    }

    FilterParameters p;
    RenderParameters<unsigned char> record;
};

// Tables are one pixel high, so entry i is pixel (i, 0).
float Entry(const Image<float>& lut, int i, int channel = 0)
{
    return lut.PixelAddress(i, 0)[channel];
}

// Exact float comparison against i/(width − 1); for example, entry 9999 of 10000 must be exactly
// 1.0.
bool IsRamp(const Image<float>& lut, int channel)
{
    for (int i = 0; i < lut.Width(); ++i)
        if (Entry(lut, i, channel) != static_cast<float>(i) / static_cast<float>(lut.Width() - 1))
            return false;
    return true;
}

}  // namespace

// GetImageForLUT returns an identity ramp one row high.
TEST(ColorLUT, IdentityImageLayout)
{
    auto gray = ColorLUT::GetImageForLUT(ColorLUT::GrayLUTOrganization(), 10000);
    EXPECT_EQ(gray->Rect(), IntRect(0, 0, 10000, 1));
    EXPECT_EQ(gray->Organization().colorSpace, PixelOrganization::kColorSpaceGray);
    EXPECT_EQ(gray->SamplesPerPixel(), 1);
    EXPECT_TRUE(IsRamp(*gray, 0));
    EXPECT_EQ(Entry(*gray, 9999), 1.0f);

    // From an organisation with opacity: the opacity is dropped.
    auto colour = ColorLUT::GetImageForLUT(PixelOrganization::RGBA(), 5);
    // RGBA in, three samples out; with 5 entries, entry 2 is 2/4 = 0.5 in each channel.
    EXPECT_FALSE(colour->HasOpacity());
    EXPECT_EQ(colour->SamplesPerPixel(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Entry(*colour, 2, k), 0.5f);
}

TEST(ColorLUT, InterpolationAtAndBeyondTheEnds)
{
    // A table 0.2, 0.6, 1.0 shows the ends apart from an identity.
    auto lut = ColorLUT::GetImageForLUT(ColorLUT::GrayLUTOrganization(), 3);
    // With 3 entries, one step is 0.5 of input. For example, 0.25 gives x = 0.5, halfway between
    // 0.2 and 0.6, which is 0.4.
    const float table[3] = {0.2f, 0.6f, 1.0f};
    for (int i = 0; i < 3; ++i)
        lut->PixelAddress(i, 0)[0] = table[i];
    struct Case
    {
        float in, out;
    };
    // −0.25 gives x = −0.5; the index truncates toward zero to 0, so the result is 0.2 +
    // (−0.5)·(0.6 − 0.2) = 0.0. At −0.5, x = −1 and both indices clamp to entry 0. At 1.5, x is
    // capped at 3 and both indices clamp to the last entry.
    const Case cases[] = {
        {0.0f, 0.2f},   {0.25f, 0.4f}, {0.5f, 0.6f},   {1.0f, 1.0f},
        {1.5f, 1.0f},   // above 1: the last entry
        {-0.5f, 0.2f},  // at or below −1/(n − 1): the first entry
        {-0.25f, 0.0f}, // between: extrapolated from the first two entries
    };
    // One pixel for each case, in the order of cases.
    Image<float> target(ColorLUT::GrayLUTOrganization(), IntRect(0, 0, 7, 1));
    for (int i = 0; i < 7; ++i)
        target.PixelAddress(i, 0)[0] = cases[i].in;
    ColorLUT::ApplyLUT1ToImage(*lut, target);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(target.PixelAddress(i, 0)[0], cases[i].out, 1e-6) << "input " << cases[i].in;

    // The 10000-entry identity: −0.00005 lies below the first entry by about half a step.
    auto identity = ColorLUT::GetImageForLUT(ColorLUT::GrayLUTOrganization(), ColorLUT::kEntryCount);
    // −0.00005·9999 ≈ −0.49995, extrapolated from entries 0 and 1/9999, gives about −0.5/9999.
    // 0.99995 lands at 9998.5, which interpolates back to itself. 1.5 saturates to the exact last
    // entry, hence EXPECT_EQ.
    Image<float> values = FloatImage(ColorLUT::GrayLUTOrganization(), IntRect(0, 0, 5, 1),
                                     {-0.00005f, 0.0f, 0.123456f, 0.99995f, 1.5f});
    ColorLUT::ApplyLUT1ToImage(*identity, values);
    EXPECT_NEAR(values.PixelAddress(0, 0)[0], -0.5f / 9999.0f, 1e-7);
    EXPECT_NEAR(values.PixelAddress(1, 0)[0], 0.0f, 1e-7);
    EXPECT_NEAR(values.PixelAddress(2, 0)[0], 0.123456f, 1e-6);
    EXPECT_NEAR(values.PixelAddress(3, 0)[0], 0.99995f, 1e-6);
    EXPECT_EQ(values.PixelAddress(4, 0)[0], 1.0f);
}

TEST(ColorLUT, ApplyTouchesOnlyTheColourSamples)
{
    // Two entries per channel, entry 0 left at 0, so an input of 1.0 maps to 0.25, 0.5 and 0.75 in
    // channels 0, 1 and 2.
    auto lut = ColorLUT::GetImageForLUT(PixelOrganization::RGB(), 2);
    // Channel k maps v to v·(k + 1)/4: different per channel.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            lut->PixelAddress(i, 0)[k] = static_cast<float>(i) * static_cast<float>(k + 1) / 4.0f;

    // Opacity last.
    Image<float> rgba = FloatImage(PixelOrganization::RGBA(), IntRect(3, 4, 4, 5), {1.0f, 1.0f, 1.0f, 0.7f});
    ColorLUT::ApplyLUT3ToImage(*lut, rgba);
    EXPECT_FLOAT_EQ(rgba.PixelAddress(3, 4)[0], 0.25f);
    EXPECT_FLOAT_EQ(rgba.PixelAddress(3, 4)[1], 0.5f);
    EXPECT_FLOAT_EQ(rgba.PixelAddress(3, 4)[2], 0.75f);
    EXPECT_FLOAT_EQ(rgba.PixelAddress(3, 4)[3], 0.7f);

    // Opacity first: the colour samples are found behind it.
    const PixelOrganization argb(PixelOrganization::kColorSpaceRGB, 3, true, PixelOrganization::kOpacityStraight, 0);
    Image<float> first = FloatImage(argb, IntRect(0, 0, 1, 1), {0.7f, 1.0f, 1.0f, 1.0f});
    ColorLUT::ApplyLUT3ToImage(*lut, first);
    EXPECT_FLOAT_EQ(first.PixelAddress(0, 0)[0], 0.7f);
    EXPECT_FLOAT_EQ(first.PixelAddress(0, 0)[1], 0.25f);
    EXPECT_FLOAT_EQ(first.PixelAddress(0, 0)[3], 0.75f);

    // Grey with opacity through a one-channel table: only the grey sample.
    auto half = ColorLUT::GetImageForLUT(ColorLUT::GrayLUTOrganization(), 2);
    half->PixelAddress(1, 0)[0] = 0.5f;
    Image<float> grayAlpha = FloatImage(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, true),
                                        IntRect(0, 0, 1, 1), {1.0f, 0.9f});
    ColorLUT::ApplyLUT1ToImage(*half, grayAlpha);
    EXPECT_FLOAT_EQ(grayAlpha.PixelAddress(0, 0)[0], 0.5f);
    EXPECT_FLOAT_EQ(grayAlpha.PixelAddress(0, 0)[1], 0.9f);

    // An empty target is left alone (and nothing is read from it).
    Image<float> empty(PixelOrganization::RGB(), IntRect());
    ColorLUT::ApplyLUT3ToImage(*lut, empty);
}

// Compares ApplyLUT3ToImage, bit for bit, with a scalar reference over special floats, dense
// levels and points next to entry boundaries.
TEST(ColorLUT, LookUpInRunsGivesThePlainInterpolationBitForBit)
{
    // The plain interpolation, one sample at a time, with the indices clamped into the table.
    auto plain = [](const std::vector<float>& table, float v) {
        // NaN fails v == v and passes through unchanged.
        if (!(v == v))
            return v;
        const int last = static_cast<int>(table.size()) - 1;
        float x = v * static_cast<float>(last);
        // Limits x to [−1, last + 1]; −inf and −1e30 fail x > −1 and become −1, while +inf and
        // large values are capped, so the int cast below stays in range.
        x = x > -1.0f ? std::min(x, static_cast<float>(last) + 1.0f) : -1.0f;
        // The cast truncates toward zero, so any x in (−1, 0) uses entries 0 and 1 and
        // extrapolates; x = last + 1 clamps both indices to the last entry.
        const int i = static_cast<int>(x);
        const float lo = table[static_cast<size_t>(std::clamp(i, 0, last))];
        const float hi = table[static_cast<size_t>(std::clamp(i + 1, 0, last))];
        return lo + (x - static_cast<float>(i)) * (hi - lo);
    };

    // Edge values: signed zeros, infinities, denormals, the neighbours of 1, and the points just
    // around −1/9999.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f, inf, -inf, 1e30f, -1e30f,
                                  std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                  1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1.5f, 2.0f, -0.5f,
                                  -1.0f, -0.00005f, -0.0001f, -0.00010001f};
    // Every third 16-bit level and every 8-bit level, then each 37th grid point of a 10000-entry
    // table shifted by ±1e-6, so that index boundaries are crossed.
    for (int level = 0; level < 65536; level += 3)
        samples.push_back(level / 65535.0f);
    for (int level = 0; level < 256; ++level)
        samples.push_back(level / 255.0f);
    for (int step = 0; step <= 9999; step += 37)
        for (float d : {-1e-6f, 0.0f, 1e-6f})
            samples.push_back(static_cast<float>(step) / 9999.0f + d);

    // One entry makes last = 0; two and three entries test the smallest tables; kEntryCount is the
    // production size.
    for (int entries : {1, 2, 3, ColorLUT::kEntryCount}) {
        // Tables that are not ramps: a curve with wiggles and a step, so any misplaced entry shows.
        auto lut = ColorLUT::GetImageForLUT(PixelOrganization::RGB(), entries);
        std::vector<float> tables[3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < entries; ++i) {
                // max(1, …) avoids dividing by zero when there is a single entry, giving t = 0.
                const float t = static_cast<float>(i) / static_cast<float>(std::max(1, entries - 1));
                // A per-channel quadratic plus a sine wiggle plus a bump at every i with i % 97 ==
                // 5, so no two neighbouring entries or channels are alike.
                const float value = t * t * (k + 1) * 0.3f + 0.05f * std::sin(37.0f * t + k) + (i % 97 == 5 ? 0.1f : 0.0f);
                lut->PixelAddress(i, 0)[k] = value;
                tables[k].push_back(value);
            }
        // Three, four and five samples a pixel (the last: four colour channels and opacity, of
        // which the table maps the first three), wider than one run.
        for (const PixelOrganization& organization :
             {PixelOrganization::RGB(), PixelOrganization::RGBA(),
              PixelOrganization(PixelOrganization::kColorSpaceAny, 4, true)}) {
            const int width = 301;
            // Rounds up so every sample fits.
            const int height = static_cast<int>((samples.size() + width - 1) / width);
            Image<float> image(organization, IntRect(0, 0, width, height));
            const int step = image.PixelStep();
            // The strides 7 and 5 spread the sample list across pixels and channels, wrapping
            // modulo its size, so one pixel's channels hold different inputs.
            for (int i = 0; i < width * height; ++i) {
                float* px = image.PixelAddress(i % width, i / width);
                for (int k = 0; k < step; ++k)
                    px[k] = samples[(static_cast<size_t>(i) * 7 + static_cast<size_t>(k) * 5) % samples.size()];
            }
            // A copy of the inputs, kept to compute the expected values after the image is
            // overwritten.
            Image<float> original(organization, image.Rect());
            original.CopyFrom(image, image.Rect());
            ColorLUT::ApplyLUT3ToImage(*lut, image);
            int mismatches = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < step; ++k) {
                        const float in = original.PixelAddress(x, y)[k];
                        // Samples from index 3 on (the opacity, or the fourth channel) must come
                        // out unchanged.
                        const float expected = k < 3 ? plain(tables[k], in) : in;
                        const float got = image.PixelAddress(x, y)[k];
                        // memcmp tells NaN payloads and −0.0 from 0.0 apart; only the first four
                        // mismatches are reported, but all of them are counted.
                        if (std::memcmp(&got, &expected, sizeof got) != 0 && ++mismatches < 5)
                            ADD_FAILURE() << entries << " entries, step " << step << ", sample " << in
                                          << " channel " << k << ": " << got << " vs " << expected;
                    }
            EXPECT_EQ(mismatches, 0) << entries << " entries, step " << step;
        }
    }
}

TEST(ToneCurveTables, IdentityCurvesKeepTheRamp)
{
    LutBuild build(IdentityCurves(Keys::l4bw));
    // CanAffectInput is false for the identity texts, and both builders leave their ramps exact.
    EXPECT_FALSE(GetToneCurve(build.p).CanAffectInput());
    EXPECT_TRUE(IsRamp(*build.Gray(), 0));
    auto colour = build.Color();
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(IsRamp(*colour, k));

    // Missing channel texts and texts without their prefix count as the identity too.
    FilterParameters missing = IdentityCurves(Keys::l4bw);
    // With the red text removed and the green text carrying the red prefix, the curve must still
    // count as the identity.
    missing.remove(Keys::CEre);
    missing.SetParameter(Keys::CEgr, QStringLiteral("RedCurve: 2 0 0 0 0 0 1 1 0"));
    EXPECT_FALSE(GetToneCurve(missing).CanAffectInput());
}

TEST(ToneCurveTables, PushProcessingRaisesTheRGBContrast)
{
    // The reference is a default curve with full RGB contrast, which push 3 is expected to match.
    ToneCurve full;
    full.SetContrast(ToneCurve::RGBChannel, 1.0f);
    struct Case
    {
        const char* what;
        QString rgb;
        double push;
    };
    const Case cases[] = {
        {"push 3 adds exactly 1", kIdentityRGB, 3.0},
        {"0.5 + 1 is clamped to 1", QStringLiteral("RGBCurve: 2 0 0.5 0 0 0 0 1 1"), 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters p = IdentityCurves(Keys::l4bw);
        p.SetParameter(Keys::CErg, c.rgb);
        p.SetParameter(Keys::BWpu, c.push);
        LutBuild build(p);
        auto gray = build.Gray();
        for (int i : {0, 1000, 2500, 5000, 7777, 9999}) {
            const float x = static_cast<float>(i) / 9999.0f;
            // Entry i corresponds to input i/9999, the spacing of a kEntryCount table.
            EXPECT_NEAR(Entry(*gray, i), full.Sample(ToneCurve::RGBChannel, x), 1e-6) << "entry " << i;
        }
        // More contrast through the middle pushes the quarter tone below its identity value.
        EXPECT_LT(Entry(*gray, 2500), 0.25f);  // steeper middle: darker quarter tones
    }
}

TEST(ToneCurveTables, ChannelCurvesByMode)
{
    const QString greenLift = QStringLiteral("GreenCurve: 3 0 0 0 0 0 0 0.5 0.7 1 1");
    // Black and white samples only the RGB channel: a changed red curve leaves the ramp.
    FilterParameters redOnly = IdentityCurves(Keys::l4bw);
    // The red curve alone makes CanAffectInput true, yet the black-and-white table stays a ramp
    // because only the RGB channel is sampled.
    redOnly.SetParameter(Keys::CEre, QStringLiteral("RedCurve: 3 0 0 0 0 0 0 0.5 0.2 1 1"));
    EXPECT_TRUE(GetToneCurve(redOnly).CanAffectInput());
    EXPECT_TRUE(IsRamp(*LutBuild(redOnly).Gray(), 0));

    // Colour film: a green curve changes only the green channel of the table.
    FilterParameters green = IdentityCurves(Keys::l4cf);
    green.SetParameter(Keys::CEgr, greenLift);
    auto colour = LutBuild(green).Color();
    EXPECT_TRUE(IsRamp(*colour, 0));
    EXPECT_TRUE(IsRamp(*colour, 2));
    EXPECT_FALSE(IsRamp(*colour, 1));
    // Entry 5000 is input ≈ 0.50005, where the green curve gives about 0.7.
    EXPECT_NEAR(Entry(*colour, 5000, 1), 0.7f, 1e-3);

    // The colour curves act before the RGB curve: green 0.5 -> 0.7 -> RGB curve at 0.7.
    green.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 3 0 0 0 0 0 0 0.7 0.9 1 1"));
    // Samples green first and then RGB, in the order the colour table is expected to apply them.
    ToneCurve reference = GetToneCurve(green);
    const float x = 5000.0f / 9999.0f;
    const float expected = reference.Sample(ToneCurve::RGBChannel, reference.Sample(ToneCurve::GreenChannel, x));
    EXPECT_NEAR(Entry(*LutBuild(green).Color(), 5000, 1), expected, 1e-6);
}

TEST(ToneCurveTables, ASeparateSourceGivesTheTableBuiltInPlace)
{
    // The setup task builds in place; a table built from a ramp of its own holds the same bits,
    // including the identity, where nothing is computed.
    FilterParameters lifted = IdentityCurves(Keys::l4cf);
    lifted.SetParameter(Keys::CEgr, QStringLiteral("GreenCurve: 3 0 0 0 0 0 0 0.5 0.7 1 1"));
    lifted.SetParameter(Keys::BWpu, 1.5);
    struct Case
    {
        const char* what;
        FilterParameters parameters;
        bool colorTable;
    };
    const Case cases[] = {
        {"grey table", lifted, false},
        {"colour table", lifted, true},
        {"identity grey table", IdentityCurves(Keys::l4bw), false},
        {"identity colour table", IdentityCurves(Keys::l4cf), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings are taken from the parameters and then colorTable is forced, so one parameter
        // set yields both table kinds.
        ToneTableSettings settings = ToneTableSettings::FromParameters(c.parameters);
        settings.colorTable = c.colorTable;
        const PixelOrganization organization =
            c.colorTable ? PixelOrganization::RGBA() : ColorLUT::GrayLUTOrganization();
        auto inPlace = ColorLUT::GetImageForLUT(organization, 1000);
        const auto ramp = ColorLUT::GetImageForLUT(organization, 1000);
        // A target filled with −1, so any entry Apply fails to write shows up as a mismatch.
        Image<float> table(ramp->Organization(), ramp->Rect());
        table.Fill(-1.0f, table.Rect());
        RenderRecord record;
        // The same image serves as both source and target: the in-place build.
        Apply(settings, TwoImageView{*inPlace, *inPlace}, record, nullptr, nullptr);
        // A separate ramp as the source and the −1-filled image as the target.
        Apply(settings, TwoImageView{*ramp, table}, record, nullptr, nullptr);
        for (int i = 0; i < 1000; ++i)
            for (int k = 0; k < table.ColorChannels(); ++k)
                ASSERT_EQ(Entry(table, i, k), Entry(*inPlace, i, k)) << "entry " << i << " channel " << k;
    }
}

TEST(ToneCurveTables, BuildersStopOnAbort)
{
    // Reports an abort on every test and throws RenderAbortException from TestThrow.
    struct Abort : AbortTester
    {
        bool Test() const override { return true; }
        void TestThrow() const override { throw RenderAbortException(); }
    } abort;
    FilterParameters p = IdentityCurves(Keys::l4bw);
    p.SetParameter(Keys::BWpu, 1.0);
    LutBuild build(p);
    // Set on the shared record, so both builders see it; BWpu is 1, and each builder is expected
    // to throw rather than return a table.
    build.record.abortTester = &abort;
    EXPECT_THROW(build.Gray(), RenderAbortException);
    EXPECT_THROW(build.Color(), RenderAbortException);
}
