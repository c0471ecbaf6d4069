/*
 * Checks the colour conversions in TWColorUtil against fixed values and round trips, then the
 * per-pixel helpers on Pixel samples, and finally that the branch-free TWColorLanes versions give
 * the same bits as the per-pixel functions. Templated conversions run as typed tests, once for
 * float and once for double, with a tolerance taken from tol(). Round trips walk grids of RGB
 * levels in quarter steps through a conversion and its inverse. The lane checks build a large set
 * of awkward triples and feed them through each lane function one at a time and, when vector lanes
 * are built, eight at a time, counting every bit mismatch.
 */
#include "imaging/TWColorUtil.h"
#include "imaging/TWColorLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__GNUC__)
// The lane vectors go to lambdas by value here; no library call passes them.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

using namespace TWColorUtil;

namespace {

// Empty fixture. It exists only so TYPED_TEST can run each case once with T = float and once with
// T = double.
template <typename T> class ColorUtilTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ColorUtilTyped, Precisions);

// Float keeps about seven significant digits, so 1e-5 leaves room for a few rounding steps. Double
// is held to 1e-12.
template <typename T> constexpr double tol() { return std::is_same_v<T, float> ? 1e-5 : 1e-12; }

} // namespace

TYPED_TEST(ColorUtilTyped, RGBtoHSBCases)
{
    using T = TypeParam;
    // Hue is a fraction of a full turn. Blue at 240 degrees is 2/3, and (1, 0, 0.5) has red as its
    // maximum with (g - b) / chroma = -0.5, giving -0.5/6 + 1 = 11/12.
    struct Case { T rgb[3]; double hsb[3]; };
    const Case cases[] = {
        {{T(0.5), T(0.5), T(0.5)}, {0, 0, 0.5}},
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 0, 1}, {2.0 / 3.0, 1, 1}},
        {{1, 0, T(0.5)}, {11.0 / 12.0, 1, 1}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        // Seeded with -1, so a component the function fails to write shows up as a failure.
        T hsb[3] = {-1, -1, -1};
        RGBtoHSB(k.rgb, hsb);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hsb[i], k.hsb[i], tol<T>()) << i;
        // The three-pointer form is the same function.
        T h, s, v;
        // The pointer-per-component overload must give exactly the same bits as the array form,
        // which is why EXPECT_EQ is used here instead of a tolerance.
        RGBtoHSB(&k.rgb[0], &k.rgb[1], &k.rgb[2], &h, &s, &v);
        EXPECT_EQ(h, hsb[0]);
        EXPECT_EQ(s, hsb[1]);
        EXPECT_EQ(v, hsb[2]);
    }
}

TYPED_TEST(ColorUtilTyped, HSBtoRGBHueEdges)
{
    using T = TypeParam;
    // Hue 1 and hue 0 are the same angle at full saturation and value. Both must give the same
    // colour, with red at exactly 1.
    T one[3] = {1, 1, 1}, zero[3] = {0, 1, 1};
    T a[3], b[3];
    HSBtoRGB(one, a);
    HSBtoRGB(zero, b);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(a[0], T(1));

    // A hue above 1 is refused. The output must keep its distinct start values 0.25, 0.5 and 0.75
    // unchanged.
    const T outOfRange[3] = {T(1.5), 1, 1};
    T untouched[3] = {T(0.25), T(0.5), T(0.75)};
    HSBtoRGB(outOfRange, untouched);
    EXPECT_EQ(untouched[0], T(0.25));
    EXPECT_EQ(untouched[1], T(0.5));
    EXPECT_EQ(untouched[2], T(0.75));

    // Round trip over a grid.
    for (int r = 0; r <= 4; ++r)
        for (int g = 0; g <= 4; ++g)
            for (int bl = 0; bl <= 4; ++bl) {
                // Five levels per channel give 125 colours. This includes greys, whose hue is
                // undefined, and each colour must survive the trip to HSB and back within 1e-5.
                const T rgb[3] = {T(r / 4.0), T(g / 4.0), T(bl / 4.0)};
                T hsb[3], back[3];
                RGBtoHSB(rgb, hsb);
                HSBtoRGB(hsb, back);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], rgb[i], 1e-5);
            }
}

