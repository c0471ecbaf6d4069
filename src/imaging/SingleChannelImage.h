#pragma once
// Typed one-channel image (masks and one-channel work images): the same layout as Image<T> with
// an organisation of one colour channel and no opacity, plus outsideValue, the value that reads
// of positions outside the rectangle return (0 after every constructor). T = unsigned char,
// unsigned short, float or double.
//
// Shared by std::shared_ptr (SingleChannelImagePtr<T>). Copy construction makes a VIEW; a view
// must not outlive the memory it looks into. No lock: threads work on disjoint rectangles.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "imaging/ImageWalk.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/TWImageBuffer.h"

template <typename T>
class SingleChannelImage
{
public:
    using SampleType = T;

    // An empty image without memory.
    SingleChannelImage() = default;
    // Owning: organisation (666, 1, false, 1, 1, 1), a new buffer of rect (not cleared).
    explicit SingleChannelImage(const IntRect& rect);
    // Owning with the given one-channel organisation (such as the grey float organisation
    // (4, 1, false, 1, 1, 1)). Throws std::invalid_argument for more channels or opacity.
    SingleChannelImage(const PixelOrganization& org, const IntRect& rect);
    // View of b's memory (sample 0 of each of b's pixels), organisation (666, 1, false, 1, 1, 1).
    // Throws std::invalid_argument when b's sample size is not sizeof(T).
    explicit SingleChannelImage(const TWImageBuffer& b);
    SingleChannelImage(const PixelOrganization& org, const TWImageBuffer& b);
    // View of the same memory; outsideValue is copied.
    SingleChannelImage(const SingleChannelImage& other);
    // View of the part sub ∩ other.Rect() (empty when they do not meet).
    SingleChannelImage(const SingleChannelImage& other, const IntRect& sub);
    SingleChannelImage(SingleChannelImage&& other) noexcept;
    SingleChannelImage& operator=(SingleChannelImage&& other) noexcept;
    SingleChannelImage& operator=(const SingleChannelImage&) = delete;
    ~SingleChannelImage() = default;

    const PixelOrganization& Organization() const { return organization_; }
    const TWImageBuffer& Buffer() const { return buffer_; }
    const IntRect& Rect() const { return buffer_.Rect(); }
    int32_t Width() const { return buffer_.Rect().Width(); }
    int32_t Height() const { return buffer_.Rect().Height(); }
    bool IsEmpty() const { return buffer_.Rect().IsEmpty(); }
    int32_t PixelStep() const { return pixelStep_; }
    int32_t RowStep() const { return rowStep_; }
    int32_t DiagonalStep() const { return diagonalStep_; }
    T OutsideValue() const { return outsideValue_; }
    void SetOutsideValue(T v) { outsideValue_ = v; }

    // The sample at (Rect().left, Rect().top).
    T* Data() const { return reinterpret_cast<T*>(buffer_.Data()); }
    // The sample at absolute (x, y); no bounds check.
    T* PixelAddress(int x, int y) const
    {
        return Data() + static_cast<ptrdiff_t>(x - Rect().left) * pixelStep_ + static_cast<ptrdiff_t>(y - Rect().top) * rowStep_;
    }
    T* RowAddress(int y) const { return Data() + static_cast<ptrdiff_t>(y - Rect().top) * rowStep_; }
    // The sample at (x, y), or outsideValue when (x, y) lies outside the rectangle.
    T ValueAt(int x, int y) const
    {
        return Rect().Contains(Vector2<int>(x, y)) ? *PixelAddress(x, y) : outsideValue_;
    }

    // Every sample of r ∩ Rect() becomes value.
    void Fill(T value, const IntRect& r);
    // True when every sample compares equal to value (IEEE equality: a NaN anywhere gives false);
    // true for an empty image. Stops at the first sample that differs.
    bool IsUniform(T value) const;
    // Copies the samples of Rect() ∩ src.Rect(), one block copy per row; nothing when they do not
    // meet.
    void CopyFrom(const SingleChannelImage& src);

    // ---- iterators (see Image<T>: the same walk and progress rules) ----
    using IteratorInterface = imaging_detail::ImageIteratorInterface;
    using ConstIteratorInterface = imaging_detail::ImageIteratorInterface;

    // Rows top to bottom, each left to right; ReadOnly iterators give the samples as const.
    template <bool ReadOnly>
    class SampleIterator final
        : public imaging_detail::ImageIteratorBase<std::conditional_t<ReadOnly, const SingleChannelImage, SingleChannelImage>,
                                                   std::conditional_t<ReadOnly, const T, T>,
                                                   std::conditional_t<ReadOnly, const T, T>*, false>
    {
        using Sample = std::conditional_t<ReadOnly, const T, T>;

    public:
        explicit SampleIterator(std::conditional_t<ReadOnly, const SingleChannelImage, SingleChannelImage>& image)
            : SampleIterator::ImageIteratorBase(image, nullptr)
        {
        }
        // The current sample; writing it writes the image.
        Sample& Value() const { return *this->cursor_; }
        Sample* SamplePointer() const { return this->cursor_; }
    };
    using LeftToRightTopToBottomIterator = SampleIterator<false>;
    using LeftToRightTopToBottomConstIterator = SampleIterator<true>;

private:
    void SetSteps();

