// The vignette: strength, shape, soft edge, distortion and tiling.

#include "FilmLookSupport.h"

#include "imaging/UnitInterval.h"
#include "render/NoiseField.h"
#include "render/Vignette.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace filmlook;

namespace {

// Parameters of a plain vignette: no distortion, feather 0, squareness 0, size 0, centred.
FilterParameters Plain(int amount)
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::LVva, amount);
    p.SetParameter(Keys::LVvs, 0);
    p.SetParameter(Keys::LVrn, 0);
    p.SetParameter(Keys::LVvf, 0);
    p.SetParameter(Keys::LVda, 0);
    p.SetParameter(Keys::LVds, 40);
    p.SetParameter(Keys::LVce, QStringLiteral("0.5 0.5"));
    // The seed is pinned so that equal parameters give equal renders; the distortion test varies
    // only this value between renders.
    p.SetParameter(Keys::RndS, 1);
    return p;
}

// Builds a record whose layer, document and selection areas are all the frame scaled by
// inverseScale. It keeps a pointer to the parameters, so they must outlive the Frame.
struct Frame
{
    explicit Frame(const FilterParameters& p, const IntRect& frame, double inverseScale = 1.0)
    {
        record.filterParameters = &p;
        record.scaledLayerArea = frame;
        record.layerArea = frame.ScaledWithRounding(inverseScale);
        record.documentArea = record.layerArea;
        record.selectionArea = record.layerArea;
        record.inverseScale = inverseScale;
    }
    void Apply(Image<float>& image)
    {
        // Vignette gets a progress range with no owner, spanning 0 to 1.
        ProgressRange range(nullptr, 0, 1);
        Vignette(&record, range, image);
    }
    RenderParameters<unsigned char> record;
};

Image<float> Flat(const IntRect& rect, float value, const PixelOrganization& organization = PixelOrganization::RGBA())
{
    Image<float> image(organization, rect);
    image.Fill(value, rect);
    // Opacity is set to 0.5, apart from the colour value, so a test can tell whether opacity was
    // touched.
    if (organization.hasOpacity)
        image.SetOpacity(0.5f, rect);
    return image;
}

float At(const Image<float>& image, int x, int y, int c = 0)
{
    return image.PixelAddress(x, y)[c];
}

TEST(Vignette, AmountZeroLeavesTheImageBitIdentical)
{
    const IntRect frame(0, 0, 120, 80);
    FilterParameters p = Plain(0);
    // Even with LVda at 100, amount 0 must leave every sample as it was.
    p.SetParameter(Keys::LVda, 100);
    Image<float> image = Flat(frame, 0.3f);
    image.PixelAddress(3, 4)[0] = -0.25f; // even a sample outside 0..1
    Frame(p, frame).Apply(image);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(At(image, x, y, c), (x == 3 && y == 4 && c == 0) ? -0.25f : (c == 3 ? 0.5f : 0.3f));
}

TEST(Vignette, StrengthOutsideTheShapeAndNothingInside)
{
    const IntRect frame(0, 0, 300, 200);
    const float v = 0.5f;
    // This is the black operator's formula with weight 0.5^2.2: 0.7297 + (1 − 0.2176) − 1 = 0.5121
    // in gamma space, about 0.229 after the power 2.2.
    const float blackHalf = std::pow(std::pow(v, 0.45454544f) + (1.0f - std::pow(0.5f, 2.2f)) - 1.0f, 2.2f);
    struct Case
    {
        int amount;
        float corner; // far outside the outer edge
    };
    // Amount 100 turns the corners black and −100 turns them white; −50 gives 0.75, halfway from
    // 0.5 to white.
    for (const Case c : {Case{100, 0.0f}, Case{-100, 1.0f}, Case{50, blackHalf}, Case{-50, 0.75f}}) {
        SCOPED_TRACE(c.amount);
        const FilterParameters p = Plain(c.amount);
        Image<float> image = Flat(frame, v);
        Frame(p, frame).Apply(image);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(At(image, 0, 0, ch), c.corner, 1e-6f);
            EXPECT_NEAR(At(image, 299, 199, ch), c.corner, 1e-6f);
            EXPECT_EQ(At(image, 150, 100, ch), v); // inside the inner edge: exactly as before
            // x = 30 lies 120 of the 150 half-width left of the centre, radius 0.8, well inside
            // the band that starts near 0.976.
            EXPECT_EQ(At(image, 30, 100, ch), v);
        }
        EXPECT_EQ(At(image, 0, 0, 3), 0.5f); // opacity untouched
    }
    // About 0.218 darker in gamma-2.2 space at amount 50.
    EXPECT_NEAR(std::pow(blackHalf, 1.0f / 2.2f), std::pow(v, 1.0f / 2.2f) - 0.2176f, 1e-3f);
}

