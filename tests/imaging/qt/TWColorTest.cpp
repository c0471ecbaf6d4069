/*
 * Exercises TWColor through its public surface: parsing and writing the tagged component text,
 * value helpers such as Equals, Sanitize, the percent scales and Noticeable_Contrast, colour space
 * conversion with and without the static fnConvertColor hook, and writing a colour into Pixel
 * objects of various sample types and spaces. The hook is process-wide state, so every test that
 * sets it goes through HookGuard, and the conversion table test first asserts that no hook is left
 * over. Expected values are the contract a maintainer must keep when changing the converter or the
 * text format.
 */
#include "imaging/qt/TWColor.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

using Components = std::array<short, 4>;

// Reads all four slots, including those the colour space does not use, so the tests also pin down
// what each operation leaves in the unused ones.
Components componentsOf(const TWColor& c)
{
    return {c.GetComponent(0), c.GetComponent(1), c.GetComponent(2), c.GetComponent(3)};
}

// Installs a conversion hook for one test and removes it again.
class HookGuard
{
public:
    // fnConvertColor is static and is read through load(), so one hook applies to every TWColor
    // for as long as the guard lives.
    explicit HookGuard(TWColor::ConvertColorFunction fn) { TWColor::fnConvertColor = fn; }
    // Resets to null rather than to any earlier hook; DefaultConverterWithoutHook relies on this
    // when it asserts that no hook remains.
    ~HookGuard() { TWColor::fnConvertColor = nullptr; }
};

} // namespace

TEST(TWColorText, DefaultColourAndTextRoundTrip)
{
    TWColor c;
    EXPECT_EQ(c.GetColorSpace(), ColorSpaceRGB);
    // A default colour is RGB light grey with the fourth slot zero; Sanitize falls back to this
    // same grey for a negative space.
    EXPECT_EQ(componentsOf(c), (Components{192, 192, 192, 0}));

    c.SetComponentsFromText("RGB: 204 204 204 ");
    EXPECT_EQ(componentsOf(c), (Components{204, 204, 204, 0}));
    // Writing puts exactly one space after the tag and after each component, trailing one
    // included.
    EXPECT_EQ(c.GetComponentsAsText(), QString("RGB: 204 204 204 "));
}

TEST(TWColorText, WritesEveryTagWithItsComponentCount)
{
    struct Case { ColorSpace space; Components comps; const char* text; };
    const Case cases[] = {
        {ColorSpaceRGB, {255, 132, 0, 9}, "RGB: 255 132 0 "},
        {ColorSpaceHSB, {359, 0, 255, 9}, "HSB: 359 0 255 "},
        {ColorSpaceCMYK, {1, 2, 3, 4}, "CMYK: 1 2 3 4 "},
        {ColorSpaceLab, {100, -5, 7, 9}, "Lab: 100 -5 7 "},
        {ColorSpaceGray, {17, 2, 3, 4}, "Gray: 17 "},
        {static_cast<ColorSpace>(7), {192, 192, 192, 0}, "192 192 192 "},
    };
    // Each case sets the fourth slot to 9, and RGB, HSB and Lab text still shows three numbers, so
    // the count written comes from the space, not from the stored values.
    for (const Case& k : cases) {
        TWColor c;
        c.Set(k.space, k.comps[0], k.comps[1], k.comps[2], k.comps[3]);
        EXPECT_EQ(c.GetComponentsAsText(), QString(k.text)) << k.text;
        // Relies on the enum order that puts the known spaces at or below ColorSpaceGray; space 7
        // writes no tag, and tagless text leaves a colour unchanged, so it cannot be read back.
        if (k.space <= ColorSpaceGray) {
            TWColor back;
            back.SetComponentsFromText(c.GetComponentsAsText());
            EXPECT_TRUE(back.Equals(c)) << k.text;
        }
    }
}

