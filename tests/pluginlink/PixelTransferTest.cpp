// Pixels, masks, output and colour between the server's adapter and a scripted plug-in that
// serves on a thread of its own.
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Only the layer's size and sample depth are set; every other peer option keeps its default.
PeerOptions Layer(int width, int height, int depth)
{
    PeerOptions options;
    options.width = width;
    options.height = height;
    options.depth = depth;
    return options;
}

// Reads sample c of pixel (x, y) as 1 or 2 bytes; memcpy takes the 2-byte sample without an
// unaligned or type-punned load.
int Sample(const TWImageBuffer& buffer, int x, int y, int c)
{
    const unsigned char* at = buffer.PixelAddress(x, y) + c * buffer.BytesPerSample();
    if (buffer.BytesPerSample() == 1)
        return *at;
    uint16_t v = 0;
    std::memcpy(&v, at, 2);
    return v;
}

// Waits (serving this thread's events when asked) until done() holds; the limit is far beyond
// what the condition takes, so a busy machine only makes the wait longer.
void WaitFor(const std::function<bool()>& done, bool serveEvents = false)
{
    // The 30-second limit only bounds a hung test: the loop returns as soon as done() holds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        if (serveEvents)
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Restores the process-wide time limits at the end of a test.
struct ShortTimings
{
    // The timings are copied at construction and written back by the destructor, so a test may
    // change ProtocolTimings::Current() freely.
    ShortTimings() : saved(ProtocolTimings::Current()) {}
    ~ShortTimings() { ProtocolTimings::Current() = saved; }
    ProtocolTimings saved;
};

} // namespace

TEST(PixelTransfer, TheWholeLayerIsReadOnceInFullWidthBandsFromTheTop)
{
    ServerFixture f(Layer(1200, 700, 16));
    f.startServing();
    f.sendImage(1200, 700, 16);
    ASSERT_EQ(f.adapter->GetWholeImage(), TWResult_Success);
    // The layer goes in full-width bands of at most 500 rows, so 700 rows take two requests,
    // 0..500 and 500..700; only the first carries reopen=1.
    const std::vector<std::string> expected = {"16 0,0,1200,500 reopen=1", "16 0,500,1200,700 reopen=0"};
    EXPECT_EQ(ServerFixture::Logged("16 "), expected);
    const auto& image = *f.adapter->CachedWholeImage();
    // Corners and two interior points are compared against the peer's pattern rebuilt in-process.
    for (auto [x, y] : {std::pair{0, 0}, {1199, 699}, {500, 200}, {777, 123}})
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(Sample(image, x, y, c), PeerSample(x, y, c, 16)) << x << "," << y;

    // Every later read comes from the cache.
    TWImageBuffer part(IntRect(490, 190, 520, 210), 2, 3);
    EXPECT_EQ(f.adapter->ReadInputPixels(part), TWResult_Success);
    EXPECT_EQ(Sample(part, 495, 205, 1), PeerSample(495, 205, 1, 16));
    TWImageBuffer eight(IntRect(0, 0, 1200, 700), 1, 3);
    EXPECT_EQ(f.adapter->ReadInputPixels(eight), TWResult_Success);
    // A 16-bit sample in 0..32768 becomes 8 bits by rounding v*255/32768; for v=32768,
    // (8355840+16384)>>15 gives 255, and v=0 gives 0.
    EXPECT_EQ(Sample(eight, 3, 4, 2), (PeerSample(3, 4, 2, 16) * 255 + 16384) >> 15);
    TWImageBuffer scaled(IntRect(0, 0, 1200, 700), 1, 3);
    EXPECT_EQ(f.adapter->ReadScaledInputPixels(scaled, Vector2<int>(1200, 700)), TWResult_Success);
    EXPECT_EQ(std::memcmp(scaled.Data(), eight.Data(), static_cast<size_t>(eight.SizeInBytes())), 0)
        << "a scaled read at the layer's own size is the plain read";
    TWImageBuffer half(IntRect(0, 0, 600, 350), 2, 3);
    EXPECT_EQ(f.adapter->ReadScaledInputPixels(half, Vector2<int>(600, 350)), TWResult_Success);
    // Still only the two band requests: the part, 8-bit, same-size scaled and half-size reads all
    // come from the cached layer.
    EXPECT_EQ(ServerFixture::Logged("16 ").size(), 2u);
}

