#include "imaging/RegionScaler.h"

#include "imaging/PixelGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace TWImageUtils {
namespace {

using detail::GridOf;
using detail::PixelGrid;

// Source positions are clamped to this range before they are turned into integers, so that
// a destination tile far outside dstRect never overflows an int; such positions end up
// clamped to an edge pixel anyway.
constexpr float kPositionLimit = 1.0e8f;

inline float LimitPosition(float s)
{
    if (!(s > -kPositionLimit))
        return -kPositionLimit;
    return s < kPositionLimit ? s : kPositionLimit;
}

// Maps destination columns (or rows) to source positions, aligning pixel centres. A negative
// destination size (exchanged edges) gives the same centre and a negated ratio, so the mapping
// of x equals the plain mapping of the mirrored column bit for bit.
struct AxisMap {
    float dstCentre;
    float ratio;
    float srcCentre;

    AxisMap(int dstLo, int dstHi, int srcLo, int srcHi)
    {
        const float dn = static_cast<float>(dstHi - dstLo);
        const float sn = static_cast<float>(srcHi - srcLo);
        dstCentre = static_cast<float>(dstLo) + (dn - 1.0f) * 0.5f;
        ratio = sn / dn;
        srcCentre = static_cast<float>(srcLo) + (sn - 1.0f) * 0.5f;
    }
    float operator()(int x) const { return (static_cast<float>(x) - dstCentre) * ratio + srcCentre; }
};

// Mirrors an index (relative to the first pixel) once at the edges without repeating the edge
// pixel, then clamps, so sources narrower than the kernel reach are still read in bounds.
inline int MirrorClamp(int i, int n)
{
    if (i < 0)
        i = -i;
    else if (i > n - 1)
        i = 2 * (n - 1) - i;
    if (i < 0)
        return 0;
    return i > n - 1 ? n - 1 : i;
}

inline IntRect Normalized(const IntRect& r)
{
    IntRect n = r;
    if (n.right < n.left)
        std::swap(n.left, n.right);
    if (n.bottom < n.top)
        std::swap(n.top, n.bottom);
    return n;
}

template <typename T> inline T ConvertScaled(float s);

template <> inline unsigned char ConvertScaled<unsigned char>(float s)
{
    const double v = static_cast<double>(s) + 0.5;
    if (!(v >= 0.0))
        return 0;
    if (v > 255.0)
        return 255;
    return static_cast<unsigned char>(v);
}

template <> inline unsigned short ConvertScaled<unsigned short>(float s)
{
    const double v = static_cast<double>(s) + 0.5;
    if (!(v >= 0.0))
        return 0;
    if (v > 32768.0)
        return 32768;
    return static_cast<unsigned short>(v);
}

template <> inline float ConvertScaled<float>(float s)
{
    if (!(s > 0.0f))
        return 0.0f;
    return s < 1.0f ? s : 1.0f;
}

// Copies src into dst at equal absolute coordinates; along an axis whose flag is set the copy
// is mirrored about the centre of the destination frame (lo + hi - 1 - x).
template <typename T>
void CopyMirrored(Image<T>& dstImg, const Image<T>& srcImg, const IntRect& frame, bool mirrorX, bool mirrorY)
{
    if (!mirrorX && !mirrorY) {
        dstImg.CopyFrom(srcImg, srcImg.Rect());
        return;
    }
    const PixelGrid<T> dst = GridOf(dstImg);
    const PixelGrid<const T> src = GridOf(srcImg);
    const IntRect f = Normalized(frame);
    const int ns = std::min(dst.samples, src.samples);
    for (int y = dst.rect.top; y < dst.rect.bottom; ++y) {
        const int sy = mirrorY ? f.top + f.bottom - 1 - y : y;
        if (sy < src.rect.top || sy >= src.rect.bottom)
            continue;
        for (int x = dst.rect.left; x < dst.rect.right; ++x) {
            const int sx = mirrorX ? f.left + f.right - 1 - x : x;
            if (sx < src.rect.left || sx >= src.rect.right)
                continue;
            std::memcpy(dst.At(x, y), src.At(sx, sy), sizeof(T) * static_cast<size_t>(ns));
        }
    }
}

// ---- tap passes -------------------------------------------------------------------------

template <int TAPS>
struct TapSet {
    int logical;                    // P: the truncated source position
    std::ptrdiff_t offset[TAPS];    // sample offsets of the (mirrored) source pixels
    float w[TAPS];                  // normalised weights
};

// Weights and source offsets of one destination column or row; computed once per position.
template <int TAPS>
TapSet<TAPS> ComputeTaps(float s, int lo, int n, std::ptrdiff_t step, const float* table)
{
    constexpr int first = -(TAPS / 2 - 1);  // -1 for 4 taps, -3 for 8 taps
    constexpr float indexScale = TAPS == 4 ? 0.5f : 0.25f;
    TapSet<TAPS> t;
    const float sc = LimitPosition(s);
    const int P = static_cast<int>(sc);  // toward zero
    const float f = sc - static_cast<float>(P);
    t.logical = P;
    float sum = 0.0f;
    for (int k = 0; k < TAPS; ++k) {
        const float d = std::fabs(f - static_cast<float>(first + k));
        const float v = d * indexScale * 9999.0f;
        const int index = v >= 9999.0f ? 9999 : static_cast<int>(v);
        t.w[k] = table[index];
        sum += t.w[k];
        t.offset[k] = static_cast<std::ptrdiff_t>(MirrorClamp(P + first + k - lo, n)) * step;
    }
    if (sum == 0.0f) {
        // A table without support here (only a caller's own table can do this): nearest tap.
        for (int k = 0; k < TAPS; ++k)
            t.w[k] = k == -first ? 1.0f : 0.0f;
    } else {
        for (int k = 0; k < TAPS; ++k)
            t.w[k] = t.w[k] / sum;
    }
    return t;
}

// Weighted sum of TAPS values in a fixed order: for 4 taps
// w3 v3 + (w2 v2 + (w0 v0 + w1 v1)), and the same nesting extended for 8 taps.
template <int TAPS, typename Get>
inline float TapSum(const float* w, Get v)
{
    float acc = w[0] * v(0) + w[1] * v(1);
    for (int k = 2; k < TAPS; ++k)
        acc = w[k] * v(k) + acc;
    return acc;
}

// Four floats handled as one value; element-wise IEEE arithmetic in the same order as the
// scalar sum, so vector and scalar paths give identical bits.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline Float4 LoadPixel4(const T* p)
{
    if constexpr (std::is_same_v<T, float>) {
        Float4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        typedef T Samples4 __attribute__((vector_size(4 * sizeof(T))));
        Samples4 v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_convertvector(v, Float4);
    }
}

template <int TAPS, int SPP, typename T>
void FilterRow(const T* srcRow, const TapSet<TAPS>* cols, int count, int spp, float* out)
{
    if constexpr (SPP == 4) {
        // One pixel of four samples at a time.
        for (int x = 0; x < count; ++x, out += 4) {
            const TapSet<TAPS>& t = cols[x];
            Float4 acc = t.w[0] * LoadPixel4(srcRow + t.offset[0]) + t.w[1] * LoadPixel4(srcRow + t.offset[1]);
            for (int k = 2; k < TAPS; ++k)
                acc = t.w[k] * LoadPixel4(srcRow + t.offset[k]) + acc;
            std::memcpy(out, &acc, sizeof acc);
        }
    } else {
        const int ns = SPP > 0 ? SPP : spp;
        for (int x = 0; x < count; ++x) {
            const TapSet<TAPS>& t = cols[x];
            for (int c = 0; c < ns; ++c) {
                const T* p = srcRow + c;
                out[c] = TapSum<TAPS>(t.w, [&](int k) { return static_cast<float>(p[t.offset[k]]); });
            }
            out += ns;
        }
    }
}

// Combines the window rows with the row weights into one float row of `length` samples.
template <int TAPS>
void CombineRows(const float* const* window, const float* w, size_t length, float* out)
{
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        Float4 acc = w[0] * Load4(window[0] + i) + w[1] * Load4(window[1] + i);
        for (int k = 2; k < TAPS; ++k)
            acc = w[k] * Load4(window[k] + i) + acc;
        std::memcpy(out + i, &acc, sizeof acc);
    }
    for (; i < length; ++i)
        out[i] = TapSum<TAPS>(w, [&](int k) { return window[k][i]; });
}

