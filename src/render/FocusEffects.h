#pragma once
// The blur and sharpening steps of the focus block of both main tasks. The caller has
// premultiplied the working image by its opacity and made the focus buffer (the working image's
// organisation over its rectangle); it post-divides afterwards.
//
//   ApplyFocusBlur   when blurOpacity > 0: blur a copy (sigma = BlurSigma / inverse scale, at
//                    least 0.35) and blend it into the image by blurOpacity, plainly ('CFlb' = 0)
//                    or growing towards the frame's edges (lens blur).
//   ApplySharpening  when 'CFsa' > 0.001: unsharp mask of radius 'CFsr' relative to the
//                    document size (at least 0.4 rendered pixels), amount 'CFsa', threshold 'CFst'.
//
// Progress: the blur reports over the whole given range (the main tasks pass the first half of
// their focus range), the sharpening likewise (the second half).

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

template <typename T>
void ApplyFocusBlur(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                    Image<float>& focusBuffer, float blurOpacity);

template <typename T>
void ApplySharpening(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                     Image<float>& focusBuffer, bool brightnessOnly);