TEST(PixelTransfer, BandsAreCutByBytesAsWellAsRows)
{
    using Pieces = std::vector<IntRect>;
    // The second argument is bytes per row; a piece holds at most 500 rows, at most
    // kTransferPieceBytes bytes, and never less than one row.
    const int64_t limit = RemoteHostAdapter::kTransferPieceBytes;
    // At 200 bytes per row the byte limit does not bind, so 1200 rows split by the 500-row cap
    // into 500, 500 and 200.
    EXPECT_EQ(RemoteHostAdapter::TransferPieces(IntRect(3, 10, 50, 1210), 200),
              (Pieces{{3, 10, 50, 510}, {3, 510, 50, 1010}, {3, 1010, 50, 1210}}));
    // At a third of the limit per row, three rows fill a piece, so 7 rows go as 3, 3 and 1.
    EXPECT_EQ(RemoteHostAdapter::TransferPieces(IntRect(0, 0, 9, 7), limit / 3),
              (Pieces{{0, 0, 9, 3}, {0, 3, 9, 6}, {0, 6, 9, 7}}));
    EXPECT_EQ(RemoteHostAdapter::TransferPieces(IntRect(0, 0, 9, 2), limit * 2), (Pieces{{0, 0, 9, 1}, {0, 1, 9, 2}}))
        << "a row wider than the limit still goes, one at a time";
    // A rect of zero width gives no pieces at all.
    EXPECT_TRUE(RemoteHostAdapter::TransferPieces(IntRect(0, 0, 0, 5), 0).empty());
}

TEST(PixelTransfer, ARenderTakesTheBandsThatArrivedAndTheRestFailsWithTheTransfer)
{
    // Bands of 500 rows; the third is refused. What arrived before is served; a read that needs
    // the refused band fails, and so does every later reader.
    PeerOptions options = Layer(1200, 1700, 8);
    // The peer answers its third band request with -1; 1700 rows make bands 0..500, 500..1000,
    // 1000..1500 and 1500..1700.
    options.tileIndex = 3;
    options.tileCode = -1;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(1200, 1700, 8);
    f.adapter->StartWholeImageRead();
    TWImageBuffer top(IntRect(0, 0, 1200, 400), 1, 3);
    // Rows 0..400 lie in the first band, which has arrived, so this read succeeds while the
    // transfer is still running.
    ASSERT_EQ(f.adapter->ReadInputPixels(top), TWResult_Success);
    EXPECT_EQ(Sample(top, 1199, 399, 2), PeerSample(1199, 399, 2, 8));
    EXPECT_FALSE(f.adapter->CachedWholeImage()) << "not kept before the transfer ended";
    TWImageBuffer low(IntRect(0, 1100, 10, 1200), 1, 3);
    // Rows 1100..1200 lie in the refused third band, so the read fails, and the whole transfer
    // counts as failed.
    EXPECT_EQ(f.adapter->ReadInputPixels(low), TWResult_Failure);
    EXPECT_TRUE(f.adapter->ImageReadFailed());
    EXPECT_FALSE(f.adapter->CachedWholeImage());
    // Once the transfer has failed, even a read of rows that had arrived fails.
    EXPECT_EQ(f.adapter->ReadInputPixels(top), TWResult_Failure);
    // Three requests were logged: the fourth band was never asked for after the refusal.
    EXPECT_EQ(ServerFixture::Logged("16 ").size(), 3u) << "not asked again";
}

TEST(PixelTransfer, ARenderReadsTheArrivingLayerInPlaceAndItOutlivesADroppedCache)
{
    ServerFixture f(Layer(900, 1200, 16));
    f.startServing();
    f.sendImage(900, 1200, 16);
    const Vector2<int> size(900, 1200);
    // Before any transfer has started there is nothing to hand out in place, so the result is
    // empty.
    EXPECT_FALSE(f.adapter->InputPixelsInPlace(IntRect(0, 0, 900, 100), size, 2, 3)) << "nothing read or arriving";
    f.adapter->StartWholeImageRead();
    // Once the transfer is running, a view with matching depth, channels and size is a window into
    // the arriving layer, covering exactly the requested rect.
    const auto view = f.adapter->InputPixelsInPlace(IntRect(100, 600, 300, 700), size, 2, 3);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Rect(), IntRect(100, 600, 300, 700));
    EXPECT_EQ(Sample(*view, 299, 699, 2), PeerSample(299, 699, 2, 16)) << "its rows have arrived";
    // What the copying read would convert or resample is not offered.
    EXPECT_FALSE(f.adapter->InputPixelsInPlace(IntRect(0, 0, 10, 10), size, 1, 3));
    // Each of these is refused: one asks for 1 byte per sample from a 16-bit layer, one for a
    // half-size layer, and one for rows past the layer's 1200.
    EXPECT_FALSE(f.adapter->InputPixelsInPlace(IntRect(0, 0, 10, 10), Vector2<int>(450, 600), 2, 3));
    EXPECT_FALSE(f.adapter->InputPixelsInPlace(IntRect(0, 0, 10, 1300), size, 2, 3));

    // A new image drops the cache; the render's view stays readable until the render's end.
    f.sendImage(900, 1200, 16, false, 2);
    EXPECT_EQ(Sample(*view, 100, 600, 0), PeerSample(100, 600, 0, 16));
    f.adapter->onFinishedRendering(2, TWResult_Success);
}

