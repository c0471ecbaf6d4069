/*
 * Blurs and sharpens images in place. GaussianBlur uses a direct kernel (GaussianBlurSimple) for
 * sigma under 0.5 and otherwise the recursive Young–van Vliet filter, which runs a horizontal and
 * then a vertical pass for each sample index and filters up to 16 lines interleaved in the scratch
 * arrays P and Q. Progress goes to the sink over [from, to], and an abort surfaces as
 * RenderAbortException. UnsharpMask blurs the destination through this path and then mixes it with
 * the source. The remaining helpers convert samples to unit range, premultiply or divide out
 * opacity, and blur single-channel images along their edges.
 */
#include "imaging/Blur.h"

#include "imaging/PixelGrid.h"
#include "imaging/TWColorUtil.h"
#include "imaging/TWInterpolate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

using TWImageUtils::detail::GridOf;
using TWImageUtils::detail::PixelGrid;

// Result returned on every path that completes.
constexpr TWResult kDone = static_cast<TWResult>(0);

// ---- recursive Gaussian (Young and van Vliet) -----------------------------------------------

struct RecursiveCoefficients {
    // B scales the input sample; b1 to b3 weight the three previous outputs, all divided by b0.
    double B, b0, b1, b2, b3;
    // Number of padding entries at each end of a line.
    int margin;
};

RecursiveCoefficients MakeCoefficients(double s, bool edgeExtension)
{
    // q comes from one of two formulas chosen by sigma: sigma 3 gives q = 0.98711·3 − 0.96330 ≈
    // 1.998.
    const double q = s >= 2.5 ? 0.98711 * s - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * s);
    RecursiveCoefficients c;
    c.b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
    c.b1 = 2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q;
    c.b2 = -(1.4281 * q * q + 1.26661 * q * q * q);
    c.b3 = 0.422205 * q * q * q;
    // B + (b1 + b2 + b3)/b0 = 1, so each recursion leaves a constant line unchanged.
    c.B = 1.0 - (c.b1 + c.b2 + c.b3) / c.b0;
    // Sigma 2 gives a margin of 12 with edge extension and 6 without; the minimums of 10 and 3
    // keep at least three padding entries, which the third-order recursions read before the first
    // real entry.
    c.margin = edgeExtension ? std::max(static_cast<int>(std::floor(6.0 * s + 0.5)), 10)
                             : std::max(static_cast<int>(std::floor(3.0 * s + 0.5)), 3);
    return c;
}

// Filters L independent lines at once. The lines are interleaved (entry i of line j at
// i * L + j) so that the recursions, each a chain of dependent operations, overlap in the
// processor and vectorise; every line gets exactly the arithmetic of a line filtered alone.
// P holds the padded lines (n + 2M entries each) and receives the forward results; Q the
// backward ones.
// Two doubles handled as one value (the SSE2 register of the base x86-64 instruction set);
// element-wise IEEE arithmetic, so each lane computes exactly what a scalar loop would (no
// contraction: -ffp-contract=off).
typedef double Lanes2 __attribute__((vector_size(16)));

