#pragma once
// The blur and sharpening steps of the focus block of both main tasks, each in place on the
// working image (the blur streams its rows: no second image). The caller has premultiplied the
// working image by its opacity; it post-divides afterwards.
//
//   ApplyFocusBlur   called when blurOpacity > 0 (blurOpacity is the unclamped
//                    push / 3 · 0.6 + 'CFbo' / 100; the step clamps it to 0..1): blur
//                    (sigma = BlurSigma / inverse scale, at least 0.35) and blend it into the
//                    image, every sample opacity included, plainly ('CFlb' = 0) or growing
//                    towards the frame's edges (lens blur, BiasCurve of FilmSimulatorUtils.h).
//   ApplySharpening  called when 'CFsa' > 0.001: unsharp mask of radius 'CFsr' relative to the
//                    document size (at least 0.4 rendered pixels), amount 'CFsa', threshold 'CFst'.
//
// Each comes in two forms: the whole effect from its settings (no record, no template), and the
// main tasks' entry that reads the settings from the record. Both callers (the black-and-white
// and the colour-film main task) test the conditions; the black-and-white task passes
// brightnessOnly false, the colour-film task 'CFsl'.
// Progress: the blur reports over the whole given range (the main tasks pass the first half of
// their focus range), the sharpening likewise (the second half). Abort testers may be null
// (never abort), progress sinks may be null (no reports).

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

// The opacity of the focus blur, unclamped: push ('BWpu') / 3 · 0.6 + 'CFbo' / 100, in the
// single precision the blur sigma (BlurSigma) uses as well. The blur runs when it is above 0.
float FocusBlurOpacity(const FilterParameters& parameters);

// Gaussian sigma of the focus blur in document pixels over `rect` (the document area); 0 when
// neither blur opacity nor push processing asks for a blur. The grain's cell size sets its
// least value. A pure function of its arguments; the tiling margin (TilingMargin.h) and the
// focus blur use it.
float BlurSigma(const FilterParameters& parameters, const IntRect& rect);

// The reach of each step: how far around a pixel it reads, in document pixels over `rect` (the
// document area), in the single precision the tiling margin (TilingMargin.h) adds them in.
//   FocusBlurReach   the blur's sigma (BlurSigma)
//   SharpeningReach  'CFsr' · 0.01 · 0.0025 of the rectangle's mean side while 'CFsa' > 0, else 0
float FocusBlurReach(const FilterParameters& parameters, const IntRect& rect);
float SharpeningReach(const FilterParameters& parameters, const IntRect& rect);

// Everything the focus blur derives from the parameters and the render's geometry.
struct FocusBlurSettings
{
    float opacity = 0.0f; // unclamped; the blur runs above 0 (FocusBlurOpacity, or the caller's)
    double sigma = 0.35;  // rendered pixels, at least 0.35
    int lensSetting = 0;  // 'CFlb': 0 blurs plainly, above 0 grows towards the frame's edges
    IntRect frame;        // the frame the lens blur is centred on (the scaled layer area)

    static FocusBlurSettings FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                            double inverseScale, const IntRect& frame);
};

// The focus blur on one working image, in place.
void ApplyFocusBlur(const FocusBlurSettings& settings, Image<float>& image, const AbortTester* abort,
                    ProgressUpdateSink* progress);

// The effect shape of FilmGrain.h (FocusBlurSettings::FromParameters, FocusBlurReach):
// ApplyFocusBlur; the record is not read.
inline void Apply(const FocusBlurSettings& settings, Image<float>& view, const RenderRecord& record,
                  const AbortTester* abort, ProgressUpdateSink* progress)
{
    ApplyFocusBlur(settings, view, abort, progress);
}

// The main tasks' entry: the settings of the record, the opacity given by the caller.
template <typename T>
void ApplyFocusBlur(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image, float blurOpacity);

// Everything the sharpening derives from the parameters and the render's geometry.
struct SharpeningSettings
{
    double amount = 0.0;         // 'CFsa'; the sharpening runs above 0.001
    double radius = 0.4;         // rendered pixels, at least 0.4
    float unsharpAmount = 0.0f;  // 'CFsa' · 0.05
    float threshold = 0.0f;      // 'CFst' · 0.01
    bool brightnessOnly = false; // sharpen the brightness only (the colour film's 'CFsl')

    static SharpeningSettings FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                             double inverseScale, bool brightnessOnly);
};

// The sharpening of one working image, in place.
void ApplySharpening(const SharpeningSettings& settings, Image<float>& image, const AbortTester* abort,
                     ProgressUpdateSink* progress);

// The effect shape of FilmGrain.h (SharpeningSettings::FromParameters, SharpeningReach):
// ApplySharpening; the record is not read.
inline void Apply(const SharpeningSettings& settings, Image<float>& view, const RenderRecord& record,
                  const AbortTester* abort, ProgressUpdateSink* progress)
{
    ApplySharpening(settings, view, abort, progress);
}

// The main tasks' entry: the settings of the record.
template <typename T>
void ApplySharpening(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                     bool brightnessOnly);
