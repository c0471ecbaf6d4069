/*
 * Implements the masking, opacity, channel-copy, conversion and fill routines over images reached
 * through PixelGrid views. Each public function builds grids with GridOf, narrows its area with
 * Overlap to the rectangles it reads and writes (for Mask, the mask's too), then walks rows using
 * each image's own pixel step. Blends and opacity products go through Blend and Scale, which widen
 * integers to 64 bits before dividing by the type's full value. Conversions from 8 bits read a
 * table built once per type, and explicit instantiations at the end fix the pixel types each
 * function is built for.
 */
#include "imaging/Masking.h"

#include "imaging/PixelGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace TWImageUtils {
namespace {

using detail::GridOf;
using detail::Overlap;
using detail::PixelGrid;

// source + (result - source) × m / full, the division truncating toward zero.
template <typename T>
inline T Blend(T source, T result, T m)
{
    if constexpr (std::is_floating_point_v<T>) {
        return source + (result - source) * m;
    } else {
        // The difference is taken in 64 bits so a negative step truncates toward zero. For
        // example, with 8 bits, source 200, result 100 and m 128 give 200 + (−12800 / 255) = 200 −
        // 50 = 150.
        constexpr std::int64_t kFull = static_cast<std::int64_t>(detail::FullValue<T>());
        const std::int64_t s = source;
        return static_cast<T>(s + (static_cast<std::int64_t>(result) - s) * m / kFull);
    }
}

// a × b / full (integer, truncating) or the plain product for float.
template <typename T>
inline T Scale(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) {
        // For float, m and the full value are both on the 0..1 scale, so no division is needed.
        return a * b;
    } else {
        constexpr std::int64_t kFull = static_cast<std::int64_t>(detail::FullValue<T>());
        // The product is widened before dividing so 16-bit values cannot overflow. For example,
        // 32768 × 16384 / 32768 gives 16384.
        return static_cast<T>(static_cast<std::int64_t>(a) * b / kFull);
    }
}

// Reads the mask at absolute coordinates: its own sample when the grid contains (x, y), otherwise
// the given outside value.
template <typename T>
inline T MaskValue(const PixelGrid<const T>& mask, T outside, int x, int y)
{
    return mask.Contains(x, y) ? *mask.At(x, y) : outside;
}

// Blends the first `samples` samples of each result pixel toward the source by the mask value at
// that pixel. With a sink, progress is reported after each row as from + (to − from) × rows done /
// height; for example, 4 rows over 0.2..0.6 report 0.3, 0.4, 0.5, 0.6. An empty area runs no rows,
// so height is never used as a divisor.
template <typename T>
void MaskRows(const IntRect& area, const PixelGrid<const T>& src, const PixelGrid<const T>& mask, T outside,
              const PixelGrid<T>& res, int samples, ProgressUpdateSink* sink, double from, double to)
{
    const int height = area.bottom - area.top;
    for (int y = area.top; y < area.bottom; ++y) {
        // Both row pointers start at area.left and then advance by each image's own pixelStep, so
        // the two layouts may differ.
        const T* s = src.At(area.left, y);
        T* r = res.At(area.left, y);
        for (int x = area.left; x < area.right; ++x, s += src.pixelStep, r += res.pixelStep) {
            const T m = MaskValue(mask, outside, x, y);
            for (int k = 0; k < samples; ++k)
                r[k] = Blend<T>(s[k], r[k], m);
        }
        if (sink)
            sink->Update(from + (to - from) * static_cast<double>(y - area.top + 1) / height);
    }
}

inline unsigned char ByteFrom(unsigned char v) { return v; }
inline unsigned char ByteFrom(unsigned short v)
{
    // Adding 16384 before shifting by 15 rounds the division by 32768 to nearest. For example,
    // 16448 gives (4194240 + 16384) >> 15 = 128, and 32768 gives 255.
    return static_cast<unsigned char>((static_cast<std::uint32_t>(v) * 255u + 16384u) >> 15);
}
inline unsigned char ByteFrom(float v)
{
    const float r = std::floor(v * 255.0f + 0.5f);
    // The negated comparison also catches not-a-number, since every comparison with it is false.
    if (!(r > 0.0f))
        return 0;  // also not-a-number
    return r >= 255.0f ? 255 : static_cast<unsigned char>(r);
}

