// Preview tiles: geometry rules, the render record, the pass's endings (done, failed, abandoned,
// cancelled), display pixmaps and the buffer helpers.

#include "PreviewFakes.h"

#include "preview/OnlyOnce.h"
#include "preview/PreviewImageConversion.h"
#include "preview/PreviewTile.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace previewfake;

namespace {

// A 300 x 200 RGB pattern image behind a fake adapter, with a context built on that adapter. The
// adapter is declared before the context, so it is already constructed when `context(&adapter)`
// runs; swapping the two declarations would hand the context an unbuilt adapter.
struct TileFixture : ::testing::Test
{
    TileFixture() : adapter(PatternImage(PixelOrganization::RGB(), 300, 200)), context(&adapter) {}

    // Geometry of a view showing the whole image at zoom z (the image fits the viewport).
    static void Show(PreviewTile& tile, double z)
    {
        // The whole image is the visible scene area, and the preview is the size
        // `CalculatePreviewSize` gives for zoom z. In the cases below, zoom 0.5 gives 150 x 100
        // and zoom 2 gives 600 x 400.
        const Vector2<int> p = PreviewTile::CalculatePreviewSize(z);
        tile.SetGeometryParameters(QRectF(0, 0, 300, 200), QRectF(0, 0, p.x, p.y), p, z);
    }