TEST(PixelTransfer, TheHostsCancelDuringARendersTransferCancelsOnce)
{
    PeerOptions options = Layer(800, 1200, 8);
    // The peer answers its second band with -128, which the adapter takes as the host's cancel.
    options.tileIndex = 2;
    options.tileCode = -128;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(800, 1200, 8);
    f.adapter->StartWholeImageRead();
    TWImageBuffer rows(IntRect(0, 600, 800, 700), 1, 3);
    // Rows 600..700 need the cancelled band, so the read fails.
    EXPECT_EQ(f.adapter->ReadInputPixels(rows), TWResult_Failure);
    // Events are served while waiting, so the cancel can reach the peer.
    WaitFor([&] { return f.peer.cancels != 0; }, true);
    EXPECT_EQ(f.peer.cancels.load(), 1);
    f.adapter->onFinishedRendering(1, TWResult_Aborted);
    QCoreApplication::processEvents();
    // Ending the render as aborted sends no second cancel.
    EXPECT_EQ(f.peer.cancels.load(), 1);
}

TEST(PixelTransfer, TheRendersEndKeepsACompleteTransferAndDropsAnotherRendersUnfinishedOne)
{
    for (const bool rendered : {true, false}) {
        ServerFixture f(Layer(700, 1300, 16));
        f.startServing();
        f.sendImage(700, 1300, 16);
        f.adapter->StartWholeImageRead();
        // A second start while a transfer is running starts nothing new.
        f.adapter->StartWholeImageRead(); // one transfer at a time
        TWImageBuffer band(IntRect(0, 0, 700, 200), 2, 3);
        ASSERT_EQ(f.adapter->ReadInputPixels(band), TWResult_Success);
        // When the render succeeds, the whole transfer is kept; when it fails, the unfinished
        // transfer is dropped. In both cases the read is not marked failed.
        f.adapter->onFinishedRendering(1, rendered ? TWResult_Success : TWResult_Failure);
        EXPECT_FALSE(f.adapter->ImageReadFailed()) << rendered;
        ASSERT_EQ(bool(f.adapter->CachedWholeImage()), rendered);
        const size_t asked = ServerFixture::Logged("16 ").size();
        if (rendered) {
            // 1300 rows in 500-row bands take three requests: 500, 500 and 300.
            EXPECT_EQ(asked, 3u);
            const auto& image = *f.adapter->CachedWholeImage();
            for (auto [x, y] : {std::pair{0, 0}, {699, 1299}, {350, 1000}})
                EXPECT_EQ(Sample(image, x, y, 1), PeerSample(x, y, 1, 16)) << x << "," << y;
        } else {
            // A dropped transfer may stop between bands, so fewer than three requests are allowed.
            EXPECT_LE(asked, 3u) << "stopped between bands";
        }
    }
}

TEST(PixelTransfer, ALayerUnderOneSquareTakesOneRequest)
{
    ServerFixture f(Layer(300, 200, 8));
    f.startServing();
    f.sendImage(300, 200, 8);
    ASSERT_EQ(f.adapter->GetWholeImage(), TWResult_Success);
    // 200 rows fit in one band, so a single request with reopen=1 brings the whole layer.
    EXPECT_EQ(ServerFixture::Logged("16 "), std::vector<std::string>{"16 0,0,300,200 reopen=1"});
    TWImageBuffer wide(IntRect(0, 0, 300, 200), 2, 3);
    // The host has 8-bit samples, and a 2-byte read of them is refused.
    EXPECT_EQ(f.adapter->ReadInputPixels(wide), TWResult_Failure) << "2 bytes from an 8-bit host";
}

