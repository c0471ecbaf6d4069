// Halation, the infrared grey conversion and the false-colour infrared film.

#include "FilmLookSupport.h"

#include "render/ColorFilmMainRenderStageTask.h"
#include "render/FilmSimulatorUtils.h"
#include "render/InfraredHalation.h"

#include <cmath>

using namespace filmlook;

namespace {

// Bundles the RenderParameters<unsigned short> that the functions under test read, with the
// document, layer and scaled layer areas all set to one rect, so the layer covers the whole
// document at scale one unless inverseScale says otherwise.
struct Record
{
    Record(const FilterParameters& p, const IntRect& document, double inverseScale = 1.0)
    {
        // Only the address is kept, so the FilterParameters must outlive the Record; the ColorIR
        // test relies on this to change a parameter after construction and have the next call see
        // it.
        record.filterParameters = &p;
        record.documentArea = document;
        record.layerArea = document;
        record.scaledLayerArea = document;
        // HalationSigma divides by this, as the checks below show: spread 100 gives 50 at 1.0 and
        // 25 at 2.0.
        record.inverseScale = inverseScale;
    }
    RenderParameters<unsigned short> record;
};

FilterParameters HalationParameters(int opacity, double spread)
{
    // Colour-film mode with IRho as the halation opacity and IRhg as the spread; every other key
    // keeps its registry default.
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::IRho, opacity);
    p.SetParameter(Keys::IRhg, spread);
    return p;
}

// A dark RGB image with one bright square in the middle.
Image<float> BrightSquare(const IntRect& rect, const IntRect& bright, float dark = 0.1f)
{
    // The whole image is dark with opacity 0.8; only the bright square is then raised to 1.0.
    Image<float> image(PixelOrganization::RGBA(), rect);
    image.Fill(dark, rect);
    image.SetOpacity(0.8f, rect);
    // Filling this view over the bright rect is what makes the square white in image, as the
    // checks at (100, 60) expect.
    Image<float> view(image, bright);
    view.Fill(1.0f, bright);
    return image;
}