    PixelOrganization organization_;
    TWImageBuffer buffer_;
    int32_t pixelStep_ = 0;
    int32_t rowStep_ = 0;
    int32_t diagonalStep_ = 0;
    T outsideValue_ = T(0);
};

template <typename T>
using SingleChannelImagePtr = std::shared_ptr<SingleChannelImage<T>>;

// ---------------------------------------------------------------------------------------------
// Implementation

template <typename T>
void SingleChannelImage<T>::SetSteps()
{
    pixelStep_ = buffer_.PixelBytes() / static_cast<int32_t>(sizeof(T));
    rowStep_ = buffer_.RowBytes() / static_cast<int32_t>(sizeof(T));
    diagonalStep_ = pixelStep_ + rowStep_;
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(const IntRect& rect)
    : organization_(PixelOrganization::SingleChannel()), buffer_(rect, static_cast<int>(sizeof(T)), 1)
{
    SetSteps();
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(const PixelOrganization& org, const IntRect& rect)
    : organization_(org), buffer_()
{
    if (org.colorChannels != 1 || org.hasOpacity)
        throw std::invalid_argument("SingleChannelImage: the organisation must have one channel and no opacity");
    organization_.samplesPerPixel = 1;
    buffer_ = TWImageBuffer(rect, static_cast<int>(sizeof(T)), 1);
    SetSteps();
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(const TWImageBuffer& b)
    : SingleChannelImage(PixelOrganization::SingleChannel(), b)
{
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(const PixelOrganization& org, const TWImageBuffer& b)
    : organization_(org), buffer_(b)
{
    if (org.colorChannels != 1 || org.hasOpacity)
        throw std::invalid_argument("SingleChannelImage: the organisation must have one channel and no opacity");
    if (b.BytesPerSample() != static_cast<int32_t>(sizeof(T)))
        throw std::invalid_argument("SingleChannelImage: the buffer's sample size does not match the image's sample type");
    organization_.samplesPerPixel = 1;
    SetSteps();
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(const SingleChannelImage& other)
    : organization_(other.organization_), buffer_(other.buffer_), outsideValue_(other.outsideValue_)
{
    SetSteps();
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(const SingleChannelImage& other, const IntRect& sub)
    : organization_(other.organization_), buffer_(other.buffer_, sub), outsideValue_(other.outsideValue_)
{
    SetSteps();
}

template <typename T>
SingleChannelImage<T>::SingleChannelImage(SingleChannelImage&& other) noexcept
    : organization_(other.organization_), buffer_(std::move(other.buffer_)), outsideValue_(other.outsideValue_)
{
    SetSteps();
    other.SetSteps();
}

template <typename T>
SingleChannelImage<T>& SingleChannelImage<T>::operator=(SingleChannelImage&& other) noexcept
{
    if (this != &other) {
        organization_ = other.organization_;
        buffer_ = std::move(other.buffer_);
        outsideValue_ = other.outsideValue_;
        SetSteps();
        other.SetSteps();
    }
    return *this;
}

template <typename T>
void SingleChannelImage<T>::Fill(T value, const IntRect& rect)
{
    const IntRect r = rect.Intersection(Rect());
    if (r.IsEmpty())
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        T* d = PixelAddress(r.left, y);
        if (pixelStep_ == 1) {
            std::fill(d, d + r.Width(), value);
        } else {
            for (int x = r.left; x < r.right; ++x, d += pixelStep_)
                *d = value;
        }
    }
}

template <typename T>
bool SingleChannelImage<T>::IsUniform(T value) const
{
    const IntRect& r = Rect();
    if (r.IsEmpty())
        return true;
    for (int y = r.top; y < r.bottom; ++y) {
        const T* s = PixelAddress(r.left, y);
        for (int x = r.left; x < r.right; ++x, s += pixelStep_)
            if (!(*s == value))
                return false;
    }
    return true;
}

template <typename T>
void SingleChannelImage<T>::CopyFrom(const SingleChannelImage& src)
{
    const IntRect a = Rect().Intersection(src.Rect());
    if (a.IsEmpty())
        return;
    const int width = a.Width();
    for (int y = a.top; y < a.bottom; ++y) {
        T* d = PixelAddress(a.left, y);
        const T* s = src.PixelAddress(a.left, y);
        if (pixelStep_ == 1 && src.pixelStep_ == 1) {
            std::memmove(d, s, static_cast<size_t>(width) * sizeof(T));
        } else {
            for (int x = 0; x < width; ++x, d += pixelStep_, s += src.pixelStep_)
                *d = *s;
        }
    }
}