TYPED_TEST(ColorUtilTyped, HSL)
{
    using T = TypeParam;
    const T white[3] = {1, 1, 1};
    T hsl[3];
    // White has no chroma. Hue and saturation must come out exactly 0 and lightness exactly 1.
    RGBtoHSL(white, hsl);
    EXPECT_EQ(hsl[0], T(0));
    EXPECT_EQ(hsl[1], T(0));
    EXPECT_EQ(hsl[2], T(1));

    // A saturation of 5e-8 is small enough for HSLtoRGB to treat the colour as grey. It returns
    // the lightness 0.4 in every channel and ignores the hue 0.3.
    const T grey[3] = {T(0.3), T(5e-8), T(0.4)};
    T rgb[3];
    HSLtoRGB(grey, rgb);
    EXPECT_EQ(rgb[0], T(0.4));
    EXPECT_EQ(rgb[1], T(0.4));
    EXPECT_EQ(rgb[2], T(0.4));

    // Same 125-colour grid as the HSB test, through HSL and back.
    for (int r = 0; r <= 4; ++r)
        for (int g = 0; g <= 4; ++g)
            for (int b = 0; b <= 4; ++b) {
                const T in[3] = {T(r / 4.0), T(g / 4.0), T(b / 4.0)};
                T h[3], back[3];
                RGBtoHSL(in, h);
                HSLtoRGB(h, back);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], in[i], 1e-5);
            }
}

TYPED_TEST(ColorUtilTyped, WhiteInXYZAndLab)
{
    using T = TypeParam;
    const T white[3] = {1, 1, 1};
    T xyz[3];
    // RGBtoXYZ limits each component to 1. X and Y keep their matrix sums, while Z is cut to
    // exactly 1.
    RGBtoXYZ(white, xyz);
    EXPECT_NEAR(xyz[0], 0.950456, 1e-6);
    EXPECT_NEAR(xyz[1], 1.0, 1e-6);
    EXPECT_EQ(xyz[2], T(1)); // clamped from 1.088754

    T lab[3];
    // L* of white is 100, but a* and b* are pinned non-zero values, so any change to the matrix,
    // the clamp or the reference white shows up here. Converting back must still return white
    // within 1e-4.
    RGBtoLab(white, lab);
    EXPECT_NEAR(lab[0], 100.0, 1e-4);
    EXPECT_NEAR(lab[1], -6.036, 1e-3);
    EXPECT_NEAR(lab[2], 12.406, 1e-3);
    T back[3];
    LabtoRGB(lab, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], 1.0, 1e-4);

    const T black[3] = {0, 0, 0};
    // Black must give L* exactly 0, and a* and b* within 1e-6 of zero.
    RGBtoLab(black, lab);
    EXPECT_EQ(lab[0], T(0));
    EXPECT_NEAR(lab[1], 0.0, 1e-6);
    EXPECT_NEAR(lab[2], 0.0, 1e-6);
}