TEST(Halation, OffAtZeroOpacityWhateverTheSpread)
{
    const IntRect rect(0, 0, 60, 40);
    const FilterParameters p = HalationParameters(0, 100.0);
    Record r(p, rect);
    Image<float> image = BrightSquare(rect, IntRect(20, 10, 40, 30));
    // Built the same way as image so that the in-place Halation call can be compared sample by
    // sample, opacity included.
    const Image<float> before = BrightSquare(rect, IntRect(20, 10, 40, 30));
    struct Counter : ProgressUpdateSink
    {
        void Update(double) override { ++count; }
        int count = 0;
    } counter;
    ProgressRange range(&counter, 0, 1);
    Halation(&r.record, range, image);
    // At zero opacity Halation must return before reporting any progress, whatever the spread.
    EXPECT_EQ(counter.count, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(image.PixelAddress(x, y)[c], before.PixelAddress(x, y)[c]);
}

TEST(Halation, ThresholdAndSigmaFollowTheSpread)
{
    // The three points lie on 0.7 − spread / 200: 0 gives 0.7, 20 gives 0.6 and 100 gives 0.2.
    EXPECT_FLOAT_EQ(HalationThreshold(0.0), 0.7f);
    EXPECT_FLOAT_EQ(HalationThreshold(20.0), 0.6f);
    EXPECT_FLOAT_EQ(HalationThreshold(100.0), 0.2f);
    // Spread 100: 2 % of the mean side, in rendered pixels.
    EXPECT_NEAR(HalationSigma(100.0, IntRect(0, 0, 3000, 2000), 1.0), 50.0, 1e-4);
    EXPECT_NEAR(HalationSigma(100.0, IntRect(0, 0, 3000, 2000), 2.0), 25.0, 1e-4);
    // Default spread on a document whose width plus height is below 500: one document pixel.
    EXPECT_EQ(HalationSigma(20.0, IntRect(0, 0, 300, 150), 1.0), 1.0);
    EXPECT_EQ(HalationSigma(20.0, IntRect(0, 0, 300, 150), 4.0), 0.25);
}

TEST(Halation, BrightAreasGlowIntoTheirSurroundingsAndWhiteStaysWhite)
{
    const IntRect rect(0, 0, 200, 120);
    const FilterParameters p = HalationParameters(100, 20.0);
    // Sigma comes from the document area, not the 200 × 120 image: spread 20 is 0.4 % of the mean
    // side 1500, which is 6 pixels.
    Record r(p, IntRect(0, 0, 2000, 1000)); // sigma 6 pixels
    Image<float> image = BrightSquare(rect, IntRect(80, 40, 120, 80));
    ProgressRange range(nullptr, 0, 1);
    Halation(&r.record, range, image);
    for (int c = 0; c < 3; ++c) {
        // The square spans x 80 to 120 and y 40 to 80, so (100, 60) is its centre, (77, 60) lies 3
        // pixels left of its edge and (70, 60) lies 10 pixels left of it.
        EXPECT_EQ(image.PixelAddress(100, 60)[c], 1.0f);             // white stays white
        EXPECT_GT(image.PixelAddress(77, 60)[c], 0.3f);              // glow right beside the square
        EXPECT_EQ(image.PixelAddress(5, 5)[c], 0.1f);                // far away: untouched
        EXPECT_GT(image.PixelAddress(77, 60)[c], image.PixelAddress(70, 60)[c]); // fading outwards
    }
    // Sample 3 is the opacity, which stays at BrightSquare's 0.8 next to the square.
    EXPECT_EQ(image.PixelAddress(77, 60)[3], 0.8f); // the opacity does not glow
}

TEST(Halation, AGreyImageGlowsInItsGreySampleOnly)
{
    const IntRect rect(0, 0, 50, 50);
    const FilterParameters p = HalationParameters(60, 50.0);
    Record r(p, IntRect(0, 0, 400, 400));
    // One grey sample plus an opacity sample per pixel; index 1 is the opacity, which must stay at
    // 1.0.
    Image<float> grey(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, true), rect);
    grey.Fill(0.0f, rect);
    grey.SetOpacity(1.0f, rect);
    // A single white pixel on black; its right-hand neighbour must gain some glow.
    grey.PixelAddress(25, 25)[0] = 1.0f;
    ProgressRange range(nullptr, 0, 1);
    Halation(&r.record, range, grey);
    EXPECT_GT(grey.PixelAddress(26, 25)[0], 0.0f);
    EXPECT_EQ(grey.PixelAddress(26, 25)[1], 1.0f);
}

TEST(ConvertToGray, GreyPixelsKeepTheirLevelAndSkiesDarkenWhilePlantsBrighten)
{
    const FilterParameters p = DefaultParameters(Keys::l4cf);
    Record r(p, IntRect(0, 0, 10, 10));
    ProgressRange range(nullptr, 0, 1);
    const IntRect rect(0, 0, 3, 1);
    // The weights below sum to 1, so the neutral 0.4 pixel must come out as 0.4 exactly.
    Image<float> rgb = FloatImage(PixelOrganization::RGB(), rect,
                                  {0.4f, 0.4f, 0.4f, /* sky blue */ 0.3f, 0.55f, 0.9f, /* leaf green */ 0.3f, 0.7f, 0.2f});
    Image<float> grey(PixelOrganization::GrayFloat(), rect);
    // The channel weights are written as the doubles nearest to the floats 0.8f and 0.1f.
    ConvertToGray(&r.record, 0.800000011920929, 0.10000000149011612, 0.10000000149011612, 100.0f, range, rgb, grey);
    EXPECT_NEAR(grey.PixelAddress(0, 0)[0], 0.4f, 1e-6f);
    // The plain weighted sums are 0.385 for the sky and 0.33 for the leaf; the sky must end below
    // 0.308 and the leaf above 0.429.
    const float skyPlain = 0.8f * 0.3f + 0.1f * 0.55f + 0.1f * 0.9f;
    const float leafPlain = 0.8f * 0.3f + 0.1f * 0.7f + 0.1f * 0.2f;
    EXPECT_LT(grey.PixelAddress(1, 0)[0], 0.8f * skyPlain);
    EXPECT_GT(grey.PixelAddress(2, 0)[0], 1.3f * leafPlain);

    // Without any overlap nothing is written and nothing reported.
    struct Counter : ProgressUpdateSink
    {
        void Update(double) override { ++count; }
        int count = 0;
    } counter;
    ProgressRange counted(&counter, 0, 1);
    // Its rect, (10, 10) to (12, 12), does not meet the 3 × 1 rgb rect.
    Image<float> elsewhere(PixelOrganization::GrayFloat(), IntRect(10, 10, 12, 12));
    elsewhere.Fill(0.25f, elsewhere.Rect());
    ConvertToGray(&r.record, 0.8, 0.1, 0.1, 50.0f, counted, rgb, elsewhere);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(elsewhere.PixelAddress(11, 11)[0], 0.25f);
}

