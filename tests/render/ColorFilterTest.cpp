// The colour filter pass of both modes, the saturation by tone and hue, the hue components and
// the channel-mixer grey conversion.

#include "FilmLookSupport.h"

#include "render/ColorFilter.h"
#include "render/FilmSimulatorUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace filmlook;

namespace {

struct Pass
{
    explicit Pass(int mode) : p(DefaultParameters(mode))
    {
        p.SetParameter(Keys::CFfd, 0);
        p.SetParameter(Keys::CFwa, 0);
        record.filterParameters = &p;
    }

    // The pixels after the filter pass (RGBA, opacity 0.5 on every pixel).
    std::vector<std::array<float, 3>> Filter(const std::vector<std::array<float, 3>>& pixels)
    {
        std::vector<float> samples;
        for (const auto& px : pixels)
            samples.insert(samples.end(), {px[0], px[1], px[2], 0.5f});
        Image<float> image =
            FloatImage(PixelOrganization::RGBA(), IntRect(0, 0, static_cast<int>(pixels.size()), 1), samples);
        ProgressRange range(nullptr, 0, 1);
        ColorFilter(&record, range, image);
        std::vector<std::array<float, 3>> out;
        for (int i = 0; i < image.Width(); ++i) {
            const float* s = image.PixelAddress(i, 0);
            EXPECT_EQ(s[3], 0.5f) << "opacity changed";
            out.push_back({s[0], s[1], s[2]});
        }
        return out;
    }

    std::vector<float> Gray(const std::vector<std::array<float, 3>>& pixels)
    {
        std::vector<float> samples;
        for (const auto& px : pixels)
            samples.insert(samples.end(), {px[0], px[1], px[2], 0.25f});
        const IntRect rect(10, 20, 10 + static_cast<int>(pixels.size()), 21);
        Image<float> color = FloatImage(PixelOrganization::RGBA(), rect, samples);
        Image<float> gray(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, true), rect);
        gray.Fill(-1.0f, rect);
        ProgressRange range(nullptr, 0, 1);
        ConvertToGray6Channels(&record, range, color, gray);
        std::vector<float> out;
        for (int x = rect.left; x < rect.right; ++x) {
            EXPECT_EQ(gray.PixelAddress(x, 20)[1], 0.25f) << "opacity not copied";
            out.push_back(gray.PixelAddress(x, 20)[0]);
        }
        return out;
    }

    FilterParameters p;
    RenderParameters<unsigned char> record;
};

float Luma(const std::array<float, 3>& p)
{
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

void ExpectPixel(const std::array<float, 3>& actual, const std::array<float, 3>& expected, float tolerance = 1e-5f)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "channel " << k;
}

const std::vector<std::array<float, 3>> kSamples = {
    {0.2f, 0.4f, 0.9f}, {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.8f, 0.1f}, {0.0f, 0.0f, 0.0f},
};

}  // namespace

TEST(ColorFilter, NeutralPassesLeavePixelsAlone)
{
    Pass bw(Keys::l4bw);
    auto out = bw.Filter(kSamples);
    for (size_t i = 0; i < kSamples.size(); ++i)
        ExpectPixel(out[i], kSamples[i], 0.0f);

    // Colour film with every saturation key at 0: in-range pixels stay; a pixel with a channel
    // above 1 is pulled towards its mean until that channel is 1.
    Pass colour(Keys::l4cf);
    auto film = colour.Filter({kSamples[0], kSamples[3], {1.2f, 0.5f, 0.4f}});
    ExpectPixel(film[0], kSamples[0]);
    ExpectPixel(film[1], kSamples[3]);
    ExpectPixel(film[2], {1.0f, 0.58f, 0.52f});
}