TYPED_TEST(ColorUtilTyped, SRGBSegments)
{
    using T = TypeParam;
    // An identity matrix isolates the transfer curve, so each output is just that channel's
    // linearised sample.
    const T identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // 0.04 and 0.04045 are expected on the segment divided by 12.92, and 0.05 on the power
    // segment. Together they cover both sides of the switch point.
    const T in[3] = {T(0.04), T(0.05), T(0.04045)};
    T out[3];
    sRGBtoXYZ(in, out, identity);
    EXPECT_NEAR(out[0], 0.04 / 12.92, tol<T>());
    EXPECT_NEAR(out[1], std::pow((0.05 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_NEAR(out[2], 0.04045 / 12.92, tol<T>());
    T enc[3];
    // Encoding with the same identity matrix must restore the three inputs to 1e-5.
    XYZtosRGB(out, enc, identity);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(enc[i], in[i], 1e-5);
}

TYPED_TEST(ColorUtilTyped, LabRoundTripInsideTheGamut)
{
    using T = TypeParam;
    // Levels stay between 0.25 and 0.75, away from the cube's edges, where the XYZ clamp shown
    // above can lose information.
    for (int r = 1; r <= 3; ++r)
        for (int g = 1; g <= 3; ++g)
            for (int b = 1; b <= 3; ++b) {
                const T rgb[3] = {T(r / 4.0), T(g / 4.0), T(b / 4.0)};
                T lab[3], back[3];
                RGBtoLab(rgb, lab);
                LabtoRGB(lab, back);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(back[i], rgb[i], 1e-4);
            }
}

TEST(ColorUtil, LuvWhiteBlackAndRoundTrip)
{
    const double white[3] = {1, 1, 1};
    double luv[3];
    // XYZ is fed in directly, so the result depends only on the Luv formulas and not on the RGB
    // matrix.
    XYZtoLuv(white, luv);
    EXPECT_NEAR(luv[0], 100.0, 1e-9);
    EXPECT_NEAR(luv[1], 0.0, 1e-9); // the white of the formulas is X = Y = Z = 1
    EXPECT_NEAR(luv[2], 0.0, 1e-9);

    const double black[3] = {0, 0, 0};
    // Black must give exact zeros. The reverse must turn L* = 0 back into exact zeros, overwriting
    // the -1 seeds.
    RGBtoLuv(black, luv);
    for (double v : luv)
        EXPECT_EQ(v, 0.0);
    double xyz[3] = {-1, -1, -1};
    LuvtoXYZ(luv, xyz);
    for (double v : xyz)
        EXPECT_EQ(v, 0.0);
    // L* > 0 with u* at the chromaticity limit: finite.
    const double limit[3] = {50, -13 * 50 * 4.0 / 19.0, 0};
    // 4/19 is the u' of X = Y = Z = 1. So u* = -13·50·4/19 puts u' at 0, and the reverse
    // conversion must still give finite XYZ there.
    LuvtoXYZ(limit, xyz);
    for (double v : xyz)
        EXPECT_TRUE(std::isfinite(v));

    // An interior colour goes through RGB, XYZ and Luv and back.
    const double rgb[3] = {0.2, 0.5, 0.3};
    double back[3];
    RGBtoLuv(rgb, luv);
    LuvtoRGB(luv, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], rgb[i], 1e-5); // the two matrices are inverse to six digits
}

TEST(ColorUtil, LCH)
{
    // Lab (50, 0, -10) has chroma 10. atan2(-10, 0) = -π/2 is reported as 3π/2 ≈ 4.712389, so hues
    // are radians in [0, 2π).
    const double lab[3] = {50, 0, -10};
    double lch[3];
    LabtoLCH(lab, lch);
    EXPECT_EQ(lch[0], 50.0);
    EXPECT_NEAR(lch[1], 10.0, 1e-12);
    EXPECT_NEAR(lch[2], 4.712389, 1e-6);

    // One point per quadrant plus three on the axes. Each hue must be wrapped into [0, 2π), and
    // converting back must restore a* and b* to 1e-6.
    const double pts[][2] = {{3, 4}, {-3, 4}, {-3, -4}, {3, -4}, {5, 0}, {-5, 0}, {0, 5}};
    for (const auto& p : pts) {
        const double in[3] = {40, p[0], p[1]};
        double polar[3], back[3];
        LabtoLCH(in, polar);
        EXPECT_GE(polar[2], 0.0);
        EXPECT_LT(polar[2], 6.283185308);
        LCHtoLab(polar, back);
        EXPECT_NEAR(back[1], p[0], 1e-6) << p[0] << ',' << p[1];
        EXPECT_NEAR(back[2], p[1], 1e-6) << p[0] << ',' << p[1];
        EXPECT_FALSE(std::isnan(back[2]));
    }
}

TEST(ColorUtil, CMYK)
{
    // Full key gives black whatever the inks, and no ink gives white. The sums check all three
    // channels in one comparison.
    const double keyOnly[4] = {0, 0, 0, 1}, none[4] = {0, 0, 0, 0};
    double rgb[3];
    CMYKtoRGB(keyOnly, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0);
    CMYKtoRGB(none, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3.0);

    const double black[3] = {0, 0, 0};
    double cmyk[4];
    // Pure black must become key only, with C, M and Y exactly 0.
    RGBtoCMYK(black, cmyk);
    EXPECT_EQ(cmyk[0], 0.0);
    EXPECT_EQ(cmyk[1], 0.0);
    EXPECT_EQ(cmyk[2], 0.0);
    EXPECT_EQ(cmyk[3], 1.0);

    const double colour[3] = {0.8, 0.4, 0.1};
    // K is 1 minus the largest channel, 1 - 0.8 = 0.2. The round trip back to RGB must match to
    // 1e-12.
    RGBtoCMYK(colour, cmyk);
    EXPECT_NEAR(cmyk[3], 0.2, 1e-12);
    CMYKtoRGB(cmyk, rgb);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgb[i], colour[i], 1e-12);
}

// --- pixels -------------------------------------------------------------------------------

TEST(ColorUtilPixels, NoticeableContrastAndInvert)
{
    const PixelOrganization rgba = PixelOrganization::RGBA();
    struct Case { double c[3]; double expected; };
    // The expectations show the choice uses only red and blue, as the 200 green in the second case
    // has no effect. The result is 0 when their maximum exceeds 127, else 255.
    const Case cases[] = {
        {{200, 10, 10}, 0},    // V = max(200, 10) = 200
        {{10, 200, 128}, 0},   // V = max(10, 128)
        {{10, 200, 127}, 255}, // V = 127 is not above 127
        {{0, 0, 0}, 255},
    };
    for (const Case& k : cases) {
        const Pixel<double> src(rgba, {k.c[0], k.c[1], k.c[2], 99});
        // dst starts with opacity 7 and must end with 7, so the source's 99 never reaches it.
        Pixel<double> dst(rgba, {1, 2, 3, 7});
        NoticeableContrast(src, dst);
        EXPECT_EQ(dst, Pixel<double>(rgba, {k.expected, k.expected, k.expected, 7}));
    }
    const Pixel<double> src(rgba, {0, 100, 255, 99});
    Pixel<double> dst(rgba, {1, 2, 3, 7});
    // Each colour sample s becomes 255 - s, and the opacity comes from dst, not from the source.
    InvertPixel(src, dst);
    EXPECT_EQ(dst, Pixel<double>(rgba, {255, 155, 0, 7}));

    // Opacity first: the colour samples follow it.
    const PixelOrganization first(0, 3, true, 1, 0);
    const Pixel<double> s2(first, {99, 0, 100, 255});
    Pixel<double> d2(first, {7, 1, 2, 3});
    // The result {7, 255, 155, 0} shows samples 1 to 3 inverted and index 0 taken from dst.
    // Inversion therefore follows the organization's layout.
    InvertPixel(s2, d2);
    EXPECT_EQ(d2, Pixel<double>(first, {7, 255, 155, 0}));
}

TEST(ColorUtilPixels, ForceOpaque)
{
    // Opaque is 255 for 8-bit samples but 32768 for 16-bit samples.
    Pixel<unsigned char> a(PixelOrganization::RGBA(), {1, 2, 3, 4});
    ForceOpaque(a);
    EXPECT_EQ(a[3], 255);
    Pixel<unsigned short> b(PixelOrganization::RGBA(), {1, 2, 3, 4});
    ForceOpaque(b);
    EXPECT_EQ(b[3], 32768);
    Pixel<unsigned short> c(PixelOrganization(0, 3, true, 1, 0), {4, 1, 2, 3});
    ForceOpaque(c);
    EXPECT_EQ(c, Pixel<unsigned short>(PixelOrganization(0, 3, true, 1, 0), {32768, 1, 2, 3}));
    // With no opacity sample, ForceOpaque changes nothing.
    Pixel<unsigned char> none(PixelOrganization::RGB(), {1, 2, 3});
    ForceOpaque(none);
    EXPECT_EQ(none, Pixel<unsigned char>(PixelOrganization::RGB(), {1, 2, 3}));
}

TEST(ColorUtilPixels, BrightnessBySpace)
{
    // The expected values show how the formula follows the organization's first argument. RGB
    // gives the 0.299/0.587/0.114 weighted sum, and the four-sample case gives that sum times the
    // fourth sample. Some spaces return a single sample (index 2 or index 0), and 9 gives 0.
    struct Case { PixelOrganization org; std::initializer_list<float> s; float expected; };
    const Case cases[] = {
        {PixelOrganization::RGB(), {1, 1, 1}, 1.0f},
        {PixelOrganization::RGB(), {0.5f, 0.25f, 1}, 0.299f * 0.5f + 0.587f * 0.25f + 0.114f * 1.0f},
        {PixelOrganization(1, 3, false), {0.1f, 0.2f, 0.3f}, 0.3f},
        {PixelOrganization(2, 4, false), {1, 1, 1, 0.5f}, (0.299f + 0.587f + 0.114f) * 0.5f},
        {PixelOrganization(3, 3, false), {0.7f, 0.2f, 0.3f}, 0.7f},
        {PixelOrganization(4, 1, false), {0.4f}, 0.4f},
        {PixelOrganization(500, 1, false), {0.6f}, 0.6f},
        {PixelOrganization(9, 3, false), {1, 1, 1}, 0.0f},
        {PixelOrganization(0, 3, true, 1, 0), {0.5f, 1, 1, 1}, 1.0f}, // colour after opacity
    };
    // Compared exactly, so each expected float expression must match the function's own arithmetic
    // bit for bit.
    for (const Case& k : cases)
        EXPECT_EQ(CalculateBrightness(Pixel<float>(k.org, k.s)), k.expected) << k.org.colorSpace;
}

TEST(ColorUtilPixels, ScaleBrightnessTouchesOnlyTheBrightnessSamples)
{
    struct Case { PixelOrganization org; std::initializer_list<float> expected; };
    // Source samples 0.5 everywhere (opacity included), result starts at 9 everywhere.
    const Case cases[] = {
        {PixelOrganization::RGBA(), {1, 1, 1, 9}},
        {PixelOrganization(1, 3, false), {9, 9, 1}},
        {PixelOrganization(2, 4, false), {1, 1, 1, 1}},
        {PixelOrganization(3, 3, false), {1, 9, 9}},
        {PixelOrganization(4, 1, false), {1}},
        {PixelOrganization(500, 1, false), {1}},
        {PixelOrganization(9, 3, false), {9, 9, 9}},
    };
    // The written samples match CalculateBrightness's choices: index 2 of three, index 0 of three,
    // all four in the four-sample space, and none for 9.
    for (const Case& k : cases) {
        Pixel<float> src(k.org);
        src.SetAll(0.5f);
        Pixel<float> dst(k.org);
        dst.SetAll(9.0f);
        ScaleBrightness(2.0, src, dst);
        EXPECT_EQ(dst, Pixel<float>(k.org, k.expected)) << k.org.colorSpace;
    }
    // The product is formed in double.
    Pixel<float> src(PixelOrganization(4, 1, false), {0.1f});
    Pixel<float> dst(PixelOrganization(4, 1, false));
    ScaleBrightness(1.0 / 3.0, src, dst);
    // Exact equality against a product formed in double and rounded once to float pins the
    // precision of the multiplication.
    EXPECT_EQ(dst[0], static_cast<float>((1.0 / 3.0) * static_cast<double>(0.1f)));
}

// ---- branch-free lanes (TWColorLanes.h) -----------------------------------------------------------

namespace {

// Sample values where a conversion's branches, clamps and comparisons with 1e-7 turn.
std::vector<float> AwkwardSamples()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The list mixes NaNs of both signs, signed zeros, infinities, the smallest denormal and
    // normal, the two floats around 1e-7, 8- and 16-bit steps, and neighbours of 0.5 and 1. Every
    // threshold is thus approached from both sides.
    return {nan,
            -nan,
            -0.0f,
            0.0f,
            tiny,
            -tiny,
            std::numeric_limits<float>::min(),
            1e-8f,
            TWColorLanes::kBelow1e7,
            TWColorLanes::kAbove1e7,
            2e-7f,
            1.0f / 65535.0f,
            1.0f / 255.0f,
            0.25f,
            1.0f / 3.0f,
            std::nextafter(0.5f, 0.0f),
            0.5f,
            2.0f / 3.0f,
            254.0f / 255.0f,
            std::nextafter(1.0f, 0.0f),
            1.0f,
            std::nextafter(1.0f, 2.0f),
            1.5f,
            -0.25f,
            -1.0f,
            1e30f,
            inf,
            -inf};
}

// Equal bits, or both NaN (a lane may hand on another NaN payload than the per-pixel function).
bool SameBits(float a, float b)
{
    // Comparing bits keeps -0 and +0 apart, which == would not. Two NaNs match whatever their sign
    // or payload.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// All triples of the samples, then a spread of 8- and 16-bit levels.
std::vector<std::array<float, 3>> AwkwardTriples(const std::vector<float>& samples)
{
    std::vector<std::array<float, 3>> triples;
    // With the 28 samples this gives 28³ = 21952 triples. After them come 18·16·6 = 1728 grid
    // colours and 3000 pseudo-random ones.
    for (float a : samples)
        for (float b : samples)
            for (float c : samples)
                triples.push_back({a, b, c});
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 51)
                triples.push_back({r / 255.0f, g / 255.0f, b / 255.0f});
    // A fixed seed gives the same random triples on every run. The top 16 bits of the state
    // divided by 65535 give levels in 0..1.
    for (uint32_t k = 0, x = 12345; k < 3000; ++k) {
        std::array<float, 3> t;
        for (float& v : t) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(x >> 16) / 65535.0f;
        }
        triples.push_back(t);
    }
    return triples;
}