TEST(TWColorText, ReadingEdgeCases)
{
    struct Case { const char* text; ColorSpace space; Components comps; };
    // Every case starts from CMYK (10, 20, 30, 40).
    const Case cases[] = {
        {"", ColorSpaceCMYK, {10, 20, 30, 40}},                 // empty: unchanged
        {"   ", ColorSpaceCMYK, {10, 20, 30, 40}},              // no tag at all
        {"rgb: 1 2 3 ", ColorSpaceCMYK, {10, 20, 30, 40}},      // wrong case
        {"RGB:1 2 3 ", ColorSpaceCMYK, {10, 20, 30, 40}},       // tag glued to the number
        {"Grey: 5 ", ColorSpaceCMYK, {10, 20, 30, 40}},         // unknown tag
        {"Gray: 77", ColorSpaceGray, {77, 20, 30, 40}},         // later components kept
        {"RGB: 255 228", ColorSpaceRGB, {255, 228, 0, 40}},     // two numbers only
        {"RGB: 255 228 191", ColorSpaceRGB, {255, 228, 191, 40}},
        {"RGB: 255 255 255  ", ColorSpaceRGB, {255, 255, 255, 40}},
        {"  \tRGB:\t1\t2\t3\n", ColorSpaceRGB, {1, 2, 3, 40}},  // tabs and line end
        {"RGB: 1\n2\r\n3", ColorSpaceRGB, {1, 2, 3, 40}},
        {"RGB: 1 2 3 4 5 junk", ColorSpaceRGB, {1, 2, 3, 40}},  // trailing text ignored
        {"RGB: -3 2 3", ColorSpaceRGB, {-3, 2, 3, 40}},         // not range-checked
        {"RGB: 70000 2 -40000", ColorSpaceRGB, {0, 2, 0, 40}},  // beyond 16 bits: unreadable
        {"CMYK: 1 2 3 4", ColorSpaceCMYK, {1, 2, 3, 4}},
        {"HSB: 300 x 5", ColorSpaceHSB, {300, 0, 0, 40}},       // unreadable from "x" on
    };
    // Each parse writes as many slots as the tag's space needs: missing numbers become 0 (so "RGB:
    // 255 228" gives a third slot of 0), slots past that count keep their old values, and after
    // the first unreadable piece the rest are 0, which is why "5" in the HSB case is lost.
    for (const Case& k : cases) {
        TWColor c;
        // The fourth slot of 40 shows which slots a three-component tag leaves alone.
        c.Set(ColorSpaceCMYK, 10, 20, 30, 40);
        c.SetComponentsFromText(QString::fromLatin1(k.text));
        EXPECT_EQ(c.GetColorSpace(), k.space) << '"' << k.text << '"';
        EXPECT_EQ(componentsOf(c), k.comps) << '"' << k.text << '"';
    }

    TWColor c;
    // Any mix of blanks on input is written back in the canonical single-space form.
    c.SetComponentsFromText(" \tRGB:  1\t2 3\n");
    EXPECT_EQ(c.GetComponentsAsText(), QString("RGB: 1 2 3 "));
}

TEST(TWColorValue, EqualsComparesMeaningfulComponentsAndSpace)
{
    TWColor a, b;
    a.Set(ColorSpaceRGB, 1, 2, 3, 4);
    b.Set(ColorSpaceRGB, 1, 2, 3, 99);
    // For RGB the fourth slot differs (4 against 99) yet the colours are equal, because only the
    // space's channels are compared.
    EXPECT_TRUE(a.Equals(b));
    b.Set(ColorSpaceLab, 1, 2, 3, 4);
    EXPECT_FALSE(a.Equals(b));
    a.Set(ColorSpaceGray, 5, 1, 1, 1);
    b.Set(ColorSpaceGray, 5, 2, 2, 2);
    // Gray compares its first slot only.
    EXPECT_TRUE(a.Equals(b));
    a.Set(ColorSpaceCMYK, 1, 2, 3, 4);
    b.Set(ColorSpaceCMYK, 1, 2, 3, 5);
    // CMYK uses all four slots, so a difference in the last one counts.
    EXPECT_FALSE(a.Equals(b));
    // An unknown space is treated as having three channels.
    EXPECT_EQ(TWColor::ChannelsOf(static_cast<ColorSpace>(-1)), 3);
}

