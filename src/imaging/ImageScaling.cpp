/*
 * Resamples one image into another of a different size, reporting progress into a [from, to]
 * sub-range and testing an optional abort. ScaleImage turns bad_alloc into -108 and picks a path
 * by comparing sizes: a copy for equal sizes, one bilinear pass when neither axis shrinks, a
 * single-axis scale when one axis keeps its size, otherwise two single-axis passes through an
 * intermediate image. Shrinking uses Gaussian-weighted footprints built once per destination
 * position. The first and last destination pixels sit on the first and last source pixels.
 */
#include "imaging/ImageScaling.h"

#include "imaging/BilinearSampling.h"
#include "imaging/PixelGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace TWImageUtils {
namespace {

using detail::GridOf;
using detail::PixelGrid;

// Result codes: 0 done, 1 stopped by the abort tester, -1 mismatched sizes, -108 out of memory.
constexpr TWResult kDone = static_cast<TWResult>(0);
constexpr TWResult kAborted = static_cast<TWResult>(1);
constexpr TWResult kFailed = static_cast<TWResult>(-1);
constexpr TWResult kOutOfMemory = static_cast<TWResult>(-108);

// Source distance between neighbouring destination positions when the first and last of each
// coincide. For example, s = 10 and d = 4 give 3, so the positions are 0, 3, 6 and 9. A single
// destination position gets 0.5; its one position is still index 0, so the value only sets the
// footprint width.
inline double CornerStep(int s, int d)
{
    return d > 1 ? static_cast<double>(s - 1) / static_cast<double>(d - 1) : 0.5;
}

// Maps a fraction of this step onto the caller's range: from 0.5, to 1 and fraction 0.5 report
// 0.75. A null sink skips the report.
inline void Report(ProgressUpdateSink* sink, double from, double to, double fraction)
{
    if (sink)
        sink->Update(from + (to - from) * fraction);
}

// Floating-point samples pass unchanged. Integer samples round half up and clamp to the type's
// full value: with 8 bits, 254.6 and 300 both become 255. A negative or not-a-number mean fails r
// >= 0 and gives 0.
template <typename T>
inline T ConvertMean(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        constexpr double kFull = detail::FullValue<T>();
        const double r = v + 0.5;
        if (!(r >= 0.0))
            return 0;
        if (r > kFull)
            return static_cast<T>(kFull);
        return static_cast<T>(r);
    }
}

// Equal sizes: sample-for-sample copy by relative position; progress after each row.
template <typename T>
TWResult CopyRelative(Image<T>& destination, const Image<T>& source, ProgressUpdateSink* sink, double from,
                      double to)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(destination);
    const int w = dst.Width();
    const int h = dst.Height();
    // Only the samples both images have are copied, so extra destination samples keep their
    // values.
    const size_t bytes = sizeof(T) * static_cast<size_t>(std::min(src.samples, dst.samples));
    for (int j = 0; j < h; ++j) {
        const T* in = src.Row(src.rect.top + j);
        T* out = dst.Row(dst.rect.top + j);
        // A single copy per row works only when both pixel steps match and the copied samples fill
        // the whole step; otherwise each pixel is copied on its own.
        if (src.pixelStep == dst.pixelStep && static_cast<std::ptrdiff_t>(bytes) == dst.pixelStep * (std::ptrdiff_t)sizeof(T)) {
            std::memcpy(out, in, bytes * static_cast<size_t>(w));
        } else {
            for (int i = 0; i < w; ++i)
                std::memcpy(out + i * dst.pixelStep, in + i * src.pixelStep, bytes);
        }
        Report(sink, from, to, static_cast<double>(j + 1) / h);
    }
    return kDone;
}