// Runs a lane function over the triples one at a time (float lanes) and eight at a time (vector
// lanes), and compares each result with the per-pixel function's.
template <typename PerPixel, typename Lane>
void ExpectLanesMatch(const std::vector<std::array<float, 3>>& inputs, const std::array<float, 3>& start,
                      PerPixel perPixel, Lane lane, const char* what)
{
    // Mismatches are counted across both passes, but only the first nine are reported. The final
    // EXPECT_EQ still fails on any count.
    int mismatches = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Both sides start from the same values, so a component written by one side and not the
        // other is caught.
        std::array<float, 3> expected = start;
        perPixel(inputs[i].data(), expected.data());
        std::array<float, 3> one = start;
        float a = inputs[i][0], b = inputs[i][1], c = inputs[i][2];
        // The generic lane lambda is instantiated here with plain floats. Below, it is
        // instantiated with Floats8.
        lane(a, b, c, one[0], one[1], one[2]);
        for (int k = 0; k < 3; ++k)
            if (!SameBits(one[k], expected[k]) && ++mismatches < 10)
                ADD_FAILURE() << what << " float lane, input " << inputs[i][0] << ' ' << inputs[i][1] << ' '
                              << inputs[i][2] << " component " << k << ": " << one[k] << " vs " << expected[k];
    }
