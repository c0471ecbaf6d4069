/*
 * Pixel operations on typed images. They composite one pixel or a whole area top over bottom,
 * average colour over a rectangle or a tiled area, and make a grey copy. They also find the
 * bounding box of opaque or positive pixels, apply scalar arithmetic and linear blends, make
 * rotated resampled copies, paint a checkerboard under fully transparent pixels and shift pixels
 * in place. Every routine walks rows through a PixelGrid taken from the image and steps by its
 * pixelStep. Compositing dispatches on the sample type to a byte kernel, which uses an opacity
 * table built on first use, or a 16-bit kernel.
 */
#include "imaging/ImageMeasurements.h"

#include "imaging/NumericUtils.h"
#include "imaging/PixelGrid.h"
#include "imaging/TWInterpolate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {

using TWImageUtils::detail::GridOf;
using TWImageUtils::detail::Overlap;
using TWImageUtils::detail::PixelGrid;

inline unsigned char RoundedByte(double v)
{
    const double r = v + 0.5;
    if (!(r > 0.0))
        return 0;
    return r >= 255.0 ? 255 : static_cast<unsigned char>(r);
}

// Effective bottom opacity and result opacity of the 8-bit compositing, indexed by top opacity i
// and bottom opacity j: t0 = j (255 - i) / 255, t1 = i + t0. Built once; the magic static makes
// a first use from several threads wait until the table is complete.
struct CompositeTable {
    std::array<std::array<unsigned char, 2>, 256 * 256> entries;
    CompositeTable()
    {
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j) {
                // For example, i = 128 and j = 255 give t0 = 255·127/255 = 127 and t1 = 255.
                // Because t0 ≤ 255 − i, t1 never exceeds 255 and fits a byte.
                const int t0 = j * (255 - i) / 255;
                entries[static_cast<size_t>(i * 256 + j)] = {static_cast<unsigned char>(t0),
                                                             static_cast<unsigned char>(i + t0)};
            }
    }
};

const CompositeTable& CompositingTable()
{
    static const CompositeTable table;
    return table;
}

// The positions of the colour and opacity samples of one organisation. They are taken once, so the
// area compositing reads each image's organisation once rather than once per pixel.
struct Layout {
    int colors;
    int colorIndex;
    bool hasOpacity;
    int opacityIndex;
    static Layout Of(const PixelOrganization& o)
    {
        return {o.colorChannels, o.ColorIndex(), o.hasOpacity, o.OpacityIndex()};
    }
};

// Composites top over bottom into out; each pointer with its own layout. n = out's colours.
void CompositeBytes(const unsigned char* top, const Layout& lt, const unsigned char* bottom, const Layout& lb,
                    unsigned char* out, const Layout& lo)
{
    // A top without opacity counts as fully opaque (255).
    const int a = lt.hasOpacity ? top[lt.opacityIndex] : 255;
    // Only the colour channels that all three layouts share are written; any further colours of
    // out keep their values.
    const int n = std::min({lo.colors, lt.colors, lb.colors});
    auto topC = [&](int c) { return static_cast<int>(top[lt.colorIndex + c]); };
    auto botC = [&](int c) { return static_cast<int>(bottom[lb.colorIndex + c]); };
    auto setC = [&](int c, int v) { out[lo.colorIndex + c] = static_cast<unsigned char>(v); };
    // With an opaque bottom, the colours are a plain blend by the top's opacity, and out's opacity
    // is left as it is. For example, top 200, bottom 100 and a = 128 give 100 + 100·128/255 = 150
    // with integer division.
    if (!lb.hasOpacity) {
        for (int c = 0; c < n; ++c) {
            if (a == 255)
                setC(c, topC(c));
            else if (a == 0)
                setC(c, botC(c));
            else
                setC(c, botC(c) + (topC(c) - botC(c)) * a / 255);
        }
        return;
    }
    const int bo = bottom[lb.opacityIndex];
    // An opaque top simply replaces the bottom, and the result is fully opaque.
    if (a == 255) {
        for (int c = 0; c < n; ++c)
            setC(c, topC(c));
        if (lo.hasOpacity)
            out[lo.opacityIndex] = 255;
    } else if (a > 0) {
        // For a partly transparent top over a bottom with opacity, colours are weighted by a and
        // by the bottom's effective cover t0, then divided by the result opacity t1; t1 ≥ a > 0,
        // so the division is defined. For example, a = 128 and bo = 255 give t0 = 127 and t1 =
        // 255. Then top 200 and bottom 100 give (25600 + 12700)/255 = 150.
        const auto& e = CompositingTable().entries[static_cast<size_t>(a * 256 + bo)];
        const int t0 = e[0];
        const int t1 = e[1];
        for (int c = 0; c < n; ++c)
            setC(c, (topC(c) * a + botC(c) * t0) / t1);
        if (lo.hasOpacity)
            out[lo.opacityIndex] = static_cast<unsigned char>(t1);
    } else {
        // With a fully transparent top, the bottom shows through. Its colours are copied only when
        // it has some opacity; otherwise out's colours stay as they were.
        if (lo.hasOpacity)
            out[lo.opacityIndex] = static_cast<unsigned char>(bo);
        if (bo != 0)
            for (int c = 0; c < n; ++c)
                setC(c, botC(c));
    }
}