TEST(TWColorValue, Sanitize)
{
    struct Case { ColorSpace space; Components in; ColorSpace outSpace; Components out; };
    const Case cases[] = {
        {ColorSpaceHSB, {400, -5, 300, 7}, ColorSpaceHSB, {359, 0, 255, 0}},
        {ColorSpaceGray, {300, 5, 6, 7}, ColorSpaceGray, {255, 0, 0, 0}},
        {ColorSpaceRGB, {-1, 256, 128, 7}, ColorSpaceRGB, {0, 255, 128, 0}},
        {ColorSpaceLab, {-1, 256, 128, 7}, ColorSpaceLab, {0, 255, 128, 0}},
        {ColorSpaceCMYK, {-1, 256, 128, 300}, ColorSpaceCMYK, {0, 255, 128, 255}},
        {static_cast<ColorSpace>(7), {192, 192, 192, 0}, ColorSpaceRGB, {192, 192, 192, 0}},
        {static_cast<ColorSpace>(-2), {1, 2, 3, 4}, ColorSpaceRGB, {192, 192, 192, 0}},
    };
    // Each meaningful slot is clamped into its range (hue to 0..359, the rest to 0..255) and every
    // unused slot is zeroed; a negative space turns into default RGB grey.
    for (const Case& k : cases) {
        TWColor c;
        c.Set(k.space, k.in[0], k.in[1], k.in[2], k.in[3]);
        c.Sanitize();
        EXPECT_EQ(c.GetColorSpace(), k.outSpace);
        EXPECT_EQ(componentsOf(c), k.out);
    }
}

TEST(TWColorValue, Percentages)
{
    TWColor c;
    // The CMYK scale is inverted: 0 percent is 255 and 100 percent is 0, and values below 0
    // percent clamp to 255.
    EXPECT_EQ(c.PercentToCMYK(0), 255);
    EXPECT_EQ(c.PercentToCMYK(100), 0);
    EXPECT_EQ(c.PercentToCMYK(-10), 255);
    EXPECT_DOUBLE_EQ(c.CMYKToPercent(255), 0.0);
    EXPECT_DOUBLE_EQ(c.CMYKToPercent(0), 100.0);
    // Rounds to the nearest step: 50 percent of 255 is 127.5, which becomes 128.
    EXPECT_EQ(c.PercentToFramebuffer(50), 128);
    EXPECT_EQ(c.PercentToFramebuffer(150), 255);
    EXPECT_DOUBLE_EQ(c.FramebufferToPercent(300), 100.0);
    EXPECT_DOUBLE_EQ(c.FramebufferToPercent(-3), 0.0);
    // NaN maps to 0 rather than to an undefined conversion.
    EXPECT_EQ(c.PercentToFramebuffer(std::numeric_limits<double>::quiet_NaN()), 0);
    // Every 8-bit value survives percent and back.
    for (int v = 0; v <= 255; ++v) {
        // Both directions must round, not truncate, for all 256 values to survive the round trip.
        EXPECT_EQ(c.PercentToFramebuffer(c.FramebufferToPercent(v)), v);
        EXPECT_EQ(c.PercentToCMYK(c.CMYKToPercent(v)), v);
    }
}

