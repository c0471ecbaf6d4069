#pragma once

// Masking a rendered result back towards its source, combining and copying opacity and single
// channels, region copies and the conversions between 8-bit, 16-bit and float images.
//
// Full values: 255 (8-bit), 32768 (16-bit), 1 (float). A mask sample m is a coverage from 0
// (not selected: the source) to the full value (the result). Divisions by 255 and 32768 are
// integer divisions of the whole product, truncating toward zero.
//
// The 8 ↔ 16-bit conversions here are the system's only ones and round-trip every 8-bit value:
//   16 → 8: (v × 255 + 16384) >> 15        8 → 16: (v × 32768 + 128) / 255
//
// Images are addressed in absolute coordinates through each image's own rectangle and steps,
// so they may have different rectangles. Every function also clips its area to the images it
// reads and writes: nothing is ever read or written outside an image. Areas are walked row by
// row, top to bottom, left to right. No function keeps state; threads may work on disjoint
// parts of a result at once.

#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"

namespace TWImageUtils {

// Over rect ∩ the mask's rectangle, every sample of the result pixel (opacity included)
// becomes source + (result - source) × m / full. Pixels of rect outside the mask are untouched.
template <typename T>
void Mask(const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& result);

// As Mask over all of rect; outside the mask's rectangle the mask reads its outsideValue
// (0 for a new mask, which restores the source there). The second form reports progress after
// each row onto from..to.
void MaskSafe(const IntRect& rect, const Image<unsigned char>& source, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& result);
void MaskSafe(const IntRect& rect, const Image<unsigned char>& source, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& result, ProgressUpdateSink* sink, double from, double to);

// The source's opacity acts as the selection: result opacity = result opacity × source opacity
// / full (float: the plain product). Colours untouched.
template <typename T>
void MaskWithAutoselect(const IntRect& rect, const Image<T>& source, Image<T>& result);

// Result opacity = source opacity × m / full, m the mask sample or the mask's outsideValue
// outside its rectangle. Colours untouched.
template <typename T>
void MaskOpacitySafe(const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask,
                     Image<T>& result);

// Over the overlap: dest sample destSample = source sample sourceSample, unconverted. Sample
// numbers outside either pixel copy nothing.
template <typename T>
void CopyArbitraryChannel(const Image<T>& source, int sourceSample, Image<T>& dest, int destSample);
// The opacity samples of images whose opacity comes last.
template <typename T>
void CopyOpacityChannel(const Image<T>& source, Image<T>& dest);
// Over the overlap: dest's opacity sample = the single-channel source's sample.
template <typename T>
void CopyImage1ToOpacity(const SingleChannelImage<T>& source, Image<T>& dest);

// To 8-bit, per sample, over the overlap (or rect ∩ both images): 8-bit copied; 16-bit
// (v × 255 + 16384) >> 15; float floor(v × 255 + 0.5) in single precision limited to 0..255
// (not-a-number gives 0). Samples per pixel: the smaller of the two images'.
template <typename T>
void CopyRegionToByte(const Image<T>& source, Image<unsigned char>& dest);
template <typename T>
void CopyRegionToByte(const Image<T>& source, Image<unsigned char>& dest, const IntRect& rect);

// Over rect ∩ source ∩ dest: each destination pixel receives the source pixel's samples in the
// same order (no layout conversion).
template <typename T>
void CopyRegion(const Image<T>& source, Image<T>& dest, const IntRect& rect);

// From 8-bit, per sample, over the overlap (or rect ∩ both images): to 8-bit copied; to 16-bit
// (v × 32768 + 128) / 255 (0 → 0, 1 → 129, 128 → 16448, 255 → 32768); to float v / 255.
template <typename T>
void CopyFromByteImage(const Image<unsigned char>& source, Image<T>& dest);
template <typename T>
void CopyFromByteImage(const Image<unsigned char>& source, Image<T>& dest, const IntRect& rect);

// Sets the colour samples of every pixel of rect (clipped to the image) to the colour pixel's
// samples at the same positions; the opacity sample is untouched. The colour pixel has the
// image's layout.
template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& colour, const IntRect& rect);
template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& colour);

// Sets the opacity sample of every pixel of rect (clipped to the image) to value.
template <typename T>
void FillOpacity(Image<T>& image, T value, const IntRect& rect);
template <typename T>
void FillOpacity(Image<T>& image, T value);

} // namespace TWImageUtils