template <typename T> inline T FromByte(unsigned char v);
template <> inline unsigned char FromByte<unsigned char>(unsigned char v) { return v; }
template <> inline unsigned short FromByte<unsigned short>(unsigned char v)
{
    // Adding 128 before dividing by 255 rounds to nearest, which is what lets every 8-bit value
    // survive the trip to 16 bits and back.
    return static_cast<unsigned short>((static_cast<std::uint32_t>(v) * 32768u + 128u) / 255u);
}
template <> inline float FromByte<float>(unsigned char v) { return static_cast<float>(v) / 255.0f; }

// Per-sample conversion over an area, each image walked with its own steps. Rows whose pixels
// are packed alike in both images are converted as one run of samples.
template <typename S, typename D, typename Convert>
void ConvertArea(const PixelGrid<const S>& src, const PixelGrid<D>& dst, const IntRect& area, Convert convert)
{
    // Only the samples both pixels have are converted; for example, a 4-sample source into a
    // 3-sample destination skips each source pixel's fourth sample.
    const int ns = std::min(src.samples, dst.samples);
    // When both pixel steps equal ns, a row's samples are contiguous in both images and can be
    // converted as one flat run.
    const bool packed = src.pixelStep == ns && dst.pixelStep == ns;
    // The run length is computed in ptrdiff_t so width × samples does not overflow int; for
    // example, width 100 with 3 samples gives 300.
    const std::ptrdiff_t run = static_cast<std::ptrdiff_t>(area.right - area.left) * ns;
    for (int y = area.top; y < area.bottom; ++y) {
        const S* in = src.At(area.left, y);
        D* out = dst.At(area.left, y);
        if (packed) {
            for (std::ptrdiff_t i = 0; i < run; ++i)
                out[i] = convert(in[i]);
            continue;
        }
        for (int x = area.left; x < area.right; ++x, in += src.pixelStep, out += dst.pixelStep)
            for (int k = 0; k < ns; ++k)
                out[k] = convert(in[k]);
    }
}

// The conversions from 8 bits, tabulated once (256 entries; the same values as the formulas).
template <typename T>
const T* ByteConversionTable()
{
    // A function-local static is initialised once, thread-safely under C++11, and the returned
    // pointer stays valid for the life of the program.
    static const auto table = [] {
        std::array<T, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[static_cast<size_t>(v)] = FromByte<T>(static_cast<unsigned char>(v));
        return t;
    }();
    return table.data();
}

// Over rect ∩ source ∩ result, when both have opacity: the result's opacity sample becomes
// opacity(source opacity, result opacity, x, y). Colours untouched.
template <typename T, typename Opacity>
void SetResultOpacity(const IntRect& rect, const Image<T>& source, Image<T>& result, Opacity opacity)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> res = GridOf(result);
    // Nothing is written unless both images carry an opacity sample.
    if (!src.hasOpacity || !res.hasOpacity)
        return;
    const IntRect area = Overlap(Overlap(rect, src.rect), res.rect);
    for (int y = area.top; y < area.bottom; ++y) {
        const T* s = src.At(area.left, y);
        T* r = res.At(area.left, y);
        // The callback receives the source opacity, the current result opacity and the absolute
        // pixel position, and its return value replaces the result opacity.
        for (int x = area.left; x < area.right; ++x, s += src.pixelStep, r += res.pixelStep)
            r[res.opacityIndex] = opacity(s[src.opacityIndex], r[res.opacityIndex], x, y);
    }
}

} // namespace

template <typename T>
void Mask(const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& result)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<const T> m = GridOf(mask);
    const PixelGrid<T> res = GridOf(result);
    // Clipping to the mask's rectangle means MaskValue never falls back to the outside value here,
    // so result pixels beyond the mask keep their values.
    const IntRect area = Overlap(Overlap(Overlap(rect, m.rect), src.rect), res.rect);
    MaskRows(area, src, m, mask.OutsideValue(), res, std::min(src.samples, res.samples), nullptr, 0.0, 1.0);
}

void MaskSafe(const IntRect& rect, const Image<unsigned char>& source, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& result, ProgressUpdateSink* sink, double from, double to)
{
    const PixelGrid<const unsigned char> src = GridOf(source);
    const PixelGrid<const unsigned char> m = GridOf(mask);
    const PixelGrid<unsigned char> res = GridOf(result);
    // Unlike Mask, the area is not clipped to the mask, so pixels beyond the mask's rectangle
    // blend with the mask's outside value.
    const IntRect area = Overlap(Overlap(rect, src.rect), res.rect);
    MaskRows(area, src, m, mask.OutsideValue(), res, std::min(src.samples, res.samples), sink, from, to);
}

