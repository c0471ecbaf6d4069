/*
 * Checks how TWImageBuffer lays out, owns and copies pixel memory. A buffer covers an IntRect with
 * a given sample size in bytes and samples per pixel. Rows are padded to a multiple of four bytes,
 * and the steps are counted in samples. A buffer either allocates and owns its memory or is a view
 * over another buffer or caller memory that never frees it; moving transfers ownership. The last
 * test shows large allocations being reused while an ImageMemoryPoolScope lives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/TWImageBuffer.h"

TEST(TWImageBuffer, RowsArePaddedToFourBytes)
{
    struct Case
    {
        int width, bytesPerSample, samplesPerPixel;
        int pixelBytes, rowBytes, pixelStep, rowStep, diagonalStep;
    };
    // Row bytes are width times pixel bytes, rounded up to four, and the steps divide by the
    // sample size. For 3 pixels of 6 bytes, 18 bytes round up to 20, giving a row step of 10
    // samples and a diagonal step of 10 + 3 = 13.
    const Case cases[] = {
        {3, 1, 3, 3, 12, 3, 12, 15},   // 9 rounded up
        {1, 1, 3, 3, 4, 3, 4, 7},
        {4, 1, 4, 4, 16, 4, 16, 20},
        {3, 2, 3, 6, 20, 3, 10, 13},
        {5, 4, 4, 16, 80, 4, 20, 24},
        {3, 2, 1, 2, 8, 1, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " × " << c.bytesPerSample << " × " << c.samplesPerPixel);
        const TWImageBuffer b(IntRect(10, 20, 10 + c.width, 23), c.bytesPerSample, c.samplesPerPixel);
        EXPECT_EQ(b.PixelBytes(), c.pixelBytes);
        EXPECT_EQ(b.RowBytes(), c.rowBytes);
        EXPECT_EQ(b.PixelStep(), c.pixelStep);
        EXPECT_EQ(b.RowStep(), c.rowStep);
        EXPECT_EQ(b.DiagonalStep(), c.diagonalStep);
        EXPECT_EQ(b.SizeInBytes(), 3 * c.rowBytes);
        EXPECT_TRUE(b.OwnsMemory());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % 4, 0u);
        // Addresses are relative to the corner (10, 20), so (11, 22) is two rows and one pixel in.
        EXPECT_EQ(b.PixelAddress(11, 22), b.Data() + 2 * c.rowBytes + c.pixelBytes);
    }
}

TEST(TWImageBuffer, BadGeometryIsRefused)
{
    // A 3-byte sample size is refused, and so are zero samples per pixel.
    EXPECT_THROW(TWImageBuffer(IntRect(0, 0, 4, 4), 3, 1), std::invalid_argument);
    EXPECT_THROW(TWImageBuffer(IntRect(0, 0, 4, 4), 1, 0), std::invalid_argument);
    // A row that does not fit the 32-bit row distance cannot be represented.
    EXPECT_THROW(TWImageBuffer(IntRect(0, 0, 600000000, 1), 1, 4), std::bad_alloc);
    // An empty rectangle allocates nothing.
    const TWImageBuffer empty(IntRect(5, 5, 5, 100), 1, 3);
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.SizeInBytes(), 0);
}

TEST(TWImageBuffer, ViewsShareMemoryAndNeverFreeIt)
{
    auto owner = std::make_unique<TWImageBuffer>(IntRect(0, 0, 5, 5), 1, 3);
    std::memset(owner->Data(), 7, static_cast<size_t>(owner->SizeInBytes()));
    {
        // Copying makes a non-owning view with the same memory and row size. Writes through it
        // land in the owner's memory.
        const TWImageBuffer view(*owner);
        EXPECT_FALSE(view.OwnsMemory());
        EXPECT_EQ(view.Data(), owner->Data());
        EXPECT_EQ(view.RowBytes(), owner->RowBytes());
        view.Data()[0] = 9;
    }
    // The view is gone; the owner's memory is intact and readable.
    EXPECT_EQ(owner->Data()[0], 9);
    EXPECT_EQ(owner->Data()[owner->SizeInBytes() - 1], 7);

    // The requested rectangle is intersected with the parent's, so (2, 3, 9, 9) becomes (2, 3, 5,
    // 5). Its data starts at the parent's pixel (2, 3), and it shares the parent's addressing.
    const TWImageBuffer sub(*owner, IntRect(2, 3, 9, 9));
    EXPECT_EQ(sub.Rect(), IntRect(2, 3, 5, 5));
    EXPECT_EQ(sub.Data(), owner->PixelAddress(2, 3));
    EXPECT_EQ(sub.PixelAddress(4, 4), owner->PixelAddress(4, 4));
    EXPECT_FALSE(sub.OwnsMemory());

    // Moving hands ownership over and leaves the source empty, so destroying the source frees
    // nothing the moved buffer uses.
    TWImageBuffer moved(std::move(*owner));
    EXPECT_TRUE(moved.OwnsMemory());
    EXPECT_EQ(owner->Data(), nullptr);
    owner.reset();
    EXPECT_EQ(moved.Data()[0], 9);
}

TEST(TWImageBuffer, WrapsForeignMemory)
{
    std::vector<unsigned short> memory(2 * 7);   // 2 rows, 7 samples each (one spare)
    // The row distance is given in bytes: 14 bytes of 2-byte samples gives a row step of 7. Two
    // pixels of three samples need 12 bytes, so 10 is refused. 13 is refused too, as it is not a
    // whole number of samples.
    TWImageBuffer foreign(memory.data(), 14, IntRect(0, 0, 2, 2), 2, 3);
    EXPECT_FALSE(foreign.OwnsMemory());
    EXPECT_EQ(foreign.RowStep(), 7);
    EXPECT_THROW(TWImageBuffer(memory.data(), 10, IntRect(0, 0, 2, 2), 2, 3), std::invalid_argument);
    EXPECT_THROW(TWImageBuffer(memory.data(), 13, IntRect(0, 0, 2, 2), 2, 3), std::invalid_argument);
    EXPECT_THROW(TWImageBuffer(nullptr, 14, IntRect(0, 0, 2, 2), 2, 3), std::invalid_argument);
}

TEST(TWImageBuffer, CopyFromCopiesTheOverlapOnly)
{
    TWImageBuffer src(IntRect(0, 0, 4, 4), 1, 3);
    TWImageBuffer dst(IntRect(2, 2, 7, 5), 1, 3);   // different width, so different rowBytes
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                src.PixelAddress(x, y)[c] = static_cast<unsigned char>(y * 40 + x * 10 + c);
    std::memset(dst.Data(), 0xEE, static_cast<size_t>(dst.SizeInBytes()));

    dst.CopyFrom(IntRect(100, 100, 200, 200), src);   // outside both
    for (int64_t i = 0; i < dst.SizeInBytes(); ++i)
        ASSERT_EQ(dst.Data()[i], 0xEE);

    dst.CopyFrom(IntRect(0, 0, 100, 100), src);   // overlap is (2, 2, 4, 4)
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 7; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x < 4 && y < 4;
                // Pixels inside the overlap carry the source pattern. Everything else keeps the
                // 0xEE fill.
                EXPECT_EQ(dst.PixelAddress(x, y)[c], inside ? y * 40 + x * 10 + c : 0xEE) << x << "," << y;
            }

    TWImageBuffer rgba(IntRect(0, 0, 4, 4), 1, 4);
    // Mismatched samples per pixel throw only when the rectangles overlap.
    EXPECT_THROW(rgba.CopyFrom(IntRect(0, 0, 4, 4), src), std::invalid_argument);
    EXPECT_NO_THROW(rgba.CopyFrom(IntRect(10, 10, 14, 14), src));   // nothing to copy, no complaint
}

TEST(TWImageBuffer, LargeBuffersAreReusedWhileAPoolScopeLives)
{
    const IntRect rect(0, 0, 1024, 1024); // 4 MB of float samples
    const ImageMemoryPoolScope scope;
    const unsigned char* first = nullptr;
    {
        TWImageBuffer a(rect, 4, 1);
        first = a.Data();
        std::memset(a.Data(), 7, size_t(a.SizeInBytes()));
    }
    // The same size comes back from the pool, and so does a slightly smaller one, uncleared.
    {
        TWImageBuffer b(IntRect(0, 0, 1024, 900), 4, 1);
        // A 1024×900 request gets the pooled block back uncleared, with the earlier 7s still
        // there.
        EXPECT_EQ(b.Data(), first);
        EXPECT_EQ(b.Data()[123], 7);
    }
    // Twice the size cannot use it; half the size would waste too much of it.
    TWImageBuffer larger(IntRect(0, 0, 2048, 1024), 4, 1);
    EXPECT_NE(larger.Data(), first);
    TWImageBuffer smaller(IntRect(0, 0, 512, 1024), 4, 1);
    EXPECT_NE(smaller.Data(), first);
    // b returned the block to the pool when its scope ended. So a same-size request gets it again,
    // even while the larger and smaller buffers are alive.
    TWImageBuffer same(rect, 4, 1);
    EXPECT_EQ(same.Data(), first);
}
