// Film strip dyes: the densities of the three dye layers and the additive and subtractive
// prints, the switch and the parameter rules.

#include "FilmLookSupport.h"

#include "render/ColorFilmMainRenderStageTask.h"

#include <array>

using namespace filmlook;

namespace {

using Task = ColorFilmMainRenderStageTask<unsigned char>;

class CountingSink : public ProgressUpdateSink
{
public:
    void Update(double fraction) override
    {
        ++updates;
        last = fraction;
    }
    int updates = 0;
    double last = -1.0;
};

struct StripRun
{
    explicit StripRun(FilterParameters p) : parameters(std::move(p)) { record.filterParameters = &parameters; }

    // The film strip of one row of RGBA pixels (opacity 0.4, which must stay).
    std::vector<std::array<float, 3>> Run(const std::vector<std::array<float, 3>>& pixels)
    {
        const IntRect rect(0, 0, static_cast<int>(pixels.size()), 1);
        Image<float> image(PixelOrganization::RGBA(), rect);
        for (size_t i = 0; i < pixels.size(); ++i) {
            float* s = image.PixelAddress(static_cast<int>(i), 0);
            s[0] = pixels[i][0];
            s[1] = pixels[i][1];
            s[2] = pixels[i][2];
            s[3] = 0.4f;
        }
        ProgressRange range(&sink, 0.0, 1.0);
        Task::FilmStrip(&record, range, image);
        std::vector<std::array<float, 3>> out;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const float* s = image.PixelAddress(static_cast<int>(i), 0);
            EXPECT_EQ(s[3], 0.4f);
            out.push_back({s[0], s[1], s[2]});
        }
        return out;
    }

    FilterParameters parameters;
    RenderParameters<unsigned char> record;
    CountingSink sink;
};

FilterParameters Strip(bool on, int system)
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::CFs1, on);
    p.SetParameter(Keys::CGcs, system);
    return p;
}

void ExpectPixel(const std::array<float, 3>& actual, const std::array<float, 3>& expected, const char* what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-6f) << what << " channel " << c;
}

}  // namespace

TEST(FilmStrip, OffLeavesTheImageAndReportsNothing)
{
    // 'CFs1' off: the other two flags do not switch the step on.
    FilterParameters p = Strip(false, Keys::CGsu);
    p.SetParameter(Keys::CFs2, true);
    p.SetParameter(Keys::CFs3, true);
    StripRun run(p);
    const std::vector<std::array<float, 3>> pixels = {{0.2f, 0.7f, 0.1f}, {1.0f, 0.0f, 0.3f}};
    const auto out = run.Run(pixels);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(out[i], pixels[i]);
    EXPECT_EQ(run.sink.updates, 0);
}

TEST(FilmStrip, AdditiveDefaultsKeepGreysAndPrimaries)
{
    StripRun run(Strip(true, Keys::CGad));
    const auto out = run.Run({{0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}});
    ExpectPixel(out[0], {0.5f, 0.5f, 0.5f}, "grey");
    ExpectPixel(out[1], {1.0f, 0.0f, 0.0f}, "red");
    ExpectPixel(out[2], {0.0f, 1.0f, 0.0f}, "green");
    ExpectPixel(out[3], {0.0f, 0.0f, 1.0f}, "blue");
    EXPECT_EQ(run.sink.updates, 1);  // one row
    EXPECT_DOUBLE_EQ(run.sink.last, 1.0);
}

TEST(FilmStrip, SubtractiveDefaultsMultiplyTheOtherLayers)
{
    // Factors (0, 1, 1), (1, 0, 1), (1, 1, 0): red = d2·d3, green = d1·d3, blue = d1·d2.
    for (int system : {Keys::CGsu, Keys::fiF1 /* any code but 'CGad' */}) {
        StripRun run(Strip(true, system));
        const auto out = run.Run({{0.6f, 0.6f, 0.6f}, {1.0f, 0.0f, 0.0f}, {0.8f, 0.4f, 0.2f}});
        ExpectPixel(out[0], {0.36f, 0.36f, 0.36f}, "grey becomes V squared");
        // Pure red: d1 = 1, d2 = d3 = 0.
        ExpectPixel(out[1], {0.0f, 0.0f, 0.0f}, "red");
        // Orange (V 0.8, reds 0.4, yellows 0.2): d1 = 0.8, d2 = 0.8 − 0.4 = 0.4, d3 = 0.8 − 0.4 − 0.2.
        const float d1 = 0.8f, d2 = 0.4f, d3 = 0.2f;
        ExpectPixel(out[2], {d2 * d3, d1 * d3, d1 * d2}, "orange");
    }
}

TEST(FilmStrip, SensitivitiesAndDyesAsGiven)
{
    FilterParameters p = Strip(true, Keys::CGad);
    // Layer 1 sees reds at 200 % (weight −1): a red raises its density above the value.
    p.SetParameter(Keys::CFr1, 200);
    // Layer 2 prints in grey (128) instead of green; layer 3 has an unreadable dye: TWColor's
    // default grey (192) is used.
    p.SetParameter(Keys::CFd2, QStringLiteral("RGB: 128 128 128 "));
    p.SetParameter(Keys::CFd3, QStringLiteral("nonsense"));
    StripRun run(p);
    const auto out = run.Run({{0.5f, 0.25f, 0.25f}, {0.4f, 0.4f, 0.4f}});
    // Pixel 1: V 0.5, reds 0.25. d1 = clamp(0.5 + 0.25) = 0.75; d2 = 0.5 − 0.25 = 0.25 (reds 0 %);
    // d3 = 0.25.
    const float g2 = 128.0f / 255.0f, g3 = 192.0f / 255.0f;
    const float d1 = 0.75f, d2 = 0.25f, d3 = 0.25f;
    ExpectPixel(out[0], {std::min(1.0f, d1 + g2 * d2 + g3 * d3), g2 * d2 + g3 * d3, g2 * d2 + g3 * d3}, "reddish");
    // Grey 0.4: every density 0.4.
    ExpectPixel(out[1], {std::min(1.0f, 0.4f + g2 * 0.4f + g3 * 0.4f), g2 * 0.4f + g3 * 0.4f, g2 * 0.4f + g3 * 0.4f},
                "grey");
}

TEST(FilmStrip, DensityIsClampedToOne)
{
    FilterParameters p = Strip(true, Keys::CGsu);
    for (int key : {Keys::CFr1, Keys::CFy1, Keys::CFm1})
        p.SetParameter(key, 200);
    StripRun run(p);
    // V 1, reds 0.9: d1 = clamp(1 + 0.9) = 1 (not above); subtractive green = d1·d3.
    const auto out = run.Run({{1.0f, 0.1f, 0.1f}});
    const float d3 = 0.1f;  // 1 − 0.9 (reds weigh 1 in layer 3)
    EXPECT_NEAR(out[0][1], 1.0f * d3, 1e-6f);
}

TEST(FilmStrip, NaNSamplesComeOutAsZero)
{
    // A broken sample never travels on as NaN: the dye densities and the print clamp it to 0.
    const float nan = std::nanf("");
    for (int system : {Keys::CGad, Keys::CGsu}) {
        StripRun run(Strip(true, system));
        const auto out = run.Run({{nan, 0.5f, 0.5f}, {nan, nan, nan}});
        for (const auto& pixel : out)
            for (float v : pixel)
                EXPECT_EQ(v, 0.0f);
    }
}