    FakeAdapter adapter;
    FakeContext context;
};

// Target and source are the preview divided by the divisor, truncated, and never smaller than 1 x
// 1. For example, reduction 3 at zoom 0.5 gives preview 150 x 100, so the target is 150/3 = 50 by
// 100/3 = 33.3, which truncates to 33. At zoom 0.01 the preview is 3 x 2, whose third (1 x 0) is
// raised to 1 x 1.
TEST_F(TileFixture, RectanglesFollowTheDivisorAndZoom)
{
    struct Case
    {
        double reduction;
        double zoom;
        IntRect target, preview, source;
        const char* why;
    } cases[] = {
        {1.0, 2.0, {0, 0, 300, 200}, {0, 0, 600, 400}, {0, 0, 300, 200}, "zoomed in: rendered at 1:1"},
        {3.0, 2.0, {0, 0, 300, 200}, {0, 0, 600, 400}, {0, 0, 300, 200}, "zoom 2 gives divisor 1 to the low tile"},
        {1.0, 1.0, {0, 0, 300, 200}, {0, 0, 300, 200}, {0, 0, 300, 200}, "zoom 1 is not zoomed in"},
        {3.0, 1.0, {0, 0, 100, 66}, {0, 0, 300, 200}, {0, 0, 100, 66}, "a third, truncated"},
        {3.0, 0.5, {0, 0, 50, 33}, {0, 0, 150, 100}, {0, 0, 50, 33}, "a third of the zoomed size"},
        {3.0, 0.01, {0, 0, 1, 1}, {0, 0, 3, 2}, {0, 0, 1, 1}, "preview below the divisor: 1 x 1"},
    };
    for (const Case& c : cases) {
        PreviewTile tile(c.reduction, TWImageUtils::Tent);
        Show(tile, c.zoom);
        EXPECT_EQ(tile.TargetRect(), c.target) << c.why;
        EXPECT_EQ(tile.PreviewRect(), c.preview) << c.why;
        EXPECT_EQ(tile.SourceRect(), c.source) << c.why;
        // At zoom 2 or more every tile uses divisor 1. Below that, the divisor is the tile's
        // reduction as an integer.
        EXPECT_EQ(tile.Divisor(), c.zoom >= 2.0 ? 1 : int(c.reduction)) << c.why;
    }
}

// On a screen of a higher device pixel ratio the reduced pass renders no more pixels than at ratio
// 1 (its divisor grows with the ratio, rounded up), while the full pass and the preview rectangle
// of both stay in device pixels; the reduced pass's processing area and scale follow its target.
TEST_F(TileFixture, ReducedPassKeepsItsPixelCountAtHigherDevicePixelRatios)
{
    context.UseStages({StageKind::Invert});
    // In each row the divisor matches the reduction times the ratio, rounded up: 3 x 1.25 = 3.75
    // gives 4, and 3 x 1.5 = 4.5 gives 5. The target is then 300/4 = 75 by 200/4 = 50. At zoom 0.5
    // and ratio 2, the 150 x 100 preview over 6 gives 25 by 16.7, truncated to 16.
    struct Case
    {
        double reduction, zoom, ratio;
        int divisor;
        IntRect target;
    } cases[] = {
        {3.0, 1.0, 1.0, 3, {0, 0, 100, 66}},
        {3.0, 1.0, 2.0, 6, {0, 0, 50, 33}},
        {3.0, 0.5, 2.0, 6, {0, 0, 25, 16}},
        {3.0, 1.0, 1.25, 4, {0, 0, 75, 50}},
        {3.0, 1.0, 1.5, 5, {0, 0, 60, 40}},
        {3.0, 2.0, 2.0, 1, {0, 0, 300, 200}}, // zoom 2 or more: no reduced pass
        {1.0, 1.0, 2.0, 1, {0, 0, 300, 200}},
        {1.0, 0.5, 2.0, 1, {0, 0, 150, 100}},
    };
    for (const Case& c : cases) {
        context.log.records.clear();
        PreviewTile tile(c.reduction, TWImageUtils::Tent);
        const Vector2<int> p = PreviewTile::CalculatePreviewSize(c.zoom);
        // The fifth argument is the device pixel ratio. The other rows leave it at the default
        // that ratio 1 behaves like.
        tile.SetGeometryParameters(QRectF(0, 0, 300, 200), QRectF(0, 0, p.x, p.y), p, c.zoom, c.ratio);
        const std::string why = "reduction " + std::to_string(c.reduction) + ", zoom " + std::to_string(c.zoom)
                                + ", ratio " + std::to_string(c.ratio);
        EXPECT_EQ(tile.Divisor(), c.divisor) << why;
        EXPECT_EQ(tile.TargetRect(), c.target) << why;
        EXPECT_EQ(tile.PreviewRect(), IntRect(0, 0, p.x, p.y)) << why;
        // Zoom 2 or more has no reduced pass to check, so only the rectangles above are tested.
        if (c.zoom >= 2.0)
            continue;
        tile.LoadImageIfNeeded();
        ASSERT_TRUE(tile.StartProcessing()) << why;
        ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); })) << why;
        ASSERT_EQ(context.log.records.size(), 1u) << why;
        const RenderParameters<unsigned char>& r = context.log.records[0];
        EXPECT_EQ(r.scaledSelectionArea, c.target) << why;
        // The recorded inverse scale is the larger of the two image-to-target ratios. With target
        // 75 x 50 both ratios are 4. With target 100 x 66 they are 3 and 3.03, and 3.03 wins.
        EXPECT_DOUBLE_EQ(r.inverseScale, std::max(300.0 / c.target.Width(), 200.0 / c.target.Height())) << why;
        // The display pixmap covers the preview in device pixels, whatever the pass rendered.
        QPixmap* pixmap = tile.GetProcessedPixmap(QPoint());
        ASSERT_NE(pixmap, nullptr) << why;
        EXPECT_EQ(pixmap->size(), QSize(p.x, p.y)) << why;
        // The pixmap is sized in device pixels (the preview size p) and carries the ratio, so it
        // covers the same logical area whatever divisor the pass used.
        EXPECT_EQ(pixmap->devicePixelRatio(), c.ratio) << why;
    }
}

