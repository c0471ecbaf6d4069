#pragma once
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
//
// The effect shape of FilmGrain.h: FilmStripSettings::FromParameters, Reach, Apply. The colour-film
// main task's entry (ColorFilmMainRenderStageTask<T>::FilmStrip) reads the settings of its
// record and calls Apply.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

namespace FilmStrip {

// One dye layer: its six hue weights and its three dye factors.
struct DyeLayer
{
    float weight[6];  // reds, yellows, greens, cyans, blues, magentas
    float factor[3];  // red, green, blue

    // d(k) of the header comment.
    float Density(float value, const float* hues) const;
};

// Everything the film strip reads of the parameters.
struct FilmStripSettings
{
    bool on = false;       // 'CFs1'
    bool additive = false; // 'CGcs' = 'CGad'
    DyeLayer layers[3] = {};

    static FilmStripSettings FromParameters(const FilterParameters& parameters);
};

// The whole effect on the colour samples of every pixel; nothing when the strip is off. Tests the
// abort tester (may be null) at every row start; progress (may be null) over the rows.
void ApplyFilmStrip(const FilmStripSettings& settings, Image<float>& image, const AbortTester* abort,
                    ProgressUpdateSink* progress);

// The strip reads only the pixel itself: no reach.
inline float Reach(const FilterParameters& parameters, const IntRect& documentArea) { return 0.0f; }

// The effect (ApplyFilmStrip); the record is not read.
inline void Apply(const FilmStripSettings& settings, Image<float>& view, const RenderRecord& record,
                  const AbortTester* abort, ProgressUpdateSink* progress)
{
    ApplyFilmStrip(settings, view, abort, progress);
}

}  // namespace FilmStrip
