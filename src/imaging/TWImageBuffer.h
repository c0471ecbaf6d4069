#pragma once
// Raw pixel memory for one rectangle of absolute image coordinates, with a fixed number of bytes
// per sample (1, 2 or 4; 8 for one-channel double work images) and samples per pixel. Rows are
// stored top to bottom, pixels left to right, samples of a pixel interleaved; each row starts on
// a 4-byte boundary (the bytes between the end of a row's pixels and the next row are padding).
// New memory is not cleared.
//
// The sample at column x, row y, channel c is at
//   Data() + (y − rect.top) · RowBytes() + (x − rect.left) · PixelBytes() + c · BytesPerSample().
//
// A buffer built by the allocating constructor owns its memory. Copy construction makes a VIEW
// of the same memory that never frees it: a view must not outlive the buffer it looks into.
// Buffers that several owners share are held by std::shared_ptr<TWImageBuffer>.
//
// No lock: threads that write one buffer at the same time must write disjoint rectangles.

#include <cstddef>
#include <cstdint>

#include "imaging/IntRect.h"

class TWImageBuffer
{
public:
    // An empty buffer: empty rectangle, no memory.
    TWImageBuffer() = default;
    // Allocating constructor: rowBytes = width × bytesPerSample × samplesPerPixel rounded up to a
    // multiple of 4; height × rowBytes bytes (64-bit product), not cleared. An empty rectangle
    // allocates nothing. Throws std::bad_alloc when memory runs out or the size cannot be
    // represented, std::invalid_argument for a sample size other than 1, 2, 4 or 8 or fewer than one
    // sample per pixel.
    TWImageBuffer(const IntRect& rect, int bytesPerSample, int samplesPerPixel);
    // View of another buffer's memory (never frees it).
    TWImageBuffer(const TWImageBuffer& other);
    // View of the part sub ∩ other.Rect() of another buffer (an empty view when they do not meet).
    TWImageBuffer(const TWImageBuffer& other, const IntRect& sub);
    // View of memory owned elsewhere (host memory, shared memory): data is the first byte of the
    // pixel at (rect.left, rect.top); rowBytes must be at least width × pixel bytes and a multiple
    // of bytesPerSample. Throws std::invalid_argument otherwise.
    TWImageBuffer(void* data, int rowBytes, const IntRect& rect, int bytesPerSample, int samplesPerPixel);
    // Moves the memory and its ownership; the source becomes empty.
    TWImageBuffer(TWImageBuffer&& other) noexcept;
    TWImageBuffer& operator=(TWImageBuffer&& other) noexcept;
    // Buffers are copied only through the view constructor.
    TWImageBuffer& operator=(const TWImageBuffer&) = delete;
    virtual ~TWImageBuffer();

    // Copies the pixels of rect ∩ src.Rect() ∩ Rect() from src, one block copy per row; nothing
    // when the intersection is empty. Both buffers must have the same pixel bytes: throws
    // std::invalid_argument otherwise (convert first). Source and destination may be views of
    // one memory only when their areas do not overlap.
    void CopyFrom(const IntRect& rect, const TWImageBuffer& src);

    // First byte of the pixel at (Rect().left, Rect().top); null for an empty buffer.
    unsigned char* Data() const { return data_; }
    int32_t RowBytes() const { return rowBytes_; }
    int32_t PixelBytes() const { return pixelBytes_; }
    int32_t BytesPerSample() const { return bytesPerSample_; }
    int32_t SamplesPerPixel() const { return samplesPerPixel_; }
    const IntRect& Rect() const { return rect_; }
    bool OwnsMemory() const { return ownsMemory_; }
    // Steps in samples: pixel to pixel, row to row, and their sum.
    int32_t PixelStep() const { return pixelStep_; }
    int32_t RowStep() const { return rowStep_; }
    int32_t DiagonalStep() const { return diagonalStep_; }
    // Bytes spanned by the rows: height × rowBytes (0 for an empty rectangle).
    int64_t SizeInBytes() const;

    // Gives the memory a new position: the rectangle keeps its size and its upper-left corner
    // becomes upperLeft; the pixels stay in memory as they are (the pixel formerly at the old
    // corner is now at the new one). Used to reuse an allocation for a moved area.
    void MoveTo(const Vector2<int>& upperLeft)
    {
        rect_.Offset(Vector2<int>(upperLeft.x - rect_.left, upperLeft.y - rect_.top));
    }

    // Address of the pixel at absolute (x, y); no bounds check.
    unsigned char* PixelAddress(int x, int y) const
    {
        return data_ + static_cast<ptrdiff_t>(y - rect_.top) * rowBytes_ + static_cast<ptrdiff_t>(x - rect_.left) * pixelBytes_;
    }
    // Address of the first pixel of absolute row y; no bounds check.
    unsigned char* RowAddress(int y) const { return data_ + static_cast<ptrdiff_t>(y - rect_.top) * rowBytes_; }

private:
    void SetSteps();
    void Release() noexcept;

    unsigned char* data_ = nullptr;
    int32_t rowBytes_ = 0;
    int32_t pixelBytes_ = 0;
    int32_t bytesPerSample_ = 1;
    int32_t samplesPerPixel_ = 1;
    IntRect rect_;
    bool ownsMemory_ = false;
    int32_t pixelStep_ = 0;
    int32_t rowStep_ = 0;
    int32_t diagonalStep_ = 0;
};

// While one of these lives, freed large buffers are kept for the next buffers of about the same
// size instead of going back to the system; the last one to end gives the kept memory back.
class ImageMemoryPoolScope
{
public:
    ImageMemoryPoolScope();
    ~ImageMemoryPoolScope();
    ImageMemoryPoolScope(const ImageMemoryPoolScope&) = delete;
    ImageMemoryPoolScope& operator=(const ImageMemoryPoolScope&) = delete;
};