// The expected rectangle is the visible area divided by the divisor, with each side pushed out by
// one pixel. For example, left 30/3 = 10 becomes 9 and bottom 60/3 = 20 becomes 21.
TEST_F(TileFixture, VisibleTargetRectIsTheVisibleAreaInTargetPixelsGrownByOne)
{
    PreviewTile low(3.0, TWImageUtils::Tent);
    low.SetGeometryParameters(QRectF(30, 10, 100, 50), QRectF(30.4, 10, 100, 50), Vector2<int>(300, 200), 1.0);
    ASSERT_TRUE(low.LoadImageIfNeeded());
    EXPECT_EQ(low.VisibleTargetRect(), IntRect(9, 2, 44, 21));

    // Zoomed in, the visible scene area is used (the target has the unzoomed scale), clipped.
    PreviewTile full(1.0, TWImageUtils::NearestNeighborShift);
    // At zoom 2 the visible scene rectangle 250..300 by 5..45 is already at target scale. Grown by
    // one it is 249..301 by 4..46, and the right edge is clipped to the target width 300, which is
    // the 600-pixel preview halved.
    full.SetGeometryParameters(QRectF(250, 5, 50, 40), QRectF(500, 10, 100, 80), Vector2<int>(600, 400), 2.0);
    ASSERT_TRUE(full.LoadImageIfNeeded());
    EXPECT_EQ(full.VisibleTargetRect(), IntRect(249, 4, 300, 46));
    // The geometry is unchanged since the last load, so the source is not stale and the call reads
    // nothing and returns false.
    EXPECT_FALSE(full.LoadImageIfNeeded()) << "nothing stale: no second read";
}

// The processing area is the 30..250 by 20..170 selection divided by the inverse scale. For
// reduction 3 at zoom 0.5 the target is 50 x 33, so the inverse scale is max(6, 200/33 = 6.06).
// Then 30/6.06 = 4.95, 20/6.06 = 3.3, 250/6.06 = 41.25 and 170/6.06 = 28.05, which gives (5, 3,
// 41, 28). These values match rounding each edge to the nearest pixel.
TEST_F(TileFixture, RecordAndProcessingAreaOfAPass)
{
    adapter.selection = IntRect(30, 20, 250, 170);
    context.UseStages({StageKind::Invert});
    struct Case
    {
        double reduction, zoom;
        IntRect processing;
        double inverseScale;
        PreviewParameters::PreviewMode mode;
    } cases[] = {
        {3.0, 0.5, {5, 3, 41, 28}, 6.0606060606060606, PreviewParameters::PreviewReducedPass},
        {1.0, 0.5, {15, 10, 125, 85}, 2.0, PreviewParameters::PreviewFullPass},
        {1.0, 2.0, {30, 20, 250, 170}, 1.0, PreviewParameters::PreviewFullPass},
    };
    for (const Case& c : cases) {
        context.log.records.clear();
        PreviewTile tile(c.reduction, TWImageUtils::Tent);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        Show(tile, c.zoom);
        tile.LoadImageIfNeeded();
        ASSERT_TRUE(tile.StartProcessing());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
        EXPECT_EQ(done.count(), 1);
        ASSERT_EQ(context.log.records.size(), 1u);
        const RenderParameters<unsigned char>& r = context.log.records[0];
        // For the full tile at zoom 0.5 the inverse scale is 2, so the selection halves to (15,
        // 10, 125, 85). At zoom 2 the divisor is 1 and the scale is 1, so the selection is used
        // unchanged.
        EXPECT_EQ(r.scaledSelectionArea, c.processing) << c.zoom;
        EXPECT_DOUBLE_EQ(r.inverseScale, c.inverseScale) << c.zoom;
        EXPECT_EQ(r.previewMode, c.mode);
        // The layer and output rectangles of the record are the tile's own source and target
        // rectangles. The unscaled layer and selection areas stay in image pixels.
        EXPECT_EQ(r.scaledLayerArea, tile.SourceRect());
        EXPECT_EQ(r.outputBounds, tile.TargetRect());
        EXPECT_EQ(r.imageIndex, 7);
        EXPECT_EQ(r.randomSeed, 4321);
        EXPECT_TRUE(r.outputOnNewLayerAvailable);
        EXPECT_TRUE(r.preview);
        EXPECT_EQ(r.layerArea, IntRect(0, 0, 300, 200));
        EXPECT_EQ(r.selectionArea, adapter.selection);
    }
}

