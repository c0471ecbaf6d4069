// The thumbnail factory with fake clients and a recording render: request order, sizes, the
// placeholder, abort and busy flags, delivery only to the client that asked.
#include "BrowserTestSupport.h"
#include "render/LumivaneRenderPipeline.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <new>

namespace {

// Records every pixmap it is handed, in order; when given a shared log it also appends itself on
// each delivery, so one vector shows which client was served first across several clients.
struct FakeClient : FactoryClient
{
    // The log is optional: a client built without one only fills received.
    explicit FakeClient(std::vector<FakeClient*>* log = nullptr) : log(log) {}
    void yourImageIsReady(QPixmap pixmap) override
    {
        received.push_back(pixmap);
        if (log)
            log->push_back(this);
    }
    std::vector<QPixmap> received;
    std::vector<FakeClient*>* log;
};

// Converts the whole pixmap to an image on each call, which is enough for the few single-pixel
// samples these tests take.
QColor PixelOf(const QPixmap& p, int x, int y)
{
    return p.toImage().pixelColor(x, y);
}

}  // namespace

using ThumbnailFactoryTest = BrowserFixture;

// Two clients ask three times and only two entries remain: the second request from client a
// replaces its first and moves to the front, so the list reads "second" (a), then "other" (b).
TEST_F(ThumbnailFactoryTest, RequestsAreQueuedNewestFirstOnePerClient)
{
    FakeClient a, b;
    factory()->getThumbnail(&a, "first", QSize(40, 30));
    factory()->getThumbnail(&b, "other", QSize(40, 30));
    factory()->getThumbnail(&a, "second", QSize(40, 30));
    const auto queued = factory()->queuedRequests();
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].settingID, "second");
    EXPECT_EQ(queued[0].client, &a);
    EXPECT_EQ(queued[1].settingID, "other");
}

TEST_F(ThumbnailFactoryTest, RequestsOfOneTurnRenderInReverseOrderOnePerTurn)
{
    std::vector<FakeClient*> order;
    FakeClient a(&order), b(&order), c(&order);
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->getThumbnail(&b, "b", QSize(40, 30));
    factory()->getThumbnail(&c, "c", QSize(40, 30));
    // One turn takes one request.
    QCoreApplication::processEvents();
    EXPECT_EQ(factory()->queuedRequests().size(), 2);
    DrainFactory();
    ASSERT_EQ(calls.size(), 3u);
    for (const RenderCall& call : calls)
        EXPECT_FALSE(call.onGuiThread);
    ASSERT_EQ(order.size(), 3u);
    // Deliveries come newest first, c, b, a, the reverse of the order the requests were made in.
    EXPECT_EQ(order[0], &c);
    EXPECT_EQ(order[1], &b);
    EXPECT_EQ(order[2], &a);
    // The delivered pixmap is the render's output (250 grey), not the placeholder's ramp.
    EXPECT_EQ(a.received[0].size(), QSize(40, 30));
    EXPECT_EQ(PixelOf(a.received[0], 0, 0), QColor(250, 250, 250));
}

TEST_F(ThumbnailFactoryTest, QueuedRequestRendersAtItsOwnSizeAfterASizeChange)
{
    FakeClient a;
    // The request records 40 x 30 when it is made, so changing the default to 60 x 45 before it is
    // taken changes neither the render size nor the delivered pixmap.
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->setDefaultThumbnailSize(QSize(60, 45));
    DrainFactory();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size, QSize(40, 30));
    ASSERT_EQ(a.received.size(), 1u);
    EXPECT_EQ(a.received[0].size(), QSize(40, 30));
    // The scale is the reduced image's width over the layer's.
    EXPECT_DOUBLE_EQ(calls[0].scale, 40.0 / 300.0);
}

