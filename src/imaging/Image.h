#pragma once
// Typed multi-channel image: a PixelOrganization, a TWImageBuffer (owning or a view) and the
// pixel, row and diagonal steps in samples. T = unsigned char (8-bit, 0..255), unsigned short
// (16-bit, 0..32768) or float (0..1).
//
// The sample of channel c of the pixel at absolute (x, y) is at
//   Data() + (x − Rect().left) · PixelStep() + (y − Rect().top) · RowStep() + c.
//
// Images are shared by std::shared_ptr (ImagePtr<T>). Copy construction makes a VIEW of the same
// memory with the same organisation; a view must not outlive the memory it looks into. No lock:
// several threads may work on one image only on disjoint rectangles, each with its own iterator.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "imaging/ImageWalk.h"
#include "imaging/IntRect.h"
#include "imaging/Pixel.h"
#include "imaging/PixelOrganization.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/TWImageBuffer.h"

template <typename T>
class Image
{
public:
    using SampleType = T;

    // An empty image without memory (organisation (666, 1, false, 1, 1, 1)).
    Image() = default;
    // Owning: a new buffer of rect with org.samplesPerPixel samples of sizeof(T) bytes (not cleared).
    // Throws std::bad_alloc when memory runs out.
    Image(const PixelOrganization& org, const IntRect& rect);
    // View of b's memory. The organisation's samplesPerPixel is recomputed from its channels and
    // opacity flag. Throws std::invalid_argument when b's sample size is not sizeof(T) or its
    // pixels hold fewer samples than the organisation needs.
    Image(const PixelOrganization& org, const TWImageBuffer& b);
    // View of the same memory with the same organisation.
    Image(const Image& other);
    // View of the part sub ∩ other.Rect() of another image (empty when they do not meet).
    Image(const Image& other, const IntRect& sub);
    // Moves the buffer and its ownership; the source becomes empty.
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    Image& operator=(const Image&) = delete;
    ~Image() = default;

    const PixelOrganization& Organization() const { return organization_; }
    // Marks the colour samples as premultiplied (0) or straight (1); only the premultiplication
    // and post-division operations change it.
    void SetOpacityFormat(int32_t format) { organization_.opacityFormat = format; }
    const TWImageBuffer& Buffer() const { return buffer_; }
    const IntRect& Rect() const { return buffer_.Rect(); }
    // Moves the rectangle (same size) so that its upper-left corner is upperLeft; the pixels stay
    // in memory as they are (see TWImageBuffer::MoveTo).
    void MoveTo(const Vector2<int>& upperLeft) { buffer_.MoveTo(upperLeft); }
    int32_t Width() const { return buffer_.Rect().Width(); }
    int32_t Height() const { return buffer_.Rect().Height(); }
    bool IsEmpty() const { return buffer_.Rect().IsEmpty(); }
    int32_t ColorChannels() const { return organization_.colorChannels; }
    bool HasOpacity() const { return organization_.hasOpacity; }
    int32_t SamplesPerPixel() const { return organization_.samplesPerPixel; }
    int32_t PixelStep() const { return pixelStep_; }
    int32_t RowStep() const { return rowStep_; }
    int32_t DiagonalStep() const { return diagonalStep_; }

    // First sample of the pixel at (Rect().left, Rect().top).
    T* Data() const { return reinterpret_cast<T*>(buffer_.Data()); }
    // First sample of the pixel at absolute (x, y); no bounds check.
    T* PixelAddress(int x, int y) const
    {
        return Data() + static_cast<ptrdiff_t>(x - Rect().left) * pixelStep_ + static_cast<ptrdiff_t>(y - Rect().top) * rowStep_;
    }
    // First sample of absolute row y; no bounds check.
    T* RowAddress(int y) const { return Data() + static_cast<ptrdiff_t>(y - Rect().top) * rowStep_; }
    // A free-standing copy of the pixel at (x, y); no bounds check.
    Pixel<T> PixelAt(int x, int y) const
    {
        const Pixel<T> view(organization_, PixelAddress(x, y));
        return Pixel<T>(view);   // the copy constructor makes it free-standing
    }
    // A pixel that points at (x, y): writing its samples writes the image. No bounds check.
    Pixel<T> PixelViewAt(int x, int y) const { return Pixel<T>(organization_, PixelAddress(x, y)); }

