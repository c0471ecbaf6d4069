// The toning maths of the two split tonings and the gradients of the split-toning control's strip.

#include "imaging/qt/SplitToningInks.h"

#include "imaging/ColorPassRows.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/UnitInterval.h"
#include "imaging/qt/ColorText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Rises from 0 at position − 0.5 to 1 at the position, then falls back to 0 at the end e
// (1 for positions below 0.5, else position + 0.5).
float InkWeight(float a, float position)
{
    float rising;
    if (a < position - 0.5f)
        rising = 0.0f;
    else if (a > position)
        rising = 1.0f;
    else
        rising = SmoothStep01((a - (position - 0.5f)) / 0.5f);

    const float end = position < 0.5f ? 1.0f : position + 0.5f;
    float falling;
    if (a < position)
        falling = 0.0f;
    else if (a > end)
        falling = 1.0f;
    else
        falling = SmoothStep01((a - position) / (end - position));
    return rising - falling;
}

// t·t·(3 − 2t), in the evaluation order the toning pins: (t·(−2) + 3)·(t·t).
inline float InkSmoothStep(float t)
{
    return (t * -2.0f + 3.0f) * (t * t);
}

// The first three samples of the pixels (0, 0) .. (count − 1, 0) of rgb as 3·count bytes, each
// 0 below 0 (NaN too), 255 above 1, else trunc(v·255).
void WriteGradientBytes(const Image<float>& rgb, int count, unsigned char* bytes)
{
    for (int i = 0; i < count; ++i) {
        const float* px = rgb.PixelAddress(i, 0);
        for (int c = 0; c < 3; ++c) {
            const float v = px[c];
            unsigned char b;
            if (!(v >= 0.0f)) // NaN too
                b = 0;
            else if (v > 1.0f)
                b = 255;
            else
                b = static_cast<unsigned char>(v * 255.0f);
            bytes[3 * i + c] = b;
        }
    }
}

}  // namespace

namespace BlackAndWhiteSplitToning {

void RenderSplitToning(const Image<float>& gray, Image<float>& rgb, const QString& ink1Color, const QString& ink2Color,
                       float strength1, float strength2, float position1, float position2)
{
    const IntRect r = gray.Rect().Intersection(rgb.Rect());
    if (r.IsEmpty())
        return;
    float ink1[3], ink2[3];
    UnitRGBFromColorText(ink1Color, ink1);
    UnitRGBFromColorText(ink2Color, ink2);
    const bool untoned = strength1 == 0.0f && strength2 == 0.0f;
    const int grayFirst = gray.Organization().ColorIndex();
    const int rgbFirst = rgb.Organization().ColorIndex();

    for (int y = r.top; y < r.bottom; ++y) {
        const float* g = gray.PixelAddress(r.left, y) + grayFirst;
        float* out = rgb.PixelAddress(r.left, y) + rgbFirst;
        for (int x = r.left; x < r.right; ++x, g += gray.PixelStep(), out += rgb.PixelStep()) {
            const float a = *g;
            if (untoned) {
                out[0] = out[1] = out[2] = a;
                continue;
            }
            const float k1 = InkWeight(a, position1) * strength1;
            const float k = k1 + InkWeight(a, position2) * strength2;
            const float amount = std::min(k, 1.0f);
            if (static_cast<double>(amount) < 0.0001) {
                out[0] = out[1] = out[2] = a;
                continue;
            }
            // Both inks pale towards white with the grey level, then mix by their shares.
            const float lighten = static_cast<float>(0.8 * static_cast<double>(a));
            const float share1 = k1 / k;
            for (int c = 0; c < 3; ++c) {
                const float i1 = ink1[c] + (1.0f - ink1[c]) * lighten;
                const float i2 = ink2[c] + (1.0f - ink2[c]) * lighten;
                const float tone = i2 + (i1 - i2) * share1;
                out[c] = a + (tone - a) * amount;
            }
        }
    }
}

}  // namespace BlackAndWhiteSplitToning