inline bool SameSize(const IntRect& a, const IntRect& b)
{
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// One destination position along the shrunk axis: the footprint inside the source and its
// weights. Depends only on the position, so it is computed once per position.
struct Footprint {
    int first = 0;                 // first source index (absolute)
    std::vector<double> weights;   // one per source index from first on
    // Sum of the weights. Each output is divided by it, so the weights need not be normalised and
    // clipped edge footprints still average correctly.
    double sum = 0.0;
};

std::vector<Footprint> ShrinkFootprints(int srcLo, int srcCount, int dstCount)
{
    // The window half-width h is half a step and the Gaussian's sigma a quarter step. Example: 9
    // source pixels onto 3 give r = 4, h = 2 and sigma = 1. Position 1 centres at srcLo + 4 and,
    // with hi exclusive, takes srcLo + 2 to srcLo + 5 at distances -2, -1, 0 and 1.
    const double r = CornerStep(srcCount, dstCount);
    const double h = r / 2.0;
    const double sigma = r / 4.0;
    const double coefficient = -0.5 / (sigma * sigma);
    std::vector<Footprint> result(static_cast<size_t>(dstCount));
    const int srcHi = srcLo + srcCount;
    for (int k = 0; k < dstCount; ++k) {
        const double c = srcLo + k * r;
        Footprint& f = result[static_cast<size_t>(k)];
        if (!(sigma > 0.0)) {
            // A one-pixel source maps every position onto that pixel.
            f.first = std::clamp(static_cast<int>(std::floor(c + 0.5)), srcLo, srcHi - 1);
            f.weights.assign(1, 1.0);
            f.sum = 1.0;
            continue;
        }
        const int lo = std::max(static_cast<int>(std::floor(c - h)), srcLo);
        const int hi = std::min(static_cast<int>(std::ceil(c + h)), srcHi);
        f.first = lo;
        for (int i = lo; i < hi; ++i) {
            const double d = i - c;
            const double w = std::exp(d * d * coefficient);
            f.weights.push_back(w);
            f.sum += w;
        }
        // If clamping left no index or every weight underflowed to 0, the position falls back to
        // its nearest source pixel: c rounded half up, then clamped.
        if (f.weights.empty() || !(f.sum > 0.0)) {
            f.first = std::clamp(static_cast<int>(std::floor(c + 0.5)), srcLo, srcHi - 1);
            f.weights.assign(1, 1.0);
            f.sum = 1.0;
        }
    }
    return result;
}

template <typename T>
TWResult ShrinkHorizontal(const PixelGrid<const T>& src, const PixelGrid<T>& dst, const AbortTester* abort,
                          ProgressUpdateSink* sink, double from, double to)
{
    const std::vector<Footprint> fp = ShrinkFootprints(src.rect.left, src.Width(), dst.Width());
    const int lines = dst.Height();
    const int ns = std::min(src.samples, dst.samples);
    std::vector<double> acc(static_cast<size_t>(ns));
    for (int j = 0; j < lines; ++j) {
        // Progress is reported and the abort tested before each row. An abort at row j therefore
        // leaves rows before j finished and the rest untouched.
        Report(sink, from, to, static_cast<double>(j) / lines);
        if (abort && abort->Test())
            return kAborted;
        const T* in = src.Row(src.rect.top + j);
        T* out = dst.Row(dst.rect.top + j);
        for (size_t k = 0; k < fp.size(); ++k, out += dst.pixelStep) {
            const Footprint& f = fp[k];
            std::fill(acc.begin(), acc.end(), 0.0);
            const T* p = in + static_cast<std::ptrdiff_t>(f.first - src.rect.left) * src.pixelStep;
            for (double w : f.weights) {
                // Every shared sample, opacity included, is averaged with the same weights;
                // colours are not weighted by opacity.
                for (int s = 0; s < ns; ++s)
                    acc[s] += w * static_cast<double>(p[s]);
                p += src.pixelStep;
            }
            for (int s = 0; s < ns; ++s)
                out[s] = ConvertMean<T>(acc[s] / f.sum);
        }
    }
    return kDone;
}

// Vertical shrink: columns are the lines. They are worked in blocks that walk the rows, for
// memory locality; each column is still announced (progress, then the tester) in order before
// it is worked, and an abort leaves exactly the columns before it finished.
template <typename T>
TWResult ShrinkVertical(const PixelGrid<const T>& src, const PixelGrid<T>& dst, const AbortTester* abort,
                        ProgressUpdateSink* sink, double from, double to)
{
    const std::vector<Footprint> fp = ShrinkFootprints(src.rect.top, src.Height(), dst.Height());
    const int lines = dst.Width();
    const int ns = std::min(src.samples, dst.samples);
    // Blocks of 64 columns. acc holds one sum per sample of each column in the block, so each
    // source row is read for up to 64 neighbouring pixels at once.
    constexpr int kBlock = 64;
    std::vector<double> acc(static_cast<size_t>(kBlock) * static_cast<size_t>(ns));
    for (int start = 0; start < lines; start += kBlock) {
        int count = std::min(kBlock, lines - start);
        bool aborted = false;
        for (int i = 0; i < count; ++i) {
            Report(sink, from, to, static_cast<double>(start + i) / lines);
            if (abort && abort->Test()) {
                // Cutting count to i keeps only the columns announced before the abort. With an
                // abort at column 70, columns 64 to 69 of the second block are worked, then 1 is
                // returned.
                count = i;
                aborted = true;
                break;
            }
        }
        for (size_t k = 0; k < fp.size() && count > 0; ++k) {
            const Footprint& f = fp[k];
            std::fill(acc.begin(), acc.end(), 0.0);
            for (size_t t = 0; t < f.weights.size(); ++t) {
                const double w = f.weights[t];
                // p walks the block's columns along source row f.first + t; the sums for
                // destination row k are complete before any of it is written.
                const T* p = src.At(src.rect.left + start, f.first + static_cast<int>(t));
                double* a = acc.data();
                for (int i = 0; i < count; ++i, p += src.pixelStep, a += ns)
                    for (int s = 0; s < ns; ++s)
                        a[s] += w * static_cast<double>(p[s]);
            }
            T* out = dst.At(dst.rect.left + start, dst.rect.top + static_cast<int>(k));
            const double* a = acc.data();
            for (int i = 0; i < count; ++i, out += dst.pixelStep, a += ns)
                for (int s = 0; s < ns; ++s)
                    out[s] = ConvertMean<T>(a[s] / f.sum);
        }
        if (aborted)
            return kAborted;
    }
    return kDone;
}

template <typename T>
TWResult ScaleImageUnguarded(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                             ProgressUpdateSink* sink, double from, double to)
{
    const IntRect s = source.Rect();
    const IntRect d = destination.Rect();
    const int sw = s.right - s.left, sh = s.bottom - s.top;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return kDone;
    if (sw == dw && sh == dh)
        return CopyRelative(destination, source, sink, from, to);
    if (dw >= sw && dh >= sh)
        return StretchImage(destination, source, abort, sink, from, to);
    if (sw == dw)
        return ScaleImageVertical(destination, source, abort, sink, from, to);
    if (sh == dh)
        return ScaleImageHorizontal(destination, source, abort, sink, from, to);

    // Two passes, each taking half of the progress range. Given the cases above, a growing width
    // means a shrinking height. For example, 100×200 onto 150×80 stretches to 150×200, then
    // shrinks to 150×80. A shrinking width is handled vertically first, to sw × dh.
    const double mid = from + (to - from) * 0.5;
    if (dw > sw) {
        // The intermediate takes destination columns and source rows, so the horizontal pass sees
        // equal heights and the vertical pass equal widths, as each requires.
        Image<T> intermediate(source.Organization(), IntRect(d.left, s.top, d.right, s.bottom));
        const TWResult first = ScaleImageHorizontal(intermediate, source, abort, sink, from, mid);
        // An abort or failure in the first pass returns before the destination is written at all.
        if (first != kDone)
            return first;
        return ScaleImageVertical(destination, intermediate, abort, sink, mid, to);
    }
    Image<T> intermediate(source.Organization(), IntRect(s.left, d.top, s.right, d.bottom));
    const TWResult first = ScaleImageVertical(intermediate, source, abort, sink, from, mid);
    if (first != kDone)
        return first;
    return ScaleImageHorizontal(destination, intermediate, abort, sink, mid, to);
}

} // namespace