void CompositeShorts(const unsigned short* top, const Layout& lt, const unsigned short* bottom, const Layout& lb,
                     unsigned short* out, const Layout& lo)
{
    // Full opacity here is 32768. A larger top opacity is clamped to it, and a top without opacity
    // counts as full. The 64-bit intermediates hold sums of two colour-times-opacity products.
    const std::int64_t full = 32768;
    const std::int64_t a = std::min<std::int64_t>(lt.hasOpacity ? top[lt.opacityIndex] : full, full);
    const int n = std::min({lo.colors, lt.colors, lb.colors});
    auto topC = [&](int c) { return static_cast<std::int64_t>(top[lt.colorIndex + c]); };
    auto botC = [&](int c) { return static_cast<std::int64_t>(bottom[lb.colorIndex + c]); };
    auto setC = [&](int c, std::int64_t v) { out[lo.colorIndex + c] = static_cast<unsigned short>(v); };
    if (!lb.hasOpacity) {
        // The bottom is opaque, so this is a linear blend by a/full. For example, top 30000,
        // bottom 10000 and a = 16384 give 10000 + 20000·16384/32768 = 20000.
        for (int c = 0; c < n; ++c)
            setC(c, botC(c) + (topC(c) - botC(c)) * a / full);
        return;
    }
    // The bottom's opacity is scaled by what the top leaves uncovered. For example, a = 16384 and
    // bottom opacity 32768 give cover 16384 and total 32768. When total is 0, the colours of out
    // are not written.
    const std::int64_t cover = (full - a) * bottom[lb.opacityIndex] / full;
    const std::int64_t total = a + cover;
    if (total != 0)
        for (int c = 0; c < n; ++c)
            setC(c, (topC(c) * a + botC(c) * cover) / total);
    if (lo.hasOpacity)
        out[lo.opacityIndex] = static_cast<unsigned short>(total);
}

template <typename T>
void CompositeSamples(const T* top, const Layout& lt, const T* bottom, const Layout& lb, T* out, const Layout& lo)
{
    // Byte samples use the table-driven kernel, and every other type uses the 16-bit kernel. Only
    // the byte and unsigned short instantiations in this file exist.
    if constexpr (std::is_same_v<T, unsigned char>)
        CompositeBytes(top, lt, bottom, lb, out, lo);
    else
        CompositeShorts(top, lt, bottom, lb, out, lo);
}

template <typename T>
inline T FullValueOf()
{
    return static_cast<T>(TWImageUtils::detail::FullValue<T>());
}

} // namespace