TEST(ColorIR, GreensAndBluesBecomeTheDyeLayersAndRedTheCurvedInfraredGrey)
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    // Contrast 100 with halation opacity 0.
    p.SetParameter(Keys::IRco, 100);
    p.SetParameter(Keys::IRho, 0);
    Record r(p, IntRect(0, 0, 10, 10));
    ProgressRange range(nullptr, 0, 1);
    const IntRect rect(0, 0, 3, 1);
    // Pure green, pure blue and mid grey, one pixel each.
    const std::vector<float> pixels = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f};
    const Image<float> source = FloatImage(PixelOrganization::RGB(), rect, pixels);
    Image<float> image = FloatImage(PixelOrganization::RGB(), rect, pixels);
    // Source and working image start equal here; the next test makes them differ to show which one
    // each channel is read from.
    ColorFilmMainRenderStageTask<unsigned short>::ColorIR(&r.record, range, source, image);

    const float* green = image.PixelAddress(0, 0);
    const float* blue = image.PixelAddress(1, 0);
    const float* grey = image.PixelAddress(2, 0);
    EXPECT_EQ(green[1], 1.0f);
    EXPECT_EQ(green[2], 0.0f);
    EXPECT_EQ(blue[1], 0.0f);
    EXPECT_EQ(blue[2], 1.0f);
    // The curve maps 0.5 to 0.7 at contrast 100; plants glow bright, skies go dark.
    EXPECT_NEAR(grey[0], 0.7f, 1e-5f);
    EXPECT_EQ(grey[1], 0.5f);
    EXPECT_EQ(grey[2], 0.5f);
    // The reference curve that the red of the green and blue pixels is measured against.
    const BiasCurve curve(0.7f);
    EXPECT_GT(green[0], curve(0.1f) + 0.2f);
    EXPECT_LT(blue[0], curve(0.1f));
}

TEST(ColorIR, RedComesFromTheSourceAndNothingHappensWithoutContrast)
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::IRco, 0);
    Record r(p, IntRect(0, 0, 10, 10));
    ProgressRange range(nullptr, 0, 1);
    const IntRect rect(0, 0, 1, 1);
    const Image<float> source = FloatImage(PixelOrganization::RGB(), rect, {0.0f, 1.0f, 0.0f});
    Image<float> image = FloatImage(PixelOrganization::RGB(), rect, {0.0f, 0.0f, 1.0f});
    ColorFilmMainRenderStageTask<unsigned short>::ColorIR(&r.record, range, source, image);
    // Contrast 0: the working image keeps its own red 0, not anything from the green source.
    EXPECT_EQ(image.PixelAddress(0, 0)[0], 0.0f);
    EXPECT_EQ(image.PixelAddress(0, 0)[2], 1.0f);

    // Changed after the Record was built; the record's pointer makes the next call see contrast
    // 100.
    p.SetParameter(Keys::IRco, 100);
    ColorFilmMainRenderStageTask<unsigned short>::ColorIR(&r.record, range, source, image);
    // Red is the green source's bright infrared; green and blue the working image's layers.
    EXPECT_GT(image.PixelAddress(0, 0)[0], 0.4f);
    // Green 0 and blue 1 are the working image's values, not the source's 1 and 0.
    EXPECT_EQ(image.PixelAddress(0, 0)[1], 0.0f);
    EXPECT_EQ(image.PixelAddress(0, 0)[2], 1.0f);
}

}  // namespace