// Selection 100..200 by 50..150, with the right and bottom edges exclusive. So (199, 149) is its
// last pixel and must be inverted, while (10, 10) and (250, 60) lie outside it and must equal the
// source.
TEST_F(TileFixture, FinishedPassHoldsTheOutputOverTheVisibleSourceOutsideTheSelection)
{
    adapter.selection = IntRect(100, 50, 200, 150);
    context.UseStages({StageKind::Invert});
    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    Show(tile, 1.0);
    tile.LoadImageIfNeeded();
    // No pass has finished yet, so there is no processed pixmap to show.
    EXPECT_EQ(tile.GetProcessedPixmap(QPoint()), nullptr) << "stale until a pass finished";
    tile.StartProcessing();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
    const Image<unsigned char>& processed = *tile.ProcessedImage();
    EXPECT_EQ(processed.Rect(), IntRect(0, 0, 300, 200));
    for (Vector2<int> p : {Vector2<int>(120, 60), Vector2<int>(199, 149), Vector2<int>(10, 10), Vector2<int>(250, 60)}) {
        const bool inside = adapter.selection.Contains(p);
        for (int c = 0; c < 3; ++c) {
            const int v = adapter.source->PixelAddress(p.x, p.y)[c];
            EXPECT_EQ(processed.PixelAddress(p.x, p.y)[c], inside ? 255 - v : v) << p.x << "," << p.y;
        }
    }
    EXPECT_NE(tile.GetProcessedPixmap(QPoint()), nullptr);
}

// A stage whose input lies inside the source the tile holds reads it where it is: each stage's
// input is a view of the source's memory (no copy of it on the GUI thread), and the source is
// left as it was read.
TEST_F(TileFixture, StagesReadTheHeldSourceInPlace)
{
    // Two stages both take their input from the held source. The checks below require each input's
    // data pointer to be the source's own pixel address at the input's top-left corner, so the
    // input shares memory with the source rather than being a copy.
    context.UseStages({StageKind::Invert, StageKind::Invert});
    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    Show(tile, 1.0);
    tile.LoadImageIfNeeded();
    ASSERT_TRUE(tile.StartProcessing());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
    ASSERT_EQ(context.log.records.size(), 2u);
    ASSERT_TRUE(tile.SourceImage());
    const Image<unsigned char>& source = *tile.SourceImage();
    for (const RenderParameters<unsigned char>& r : context.log.records) {
        ASSERT_TRUE(r.inputImage);
        const IntRect in = r.inputImage->Rect();
        ASSERT_TRUE(in.EnclosedBy(source.Rect()));
        EXPECT_EQ(r.inputImage->Data(), source.PixelAddress(in.left, in.top)) << "a copy of the source";
    }
    // A stage writing into its input view would change these source pixels. Sampling a corner, the
    // centre and the far corner checks that the source still equals the image.
    for (Vector2<int> p : {Vector2<int>(0, 0), Vector2<int>(150, 100), Vector2<int>(299, 199)})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(source.PixelAddress(p.x, p.y)[c], adapter.source->PixelAddress(p.x, p.y)[c]);
    const Image<unsigned char>& processed = *tile.ProcessedImage();
    // Two inverts chained over one buffer would give back the source. A single inversion here
    // shows that the last stage read the untouched source.
    EXPECT_EQ(processed.PixelAddress(150, 100)[0], 255 - adapter.source->PixelAddress(150, 100)[0])
        << "the last stage's output, from the untouched source";
}