template <typename T>
void Pixel<T>::CompositeFramebuffer(const Pixel<T>& top, const Pixel<T>& bottom)
{
    // Each of the three pixels is read through its own organisation, so top, bottom and this pixel
    // may differ in channel order and opacity.
    CompositeSamples<T>(top.samples, Layout::Of(top.organization), bottom.samples, Layout::Of(bottom.organization),
                        samples, Layout::Of(organization));
}

template void Pixel<unsigned char>::CompositeFramebuffer(const Pixel<unsigned char>&, const Pixel<unsigned char>&);
template void Pixel<unsigned short>::CompositeFramebuffer(const Pixel<unsigned short>&,
                                                           const Pixel<unsigned short>&);

namespace TWImageUtils {

void GetAverageColor(const Image<unsigned char>& image, const IntRect& rect, Pixel<unsigned char>& result)
{
    const PixelGrid<const unsigned char> g = GridOf(image);
    // The result is zeroed first, so an image and rect that do not meet give all zeros. Without
    // opacity, each sample is a plain mean. With opacity, colours are weighted by opacity and
    // divided by the opacity sum, while the opacity itself is averaged over all pixels.
    result.SetAll(0);
    const IntRect area = Overlap(rect, g.rect);
    if (area.IsEmpty())
        return;
    const double count = static_cast<double>(area.PixelCount());
    const int ns = std::min(g.samples, result.organization.samplesPerPixel);
    // At most 16 samples or channels are summed. The sums are doubles, so they do not wrap on
    // large areas.
    double sums[16] = {};
    double sumA = 0.0;
    for (int y = area.top; y < area.bottom; ++y) {
        const unsigned char* p = g.At(area.left, y);
        for (int x = area.left; x < area.right; ++x, p += g.pixelStep) {
            if (!g.hasOpacity) {
                for (int s = 0; s < ns && s < 16; ++s)
                    sums[s] += p[s];
            } else {
                const double a = p[g.opacityIndex];
                sumA += a;
                for (int c = 0; c < g.colorChannels && c < 16; ++c)
                    sums[c] += p[g.colorIndex + c] * a;
            }
        }
    }
    if (!g.hasOpacity) {
        for (int s = 0; s < ns && s < 16; ++s)
            result.samples[s] = RoundedByte(sums[s] / count);
        return;
    }
    // For example, two pixels with opacity 255 and 0 and colours 200 and 50 give colour
    // 200·255/255 = 200 and opacity 127.5, rounded to 128.
    if (g.opacityIndex < result.organization.samplesPerPixel)
        result.samples[g.opacityIndex] = RoundedByte(sumA / count);
    // When every pixel is fully transparent, the colours stay 0. A colour is written only where it
    // lies within the samples the result and image share.
    if (sumA > 0.0)
        for (int c = 0; c < g.colorChannels && c < 16 && g.colorIndex + c < ns; ++c)
            result.samples[g.colorIndex + c] = RoundedByte(sums[c] / sumA);
}

void GetAverageColorTile(const Image<unsigned char>& image, const IntRect& tile, const IntRect& area,
                         Pixel<unsigned char>& result)
{
    const PixelGrid<const unsigned char> g = GridOf(image);
    result.SetAll(0);
    // The average is over area, as if tile repeated across the plane; each point is mapped back
    // into tile by a modulo of its offset from the tile's corner. The result stays all zeros when
    // area or tile is empty, or when the tile is not enclosed by the image.
    if (area.IsEmpty() || tile.IsEmpty() || !tile.EnclosedBy(g.rect))
        return;
    const int tw = tile.Width();
    const int th = tile.Height();
    const int ns = std::min(g.samples, result.organization.samplesPerPixel);
    const std::int64_t count = area.PixelCount();
    // The sums are 64-bit integers. The colour averages truncate rather than round; only the
    // opacity rounds, through RoundedByte.
    std::int64_t sums[16] = {};
    std::int64_t sumA = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        // For example, with tile top 10 and height 4, y = 15 reads row 10 + 5 mod 4 = 11.
        const int ty = tile.top + Positive_iMod(y - tile.top, th);
        for (int x = area.left; x < area.right; ++x) {
            const int tx = tile.left + Positive_iMod(x - tile.left, tw);
            const unsigned char* p = g.At(tx, ty);
            if (!g.hasOpacity) {
                for (int s = 0; s < ns && s < 16; ++s)
                    sums[s] += p[s];
            } else {
                const std::int64_t a = p[g.opacityIndex];
                sumA += a;
                for (int c = 0; c < g.colorChannels && c < 16; ++c)
                    sums[c] += p[g.colorIndex + c] * a;
            }
        }
    }
    if (!g.hasOpacity) {
        for (int s = 0; s < ns && s < 16; ++s)
            result.samples[s] = static_cast<unsigned char>(std::min<std::int64_t>(sums[s] / count, 255));
        return;
    }
    if (g.opacityIndex < result.organization.samplesPerPixel)
        result.samples[g.opacityIndex] = RoundedByte(static_cast<double>(sumA) / static_cast<double>(count));
    if (sumA >= 1)
        for (int c = 0; c < g.colorChannels && c < 16 && g.colorIndex + c < ns; ++c)
            result.samples[g.colorIndex + c] = static_cast<unsigned char>(std::min<std::int64_t>(sums[c] / sumA, 255));
}