TEST(ColorFilter, NeutralSaturationStillCleansOddSamples)
{
    // At identity factors only pixels with a sample outside +0 .. 1 are computed: −0 must still
    // become +0, NaN 0, and a sample a hair above 1 must be pulled in; in-range pixels keep
    // their bits, denormals included.
    Pass colour(Keys::l4cf);
    const float above = std::nextafter(1.0f, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto out = colour.Filter({{-0.0f, 0.5f, 0.5f}, {nan, 0.5f, 0.25f}, {above, 0.5f, 0.5f}, {1e-40f, 0.3f, 1.0f}});
    EXPECT_EQ(out[0][0], 0.0f);
    EXPECT_FALSE(std::signbit(out[0][0]));
    EXPECT_EQ(out[0][1], 0.5f);
    EXPECT_EQ(out[1][0], 0.0f);
    EXPECT_EQ(out[1][1], 0.5f);
    EXPECT_EQ(out[1][2], 0.25f);
    EXPECT_LE(out[2][0], 1.0f);
    EXPECT_EQ(out[3][0], 1e-40f);
    EXPECT_EQ(out[3][1], 0.3f);
    EXPECT_EQ(out[3][2], 1.0f);
}

TEST(ColorFilter, SaturationAtMinusHundredGivesTheMean)
{
    Pass colour(Keys::l4cf);
    for (int key : {Keys::CFsb, Keys::CSbr, Keys::CSbg, Keys::CSbb})
        colour.p.SetParameter(key, -100);
    auto out = colour.Filter(kSamples);
    for (size_t i = 0; i < kSamples.size(); ++i) {
        const float mean = (kSamples[i][0] + kSamples[i][1] + kSamples[i][2]) / 3.0f;
        ExpectPixel(out[i], {mean, mean, mean});
    }
    // A positive master saturation spreads the channels, within the unit range.
    Pass more(Keys::l4cf);
    more.p.SetParameter(Keys::CFsb, 50);
    auto spread = more.Filter({{0.4f, 0.5f, 0.6f}});
    EXPECT_LT(spread[0][0], 0.4f);
    EXPECT_GT(spread[0][2], 0.6f);
}

TEST(ColorFilter, WarmingAndCooling)
{
    const std::array<float, 3> cooling = {191 / 255.0f, 243 / 255.0f, 1.0f};
    const std::array<float, 3> warming = {1.0f, 228 / 255.0f, 191 / 255.0f};
    for (int mode : {Keys::l4cf, Keys::l4bw}) {
        SCOPED_TRACE(KeyToText(mode).toStdString());
        Pass full(mode);
        full.p.SetParameter(Keys::CFpb, false);
        full.p.SetParameter(Keys::CFwa, -100);
        ExpectPixel(full.Filter({{1, 1, 1}})[0], cooling);
        full.p.SetParameter(Keys::CFwa, 100);
        ExpectPixel(full.Filter({{1, 1, 1}})[0], warming);
        full.p.SetParameter(Keys::CFwa, 50);  // half way to the tint
        ExpectPixel(full.Filter({{1, 1, 1}})[0], {1.0f, (1 + 228 / 255.0f) / 2, (1 + 191 / 255.0f) / 2});
    }
    // Black and white with preserve brightness: the density is the blend, so at density 0 a
    // tint changes nothing.
    Pass preserved(Keys::l4bw);
    preserved.p.SetParameter(Keys::CFpb, true);
    preserved.p.SetParameter(Keys::CFwa, -100);
    auto out = preserved.Filter(kSamples);
    for (size_t i = 0; i < kSamples.size(); ++i)
        ExpectPixel(out[i], kSamples[i], 0.0f);
}

TEST(ColorFilter, DensityWithoutPreserveBrightness)
{
    // Filter colour "RGB: 255 132 0 " at density 100 multiplies by the colour; at 50 by halfway.
    for (int mode : {Keys::l4cf, Keys::l4bw}) {
        Pass pass(mode);
        pass.p.SetParameter(Keys::CFpb, false);
        pass.p.SetParameter(Keys::CFfd, 100);
        ExpectPixel(pass.Filter({{0.5f, 0.5f, 0.5f}})[0], {0.5f, 0.5f * 132 / 255.0f, 0.0f});
        pass.p.SetParameter(Keys::CFfd, 50);
        ExpectPixel(pass.Filter({{0.5f, 0.5f, 0.5f}})[0], {0.5f, 0.25f * (1 + 132 / 255.0f), 0.25f});
    }
}

TEST(ColorFilter, PreserveBrightnessInColourFilm)
{
    Pass pass(Keys::l4cf);
    pass.p.SetParameter(Keys::CFpb, true);
    pass.p.SetParameter(Keys::CFfd, 100);
    // A pale filter: the gain needed stays below 1.5, the luma is restored exactly.
    pass.p.SetParameter(Keys::CFfc, QStringLiteral("RGB: 255 200 150 "));
    const std::array<float, 3> grey = {0.4f, 0.4f, 0.4f};
    auto pale = pass.Filter({grey})[0];
    EXPECT_NEAR(Luma(pale), 0.4f, 1e-5);
    EXPECT_GT(pale[0], pale[1]);
    EXPECT_GT(pale[1], pale[2]);
    // A strong orange filter needs more than 1.5: the filter is weakened so that the gain of 1.5
    // still restores the luma.
    pass.p.SetParameter(Keys::CFfc, QStringLiteral("RGB: 255 132 0 "));
    auto strong = pass.Filter({grey})[0];
    EXPECT_NEAR(Luma(strong), 0.4f, 1e-5);
    EXPECT_NEAR(strong[0], 0.6f, 1e-5);
    // Near white the gain is limited so that no channel passes 1, and the filter is weakened
    // further to make up for it.
    auto bright = pass.Filter({{0.95f, 0.95f, 0.95f}})[0];
    EXPECT_NEAR(bright[0], 1.0f, 1e-5);
    EXPECT_NEAR(Luma(bright), 0.95f, 1e-5);
    EXPECT_GT(bright[1], strong[1]);
}

TEST(ColorFilter, PreserveBrightnessInBlackAndWhite)
{
    Pass pass(Keys::l4bw);
    pass.p.SetParameter(Keys::CFpb, true);
    pass.p.SetParameter(Keys::CFfd, 100);
    pass.p.SetParameter(Keys::CFfc, QStringLiteral("RGB: 255 0 0 "));
    // Red filter on pure red: S = (1,0,0), T = 0 -> U = 1 -> v = m_S = 1 on every channel.
    ExpectPixel(pass.Filter({{1, 0, 0}})[0], {1, 1, 1});
    // Red filter on pure blue: nothing passes (m_S = 0): black.
    ExpectPixel(pass.Filter({{0, 0, 1}})[0], {0, 0, 0});
    // Density 50 blends half way.
    pass.p.SetParameter(Keys::CFfd, 50);
    ExpectPixel(pass.Filter({{0, 0, 1}})[0], {0, 0, 0.5f});
}

TEST(FilmSimulatorUtils, ColourComponentsBySextant)
{
    struct Case
    {
        std::array<float, 3> rgb;
        float value, components[6];  // reds, yellows, greens, cyans, blues, magentas
    };
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, 1.0f, {1, 0, 0, 0, 0, 0}},
        {{1.0f, 0.5f, 0.0f}, 1.0f, {0.5f, 0.5f, 0, 0, 0, 0}},
        {{0.5f, 1.0f, 0.0f}, 1.0f, {0, 0.5f, 0.5f, 0, 0, 0}},
        {{0.0f, 1.0f, 0.5f}, 1.0f, {0, 0, 0.5f, 0.5f, 0, 0}},
        {{0.0f, 0.5f, 1.0f}, 1.0f, {0, 0, 0, 0.5f, 0.5f, 0}},
        {{0.5f, 0.0f, 1.0f}, 1.0f, {0, 0, 0, 0, 0.5f, 0.5f}},
        {{1.0f, 0.0f, 0.5f}, 1.0f, {0.5f, 0, 0, 0, 0, 0.5f}},
        {{0.3f, 0.3f, 0.3f}, 0.3f, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        float value, out[6];
        FilmSimulatorUtils::GetColorComponents(c.rgb.data(), value, out[0], out[1], out[2], out[3], out[4], out[5]);
        EXPECT_FLOAT_EQ(value, c.value);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(out[k], c.components[k], 1e-6) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2] << " #" << k;
    }
}