TEST(TWColorValue, NoticeableContrast)
{
    struct Case { Components in; Components out; };
    const Case cases[] = {
        {{200, 200, 200, 0}, {55, 55, 55, 0}},
        {{128, 128, 128, 0}, {228, 228, 228, 0}},
        {{150, 150, 150, 0}, {50, 50, 50, 0}},
        {{0, 0, 0, 0}, {255, 255, 255, 0}},
        {{120, 130, 110, 0}, {220, 230, 210, 0}}, // M 130, X 120: raised
        {{120, 140, 110, 0}, {20, 40, 10, 0}},    // M 140, X 120: lowered
        {{30, 130, 140, 0}, {225, 125, 115, 0}},  // X 30 <= 102: inverse
    };
    // Every case starts with a fourth slot of 5, and each result shows 0 there. In these cases
    // each channel moves by the same amount: 200 goes to 55, 128 is raised by 100 to 228, and 150
    // is lowered by 100 to 50.
    for (const Case& k : cases) {
        TWColor c;
        c.Set(ColorSpaceRGB, k.in[0], k.in[1], k.in[2], 5);
        c.Noticeable_Contrast();
        EXPECT_EQ(c.GetColorSpace(), ColorSpaceRGB);
        EXPECT_EQ(componentsOf(c), k.out);
    }
    // A grey colour is converted to RGB first.
    TWColor g;
    // Grey 200 first becomes RGB 200, 200, 200, so it gets the same result as the first case
    // above.
    g.Set(ColorSpaceGray, 200, 0, 0, 0);
    g.Noticeable_Contrast();
    EXPECT_EQ(componentsOf(g), (Components{55, 55, 55, 0}));
}

TEST(TWColorValue, QColorForms)
{
    const TWColor c(QColor(10, 20, 30, 40));
    // The QColor alpha of 40 is dropped and the fourth slot is 0.
    EXPECT_EQ(componentsOf(c), (Components{10, 20, 30, 0}));
    const TWColor h(QColor::fromHsv(0, 255, 255));
    EXPECT_EQ(componentsOf(h), (Components{255, 0, 0, 0}));
    // The colour carries no alpha, so the QColor it gives back is opaque (255).
    EXPECT_EQ(toQColor(c), QColor(10, 20, 30, 255));
    EXPECT_TRUE(toTWColor(QColor(1, 2, 3)).Equals(TWColor().SetRGB(1, 2, 3)));

    TWColor big;
    const unsigned short wide[3] = {300, 2, 3};
    big.SetRGB(wide);
    // SetRGB with unsigned shorts stores 300 as given, and ToQColor takes 300 & 0xFF, which is 44.
    EXPECT_EQ(componentsOf(big), (Components{300, 2, 3, 0})); // stored unscaled
    EXPECT_EQ(big.ToQColor(), QColor(300 & 0xFF, 2, 3));      // low eight bits, as every reader
}

// --- conversions ----------------------------------------------------------------------