TEST(PixelTransfer, AFailedReadLeavesNothingCachedAndEveryReaderFails)
{
    PeerOptions options = Layer(1200, 700, 8);
    // The peer refuses the second of the two bands of 700 rows.
    options.tileIndex = 2;
    options.tileCode = -1;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(1200, 700, 8);
    EXPECT_EQ(f.adapter->GetWholeImage(), TWResult_Failure);
    EXPECT_FALSE(f.adapter->CachedWholeImage());
    TWImageBuffer part(IntRect(0, 0, 10, 10), 1, 3);
    EXPECT_EQ(f.adapter->ReadInputPixels(part), TWResult_Failure);
    TWImageBuffer scaled(IntRect(0, 0, 10, 10), 1, 3);
    EXPECT_EQ(f.adapter->ReadScaledInputPixels(scaled, Vector2<int>(100, 60)), TWResult_Failure);
    // Two requests: neither later reader asks the peer again after the failure.
    EXPECT_EQ(ServerFixture::Logged("16 ").size(), 2u) << "not asked again";
}

TEST(PixelTransfer, TheHostsCancelEndsTheReadWithOneAndCancelsOnce)
{
    PeerOptions options = Layer(64, 64, 8);
    options.tileIndex = 1;
    // A 64-row layer is one band, and -128 on it ends the read as aborted.
    options.tileCode = -128;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(64, 64, 8);
    EXPECT_EQ(f.adapter->GetWholeImage(), TWResult_Aborted);
    WaitFor([&] { return f.peer.cancels != 0; }, true);
    EXPECT_EQ(f.peer.cancels.load(), 1);
}

TEST(PixelTransfer, MaskReplies)
{
    struct Case {
        const char* why;
        int depth;
        bool soft;
        // noneFrom is the band from which the peer reports no mask (0: no band does), and result
        // is the result code of the peer's mask reply.
        int noneFrom;
        int result;
        TWResult expected;
        // -2 stands for the peer's soft diagonal mask, checked point by point against PeerMask.
        int value; // at (0, 0) and (1199, 699); -1: no mask
    };
    const std::vector<Case> cases = {
        {"delivered bands are copied", 8, true, 0, 0, TWResult_Success, -2},
        {"no mask: 255 everywhere", 8, false, 0, 0, TWResult_Success, 255},
        {"no mask from the second band: the copied band is overwritten too", 8, true, 2, 0, TWResult_Success, 255},
        {"no mask at 16 bits: 32768", 16, true, 2, 0, TWResult_Success, 32768},
        {"a non-zero result is a failed read, never fully selected", 8, false, 0, -1, TWResult_Failure, -1},
    };
    for (const Case& c : cases) {
        PeerOptions options = Layer(1200, 700, c.depth);
        options.softMask = c.soft;
        options.maskNoneFrom = c.noneFrom;
        options.maskResult = c.result;
        ServerFixture f(options);
        f.startServing();
        // The final true makes the sent image carry a mask.
        f.sendImage(1200, 700, c.depth, true);
        EXPECT_EQ(f.adapter->ReadWholeMask(), c.expected) << c.why;
        const auto mask = f.adapter->GetWholeMask();
        if (c.value == -1) {
            EXPECT_FALSE(mask) << c.why;
            continue;
        }
        ASSERT_TRUE(mask) << c.why;
        for (auto [x, y] : {std::pair{0, 0}, {1199, 699}, {600, 100}}) {
            // The expected soft mask is rebuilt over the whole 1200x700 box, the same box the peer
            // serves.
            const int expected = c.value == -2 ? PeerMask(x, y, 0, 0, 1200, 700, c.depth) : c.value;
            EXPECT_EQ(Sample(*mask, x, y, 0), expected) << c.why << " at " << x << "," << y;
        }
    }
}

TEST(PixelTransfer, ATransportFailureDuringTheMaskReadGivesNoMask)
{
    ShortTimings restore;
    // A 50 ms reply period makes the missing peer fail fast instead of after the default wait.
    ProtocolTimings::Current().replyPeriodMs = 50;
    ServerFixture f(Layer(100, 100, 8));
    f.sendImage(100, 100, 8, true);
    f.pluginAlive = false; // nobody serves, and the plug-in counts as gone
    EXPECT_EQ(f.adapter->ReadWholeMask(), TWResult_Failure);
    EXPECT_FALSE(f.adapter->GetWholeMask());
    TWImageBuffer mask(IntRect(0, 0, 10, 10), 1, 1);
    // After the failed whole-mask read, a partial mask read also fails.
    EXPECT_EQ(f.adapter->ReadMaskPixels(mask.Rect(), mask), TWResult_Failure);
}