template <int TAPS, int SPP, typename T>
void RunTaps(const PixelGrid<T>& dst, const PixelGrid<const T>& src, const AxisMap& mx, const AxisMap& my,
             const float* table, int ns)
{
    constexpr int first = -(TAPS / 2 - 1);
    const int width = dst.Width();
    const int srcW = src.Width();
    const int srcH = src.Height();

    std::vector<TapSet<TAPS>> cols(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        cols[i] = ComputeTaps<TAPS>(mx(dst.rect.left + i), src.rect.left, srcW, src.pixelStep, table);

    const size_t rowLen = static_cast<size_t>(width) * static_cast<size_t>(ns);
    std::vector<float> ring(rowLen * TAPS);
    std::vector<float> combined(rowLen);
    int tags[TAPS];
    std::fill(tags, tags + TAPS, INT_MIN);

    for (int y = dst.rect.top; y < dst.rect.bottom; ++y) {
        const TapSet<TAPS> rt = ComputeTaps<TAPS>(my(y), src.rect.top, srcH, src.rowStep, table);
        const float* window[TAPS];
        for (int k = 0; k < TAPS; ++k) {
            // Ring slots are keyed by the logical (unmirrored) row, so consecutive rows never
            // share a slot and the window may move up or down (mirrored destinations).
            const int logical = rt.logical + first + k;
            const int slot = ((logical % TAPS) + TAPS) % TAPS;
            float* row = ring.data() + rowLen * static_cast<size_t>(slot);
            if (tags[slot] != logical) {
                FilterRow<TAPS, SPP>(src.base + rt.offset[k], cols.data(), width, ns, row);
                tags[slot] = logical;
            }
            window[k] = row;
        }
        CombineRows<TAPS>(window, rt.w, rowLen, combined.data());
        T* out = dst.Row(y);
        const float* in = combined.data();
        for (int x = 0; x < width; ++x, out += dst.pixelStep, in += ns)
            for (int c = 0; c < ns; ++c)
                out[c] = ConvertScaled<T>(in[c]);
    }
}

// Checks the rectangles of a resampling pass: both non-empty along both axes, and srcRect
// overlapping the source image (otherwise nothing is written).
inline bool UsableRects(const IntRect& srcRect, const IntRect& dstRect, const IntRect& srcImageRect)
{
    if (srcRect.right == srcRect.left || srcRect.bottom == srcRect.top)
        return false;
    if (dstRect.right == dstRect.left || dstRect.bottom == dstRect.top)
        return false;
    const IntRect n = Normalized(srcRect);
    return std::max(n.left, srcImageRect.left) < std::min(n.right, srcImageRect.right)
           && std::max(n.top, srcImageRect.top) < std::min(n.bottom, srcImageRect.bottom);
}

template <int TAPS, typename T>
void ScaleTaps(Image<T>& dstImg, const Image<T>& srcImg, const IntRect& srcRect, const IntRect& dstRect,
               const std::vector<float>& weights)
{
    const PixelGrid<T> dst = GridOf(dstImg);
    const PixelGrid<const T> src = GridOf(srcImg);
    if (dst.Width() <= 0 || dst.Height() <= 0 || src.Width() <= 0 || src.Height() <= 0)
        return;
    if (!UsableRects(srcRect, dstRect, src.rect))
        return;

    // The pass works on its own copy of the table; a short table reads as zeros beyond its end.
    std::vector<float> table(kScaleWeightTableSize, 0.0f);
    std::copy_n(weights.begin(), std::min<size_t>(weights.size(), table.size()), table.begin());

    const AxisMap mx(dstRect.left, dstRect.right, srcRect.left, srcRect.right);
    const AxisMap my(dstRect.top, dstRect.bottom, srcRect.top, srcRect.bottom);
    const int ns = std::min(dst.samples, src.samples);
    switch (ns) {
    case 1: RunTaps<TAPS, 1>(dst, src, mx, my, table.data(), ns); break;
    case 2: RunTaps<TAPS, 2>(dst, src, mx, my, table.data(), ns); break;
    case 3: RunTaps<TAPS, 3>(dst, src, mx, my, table.data(), ns); break;
    case 4: RunTaps<TAPS, 4>(dst, src, mx, my, table.data(), ns); break;
    default: RunTaps<TAPS, 0>(dst, src, mx, my, table.data(), ns); break;
    }
}

inline int RoundedIndex(float s)
{
    return static_cast<int>(std::floor(LimitPosition(s + 0.5f)));
}

inline int ClampInt(int v, int lo, int hiInclusive)
{
    return v < lo ? lo : (v > hiInclusive ? hiInclusive : v);
}

// Nearest-pixel copy through precomputed column and row offsets.
template <typename T>
void CopyNearest(const PixelGrid<T>& dst, const PixelGrid<const T>& src, const std::vector<std::ptrdiff_t>& colOff,
                 const std::vector<std::ptrdiff_t>& rowOff)
{
    const size_t bytes = sizeof(T) * static_cast<size_t>(std::min(dst.samples, src.samples));
    const int width = dst.Width();
    for (int y = dst.rect.top; y < dst.rect.bottom; ++y) {
        const T* srcRow = src.base + rowOff[static_cast<size_t>(y - dst.rect.top)];
        T* out = dst.Row(y);
        for (int i = 0; i < width; ++i, out += dst.pixelStep)
            std::memcpy(out, srcRow + colOff[static_cast<size_t>(i)], bytes);
    }
}

// Offsets of the nearest source pixels, clamped into [lo, hi).
inline std::vector<std::ptrdiff_t> NearestOffsets(const AxisMap& map, int first, int count, int lo, int hi,
                                                  int origin, std::ptrdiff_t step)
{
    std::vector<std::ptrdiff_t> off(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int s = ClampInt(RoundedIndex(map(first + i)), lo, hi - 1);
        off[static_cast<size_t>(i)] = static_cast<std::ptrdiff_t>(s - origin) * step;
    }
    return off;
}

} // namespace

