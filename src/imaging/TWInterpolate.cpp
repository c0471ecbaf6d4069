/*
 * Bilinear samplers for images. The multi-channel forms pick the straight-opacity or the
 * edge-clamped sampler from the image's grid view, and are instantiated for 8-bit, 16-bit and
 * float images; the single-channel form also covers double.
 */
#include "imaging/TWInterpolate.h"

#include "imaging/BilinearSampling.h"

namespace TWInterpolate {

using TWImageUtils::detail::GridOf;
using TWImageUtils::detail::PixelGrid;

template <typename T>
void Interpolate(const Image<T>& image, const Vector2<double>& point, Pixel<T>& result)
{
    const PixelGrid<const T> g = GridOf(image);
    // Without an opacity sample there is nothing to weight colours by, so the plain clamped sample
    // is used.
    if (!g.hasOpacity) {
        InterpolatePremultiplied(image, point, result);
        return;
    }
    TWImageUtils::detail::SampleStraight<T, T>(g, point.x, point.y, result.samples);
}

template <typename T>
void InterpolatePremultiplied(const Image<T>& image, const Vector2<double>& point, Pixel<T>& result)
{
    const PixelGrid<const T> g = GridOf(image);
    // An image with no pixels has no edge pixel to clamp to, so result is left as it was.
    if (g.Width() <= 0 || g.Height() <= 0)
        return;
    TWImageUtils::detail::SampleClamped<T, T>(g, point.x, point.y, result.samples);
}

template <typename T>
T Interpolate(const SingleChannelImage<T>& image, const Vector2<double>& point)
{
    const PixelGrid<const T> g = GridOf(image);
    const TWImageUtils::detail::BilinearCell c = TWImageUtils::detail::MakeCell(
        TWImageUtils::detail::LimitCoordinate(point.x), TWImageUtils::detail::LimitCoordinate(point.y));
    const T outside = image.OutsideValue();
    // Neighbours off the grid read the image's outside value, so points near or past the edge
    // blend toward it.
    auto at = [&](int x, int y) { return g.Contains(x, y) ? *g.At(x, y) : outside; };
    const T s00 = at(c.x0, c.y0);
    const T s01 = at(c.x0, c.y0 + 1);
    const T s10 = at(c.x0 + 1, c.y0);
    const T s11 = at(c.x0 + 1, c.y0 + 1);
    // Equal neighbours skip the arithmetic, so flat areas and the outside value come back exact.
    if (s00 == s01 && s00 == s10 && s00 == s11)
        return s00;
    const double fx = c.fx, fy = c.fy;
    // Example: fx = 0.25 and fy = 0 give 0.75·s00 + 0.25·s10.
    const double v = s00 * (1.0 - fx) * (1.0 - fy) + s01 * (1.0 - fx) * fy + s10 * fx * (1.0 - fy) + s11 * fx * fy;
    return TWImageUtils::detail::TruncateSample<T>(v);
}

#define LUMI_INSTANTIATE_INTERPOLATE(T)                                                                        \
    template void Interpolate<T>(const Image<T>&, const Vector2<double>&, Pixel<T>&);                       \
    template void InterpolatePremultiplied<T>(const Image<T>&, const Vector2<double>&, Pixel<T>&);

LUMI_INSTANTIATE_INTERPOLATE(unsigned char)
LUMI_INSTANTIATE_INTERPOLATE(unsigned short)
LUMI_INSTANTIATE_INTERPOLATE(float)
#undef LUMI_INSTANTIATE_INTERPOLATE

template unsigned char Interpolate<unsigned char>(const SingleChannelImage<unsigned char>&, const Vector2<double>&);
template unsigned short Interpolate<unsigned short>(const SingleChannelImage<unsigned short>&, const Vector2<double>&);
template float Interpolate<float>(const SingleChannelImage<float>&, const Vector2<double>&);
// Double has only the single-channel form.
template double Interpolate<double>(const SingleChannelImage<double>&, const Vector2<double>&);

} // namespace TWInterpolate