    // Every sample (colour and opacity) of every pixel of r ∩ Rect() becomes value.
    void Fill(const T& value, const IntRect& r);
    // Every pixel of r ∩ Rect() takes p's colour samples (as many as both have); the opacity is
    // taken from p only when both the image and p have opacity, otherwise the image's stays.
    void Fill(const Pixel<T>& p, const IntRect& r);
    // Copies the pixels of r ∩ Rect() ∩ src.Rect() from src:
    //  - compatible organisations with the opacity at the same place: one block copy per row;
    //  - compatible, both with opacity at different places: per pixel, the opacity sample moves
    //    to this image's position;
    //  - otherwise, per pixel without any conversion: the colour samples are copied, this image's
    //    opacity keeps its value (RGB into RGBA keeps the opacity, RGBA into RGB drops it).
    // Both images must have the same number of colour channels: throws std::invalid_argument
    // otherwise. src and this may share memory only when the areas do not overlap.
    void CopyFrom(const Image& src, const IntRect& r);
    // The opacity sample of every pixel of r ∩ Rect() becomes value; nothing for an image
    // without opacity.
    void SetOpacity(T value, const IntRect& r);

    // ---- iterators ----
    // Walk a rectangle in a fixed order, reporting progress to a sink (may be null) once per
    // finished row (column): after row k of h rows the sink receives from + (to − from)(k + 1)/h,
    // the last report exactly `to`; Start reports nothing. An empty rectangle ends the walk at
    // once. The walked rectangle is clipped to the image. Call through the concrete (final)
    // classes in inner loops, so that no step is a virtual call.

    using IteratorInterface = imaging_detail::ImageIteratorInterface;
    using ConstIteratorInterface = imaging_detail::ImageIteratorInterface;

    // The iterators below: rows top to bottom, each left to right, or (ColumnMajor) columns left
    // to right, each top to bottom; ReadOnly iterators give the samples as const.
    template <bool ColumnMajor, bool ReadOnly>
    class PixelIterator final
        : public imaging_detail::ImageIteratorBase<std::conditional_t<ReadOnly, const Image, Image>, T, Pixel<T>,
                                                   ColumnMajor>
    {
        using Sample = std::conditional_t<ReadOnly, const T, T>;

    public:
        explicit PixelIterator(std::conditional_t<ReadOnly, const Image, Image>& image)
            : PixelIterator::ImageIteratorBase(image, image.organization_, nullptr)
        {
        }
        // The pixel the iterator stands on; writing its samples writes the image. The pixel
        // points into the image: a read-only iterator's pixel is never written through.
        std::conditional_t<ReadOnly, const Pixel<T>&, Pixel<T>&> CurrentPixel() { return this->cursor_; }
        const Pixel<T>& CurrentPixel() const { return this->cursor_; }
        Sample* Samples() const { return this->cursor_.samples; }
        Sample& operator[](int c) const { return this->cursor_.samples[c]; }
    };
    using LeftToRightTopToBottomIterator = PixelIterator<false, false>;
    using TopToBottomLeftToRightIterator = PixelIterator<true, false>;
    using LeftToRightTopToBottomConstIterator = PixelIterator<false, true>;

private:
    void SetSteps();

    PixelOrganization organization_;
    TWImageBuffer buffer_;
    int32_t pixelStep_ = 0;
    int32_t rowStep_ = 0;
    int32_t diagonalStep_ = 0;
};

template <typename T>
using ImagePtr = std::shared_ptr<Image<T>>;

// ---------------------------------------------------------------------------------------------
// Implementation

template <typename T>
void Image<T>::SetSteps()
{
    pixelStep_ = buffer_.PixelBytes() / static_cast<int32_t>(sizeof(T));
    rowStep_ = buffer_.RowBytes() / static_cast<int32_t>(sizeof(T));
    diagonalStep_ = pixelStep_ + rowStep_;
}

template <typename T>
Image<T>::Image(const PixelOrganization& org, const IntRect& rect)
    : organization_(org), buffer_(rect, static_cast<int>(sizeof(T)), org.ComputedSamplesPerPixel())
{
    organization_.samplesPerPixel = org.ComputedSamplesPerPixel();
    SetSteps();
}