// memcpy loads from any address in the scratch arrays, aligned or not.
inline Lanes2 Load2(const double* p)
{
    Lanes2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store2(double* p, Lanes2 v) { std::memcpy(p, &v, sizeof v); }

template <int L>
void FilterLines(double* P, double* Q, int n, const RecursiveCoefficients& c)
{
    const int M = c.margin;
    const int total = n + 2 * M;
    const double B = c.B, b0 = c.b0, b1 = c.b1, b2 = c.b2, b3 = c.b3;
    if constexpr (L % 2 == 0) {
        // Starts at M, so p − 3L stays inside P because M is at least 3; the padding entries
        // before M keep the values written by RecursivePass.
        for (int i = M; i < total; ++i) {
            double* p = P + static_cast<std::ptrdiff_t>(i) * L;
            // Two lines per Lanes2 step; L is even here, so no lane is left over.
            for (int j = 0; j < L; j += 2) {
                const Lanes2 v = B * Load2(p + j)
                                 + (b1 * Load2(p + j - L) + b2 * Load2(p + j - 2 * L) + b3 * Load2(p + j - 3 * L)) / b0;
                Store2(p + j, v);
            }
        }
    } else {
        for (int i = M; i < total; ++i) {
            double* p = P + static_cast<std::ptrdiff_t>(i) * L;
            for (int j = 0; j < L; ++j)
                p[j] = B * p[j] + (b1 * p[j - L] + b2 * p[j - 2 * L] + b3 * p[j - 3 * L]) / b0;
        }
    }
    // The backward recursion starts at the fourth entry from the end and is seeded with the
    // forward results beyond it, so a constant line stays constant up to its last entry.
    for (int i = total - 3; i < total; ++i)
        std::memcpy(Q + static_cast<std::ptrdiff_t>(i) * L, P + static_cast<std::ptrdiff_t>(i) * L, sizeof(double) * L);
    if constexpr (L % 2 == 0) {
        // Reads the three following entries of Q, which end at total − 1; the loop stops at M, so
        // the padding entries of Q before M are never computed and never read back.
        for (int i = total - 4; i >= M; --i) {
            double* q = Q + static_cast<std::ptrdiff_t>(i) * L;
            const double* p = P + static_cast<std::ptrdiff_t>(i) * L;
            for (int j = 0; j < L; j += 2) {
                const Lanes2 v = B * Load2(p + j)
                                 + (b1 * Load2(q + j + L) + b2 * Load2(q + j + 2 * L) + b3 * Load2(q + j + 3 * L)) / b0;
                Store2(q + j, v);
            }
        }
    } else {
        for (int i = total - 4; i >= M; --i) {
            double* q = Q + static_cast<std::ptrdiff_t>(i) * L;
            const double* p = P + static_cast<std::ptrdiff_t>(i) * L;
            for (int j = 0; j < L; ++j)
                q[j] = B * p[j] + (b1 * q[j + L] + b2 * q[j + 2 * L] + b3 * q[j + 3 * L]) / b0;
        }
    }
}

template <typename T>
inline T StoreFiltered(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Integer samples are rounded to nearest and limited to 0..255: −0.4 gives 0 and 254.6
        // gives 255; a NaN fails the first test and gives 0.
        const double r = v + 0.5;
        if (!(r >= 0.0))
            return 0;
        if (r > 255.0)
            return 255;
        return static_cast<T>(r);
    }
}

// Lanes per block in the interleaved path; RecursiveGaussian sizes P and Q for this many.
constexpr int kMaxLanes = 16;

// One pass (all rows, or all columns) of one sample index. Lines are worked in blocks of
// lanes; each line is announced in order (progress, then the tester) before its block is
// worked, and an abort leaves exactly the lines before it finished.
template <int L, typename T>
void RecursivePass(const PixelGrid<T>& g, int sample, bool horizontal, const RecursiveCoefficients& c,
                   bool edgeExtension, std::vector<double>& P, std::vector<double>& Q, const AbortTester& abort,
                   ProgressUpdateSink* sink, double shareStart, double halfShare)
{
    const int lines = horizontal ? g.Height() : g.Width();
    const int n = horizontal ? g.Width() : g.Height();
    const int M = c.margin;
    // Step from one entry of a line to the next, and from one line to the next, in samples.
    const std::ptrdiff_t along = horizontal ? g.pixelStep : g.rowStep;
    const std::ptrdiff_t across = horizontal ? g.rowStep : g.pixelStep;
    T* const first = g.base + sample;

    for (int start = 0; start < lines; start += L) {
        // The last block may be partial: 100 lines in blocks of 16 leave 4 for the seventh block.
        int count = std::min(L, lines - start);
        bool aborted = false;
        // The tester is asked once per line; on abort, count becomes the number of lines already
        // announced, those lines are filtered and written back, and only then is the exception
        // thrown.
        for (int i = 0; i < count; ++i) {
            if (sink)
                sink->Update(shareStart + static_cast<double>(start + i) / lines * halfShare);
            if (abort.Test()) {
                count = i;
                aborted = true;
                break;
            }
        }
        if (count > 0) {
            // Lanes beyond the last line of a partial block filter zeros and are not written back.
            if (count < L)
                std::fill(P.begin(), P.begin() + static_cast<std::ptrdiff_t>(n + 2 * M) * L, 0.0);
            // Entry by entry across the lines of the block, so the image is read and written
            // along rows in both passes.
            const T* const blockStart = first + static_cast<std::ptrdiff_t>(start) * across;
            for (int j = 0; j < count; ++j) {
                // With edge extension the padding repeats the line's first and last entries;
                // without it the padding is zeros.
                const double head = edgeExtension ? static_cast<double>(blockStart[j * across]) : 0.0;
                const double tail = edgeExtension ? static_cast<double>(blockStart[j * across + (n - 1) * along]) : 0.0;
                for (int i = 0; i < M; ++i) {
                    P[i * L + j] = head;
                    P[(M + n + i) * L + j] = tail;
                }
            }
            for (int i = 0; i < n; ++i) {
                const T* entry = blockStart + i * along;
                double* row = P.data() + static_cast<std::ptrdiff_t>(M + i) * L;
                for (int j = 0; j < count; ++j)
                    row[j] = static_cast<double>(entry[j * across]);
            }
            // The results are read from Q, the backward pass; P holds only the forward
            // intermediates.
            FilterLines<L>(P.data(), Q.data(), n, c);
            T* const blockOut = first + static_cast<std::ptrdiff_t>(start) * across;
            for (int i = 0; i < n; ++i) {
                T* entry = blockOut + i * along;
                const double* row = Q.data() + static_cast<std::ptrdiff_t>(M + i) * L;
                for (int j = 0; j < count; ++j)
                    entry[j * across] = StoreFiltered<T>(row[j]);
            }
        }
        if (aborted)
            throw RenderAbortException();
    }
}