TEST_F(ThumbnailFactoryTest, WithoutCurrentImageThePlaceholderIsLightGreyAndNothingRenders)
{
    // With no current file the factory returns a placeholder at once and queues nothing.
    m_adapter.currentFile = -1;
    FakeClient a;
    const QPixmap p = factory()->getThumbnail(&a, "a", QSize(33, 21));
    EXPECT_EQ(p.size(), QSize(33, 21));
    const QImage image = p.toImage();
    // Both corners of the 33 x 21 pixmap are 192 grey, so the whole placeholder is filled with one
    // colour rather than drawn from an image.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(192, 192, 192));
    EXPECT_EQ(image.pixelColor(32, 20), QColor(192, 192, 192));
    EXPECT_TRUE(factory()->queuedRequests().isEmpty());
    DrainFactory();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ThumbnailFactoryTest, PlaceholderIsTheReducedImage)
{
    FakeClient a;
    const QPixmap p = factory()->getThumbnail(&a, "a", QSize(52, 10));
    ASSERT_EQ(p.size(), QSize(52, 10));
    // The fixture's reduced image runs from black at the top left to white at the bottom right, so
    // the two corners of the 52 x 10 placeholder are 0 and 255.
    EXPECT_EQ(PixelOf(p, 0, 0), QColor(0, 0, 0));
    EXPECT_EQ(PixelOf(p, 51, 9), QColor(255, 255, 255));
}

TEST_F(ThumbnailFactoryTest, AbortWhileIdleDrainsOneRequestPerTurnWithoutRendering)
{
    FakeClient a, b, c, d;
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->getThumbnail(&b, "b", QSize(40, 30));
    factory()->getThumbnail(&c, "c", QSize(40, 30));
    // With abort set, each processQueue drops one request and renders nothing: three queued go to
    // two, then to one, and draining empties the list.
    factory()->setAbort(true);
    factory()->processQueue();
    EXPECT_EQ(factory()->queuedRequests().size(), 2);
    factory()->processQueue();
    EXPECT_EQ(factory()->queuedRequests().size(), 1);
    DrainFactory();
    EXPECT_TRUE(factory()->queuedRequests().isEmpty());
    EXPECT_TRUE(calls.empty());
    // The abort flag stays set while the factory is idle and is only cleared by the explicit call
    // below, after which a new request renders and is delivered normally.
    EXPECT_TRUE(factory()->isAborting());
    factory()->setAbort(false);
    factory()->getThumbnail(&d, "d", QSize(40, 30));
    DrainFactory();
    EXPECT_EQ(d.received.size(), 1u);
}

TEST_F(ThumbnailFactoryTest, DestroyedClientReceivesNothing)
{
    // Queued: the destructor takes its request out of the list.
    auto gone = std::make_unique<FakeClient>();
    factory()->getThumbnail(gone.get(), "gone", QSize(40, 30));
    gone.reset();
    EXPECT_TRUE(factory()->queuedRequests().isEmpty());

    // In flight, with a new client built at the freed client's address: it must not get the
    // thumbnail of the preset the old one asked for.
    alignas(FakeClient) unsigned char storage[sizeof(FakeClient)];
    auto* first = new (storage) FakeClient;
    factory()->getThumbnail(first, "first", QSize(40, 30));
    factory()->processQueue();
    // The render for first is already running when its client is destroyed.
    ASSERT_TRUE(factory()->isProcessing());
    // A client made with placement new has to be destroyed by hand, which is what takes it off the
    // factory's list.
    first->~FakeClient();
    auto* second = new (storage) FakeClient;
    DrainFactory();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
    // The finished render still ran, since calls holds one entry, but nothing reaches the new
    // object at the old address.
    EXPECT_TRUE(second->received.empty());
    second->~FakeClient();
}