template <typename T>
TWResult ScaleImage(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                    ProgressUpdateSink* sink, double from, double to)
{
    // Only bad_alloc becomes a code, e.g. from the intermediate image, footprints or accumulators;
    // other exceptions reach the caller.
    try {
        return ScaleImageUnguarded(destination, source, abort, sink, from, to);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

template <typename T>
TWResult StretchImage(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                      ProgressUpdateSink* sink, double from, double to)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(destination);
    const int dw = dst.Width(), dh = dst.Height();
    if (src.Width() <= 0 || src.Height() <= 0 || dw <= 0 || dh <= 0)
        return kDone;
    // Column 0 reads source left and the last column reads source right - 1. For example, 3 source
    // columns onto 5 read at offsets 0, 0.5, 1, 1.5 and 2.
    const double rx = CornerStep(src.Width(), dw);
    const double ry = CornerStep(src.Height(), dh);
    for (int j = 0; j < dh; ++j) {
        // The abort is tested before each row and progress reported after it, so an abort leaves
        // only whole rows written.
        if (abort && abort->Test())
            return kAborted;
        const double y = src.rect.top + j * ry;
        T* out = dst.Row(dst.rect.top + j);
        for (int i = 0; i < dw; ++i, out += dst.pixelStep) {
            const double x = src.rect.left + i * rx;
            if (src.hasOpacity)
                detail::SampleStraight<T, T>(src, x, y, out);
            else
                detail::SampleClamped<T, T>(src, x, y, out);
        }
        Report(sink, from, to, static_cast<double>(j + 1) / dh);
    }
    return kDone;
}

template <typename T>
TWResult ScaleImageVertical(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                            ProgressUpdateSink* sink, double from, double to)
{
    const IntRect s = source.Rect();
    const IntRect d = destination.Rect();
    // Only the height may change here; a width mismatch returns -1 without writing. A smaller
    // height shrinks with footprints, a larger one stretches bilinearly, and an equal one copies.
    if (s.right - s.left != d.right - d.left)
        return kFailed;
    const int sh = s.bottom - s.top, dh = d.bottom - d.top;
    if (dh < sh)
        return ShrinkImageInOneDimension(destination, source, false, abort, sink, from, to);
    if (dh > sh)
        return StretchImage(destination, source, abort, sink, from, to);
    return CopyRelative(destination, source, sink, from, to);
}

template <typename T>
TWResult ScaleImageHorizontal(Image<T>& destination, const Image<T>& source, const AbortTester* abort,
                              ProgressUpdateSink* sink, double from, double to)
{
    const IntRect s = source.Rect();
    const IntRect d = destination.Rect();
    if (s.bottom - s.top != d.bottom - d.top)
        return kFailed;
    const int sw = s.right - s.left, dw = d.right - d.left;
    if (dw < sw)
        return ShrinkImageInOneDimension(destination, source, true, abort, sink, from, to);
    if (dw > sw)
        return StretchImage(destination, source, abort, sink, from, to);
    return CopyRelative(destination, source, sink, from, to);
}

template <typename T>
TWResult ShrinkImageInOneDimension(Image<T>& destination, const Image<T>& source, bool horizontal,
                                   const AbortTester* abort, ProgressUpdateSink* sink, double from, double to)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(destination);
    // The axis that is not shrunk must keep its size, else -1 is returned. Empty images give 0
    // before any footprint is built.
    if (horizontal ? src.Height() != dst.Height() : src.Width() != dst.Width())
        return kFailed;
    if (src.Width() <= 0 || src.Height() <= 0 || dst.Width() <= 0 || dst.Height() <= 0)
        return kDone;
    return horizontal ? ShrinkHorizontal(src, dst, abort, sink, from, to)
                      : ShrinkVertical(src, dst, abort, sink, from, to);
}

