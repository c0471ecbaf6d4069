#include "imaging/TWImageBuffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Rows start on 4-byte boundaries; the allocation itself is aligned for vector loads.
constexpr std::align_val_t kBufferAlignment{64};

// 8-bit, 16-bit and float samples; 8 bytes for the double work images of one channel.
bool ValidSampleSize(int bytes)
{
    return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8;
}

}  // namespace

TWImageBuffer::TWImageBuffer(const IntRect& rect, int bytesPerSample, int samplesPerPixel)
    : bytesPerSample_(bytesPerSample), samplesPerPixel_(samplesPerPixel), rect_(rect), ownsMemory_(true)
{
    if (!ValidSampleSize(bytesPerSample))
        throw std::invalid_argument("TWImageBuffer: bytes per sample must be 1, 2, 4 or 8");
    if (samplesPerPixel < 1)
        throw std::invalid_argument("TWImageBuffer: a pixel needs at least one sample");
    pixelBytes_ = bytesPerSample * samplesPerPixel;
    // Widths, row sizes and the total are computed in 64 bits; a row that does not fit the
    // 32-bit row distance cannot be represented and counts as an allocation failure.
    const int64_t width = rect.IsEmpty() ? 0 : static_cast<int64_t>(rect.right) - rect.left;
    const int64_t height = rect.IsEmpty() ? 0 : static_cast<int64_t>(rect.bottom) - rect.top;
    const int64_t row = (width * pixelBytes_ + 3) / 4 * 4;
    if (row > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    rowBytes_ = static_cast<int32_t>(row);
    const int64_t total = row * height;
    if (static_cast<uint64_t>(total) > std::numeric_limits<size_t>::max() / 2)
        throw std::bad_alloc();
    if (total > 0)
        data_ = static_cast<unsigned char*>(::operator new(static_cast<size_t>(total), kBufferAlignment));
    SetSteps();
}

TWImageBuffer::TWImageBuffer(const TWImageBuffer& other)
    : data_(other.data_), rowBytes_(other.rowBytes_), bytesPerSample_(other.bytesPerSample_),
      samplesPerPixel_(other.samplesPerPixel_), rect_(other.rect_), ownsMemory_(false)
{
    pixelBytes_ = bytesPerSample_ * samplesPerPixel_;
    SetSteps();
}

TWImageBuffer::TWImageBuffer(const TWImageBuffer& other, const IntRect& sub)
    : rowBytes_(other.rowBytes_), bytesPerSample_(other.bytesPerSample_), samplesPerPixel_(other.samplesPerPixel_),
      ownsMemory_(false)
{
    pixelBytes_ = bytesPerSample_ * samplesPerPixel_;
    rect_ = sub.Intersection(other.rect_);
    data_ = rect_.IsEmpty() ? nullptr : other.PixelAddress(rect_.left, rect_.top);
    SetSteps();
}

TWImageBuffer::TWImageBuffer(void* data, int rowBytes, const IntRect& rect, int bytesPerSample, int samplesPerPixel)
    : data_(static_cast<unsigned char*>(data)), rowBytes_(rowBytes), bytesPerSample_(bytesPerSample),
      samplesPerPixel_(samplesPerPixel), rect_(rect), ownsMemory_(false)
{
    if (!ValidSampleSize(bytesPerSample))
        throw std::invalid_argument("TWImageBuffer: bytes per sample must be 1, 2, 4 or 8");
    if (samplesPerPixel < 1)
        throw std::invalid_argument("TWImageBuffer: a pixel needs at least one sample");
    pixelBytes_ = bytesPerSample * samplesPerPixel;
    const int64_t width = rect.IsEmpty() ? 0 : static_cast<int64_t>(rect.right) - rect.left;
    if (rowBytes < 0 || rowBytes % bytesPerSample != 0 || static_cast<int64_t>(rowBytes) < width * pixelBytes_)
        throw std::invalid_argument("TWImageBuffer: the row distance is too small or not a whole number of samples");
    if (data == nullptr && !rect.IsEmpty())
        throw std::invalid_argument("TWImageBuffer: no memory for a non-empty rectangle");
    SetSteps();
}

TWImageBuffer::TWImageBuffer(TWImageBuffer&& other) noexcept
    : data_(other.data_), rowBytes_(other.rowBytes_), pixelBytes_(other.pixelBytes_),
      bytesPerSample_(other.bytesPerSample_), samplesPerPixel_(other.samplesPerPixel_), rect_(other.rect_),
      ownsMemory_(other.ownsMemory_), pixelStep_(other.pixelStep_), rowStep_(other.rowStep_),
      diagonalStep_(other.diagonalStep_)
{
    other.data_ = nullptr;
    other.ownsMemory_ = false;
    other.rect_ = IntRect();
    other.rowBytes_ = 0;
    other.SetSteps();
}

TWImageBuffer& TWImageBuffer::operator=(TWImageBuffer&& other) noexcept
{
    if (this == &other)
        return *this;
    Release();
    data_ = other.data_;
    rowBytes_ = other.rowBytes_;
    pixelBytes_ = other.pixelBytes_;
    bytesPerSample_ = other.bytesPerSample_;
    samplesPerPixel_ = other.samplesPerPixel_;
    rect_ = other.rect_;
    ownsMemory_ = other.ownsMemory_;
    SetSteps();
    other.data_ = nullptr;
    other.ownsMemory_ = false;
    other.rect_ = IntRect();
    other.rowBytes_ = 0;
    other.SetSteps();
    return *this;
}

TWImageBuffer::~TWImageBuffer()
{
    Release();
}

void TWImageBuffer::Release() noexcept
{
    if (ownsMemory_ && data_)
        ::operator delete(data_, kBufferAlignment);
    data_ = nullptr;
    ownsMemory_ = false;
}

void TWImageBuffer::SetSteps()
{
    pixelStep_ = bytesPerSample_ ? pixelBytes_ / bytesPerSample_ : 0;
    rowStep_ = bytesPerSample_ ? rowBytes_ / bytesPerSample_ : 0;
    diagonalStep_ = pixelStep_ + rowStep_;
}

int64_t TWImageBuffer::SizeInBytes() const
{
    return rect_.IsEmpty() ? 0 : static_cast<int64_t>(rect_.Height()) * rowBytes_;
}

void TWImageBuffer::CopyFrom(const IntRect& rect, const TWImageBuffer& src)
{
    const IntRect a = rect.Intersection(src.rect_).Intersection(rect_);
    if (a.IsEmpty())
        return;
    // A block copy of this buffer's pixel size would read past the source's rows otherwise.
    if (src.pixelBytes_ != pixelBytes_)
        throw std::invalid_argument("TWImageBuffer::CopyFrom: the buffers have different pixel sizes");
    const size_t bytes = static_cast<size_t>(a.Width()) * static_cast<size_t>(pixelBytes_);
    for (int y = a.top; y < a.bottom; ++y)
        std::memmove(PixelAddress(a.left, y), src.PixelAddress(a.left, y), bytes);
}
