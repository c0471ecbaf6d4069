// The film effects inside the black-and-white look, end to end through the processing driver,
// and the focus steps on their own.

#include "FilmLookSupport.h"

#include "render/FocusEffects.h"
#include "render/TilingMargin.h"

#include <cmath>

using namespace filmlook;

namespace {

// A photograph-like 8-bit input: smooth gradients, a bright disc (for the halation) and fine
// stripes (for the sharpening).
std::shared_ptr<TWImageBuffer> Scene(const IntRect& area)
{
    // Each pixel gets three 8-bit samples, filled row by row over the whole area.
    auto buffer = std::make_shared<TWImageBuffer>(area, 1, 3);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            unsigned char* p = BufferPixel<unsigned char>(*buffer, x, y);
            const double dx = x - 700.0, dy = y - 500.0;
            // Pixels closer than 120 to (700, 500) form the near-white disc; all others take the
            // gradients.
            const bool disc = dx * dx + dy * dy < 120.0 * 120.0;
            const int stripes = ((x / 3) % 2) * 40;
            // Example at x = 850 of a 1700-wide area, off the disc: 850 · 200 / 1700 = 100, and
            // 850 / 3 = 283 is odd, so the stripes add 40 / 2 = 20, giving 120. Every sample stays
            // below 256: at most 199 + 20, 179 + 10 and 89 + 30.
            p[0] = disc ? 255 : static_cast<unsigned char>((x * 200) / area.right + stripes / 2);
            p[1] = disc ? 255 : static_cast<unsigned char>((y * 180) / area.bottom + stripes / 4);
            p[2] = disc ? 250 : static_cast<unsigned char>(((x + y) * 90) / (area.right + area.bottom) + 30);
        }
    return buffer;
}

// Starts from the black-and-white defaults and gives blur, lens blur, sharpening, halation,
// vignette and grain non-zero amounts, plus a push.
FilterParameters EverythingOn()
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::CFbo, 60);  // blur
    p.SetParameter(Keys::CFbr, 40.0);
    p.SetParameter(Keys::CFlb, 30);  // lens blur
    p.SetParameter(Keys::CFsa, 80.0); // sharpening
    p.SetParameter(Keys::CFsr, 60.0);
    p.SetParameter(Keys::CFst, 2.0);
    p.SetParameter(Keys::IRho, 70); // halation
    p.SetParameter(Keys::IRhg, 35.0);
    p.SetParameter(Keys::LVva, 65); // vignette with distortion
    p.SetParameter(Keys::LVda, 70);
    p.SetParameter(Keys::LVds, 30);
    p.SetParameter(Keys::LVrn, 20);
    p.SetParameter(Keys::LVce, QStringLiteral("0.45 0.55"));
    p.SetParameter(Keys::CGst, 150.0); // grain
    p.SetParameter(Keys::CGgo, 70);
    p.SetParameter(Keys::BWpu, 1.5);
    return p;
}

TEST(FilmEffectsRender, BlackAndWhiteWithEveryEffectIsTheSameWhateverBlocksAndTasks)
{
    const IntRect area(0, 0, 1700, 1450); // 2 blocks at speed 0, 1 at speed 100
    BufferRender<unsigned char> render(Scene(area), false); // one filter: one grain seed
    const FilterParameters p = EverythingOn();
    // These guard the test's premise: if the parameters stop reaching them, the runs below no
    // longer cover the box blur and a wide tiling margin.
    ASSERT_GT(BlurSigma(p, area), 4.0f); // the box path of the blur
    ASSERT_GE(ExpansionForTiling(p, area), 60);

    // The first run's bytes become the reference; every later run must match them byte for byte.
    std::vector<unsigned char> reference;
    struct Run
    {
        int speed, tasks;
    };
    // Speed 100 with one task runs first and sets the reference; the others change the block count
    // through the speed setting and the number of tasks.
    for (const Run& run : {Run{100, 1}, Run{0, 1}, Run{0, 8}, Run{40, 5}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << run.speed << " tasks " << run.tasks);
        ScopedSetting speed(QStringLiteral("Favor Speed Factor"), run.speed);
        ASSERT_EQ(render.Run(p, run.tasks), 0);
        const auto bytes = render.OutputSamples();
        if (reference.empty()) {
            reference = bytes;
            continue;
        }
        size_t differing = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            differing += bytes[i] != reference[i];
        ASSERT_EQ(differing, 0u);
    }

}

TEST(FilmEffectsRender, EveryEffectTakesPartInTheBlackAndWhiteLook)
{
    // Switching any one effect off changes the picture.
    const IntRect area(0, 0, 420, 300);
    BufferRender<unsigned char> render(Scene(area), false);
    const FilterParameters p = EverythingOn();
    ASSERT_EQ(render.Run(p, 4), 0);
    const auto all = render.OutputSamples();
    // Each pass switches off exactly one of these five effects and leaves all the others on.
    const int offKeys[] = {Keys::CFbo, Keys::CFsa, Keys::IRho, Keys::LVva, Keys::CGst};
    for (const int key : offKeys) {
        FilterParameters off = p;
        off.SetParameter(key, 0);
        ASSERT_EQ(render.Run(off, 4), 0);
        EXPECT_NE(render.OutputSamples(), all) << KeyToText(key).toStdString();
    }
}