template <typename T>
void RecursiveGaussian(Image<T>& image, double sigma, const AbortTester& abort, bool edgeExtension,
                       ProgressUpdateSink* sink, double from, double to)
{
    const PixelGrid<T> g = GridOf(image);
    const RecursiveCoefficients c = MakeCoefficients(sigma, edgeExtension);
    // The longest line plus padding at both ends; both passes and every sample index reuse P and
    // Q.
    const size_t lineLength = static_cast<size_t>(std::max(g.Width(), g.Height())) + 2 * static_cast<size_t>(c.margin);
    // Lines one at a time when the padded lines are very long (huge sigmas), to bound the memory.
    constexpr size_t kEntryBudget = size_t(1) << 22;
    // The budget is 2^22 doubles (32 MiB per array): all 16 lanes fit while a padded line has at
    // most 262,144 entries.
    const bool interleave = lineLength * kMaxLanes <= kEntryBudget;
    const size_t entries = lineLength * (interleave ? kMaxLanes : 1);
    std::vector<double> P(entries, 0.0);
    std::vector<double> Q(entries, 0.0);
    const int K = g.samples;
    for (int k = 0; k < K; ++k) {
        // Each sample index gets an equal slice of [from, to], half for each pass: from 0, to 1
        // and four samples give sample 1 the range 0.25 to 0.5, and its horizontal pass 0.25 to
        // 0.375.
        const double shareStart = from + (to - from) * k / K;
        const double shareEnd = from + (to - from) * (k + 1) / K;
        const double half = (shareEnd - shareStart) * 0.5;
        if (interleave) {
            RecursivePass<kMaxLanes>(g, k, true, c, edgeExtension, P, Q, abort, sink, shareStart, half);
            RecursivePass<kMaxLanes>(g, k, false, c, edgeExtension, P, Q, abort, sink, shareStart + half, half);
        } else {
            RecursivePass<1>(g, k, true, c, edgeExtension, P, Q, abort, sink, shareStart, half);
            RecursivePass<1>(g, k, false, c, edgeExtension, P, Q, abort, sink, shareStart + half, half);
        }
    }
}

// Mirror of the direct kernel's edge extension: period 2n - 1, the first pixel repeated before
// the start, the last one not repeated after the end.
inline int MirrorPeriodic(int v, int lo, int n)
{
    // With lo 0 and n 4 the period is 7: −1 maps to 0, −2 to 1, 4 to 2 and 5 to 1.
    const int period = 2 * n - 1;
    int c = (v - lo) % period;
    if (c < 0)
        c += period;
    const int hi = lo + n - 1;
    return lo + c > hi ? 2 * hi - (lo + c) : lo + c;
}

template <typename T>
inline T StoreDirect(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Truncates toward zero and limits to 0..255; a NaN gives 0.
        if (!(v > 0.0))
            return 0;
        if (v >= 255.0)
            return 255;
        return static_cast<T>(v);  // truncated, not rounded
    }
}

