// Split toning and ink of the black-and-white look: two inks colour the grey levels around
// their positions; the gradient of the split-toning control shows the same toning on a ramp.

#include "render/BlackAndWhiteSplitToning.h"

#include "filter/params/ParameterKeys.h"
#include "render/ColorText.h"
#include "render/FilmSimulatorUtils.h"
#include "render/SampleConversion.h"
#include "render/ToneTables.h"

#include <algorithm>
#include <vector>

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

InkSettings InkSettings::FromParameters(const FilterParameters& p)
{
    InkSettings settings;
    settings.position1 = static_cast<float>(p.GetParameter<int>(Keys::BW1p) * 0.01);
    settings.position2 = static_cast<float>(p.GetParameter<int>(Keys::BW2p) * 0.01);
    settings.ink1Color = p.GetParameter<QString>(Keys::BW1c);
    settings.ink2Color = p.GetParameter<QString>(Keys::BW2c);
    settings.strength1 = static_cast<float>(p.GetParameter<int>(Keys::BW1s)) * 0.01f;
    settings.strength2 = static_cast<float>(p.GetParameter<int>(Keys::BW2s)) * 0.01f;
    return settings;
}

void Apply(const InkSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress)
{
    RenderSplitToning(view.source, view.destination, settings.ink1Color, settings.ink2Color, settings.strength1,
                      settings.strength2, settings.position1, settings.position2);
}

}  // namespace BlackAndWhiteSplitToning

void FillSplitToningGradient(int position1, int position2, int strength1, int strength2, const QString& ink1Color,
                             const QString& ink2Color, int count, unsigned char* bytes)
{
    if (count <= 0 || !bytes)
        return;
    const IntRect rect(0, 0, count, 1);
    Image<float> gray(ColorLUT::GrayLUTOrganization(), rect);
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
