// The tile renderer: which pass runs when, retries instead of waits, the best pixmap, progress,
// and failures of timer-started passes.

#include "PreviewFakes.h"

#include "imaging/qt/SettingsKeys.h"
#include "preview/TileRenderer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace previewfake;

namespace {

// The test alone sets this clock, so elapsed times are exact. Keeping it in an atomic means any
// thread that calls HandClock reads a whole value.
std::atomic<std::uint64_t> gMicroseconds{0};
std::uint64_t HandClock() { return gMicroseconds.load(); }

// The value goes under FILTER_DIALOG_GROUP, then the ToyPreview group. Each test calls this before
// it constructs the TileRenderer it checks.
void SetProgressive(bool on)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    settings.beginGroup(QStringLiteral("ToyPreview"));
    settings.setValue(QLatin1String(USE_PROGRESSIVE_PREVIEW_STR), on);
}

struct RendererFixture : ::testing::Test
{
    // The default is a 300 x 200 RGB pattern, progressive previews on, and a single Invert stage.
    // Tests that must hold a pass switch to a Latched stage, which waits until context.latch is
    // opened.
    RendererFixture() : adapter(PatternImage(PixelOrganization::RGB(), 300, 200)), context(&adapter)
    {
        SetProgressive(true);
        context.UseStages({StageKind::Invert});
    }
    // Opening the latch here means no Latched stage is left held once the fixture goes.
    ~RendererFixture() override { context.latch.Open(); }

    // The whole image in a 400 x 300 viewport.
    void Geometry(TileRenderer& renderer, double zoom)
    {
        renderer.GeometryChanged(QRectF(0, 0, 300, 200), QRectF(0, 0, 300, 200), QRectF(0, 0, 400, 300), zoom);
    }
    // Passes seen by the stages, by kind.
    int Passes(PreviewParameters::PreviewMode mode)
    {
        // The count is taken while holding the log's mutex, the same one the records are guarded
        // by.
        std::lock_guard<std::mutex> lock(context.log.mutex);
        int n = 0;
        for (const auto& r : context.log.records)
            n += r.previewMode == mode;
        return n;
    }
    bool Idle(TileRenderer& renderer)
    {
        // Tests wait for this as well as for a signal. A signal can arrive while a retry timer or
        // a pending low pass still has work to start.
        return !renderer.LowResTile().isRunning() && !renderer.FullResTile().isRunning() &&
               !renderer.RetryTimer().isActive() && !renderer.LowResPending();
    }

    FakeAdapter adapter;
    FakeContext context;
};

TEST_F(RendererFixture, ProgressiveFollowsTheSettingAndZoom)
{
    struct Case
    {
        bool setting;
        double zoom;
        bool progressive;
    } cases[] = {{true, 1.0, true}, {true, 1.99, true}, {true, 2.0, false}, {false, 0.5, false}};
    for (const Case& c : cases) {
        SetProgressive(c.setting);
        TileRenderer renderer;
        Geometry(renderer, c.zoom);
        EXPECT_EQ(renderer.Progressive(), c.progressive) << c.setting << " " << c.zoom;

        // The log is shared by every renderer in the loop, so it is cleared to count only this
        // case's passes.
        context.log.records.clear();
        QSignalSpy full(&renderer, &TileRenderer::FullResCompleted);
        renderer.Step1();
        ASSERT_TRUE(ProcessEventsUntil([&] { return full.count() == 1 && Idle(renderer); }));
        // The reduced pass runs only when progressive; the full pass runs exactly once in each
        // case.
        EXPECT_EQ(Passes(PreviewParameters::PreviewReducedPass), c.progressive ? 1 : 0);
        EXPECT_EQ(Passes(PreviewParameters::PreviewFullPass), 1);
    }
}

