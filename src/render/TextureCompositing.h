#pragma once
// Texture layers as the render engine uses them: reading the layers' images and compositing a
// layer set over one tile of a float working image.
//
// Reading (setup task only: it changes the layers while no main task runs):
//   ReadImages  loads every enabled layer's texture that is not loaded yet. A layer's file name
//               must be a plain name inside the set's texture folder (SingleLayer::
//               IsSafeFileName): absolute paths and names with "/", "\\", NUL, "." or ".." are
//               refused, and so is any name when the set has no texture folder. The name is
//               looked up in the folder itself, then in its kind sub-folders "Border",
//               "LightLeak" and "DustScratch" (the catalogue may be flat or sorted by kind).
//   ReadImage   one layer from a full path:
//                 "*.png" (case ignored)  the file as it is, with or without alpha;
//                 "*.jpg" (case ignored)  the colour image; when the name with "_rgb.jpg"
//                                         removed + "_alpha.jpg" exists, its first sample
//                                         becomes the opacity (over the overlap of both);
//                 any other name          not read.
//               A failed read (missing or unreadable file or mask, out of memory) leaves a
//               transparent 100 × 100 RGBA stand-in, clears the layer's enabled flag and keeps
//               the image not current, so the layer draws nothing and the next setup tries the
//               file again (its text enables the layer again).
//
// Compositing (main tasks; read-only on the layers, so tiles composite concurrently):
//   Composite   every enabled layer with a loaded image, in list order, over `image` (one
//               tile): the texture stretched over the frame (the scaled layer area), turned a
//               quarter turn clockwise when the frame and the texture differ in orientation
//               (never in orientation mode 1, never for a square frame or texture), mirrored by
//               its flips, zoomed about the frame's centre, faded around `centre` (fractions of
//               the frame) by `protection` (0..1), matched to the image's channel count (Rec. 709
//               luma for an RGB texture on a grey image, grey copied into R, G and B) and blended
//               with `opacity` × the layer's opacity by the layer's blend mode:
//                 0 normal a    1 multiply a·v    2 screen 1 − (1 − a)(1 − v)
//                 3 overlay (v <= 0.5: 2av, else 1 − 2(1 − a)(1 − v))    4 lighten max(a, v)
//                 5 soft light v(1 − (1 − a)(1 − v)) + (1 − v)·v·a
//                 6 1 − a(1 − v)    7 (1 − a)·v    8 1 − a
//               v' = v + w·(blend(a, v) − v), w = strength × texture opacity / 255. "Invert
//               brightness" maps the mode 1→6, 2→7, 3→3, 4→7, 5→5, 6→1, 7→2, 8→0, other→8.
//               A tiled layer repeats the texture at its own size from the frame's origin (no
//               zoom, no flips). A zoom below 1 leaves the part of the frame outside the texture
//               untouched; an unusable zoom (not a positive number) counts as 1, and zooms are
//               kept within 0.01..100.
//               Pixel positions are taken relative to the frame's upper-left corner, so tiles
//               join without seams and the result does not depend on the tiling.
//               Opacity samples of the image are never changed.

#include "filter/TextureLayers.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/Vector2.h"

#include <QString>

namespace TextureCompositing {

// Reads the layer's texture from path unless its image is current; true when the layer then
// holds a current image. See the header comment for the file rules and the failure stand-in.
bool ReadImage(SingleLayer& layer, const QString& path);

void ReadImages(MultipleLayers& layers);

// Every enabled layer of the set in order, each over its share of the progress (may be null).
void Composite(const MultipleLayers& layers, const IntRect& frame, Image<float>& image, float opacity,
               float protection, const Vector2<float>& centre, ProgressUpdateSink* progress);

// One layer, whatever its enabled flag (the set's Composite skips disabled layers): placement,
// protection, channel matching, blending. Progress: 0 at the start, 0.3 after the protection,
// 0.6 after the colour matching, 1 at the end.
void Composite(const SingleLayer& layer, const IntRect& frame, Image<float>& image, float opacity, float protection,
               const Vector2<float>& centre, ProgressUpdateSink* progress);

// The earlier forms with a layer area, seed and scale, which never affected the result; kept for
// existing callers.
void Composite(const MultipleLayers& layers, const IntRect& frame, ProgressRange& range, Image<float>& image,
               float opacity, float protection, const Vector2<float>& centre, const IntRect& layerArea, int seed,
               float scale);
void Composite(const SingleLayer& layer, const IntRect& frame, Image<float>& image, float opacity, float protection,
               const Vector2<float>& centre, const IntRect& layerArea, int seed, float scale, ProgressRange& range);

// The blend mode used for a layer's mode and its "invert brightness" flag.
int EffectiveBlendMode(int blendMode, bool invertBrightness);

// Whether a texture of the given size is turned a quarter turn on the frame.
bool TextureIsTurned(const IntRect& frame, int textureWidth, int textureHeight, int orientationMode);

}  // namespace TextureCompositing
