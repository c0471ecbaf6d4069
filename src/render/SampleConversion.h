#pragma once
// The float working images of the main tasks and the host samples: clamping, blending and the
// write-back into the 8-bit or 16-bit output square.
//
// Write-back rule: every sample x (opacity included) is clamped to 0..1, stored back into the
// working image and written as trunc(x·255) (8-bit) or trunc(x·32768) (16-bit) — truncated,
// never rounded, so 0.99999 writes 32767 and only 1.0 writes 32768. Samples are matched through
// both organisations (colour samples to colour samples, opacity to opacity when both have one).

#include "imaging/Image.h"

// Clamps the colour samples (not the opacity) of every pixel to 0..1.
void ClampColorSamples(Image<float>& image);

// Every colour sample w of image (opacity excluded) becomes (w − o)·k + o, o the same sample of
// original, over the overlap of both rectangles.
void BlendColorSamples(Image<float>& image, const Image<float>& original, float k);

// Over working ∩ output: clamp, store back, convert (see above).
template <typename T>
void WriteBackFromUnit(Image<float>& working, Image<T>& output);