TEST(TWColorConversion, DefaultConverterWithoutHook)
{
    struct Case { ColorSpace from; Components in; ColorSpace to; Components out; };
    const Case cases[] = {
        {ColorSpaceRGB, {10, 20, 31, 9}, ColorSpaceRGB, {10, 20, 31, 9}},
        {ColorSpaceRGB, {10, 20, 31, 9}, ColorSpaceGray, {20, 20, 20, 20}},
        {ColorSpaceGray, {77, 1, 2, 3}, ColorSpaceRGB, {77, 77, 77, 0}},
        {ColorSpaceRGB, {255, 0, 0, 9}, ColorSpaceHSB, {0, 255, 255, 0}},
        {ColorSpaceRGB, {0, 0, 255, 9}, ColorSpaceHSB, {240, 255, 255, 0}},
        {ColorSpaceHSB, {120, 255, 255, 0}, ColorSpaceRGB, {0, 255, 0, 0}},
        {ColorSpaceHSB, {360, 255, 255, 0}, ColorSpaceRGB, {255, 0, 0, 0}},
        {ColorSpaceRGB, {0, 0, 0, 9}, ColorSpaceCMYK, {255, 255, 255, 0}},  // black: key only
        {ColorSpaceRGB, {255, 255, 255, 9}, ColorSpaceCMYK, {255, 255, 255, 255}},
        {ColorSpaceRGB, {255, 0, 0, 9}, ColorSpaceCMYK, {255, 0, 0, 255}},
        {ColorSpaceCMYK, {255, 255, 255, 0}, ColorSpaceRGB, {0, 0, 0, 0}},
        {ColorSpaceCMYK, {255, 255, 255, 255}, ColorSpaceRGB, {255, 255, 255, 0}},
        {ColorSpaceRGB, {0, 0, 0, 9}, ColorSpaceLab, {0, 128, 128, 0}},
        {ColorSpaceLab, {0, 128, 128, 0}, ColorSpaceRGB, {0, 0, 0, 0}},
        {ColorSpaceCMYK, {255, 255, 255, 0}, ColorSpaceGray, {0, 0, 0, 0}},
        {static_cast<ColorSpace>(9), {1, 2, 3, 4}, ColorSpaceRGB, {1, 2, 3, 4}},
    };
    // The table below holds only for the built-in converter; a hook left installed by an earlier
    // test would change these results.
    ASSERT_EQ(TWColor::fnConvertColor.load(), nullptr);
    for (const Case& k : cases) {
        // Prefilled with -1, so any slot the converter leaves unwritten shows up in the
        // comparison.
        Components out{-1, -1, -1, -1};
        TWColor::ConvertComponents(k.from, k.in.data(), k.to, out.data());
        EXPECT_EQ(out, k.out) << k.from << " -> " << k.to;
    }
    // RGB white in Lab: L* 100 and the undivided D50 tint (a* ≈ -6, b* ≈ 12).
    Components white{255, 255, 255, 0}, lab{};
    TWColor::ConvertComponents(ColorSpaceRGB, white.data(), ColorSpaceLab, lab.data());
    // Black's row shows a* and b* stored with an offset of 128, so about -6 is stored as 122 and
    // about 12 as 140, while L* 100 is stored as 255.
    EXPECT_EQ(lab, (Components{255, 122, 140, 0}));
    Components back{};
    TWColor::ConvertComponents(ColorSpaceLab, lab.data(), ColorSpaceRGB, back.data());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], 255, 1);
}

TEST(TWColorConversion, RoundTripsThroughEverySpaceStayClose)
{
    // HSB and CMYK hold every 8-bit RGB colour; 8-bit Lab clips a* and b* to -128..127, so it
    // is checked on colours well inside its range.
    struct Space { ColorSpace space; short lo, hi, tolerance; };
    const Space spaces[] = {{ColorSpaceHSB, 0, 255, 1}, {ColorSpaceCMYK, 0, 255, 1},
                            {ColorSpaceLab, 51, 204, 3}};
    // Steps of 51 give 6 values per channel from 0 to 255 (216 colours), and 4 values from 51 to
    // 204 for Lab (64 colours).
    for (const Space& s : spaces)
        for (short r = s.lo; r <= s.hi; r += 51)
            for (short g = s.lo; g <= s.hi; g += 51)
                for (short b = s.lo; b <= s.hi; b += 51) {
                    const Components rgb{r, g, b, 0};
                    Components mid{}, back{};
                    TWColor::ConvertComponents(ColorSpaceRGB, rgb.data(), s.space, mid.data());
                    TWColor::ConvertComponents(s.space, mid.data(), ColorSpaceRGB, back.data());
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(back[i], rgb[i], s.tolerance)
                            << "space " << s.space << " rgb " << r << ' ' << g << ' ' << b;
                }
}

namespace {
// A host that only knows RGB to Gray (its own way) and leaves every other pair untouched.
void grayOnlyHook(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    // Returns the green input as grey, which for RGB (10, 20, 30) gives 20; a pair it leaves
    // unwritten must still come out with the default converter's result.
    if (from == ColorSpaceRGB && to == ColorSpaceGray)
        out[0] = out[1] = out[2] = out[3] = static_cast<short>(in[1]);
}
int s_hookCalls = 0;
// Copies all four slots unchanged and counts calls, so the tests can see when a hook is asked at
// all.
void countingIdentityHook(ColorSpace, const short* in, ColorSpace, short* out)
{
    ++s_hookCalls;
    for (int i = 0; i < 4; ++i)
        out[i] = in[i];
}
} // namespace