TEST(PixelTransfer, OutputTilesArePipelinedAndGrowTheBuffer)
{
    ServerFixture f(Layer(1200, 900, 8));
    f.startServing();
    f.sendImage(1200, 900, 8);
    TWImageBuffer tile(IntRect(0, 0, 500, 500), 1, 3);
    std::memset(tile.Data(), 77, static_cast<size_t>(tile.SizeInBytes()));
    // The first write goes without waiting for an acknowledgement, so it returns before the peer
    // has handled it.
    EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Success);
    TWImageBuffer big(IntRect(0, 0, 1200, 900), 1, 3); // 3.2 MB packed
    std::memset(big.Data(), 9, static_cast<size_t>(big.SizeInBytes()));
    // The second tile is larger than the first, so the output buffer grows, and the write carries
    // reopen=1 with the next buffer name.
    EXPECT_EQ(f.adapter->WriteOutputPixels(big), TWResult_Success);
    // Writes are pipelined, so the test must wait for both to be logged before checking the peer's
    // output.
    WaitFor([] { return ServerFixture::Logged("20 ").size() >= 2; });
    f.stopServing(); // the peer has handled what it logged
    const std::vector<std::string> writes = ServerFixture::Logged("20 ");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "20 0,0,500,500 reopen=0 name=OutData" + f.base() + "0");
    EXPECT_EQ(writes[1], "20 0,0,1200,900 reopen=1 name=OutData" + f.base() + "1");
    // Packed 8-bit RGB at 1200x900 is 3,240,000 bytes.
    EXPECT_EQ(f.adapter->OutputBuffer().GetSize(), 1200 * 3 * 900);
    // The last pixel's first byte being 9 shows that the whole big tile reached the peer.
    EXPECT_EQ(f.peer.output()[(size_t(899) * 1200 + 1199) * 3], 9);
}

TEST(PixelTransfer, AnUnacknowledgedWriteFailsTheNextAfterTheLimit)
{
    ShortTimings restore;
    // Each wait for an acknowledgement is cut to 20 ms, and the total allowed wait to 150 ms.
    ProtocolTimings::Current().outputAckWaitMs = 20;
    ProtocolTimings::Current().outputAckLimitMs = 150;
    PeerOptions options = Layer(64, 64, 8);
    options.noAck = true;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(64, 64, 8);
    TWImageBuffer tile(IntRect(0, 0, 64, 64), 1, 3);
    // The first write does not wait, so it succeeds even though no acknowledgement ever comes.
    EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Success);
    // The second write waits for the first write's acknowledgement, and fails once the 150 ms
    // limit passes.
    EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Failure);
}

TEST(PixelTransfer, ANonZeroAcknowledgementStopsTheRender)
{
    PeerOptions options = Layer(64, 64, 8);
    options.ackResult = -108;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(64, 64, 8);
    TWImageBuffer tile(IntRect(0, 0, 64, 64), 1, 3);
    EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Success);
    // This write waits for the first write's -108 acknowledgement, writes nothing, and still
    // reports success.
    EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Success) << "waits for the acknowledgement, writes nothing";
    // The non-zero acknowledgement is what sets the abort.
    EXPECT_TRUE(f.adapter->CheckAbort());
    EXPECT_EQ(ServerFixture::Logged("20 ").size(), 1u);
}

TEST(PixelTransfer, TheRendersEndTakesTheLastAcknowledgementAndItsResult)
{
    // The host's answer to the last tile decides a render that succeeded; and once the plug-in
    // knows the render ended, the next tick serves its next request, not a late acknowledgement.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {-1, -1}, {-128, 1}, {-108, -108}, {-12100, -108}};
    for (const auto& [acknowledgement, told] : cases) {
        PeerOptions options = Layer(64, 64, 8);
        options.ackResult = acknowledgement;
        ServerFixture f(options);
        f.startServing();
        f.sendImage(64, 64, 8);
        TWImageBuffer tile(IntRect(0, 0, 64, 64), 1, 3);
        EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Success);
        // Ending a successful render waits for the last acknowledgement and hands its result on.
        f.adapter->onFinishedRendering(1, TWResult_Success);
        WaitFor([&] { return bool(f.peer.finished); });
        ASSERT_TRUE(f.peer.finished) << acknowledgement;
        EXPECT_EQ(f.peer.result.load(), told) << acknowledgement;
        // A call made now must get its own response type, not a stale acknowledgement.
        const auto size = f.call<msgGetParametersSize, msgGetParametersSizeResponse>(msgGetParametersSize());
        EXPECT_EQ(size.selector, msgBase::kGetParametersSizeResponse) << acknowledgement;
    }
    // A render that failed keeps its own result.
    ServerFixture f(Layer(64, 64, 8));
    f.startServing();
    f.sendImage(64, 64, 8);
    TWImageBuffer tile(IntRect(0, 0, 64, 64), 1, 3);
    EXPECT_EQ(f.adapter->WriteOutputPixels(tile), TWResult_Success);
    // A render ending in TWResult_OutOfMemory tells the peer -108, even though the tile's
    // acknowledgement was 0.
    f.adapter->onFinishedRendering(1, TWResult_OutOfMemory);
    WaitFor([&] { return bool(f.peer.finished); });
    EXPECT_EQ(f.peer.result.load(), -108);
}