#if defined(LUMI_COLOR_LANES)
    using TWColorLanes::Floats8;
    // Only whole groups of eight are checked. Up to seven trailing inputs run in the scalar pass
    // alone.
    for (size_t i = 0; i + 8 <= inputs.size(); i += 8) {
        float in[3][8], out[3][8];
        // Inputs are transposed from triples into one row of eight per component, so Load8 can
        // read each channel contiguously.
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 3; ++k) {
                in[k][j] = inputs[i + j][k];
                out[k][j] = start[k];
            }
        Floats8 o0 = TWColorLanes::Load8(out[0]), o1 = TWColorLanes::Load8(out[1]), o2 = TWColorLanes::Load8(out[2]);
        lane(TWColorLanes::Load8(in[0]), TWColorLanes::Load8(in[1]), TWColorLanes::Load8(in[2]), o0, o1, o2);
        TWColorLanes::Store8(out[0], o0);
        TWColorLanes::Store8(out[1], o1);
        TWColorLanes::Store8(out[2], o2);
        for (int j = 0; j < 8; ++j) {
            std::array<float, 3> expected = start;
            perPixel(inputs[i + j].data(), expected.data());
            for (int k = 0; k < 3; ++k)
                if (!SameBits(out[k][j], expected[k]) && ++mismatches < 10)
                    ADD_FAILURE() << what << " vector lane, input " << inputs[i + j][0] << ' ' << inputs[i + j][1]
                                  << ' ' << inputs[i + j][2] << " component " << k << ": " << out[k][j] << " vs "
                                  << expected[k];
        }
    }