TEST_F(RendererFixture, GeometryCentresASmallImage)
{
    TileRenderer renderer;
    // The expected offset of 50 equals half the spare width 401 − 300 and half the spare height
    // 301 − 200, rounded down.
    const Vector2<int> offset =
        renderer.GeometryChanged(QRectF(-50, -50, 400, 300), QRectF(0, 0, 300, 200), QRectF(0, 0, 401, 301), 1.0);
    EXPECT_EQ(offset.x, 50);
    EXPECT_EQ(offset.y, 50);
    // Wider than the viewport: the visible pixels start at the scroll position.
    const Vector2<int> zoomed =
        renderer.GeometryChanged(QRectF(100, 20, 200, 150), QRectF(0, 0, 300, 200), QRectF(0, 0, 400, 300), 2.0);
    EXPECT_EQ(zoomed.x, 0);
    EXPECT_EQ(zoomed.y, 0);
    // At zoom 2 the full tile covers the whole scaled image, 300 x 200 × 2 = 600 x 400, not just
    // the visible part.
    EXPECT_EQ(renderer.FullResTile().PreviewRect(), IntRect(0, 0, 600, 400));
}

// The low pass is shown first and the full pass follows 0 ms after it; the best pixmap moves
// from the low tile's source to its result to the full result.
TEST_F(RendererFixture, LowPassThenFullPassAndTheBestPixmap)
{
    TileRenderer renderer;
    Geometry(renderer, 1.0);
    // Before any pass has finished, the best pixmap falls back to the low tile's unprocessed one.
    EXPECT_EQ(renderer.GetBestPixmapAvailable(QPoint()), renderer.LowResTile().GetUnprocessedPixmap(QPoint()))
        << "nothing processed, full source not loaded: the cheap low-resolution source";

    std::vector<std::string> order;
    bool lowShownFirst = false;
    // The slot samples the best pixmap at the moment the low tile reports done. That proves its
    // result is displayed before the full pass replaces it.
    QObject::connect(&renderer.LowResTile(), &PreviewTile::processDone, [&] {
        order.push_back("low");
        lowShownFirst = renderer.GetBestPixmapAvailable(QPoint()) == renderer.LowResTile().GetProcessedPixmap(QPoint());
    });
    QObject::connect(&renderer, &TileRenderer::FullResCompleted, [&] { order.push_back("full"); });
    renderer.Step1();
    ASSERT_TRUE(ProcessEventsUntil([&] { return order.size() == 2 && Idle(renderer); }));
    EXPECT_EQ(order, (std::vector<std::string>{"low", "full"}));
    EXPECT_TRUE(lowShownFirst) << "the low-resolution result is shown until the full one arrives";
    EXPECT_EQ(renderer.GetBestPixmapAvailable(QPoint()), renderer.FullResTile().GetProcessedPixmap(QPoint()));
    EXPECT_EQ(renderer.GetBestSourcePixmapAvailable(QPoint()), renderer.FullResTile().GetUnprocessedPixmap(QPoint()));
}

// Step1 during a low pass: the running pass finishes (it is not cancelled) but does not start the
// full pass; the retried low pass does.
TEST_F(RendererFixture, Step1DuringALowPassRetriesAndTheNewLowPassLeads)
{
    // With a Latched stage the first low pass stays running, so the second Step1 lands during it.
    context.UseStages({StageKind::Latched});
    TileRenderer renderer;
    Geometry(renderer, 1.0);
    renderer.Step1();
    ASSERT_TRUE(renderer.LowResTile().isRunning());
    // A Step1 during a running low pass queues a retry: LowResPending turns true and the abort
    // flag stays 0.
    renderer.Step1();
    EXPECT_TRUE(renderer.LowResPending());
    EXPECT_EQ(renderer.LowResTile().AbortFlag(), 0) << "the running low pass is left to finish";

    QSignalSpy full(&renderer, &TileRenderer::FullResCompleted);
    context.latch.Open();
    ASSERT_TRUE(ProcessEventsUntil([&] { return full.count() == 1 && Idle(renderer); }));
    // There are two reduced passes, the held one and the retry. The single full pass is the one
    // the retry starts.
    EXPECT_EQ(Passes(PreviewParameters::PreviewReducedPass), 2);
    EXPECT_EQ(Passes(PreviewParameters::PreviewFullPass), 1);
}

TEST_F(RendererFixture, FullPassWaitsForARunningLowPassByTimer)
{
    context.UseStages({StageKind::Latched});
    TileRenderer renderer;
    Geometry(renderer, 1.0);
    renderer.Step1();
    ASSERT_TRUE(renderer.LowResTile().isRunning());
    // The renderer lives on this thread, so invokeMethod calls the ProcessFullRes slot at once,
    // the way a timer would.
    QMetaObject::invokeMethod(&renderer, "ProcessFullRes");
    EXPECT_TRUE(renderer.RetryTimer().isActive());
    // Rather than blocking, the full pass re-checks every 5 ms through the retry timer.
    EXPECT_EQ(renderer.RetryTimer().interval(), 5);
    EXPECT_EQ(renderer.LowResTile().AbortFlag(), 0) << "the full pass never cancels the low one";
    // After one round of events the low pass is still running: the timer did not cancel or wait
    // for it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(renderer.LowResTile().isRunning());
    context.latch.Open();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Passes(PreviewParameters::PreviewFullPass) >= 1 && Idle(renderer); }));
}