template <typename T>
void ScaleImage4tap(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect,
                    const std::vector<float>& weights)
{
    ScaleTaps<4>(dst, src, srcRect, dstRect, weights);
}

template <typename T>
void ScaleImage8tap(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect,
                    const std::vector<float>& weights)
{
    ScaleTaps<8>(dst, src, srcRect, dstRect, weights);
}

template <typename T>
void ScaleImageNearestNeighbor(Image<T>& dstImg, const Image<T>& srcImg, const IntRect& srcRect,
                               const IntRect& dstRect)
{
    const PixelGrid<T> dst = GridOf(dstImg);
    const PixelGrid<const T> src = GridOf(srcImg);
    if (dst.Width() <= 0 || dst.Height() <= 0 || src.Width() <= 0 || src.Height() <= 0)
        return;
    if (!UsableRects(srcRect, dstRect, src.rect))
        return;
    const IntRect n = Normalized(srcRect);
    const IntRect inside(std::max(n.left, src.rect.left), std::max(n.top, src.rect.top),
                         std::min(n.right, src.rect.right), std::min(n.bottom, src.rect.bottom));
    const AxisMap mx(dstRect.left, dstRect.right, srcRect.left, srcRect.right);
    const AxisMap my(dstRect.top, dstRect.bottom, srcRect.top, srcRect.bottom);
    const auto colOff = NearestOffsets(mx, dst.rect.left, dst.Width(), inside.left, inside.right, src.rect.left,
                                       src.pixelStep);
    const auto rowOff = NearestOffsets(my, dst.rect.top, dst.Height(), inside.top, inside.bottom, src.rect.top,
                                       src.rowStep);
    CopyNearest(dst, src, colOff, rowOff);
}