TEST(PixelTransfer, SingleColoursAreConvertedByThePluginOnceAndEqualSpacesNotAtAll)
{
    ServerFixture f(Layer(8, 8, 8));
    f.startServing();
    // The conversion cache is shared across adapters, so it is cleared so that earlier tests
    // cannot satisfy these lookups.
    RemoteHostAdapter::ClearColorConversionCache();
    const short in[4] = {10, 20, 30, 0};
    short out[4] = {};
    // Converting between equal spaces copies the colour and makes no "31 " request.
    f.adapter->ConvertColor(ColorSpaceRGB, in, ColorSpaceRGB, out);
    EXPECT_EQ(out[1], 20);
    EXPECT_TRUE(ServerFixture::Logged("31 ").empty());
    // The first RGB-to-Lab conversion goes to the plug-in, which answers with an L of 13 in this
    // case.
    f.adapter->ConvertColor(ColorSpaceRGB, in, ColorSpaceLab, out);
    EXPECT_EQ(out[0], 13);
    short again[4] = {};
    f.adapter->ConvertColor(ColorSpaceRGB, in, ColorSpaceLab, again);
    EXPECT_EQ(std::vector<short>(again, again + 4), std::vector<short>(out, out + 4));
    // The repeat is served from the cache: the plug-in is asked once, and the cache holds one
    // entry.
    EXPECT_EQ(ServerFixture::Logged("31 ").size(), 1u);
    EXPECT_EQ(RemoteHostAdapter::ColorConversionCacheSize(), 1);

    // On a render worker a failed link is an exception of that task, not the end of the process.
    f.stopServing();
    f.pluginAlive = false;
    // A short reply period, set on this adapter's own timings, makes the dead link fail quickly.
    f.adapter->timings().replyPeriodMs = 30;
    bool threw = false;
    std::thread worker([&] {
        try {
            short o[4];
            const short other[4] = {1, 2, 3, 4};
            // This colour differs from the cached one, so the call must go to the plug-in, and on
            // this worker thread the failure surfaces as std::runtime_error.
            f.adapter->ConvertColor(ColorSpaceRGB, other, ColorSpaceCMYK, o);
        } catch (const std::runtime_error&) {
            threw = true;
        }
    });
    worker.join();
    EXPECT_TRUE(threw);
}

TEST(PixelTransfer, ByteImagesBetweenGreyAndRGBAreConvertedHere)
{
    ServerFixture f(Layer(8, 8, 8));
    f.startServing();
    auto rgb = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(0, 0, 2, 1));
    const unsigned char pixels[6] = {10, 200, 30, 1, 2, 3};
    for (int x = 0; x < 2; ++x)
        std::memcpy(rgb->Buffer().PixelAddress(x, 0), pixels + 3 * x, 3);
    std::shared_ptr<Image<unsigned char>> image = rgb;
    // This conversion stays in the adapter and makes no "32 " request; the test expects grey
    // values of 200 and 3 for the two pixels.
    EXPECT_EQ(f.adapter->ConvertByteImageColorSpace(image, PixelOrganization(4, 1, false)), TWResult_Success);
    EXPECT_EQ(image->Buffer().PixelAddress(0, 0)[0], 200);
    EXPECT_EQ(image->Buffer().PixelAddress(1, 0)[0], 3);
    std::shared_ptr<Image<unsigned char>> back = image;
    // The way back to RGB is also local, and it puts 200 in the third channel of the first pixel.
    EXPECT_EQ(f.adapter->ConvertByteImageColorSpace(back, PixelOrganization::RGB()), TWResult_Success);
    EXPECT_EQ(back->Buffer().PixelAddress(0, 0)[2], 200);
    EXPECT_TRUE(ServerFixture::Logged("32 ").empty());
}