std::shared_ptr<Image<unsigned char>> QuickRGBToGray(const Image<unsigned char>& image)
{
    const PixelGrid<const unsigned char> g = GridOf(image);
    std::shared_ptr<Image<unsigned char>> grey;
    try {
        // The grey image takes the source rectangle and opacity flag. Running out of memory
        // returns null instead of throwing.
        grey = std::make_shared<Image<unsigned char>>(
            PixelOrganization(PixelOrganization::kColorSpaceGray, 1, g.hasOpacity), image.Rect());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const PixelGrid<unsigned char> out = GridOf(*grey);
    // Up to three colours count. With exactly three, the grey is their plain mean, so (10, 20, 31)
    // gives 61/3 = 20.33, rounded to 20. With one or two colours, the first channel is copied, and
    // with none the grey is 0.
    const int n = std::min(g.colorChannels, 3);
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        const unsigned char* p = g.Row(y);
        unsigned char* q = out.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep, q += out.pixelStep) {
            double sum = 0.0;
            for (int c = 0; c < n; ++c)
                sum += p[g.colorIndex + c];
            q[out.colorIndex] = n == 3 ? RoundedByte(sum / 3.0) : (n > 0 ? p[g.colorIndex] : 0);
            // When the source has opacity, it is copied unchanged.
            if (g.hasOpacity)
                q[out.opacityIndex] = p[g.opacityIndex];
        }
    }
    return grey;
}

namespace {

// Bounding box of the points for which pred holds; (0, 0, 0, 0) when none does.
template <typename Sample, typename Pred>
IntRect BoundingArea(const PixelGrid<Sample>& g, Pred pred)
{
    // Starting with crossed sides (left at the right edge, right at the left edge) lets the first
    // match set all four; any records whether a match was found.
    int left = g.rect.right, top = g.rect.bottom, right = g.rect.left, bottom = g.rect.top;
    bool any = false;
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        const Sample* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep) {
            if (!pred(p))
                continue;
            any = true;
            left = std::min(left, x);
            top = std::min(top, y);
            // Right and bottom are exclusive, so a single match at (4, 7) gives (4, 7, 5, 8).
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    return any ? IntRect(left, top, right, bottom) : IntRect();
}

} // namespace