TEST(Vignette, SoftEdgeBandAroundTheEllipseThroughTheEdgeMiddles)
{
    // Squareness 0, size 0, feather 0: the band is r = 0.9761 .. 1.0239 of the half sides.
    const IntRect frame(0, 0, 2000, 1000);
    const FilterParameters p = Plain(-100);
    // The row reaches 100 pixels past the right edge, so the band's outer side and the white
    // beyond it are sampled too.
    const IntRect row(1000, 500, 2100, 501);    // right from the centre, beyond the frame
    const IntRect column(1000, 500, 1001, 1100); // down from the centre
    Image<float> r = Flat(row, 0.0f, PixelOrganization::GrayFloat());
    Image<float> c = Flat(column, 0.0f, PixelOrganization::GrayFloat());
    Frame frameRecord(p, frame);
    frameRecord.Apply(r);
    frameRecord.Apply(c);
    // Radii within 0.0002 of either band edge are left unchecked, so rounding at the edges cannot
    // fail the test.
    auto check = [](float value, double radius) {
        if (radius < 0.9760) {
            EXPECT_EQ(value, 0.0f) << radius;
        } else if (radius > 1.0240) {
            EXPECT_EQ(value, 1.0f) << radius;
        } else if (radius > 0.9762 && radius < 1.0238) {
            EXPECT_TRUE(value > 0.0f && value < 1.0f) << radius;
        }
    };
    for (int d = 0; d < 1100; ++d)
        check(At(r, 1000 + d, 500), d / 1000.0);
    for (int d = 0; d < 600; ++d)
        check(At(c, 1000, 500 + d), d / 500.0);
    // x = 2000 is radius 1.0, the middle of the band.
    EXPECT_NEAR(At(r, 2000, 500), 0.5f, 0.02f); // the middle of the band
}

TEST(Vignette, FullSquarenessOnThreeByTwoGivesACircleOfRadius1200TimesSize)
{
    const IntRect frame(0, 0, 3000, 2000);
    for (const int size : {0, 50, -40}) {
        SCOPED_TRACE(size);
        FilterParameters p = Plain(-100);
        p.SetParameter(Keys::LVrn, 100);
        p.SetParameter(Keys::LVvs, size);
        // Positive size scales by 0.008 per step and negative size by 0.005: size 50 gives 1.4 and
        // radius 1680, and size −40 gives 0.8 and radius 960.
        const double z = size * (size > 0 ? 0.008 : 0.005) + 1.0;
        const double radius = 1200.0 * z;
        // The band's half-width as a fraction of the radius: 0.02392.
        const double e = 0.004 * 0.98 + 0.02;
        Frame record(p, frame);
        // Along x, along y and along a diagonal from the centre (1500, 1000).
        for (const Vector2<int> direction : {Vector2<int>(1, 0), Vector2<int>(0, 1), Vector2<int>(-3, 4)}) {
            const double length = std::hypot(direction.x, direction.y);
            // One point 1.5 pixels inside the inner edge, one on the radius and one 1.5 pixels
            // outside the outer edge. For radius 1200 these are about 1169.8, 1200 and 1230.2; the
            // 1.5 keeps rounding to whole pixels from crossing an edge.
            for (const double at : {radius * (1.0 - e) - 1.5, radius, radius * (1.0 + e) + 1.5}) {
                const int x = 1500 + static_cast<int>(std::lround(direction.x / length * at));
                const int y = 1000 + static_cast<int>(std::lround(direction.y / length * at));
                // Each point is rendered as a one-pixel image at its own coordinates, so only that
                // position is evaluated.
                Image<float> pixel = Flat(IntRect(x, y, x + 1, y + 1), 0.0f, PixelOrganization::GrayFloat());
                record.Apply(pixel);
                const float value = At(pixel, x, y);
                if (at < radius * (1.0 - e))
                    EXPECT_EQ(value, 0.0f) << x << "," << y;
                else if (at > radius * (1.0 + e))
                    EXPECT_EQ(value, 1.0f) << x << "," << y;
                else
                    EXPECT_NEAR(value, 0.5f, 0.05f) << x << "," << y;
            }
        }
    }
}