// ---- unsharp mask ---------------------------------------------------------------------------

double SoftThresholdWeight(double a)
{
    // Smoothstep from 0 to 1 as a runs from −50/255 to +50/255: a = 0 gives t = 0.5 and weight
    // 0.5.
    const double h = 50.0 / 255.0;
    if (a < -h)
        return 0.0;
    if (a > h)
        return 1.0;
    const double t = (a + h) / (2.0 * h);
    return t * t * (3.0 - 2.0 * t);
}

// u + ((float)(u + d amount) - u) w with the float and double steps of the sharpening formula.
inline float Sharpen(float u, double d, double amount, double w)
{
    const float boosted = static_cast<float>(static_cast<double>(u) + d * amount);
    const float change = boosted - u;
    const float weighted = static_cast<float>(static_cast<double>(change) * w);
    return u + weighted;
}

} // namespace

// ---- GaussianBlurSimple -----------------------------------------------------------------------

template <typename T>
GaussianBlurSimple<T>::GaussianBlurSimple(double sigma)
    : m_sigma(sigma), m_inverseTwoSigmaSquared(1.0 / (2.0 * sigma * sigma))
{
}

template <typename T>
bool GaussianBlurSimple<T>::PerformBlur(Image<T>& image, const AbortTester* abortTester, bool edgeExtension,
                                        ProgressUpdateSink* sink, double from, double to)
{
    // Returns true when aborted and false otherwise, including for an empty image; GaussianBlur
    // turns true into an exception.
    const AbortTester& abort = AbortOrNever(abortTester);
    const PixelGrid<T> g = GridOf(image);
    const int w = g.Width();
    const int h = g.Height();
    if (w <= 0 || h <= 0)
        return false;
    const int R = m_radius;
    // The copy is grown by R on every side, so the kernel never reads outside it.
    const IntRect expanded(g.rect.left - R, g.rect.top - R, g.rect.right + R, g.rect.bottom + R);
    Image<T> copyImage(image.Organization(), expanded);
    const PixelGrid<T> copy = GridOf(copyImage);
    const size_t pixelBytes = sizeof(T) * static_cast<size_t>(g.samples);

    // Edge extension fills the border by mirroring the image; without it the border is zero and
    // only the image itself is copied in.
    if (edgeExtension) {
        for (int y = expanded.top; y < expanded.bottom; ++y) {
            const int sy = MirrorPeriodic(y, g.rect.top, h);
            for (int x = expanded.left; x < expanded.right; ++x)
                std::memcpy(copy.At(x, y), g.At(MirrorPeriodic(x, g.rect.left, w), sy), pixelBytes);
        }
    } else {
        for (int y = expanded.top; y < expanded.bottom; ++y)
            std::fill(copy.Row(y), copy.Row(y) + (expanded.right - expanded.left) * copy.pixelStep, T(0));
        for (int y = g.rect.top; y < g.rect.bottom; ++y)
            for (int x = g.rect.left; x < g.rect.right; ++x)
                std::memcpy(copy.At(x, y), g.At(x, y), pixelBytes);
    }

    double weights[25];
    double sum = 0.0;
    // Gaussian weights exp(−(dx² + dy²)/(2σ²)), then divided by their sum so that a flat area
    // keeps its value.
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const double v = std::exp(-static_cast<double>(dx * dx + dy * dy) * m_inverseTwoSigmaSquared);
            weights[(dy + R) * m_kernelSize + (dx + R)] = v;
            sum += v;
        }
    for (double& v : weights)
        v /= sum;

    // Works column by column and asks the tester before each column; an abort leaves the earlier
    // columns blurred and the rest untouched.
    for (int x = g.rect.left; x < g.rect.right; ++x) {
        if (abort.Test())
            return true;
        for (int y = g.rect.top; y < g.rect.bottom; ++y) {
            const T* centre = copy.At(x, y);
            // Pixels fully transparent in the copy are left as they are.
            if (g.hasOpacity && centre[g.opacityIndex] == T(0))
                continue;
            T* out = g.At(x, y);
            for (int s = 0; s < g.samples; ++s) {
                double acc = 0.0;
                const double* wk = weights;
                for (int dy = -R; dy <= R; ++dy) {
                    // Reads come only from the copy, so pixels already blurred never feed later
                    // ones.
                    const T* p = copy.At(x - R, y + dy) + s;
                    for (int dx = 0; dx < m_kernelSize; ++dx, p += copy.pixelStep)
                        acc += *wk++ * static_cast<double>(*p);
                }
                out[s] = StoreDirect<T>(acc);
            }
            // Opacity is restored from the unblurred pixel after the kernel has run over it.
            if (g.hasOpacity)
                out[g.opacityIndex] = centre[g.opacityIndex];
        }
        if (sink)
            sink->Update(from + (to - from) * static_cast<double>(x - g.rect.left + 1) / w);
    }
    return false;
}

