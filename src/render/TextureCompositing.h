#pragma once
// Texture layers as the render engine uses them: reading the layers' images and compositing a
// layer set over one tile of a float working image.
//
//   ReadImages  loads every enabled layer's texture that is not loaded yet (setup task only:
//               it changes the layers; no main task runs meanwhile).
//   Composite   composites the enabled layers in list order over `image` (one tile): each
//               texture stretched over the frame (the scaled layer area), turned, mirrored and
//               zoomed as the layer says, faded around `centre` by `protection`, blended with
//               opacity × the layer's opacity. `layerArea`, `seed` and `scale` do not affect the
//               result. Read-only on the layers, so tiles composite concurrently.

#include "filter/TextureLayers.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/Vector2.h"

namespace TextureCompositing {

void ReadImages(MultipleLayers& layers);

void Composite(const MultipleLayers& layers, const IntRect& frame, ProgressRange& range, Image<float>& image,
               float opacity, float protection, const Vector2<float>& centre, const IntRect& layerArea, int seed,
               float scale);

}  // namespace TextureCompositing
