#pragma once
// Halation: the glow around bright areas. Highlights above a threshold set by 'IRhg' are
// blurred and screened over the image with the opacity 'IRho' (nothing when 'IRho' <= 0).
// For an RGB image the three colour samples glow, for any other colour space the first sample.
// Reports progress only through its blur.

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

template <typename T>
void Halation(const RenderParameters<T>* record, ProgressRange& range, Image<float>& target);
