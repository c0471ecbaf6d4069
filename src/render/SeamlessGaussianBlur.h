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
// pixels of a line repeat. Samples are limited to ±64 on the fixed-point path (NaN reads as 0).
// The rows stream through: each is read once, top to bottom, and its result handed on as soon as
// the rows it depends on are in, so the blur keeps only a ring of rows of a few support radii,
// never a second image. Progress runs over from..to by rows read plus rows handed on; TestThrow
// before each. No shared state: an image may be blurred on any thread.

#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"

#include <functional>
#include <vector>

namespace SeamlessGaussianBlur {

// sigma below this blurs with the direct kernel, from it on with box passes.
inline constexpr double kBoxThreshold = 4.0;

// Row y of a blurred area as `samples` floats per pixel, pixels side by side (x from 0).
using RowReader = std::function<void(int y, float* row)>;
using RowWriter = std::function<void(int y, const float* row)>;

// Blurs a width × height area read through `read` (rows 0, 1, ... each once) and hands each
// result row to `write` (rows 0, 1, ... each once). Row y is handed on only after it has been
// read, and no row is read after its result was handed on, so `write` may put results over the
// rows `read` takes them from. sigma < 0.01 (or not a number) hands every row on unchanged.
void BlurRows(int width, int height, int samples, double sigma, const RowReader& read, const RowWriter& write,
              const AbortTester* abort, ProgressUpdateSink* sink, double from, double to);

// Row y of image (counted from its top) as BlurRows reads it: every sample of each pixel.
void ReadImageRow(const Image<float>& image, int y, float* row);
// The reverse: a row laid out as BlurRows hands it on into row y of image.
void WriteImageRow(Image<float>& image, int y, const float* row);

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