TEST_F(ThumbnailFactoryTest, FailedAndAbortedRendersClearBothFlags)
{
    struct Case
    {
        TWResult result;
        bool abortDuringRender;
        const char* why;
    };
    // Whatever way a render ends (failure, abort, out of memory, or success with abort requested
    // during the render), both flags end up cleared and the client receives nothing.
    const Case cases[] = {
        {TWResult_Failure, false, "a failed render"},
        {TWResult_Aborted, true, "a render stopped by the abort flag"},
        {TWResult_OutOfMemory, false, "a render out of memory"},
        {TWResult_Success, true, "a finished render after an abort request delivers nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeClient client;
        // Sets the result the recording render reports for this case.
        renderResult = c.result;
        bool busyInside = false;
        // Runs inside the render and records whether the factory reported itself busy at that
        // point; the abort cases raise the flag in mid-render.
        renderHook = [&] {
            busyInside = factory()->isProcessing();
            if (c.abortDuringRender)
                factory()->setAbort(true);
        };
        factory()->getThumbnail(&client, "x", QSize(40, 30));
        DrainFactory();
        EXPECT_TRUE(busyInside);
        EXPECT_FALSE(factory()->isProcessing());
        EXPECT_FALSE(factory()->isAborting());
        EXPECT_TRUE(client.received.empty());
    }
}

TEST_F(ThumbnailFactoryTest, NewImageDuringARenderEmptiesTheListAndTheRenderStillDelivers)
{
    FakeClient a, b, c;
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->getThumbnail(&b, "b", QSize(40, 30));
    factory()->getThumbnail(&c, "c", QSize(40, 30));
    // The hook clears itself so that newImage runs only during the first render, which is c's, the
    // newest.
    renderHook = [&] {
        renderHook = nullptr;
        factory()->newImage();
    };
    DrainFactory();
    // newImage empties the queue of a and b, yet the render already under way still delivers to c.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(c.received.size(), 1u);
    EXPECT_TRUE(a.received.empty());
    EXPECT_TRUE(b.received.empty());
}

TEST_F(ThumbnailFactoryTest, ProcessQueueWithEveryDriverBusyReturnsWithoutReschedulingOrRendering)
{
    FakeClient a, b;
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->getThumbnail(&b, "b", QSize(40, 30));
    factory()->processQueue();
    ASSERT_TRUE(factory()->isProcessing());
    // With the one render slot taken, this turn neither takes b's request nor schedules another
    // turn.
    factory()->processQueue(); // as a turn that comes while the render runs
    EXPECT_FALSE(factory()->isScheduled());
    EXPECT_EQ(factory()->queuedRequests().size(), 1);
    // The render's end schedules the next turn; the rest renders.
    DrainFactory();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(a.received.size(), 1u);
    EXPECT_EQ(b.received.size(), 1u);
}

TEST_F(ThumbnailFactoryTest, RendersSideBySideDeliverInRequestOrderWhateverOrderTheyEnd)
{
    // The first render started (the newest request) ends only after the second one has ended.
    factory()->setMaxRendersInFlight(2);
    QSemaphore secondEnded;
    std::atomic<int> started{0};
    std::atomic<bool> inOrder{false};
    // The first hook to run waits up to 60 s on the semaphore that the second hook releases, so
    // the first render started (c's) ends after the second (b's). The counters are atomic because
    // the hooks run on worker threads.
    renderHook = [&] {
        if (started.fetch_add(1) == 0)
            inOrder = secondEnded.tryAcquire(1, 60000);
        else
            secondEnded.release();
    };
    std::vector<FakeClient*> order;
    FakeClient a(&order), b(&order), c(&order);
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->getThumbnail(&b, "b", QSize(40, 30));
    factory()->getThumbnail(&c, "c", QSize(40, 30));
    DrainFactory();
    // False here would mean the wait timed out rather than the two renders overlapping.
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(calls.size(), 3u);
    // Delivery still follows request order, c, b, a, not the order the renders finished in.
    EXPECT_EQ(order, (std::vector<FakeClient*>{&c, &b, &a}));
}

TEST_F(ThumbnailFactoryTest, TheGuiThreadGoesOnWhileARenderRuns)
{
    // The render waits for the GUI thread to let it go: a render on the GUI thread, or a GUI
    // thread that waits for the render, would never see the release (and fail after 60 s).
    QSemaphore release;
    bool released = false;
    renderHook = [&] { released = release.tryAcquire(1, 60000); };
    FakeClient a;
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->processQueue();
    EXPECT_TRUE(factory()->isProcessing());
    // The event loop turns while the render is held; nothing can be delivered yet because the
    // render has not finished.
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.received.empty());
    release.release();
    DrainFactory();
    EXPECT_TRUE(released);
    ASSERT_EQ(a.received.size(), 1u);
    EXPECT_EQ(PixelOf(a.received[0], 0, 0), QColor(250, 250, 250));
}

TEST_F(ThumbnailFactoryTest, ARenderRunningOnThisThreadKeepsTheRequestQueued)
{
    bool otherRender = true;
    // Stands in for the check that another render is already running on the calling thread; while
    // it returns true the factory keeps the request and only reschedules.
    factory()->setRenderRunningTest([&] { return otherRender; });
    FakeClient a;
    factory()->getThumbnail(&a, "a", QSize(40, 30));
    factory()->processQueue();
    EXPECT_EQ(factory()->queuedRequests().size(), 1);
    // The request is left in the queue and a new turn is scheduled instead of the render starting.
    EXPECT_TRUE(factory()->isScheduled());
    EXPECT_TRUE(calls.empty());
    otherRender = false;
    DrainFactory();
    EXPECT_EQ(a.received.size(), 1u);
}