template class GaussianBlurSimple<unsigned char>;
template class GaussianBlurSimple<float>;

// ---- GaussianBlur -----------------------------------------------------------------------------

template <typename T>
TWResult GaussianBlur(Image<T>& image, double sigma, const AbortTester* abortTester, bool edgeExtension,
                      ProgressUpdateSink* sink, double from, double to)
{
    const AbortTester& abort = AbortOrNever(abortTester);
    // A sigma below 0.01, or NaN, leaves the image unchanged.
    if (!(sigma >= 0.01))
        return kDone;
    if (sigma < 0.5) {
        GaussianBlurSimple<T> simple(sigma);
        if (simple.PerformBlur(image, &abort, edgeExtension, sink, from, to))
            throw RenderAbortException();
        return kDone;
    }
    const IntRect& r = image.Rect();
    // Images under 4 pixels wide or high are returned unblurred by the recursive path.
    if (r.right - r.left < 4 || r.bottom - r.top < 4)
        return kDone;
    RecursiveGaussian(image, sigma, abort, edgeExtension, sink, from, to);
    return kDone;
}

template TWResult GaussianBlur<unsigned char>(Image<unsigned char>&, double, const AbortTester*, bool,
                                              ProgressUpdateSink*, double, double);
template TWResult GaussianBlur<float>(Image<float>&, double, const AbortTester*, bool, ProgressUpdateSink*,
                                      double, double);

namespace TWImageUtils {

// ---- unit range, premultiplication --------------------------------------------------------------

template <typename S, typename D>
void ToUnit(const Image<S>& source, Image<D>& destination)
{
    const PixelGrid<const S> src = GridOf(source);
    const PixelGrid<D> dst = GridOf(destination);
    // Only the overlap of the two rectangles is converted, and only the samples both images have.
    const IntRect a = detail::Overlap(src.rect, dst.rect);
    const int ns = std::min(src.samples, dst.samples);
    // 8-bit samples are divided by 255; others are multiplied by 1/32768, so 16384 becomes 0.5.
    const auto unit = [](S v) {
        if constexpr (sizeof(S) == 1)
            return static_cast<D>(static_cast<float>(v) / 255.0f);
        else
            return static_cast<D>(static_cast<float>(v) * (1.0f / 32768.0f));
    };
    // Both images holding exactly the samples converted: each row is one run (vector code).
    const bool dense = src.pixelStep == ns && dst.pixelStep == ns;
    for (int y = a.top; y < a.bottom; ++y) {
        const S* in = src.At(a.left, y);
        D* out = dst.At(a.left, y);
        if (dense) {
            const size_t count = size_t(a.Width()) * size_t(ns);
            for (size_t i = 0; i < count; ++i)
                out[i] = unit(in[i]);
            continue;
        }
        for (int x = a.left; x < a.right; ++x, in += src.pixelStep, out += dst.pixelStep)
            for (int s = 0; s < ns; ++s)
                out[s] = unit(in[s]);
    }
}

template void ToUnit<unsigned char, float>(const Image<unsigned char>&, Image<float>&);
template void ToUnit<unsigned short, float>(const Image<unsigned short>&, Image<float>&);

namespace {

template <typename T, typename Op>
void ForEachOpaquePixel(Image<T>& image, Op op)
{
    // Visits every pixel of the rectangle; the operation decides which pixels it changes.
    const PixelGrid<T> g = GridOf(image);
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        T* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep)
            op(p, g);
    }
}

} // namespace