void MaskSafe(const IntRect& rect, const Image<unsigned char>& source, const SingleChannelImage<unsigned char>& mask,
              Image<unsigned char>& result)
{
    // Reports no progress.
    MaskSafe(rect, source, mask, result, nullptr, 0.0, 1.0);
}

template <typename T>
void MaskWithAutoselect(const IntRect& rect, const Image<T>& source, Image<T>& result)
{
    SetResultOpacity(rect, source, result,
                     [](T sourceOpacity, T resultOpacity, int, int) { return Scale<T>(resultOpacity, sourceOpacity); });
}

template <typename T>
void MaskOpacitySafe(const IntRect& rect, const Image<T>& source, const SingleChannelImage<T>& mask, Image<T>& result)
{
    const PixelGrid<const T> m = GridOf(mask);
    // The previous result opacity is ignored, so a mask value of 0 gives opacity 0 whatever the
    // result held.
    SetResultOpacity(rect, source, result, [&](T sourceOpacity, T, int x, int y) {
        return Scale<T>(sourceOpacity, MaskValue(m, mask.OutsideValue(), x, y));
    });
}

template <typename T>
void CopyArbitraryChannel(const Image<T>& source, int sourceSample, Image<T>& dest, int destSample)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(dest);
    // Sample numbers out of range for either image make the call do nothing at all.
    if (sourceSample < 0 || sourceSample >= src.samples || destSample < 0 || destSample >= dst.samples)
        return;
    // There is no rectangle argument: the whole overlap of the two images is copied.
    const IntRect area = Overlap(src.rect, dst.rect);
    for (int y = area.top; y < area.bottom; ++y) {
        const T* s = src.At(area.left, y) + sourceSample;
        T* d = dst.At(area.left, y) + destSample;
        for (int x = area.left; x < area.right; ++x, s += src.pixelStep, d += dst.pixelStep)
            *d = *s;
    }
}

template <typename T>
void CopyOpacityChannel(const Image<T>& source, Image<T>& dest)
{
    if (!source.Organization().hasOpacity || !dest.Organization().hasOpacity)
        return;
    // Passes the colour-channel count as the sample number, which is the opacity position when
    // opacity follows the colours.
    CopyArbitraryChannel(source, source.Organization().colorChannels, dest, dest.Organization().colorChannels);
}

template <typename T>
void CopyImage1ToOpacity(const SingleChannelImage<T>& source, Image<T>& dest)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(dest);
    if (!dst.hasOpacity)
        return;
    const IntRect area = Overlap(src.rect, dst.rect);
    for (int y = area.top; y < area.bottom; ++y) {
        const T* s = src.At(area.left, y);
        // The destination pointer is offset to the opacity sample; the single-channel source steps
        // by its own pixelStep.
        T* d = dst.At(area.left, y) + dst.opacityIndex;
        for (int x = area.left; x < area.right; ++x, s += src.pixelStep, d += dst.pixelStep)
            *d = *s;
    }
}

template <typename T>
void CopyRegionToByte(const Image<T>& source, Image<unsigned char>& dest, const IntRect& rect)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<unsigned char> dst = GridOf(dest);
    const IntRect area = Overlap(Overlap(rect, src.rect), dst.rect);
    // Overload resolution on T selects the matching ByteFrom conversion for each sample.
    ConvertArea(src, dst, area, [](T v) { return ByteFrom(v); });
}

template <typename T>
void CopyRegionToByte(const Image<T>& source, Image<unsigned char>& dest)
{
    // Uses the source's whole rectangle, clipped to dest inside the three-argument form.
    CopyRegionToByte(source, dest, source.Rect());
}

template <typename T>
void CopyRegion(const Image<T>& source, Image<T>& dest, const IntRect& rect)
{
    const PixelGrid<const T> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(dest);
    const IntRect area = Overlap(Overlap(rect, src.rect), dst.rect);
    // The byte count for the shared samples is computed once, and each pixel is then copied with
    // one memcpy.
    const size_t bytes = sizeof(T) * static_cast<size_t>(std::min(src.samples, dst.samples));
    for (int y = area.top; y < area.bottom; ++y) {
        const T* s = src.At(area.left, y);
        T* d = dst.At(area.left, y);
        for (int x = area.left; x < area.right; ++x, s += src.pixelStep, d += dst.pixelStep)
            std::memcpy(d, s, bytes);
    }
}