template <typename T>
void ScaleImageNearestNeighborShift(Image<T>& dstImg, const Image<T>& srcImg, const IntRect& srcRect,
                                    const IntRect& dstRect)
{
    const PixelGrid<T> dst = GridOf(dstImg);
    const PixelGrid<const T> src = GridOf(srcImg);
    if (dst.Width() <= 0 || dst.Height() <= 0 || src.Width() <= 0 || src.Height() <= 0)
        return;
    if (src.rect == dst.rect) {
        CopyMirrored(dstImg, srcImg, dstRect, dstRect.right < dstRect.left, dstRect.bottom < dstRect.top);
        return;
    }
    if (srcRect.right == srcRect.left || srcRect.bottom == srcRect.top || dstRect.right == dstRect.left
        || dstRect.bottom == dstRect.top)
        return;
    const AxisMap mx(dstRect.left, dstRect.right, srcRect.left, srcRect.right);
    const AxisMap my(dstRect.top, dstRect.bottom, srcRect.top, srcRect.bottom);
    const auto colOff = NearestOffsets(mx, dst.rect.left, dst.Width(), src.rect.left, src.rect.right,
                                       src.rect.left, src.pixelStep);
    const auto rowOff = NearestOffsets(my, dst.rect.top, dst.Height(), src.rect.top, src.rect.bottom,
                                       src.rect.top, src.rowStep);
    CopyNearest(dst, src, colOff, rowOff);
}