// With a selection mask: the host's 16-bit whole mask is converted to 8 bits once, and the scaled
// mask covers the processing area.
TEST_F(TileFixture, MaskOfAPass)
{
    // The mask is 2 bytes per pixel with one channel, filled with 16384 over the selection. The
    // test writes it as unsigned short through the byte address.
    adapter.selection = IntRect(30, 20, 250, 170);
    adapter.mask = std::make_shared<TWImageBuffer>(adapter.selection, 2, 1);
    for (int y = 20; y < 170; ++y)
        for (int x = 30; x < 250; ++x)
            reinterpret_cast<unsigned short*>(adapter.mask->PixelAddress(x, y))[0] = 16384;
    context.UseStages({StageKind::Invert});
    PreviewTile tile(3.0, TWImageUtils::Tent);
    Show(tile, 0.5);
    tile.LoadImageIfNeeded();
    ASSERT_TRUE(tile.StartProcessing());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
    ASSERT_EQ(context.log.records.size(), 1u);
    const RenderParameters<unsigned char>& r = context.log.records[0];
    ASSERT_NE(r.scaledMask, nullptr);
    // Same selection, reduction and zoom as the first row of the record test, so the scaled mask
    // covers the same processing area (5, 3, 41, 28). The adapter logs that area as its only mask
    // read.
    EXPECT_EQ(r.scaledMask->Rect(), IntRect(5, 3, 41, 28));
    EXPECT_EQ(adapter.maskReads, std::vector<IntRect>{IntRect(5, 3, 41, 28)});
    ASSERT_NE(r.unscaledMask, nullptr);
    EXPECT_EQ(r.unscaledMask->Rect(), adapter.selection);
    // The 16-bit to 8-bit conversion rounds v * 255 / 32768: (16384 * 255 + 16384) >> 15 = 4194304
    // >> 15 = 128.
    EXPECT_EQ(*r.unscaledMask->PixelAddress(100, 100), (16384 * 255 + 16384) >> 15);

    // The next pass over the same processing area reads no mask again.
    tile.StartProcessing();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
    // The second pass has the same processing area, so the mask read stays at one.
    EXPECT_EQ(adapter.maskReads.size(), 1u);
}

// Only the two results below have a message. Every other code checked gives an empty one.
TEST(PreviewErrorExceptionTest, MessagesByResult)
{
    EXPECT_EQ(PreviewErrorException(TWResult_OutOfMemory).Message(),
              "The filter ran out of available memory while rendering the preview image.");
    EXPECT_EQ(PreviewErrorException(TWResult_Failure).Message(),
              "A general error occurred during previewing.  Restarting the application may fix the problem.");
    for (int code : {0, 1, -2, 5})
        EXPECT_TRUE(PreviewErrorException(TWResult(code)).Message().isEmpty()) << code;
}

// Cancel on an idle tile reports success. A start while a pass runs is refused; it sets the abort
// flag to 1 and cancels the running future. The cancelled pass then ends without `processDone`.
TEST_F(TileFixture, StartWhileRunningIsRefusedAndCancelsThePass)
{
    context.UseStages({StageKind::Latched});
    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    Show(tile, 1.0);
    EXPECT_TRUE(tile.Cancel()) << "idle: nothing to cancel";
    tile.LoadImageIfNeeded();
    ASSERT_TRUE(tile.StartProcessing());
    EXPECT_TRUE(tile.isRunning());
    EXPECT_FALSE(tile.StartProcessing());
    EXPECT_EQ(tile.AbortFlag(), 1);
    EXPECT_TRUE(tile.Future().isCanceled());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
    EXPECT_EQ(done.count(), 0);
}