TEST(Vignette, SquarenessTermsUseFloatingPointRatios)
{
    VignetteShapeParameters shape;
    shape.scale = Vector2<float>(1.0f / 1500.0f, 1.0f / 1000.0f);
    shape.feather = 0.0f;
    const IntRect frame(0, 0, 3000, 2000);

    shape.squareness = 0.0f;
    VignetteGeometry g = VignetteGeometry::FromShape(frame, shape);
    // Squareness 0 keeps the exponent at 2 and the plain per-axis scales.
    EXPECT_EQ(g.exponent, 2.0f);
    EXPECT_FLOAT_EQ(g.kx, 1.0f / 1500.0f);
    EXPECT_FLOAT_EQ(g.ky, 1.0f / 1000.0f);
    EXPECT_NEAR(g.inner, 1.0f - 0.02f, 1e-6f); // feather 0: e = 0.000000098 + 0.02

    shape.squareness = 1.0f; // the shorter axis is stretched to the longer: a circle
    g = VignetteGeometry::FromShape(frame, shape);
    EXPECT_FLOAT_EQ(g.kx, g.ky);
    EXPECT_FLOAT_EQ(1.0f / g.kx, 1200.0f);

    // Below 0 the exponent rises linearly from 2 to 8 (−0.5 gives 5), and values below −1 give the
    // same 8 as −1.
    shape.squareness = -1.0f;
    EXPECT_EQ(VignetteGeometry::FromShape(frame, shape).exponent, 8.0f);
    shape.squareness = -0.5f;
    EXPECT_EQ(VignetteGeometry::FromShape(frame, shape).exponent, 5.0f);
    shape.squareness = -3.0f;
    EXPECT_EQ(VignetteGeometry::FromShape(frame, shape).exponent, 8.0f);
}

TEST(Vignette, DistortionMovesTheEdgeBySeedAndNotWithoutIt)
{
    const IntRect frame(0, 0, 400, 300);
    auto render = [&](int amount, int seed) {
        FilterParameters p = Plain(80);
        p.SetParameter(Keys::LVvf, 30);
        p.SetParameter(Keys::LVda, amount);
        p.SetParameter(Keys::LVds, 20);
        p.SetParameter(Keys::RndS, seed);
        Image<float> image = Flat(frame, 0.6f, PixelOrganization::GrayFloat());
        Frame(p, frame).Apply(image);
        return image;
    };
    // Without distortion the shape is symmetric about the centre (200, 150).
    const Image<float> smooth = render(0, 1);
    // Comparing x with 400 − x for x from 1 to 199 checks mirror symmetry about x = 200 on every
    // seventh row.
    for (int y = 0; y < 300; y += 7)
        for (int x = 1; x < 200; x += 3)
            ASSERT_EQ(At(smooth, x, y), At(smooth, 400 - x, y)) << x << "," << y;

    // Two renders with seed 5 must match exactly, and seed 6 must give a different edge.
    const Image<float> a = render(60, 5);
    const Image<float> again = render(60, 5);
    const Image<float> other = render(60, 6);
    int differsFromSmooth = 0, differsBySeed = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            ASSERT_EQ(At(a, x, y), At(again, x, y));
            differsFromSmooth += At(a, x, y) != At(smooth, x, y);
            differsBySeed += At(a, x, y) != At(other, x, y);
        }
    // More than 1000 of the 120000 pixels must change, so a handful of differing pixels is not
    // enough to pass.
    EXPECT_GT(differsFromSmooth, 1000);
    EXPECT_GT(differsBySeed, 1000);
}

TEST(Vignette, TilesAgreeWithTheWholeFrame)
{
    const IntRect frame(0, 0, 360, 240);
    FilterParameters p = Plain(-70);
    p.SetParameter(Keys::LVvf, 60);
    p.SetParameter(Keys::LVda, 80);
    p.SetParameter(Keys::LVrn, -40);
    p.SetParameter(Keys::LVce, QStringLiteral("0.4 0.6"));
    Frame record(p, frame);
    Image<float> whole = Flat(frame, 0.2f);
    record.Apply(whole);
    Image<float> pieces = Flat(frame, 0.2f);
    // The three tiles cover the frame without overlap: a top strip of 61 rows, then the rest split
    // at x = 97. Matching the whole frame bit for bit means no result may depend on a tile's
    // origin or size.
    for (const IntRect piece : {IntRect(0, 0, 360, 61), IntRect(0, 61, 97, 240), IntRect(97, 61, 360, 240)}) {
        // The comparison reads pieces, so each view must write into the pixels of pieces.
        Image<float> view(pieces, piece);
        record.Apply(view);
    }
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(At(pieces, x, y, c), At(whole, x, y, c)) << x << "," << y;
}