// The GUI thread never waits for a stage: Step1 returns while the stage is held, and a zero-delay
// timer still fires before the stage is let go.
TEST_F(RendererFixture, Step1NeverBlocks)
{
    context.UseStages({StageKind::Latched});
    TileRenderer renderer;
    Geometry(renderer, 1.0);
    renderer.Step1();
    bool fired = false;
    bool latchStillClosed = false;
    // This zero-delay timer is queued after Step1 returned. It finding the latch still closed
    // shows neither Step1 nor the event loop waited for the stage.
    QTimer::singleShot(0, [&] {
        fired = true;
        latchStillClosed = !context.latch.open;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return fired; }));
    EXPECT_TRUE(latchStillClosed);
    EXPECT_TRUE(renderer.LowResTile().isRunning());
}

TEST_F(RendererFixture, ProgressIsShownAfterOneSecondOfTheFullPass)
{
    SetProgressive(false);
    context.UseStages({StageKind::Latched});
    // The clock is set before the renderer exists. A step of 1,000,000 µs then lands exactly on
    // the 1000 ms limit, and 1,000 µs more passes it.
    gMicroseconds = 5'000'000;
    TileRenderer renderer(nullptr, &HandClock);
    Geometry(renderer, 1.0);
    EXPECT_DOUBLE_EQ(renderer.Progress(), 0.0) << "idle";
    renderer.Step1();
    ASSERT_TRUE(renderer.FullResTile().isRunning());
    gMicroseconds += 1'000'000;
    EXPECT_FALSE(renderer.ShouldDisplayProgress()) << "1000 ms is not more than 1000 ms";
    gMicroseconds += 1'000;
    EXPECT_TRUE(renderer.ShouldDisplayProgress());
    EXPECT_GE(renderer.Progress(), 0.0);
    EXPECT_LT(renderer.Progress(), 1.0);
    context.latch.Open();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Idle(renderer); }));
    // Once idle, progress is hidden again and reads 0.
    EXPECT_FALSE(renderer.ShouldDisplayProgress());
    EXPECT_DOUBLE_EQ(renderer.Progress(), 0.0);
}

// Loading or starting fails: a direct Step1 lets the exception reach its caller; a timer-started
// pass reports it (no exception may leave a timer's slot).
TEST_F(RendererFixture, FailuresOfTimerStartedPassesAreReported)
{
    // Progressive is off so that both calls below reach the full pass's read.
    SetProgressive(false);
    struct Case
    {
        TWResult read;
        const char* message; // null: nothing reported
    } cases[] = {
        {TWResult_OutOfMemory, "The filter ran out of available memory while rendering the preview image."},
        {TWResult_Failure, "A general error occurred during previewing.  Restarting the application may fix the problem."},
        {TWResult_Aborted, nullptr},
    };
    for (const Case& c : cases) {
        TileRenderer renderer;
        QSignalSpy error(&renderer, &TileRenderer::renderingError);
        Geometry(renderer, 1.0);
        // This scripts the adapter's next read to return this case's result.
        adapter.scriptedReads = {c.read};
        // A direct Step1 must throw for every case, Aborted included, and must emit no
        // renderingError.
        try {
            renderer.Step1();
            ADD_FAILURE() << "Step1 must let the failure through";
        } catch (...) {
        }
        EXPECT_EQ(error.count(), 0);

        adapter.scriptedReads = {c.read};
        // The same failure through the slot is caught and turned into a renderingError with the
        // case's message. Aborted is caught without a report.
        QMetaObject::invokeMethod(&renderer, "ProcessFullRes");
        ASSERT_EQ(error.count(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(error[0][0].value<PreviewErrorException>().Message(), c.message);
        }
        // Clearing the script lets the next case start with ordinary reads.
        adapter.scriptedReads.clear();
    }
}

} // namespace