// How a pass ends when the geometry moves: during a stage it is cancelled silently; after a
// stage's run ended but before its finished() arrived, a stage left means the cycle must run
// again, and no stage left means the pass ends without an image.
TEST_F(TileFixture, GeometryChangeUnderAPass)
{
    // `afterRunEnded` chooses whether the geometry changes while the latched first stage is still
    // blocked, or after its run has returned. The number of stages decides whether a stage is left
    // to run after that.
    struct Case
    {
        bool afterRunEnded;
        int stages;
        int reruns;
        const char* why;
    } cases[] = {
        {false, 2, 0, "during the stage: cancelled, silent"},
        {true, 2, 1, "between stages: rerun"},
        {true, 1, 0, "after the last stage: silent"},
    };
    for (const Case& c : cases) {
        if (c.stages == 2)
            context.UseStages({StageKind::Latched, StageKind::Invert});
        else
            context.UseStages({StageKind::Latched});
        // Each case starts with the latch closed, so the first stage stays inside its run until
        // the test opens it.
        context.latch.open = false;
        PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
        QSignalSpy error(&tile, &PreviewTile::renderingError);
        Show(tile, 1.0);
        tile.LoadImageIfNeeded();
        tile.StartProcessing();
        if (c.afterRunEnded) {
            context.latch.Open();
            QFuture<TWResult> run = tile.Future();
            // Waiting on the future without processing events lets the run end while its
            // `finished()` notice is still queued. The geometry change below then lands in exactly
            // that gap.
            run.waitForFinished(); // no events: finished() has not reached the tile yet
            Show(tile, 1.0);
        } else {
            Show(tile, 1.0);
            context.latch.Open();
        }
        ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); })) << c.why;
        // This extra event round delivers any signal queued when the tile stopped running, so the
        // counts below include it.
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), 0) << c.why;
        EXPECT_EQ(error.count(), 0) << c.why;
        EXPECT_EQ(rerun.count(), c.reruns) << c.why;
    }
}

// Every stage's result is examined: a failed first stage ends the pass with one report and never
// starts the second stage over its unwritten pixels.
TEST_F(TileFixture, FailedStageEndsThePassOnce)
{
    // Each failing kind is placed first and then last. `divideCalls` counts stage runs, so a
    // failing first stage must stop at 1 and a failing last stage reaches 2.
    struct Case
    {
        StageKind first;
        const char* message; // null: ends silently
    } cases[] = {
        {StageKind::OutOfMemory, "The filter ran out of available memory while rendering the preview image."},
        {StageKind::Failure, "A general error occurred during previewing.  Restarting the application may fix the problem."},
        {StageKind::AbortUncancelled, nullptr},
    };
    for (const Case& c : cases) {
        for (bool last : {false, true}) {
            if (last)
                context.UseStages({StageKind::Invert, c.first});
            else
                context.UseStages({c.first, StageKind::Invert});
            context.log.divideCalls = 0;
            PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
            QSignalSpy done(&tile, &PreviewTile::processDone);
            QSignalSpy error(&tile, &PreviewTile::renderingError);
            Show(tile, 1.0);
            tile.LoadImageIfNeeded();
            tile.StartProcessing();
            ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(done.count(), 0);
            EXPECT_EQ(context.log.divideCalls.load(), last ? 2 : 1) << "no stage after a failed one";
            // `AbortUncancelled` ends the pass with no report, while the other two kinds report
            // exactly once with their message.
            ASSERT_EQ(error.count(), c.message ? 1 : 0);
            if (c.message) {
                EXPECT_EQ(error[0][0].value<PreviewErrorException>().Message(), c.message);
            }
            // No failed pass leaves a usable image, so the processed image stays stale.
            EXPECT_TRUE(tile.ProcessedStale());
        }
    }
}