namespace ColorSplitToning {

float InkIntensity(float lightness, float position)
{
    // A bump that peaks at the position with the amplitude a: 0.75 in the middle, rising to 1 for
    // positions at or beyond a quarter from either end. Below the middle it rises over the half
    // unit below the position and falls over the rest up to 1; from the middle up it rises from 0
    // and falls over the half unit above the position.
    const float L = lightness;
    const float P = position;
    const float m = P - 0.5f;
    const float a = std::clamp(std::fabs(m) + 0.75f, 0.0f, 1.0f);
    float rise;
    float fall;
    if (P < 0.5f) {
        if (L < m)
            rise = 0.0f;
        else if (L > P)
            rise = 1.0f;
        else
            rise = InkSmoothStep((L - m) / (P - m));
        if (L < P)
            fall = 0.0f;
        else if (L > 1.0f)
            fall = 1.0f;
        else
            fall = InkSmoothStep((L - P) / (1.0f - P));
    } else {
        if (L < 0.0f)
            rise = 0.0f;
        else if (L > P)
            rise = 1.0f;
        else
            rise = InkSmoothStep(L / P);
        if (L < P)
            fall = 0.0f;
        else if (L > P + 0.5f)
            fall = 1.0f;
        else
            fall = InkSmoothStep((L - P) / ((P + 0.5f) - P));
    }
    return a * (rise - fall);
}

void RenderSplitToning(Image<float>& image, const QString& ink1Color, const QString& ink2Color, float strength1,
                       float strength2, float position1, float position2)
{
    float ink1[3];
    float ink2[3];
    UnitRGBFromColorText(ink1Color, ink1);
    UnitRGBFromColorText(ink2Color, ink2);

    ColorPassRows::SplitToningConstants k;
    for (int c = 0; c < 3; ++c) {
        k.ink1MinusOne[c] = ink1[c] - 1.0f;
        k.ink2MinusOne[c] = ink2[c] - 1.0f;
    }
    k.strength1 = strength1;
    k.strength2 = strength2;
    k.bump1 = ColorPassRows::InkBump::At(position1);
    k.bump2 = ColorPassRows::InkBump::At(position2);

    // Each row in runs: the samples go to three planes, the run is toned there (the same steps as
    // InkIntensity and the HSL round trip per pixel) and written back.
    const IntRect& r = image.Rect();
    const int first = image.Organization().ColorIndex();
    const int step = image.PixelStep();
    float red[ColorPassRows::kRun], green[ColorPassRows::kRun], blue[ColorPassRows::kRun];
    for (int y = r.top; y < r.bottom; ++y) {
        float* row = image.PixelAddress(r.left, y) + first;
        for (int x = 0; x < r.Width(); x += ColorPassRows::kRun) {
            const int n = std::min(ColorPassRows::kRun, r.Width() - x);
            float* px = row + static_cast<ptrdiff_t>(x) * step;
            ColorPassRows::SplitPlanes(px, step, red, green, blue, n);
            ColorPassRows::SplitToneRun(k, red, green, blue, n);
            ColorPassRows::JoinPlanes(red, green, blue, px, step, n);
        }
    }
}

}  // namespace ColorSplitToning

void FillSplitToningGradient(int position1, int position2, int strength1, int strength2, const QString& ink1Color,
                             const QString& ink2Color, int count, unsigned char* bytes)
{
    if (count <= 0 || !bytes)
        return;
    const IntRect rect(0, 0, count, 1);
    // One grey sample a pixel, as the grey tables of the render hold it.
    Image<float> gray(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false, PixelOrganization::kOpacityStraight, 1),
                      rect);
    Image<float> rgb(PixelOrganization::RGB(), rect);
    // A single entry is grey level 0 (the ramp would divide by zero).
    const float last = count > 1 ? static_cast<float>(count - 1) : 1.0f;
    for (int i = 0; i < count; ++i)
        *gray.PixelAddress(i, 0) = static_cast<float>(i) / last;

    BlackAndWhiteSplitToning::RenderSplitToning(
        gray, rgb, ink1Color, ink2Color, static_cast<float>(strength1 * 0.01), static_cast<float>(strength2 * 0.01),
        static_cast<float>(position1 * 0.01), static_cast<float>(position2 * 0.01));

    WriteGradientBytes(rgb, count, bytes);
}

void FillColorSplitToningGradient(int position1, int position2, int strength1, int strength2,
                                  const QString& ink1Color, const QString& ink2Color, int count, unsigned char* bytes)
{
    if (count <= 0 || !bytes)
        return;
    Image<float> ramp(PixelOrganization::RGB(), IntRect(0, 0, count, 1));
    const float last = count > 1 ? static_cast<float>(count - 1) : 1.0f;
    for (int i = 0; i < count; ++i) {
        float* px = ramp.PixelAddress(i, 0);
        px[0] = px[1] = px[2] = static_cast<float>(i) / last;
    }

    ColorSplitToning::RenderSplitToning(
        ramp, ink1Color, ink2Color, static_cast<float>(strength1 * 0.01), static_cast<float>(strength2 * 0.01),
        static_cast<float>(position1 * 0.01), static_cast<float>(position2 * 0.01));

    WriteGradientBytes(ramp, count, bytes);
}