// record keeps a pointer to the parameters, so they must outlive the fixture, and later changes to
// them reach every later call made through it.
struct FocusFixture
{
    explicit FocusFixture(const FilterParameters& p)
    {
        record.filterParameters = &p;
        record.documentArea = IntRect(0, 0, 2000, 1000);
        record.layerArea = record.documentArea;
        record.scaledLayerArea = record.documentArea;
    }
    RenderParameters<unsigned char> record;
    ProgressRange range{nullptr, 0, 1};
};

// Grey with opacity: the left half at 0.2, the right at 0.8, opacity 1; for 960 to 1040 the step
// lies at x = 1000.
Image<float> Edge(const IntRect& rect)
{
    Image<float> image(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, true), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            image.PixelAddress(x, y)[0] = x < (rect.left + rect.right) / 2 ? 0.2f : 0.8f;
            image.PixelAddress(x, y)[1] = 1.0f;
        }
    return image;
}

TEST(FocusEffects, PlainBlurBlendsByOpacityAndLensBlurSparesTheCentre)
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::CFbo, 100);
    p.SetParameter(Keys::CFbr, 20.0);
    p.SetParameter(Keys::CFlb, 0);
    FocusFixture f(p);

    // The rectangle sits at the centre of the 2000 by 1000 document; x = 998 is two pixels left of
    // the step, 0.2 before blurring.
    const IntRect rect(960, 480, 1040, 520);
    Image<float> full = Edge(rect), half = Edge(rect);
    ApplyFocusBlur(&f.record, f.range, full, 1.0f);
    ApplyFocusBlur(&f.record, f.range, half, 0.5f);
    const float before = 0.2f, blurred = full.PixelAddress(998, 500)[0];
    EXPECT_GT(blurred, 0.3f);
    // Opacity 0.5 must land halfway between input and full blur, e.g. a blurred 0.4 gives 0.3.
    EXPECT_NEAR(half.PixelAddress(998, 500)[0], (blurred - before) * 0.5f + before, 1e-6f);
    EXPECT_EQ(full.PixelAddress(998, 500)[1], 1.0f); // an opaque image stays opaque

    // Lens blur: at the frame's centre the blur fades out, towards the edges it is full.
    p.SetParameter(Keys::CFlb, 100);
    Image<float> centre = Edge(rect);
    // The lens blur setting reaches this call through the fixture's pointer to p, without
    // rebuilding the fixture.
    ApplyFocusBlur(&f.record, f.range, centre, 1.0f);
    EXPECT_NEAR(centre.PixelAddress(998, 500)[0], before, 1e-6f);
    // A corner far from the centre, with its step at x = 40; x = 38 must come out exactly as with
    // lens blur off.
    const IntRect corner(0, 0, 80, 40);
    Image<float> cornerLens = Edge(corner), cornerPlain = Edge(corner);
    ApplyFocusBlur(&f.record, f.range, cornerLens, 1.0f);
    p.SetParameter(Keys::CFlb, 0);
    ApplyFocusBlur(&f.record, f.range, cornerPlain, 1.0f);
    EXPECT_NEAR(cornerLens.PixelAddress(38, 20)[0], cornerPlain.PixelAddress(38, 20)[0], 1e-6f);
}

TEST(FocusEffects, SharpeningRaisesEdgeContrastEvenAtTheSmallestRadius)
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::CFsa, 100.0);
    p.SetParameter(Keys::CFsr, 0.0); // the radius floor of 0.4 rendered pixels applies
    p.SetParameter(Keys::CFst, 0.0);
    FocusFixture f(p);
    const IntRect rect(0, 0, 40, 10);
    Image<float> image = Edge(rect);
    ApplySharpening(&f.record, f.range, image, false);
    // x = 19 and 20 straddle the step: the dark side must undershoot 0.2 and the bright side
    // overshoot 0.8.
    EXPECT_LT(image.PixelAddress(19, 5)[0], 0.2f);
    EXPECT_GT(image.PixelAddress(20, 5)[0], 0.8f);
    EXPECT_EQ(image.PixelAddress(5, 5)[0], 0.2f); // flat areas stay
    EXPECT_EQ(image.PixelAddress(20, 5)[1], 1.0f);

    p.SetParameter(Keys::CFsa, 0.0005); // below the step's threshold: nothing
    Image<float> untouched = Edge(rect);
    ApplySharpening(&f.record, f.range, untouched, false);
    EXPECT_EQ(untouched.PixelAddress(19, 5)[0], 0.2f);
}

}  // namespace

namespace {

TEST(FocusEffects, BrightnessOnlySharpeningOfColourKeepsTheHue)
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::CFsa, 100.0);
    p.SetParameter(Keys::CFsr, 30.0);
    p.SetParameter(Keys::CFst, 0.0);
    FocusFixture f(p);
    const IntRect rect(0, 0, 40, 10);
    // Three channels in the ratio 1 : 0.5 : 0.25, stepping from 0.3 to 0.6 at x = 20.
    Image<float> image(PixelOrganization::RGB(), rect);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            float* q = image.PixelAddress(x, y);
            const float level = x < 20 ? 0.3f : 0.6f;
            q[0] = level;
            q[1] = level * 0.5f;
            q[2] = level * 0.25f;
        }
    ApplySharpening(&f.record, f.range, image, true);
    const float* bright = image.PixelAddress(20, 5);
    EXPECT_GT(bright[0], 0.6f);
    // The red channel overshoots 0.6 while both ratios to it survive within 1e-4.
    EXPECT_NEAR(bright[1] / bright[0], 0.5f, 1e-4f);
    EXPECT_NEAR(bright[2] / bright[0], 0.25f, 1e-4f);
}

}  // namespace