TEST_F(ThumbnailFactoryTest, PresetValuesMergeIntoTheCurrentParametersAndTheSeedFollows)
{
    // One preset stores its seed, one does not: that one renders with the current seed.
    FilterParametersMap withSeed = PresetMap("Seeded", "Cat");
    withSeed.insert(Keys::RndS, 42);
    FilterParametersMap withoutSeed = PresetMap("Unseeded", "Cat");
    withoutSeed.remove(Keys::RndS);
    // Preset files are named category__name.f1s in the factory preset folder, which is how store
    // finds "Cat"/"Seeded".
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(FactoryPresets() + "/Cat__Seeded.f1s", withSeed, "Lumivane"));
    ASSERT_TRUE(
        XMLSettingWriter().WriteSettingsToFile(FactoryPresets() + "/Cat__Unseeded.f1s", withoutSeed, "Lumivane"));
    SettingsManager store;
    factory()->setStore(&store);
    // The current seed, 777, is what the preset without a stored seed must render with.
    pGenFilter->CurrentParameters().insert(Keys::RndS, 777);

    FakeClient a, b;
    factory()->getThumbnail(&a, store.getSettingID("Cat", "Seeded", false), QSize(40, 30));
    DrainFactory();
    factory()->getThumbnail(&b, store.getSettingID("Cat", "Unseeded", false), QSize(40, 30));
    DrainFactory();
    ASSERT_EQ(calls.size(), 2u);
    // The seeded preset renders with its own 42; the unseeded one falls back to the current 777.
    EXPECT_EQ(calls[0].seed, 42);
    EXPECT_EQ(calls[1].seed, 777);
    // A value from the preset reaches the parameters handed to the render.
    EXPECT_DOUBLE_EQ(calls[0].parameters.value(Keys::CFbr).toDouble(), 2.5);
    // The factory's parameters are a copy: the current set keeps its values.
    EXPECT_EQ(pGenFilter->CurrentParameters().value(Keys::RndS).toInt(), 777);
}

TEST_F(ThumbnailFactoryTest, RealRenderOfAFactoryPresetOverAPhotograph)
{
    // Installs the real render pipelines, so this test runs the actual engine rather than the
    // recording render.
    RegisterLumivaneRenderPipelines();
    const QImage photo(QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg"));
    ASSERT_FALSE(photo.isNull());
    m_adapter.picture = photo;
    m_adapter.layer = IntRect(0, 0, photo.width(), photo.height());
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMI_SOURCE_DATA_DIR "/Lumivane/Black and White__Classic Grain.f1s"),
                            FactoryPresets() + "/Black and White__Classic Grain.f1s"));
    SettingsManager store;
    factory()->setStore(&store);
    // Starts as Aborted, so reading Success afterwards proves the real ProcessImage call ran and
    // succeeded.
    TWResult result = TWResult_Aborted;
    bool onGuiThread = true;
    // Wraps the real processing call so the test can record its result and which thread ran it.
    factory()->setRenderFunction([&](TWProcess::ProcessConfiguration& c) {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return result = TWProcess::ProcessImage(c);
    });

    FakeClient client;
    const QPixmap placeholder =
        factory()->getThumbnail(&client, store.getSettingID("Black and White", "Classic Grain", false), QSize(96, 64));
    DrainFactory();
    EXPECT_EQ(result, TWResult_Success);
    EXPECT_FALSE(onGuiThread);
    ASSERT_EQ(client.received.size(), 1u);
    const QImage thumb = client.received[0].toImage();
    EXPECT_EQ(thumb.size(), QSize(96, 64));
    // The placeholder is the green forest; the black and white look has no colour left (a
    // tolerance of 2 for the engine's rounding of the grey conversion).
    int colourfulPlaceholder = 0, colourfulThumb = 0;
    const QImage before = placeholder.toImage();
    // Samples every fourth pixel, 24 columns by 16 rows, 384 points; more than 50 of them must be
    // clearly green in the placeholder and none may keep colour in the thumbnail.
    for (int y = 0; y < 64; y += 4)
        for (int x = 0; x < 96; x += 4) {
            const QColor a = before.pixelColor(x, y), b = thumb.pixelColor(x, y);
            colourfulPlaceholder += std::abs(a.green() - a.red()) > 8;
            colourfulThumb += std::max({std::abs(b.red() - b.green()), std::abs(b.green() - b.blue())}) > 2;
        }
    EXPECT_GT(colourfulPlaceholder, 50);
    EXPECT_EQ(colourfulThumb, 0);
}
