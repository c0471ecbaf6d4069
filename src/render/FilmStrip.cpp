// Film strip dyes: colour film as three dye layers.
//
// Each layer k records a density from the pixel's value and its six hue components, weighted by
// the layer's sensitivities ('CFrk' reds … 'CFmk' magentas, percent):
//     w(k, hue) = sensitivity · (−0.01) + 1       (100 % → 0: the hue fully exposes the layer)
//     d(k) = clamp(V − Hr·w(k,r) − Hy·w(k,y) − Hg·w(k,g) − Hc·w(k,c) − Hb·w(k,b) − Hm·w(k,m), 0, 1)
// and the print is formed from the dye factors F(k) of the dye colours 'CFdk':
//     additive ('CGcs' = 'CGad'):   out = clamp((F1·d1 + F2·d2) + F3·d3, 0, 1), F = colour / 255
//     subtractive (any other code): out = (1 − F1·(1 − d1))·(1 − F2·(1 − d2))·(1 − F3·(1 − d3)),
//                                   F = 1 − colour / 255 (the share of each primary absorbed)
// 'CFs1' alone switches all three layers on; 'CFs2' and 'CFs3' are not read.

#include "render/ColorFilmMainRenderStageTask.h"

#include "filter/ParameterKeys.h"
#include "render/ColorText.h"
#include "render/FilmSimulatorUtils.h"

#include <algorithm>

namespace {

struct DyeLayer
{
    float weight[6];  // reds, yellows, greens, cyans, blues, magentas
    float factor[3];  // red, green, blue

    float Density(float value, const float* hues) const
    {
        float d = value;
        for (int h = 0; h < 6; ++h)
            d -= hues[h] * weight[h];
        return Clamp01(d);
    }
};

}  // namespace

template <typename T>
void ColorFilmMainRenderStageTask<T>::FilmStrip(const RenderParameters<T>* record, ProgressRange& range,
                                                 Image<float>& image)
{
    const FilterParameters& p = *record->filterParameters;
    if (!p.GetParameter<bool>(Keys::CFs1))
        return;

    static constexpr int kSensitivityKeys[3][6] = {
        {Keys::CFr1, Keys::CFy1, Keys::CFg1, Keys::CFc1, Keys::CFb1, Keys::CFm1},
        {Keys::CFr2, Keys::CFy2, Keys::CFg2, Keys::CFc2, Keys::CFb2, Keys::CFm2},
        {Keys::CFr3, Keys::CFy3, Keys::CFg3, Keys::CFc3, Keys::CFb3, Keys::CFm3},
    };
    static constexpr int kDyeKeys[3] = {Keys::CFd1, Keys::CFd2, Keys::CFd3};

    const bool additive = p.GetParameter<int>(Keys::CGcs) == Keys::CGad;
    DyeLayer layers[3];
    for (int k = 0; k < 3; ++k) {
        for (int h = 0; h < 6; ++h)
            layers[k].weight[h] = static_cast<float>(p.GetParameter<int>(kSensitivityKeys[k][h])) * -0.01f + 1.0f;
        // The dye colour as 8-bit RGB / 255 (an unreadable text is TWColor's default grey).
        float dye[3];
        UnitRGBFromColorText(p.GetParameter<QString>(kDyeKeys[k]), dye);
        for (int c = 0; c < 3; ++c)
            layers[k].factor[c] = additive ? dye[c] : 1.0f - dye[c];
    }

    const AbortTester* abort = record->abortTester;
    const int first = image.Organization().ColorIndex();
    Image<float>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(&range, 0.0, 1.0); it.Iterating(); it++) {
        if (abort && it.AtRowStart())
            abort->TestThrow();
        float* rgb = it.Samples() + first;
        float value;
        float hues[6];
        FilmSimulatorUtils::GetColorComponents(rgb, value, hues[0], hues[1], hues[2], hues[3], hues[4], hues[5]);
        const float d1 = layers[0].Density(value, hues);
        const float d2 = layers[1].Density(value, hues);
        const float d3 = layers[2].Density(value, hues);
        if (additive) {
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

template void ColorFilmMainRenderStageTask<unsigned char>::FilmStrip(const RenderParameters<unsigned char>*,
                                                                      ProgressRange&, Image<float>&);
template void ColorFilmMainRenderStageTask<unsigned short>::FilmStrip(const RenderParameters<unsigned short>*,
                                                                       ProgressRange&, Image<float>&);