template <typename T>
Image<T>::Image(const PixelOrganization& org, const TWImageBuffer& b) : organization_(org), buffer_(b)
{
    organization_.samplesPerPixel = org.ComputedSamplesPerPixel();
    if (b.BytesPerSample() != static_cast<int32_t>(sizeof(T)))
        throw std::invalid_argument("Image: the buffer's sample size does not match the image's sample type");
    if (!b.Rect().IsEmpty() && b.SamplesPerPixel() < organization_.samplesPerPixel)
        throw std::invalid_argument("Image: the buffer holds fewer samples per pixel than the organisation needs");
    SetSteps();
}

template <typename T>
Image<T>::Image(const Image& other) : organization_(other.organization_), buffer_(other.buffer_)
{
    SetSteps();
}

template <typename T>
Image<T>::Image(const Image& other, const IntRect& sub) : organization_(other.organization_), buffer_(other.buffer_, sub)
{
    SetSteps();
}

template <typename T>
Image<T>::Image(Image&& other) noexcept
    : organization_(other.organization_), buffer_(std::move(other.buffer_)), pixelStep_(other.pixelStep_),
      rowStep_(other.rowStep_), diagonalStep_(other.diagonalStep_)
{
    other.SetSteps();
}

template <typename T>
Image<T>& Image<T>::operator=(Image&& other) noexcept
{
    if (this != &other) {
        organization_ = other.organization_;
        buffer_ = std::move(other.buffer_);
        SetSteps();
        other.SetSteps();
    }
    return *this;
}

template <typename T>
void Image<T>::Fill(const T& value, const IntRect& rect)
{
    const IntRect r = rect.Intersection(Rect());
    if (r.IsEmpty())
        return;
    const int n = organization_.samplesPerPixel;
    const int width = r.Width();
    T* first = PixelAddress(r.left, r.top);
    if (pixelStep_ == n) {
        std::fill(first, first + static_cast<ptrdiff_t>(width) * n, value);
    } else {
        T* p = first;
        for (int x = 0; x < width; ++x, p += pixelStep_)
            std::fill(p, p + n, value);
    }
    // Further rows copy the first one; any spare samples of a padded layout are copied along.
    const size_t rowBytes = (static_cast<size_t>(width - 1) * pixelStep_ + n) * sizeof(T);
    for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(PixelAddress(r.left, y), first, rowBytes);
}

namespace imaging_detail {

// Per-pixel kernels with the colour channel count as a compile-time constant where it is one of
// the common counts (N > 0), so that the inner loop has no loop over channels and no branch.
template <int N, bool WithOpacity, typename T>
inline void FillPixelsKernel(T* d, int width, int pixelStep, int colourIndex, int opacityIndex, int n,
                             const T* colours, T opacity)
{
    const int count = N > 0 ? N : n;
    for (int x = 0; x < width; ++x, d += pixelStep) {
        for (int c = 0; c < count; ++c)
            d[colourIndex + c] = colours[c];
        if constexpr (WithOpacity)
            d[opacityIndex] = opacity;
    }
}

template <int N, bool MoveOpacity, typename T>
inline void CopyPixelsKernel(T* d, const T* s, int width, int dStep, int sStep, int dColour, int sColour, int dOpacity,
                             int sOpacity, int n)
{
    const int count = N > 0 ? N : n;
    for (int x = 0; x < width; ++x, d += dStep, s += sStep) {
        for (int c = 0; c < count; ++c)
            d[dColour + c] = s[sColour + c];
        if constexpr (MoveOpacity)
            d[dOpacity] = s[sOpacity];
    }
}

// Calls f with the channel count as a template argument for 1, 3 and 4 channels, 0 otherwise.
template <typename F>
inline void DispatchChannels(int n, F&& f)
{
    switch (n) {
    case 1: f(std::integral_constant<int, 1>()); break;
    case 3: f(std::integral_constant<int, 3>()); break;
    case 4: f(std::integral_constant<int, 4>()); break;
    default: f(std::integral_constant<int, 0>()); break;
    }
}

}  // namespace imaging_detail

