#pragma once
// The Gaussian blur of the film look's focus block and halation: a blur whose result at a pixel
// depends only on the pixels within a fixed support radius and is computed in arithmetic that
// does not depend on where the image starts. A square rendered with the tiling margin therefore
// gets exactly the bytes it gets in a whole-image render, whatever the blocks and task count.
//
// A recursive (IIR) blur cannot promise that: its state carries rounding from the start of each
// line and its response has no end, so the same pixel differs in the last bit between tilings
// and an output sample now and then truncates to a neighbouring byte.
//
//   sigma < 4:   a separable kernel of radius round(3 sigma), summed in a fixed order in single
//                precision (at most 25 taps per pass);
//   sigma >= 4:  three box passes per axis whose widths give the sigma (odd widths, a mix of two
//                neighbouring ones), on 64-bit fixed-point samples (2^-24 steps), so the running
//                sums are exact; a fixed number of operations per sample whatever sigma is.
// Either way the support radius is at most 3 sigma + 0.5, which the tiling margin (4 sigma + 2
// per blur of the chain) covers.
//
// Every sample of a pixel is blurred, opacity included. Outside the image the first and last
// pixels of a line repeat. Samples are limited to ±128 on the fixed-point path (NaN reads as 0).
// Progress: the rows over the first half of from..to, the columns over the second; TestThrow
// before every row and column. No shared state: an image may be blurred on any thread.

#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"

#include <vector>

namespace SeamlessGaussianBlur {

// sigma below this blurs with the direct kernel, from it on with box passes.
inline constexpr double kBoxThreshold = 4.0;

// Blurs image in place. sigma < 0.01 (or not a number) leaves the image as it is.
// The abort tester may be null (never aborts), the sink may be null (no reports).
void Blur(Image<float>& image, double sigma, const AbortTester* abort, ProgressUpdateSink* sink, double from,
          double to);

// The widths of the three box passes for sigma (>= kBoxThreshold); odd, at least 1.
std::vector<int> BoxWidths(double sigma);
// How far a blur of sigma reaches: round(3 sigma) for the kernel, the sum of the box radii
// (width − 1) / 2 for the box passes; 0 when the image is left alone.
int SupportRadius(double sigma);

}  // namespace SeamlessGaussianBlur
