// Colour split toning and ink: two inks tint the photograph, each weighted towards a lightness
// (its position), while every pixel keeps its HSL lightness; the gradient bar of the
// split-toning control shows the same toning on a grey ramp.

#include "render/ColorSplitToning.h"

#include "filter/params/ParameterKeys.h"
#include "render/ColorPassRows.h"
#include "render/ColorText.h"
#include "render/SampleConversion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// t·t·(3 − 2t), in the evaluation order the toning pins: (t·(−2) + 3)·(t·t).
inline float InkSmoothStep(float t)
{
    return (t * -2.0f + 3.0f) * (t * t);
}

}  // namespace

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

SplitToningSettings SplitToningSettings::FromParameters(const FilterParameters& p)
{
    SplitToningSettings settings;
    // Percent to unit in double precision, as for every percentage of the look.
    settings.strength1 = static_cast<float>(p.GetParameter<int>(Keys::BW1s) * 0.01);
    settings.strength2 = static_cast<float>(p.GetParameter<int>(Keys::BW2s) * 0.01);
    settings.position1 = static_cast<float>(p.GetParameter<int>(Keys::BW1p) * 0.01);
    settings.position2 = static_cast<float>(p.GetParameter<int>(Keys::BW2p) * 0.01);
    settings.ink1Color = p.GetParameter<QString>(Keys::BW1c);
    settings.ink2Color = p.GetParameter<QString>(Keys::BW2c);
    return settings;
}

void ApplySplitToning(const SplitToningSettings& settings, Image<float>& image)
{
    if (settings.IsOff())
        return;
    RenderSplitToning(image, settings.ink1Color, settings.ink2Color, settings.strength1, settings.strength2,
                      settings.position1, settings.position2);
}

}  // namespace ColorSplitToning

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