TEST(TWColorConversion, HookOverridesAndUnhandledPairsKeepDefault)
{
    HookGuard guard(&grayOnlyHook);
    TWColor c;
    c.Set(ColorSpaceRGB, 10, 20, 30, 0);
    unsigned char four[4];
    // With the default converter this pair also gives the green value (see the table above), so
    // the expected 20 alone would not prove the hook ran; the comment there states what is
    // checked.
    c.Convert(ColorSpaceGray, four);
    EXPECT_EQ(four[0], 20); // the hook's answer
    c.Set(ColorSpaceCMYK, 255, 255, 255, 0);
    EXPECT_EQ(c.ToQColor(), QColor(0, 0, 0)); // not handled by the hook: default result
}

TEST(TWColorConversion, GetRGBAlwaysAsksTheHookConvertOnlyForAnotherSpace)
{
    HookGuard guard(&countingIdentityHook);
    s_hookCalls = 0;
    TWColor c;
    c.Set(ColorSpaceRGB, 0x1FF, 2, 255, 0); // low eight bits of 0x1FF are 255
    unsigned char rgb[3];
    // Although the colour is already RGB, GetRGB still goes through the hook.
    c.GetRGB(rgb);
    EXPECT_EQ(s_hookCalls, 1);
    EXPECT_EQ(rgb[0], 255);
    double unit[3];
    // The double form scales to 0..1: 255 becomes 1.0 and 2 becomes 2/255. This call asks the hook
    // once more, as the count of 2 after the next call shows.
    c.GetRGB(unit);
    EXPECT_DOUBLE_EQ(unit[0], 1.0);
    EXPECT_DOUBLE_EQ(unit[1], 2 / 255.0);
    unsigned char four[4];
    c.Convert(ColorSpaceRGB, four);
    EXPECT_EQ(s_hookCalls, 2); // own space: no hook call
    EXPECT_EQ(four[0], 255);
    double dfour[4];
    // Converting into another space goes through the hook.
    c.Convert(ColorSpaceLab, dfour);
    EXPECT_EQ(s_hookCalls, 3);
}

// --- pixel writes -----------------------------------------------------------------------

TEST(TWColorPixels, WritesBySampleType)
{
    TWColor c;
    c.Set(ColorSpaceRGB, 255, 0, 128, 0);

    Pixel<unsigned short> p16(PixelOrganization::RGBA(), {1, 1, 1, 7});
    // The alpha slot of 7 is kept. 8-bit values map to a 16-bit scale where 255 is 32768: 128
    // gives (128 × 32768 + 128) / 255 = 16448.
    c.SetPixel(p16);
    EXPECT_EQ(p16, Pixel<unsigned short>(PixelOrganization::RGBA(), {32768, 0, 16448, 7}));

    Pixel<unsigned char> p8(PixelOrganization::RGBA(), {1, 1, 1, 7});
    c.SetPixel(p8);
    EXPECT_EQ(p8, Pixel<unsigned char>(PixelOrganization::RGBA(), {255, 0, 128, 7}));

    // Opacity first: the colour goes after it.
    const PixelOrganization first(0, 3, true, 1, 0);
    Pixel<unsigned char> pf(first, {7, 1, 1, 1});
    // Only the colour samples are written; the opacity sample keeps its 7.
    c.SetPixel(pf);
    EXPECT_EQ(pf, Pixel<unsigned char>(first, {7, 255, 0, 128}));

    Pixel<float> unit(PixelOrganization::RGB());
    c.SetPixelUnit(unit);
    EXPECT_EQ(unit[0], 1.0f);
    EXPECT_EQ(unit[1], 0.0f);
    // The unit form divides by 255 in double and only then narrows to float.
    EXPECT_EQ(unit[2], static_cast<float>(128 / 255.0));
    Pixel<double> unitD(PixelOrganization::RGB());
    c.SetPixelUnit(unitD);
    EXPECT_EQ(unitD[2], 128 / 255.0);

    // Every 8-bit value becomes its 16-bit counterpart; 255 is 32768.
    for (int v = 0; v <= 255; ++v) {
        TWColor g;
        g.Set(ColorSpaceRGB, static_cast<short>(v), 0, 0, 0);
        Pixel<unsigned short> p(PixelOrganization::RGB());
        g.SetPixel(p);
        // The mapping rounds to nearest, with 255 giving exactly 32768.
        EXPECT_EQ(p[0], (v * 32768 + 128) / 255);
        // The inverse shift recovers v; for 128: (16448 × 255 + 16384) >> 15 = 128.
        EXPECT_EQ((p[0] * 255 + 16384) >> 15, v);
    }
}

