#pragma once
// The blur and sharpening steps of the focus block of both main tasks. The caller has
// premultiplied the working image by its opacity and made the focus buffer (the working image's
// organisation over its rectangle); it post-divides afterwards.
//
//   ApplyFocusBlur   called when blurOpacity > 0 (blurOpacity is the unclamped
//                    push / 3 · 0.6 + 'CFbo' / 100; the step clamps it to 0..1): blur a copy
//                    (sigma = BlurSigma / inverse scale, at least 0.35) and blend it into the
//                    image, every sample opacity included, plainly ('CFlb' = 0) or growing
//                    towards the frame's edges (lens blur, BiasCurve of FilmSimulatorUtils.h).
//   ApplySharpening  called when 'CFsa' > 0.001: unsharp mask of radius 'CFsr' relative to the
//                    document size (at least 0.4 rendered pixels), amount 'CFsa', threshold 'CFst'.
//
// Both callers (the black-and-white and the colour-film main task) test the conditions; the
// black-and-white task passes brightnessOnly false, the colour-film task 'CFsl'.
// Progress: the blur reports over the whole given range (the main tasks pass the first half of
// their focus range), the sharpening likewise (the second half).

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

// The opacity of the focus blur, unclamped: push ('BWpu') / 3 · 0.6 + 'CFbo' / 100, in the
// single precision the blur sigma (LumivaneFilter::BlurSigma) uses as well. The blur runs when
// it is above 0.
float FocusBlurOpacity(const FilterParameters& parameters);

template <typename T>
void ApplyFocusBlur(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                    Image<float>& focusBuffer, float blurOpacity);

template <typename T>
void ApplySharpening(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                     Image<float>& focusBuffer, bool brightnessOnly);
