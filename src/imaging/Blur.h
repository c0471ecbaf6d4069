#pragma once

// In-place filters over typed images: conversion to the unit range, premultiplication and
// post-division of opacity, Gaussian blur (recursive for sigma >= 0.5, a direct 5 × 5 kernel
// below), unsharp masking and an edge-following blur of single-channel images.
//
// Working images are float images with colour and opacity in 0..1. 8-bit samples map to the
// unit range by division by 255, 16-bit samples (0..32768) by multiplication by 2^-15.
//
// Abort testers may be null (never abort), progress sinks may be null (no reports).
// Threads: no shared state; an image must not be used by another thread while one of these
// works on it in place. Work buffers belong to the call and are freed on every way out.

#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/TWResult.h"

namespace TWImageUtils {

// Over the overlap of the two images, every sample of a pixel (as many as the source has)
// becomes v / 255 (8-bit source) or v * 2^-15 (16-bit source), in single precision.
template <typename S, typename D>
void ToUnit(const Image<S>& source, Image<D>& destination);

// Multiplies the colour samples by the opacity and marks the opacity premultiplied
// (opacityFormat 0). 8-bit: c = (a c + 127) / 255 in integer arithmetic (truncating).
// Float: c = c a. Nothing for an image without opacity. The opacity kind is not examined first.
void PremultiplyOpacity(Image<unsigned char>& image);
template <typename T>
void PremultiplyOpacity(Image<T>& image);

// Divides the colour samples by the opacity where it is above 0 (pixels with opacity 0 or less
// are left as they are) and marks the opacity straight (opacityFormat 1). Float images.
template <typename T>
void PostdivideOpacity(Image<T>& image);

// Blurs a float image with a Gaussian of standard deviation sigma, then, over rect, writes
// the source sharpened into destination: for each colour sample with d = source - blurred and
// the soft threshold weight w of |d| - threshold (smoothstep over ±50/255), the result is
// source + (source + d amount - source) w, unclamped. With the luminance flag the pixel's
// brightness is sharpened that way and the source pixel's brightness is scaled by the ratio.
// The destination must hold a copy of the source: it is blurred in place over its whole
// rectangle (progress from..mid) and then overwritten over rect (mid..to). Over rect the
// destination's opacity is the source's: sharpening never changes opacity.
// Returns the blur's non-zero result, else 0; an abort leaves by RenderAbortException.
template <typename T>
TWResult UnsharpMask(const Image<T>& source, Image<T>& destination, const IntRect& rect, double sigma,
                     double amount, double threshold, bool luminance, const AbortTester* abort,
                     ProgressUpdateSink* sink, double from, double to);

// The sharpening step of UnsharpMask for `count` pixels of one row: in points at source's pixels,
// out at their blurred values laid out as destination's pixels, which are written over with the
// result.
template <typename T>
void UnsharpMaskPixels(const Image<T>& source, const T* in, const Image<T>& destination, T* out, int count,
                       double amount, double threshold, bool luminance);

// Smooths a single-channel 8-bit or 16-bit image along its edges, in place, row by row from the
// top, left to right (already updated values are read where the sweep has passed). A pixel whose
// edge strength (gradient length over 255·√2 or 32768·√2, at most 1) reaches the threshold
// becomes the truncated mean of itself and two bilinear samples one pixel away on either side
// along the edge. The one-pixel border has strength 0 (averaged only when threshold <= 0).
// TestThrow is called at the start of each row; progress after each row as the fraction of
// pixels visited.
template <typename T>
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, const AbortTester* abort,
                     ProgressUpdateSink* progress);

} // namespace TWImageUtils

// Direct 5 × 5 Gaussian kernel for small sigmas (below 0.5), used by GaussianBlur.
template <typename T>
class GaussianBlurSimple {
public:
    explicit GaussianBlurSimple(double sigma);

    // Blurs the image in place. The source is read from a copy expanded by 2 pixels: with edge
    // extension the copy mirrors the image with period 2w - 1 (before the first column the first
    // column repeats: -1 reads 0, -2 reads 1; after the last it does not: w reads w - 2), rows
    // likewise; without it the margin is 0. Pixels are visited column by column, top to bottom;
    // the tester is asked at the top of each column and progress reported after each column.
    // A pixel whose opacity is 0 is left unchanged; opacity is never blurred. 8-bit results are
    // truncated, float results stored as float. Returns true when it stopped on an abort.
    bool PerformBlur(Image<T>& image, const AbortTester* abort, bool edgeExtension, ProgressUpdateSink* sink,
                     double from, double to);

private:
    double m_sigma;
    int m_radius = 2;
    int m_kernelSize = 5;
    int m_kernelCount = 25;
    double m_inverseTwoSigmaSquared;
};

// Gaussian blur of an 8-bit or float image in place, every sample of a pixel (opacity included
// on the recursive path).
// - sigma < 0.01: nothing, 0.
// - sigma < 0.5: the direct 5 × 5 kernel (GaussianBlurSimple).
// - images under 4 pixels in either dimension: nothing, 0.
// - otherwise the recursive filter of Young and van Vliet, a fixed number of operations per
//   sample whatever sigma is, over lines padded by a margin M: with edge extension the first and
//   last pixels repeat over max(floor(6 sigma + 0.5), 10) entries, without it max(floor(3 sigma +
//   0.5), 3) zeros. Sample index by sample index, all rows then all columns. 8-bit images are
//   rounded (v + 0.5, clamped, truncated) after each pass.
// Progress: sample index k of K owns the share k/K .. (k + 1)/K of from..to, its first half the
// rows, its second half the columns; the sink is told before each row/column, then the tester is
// asked. An abort throws RenderAbortException (the image is then partly blurred). Returns 0.
template <typename T>
TWResult GaussianBlur(Image<T>& image, double sigma, const AbortTester* abort, bool edgeExtension,
                      ProgressUpdateSink* sink, double from, double to);