TEST(PixelTransfer, OtherByteConversionsGoToThePluginAndReplaceTheImageOnlyOnSuccess)
{
    for (int code : {-1, 0}) {
        PeerOptions options = Layer(8, 8, 8);
        options.convertResult = code;
        ServerFixture f(options);
        f.startServing();
        auto rgb = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(0, 0, 3, 2));
        std::memset(rgb->Buffer().Data(), 40, static_cast<size_t>(rgb->Buffer().SizeInBytes()));
        std::shared_ptr<Image<unsigned char>> image = rgb;
        // This target space is not converted locally, so it goes to the plug-in as one "32 "
        // request.
        const TWResult result = f.adapter->ConvertByteImageColorSpace(image, PixelOrganization(3, 3, false));
        EXPECT_EQ(ServerFixture::Logged("32 ").size(), 1u);
        if (code == 0) {
            EXPECT_EQ(result, TWResult_Success);
            // On success the adapter swaps in a new image carrying the plug-in's pixels, with
            // colour space 3.
            EXPECT_NE(image, rgb);
            EXPECT_EQ(image->Organization().colorSpace, 3);
            EXPECT_EQ(image->Buffer().PixelAddress(2, 1)[2], 215);
        } else {
            EXPECT_EQ(result, TWResult_Failure);
            // On failure the pointer still holds the caller's original image.
            EXPECT_EQ(image, rgb) << "the caller keeps its image";
        }
    }
}

TEST(PixelTransfer, ColourCorrectionPlacesTheImageAtNonNegativeCoordinates)
{
    ServerFixture f(Layer(8, 8, 8));
    f.startServing();
    Image<unsigned char> image(PixelOrganization::RGB(), IntRect(0, 0, 2, 2));
    std::memset(image.Buffer().Data(), 0, static_cast<size_t>(image.Buffer().SizeInBytes()));
    image.Buffer().PixelAddress(1, 1)[0] = 50; // red
    std::vector<unsigned char> display(2 * 2 * 4, 0);
    // A negative origin coordinate is sent as 0: (-5, 7) goes as 0,7 and (3, -1) as 3,0. A null
    // display buffer makes the correction in place.
    f.adapter->ColorCorrect(&image, QPoint(-5, 7), display.data());
    f.adapter->ColorCorrect(&image, QPoint(3, -1), nullptr);
    EXPECT_EQ(ServerFixture::Logged("34 "), (std::vector<std::string>{"34 0,7 in-place=0", "34 3,0 in-place=1"}));
    // Pixel (1, 1) is at byte (1*2+1)*4 of the 4-byte display pixels, and the red value 50 lands
    // at offset 2.
    EXPECT_EQ(display[(1 * 2 + 1) * 4 + 2], 50) << "red in the third byte of the display pixel";
    // The fourth byte of a display pixel comes out as 255.
    EXPECT_EQ(display[3], 255);
}

TEST(PixelTransfer, ScaledMaskAndPyramidReadsComeFromTheCaches)
{
    PeerOptions options = Layer(800, 600, 16);
    options.softMask = true;
    ServerFixture f(options);
    f.startServing();
    f.sendImage(800, 600, 16, true);
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 400, 300));
    // A half-size scaled mask read fetches the whole mask once and scales it from the cache.
    ASSERT_EQ(f.adapter->ReadScaledMaskPixels(mask, Vector2<int>(400, 300)), TWResult_Success);
    // The soft selection rises from the top-left to the bottom-right corner (8-bit, halved).
    EXPECT_LE(mask.Buffer().PixelAddress(0, 0)[0], 2);
    EXPECT_GE(mask.Buffer().PixelAddress(399, 299)[0], 250);
    EXPECT_NEAR(mask.Buffer().PixelAddress(200, 150)[0], 127, 3);

    // SetCurrentImage with true reads the layer and builds the pyramid, which completes while
    // events are served.
    ASSERT_TRUE(f.adapter->SetCurrentImage(1, true)); // reads the image, builds the pyramid
    WaitFor([&] { return f.adapter->Pyramid().IsComplete(); }, true);
    ASSERT_TRUE(f.adapter->Pyramid().IsComplete());
    Image<unsigned char> preview(PixelOrganization::RGB(), IntRect(0, 0, 200, 150));
    // With true the preview comes from the pyramid; with false it is resampled straight from the
    // cached layer.
    EXPECT_EQ(f.adapter->ReadScaledInputPixels(preview, Vector2<int>(200, 150), true), TWResult_Success);
    Image<unsigned char> direct(PixelOrganization::RGB(), IntRect(0, 0, 200, 150));
    EXPECT_EQ(f.adapter->ReadScaledInputPixels(direct, Vector2<int>(200, 150), false), TWResult_Success);
    // Both are the layer at a quarter of its size (the pattern is noisy, so the two resampling
    // routes agree in their mean, not pixel for pixel).
    double meanPreview = 0, meanDirect = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            meanPreview += preview.Buffer().PixelAddress(x, y)[1];
            meanDirect += direct.Buffer().PixelAddress(x, y)[1];
        }
    // The lower bound rules out an all-dark result, which would make the ratio check meaningless.
    EXPECT_GT(meanDirect, 200 * 150 * 20.0);
    EXPECT_NEAR(meanPreview / meanDirect, 1.0, 0.03);
    // 600 rows make two 500-row band requests: the layer and the mask are each read in full only
    // once, and every scaled read uses those caches.
    EXPECT_EQ(ServerFixture::Logged("16 ").size(), 2u) << "one read of the whole layer";
    EXPECT_EQ(ServerFixture::Logged("18 ").size(), 2u) << "one read of the whole mask";
}