#endif
    EXPECT_EQ(mismatches, 0) << what;
}

}  // namespace

TEST(ColorUtilLanes, NeighboursOfTheTinyValueCompareAsTheDouble)
{
    // Every float within a few thousand steps of 1e-7 (and the signed zeros) compares with the
    // float neighbours as with the double.
    const uint32_t centre = std::bit_cast<uint32_t>(TWColorLanes::kAbove1e7);
    for (uint32_t u = centre - 4000; u <= centre + 4000; ++u) {
        const float x = std::bit_cast<float>(u);
        // Comparing x with 1e-7 promotes it to double. The check shows the float neighbours give
        // the same answers, so lane code can compare in float.
        EXPECT_EQ(x < 1e-7, x < TWColorLanes::kAbove1e7) << x;
        EXPECT_EQ(x > 1e-7, x > TWColorLanes::kBelow1e7) << x;
    }
}

TEST(ColorUtilLanes, ConversionsGiveThePerPixelBits)
{
    // Not const, because the HSLtoRGB check below appends hue edge values to it.
    std::vector<float> samples = AwkwardSamples();
    const std::vector<std::array<float, 3>> rgb = AwkwardTriples(samples);
    // Both sides start at -7, so a component left unwritten on only one side shows up as a
    // mismatch.
    const std::array<float, 3> unset = {-7.0f, -7.0f, -7.0f};

    ExpectLanesMatch(rgb, unset, [](const float* in, float* out) { RGBtoHSL<float>(in, out); },
                     [](auto r, auto g, auto b, auto& h, auto& s, auto& l) { TWColorLanes::RGBtoHSL(r, g, b, h, s, l); },
                     "RGBtoHSL");
    ExpectLanesMatch(rgb, unset,
                     [](const float* in, float* out) {
                         float hsl[3];
                         RGBtoHSL<float>(in, hsl);
                         // HSLLightness returns only L. The per-pixel side therefore copies
                         // component 2 into the first output, and the lane writes its result there
                         // too.
                         out[0] = hsl[2];
                     },
                     [](auto r, auto g, auto b, auto& l, auto&, auto&) { l = TWColorLanes::HSLLightness(r, g, b); },
                     "HSLLightness");

    // Hues at the sector edges and the wrap-around, saturations and values at their tests.
    for (float h : {1.0f / 6.0f, 0.5f, 5.0f / 6.0f, std::nextafter(1.0f, 0.0f), -1.0f / 6.0f,
                    std::nextafter(-1.0f / 6.0f, 0.0f), 7.0f / 6.0f, -0.999f, 1.0f + 1.0f / 3.0f})
        samples.push_back(h);
    // With the nine hue edges added, the 37 samples give 37³ = 50653 triples, read as hue,
    // saturation and lightness.
    const std::vector<std::array<float, 3>> hsx = AwkwardTriples(samples);
    // HSLtoRGB writes every component; the start values only show that.
    const std::array<float, 3> start = {0.125f, -0.0f, 0.75f};
    ExpectLanesMatch(hsx, start, [](const float* in, float* out) { HSLtoRGB<float>(in, out); },
                     [](auto h, auto s, auto l, auto& r, auto& g, auto& b) { TWColorLanes::HSLtoRGB(h, s, l, r, g, b); },
                     "HSLtoRGB");
}
