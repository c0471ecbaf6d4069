// Texture layers: reading and compositing. Not drawn yet: nothing is read and nothing is laid
// over the image.

#include "render/TextureCompositing.h"

namespace TextureCompositing {

void ReadImages(MultipleLayers& layers)
{
    (void)layers;
}

void Composite(const MultipleLayers& layers, const IntRect& frame, ProgressRange& range, Image<float>& image,
               float opacity, float protection, const Vector2<float>& centre, const IntRect& layerArea, int seed,
               float scale)
{
    (void)layers;
    (void)frame;
    (void)range;
    (void)image;
    (void)opacity;
    (void)protection;
    (void)centre;
    (void)layerArea;
    (void)seed;
    (void)scale;
}

}  // namespace TextureCompositing
