#include "imaging/TWImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Rows start on 4-byte boundaries; the allocation itself is aligned for vector loads.
constexpr std::align_val_t kBufferAlignment{64};

// Large buffers (the working images of the render's tasks, a few per task and block) go back to
// a process-wide pool when they are freed and are handed out again for the next buffer of about
// the same size, instead of going back to the system and coming back as fresh pages that the
// kernel must clear first. Pooled memory is not cleared either, as new memory never is.
// The pool keeps memory only while a render runs (ImageMemoryPoolScope), at most kPooledPerCore
// bytes per core, and empties when the last render ends.
constexpr size_t kPooledMinimum = size_t{1} << 20;
constexpr size_t kPooledPerCore = size_t{48} << 20;
// Pooled allocations start with a header that holds their usable size; the pixels follow at the
// next alignment boundary.
constexpr size_t kPoolHeader = static_cast<size_t>(kBufferAlignment);

class ImageMemoryPool
{
public:
    // A kept allocation of at least n and at most n + n/4 usable bytes (the best fit), or null.
    unsigned char* Take(size_t n)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        size_t best = m_free.size();
        for (size_t i = 0; i < m_free.size(); ++i) {
            const size_t size = m_free[i].first;
            if (size >= n && size - n <= n / 4 && (best == m_free.size() || size < m_free[best].first))
                best = i;
        }
        if (best == m_free.size())
            return nullptr;
        unsigned char* base = m_free[best].second;
        m_bytes -= m_free[best].first;
        m_free.erase(m_free.begin() + static_cast<std::ptrdiff_t>(best));
        return base;
    }

    // Keeps the allocation while a render runs, unless the pool is full; false: the caller
    // frees it.
    bool Keep(unsigned char* base, size_t size)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_users == 0 || m_bytes + size > Limit())
            return false;
        m_free.emplace_back(size, base);
        m_bytes += size;
        return true;
    }

    void Open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_users;
    }

    // Ends one render's use; the last one gives the kept memory back.
    void Close()
    {
        std::vector<std::pair<size_t, unsigned char*>> kept;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_users > 0)
                --m_users;
            if (m_users > 0)
                return;
            kept.swap(m_free);
            m_bytes = 0;
        }
        for (const auto& [size, base] : kept)
            ::operator delete(base, kBufferAlignment);
    }

private:
    static size_t Limit()
    {
        static const size_t limit = kPooledPerCore * std::max(1u, std::thread::hardware_concurrency());
        return limit;
    }

    std::mutex m_mutex;
    std::vector<std::pair<size_t, unsigned char*>> m_free;
    size_t m_bytes = 0;
    int m_users = 0; // renders running
};

// Never destroyed: buffers of static objects may be freed after the end of main.
ImageMemoryPool& Pool()
{
    static ImageMemoryPool* const pool = new ImageMemoryPool;
    return *pool;
}

unsigned char* AllocatePixels(size_t total)
{
    if (total < kPooledMinimum)
        return static_cast<unsigned char*>(::operator new(total, kBufferAlignment));
    unsigned char* base = Pool().Take(total);
    if (!base) {
        base = static_cast<unsigned char*>(::operator new(total + kPoolHeader, kBufferAlignment));
        std::memcpy(base, &total, sizeof total);
    }
    return base + kPoolHeader;
}

// total: the size the pixels were allocated for.
void FreePixels(unsigned char* data, size_t total)
{
    if (total < kPooledMinimum) {
        ::operator delete(data, kBufferAlignment);
        return;
    }
    unsigned char* base = data - kPoolHeader;
    size_t size = 0;
    std::memcpy(&size, base, sizeof size);
    if (!Pool().Keep(base, size))
        ::operator delete(base, kBufferAlignment);
}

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
        data_ = AllocatePixels(static_cast<size_t>(total));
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
        FreePixels(data_, static_cast<size_t>(SizeInBytes()));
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

ImageMemoryPoolScope::ImageMemoryPoolScope()
{
    Pool().Open();
}

ImageMemoryPoolScope::~ImageMemoryPoolScope()
{
    Pool().Close();
}