TEST(FilmSimulatorUtils, BiasCurve)
{
    for (float b : {0.3f, 0.6f, 0.7f}) {
        BiasCurve bias(b);
        EXPECT_FALSE(bias.IsIdentity());
        EXPECT_NEAR(bias(0.0f), 0.0f, 1e-6);
        EXPECT_NEAR(bias(0.5f), b, 1e-6);
        EXPECT_NEAR(bias(1.0f), 1.0f, 1e-6);
    }
    BiasCurve identity(0.500001f);
    EXPECT_TRUE(identity.IsIdentity());
    EXPECT_EQ(identity(0.3f), 0.3f);
}

TEST(ChannelMixer, DefaultMixerGreyLevels)
{
    Pass pass(Keys::l4bw);
    pass.p.SetParameter(Keys::BWcc, QStringLiteral("0 40 -10 0 -40 10"));
    pass.p.SetParameter(Keys::IRco, 0);
    auto grey = pass.Gray({{1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0.37f, 0.37f, 0.37f}, {0, 0, 0}, {1, 1, 1}});
    EXPECT_NEAR(grey[0], 0.5f, 1e-6);
    EXPECT_NEAR(grey[1], 0.9f, 1e-6);
    EXPECT_NEAR(grey[2], 0.1f, 1e-6);
    EXPECT_NEAR(grey[3], 0.37f, 1e-6);
    EXPECT_EQ(grey[4], 0.0f);
    EXPECT_EQ(grey[5], 1.0f);
}