IntRect OpaqueArea(const Image<unsigned char>& image)
{
    const PixelGrid<const unsigned char> g = GridOf(image);
    // Without opacity every pixel counts as opaque, and the whole rectangle is returned.
    if (!g.hasOpacity)
        return g.rect;
    const int k = g.opacityIndex;
    return BoundingArea(g, [k](const unsigned char* p) { return p[k] != 0; });
}

template <typename T>
IntRect NonzeroArea(const SingleChannelImage<T>& image)
{
    const PixelGrid<const T> g = GridOf(image);
    // Only strictly positive samples count, so negative float or double values are treated like
    // zero.
    return BoundingArea(g, [](const T* p) { return *p > T(0); });
}

template IntRect NonzeroArea<unsigned char>(const SingleChannelImage<unsigned char>&);
template IntRect NonzeroArea<unsigned short>(const SingleChannelImage<unsigned short>&);
template IntRect NonzeroArea<float>(const SingleChannelImage<float>&);
template IntRect NonzeroArea<double>(const SingleChannelImage<double>&);

void Brighten(Image<unsigned char>& image, double factor)
{
    const PixelGrid<unsigned char> g = GridOf(image);
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        unsigned char* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep)
            for (int c = 0; c < g.colorChannels; ++c) {
                unsigned char& v = p[g.colorIndex + c];
                // Only colours change; opacity is left alone. Each product is truncated and
                // clamped: 200 × 1.5 = 300 becomes 255, 100 × 0.333 = 33.3 becomes 33, and any
                // negative factor gives 0.
                const double b = v * factor;
                v = b >= 255.0 ? 255 : (b > 0.0 ? static_cast<unsigned char>(b) : 0);
            }
    }
}

template <typename T>
void CompositeFramebuffer(const IntRect& rect, const Image<T>& top, const Image<T>& bottom, Image<T>& result)
{
    const PixelGrid<const T> gt = GridOf(top);
    const PixelGrid<const T> gb = GridOf(bottom);
    const PixelGrid<T> gr = GridOf(result);
    // Only pixels inside rect and all three images are composited. Each row starts at the same
    // absolute x in every grid, and the three layouts are read once for the whole area.
    const IntRect area = Overlap(Overlap(Overlap(rect, gt.rect), gb.rect), gr.rect);
    const Layout lt = Layout::Of(top.Organization());
    const Layout lb = Layout::Of(bottom.Organization());
    const Layout lr = Layout::Of(result.Organization());
    for (int y = area.top; y < area.bottom; ++y) {
        const T* pt = gt.At(area.left, y);
        const T* pb = gb.At(area.left, y);
        T* pr = gr.At(area.left, y);
        for (int x = area.left; x < area.right; ++x, pt += gt.pixelStep, pb += gb.pixelStep, pr += gr.pixelStep)
            CompositeSamples<T>(pt, lt, pb, lb, pr, lr);
    }
}

template void CompositeFramebuffer<unsigned char>(const IntRect&, const Image<unsigned char>&,
                                                  const Image<unsigned char>&, Image<unsigned char>&);
template void CompositeFramebuffer<unsigned short>(const IntRect&, const Image<unsigned short>&,
                                                   const Image<unsigned short>&, Image<unsigned short>&);

template <typename T>
void ImageScalarMultiply(SingleChannelImage<T>& image, double value)
{
    // Each sample is multiplied in double and cast back to T, with no rounding or clamping.
    const PixelGrid<T> g = GridOf(image);
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        T* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep)
            *p = static_cast<T>(static_cast<double>(*p) * value);
    }
}

template <typename T>
void ImageScalarAdd(SingleChannelImage<T>& image, double value)
{
    // The same as ImageScalarMultiply, but value is added to each sample.
    const PixelGrid<T> g = GridOf(image);
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        T* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep)
            *p = static_cast<T>(static_cast<double>(*p) + value);
    }
}