template <typename T>
void CopyFromByteImage(const Image<unsigned char>& source, Image<T>& dest, const IntRect& rect)
{
    const PixelGrid<const unsigned char> src = GridOf(source);
    const PixelGrid<T> dst = GridOf(dest);
    const IntRect area = Overlap(Overlap(rect, src.rect), dst.rect);
    // Looks each sample up in the cached table instead of evaluating the formula per sample.
    const T* table = ByteConversionTable<T>();
    ConvertArea(src, dst, area, [table](unsigned char v) { return table[v]; });
}

template <typename T>
void CopyFromByteImage(const Image<unsigned char>& source, Image<T>& dest)
{
    CopyFromByteImage(source, dest, source.Rect());
}

template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& colour, const IntRect& rect)
{
    const PixelGrid<T> g = GridOf(image);
    const IntRect area = Overlap(rect, g.rect);
    for (int y = area.top; y < area.bottom; ++y) {
        T* p = g.At(area.left, y);
        for (int x = area.left; x < area.right; ++x, p += g.pixelStep)
            for (int c = 0; c < g.colorChannels; ++c)
                p[g.colorIndex + c] = colour.samples[g.colorIndex + c];
    }
}

template <typename T>
void FillColors(Image<T>& image, const Pixel<T>& colour)
{
    FillColors(image, colour, image.Rect());
}

template <typename T>
void FillOpacity(Image<T>& image, T value, const IntRect& rect)
{
    const PixelGrid<T> g = GridOf(image);
    // Images without an opacity sample are left unchanged.
    if (!g.hasOpacity)
        return;
    const IntRect area = Overlap(rect, g.rect);
    for (int y = area.top; y < area.bottom; ++y) {
        T* p = g.At(area.left, y) + g.opacityIndex;
        for (int x = area.left; x < area.right; ++x, p += g.pixelStep)
            *p = value;
    }
}

template <typename T>
void FillOpacity(Image<T>& image, T value)
{
    FillOpacity(image, value, image.Rect());
}

// ---- instances ------------------------------------------------------------------------------------

#define LUMI_MASK_ALL_TYPES(T)                                                                                   \
    template void Mask<T>(const IntRect&, const Image<T>&, const SingleChannelImage<T>&, Image<T>&);           \
    template void MaskWithAutoselect<T>(const IntRect&, const Image<T>&, Image<T>&);                           \
    template void CopyArbitraryChannel<T>(const Image<T>&, int, Image<T>&, int);                               \
    template void CopyRegionToByte<T>(const Image<T>&, Image<unsigned char>&);                                 \
    template void CopyRegionToByte<T>(const Image<T>&, Image<unsigned char>&, const IntRect&);                 \
    template void CopyFromByteImage<T>(const Image<unsigned char>&, Image<T>&);                                \
    template void CopyFromByteImage<T>(const Image<unsigned char>&, Image<T>&, const IntRect&);

// The opacity, region-copy and fill functions are instantiated here only for the integer types.
#define LUMI_MASK_INTEGER_TYPES(T)                                                                               \
    template void MaskOpacitySafe<T>(const IntRect&, const Image<T>&, const SingleChannelImage<T>&, Image<T>&); \
    template void CopyOpacityChannel<T>(const Image<T>&, Image<T>&);                                           \
    template void CopyImage1ToOpacity<T>(const SingleChannelImage<T>&, Image<T>&);                             \
    template void CopyRegion<T>(const Image<T>&, Image<T>&, const IntRect&);                                   \
    template void FillColors<T>(Image<T>&, const Pixel<T>&, const IntRect&);                                   \
    template void FillColors<T>(Image<T>&, const Pixel<T>&);

// Mask, MaskWithAutoselect, channel copy and the 8-bit conversions are instantiated for all three
// types.
LUMI_MASK_ALL_TYPES(unsigned char)
LUMI_MASK_ALL_TYPES(unsigned short)
LUMI_MASK_ALL_TYPES(float)
LUMI_MASK_INTEGER_TYPES(unsigned char)
LUMI_MASK_INTEGER_TYPES(unsigned short)

template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short, const IntRect&);
// FillOpacity is instantiated only for unsigned short and float.
template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short);
template void FillOpacity<float>(Image<float>&, float, const IntRect&);
template void FillOpacity<float>(Image<float>&, float);

#undef LUMI_MASK_ALL_TYPES
#undef LUMI_MASK_INTEGER_TYPES

} // namespace TWImageUtils