template <typename T>
void ScaleImage(Image<T>& dst, const Image<T>& src, const IntRect& srcRect, const IntRect& dstRect,
                Interpolation kind)
{
    const int sw = std::abs(srcRect.right - srcRect.left);
    const int sh = std::abs(srcRect.bottom - srcRect.top);
    const int dw = std::abs(dstRect.right - dstRect.left);
    const int dh = std::abs(dstRect.bottom - dstRect.top);

    if (sw == dw && sh == dh) {
        const bool mirrorX = (srcRect.right < srcRect.left) != (dstRect.right < dstRect.left);
        const bool mirrorY = (srcRect.bottom < srcRect.top) != (dstRect.bottom < dstRect.top);
        CopyMirrored(dst, src, dstRect, mirrorX, mirrorY);
        return;
    }

    std::vector<float> table(kScaleWeightTableSize, 0.0f);

    // One widening factor for both axes, from absolute sizes so a mirrored frame is as sharp
    // as a plain one.
    auto widening = [&]() {
        const float rx = static_cast<float>(std::max(sw - 1, 1)) / static_cast<float>(std::max(dw - 1, 1));
        const float ry = static_cast<float>(std::max(sh - 1, 1)) / static_cast<float>(std::max(dh - 1, 1));
        const float f = 0.9f * std::max(rx, ry);
        return f < 1.0f ? 1.0f : std::min(f, 2.0f);
    };

    switch (kind) {
    case NearestNeighbor:
        ScaleImageNearestNeighbor(dst, src, srcRect, dstRect);
        break;
    case Tent: {
        const IntRect& r = src.Rect();
        if (r.right - r.left < 4 || r.bottom - r.top < 4) {
            ScaleImageNearestNeighbor(dst, src, srcRect, dstRect);
            break;
        }
        const float B = widening();
        for (int k = 0; k < kScaleWeightTableSize; ++k) {
            const float x = static_cast<float>(k) * 2.0f / 9999.0f;
            table[k] = (1.0f / B) * (1.0f - std::min(x, B) / B);
        }
        ScaleImage4tap(dst, src, srcRect, dstRect, table);
        break;
    }
    case Cubic:
        for (int k = 0; k < kScaleWeightTableSize; ++k) {
            const float x = static_cast<float>(k) * 2.0f / 9999.0f;
            float v = 0.0f;
            if (x <= 1.0f)
                v = 1.5f * x * x * x - 2.5f * x * x + 1.0f;
            else if (x <= 2.0f)
                v = -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
            table[k] = v;
        }
        ScaleImage4tap(dst, src, srcRect, dstRect, table);
        break;
    case WindowedSinc:
    case WindowedSincUnwidened: {
        // sinc(d/m) * sinc(d/(2m)) for d < m, cut at its first zero d = m; every entry from
        // there on holds the value at t = 1 (about -8.3e-11/m, pi being 3.141592654).
        const float m = kind == WindowedSinc ? widening() : 1.0f;
        const double pi = 3.141592654;
        for (int k = 0; k < kScaleWeightTableSize; ++k) {
            const float x = static_cast<float>(k) * 4.0f / 9999.0f;
            const float t = std::min(x, m) / m;
            float v = 1.0f;
            if (t != 0.0f) {
                const double td = t;
                v = static_cast<float>(2.0 * std::sin(pi * td) * std::sin(pi * td / 2.0) / (pi * pi * td * td));
            }
            table[k] = v * (1.0f / m);
        }
        ScaleImage8tap(dst, src, srcRect, dstRect, table);
        break;
    }
    case NearestNeighborShift:
        ScaleImageNearestNeighborShift(dst, src, srcRect, dstRect);
        break;
    default:
        break;  // unknown kind: the destination keeps its contents
    }
}

void ScaleImage(TWImageBuffer& dst, const PixelOrganization& dstOrganization, const TWImageBuffer& src,
                const PixelOrganization& srcOrganization, const IntRect& srcRect, const IntRect& dstRect,
                Interpolation kind)
{
    switch (dst.BytesPerSample()) {
    case 1: {
        Image<unsigned char> d(dstOrganization, dst);
        const Image<unsigned char> s(srcOrganization, src);
        ScaleImage(d, s, srcRect, dstRect, kind);
        break;
    }
    case 2: {
        Image<unsigned short> d(dstOrganization, dst);
        const Image<unsigned short> s(srcOrganization, src);
        ScaleImage(d, s, srcRect, dstRect, kind);
        break;
    }
    default:
        throw std::invalid_argument("ScaleImage: the destination buffer must hold 1 or 2 bytes per sample, not "
                                    + std::to_string(dst.BytesPerSample()));
    }
}

#define LUMI_INSTANTIATE_REGION_SCALER(T)                                                                         \
    template void ScaleImage<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&, Interpolation);     \
    template void ScaleImage4tap<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&,                 \
                                    const std::vector<float>&);                                                 \
    template void ScaleImage8tap<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&,                 \
                                    const std::vector<float>&);                                                 \
    template void ScaleImageNearestNeighbor<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&);     \
    template void ScaleImageNearestNeighborShift<T>(Image<T>&, const Image<T>&, const IntRect&, const IntRect&);

LUMI_INSTANTIATE_REGION_SCALER(unsigned char)
LUMI_INSTANTIATE_REGION_SCALER(unsigned short)
LUMI_INSTANTIATE_REGION_SCALER(float)

#undef LUMI_INSTANTIATE_REGION_SCALER

} // namespace TWImageUtils
