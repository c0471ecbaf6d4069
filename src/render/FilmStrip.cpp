/*
 * Applies the three-layer dye model. FromParameters reads the switch, the mode, each layer's hue
 * weights and its dye factors once. ApplyFilmStrip then splits each pixel into its value and six
 * hue components with GetColorComponents, computes each layer's density, and combines the three
 * densities additively or subtractively into the colour samples. When the strip is off, both
 * return at once.
 */
#include "render/FilmStrip.h"

#include "filter/params/ParameterKeys.h"
#include "imaging/UnitInterval.h"
#include "imaging/qt/ColorText.h"
#include "render/FilmSimulatorUtils.h"

namespace FilmStrip {

float DyeLayer::Density(float value, const float* hues) const
{
    // Density starts at the pixel's value and each hue takes away its weighted share. A weight of
    // 0 (sensitivity 100) leaves the density unchanged by that hue.
    float d = value;
    for (int h = 0; h < 6; ++h)
        d -= hues[h] * weight[h];
    return Clamp01(d);
}

FilmStripSettings FilmStripSettings::FromParameters(const FilterParameters& p)
{
    // The columns follow the output order of GetColorComponents (reds, yellows, greens, cyans,
    // blues, magentas), so weight[h] lines up with hues[h].
    static constexpr int kSensitivityKeys[3][6] = {
        {Keys::CFr1, Keys::CFy1, Keys::CFg1, Keys::CFc1, Keys::CFb1, Keys::CFm1},
        {Keys::CFr2, Keys::CFy2, Keys::CFg2, Keys::CFc2, Keys::CFb2, Keys::CFm2},
        {Keys::CFr3, Keys::CFy3, Keys::CFg3, Keys::CFc3, Keys::CFb3, Keys::CFm3},
    };
    static constexpr int kDyeKeys[3] = {Keys::CFd1, Keys::CFd2, Keys::CFd3};

    FilmStripSettings settings;
    settings.on = p.GetParameter<bool>(Keys::CFs1);
    // When off, additive stays false and the layers stay zero, and ApplyFilmStrip does not read
    // them.
    if (!settings.on)
        return settings;
    settings.additive = p.GetParameter<int>(Keys::CGcs) == Keys::CGad;
    for (int k = 0; k < 3; ++k) {
        DyeLayer& layer = settings.layers[k];
        for (int h = 0; h < 6; ++h)
            layer.weight[h] = static_cast<float>(p.GetParameter<int>(kSensitivityKeys[k][h])) * -0.01f + 1.0f;
        // The dye colour as 8-bit RGB / 255 (an unreadable text is TWColor's default grey).
        float dye[3];
        UnitRGBFromColorText(p.GetParameter<QString>(kDyeKeys[k]), dye);
        for (int c = 0; c < 3; ++c)
            layer.factor[c] = settings.additive ? dye[c] : 1.0f - dye[c];
    }
    return settings;
}

void ApplyFilmStrip(const FilmStripSettings& settings, Image<float>& image, const AbortTester* abort,
                    ProgressUpdateSink* progress)
{
    if (!settings.on)
        return;
    const DyeLayer* layers = settings.layers;
    // Only the three colour samples from this index are rewritten; opacity is not touched.
    const int first = image.Organization().ColorIndex();
    Image<float>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(progress, 0.0, 1.0); it.Iterating(); it++) {
        // The abort test runs only at row starts, to keep the check out of the per-pixel work.
        if (abort && it.AtRowStart())
            abort->TestThrow();
        float* rgb = it.Samples() + first;
        float value;
        float hues[6];
        FilmSimulatorUtils::GetColorComponents(rgb, value, hues[0], hues[1], hues[2], hues[3], hues[4], hues[5]);
        // All three layers read the same value and hues, so their order does not matter.
        const float d1 = layers[0].Density(value, hues);
        const float d2 = layers[1].Density(value, hues);
        const float d3 = layers[2].Density(value, hues);
        // In subtractive mode, a layer with density 1 passes its channel unchanged, and a layer
        // with density 0 multiplies it by 1 − factor.
        if (settings.additive) {
            for (int c = 0; c < 3; ++c)
                rgb[c] = Clamp01((layers[0].factor[c] * d1 + layers[1].factor[c] * d2) + layers[2].factor[c] * d3);
        } else {
            // Every factor lies in 0..1, so the product needs no clamp.
            for (int c = 0; c < 3; ++c)
                rgb[c] = (1.0f - layers[0].factor[c] * (1.0f - d1)) * (1.0f - layers[1].factor[c] * (1.0f - d2)) *
                         (1.0f - layers[2].factor[c] * (1.0f - d3));
        }
    }
}

}  // namespace FilmStrip