// Instantiates the public scalers for 8-bit, 16-bit and float samples; the helpers in the
// anonymous namespace are instantiated through them.
#define LUMI_INSTANTIATE_IMAGE_SCALING(T)                                                                           \
    template TWResult ScaleImage<T>(Image<T>&, const Image<T>&, const AbortTester*, ProgressUpdateSink*, double,  \
                                    double);                                                                      \
    template TWResult StretchImage<T>(Image<T>&, const Image<T>&, const AbortTester*, ProgressUpdateSink*,        \
                                      double, double);                                                            \
    template TWResult ScaleImageVertical<T>(Image<T>&, const Image<T>&, const AbortTester*, ProgressUpdateSink*,  \
                                            double, double);                                                      \
    template TWResult ScaleImageHorizontal<T>(Image<T>&, const Image<T>&, const AbortTester*,                     \
                                              ProgressUpdateSink*, double, double);                               \
    template TWResult ShrinkImageInOneDimension<T>(Image<T>&, const Image<T>&, bool, const AbortTester*,          \
                                                   ProgressUpdateSink*, double, double);

LUMI_INSTANTIATE_IMAGE_SCALING(unsigned char)
LUMI_INSTANTIATE_IMAGE_SCALING(unsigned short)
LUMI_INSTANTIATE_IMAGE_SCALING(float)

#undef LUMI_INSTANTIATE_IMAGE_SCALING

} // namespace TWImageUtils