TEST(Vignette, CentreTextPlacesTheShapeOnTheFrame)
{
    const IntRect frame(100, 50, 500, 350); // a frame that does not start at the origin
    FilterParameters p = Plain(100);
    // The centre text is a fraction of the frame: "0 0" is the frame's top-left pixel (100, 50),
    // not the origin.
    p.SetParameter(Keys::LVce, QStringLiteral("0 0"));
    Image<float> image = Flat(frame, 0.5f, PixelOrganization::GrayFloat());
    Frame(p, frame).Apply(image);
    EXPECT_EQ(At(image, 100, 50), 0.5f); // the centre is the frame's top-left corner
    // The far corner lies well outside the shape, so amount 100 makes it black.
    EXPECT_EQ(At(image, 499, 349), 0.0f);

    // Numbers far outside any frame, and unreadable texts, still give a defined result.
    for (const char* text : {"1e30 -1e30", "nan inf", "garbage"}) {
        p.SetParameter(Keys::LVce, QString::fromUtf8(text));
        Image<float> other = Flat(frame, 0.5f, PixelOrganization::GrayFloat());
        Frame(p, frame).Apply(other);
        // Every tenth pixel in each direction is sampled.
        for (int y = 50; y < 350; y += 10)
            for (int x = 100; x < 500; x += 10)
                ASSERT_TRUE(std::isfinite(At(other, x, y))) << text;
    }
}

TEST(Vignette, BlackOperatorKeepsSamplesOutsideTheUnitRangeFinite)
{
    const BlackVignetteOperator black(3);
    float rgb[3] = {-0.2f, 1.3f, 0.5f};
    // For −0.2 the sample is taken as 0, and 0 + 0.7 − 1 clamps to 0. For 1.3: 1.3^0.4545 ≈ 1.127,
    // plus 0.7 minus 1 gives 0.827, and 0.827^2.2 ≈ 0.658.
    black.Apply(rgb, 0.3f);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_GT(rgb[1], 0.5f);
    EXPECT_LE(rgb[1], 1.0f);
    const WhiteVignetteOperator white(3);
    float grey[3] = {0.2f, 0.2f, 0.2f};
    // Weight 1.0 turns the white operator's samples fully white.
    white.Apply(grey, 1.0f);
    EXPECT_EQ(grey[0], 1.0f);
}

TEST(Vignette, BlackOperatorGivesThePlainPowersBitForBit)
{
    // The operator remembers its powers (per sample value, and per sum); every result must still
    // be the formula's own, for the values of 8- and 16-bit input and for odd ones.
    std::vector<float> samples;
    // Every 8-bit value, as k/255.
    for (int k = 0; k <= 255; ++k)
        samples.push_back(static_cast<float>(k) / 255.0f);
    // Every seventh 16-bit step, as k/32768.
    for (int k = 0; k <= 32768; k += 7)
        samples.push_back(static_cast<float>(k) * (1.0f / 32768.0f));
    // Covers negative zero, a negative, a subnormal, a tiny value, exactly 1, just above 1, well
    // above 1, NaN and infinity.
    samples.insert(samples.end(), {-0.0f, -0.3f, 1e-40f, 1e-30f, 1.0f, std::nextafter(1.0f, 2.0f), 3.5f,
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()});
    const float weights[] = {0.0001f, 0.25f, 0.5f, 0.999f, 1.0f, std::pow(0.7f, 2.2f), 1e-8f};
    const BlackVignetteOperator black(1);
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // The second pass repeats every pair, so results then come from the remembered powers and must
    // still equal the direct formula.
    for (int pass = 0; pass < 2; ++pass)
        for (const float ts : weights)
            for (const float v : samples) {
                float got = v;
                black.Apply(&got, ts);
                const float expected =
                    std::pow(Clamp01(std::pow(std::max(v, 0.0f), 0.45454544f) + (1.0f - ts) - 1.0f), 2.2f);
                // Comparing bits lets equal NaNs compare equal and tells −0 from +0.
                ASSERT_EQ(bits(got), bits(expected)) << "v " << v << " ts " << ts;
            }
}

}  // namespace
