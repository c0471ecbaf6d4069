#pragma once
// The vignette: darkens ('LVva' > 0) or lightens ('LVva' < 0) the image outside a curved shape
// laid out on the whole frame (the record's scaled layer area), with a soft edge displaced by
// seeded noise sampled at absolute pixel coordinates, so tiles join without seams.

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

template <typename T>
void Vignette(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image);