template <typename T>
void Image<T>::Fill(const Pixel<T>& p, const IntRect& rect)
{
    const IntRect r = rect.Intersection(Rect());
    if (r.IsEmpty())
        return;
    const int n = std::min(organization_.colorChannels, p.organization.colorChannels);
    const int dstColor = organization_.ColorIndex();
    const bool withOpacity = organization_.hasOpacity && p.organization.hasOpacity;
    const int dstOpacity = organization_.OpacityIndex();
    T colours[Pixel<T>::kMaxSamples];
    for (int c = 0; c < n; ++c)
        colours[c] = p.Color(c);
    const T opacity = withOpacity ? p.Opacity() : T(0);
    const int width = r.Width();
    // When the whole pixel is written and pixels are dense, further rows copy the first one.
    const bool wholePixels = withOpacity && n == organization_.colorChannels && pixelStep_ == organization_.samplesPerPixel;
    for (int y = r.top; y < r.bottom; ++y) {
        T* d = PixelAddress(r.left, y);
        if (wholePixels && y > r.top) {
            std::memcpy(d, PixelAddress(r.left, r.top), static_cast<size_t>(width) * pixelStep_ * sizeof(T));
            continue;
        }
        imaging_detail::DispatchChannels(n, [&](auto channels) {
            if (withOpacity)
                imaging_detail::FillPixelsKernel<decltype(channels)::value, true>(d, width, pixelStep_, dstColor,
                                                                                 dstOpacity, n, colours, opacity);
            else
                imaging_detail::FillPixelsKernel<decltype(channels)::value, false>(d, width, pixelStep_, dstColor,
                                                                                  dstOpacity, n, colours, opacity);
        });
    }
}

template <typename T>
void Image<T>::CopyFrom(const Image& src, const IntRect& rect)
{
    const IntRect a = rect.Intersection(Rect()).Intersection(src.Rect());
    if (a.IsEmpty())
        return;
    const PixelOrganization& so = src.organization_;
    const PixelOrganization& dO = organization_;
    if (so.colorChannels != dO.colorChannels)
        throw std::invalid_argument("Image::CopyFrom: the images have different numbers of colour channels");
    const int width = a.Width();
    const int dStep = pixelStep_;
    const int sStep = src.pixelStep_;

    if (dO.IsCompatibleWith(so) && !dO.NeedsOpacityMove(so)) {
        const int n = dO.samplesPerPixel;
        if (dStep == n && sStep == n) {
            const size_t bytes = static_cast<size_t>(width) * n * sizeof(T);
            for (int y = a.top; y < a.bottom; ++y)
                std::memmove(PixelAddress(a.left, y), src.PixelAddress(a.left, y), bytes);
        } else {
            for (int y = a.top; y < a.bottom; ++y) {
                T* d = PixelAddress(a.left, y);
                const T* s = src.PixelAddress(a.left, y);
                for (int x = 0; x < width; ++x, d += dStep, s += sStep)
                    std::copy(s, s + n, d);
            }
        }
        return;
    }

    const int n = dO.colorChannels;
    const int sColor = so.ColorIndex();
    const int dColor = dO.ColorIndex();
    // Compatible, both with opacity at different places: move the opacity sample.
    const bool moveOpacity = dO.NeedsOpacityMove(so);
    const int sOpacity = so.OpacityIndex();
    const int dOpacity = dO.OpacityIndex();
    for (int y = a.top; y < a.bottom; ++y) {
        T* d = PixelAddress(a.left, y);
        const T* s = src.PixelAddress(a.left, y);
        imaging_detail::DispatchChannels(n, [&](auto channels) {
            if (moveOpacity)
                imaging_detail::CopyPixelsKernel<decltype(channels)::value, true>(d, s, width, dStep, sStep, dColor,
                                                                                 sColor, dOpacity, sOpacity, n);
            else
                imaging_detail::CopyPixelsKernel<decltype(channels)::value, false>(d, s, width, dStep, sStep, dColor,
                                                                                  sColor, dOpacity, sOpacity, n);
        });
    }
}

template <typename T>
void Image<T>::SetOpacity(T value, const IntRect& rect)
{
    if (!organization_.hasOpacity)
        return;
    const IntRect r = rect.Intersection(Rect());
    if (r.IsEmpty())
        return;
    const int index = organization_.OpacityIndex();
    for (int y = r.top; y < r.bottom; ++y) {
        T* d = PixelAddress(r.left, y) + index;
        for (int x = r.left; x < r.right; ++x, d += pixelStep_)
            *d = value;
    }
}