TEST(ChannelMixer, WeightsAndBadTexts)
{
    struct Case
    {
        const char* text;
        float red, green, blue;
    };
    const Case cases[] = {
        {"50 0 0 0 0 0", 1.0f, 0.5f, 0.5f},    // +50: as bright as its largest channel
        {"-50 0 -50 0 0 0", 0.0f, 0.0f, 0.5f}, // −50: as dark as its smallest
        {"0 0 0 0 0 0", 0.5f, 0.5f, 0.5f},     // 0: the mean of largest and smallest
        // Not six words: the default mixer.
        {"50 0 0 0 0", 0.5f, 0.4f, 0.1f},
        {"50 0 0 0 0 0 0", 0.5f, 0.4f, 0.1f},
        {"", 0.5f, 0.4f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pass pass(Keys::l4bw);
        pass.p.SetParameter(Keys::BWcc, QString::fromLatin1(c.text));
        auto grey = pass.Gray({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        EXPECT_NEAR(grey[0], c.red, 1e-6);
        EXPECT_NEAR(grey[1], c.green, 1e-6);
        EXPECT_NEAR(grey[2], c.blue, 1e-6);
    }
}

TEST(ChannelMixer, ColourContrastDarkensSkiesAndBrightensFoliage)
{
    const std::array<float, 3> sky = {0.3f, 0.5f, 0.9f};     // hue about 0.6
    const std::array<float, 3> foliage = {0.3f, 0.7f, 0.2f}; // hue about 0.3
    const std::array<float, 3> red = {0.8f, 0.2f, 0.1f};
    Pass flat(Keys::l4bw);
    flat.p.SetParameter(Keys::IRco, 0);
    Pass contrast(Keys::l4bw);
    contrast.p.SetParameter(Keys::IRco, 100);
    auto a = flat.Gray({sky, foliage, red, {0.4f, 0.4f, 0.4f}});
    auto b = contrast.Gray({sky, foliage, red, {0.4f, 0.4f, 0.4f}});
    EXPECT_LT(b[0], a[0]);
    EXPECT_GT(b[1], a[1]);
    EXPECT_FLOAT_EQ(b[2], a[2]);  // red is in neither window
    EXPECT_FLOAT_EQ(b[3], 0.4f);  // grey has no saturation
}

TEST(ChannelMixer, WritesOnlyTheOverlap)
{
    Pass pass(Keys::l4bw);
    Image<float> color = FloatImage(PixelOrganization::RGB(), IntRect(0, 0, 2, 1), {1, 0, 0, 0, 0, 1});
    Image<float> gray(PixelOrganization::GrayFloat(), IntRect(1, 0, 3, 1));
    gray.Fill(-1.0f, gray.Rect());
    ProgressRange range(nullptr, 0, 1);
    ConvertToGray6Channels(&pass.record, range, color, gray);
    EXPECT_NEAR(gray.PixelAddress(1, 0)[0], 0.1f, 1e-6);
    EXPECT_EQ(gray.PixelAddress(2, 0)[0], -1.0f);
}

TEST(FilmSimulatorUtils, NaNSamplesComeOutAsZero)
{
    // The saturation scale and the colour filter clamp a NaN sample to 0 (a clamp that let NaN
    // through would hand it on to the integer conversion).
    const float nan = std::nanf("");
    // A factor of 1 only clamps; any other factor works from the mean, which the NaN spoils.
    const struct
    {
        float factor;
        float out[3];
    } rows[] = {{1.0f, {0.0f, 0.25f, 0.75f}}, {0.5f, {0.0f, 0.0f, 0.0f}}, {2.0f, {0.0f, 0.0f, 0.0f}}};
    for (const auto& row : rows) {
        float rgb[3] = {nan, 0.25f, 0.75f};
        FilmSimulatorUtils::ScaleSaturationFloat(row.factor, rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rgb[k], row.out[k]) << "factor " << row.factor << " channel " << k;
    }

    Pass colour(Keys::l4cf);
    colour.p.SetParameter(Keys::CFfd, 40);
    colour.p.SetParameter(Keys::CFsb, 30);
    const auto out = colour.Filter({{nan, nan, nan}});
    for (float v : out[0])
        EXPECT_EQ(v, 0.0f);
}

TEST(ColorFilter, SaturationRunsGiveThePerPixelBits)
{
    // Samples where the saturation's ramps, hue sectors, ties and limits turn, as all triples.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float samples[] = {nan,  -0.0f, 0.0f, tiny,        -tiny, 1e-7f, 1.0f / 255.0f, 0.2f, 0.19999999f,
                             0.4f, 0.5f,  0.6f, 0.60000002f, 0.8f,  1.0f,  0.99999994f,   1.0000001f,
                             1.5f, -0.3f, std::numeric_limits<float>::infinity()};
    std::vector<std::array<float, 3>> pixels;
    for (float a : samples)
        for (float b : samples)
            for (float c : samples)
                pixels.push_back({a, b, c});
    for (int level = 0; level < 65536; level += 97)
        pixels.push_back({level / 65535.0f, (65535 - level) / 65535.0f, ((level * 7) % 65536) / 65535.0f});
    for (int level = 0; level < 256; level += 5)
        pixels.push_back({level / 255.0f, ((level * 3) % 256) / 255.0f, ((level * 11) % 256) / 255.0f});

    auto factors = [](float master, float red, float yellow, float green, float cyan, float blue, float magenta,
                      float shadow, float midtone, float highlight) {
        ColorPassRows::SaturationConstants f;
        f.master = master;
        f.red = red;
        f.yellow = yellow;
        f.green = green;
        f.cyan = cyan;
        f.blue = blue;
        f.magenta = magenta;
        f.shadow = shadow;
        f.midtone = midtone;
        f.highlight = highlight;
        return f;
    };
    const ColorPassRows::SaturationConstants sets[] = {
        factors(1.3f, 0.5f, 1.2f, 0.8f, 1.5f, 0.0f, 2.0f, 0.3f, -0.2f, 0.4f),
        factors(1.1f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f),
        factors(0.0f, 1.4f, 0.6f, 1.0f, 1.0f, 1.9f, 0.1f, -1.0f, 1.0f, -0.5f),
        factors(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f),
        factors(2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, -2.0f, 0.0f),
    };
    for (const ColorPassRows::SaturationConstants& f : sets) {
        std::vector<float> r, g, b;
        int mismatches = 0;
        for (size_t start = 0; start < pixels.size(); start += ColorPassRows::kRun) {
            const int n = static_cast<int>(std::min<size_t>(ColorPassRows::kRun, pixels.size() - start));
            r.assign(n, 0.0f);
            g.assign(n, 0.0f);
            b.assign(n, 0.0f);
            for (int i = 0; i < n; ++i) {
                r[i] = pixels[start + i][0];
                g[i] = pixels[start + i][1];
                b[i] = pixels[start + i][2];
            }
            ColorPassRows::ScaleSaturationRun(f, r.data(), g.data(), b.data(), n);
            for (int i = 0; i < n; ++i) {
                std::array<float, 3> expected = pixels[start + i];
                ScaleSaturationByToneAndHue(f, expected.data());
                const float got[3] = {r[i], g[i], b[i]};
                for (int k = 0; k < 3; ++k)
                    if (std::memcmp(&got[k], &expected[k], sizeof(float)) != 0 && ++mismatches < 5)
                        ADD_FAILURE() << "pixel " << pixels[start + i][0] << " " << pixels[start + i][1] << " "
                                      << pixels[start + i][2] << " channel " << k << ": " << got[k] << " vs "
                                      << expected[k];
            }
        }
        EXPECT_EQ(mismatches, 0) << "master " << f.master;
    }
}

TEST(ColorFilter, PassInRunsGivesEachPixelItsOwnResult)
{
    // Filter with preserve brightness and saturation by tone and hue on an RGBA image wider than
    // one run.
    Pass pass(Keys::l4cf);
    pass.p.SetParameter(Keys::CFfd, 40);
    pass.p.SetParameter(Keys::CFwa, 25);
    pass.p.SetParameter(Keys::CFpb, true);
    pass.p.SetParameter(Keys::CFsb, 30);
    pass.p.SetParameter(Keys::CSbb, -40);
    pass.p.SetParameter(Keys::CSmi, 20);
    const int width = 300, height = 3;
    std::vector<float> samples;
    for (int i = 0; i < width * height; ++i) {
        const uint32_t x = static_cast<uint32_t>(i) * 2654435761u;
        samples.insert(samples.end(), {(x & 0xFFFF) / 65535.0f, ((x >> 8) & 0xFFFF) / 65535.0f * 1.2f - 0.1f,
                                       ((x >> 16) & 0xFF) / 255.0f, 0.5f});
    }
    Image<float> image = FloatImage(PixelOrganization::RGBA(), IntRect(0, 0, width, height), samples);
    ProgressRange range(nullptr, 0, 1);
    ColorFilter(&pass.record, range, image);

    // Each pixel comes out as the same pass gives it alone (a one-pixel RGB image): the runs, the
    // vector lanes and the write-back keep every pixel to itself, and the opacity stays.
    for (int i = 0; i < width * height; ++i) {
        Image<float> one = FloatImage(PixelOrganization::RGB(), IntRect(0, 0, 1, 1),
                                      {samples[4 * i], samples[4 * i + 1], samples[4 * i + 2]});
        ColorFilter(&pass.record, range, one);
        const float* a = image.PixelAddress(i % width, i / width);
        const float* b = one.PixelAddress(0, 0);
        ASSERT_EQ(std::memcmp(a, b, 3 * sizeof(float)), 0) << "pixel " << i;
        ASSERT_EQ(a[3], 0.5f);
    }
}
