#pragma once

// Region resampling: one rectangle of a source image onto one rectangle of a destination
// frame, with a choice of interpolation kernel.
//
// Every pixel of the destination image's own rectangle is computed from its absolute
// coordinates through the fixed correspondence between srcRect and dstRect, so a destination
// may be cut into tiles (views) that are scaled separately, on any threads, with the same pair
// of rectangles: the tiles join without seams and give the same bytes as one call.
//
// Coordinate correspondence (single precision, in this order):
//   sx = (x - (dstRect.left + (dw - 1) * 0.5)) * (sw / dw) + (srcRect.left + (sw - 1) * 0.5)
// which aligns pixel centres. A dstRect with exchanged edges (left > right or top > bottom)
// has a negative size along that axis and gives the plain result mirrored along it, bit for
// bit; the equal-size test and the widening factor use absolute sizes.
//
// Both images have the same pixel organisation; every sample of a pixel (colour and opacity
// alike) is resampled the same way. Sample ranges: 8-bit 0..255, 16-bit 0..32768, float 0..1.

#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/TWImageBuffer.h"

#include <vector>

namespace TWImageUtils {

enum Interpolation {
    NearestNeighbor = 0,        // nearest source pixel, clamped into srcRect ∩ source image
    Tent = 1,                   // 4-tap linear tent, widened when shrinking; nearest for sources under 4 px
    Cubic = 2,                  // 4-tap cubic convolution, a = -0.5, never widened
    WindowedSinc = 3,           // 8-tap sinc main lobe with a Lanczos window, widened when shrinking
    WindowedSincUnwidened = 4,  // as WindowedSinc with the widening factor fixed at 1
    NearestNeighborShift = 5    // nearest source pixel from precomputed offsets, clamped into the source image
};

// Number of entries of a kernel weight table: entry k holds the kernel at distance 2k/9999
// (4-tap kinds) or 4k/9999 (8-tap kinds) source pixels.
constexpr int kScaleWeightTableSize = 10000;

// Resamples srcRect of src (source coordinates) onto dstRect (destination coordinates) and
// writes every pixel of dst's own rectangle.
// - When |dstRect| has the size of srcRect, the overlap of the two images is copied at equal
//   absolute coordinates whatever the kind (mirrored about dstRect's centre along an axis whose
//   edges are exchanged); nothing is resampled.
// - A kind above 5 leaves dst unchanged.
// - A srcRect that does not overlap the source image, or an empty srcRect/dstRect, writes
//   nothing. Sources of any size (even 1 pixel) are read in bounds: mirrored indices that
//   still fall outside are clamped to the edge.
// std::bad_alloc passes to the caller.
template <typename T>
void ScaleImage(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect,
                Interpolation kind);

// Buffer form: wraps both buffers in non-owning typed views and calls the typed form. The
// destination's bytes per sample selects the sample type: 1 → 8-bit, 2 → 16-bit; any other
// size throws std::invalid_argument and writes nothing.
void ScaleImage(TWImageBuffer& dst, const PixelOrganization& dstOrganization, const TWImageBuffer& src,
                const PixelOrganization& srcOrganization, const IntRect& srcRect, const IntRect& dstRect,
                Interpolation kind);

// Kernel passes (8-bit, 16-bit and float). The tap passes take the kernel weight table of
// kScaleWeightTableSize entries; a table of another size is treated as all zero beyond its end.
// Separable, horizontal first; source columns and rows are mirrored once at the source image's
// edges (index -1 reads 1), then clamped.
template <typename T>
void ScaleImage4tap(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect,
                    const std::vector<float>& weights);
template <typename T>
void ScaleImage8tap(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect,
                    const std::vector<float>& weights);
// Nearest source pixel (floor(sx + 0.5), floor(sy + 0.5)), clamped into srcRect ∩ source image.
template <typename T>
void ScaleImageNearestNeighbor(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect);
// Nearest source pixel clamped into the source image (not srcRect); when both images cover the
// same rectangle, a copy of the overlap.
template <typename T>
void ScaleImageNearestNeighborShift(Image<T>& dst, const Image<T>& src, const IntRect& srcRect,
                                    const IntRect& dstRect);

} // namespace TWImageUtils