template void ImageScalarMultiply<float>(SingleChannelImage<float>&, double);
template void ImageScalarMultiply<double>(SingleChannelImage<double>&, double);
template void ImageScalarAdd<float>(SingleChannelImage<float>&, double);
template void ImageScalarAdd<double>(SingleChannelImage<double>&, double);

template <typename T>
void LerpColors(double t, const Image<T>& a, const Image<T>& b, Image<T>& result)
{
    const PixelGrid<const T> ga = GridOf(a);
    const PixelGrid<const T> gb = GridOf(b);
    const PixelGrid<T> gr = GridOf(result);
    const IntRect area = Overlap(Overlap(ga.rect, gb.rect), gr.rect);
    // Only the colour channels that all three images share are written; opacity samples are not
    // touched.
    const int n = std::min({ga.colorChannels, gb.colorChannels, gr.colorChannels});
    for (int y = area.top; y < area.bottom; ++y) {
        const T* pa = ga.At(area.left, y);
        const T* pb = gb.At(area.left, y);
        T* pr = gr.At(area.left, y);
        for (int x = area.left; x < area.right; ++x, pa += ga.pixelStep, pb += gb.pixelStep, pr += gr.pixelStep)
            for (int c = 0; c < n; ++c) {
                const double va = pa[ga.colorIndex + c];
                const double vb = pb[gb.colorIndex + c];
                // The result moves from a toward b by the fraction t, and the step is truncated
                // toward zero. For example, a = 10, b = 20 and t = 0.55 give 10 + trunc(5.5) = 15.
                pr[gr.colorIndex + c] = static_cast<T>(va + std::trunc((vb - va) * t));
            }
    }
}

template void LerpColors<unsigned char>(double, const Image<unsigned char>&, const Image<unsigned char>&,
                                        Image<unsigned char>&);
template void LerpColors<unsigned short>(double, const Image<unsigned short>&, const Image<unsigned short>&,
                                         Image<unsigned short>&);

template <typename T>
std::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(const RotationTransform& m, const IntRect& rect,
                                                         const SingleChannelImage<T>& image)
{
    // The corners of rect go through the f coefficients of m, which have no translation term.
    // Their bounding box is widened outward to whole pixels and then by Expand(3), and that box
    // becomes the copy's rectangle. For example, identity coefficients and rect (0, 0, 10, 10)
    // give (0, 0, 10, 10) before the widening.
    const double cx[4] = {double(rect.left), double(rect.right), double(rect.left), double(rect.right)};
    const double cy[4] = {double(rect.top), double(rect.top), double(rect.bottom), double(rect.bottom)};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
        const double x = m.f00 * cx[k] + m.f01 * cy[k];
        const double y = m.f10 * cx[k] + m.f11 * cy[k];
        if (k == 0 || x < minX) minX = x;
        if (k == 0 || y < minY) minY = y;
        if (k == 0 || x > maxX) maxX = x;
        if (k == 0 || y > maxY) maxY = y;
    }
    IntRect bounds(static_cast<int>(std::floor(minX)), static_cast<int>(std::floor(minY)),
                   static_cast<int>(std::ceil(maxX)), static_cast<int>(std::ceil(maxY)));
    bounds.Expand(3);
    auto copy = std::make_shared<SingleChannelImage<T>>(bounds);
    const PixelGrid<T> g = GridOf(*copy);
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        T* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep)
            *p = TWInterpolate::Interpolate(image, Vector2<double>(m.i00 * x + m.i01 * y, m.i10 * x + m.i11 * y));
    }
    return copy;
}

template std::shared_ptr<SingleChannelImage<unsigned char>>
CreateRotatedCopy<unsigned char>(const RotationTransform&, const IntRect&, const SingleChannelImage<unsigned char>&);
template std::shared_ptr<SingleChannelImage<unsigned short>>
CreateRotatedCopy<unsigned short>(const RotationTransform&, const IntRect&, const SingleChannelImage<unsigned short>&);