void PremultiplyOpacity(Image<unsigned char>& image)
{
    if (!image.Organization().hasOpacity)
        return;
    ForEachOpaquePixel(image, [](unsigned char* p, const PixelGrid<unsigned char>& g) {
        const unsigned a = p[g.opacityIndex];
        for (int c = 0; c < g.colorChannels; ++c) {
            unsigned char& v = p[g.colorIndex + c];
            // Rounded product: a = 128 and v = 200 give (25600 + 127) / 255 = 100.
            v = static_cast<unsigned char>((a * v + 127u) / 255u);
        }
    });
    // The format is recorded after the conversion, so later steps know the colours carry opacity.
    image.SetOpacityFormat(PixelOrganization::kOpacityPremultiplied);
}

template <typename T>
void PremultiplyOpacity(Image<T>& image)
{
    if (!image.Organization().hasOpacity)
        return;
    ForEachOpaquePixel(image, [](T* p, const PixelGrid<T>& g) {
        const T a = p[g.opacityIndex];
        for (int c = 0; c < g.colorChannels; ++c)
            p[g.colorIndex + c] = p[g.colorIndex + c] * a;
    });
    image.SetOpacityFormat(PixelOrganization::kOpacityPremultiplied);
}

template void PremultiplyOpacity<float>(Image<float>&);

template <typename T>
void PostdivideOpacity(Image<T>& image)
{
    if (!image.Organization().hasOpacity)
        return;
    ForEachOpaquePixel(image, [](T* p, const PixelGrid<T>& g) {
        const T a = p[g.opacityIndex];
        // Zero or NaN opacity leaves the colour as it is, so there is no division by zero.
        if (!(a > T(0)))
            return;
        for (int c = 0; c < g.colorChannels; ++c)
            p[g.colorIndex + c] = p[g.colorIndex + c] / a;
    });
    image.SetOpacityFormat(PixelOrganization::kOpacityStraight);
}

template void PostdivideOpacity<float>(Image<float>&);

// ---- unsharp mask ---------------------------------------------------------------------------------

template <typename T>
void UnsharpMaskPixels(const Image<T>& source, const T* in, const Image<T>& destination, T* out, int count,
                       double amount, double threshold, bool luminance)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<const T> dst = GridOf(destination);
    const int ns = std::min(src.samples, dst.samples);
    // On entry the destination holds the blurred pixels and then receives the sharpened ones; in
    // and out each step by their own image's pixel width.
    for (int x = 0; x < count; ++x, in += src.pixelStep, out += dst.pixelStep) {
        if (luminance) {
            const Pixel<T> sourcePixel(source.Organization(), const_cast<T*>(in));
            Pixel<T> resultPixel(destination.Organization(), out);
            // Luminance mode sharpens brightness only: the difference between source and blurred
            // brightness gives a factor that scales the source pixel.
            const float bs = TWColorUtil::CalculateBrightness(sourcePixel);
            const float bg = TWColorUtil::CalculateBrightness(resultPixel);
            const double d = static_cast<float>(bs - bg);
            const double w = SoftThresholdWeight(std::fabs(d) - threshold);
            // A source brightness of 0 or below keeps factor 1, which avoids dividing by it.
            const double factor = bs <= 0.0f ? 1.0 : static_cast<double>(Sharpen(bs, d, amount, w) / bs);
            // The source pixel (opacity included) with its brightness scaled.
            std::memcpy(out, in, sizeof(T) * static_cast<size_t>(ns));
            TWColorUtil::ScaleBrightness(factor, sourcePixel, resultPixel);
        } else {
            // Channel mode sharpens each colour channel from its own source-minus-blur difference,
            // weighted by the soft threshold.
            for (int c = 0; c < src.colorChannels; ++c) {
                const float u = in[src.colorIndex + c];
                const float g = out[dst.colorIndex + c];
                const double d = static_cast<float>(u - g);
                const double w = SoftThresholdWeight(std::fabs(d) - threshold);
                out[dst.colorIndex + c] = Sharpen(u, d, amount, w);
            }
            // The blur also reached the opacity; sharpening must not change it.
            if (src.hasOpacity && dst.hasOpacity)
                out[dst.opacityIndex] = in[src.opacityIndex];
        }
    }
}

template void UnsharpMaskPixels<float>(const Image<float>&, const float*, const Image<float>&, float*, int, double,
                                       double, bool);