TEST(PixelTransfer, NoCallReachesThePluginBetweenTheWindowsOutcomeAndTheNextRender)
{
    // After OK, Cancel or the end of a render the plug-in waits for the adapter and serves
    // nothing: a call then (a preset thumbnail finishing late) would wait for ever.
    for (int outcome : {5, 6, 24}) {
        ServerFixture f(Layer(300, 200, 8));
        f.startServing();
        f.sendImage(300, 200, 8);
        RemoteHostAdapter::ClearColorConversionCache();
        // The colour-conversion cache was cleared, so ConvertColor below cannot be answered
        // without the plug-in.
        EXPECT_TRUE(f.adapter->PluginServing());
        if (outcome == 5)
            f.adapter->onOK();
        else if (outcome == 6)
            f.adapter->onCancel();
        else
            f.adapter->onFinishedRendering(1, 0);
        // Each outcome (OK, Cancel, or the end of a render) stops the plug-in serving.
        EXPECT_FALSE(f.adapter->PluginServing()) << outcome;

        Image<unsigned char> image(PixelOrganization::RGB(), IntRect(0, 0, 2, 2));
        std::memset(image.Buffer().Data(), 7, static_cast<size_t>(image.Buffer().SizeInBytes()));
        std::vector<unsigned char> display(2 * 2 * 4, 255);
        // While the plug-in is not serving, neither call reaches it: the image and the display
        // buffer stay as they were.
        f.adapter->ColorCorrect(&image, QPoint(0, 0), display.data());
        f.adapter->ColorCorrect(&image, QPoint(0, 0), nullptr);
        EXPECT_EQ(image.Buffer().PixelAddress(1, 1)[0], 7) << "left as it was";
        EXPECT_EQ(display[0], 255);
        const short in[4] = {10, 20, 30, 0};
        short out[4] = {};
        // Colour conversion that needs the plug-in throws, and a whole-image read fails, with no
        // request logged.
        EXPECT_THROW(f.adapter->ConvertColor(ColorSpaceRGB, in, ColorSpaceLab, out), std::runtime_error);
        EXPECT_EQ(f.adapter->GetWholeImage(), TWResult_Failure);
        EXPECT_TRUE(ServerFixture::Logged("34 ").empty()) << outcome;
        EXPECT_TRUE(ServerFixture::Logged("31 ").empty()) << outcome;
        EXPECT_TRUE(ServerFixture::Logged("16 ").empty()) << outcome;

        // The next render (23) makes it serve again; a new image is read afresh.
        f.deliver(msgRenderAll());
        EXPECT_TRUE(f.adapter->PluginServing());
        // The new image, with id 2, is read afresh rather than from any earlier cache.
        f.sendImage(300, 200, 8, false, 2);
        ASSERT_TRUE(f.adapter->SetCurrentImage(2, false));
        EXPECT_EQ(f.adapter->GetWholeImage(), TWResult_Success) << outcome;
        f.adapter->ColorCorrect(&image, QPoint(0, 0), nullptr);
        // Once the plug-in is serving again, colour correction reaches it once more.
        EXPECT_EQ(ServerFixture::Logged("34 ").size(), 1u) << outcome;
    }
}
