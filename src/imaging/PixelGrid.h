#pragma once

// Raw sample addressing over the typed image views, shared by the resampling, blur, masking
// and measurement code. A grid is a plain value made from an image; it never owns memory and
// must not outlive the image it was made from.

#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"

#include <cstddef>

namespace TWImageUtils::detail {

template <typename T>
struct PixelGrid {
    T* base = nullptr;          // sample 0 of the pixel at (rect.left, rect.top)
    IntRect rect;
    std::ptrdiff_t pixelStep = 0;  // in samples
    std::ptrdiff_t rowStep = 0;    // in samples
    int samples = 0;               // samples per pixel, opacity included
    int colorChannels = 0;
    int colorSpace = 0;
    bool hasOpacity = false;
    int opacityIndex = 0;          // index of the opacity sample within a pixel (when hasOpacity)
    int colorIndex = 0;            // index of the first colour sample within a pixel

    T* Row(int y) const { return base + static_cast<std::ptrdiff_t>(y - rect.top) * rowStep; }
    T* At(int x, int y) const
    {
        return base + static_cast<std::ptrdiff_t>(y - rect.top) * rowStep
               + static_cast<std::ptrdiff_t>(x - rect.left) * pixelStep;
    }
    bool Contains(int x, int y) const
    {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

template <typename Sample, typename ImageT>
PixelGrid<Sample> MakeGrid(ImageT& image)
{
    PixelGrid<Sample> g;
    const PixelOrganization& org = image.Organization();
    g.base = image.Data();
    g.rect = image.Rect();
    g.pixelStep = image.PixelStep();
    g.rowStep = image.RowStep();
    g.colorChannels = org.colorChannels;
    g.colorSpace = org.colorSpace;
    g.hasOpacity = org.hasOpacity;
    g.samples = org.colorChannels + (org.hasOpacity ? 1 : 0);
    const bool last = org.opacityLast != 0;
    g.opacityIndex = last ? org.colorChannels : 0;
    g.colorIndex = (org.hasOpacity && !last) ? 1 : 0;
    if (g.rect.IsEmpty())
        g.rect = IntRect();
    return g;
}

template <typename T>
PixelGrid<T> GridOf(Image<T>& image) { return MakeGrid<T>(image); }
template <typename T>
PixelGrid<const T> GridOf(const Image<T>& image) { return MakeGrid<const T>(image); }
template <typename T>
PixelGrid<T> GridOf(SingleChannelImage<T>& image) { return MakeGrid<T>(image); }
template <typename T>
PixelGrid<const T> GridOf(const SingleChannelImage<T>& image) { return MakeGrid<const T>(image); }

// Full-scale value of a sample type: 255, 32768 (not 65535) and 1.
template <typename T> constexpr double FullValue();
template <> constexpr double FullValue<unsigned char>() { return 255.0; }
template <> constexpr double FullValue<unsigned short>() { return 32768.0; }
template <> constexpr double FullValue<float>() { return 1.0; }
template <> constexpr double FullValue<double>() { return 1.0; }

// Intersection of two rectangles, (0, 0, 0, 0) when empty.
inline IntRect Overlap(const IntRect& a, const IntRect& b)
{
    const IntRect r(a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                    a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom);
    return r.IsEmpty() ? IntRect() : r;
}

} // namespace TWImageUtils::detail
