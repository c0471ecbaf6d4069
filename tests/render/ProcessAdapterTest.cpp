// The processing driver with a host adapter as source and destination: pixels and the selection
// mask are read, and the rendered blocks written, through the adapter on the caller's thread.

#include "FakeHostAdapter.h"
#include "ToyInvertFilter.h"
#include "render/TWProcess.h"

#include <gtest/gtest.h>

namespace {

// Renders a 40 x 30 document through the fake adapter and checks four things: every adapter call
// came from the calling thread, the mask was read once over exactly the selection, the written
// tiles cover the selection, and each output sample is either the untouched fill 7 outside the
// selection or the inversion blended by the mask inside it. A blockSize of 0 leaves the toy
// filter's default.
template <typename T>
void RenderThroughAdapter(int blockSize)
{
    const IntRect document(0, 0, 40, 30);
    const IntRect selection(5, 4, 33, 27);
    const long white = SampleRange<T>::White;
    auto source = toy::PatternBuffer<T>(document, 3);
    auto output = toy::FilledBuffer<T>(document, 3, T(7));
    auto mask = std::make_shared<TWImageBuffer>(document, int(sizeof(T)), 1);
    // The mask repeats five levels along diagonals, white * k / 4 for k = (x + y) % 5. For 8 bits
    // and k = 2 that is 255 * 2 / 4 = 127; k = 0 leaves the input as it is, and k = 4 inverts it
    // fully.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            *reinterpret_cast<T*>(mask->PixelAddress(x, y)) = static_cast<T>(white * ((x + y) % 5) / 4);

    toy::FakeHostAdapter adapter(source, output, selection, mask);
    auto filter = std::make_shared<toy::ToyFilter>();
    filter->SetBlockSize(blockSize);
    // The areas come from the adapter's own getters, so the configuration describes exactly what
    // the adapter serves.
    TWProcess::ProcessConfiguration config({.hostAdapter = &adapter,
                                            .filter = filter,
                                            .organization = PixelOrganization::RGB(),
                                            .layerArea = adapter.GetLayerArea(),
                                            .selectionArea = adapter.GetSelectionBoundingBox(),
                                            .documentArea = adapter.GetDocumentArea(),
                                            .randomSeed = 9});
    // Four tasks put the work on other threads; calledFromOtherThread then shows whether any of
    // them reached the adapter directly instead of through the caller's thread.
    config.SetTaskCount(4);
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);

    EXPECT_FALSE(adapter.calledFromOtherThread) << "a task called the adapter";
    ASSERT_EQ(adapter.maskReads.size(), 1u);
    EXPECT_EQ(adapter.maskReads[0], selection);
    EXPECT_FALSE(adapter.inputReads.empty());
    int64_t written = 0;
    for (const IntRect& tile : adapter.tilesWritten) {
        EXPECT_TRUE(tile.EnclosedBy(selection));
        written += tile.PixelCount();
    }
    // Every tile lies inside the selection and their areas add up to its 28 x 23 = 644 pixels.
    EXPECT_EQ(written, selection.PixelCount()) << "every selected pixel written once";
    {
        std::lock_guard<std::mutex> lock(filter->hooks.mutex);
        ASSERT_FALSE(filter->hooks.imageIndices.empty());
        EXPECT_EQ(filter->hooks.imageIndices[0], 7);        // captured GetCurrentFile
        EXPECT_TRUE(filter->hooks.newLayerAvailable[0]);    // captured OutputOnNewLayerAvailable
    }
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) {
                const long out = toy::SampleAt<T>(*output, x, y, c);
                if (!selection.Contains(Vector2<int>(x, y))) {
                    ASSERT_EQ(out, 7) << x << "," << y;
                    continue;
                }
                const long in = toy::SampleAt<T>(*source, x, y, c);
                const long m = toy::SampleAt<T>(*mask, x, y, 0);
                // The expected value is in + (inverted - in) * m / white, in integer arithmetic
                // that truncates toward zero. For 8 bits, in = 100 and m = 127 give 100 + 55 * 127
                // / 255 = 100 + 27 = 127.
                ASSERT_EQ(out, in + (white - 2 * in) * m / white) << x << "," << y;
            }
}

TEST(ProcessImageWithAdapter, ReadsWritesAndMasksThroughTheAdapter8Bit)
{
    RenderThroughAdapter<unsigned char>(0);
    // A block size of 9 (and 11 for 16 bits) divides neither 40 nor 30, so some blocks are
    // partial.
    RenderThroughAdapter<unsigned char>(9);
}

TEST(ProcessImageWithAdapter, ReadsWritesAndMasksThroughTheAdapter16Bit)
{
    RenderThroughAdapter<unsigned short>(0);
    RenderThroughAdapter<unsigned short>(11);
}

// Two sample sizes the adapter cannot serve must each end the render with TWResult_Failure: the
// first before any task has run, the second before any tile has been written.
TEST(ProcessImageWithAdapter, AdapterFailuresEndTheRenderWithTheirCode)
{
    const IntRect document(0, 0, 12, 12);
    auto source = toy::PatternBuffer<unsigned char>(document, 3);
    auto output = toy::FilledBuffer<unsigned char>(document, 3, 7);
    // A 16-bit mask for an 8-bit render: the adapter cannot serve it.
    auto mask = std::make_shared<TWImageBuffer>(document, 2, 1);
    toy::FakeHostAdapter adapter(source, output, document, mask);
    auto filter = std::make_shared<toy::ToyFilter>();
    TWProcess::ProcessConfiguration config({.hostAdapter = &adapter,
                                            .filter = filter,
                                            .multithreaded = false,
                                            .organization = PixelOrganization::RGB(),
                                            .layerArea = document,
                                            .selectionArea = document,
                                            .documentArea = document});
    EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
    EXPECT_EQ(filter->hooks.tasksRun, 0);

    // The same configuration is run again with the adapter's bytesPerChannelOverride set to 4.
    adapter.bytesPerChannelOverride = 4;
    EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
    EXPECT_TRUE(adapter.tilesWritten.empty());
}

} // namespace