// A read skipped inside another guarded read leaves the source stale; a pass must not start over
// it: the cycle runs again instead.
TEST_F(TileFixture, SkippedNestedReadNeverRendersAStaleSource)
{
    // The outer tile's read calls `duringRead`, which loads the inner tile once from inside that
    // read. The `nested` flag keeps the inner load from re-entering the callback.
    context.UseStages({StageKind::Invert});
    PreviewTile outer(3.0, TWImageUtils::Tent);
    PreviewTile inner(1.0, TWImageUtils::NearestNeighborShift);
    Show(outer, 1.0);
    Show(inner, 1.0);
    bool innerLoaded = false;
    bool nested = true;
    adapter.duringRead = [&] {
        if (nested) {
            nested = false;
            innerLoaded = inner.LoadImageIfNeeded();
        }
    };
    ASSERT_TRUE(outer.LoadImageIfNeeded());
    // The inner read was skipped inside the outer guarded read, yet it still answered true while
    // leaving its source stale. After the outer read the guard count is back to 0.
    EXPECT_TRUE(innerLoaded) << "a skipped read still answers true";
    EXPECT_TRUE(inner.SourceStale());
    EXPECT_EQ(OnlyOnce::Count(), 0);

    QSignalSpy rerun(&inner, &PreviewTile::forcePipelineRerun);
    QSignalSpy done(&inner, &PreviewTile::processDone);
    context.log.divideCalls = 0;
    // Starting a pass over the stale source emits one rerun request and runs no stage, so
    // `divideCalls` stays 0 and the tile is not running.
    inner.StartProcessing();
    EXPECT_EQ(rerun.count(), 1);
    EXPECT_EQ(context.log.divideCalls.load(), 0);
    EXPECT_FALSE(inner.isRunning());

    // The next load reads it.
    EXPECT_TRUE(inner.LoadImageIfNeeded());
    EXPECT_FALSE(inner.SourceStale());
}

TEST_F(TileFixture, HostReadFailuresBecomeExceptions)
{
    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    Show(tile, 1.0);
    // Each scripted host result must become its own exception type: out of memory becomes
    // `std::bad_alloc`, aborted becomes `RenderAbortException`, and any other failing code becomes
    // `RenderException`.
    adapter.scriptedReads = {TWResult_OutOfMemory};
    EXPECT_THROW(tile.LoadImageIfNeeded(), std::bad_alloc);
    adapter.scriptedReads = {TWResult_Aborted};
    EXPECT_THROW(tile.LoadImageIfNeeded(), RenderAbortException);
    adapter.scriptedReads = {TWResult(-43)};
    EXPECT_THROW(tile.LoadImageIfNeeded(), RenderException);
    // After three throws the guard count is 0 again and the source remains stale, so the next load
    // will read.
    EXPECT_EQ(OnlyOnce::Count(), 0) << "the guard is restored after a throw";
    EXPECT_TRUE(tile.SourceStale());
}

// The display path: 4-byte pixels when the host image has opacity or is grey or CMYK, else the
// scratch image corrected in place and shown as RGB888.
TEST(PreviewTileDisplay, PixmapPathByOrganisation)
{
    // `display` is the flag the adapter recorded on its one color-correction call: false for plain
    // RGB, true for RGBA, grey and the 4-channel organisation.
    struct Case
    {
        PixelOrganization organization;
        bool display;
    } cases[] = {
        {PixelOrganization::RGB(), false},
        {PixelOrganization::RGBA(), true},
        {PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false), true},
        {PixelOrganization(2, 4, false), true},
    };
    for (const Case& c : cases) {
        FakeAdapter adapter(PatternImage(c.organization, 60, 40));
        FakeContext context(&adapter);
        PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
        tile.SetGeometryParameters(QRectF(0, 0, 60, 40), QRectF(0, 0, 60, 40), Vector2<int>(60, 40), 1.0);
        const QPixmap* pixmap = tile.GetUnprocessedPixmap(QPoint());
        ASSERT_NE(pixmap, nullptr);
        ASSERT_EQ(pixmap->size(), QSize(60, 40));
        ASSERT_EQ(adapter.colorCorrectWithDisplay.size(), 1u);
        EXPECT_EQ(adapter.colorCorrectWithDisplay[0], c.display) << c.organization.colorChannels;
        // Qt converts the pixmap: compare with a tolerance of one level.
        const QImage shown = pixmap->toImage().convertToFormat(QImage::Format_RGB32);
        const unsigned char* p = adapter.source->PixelAddress(17, 23);
        // A one-channel image is shown with all three display channels taken from its single
        // sample.
        const bool grey = c.organization.colorChannels == 1;
        const QRgb rgb = shown.pixel(17, 23);
        EXPECT_NEAR(qRed(rgb), p[0], 1);
        EXPECT_NEAR(qGreen(rgb), grey ? p[0] : p[1], 1);
        EXPECT_NEAR(qBlue(rgb), grey ? p[0] : p[2], 1);
    }
}