template <typename T>
TWResult UnsharpMask(const Image<T>& source, Image<T>& destination, const IntRect& rect, double sigma,
                     double amount, double threshold, bool luminance, const AbortTester* abort,
                     ProgressUpdateSink* sink, double from, double to)
{
    const double mid = from + (to - from) * 0.5;
    // The destination is blurred in place with edge extension over the first half of the progress
    // range; sharpening then compares it with the unblurred source.
    const TWResult blurred = GaussianBlur(destination, sigma, abort, true, sink, from, mid);
    if (blurred != kDone)
        return blurred;

    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(destination);
    // Only pixels inside rect, the source and the destination are sharpened; an empty overlap
    // skips the loop, so height 0 is never divided by.
    const IntRect a = detail::Overlap(detail::Overlap(rect, src.rect), dst.rect);
    const int height = a.bottom - a.top;
    for (int y = a.top; y < a.bottom; ++y) {
        UnsharpMaskPixels(source, src.At(a.left, y), destination, dst.At(a.left, y), a.right - a.left, amount,
                          threshold, luminance);
        if (sink)
            sink->Update(mid + (to - mid) * static_cast<double>(y - a.top + 1) / height);
    }
    return kDone;
}

template TWResult UnsharpMask<float>(const Image<float>&, Image<float>&, const IntRect&, double, double, double,
                                     bool, const AbortTester*, ProgressUpdateSink*, double, double);

// ---- anisotropic blur ------------------------------------------------------------------------------

template <typename T>
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, const AbortTester* abortTester,
                     ProgressUpdateSink* progressSink)
{
    const AbortTester& abort = AbortOrNever(abortTester);
    ProgressRange progress(progressSink, 0.0, 1.0);
    const PixelGrid<T> g = GridOf(image);
    const int w = g.Width();
    const int h = g.Height();
    if (w <= 0 || h <= 0)
        return;
    // 255·√2 and 32768·√2: the largest gradient length of the sample type.
    const float norm = sizeof(T) == 1 ? 360.62445f : 46340.9492f;
    const double total = static_cast<double>(w) * static_cast<double>(h);
    // The direction carries over from one pixel to the next: border pixels (strength 0) that
    // are averaged use what the pixel before them left.
    double dx = 0.0;
    double dy = 0.0;
    // Works in place: the neighbours above and to the left have already been averaged when a
    // pixel's gradient is taken.
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        abort.TestThrow();
        for (int x = g.rect.left; x < g.rect.right; ++x) {
            T* p = g.At(x, y);
            float strength = 0.0f;
            // Only interior pixels get a central-difference gradient; border pixels keep strength
            // 0 and are averaged only when threshold is 0 or below.
            if (x > g.rect.left && x < g.rect.right - 1 && y > g.rect.top && y < g.rect.bottom - 1) {
                dx = static_cast<double>(static_cast<int>(*g.At(x + 1, y)) - static_cast<int>(*g.At(x - 1, y)));
                dy = static_cast<double>(static_cast<int>(*g.At(x, y + 1)) - static_cast<int>(*g.At(x, y - 1)));
                strength = std::sqrt(static_cast<float>(dx * dx + dy * dy)) / norm;
                if (strength > 1.0f)
                    strength = 1.0f;
            }
            if (static_cast<double>(strength) >= threshold) {
                // The direction is normalised to length 1, or set to (1, 0) when flat; the two
                // samples then lie one pixel away on either side, perpendicular to the gradient,
                // that is along the edge.
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r < 1e-10) {
                    dx = 1.0;
                    dy = 0.0;
                } else {
                    dx /= r;
                    dy /= r;
                }
                const T a = TWInterpolate::Interpolate(image, Vector2<double>(x + dy, y - dx));
                const T b = TWInterpolate::Interpolate(image, Vector2<double>(x - dy, y + dx));
                *p = static_cast<T>((static_cast<unsigned>(a) + static_cast<unsigned>(*p) + static_cast<unsigned>(b)) / 3u);
            }
        }
        // Rows done divided by all rows: (y − top + 1)·w / (w·h).
        progress.Update(static_cast<double>(y - g.rect.top + 1) * w / total);
    }
}

template void AnisotropicBlur<unsigned char>(SingleChannelImage<unsigned char>&, double, const AbortTester*,
                                             ProgressUpdateSink*);
template void AnisotropicBlur<unsigned short>(SingleChannelImage<unsigned short>&, double, const AbortTester*,
                                              ProgressUpdateSink*);

} // namespace TWImageUtils
