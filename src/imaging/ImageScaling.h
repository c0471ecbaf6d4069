#pragma once

// Whole-image scaling: the whole rectangle of a source image onto the whole rectangle of a
// destination image of any size, with progress, abort and a result code. As in the region
// scaler (RegionScaler.h), the destination comes first and the source second.
//
// Corner-aligned mapping along one axis, with S source and D destination pixels: the step is
// r = (S - 1) / (D - 1) (0.5 when D <= 1) and destination pixel k maps to source-left + k r,
// so the first and last destination pixels land on the first and last source pixels.
//
// Results: 0 done, 1 aborted (rows finished so far stay written), -1 images whose sizes do not
// fit the operation (nothing written), -108 out of memory. The tester and the sink may be null.

#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/TWResult.h"

namespace TWImageUtils {

// Chooses the path by the two sizes: equal sizes copy by relative position (offset from each
// image's top-left corner); both growing or equal → StretchImage; one axis unchanged → the
// one-axis scaler of the other; otherwise two one-axis passes through an intermediate image
// (the horizontal one first when the destination is wider than the source), each taking half
// of the progress range.
template <typename T>
TWResult ScaleImage(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                    ProgressUpdateSink* sink, double from, double to);

// Bilinear resampling for any sizes (TWInterpolate::Interpolate at every destination pixel;
// used for enlarging). The tester is asked before each row; progress after each row.
template <typename T>
TWResult StretchImage(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                      ProgressUpdateSink* sink, double from, double to);

// Change the height only (equal widths required) / the width only (equal heights required):
// a smaller size shrinks, a larger one stretches, an equal one copies.
template <typename T>
TWResult ScaleImageVertical(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                            ProgressUpdateSink* sink, double from, double to);
template <typename T>
TWResult ScaleImageHorizontal(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                              ProgressUpdateSink* sink, double from, double to);

// Gaussian-weighted shrink of one axis (horizontal true: the width). Along the shrunk axis,
// with its step r: half-width h = r / 2, sigma = r / 4; the footprint of a destination pixel
// mapped to c runs from floor(c - h) up to but excluding ceil(c + h); source pixels of the
// footprint inside the source image add exp(-d^2 / (2 sigma^2)) times each of their samples
// (opacity included). Each sample is the weighted mean: 8/16-bit rounded (v + 0.5, clamped to
// 0..255 / 0..32768, truncated), float as is. Lines along the shrunk axis are processed in
// order; before each the sink gets from + (to - from) * line / lines and then the tester is
// asked. The other axis must have the same size in both images.
template <typename T>
TWResult ShrinkImageInOneDimension(Image<T>& destination, const Image<T>& source, bool horizontal,
                                   const AbortTester* abort, ProgressUpdateSink* sink, double from, double to);

} // namespace TWImageUtils