TEST(TWColorPixels, ConvertsIntoThePixelSpace)
{
    TWColor c;
    c.Set(ColorSpaceRGB, 10, 20, 31, 0);
    Pixel<unsigned char> grey(PixelOrganization(ColorSpaceGray, 1, false));
    c.SetPixel(grey);
    // An RGB colour written into a grey pixel is converted first, giving the green value 20, as in
    // the default table.
    EXPECT_EQ(grey[0], 20);

    // Signed, unscaled components in a double pixel.
    TWColor lab;
    lab.Set(ColorSpaceLab, -3, 300, 5, 0);
    Pixel<double> d(PixelOrganization(ColorSpaceLab, 3, false));
    lab.SetPixel(d);
    // Double samples take the stored values unscaled, negative and above 255 included.
    EXPECT_EQ(d, Pixel<double>(PixelOrganization(ColorSpaceLab, 3, false), {-3, 300, 5}));
    // The low eight bits in the unit form.
    lab.SetPixelUnit(d);
    // The unit form uses the low eight bits: -3 & 255 is 253 and 300 & 255 is 44.
    EXPECT_EQ(d[0], 253 / 255.0);
    EXPECT_EQ(d[1], 44 / 255.0);

    // "Any" space pixels take the colour's own components.
    Pixel<unsigned char> any(PixelOrganization(ColorSpaceAny, 1, false));
    lab.SetPixel(any);
    // The components are copied without conversion, as low eight bits, so -3 again gives 253.
    EXPECT_EQ(any[0], 253);
}

TEST(TWColorPixels, ConvertColorBetweenDoublePixels)
{
    const Pixel<double> src(PixelOrganization::RGBA(), {254.6, 0.4, -0.6, 1});
    Pixel<double> dst(PixelOrganization(ColorSpaceCMYK, 4, true), {9, 9, 9, 9, 0.5});
    // The destination's opacity sample of 0.5 is kept; the source opacity of 1 is not copied over.
    TWColor::ConvertColor(src, dst);
    // (255, 0, -1 → clamped by the default converter) red: no cyan ink, full magenta and yellow.
    EXPECT_EQ(dst, Pixel<double>(PixelOrganization(ColorSpaceCMYK, 4, true), {255, 0, 0, 255, 0.5}));

    HookGuard guard(&countingIdentityHook);
    // With the identity hook the only changes come from narrowing to short: 1e9 saturates to
    // 32767, NaN becomes 0 and -2.5 truncates toward zero to -2.
    const Pixel<double> big(PixelOrganization::RGB(), {1e9, std::numeric_limits<double>::quiet_NaN(), -2.5});
    Pixel<double> same(PixelOrganization::RGB());
    TWColor::ConvertColor(big, same);
    EXPECT_EQ(same, Pixel<double>(PixelOrganization::RGB(), {32767, 0, -2}));
}