template <typename T>
void CheckerboardInTransparentAreas(Image<T>& image)
{
    const PixelGrid<T> g = GridOf(image);
    if (!g.hasOpacity)
        return;
    // In colour spaces 0 and 2, first cells take the full value in channels 0 and 2 and second
    // cells in channel 1; space 2 also sets channel 3 to full in both. Any other space gives full
    // value in every channel of both light cells. Only the first 16 channels are set.
    const T F = FullValueOf<T>();
    // Colour samples of the first, second and dark cells.
    T first[16], second[16], dark[16];
    const int n = std::min(g.colorChannels, 16);
    for (int c = 0; c < n; ++c) {
        dark[c] = 0;
        if (g.colorSpace == 0 || g.colorSpace == 2) {
            first[c] = (c == 0 || c == 2) ? F : 0;
            second[c] = c == 1 ? F : 0;
            if (g.colorSpace == 2 && c == 3)
                first[c] = second[c] = F;
        } else {
            first[c] = second[c] = F;
        }
    }
    for (int y = g.rect.top; y < g.rect.bottom; ++y) {
        // Rows alternate in bands by Positive_iMod(y, 10), and columns by Positive_iMod(x, 6). For
        // example, y = 3 is upper; x = 7 gives 1 < 3, a left cell, so the pixel is first. x = 4
        // gives 4, not a left cell, so it differs from upper and the pixel is dark.
        const bool upper = Positive_iMod(y, 10) < 5;
        T* p = g.Row(y);
        for (int x = g.rect.left; x < g.rect.right; ++x, p += g.pixelStep) {
            // Only pixels whose opacity is exactly zero are painted; their opacity stays zero, and
            // all other pixels are untouched.
            if (p[g.opacityIndex] != T(0))
                continue;
            const bool leftCell = Positive_iMod(x, 6) < 3;
            const T* colour = leftCell != upper ? dark : (leftCell ? first : second);
            for (int c = 0; c < n; ++c)
                p[g.colorIndex + c] = colour[c];
        }
    }
}

template void CheckerboardInTransparentAreas<unsigned char>(Image<unsigned char>&);
template void CheckerboardInTransparentAreas<unsigned short>(Image<unsigned short>&);
template void CheckerboardInTransparentAreas<float>(Image<float>&);

template <typename T>
void ShiftImageData(Image<T>& image, const Vector2<int>& offset)
{
    const PixelGrid<T> g = GridOf(image);
    const IntRect moved(g.rect.left + offset.x, g.rect.top + offset.y, g.rect.right + offset.x,
                        g.rect.bottom + offset.y);
    // The destination is the part of the rectangle that the shifted rectangle still covers; pixels
    // outside it keep their old values. Nothing moves when the shift leaves no overlap, or when
    // the overlap is the whole rectangle (a zero offset).
    const IntRect dst = Overlap(moved, g.rect);
    if (dst.IsEmpty() || dst == g.rect)
        return;
    const int width = dst.Width();
    const size_t rowSamples = static_cast<size_t>(width) * static_cast<size_t>(g.pixelStep);
    // Copying each row through this buffer lets a row move correctly even when its source and
    // destination overlap within the row.
    std::vector<T> row(rowSamples);
    auto moveRow = [&](int y) {
        std::memcpy(row.data(), g.At(dst.left - offset.x, y - offset.y), rowSamples * sizeof(T));
        std::memcpy(g.At(dst.left, y), row.data(), rowSamples * sizeof(T));
    };
    // Rows are taken in the order that reads every source row before it is overwritten.
    if (offset.y <= 0)
        for (int y = dst.top; y < dst.bottom; ++y)
            moveRow(y);
    else
        for (int y = dst.bottom - 1; y >= dst.top; --y)
            moveRow(y);
}

template void ShiftImageData<unsigned char>(Image<unsigned char>&, const Vector2<int>&);
template void ShiftImageData<unsigned short>(Image<unsigned short>&, const Vector2<int>&);

} // namespace TWImageUtils