// The first call allocates a 10 x 8 RGB image and marks its first byte so that the reuse below can
// be seen.
TEST(PreviewImageHelpers, AllocateImageIfNecessary)
{
    std::shared_ptr<Image<unsigned char>> image;
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect(0, 0, 10, 8));
    ASSERT_TRUE(image);
    image->PixelAddress(0, 0)[0] = 77;
    const unsigned char* memory = image->Data();

    // The same 10 x 8 size at another place keeps the memory and only moves the rectangle. The
    // byte written at (0, 0) is therefore now read at the new top-left corner (5, 6).
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect(5, 6, 15, 14));
    EXPECT_EQ(image->Data(), memory) << "same size elsewhere: same memory";
    EXPECT_EQ(image->Rect(), IntRect(5, 6, 15, 14));
    EXPECT_EQ(image->PixelAddress(5, 6)[0], 77) << "the pixels stay";

    // A different size gives an image with the new rectangle, and an empty rectangle leaves the
    // pointer empty.
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect(0, 0, 11, 8));
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 11, 8));
    PreviewTile::AllocateImageIfNecessary(image, PixelOrganization::RGB(), IntRect());
    EXPECT_FALSE(image);
}

TEST(PreviewImageHelpers, MaskConversionForPreview)
{
    const PixelOrganization grey(PixelOrganization::kColorSpaceGray, 1, false);
    const IntRect rect(0, 0, 6, 1);
    auto wide = std::make_shared<TWImageBuffer>(rect, 2, 1);
    // Through (v * 255 + 16384) >> 15: 0 and 1 give 0, 64 gives 32704 >> 15 = 0, 128 gives 1,
    // 16384 gives 128 and 32768 gives 255. The narrow buffer starts at x = 1, so the value at x =
    // 0 is never checked.
    const unsigned short values[] = {0, 1, 64, 128, 16384, 32768};
    for (int x = 0; x < 6; ++x)
        reinterpret_cast<unsigned short*>(wide->PixelAddress(x, 0))[0] = values[x];
    TWImageBuffer narrow(IntRect(1, 0, 6, 1), 1, 1);
    TWImageUtils::CopyBuffer_ConvertForPreview(grey, wide, &narrow);
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(*narrow.PixelAddress(x, 0), (values[x] * 255 + 16384) >> 15) << values[x];

    auto byteSource = std::make_shared<TWImageBuffer>(rect, 1, 1);
    for (int x = 0; x < 6; ++x)
        *byteSource->PixelAddress(x, 0) = static_cast<unsigned char>(x * 40);
    TWImageUtils::CopyBuffer_ConvertForPreview(grey, byteSource, &narrow);
    // An 8-bit source is copied unchanged: the pixel at x = 3 holds 3 x 40 = 120.
    EXPECT_EQ(*narrow.PixelAddress(3, 0), 120) << "8-bit copied as it is";

    TWImageBuffer wideCopy(rect, 2, 1);
    TWImageUtils::CopyBuffer_ConvertForPreview(grey, wide, &wideCopy);
    // With a 2-byte destination the 16-bit value is kept as it is, so 32768 stays 32768.
    EXPECT_EQ(reinterpret_cast<unsigned short*>(wideCopy.PixelAddress(5, 0))[0], 32768);
}

} // namespace
