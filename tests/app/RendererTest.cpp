/*
 * Drives the Renderer's batch loop against a fake environment and a RecordingDelegate. It covers
 * the order of delegate calls, refused and empty batches, skipped reads, which image decides the
 * batch result, cancels, exceptions inside one image, scaling to an output length, selection
 * masking and the usage events sent to analytics. The started forms are also tested: a driver
 * thread reads, renders and polls while the caller's event loop keeps turning, and for remote
 * renders every host-adapter and delegate call comes back to the GUI thread. A renderer destroyed
 * mid-render must make no further calls.
 */
#include "BatchTestSupport.h"

#include "app/Renderer.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/SettingsManager.h"
#include "render/TWProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

using namespace batchtest;

namespace {

// An 8-bit, three-sample pattern of w × h pixels at the origin.
std::shared_ptr<TWImageBuffer> Pattern8(int w, int h) { return toy::PatternBuffer<unsigned char>(IntRect(0, 0, w, h), 3); }

class RendererTest : public ::testing::Test {
protected:
    // Settings are cleared so that values such as the output-on-new-layer choice start from their
    // defaults.
    void SetUp() override { QSettings().clear(); }

    // Adds images named a.tif, b.tif, ... with w × h pattern buffers; returns their ids.
    QList<int> AddImages(int count, int w = 8, int h = 6)
    {
        QList<int> ids;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("/pics/%1.tif").arg(QChar(u'a' + i));
            // The fake assigns the id, and the delegate's buffer is stored under the same name so
            // its read finds it; removing the name makes that image's read fail.
            ids.append(env.Fake().Add(name));
            delegate.buffers.insert(name, Pattern8(w, h));
        }
        return ids;
    }

    BatchEnvironment env;
    RecordingDelegate delegate;
    RecordingAnalytics analytics;
};

TEST_F(RendererTest, RefusedBatchGetsNoFurtherCall)
{
    const QList<int> ids = AddImages(2);
    // After the refused begin call the batch ends with Failure, makes no further calls (not even
    // "all") and sends no usage events.
    delegate.acceptBatch = false;
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Failure);
    EXPECT_EQ(delegate.calls, QStringList({"begin /pics/a.tif,/pics/b.tif"}));
    EXPECT_TRUE(analytics.events.isEmpty());
}

TEST_F(RendererTest, EmptyListEndsAtOnceWithFailure)
{
    // An empty list still gets the begin and "all" calls, with no error text.
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, {}), TWResult_Failure);
    EXPECT_EQ(delegate.calls, QStringList({"begin ", "all"}));
    EXPECT_TRUE(delegate.finalErrors.isEmpty());
}

TEST_F(RendererTest, RendersEachImageInOrderAndHandsOverTheInvertedOutput)
{
    const QList<int> ids = AddImages(2);
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Success);
    // Each image gets will, read, a query of the output length, then "finished <position>
    // <result>", where result 0 is success; "all" comes once at the end.
    EXPECT_EQ(delegate.calls, QStringList({"begin /pics/a.tif,/pics/b.tif", "will 0 /pics/a.tif", "read /pics/a.tif",
                                           "length", "finished 0 0", "will 1 /pics/b.tif", "read /pics/b.tif",
                                           "length", "finished 1 0", "all"}));
    ASSERT_EQ(delegate.outputs.size(), 2u);
    const auto& input = *delegate.buffers.value("/pics/a.tif");
    const auto& output = *delegate.outputs[0];
    ASSERT_EQ(output.Rect(), input.Rect());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(toy::SampleAt<unsigned char>(output, x, y, c), 255 - toy::SampleAt<unsigned char>(input, x, y, c));
    // Each image renders with its own identifier (the grain of its own preview).
    EXPECT_EQ(env.hooks.imageIndices, std::vector<int>({ids[0], ids[1]}));
}

TEST_F(RendererTest, FailedReadsAreSkippedWithoutReportOrHandOver)
{
    const QList<int> ids = AddImages(3);
    delegate.buffers.remove("/pics/a.tif");
    delegate.buffers.remove("/pics/c.tif");
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Success);
    EXPECT_EQ(delegate.results, std::vector<TWResult>({TWResult_Success}));
    // The delegate's read errors are collected and handed to FinishedRenderingAllImages; the
    // skipped images get no finished call and no usage event.
    EXPECT_EQ(delegate.finalErrors, QStringLiteral("cannot read /pics/a.tif\ncannot read /pics/c.tif\n"));
    EXPECT_EQ(analytics.events.count(QStringLiteral("FinalRender/Result=0")), 1);

    // Every read fails: no event, no hand-over, failure.
    delegate = RecordingDelegate();
    analytics.events.clear();
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Failure);
    EXPECT_TRUE(delegate.results.empty());
    EXPECT_TRUE(analytics.events.isEmpty());
    EXPECT_EQ(delegate.finalErrors.count(QLatin1Char('\n')), 3);
}

TEST_F(RendererTest, TheLastRenderedImageDecidesTheResult)
{
    const QList<int> ids = AddImages(2);
    // A task that fails: the image's render ends with -1.
    int failing = ids[0];
    env.hooks.beforeRow8 = [&failing](const RenderParameters<unsigned char>* record, int) {
        if (record->imageIndex == failing)
            throw std::runtime_error("task failure");
    };
    // The first image fails, but the batch reports the last image's Success.
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Success);
    EXPECT_EQ(delegate.results, std::vector<TWResult>({TWResult_Failure, TWResult_Success}));

    delegate = RecordingDelegate();
    // The reset cleared the buffers, so they are added again under the fake's names.
    for (int id : ids)
        delegate.buffers.insert(env.Fake().GetFileName(id), Pattern8(8, 6));
    failing = ids[1];
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Failure);
    EXPECT_EQ(delegate.results, std::vector<TWResult>({TWResult_Success, TWResult_Failure}));
}

TEST_F(RendererTest, AbortDuringTheSecondOfFiveEndsTheBatch)
{
    const QList<int> ids = AddImages(5);
    // The delegate starts answering true to CheckAbort once it reaches position 1, the second
    // image.
    delegate.abortAtPosition = 1;
    // The second image's tasks wait until the render's abort poll has asked the delegate.
    env.hooks.beforeRow8 = [second = ids[1]](const RenderParameters<unsigned char>* record, int) {
        if (record->imageIndex != second)
            return;
        while (!record->abortTester->Test())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Aborted);
    // The first image succeeded; the second ends Aborted and so does the batch.
    EXPECT_EQ(delegate.results, std::vector<TWResult>({TWResult_Success, TWResult_Aborted}));
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("will ")).size(), 2) << "images 3 to 5 get no calls";
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("all"));
    // The aborted image is reported as Result=1.
    EXPECT_EQ(analytics.events.count(QStringLiteral("FinalRender/Result=1")), 1);
}

// A delegate that notes, for each kind of call, whether it came on the thread that started the batch.
class ThreadNotingDelegate : public RecordingDelegate
{
public:
    // Captured when the delegate is built, which is on the thread that starts the batch.
    QThread* const starter = QThread::currentThread();
    // Guards onStarter, because calls arrive from both the starter's thread and the driver thread.
    std::mutex mutex;
    // A set of {true} means every call of that kind came on the starter's thread; {false} means
    // none did.
    QMap<QString, QSet<bool>> onStarter; // call kind → the values of "on the starter's thread"

    void Note(const QString& kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onStarter[kind].insert(QThread::currentThread() == starter);
    }
    bool CheckAbort() override
    {
        Note(QStringLiteral("abort"));
        return RecordingDelegate::CheckAbort();
    }
    bool BeginRenderingAllImages(const QStringList& names) override
    {
        Note(QStringLiteral("begin"));
        return RecordingDelegate::BeginRenderingAllImages(names);
    }
    void WillRenderImage(int p, const QString& name, const FilterParametersMap& parameters) override
    {
        Note(QStringLiteral("will"));
        RecordingDelegate::WillRenderImage(p, name, parameters);
    }
    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layer,
                                             IntRect& document, IntRect& selectionArea) override
    {
        Note(QStringLiteral("read"));
        return RecordingDelegate::ReadImage(errors, organization, layer, document, selectionArea);
    }
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result, QString& errors) override
    {
        Note(QStringLiteral("finished"));
        RecordingDelegate::FinishedRenderingImage(output, result, errors);
    }
    void FinishedRenderingAllImages(const QString& errors) override
    {
        Note(QStringLiteral("all"));
        RecordingDelegate::FinishedRenderingAllImages(errors);
    }
};

// Runs the caller's own event loop (level 1) until the started batch has ended; its result.
TWResult RunUntilFinished(Renderer& renderer)
{
    QEventLoop loop;
    // A placeholder that stays unless finished() arrives while the loop runs.
    TWResult result = TWResult(99);
    QObject::connect(&renderer, &Renderer::finished, &loop, [&](TWResult r) {
        result = r;
        loop.quit();
    });
    // The loop runs only while the batch is still rendering, so a batch that has already ended
    // does not block forever.
    if (renderer.IsRendering())
        loop.exec();
    return result;
}

// The started form makes the calls of the blocking form in the same order, but reads, renders and
// polls on a driver thread; the caller's thread gets the start, the usage reports, the end and
// finished(). While an image renders, the caller's own event loop turns (no nested loop, no
// render on its thread).
TEST_F(RendererTest, StartedBatchRendersOffTheCallersThreadWhileItsLoopTurns)
{
    const QList<int> ids = AddImages(2);
    ThreadNotingDelegate noting;
    noting.buffers = delegate.buffers;
    // Holding the first image until the loop turns proves the render runs alongside the caller's
    // loop and not within it.
    std::atomic<bool> loopTurned{false};
    // The first image's tasks wait until the caller's event loop has handled an event.
    env.hooks.beforeRow8 = [&loopTurned, first = ids[0]](const RenderParameters<unsigned char>* record, int) {
        while (record->imageIndex == first && !loopTurned.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Renderer renderer;
    ASSERT_TRUE(renderer.StartRenderImagesWithDelegate(&noting, ids));
    EXPECT_TRUE(renderer.IsRendering());
    // A second start is refused while a batch is running.
    EXPECT_FALSE(renderer.StartRenderImagesWithDelegate(&noting, ids)) << "one batch at a time";
    int levelInEvent = -1;
    bool renderOnThisThread = true;
    // Runs inside RunUntilFinished's loop: level 1 shows no nested loop was entered, and the
    // render flag shows no render runs on this thread.
    QTimer::singleShot(0, &renderer, [&] {
        levelInEvent = QThread::currentThread()->loopLevel();
        renderOnThisThread = TWProcess::RenderRunningOnThisThread();
        loopTurned = true;
    });
    EXPECT_EQ(RunUntilFinished(renderer), TWResult_Success);
    EXPECT_FALSE(renderer.IsRendering());
    EXPECT_EQ(levelInEvent, 1);
    EXPECT_FALSE(renderOnThisThread);

    EXPECT_EQ(noting.calls, QStringList({"begin /pics/a.tif,/pics/b.tif", "will 0 /pics/a.tif", "read /pics/a.tif",
                                         "length", "finished 0 0", "will 1 /pics/b.tif", "read /pics/b.tif",
                                         "length", "finished 1 0", "all"}));
    for (const char* kind : {"begin", "all"})
        EXPECT_EQ(noting.onStarter.value(kind), QSet<bool>({true})) << kind;
    for (const char* kind : {"will", "read", "finished"})
        EXPECT_EQ(noting.onStarter.value(kind), QSet<bool>({false})) << kind;
    // One Result=0 event per image; both were sent from the caller's thread.
    EXPECT_EQ(analytics.events.count(QStringLiteral("FinalRender/Result=0")), 2);
}

// A cancel reaches the driver through the delegate's CheckAbort, asked on the driver thread; the
// batch ends with that image, and finished() says so.
TEST_F(RendererTest, StartedBatchIsCancelledFromItsDriverThreadPoll)
{
    const QList<int> ids = AddImages(3);
    ThreadNotingDelegate noting;
    noting.buffers = delegate.buffers;
    noting.abortAtPosition = 1;
    // The second image's rows wait until the abort poll reports the cancel.
    env.hooks.beforeRow8 = [second = ids[1]](const RenderParameters<unsigned char>* record, int) {
        while (record->imageIndex == second && !record->abortTester->Test())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Renderer renderer;
    ASSERT_TRUE(renderer.StartRenderImagesWithDelegate(&noting, ids));
    EXPECT_EQ(RunUntilFinished(renderer), TWResult_Aborted);
    EXPECT_EQ(noting.results, std::vector<TWResult>({TWResult_Success, TWResult_Aborted}));
    EXPECT_EQ(noting.calls.last(), QStringLiteral("all"));
    // The abort was only ever asked on the driver thread.
    EXPECT_EQ(noting.onStarter.value("abort"), QSet<bool>({false}));

    // A refused batch ends through finished() too, with no further call.
    ThreadNotingDelegate refusing;
    refusing.acceptBatch = false;
    // The same renderer takes a new batch once the last one has ended; the start succeeds even
    // though the delegate then refuses the batch.
    ASSERT_TRUE(renderer.StartRenderImagesWithDelegate(&refusing, ids));
    EXPECT_EQ(RunUntilFinished(renderer), TWResult_Failure);
    EXPECT_EQ(refusing.calls, QStringList({"begin /pics/a.tif,/pics/b.tif,/pics/c.tif"}));
}

// An exception while one image is prepared (here the delegate runs out of memory) becomes that
// image's result; the batch goes on and is finished.
TEST_F(RendererTest, ExceptionOfOneImageDoesNotEndTheBatch)
{
    const QList<int> ids = AddImages(3);
    // Position 0 throws bad_alloc and position 1 throws runtime_error, from inside
    // WillRenderImage.
    delegate.onWillRender = [](int position) {
        if (position == 0)
            throw std::bad_alloc();
        if (position == 1)
            throw std::runtime_error("broken delegate");
    };
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Success);
    // bad_alloc maps to OutOfMemory and any other exception to Failure; the third image still
    // renders, and its success becomes the batch result.
    EXPECT_EQ(delegate.results, std::vector<TWResult>({TWResult_OutOfMemory, TWResult_Failure, TWResult_Success}));
    // An image that threw is handed over with a null output.
    EXPECT_EQ(delegate.outputs[0], nullptr);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("all"));
    EXPECT_EQ(analytics.events.count(QStringLiteral("FinalRender/Result=-108")), 1);
    EXPECT_EQ(analytics.events.count(QStringLiteral("FinalRender/Result=-1")), 1);
}

struct ScaleCase
{
    int width, height, wanted, expectedWidth, expectedHeight;
};

TEST_F(RendererTest, ScalesDownToTheWantedLongSideButNeverUp)
{
    // Traces: 400×300 to 64 scales by 0.16 to 64×48; 300×200 to 160 gives a height of 106.67,
    // rounded to 107; a 500 long side is bigger than the image, so it is not enlarged; 0 and −5
    // leave the size unchanged.
    for (const ScaleCase& c : {ScaleCase{400, 300, 64, 64, 48}, ScaleCase{300, 200, 160, 160, 107},
                               ScaleCase{200, 300, 160, 107, 160}, ScaleCase{400, 300, 500, 400, 300},
                               ScaleCase{40, 30, 0, 40, 30}, ScaleCase{40, 30, -5, 40, 30}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.wanted);
        delegate = RecordingDelegate();
        env.Fake().images.clear();
        env.hooks.scaledLayerAreas.clear();
        const QList<int> ids = AddImages(1, c.width, c.height);
        // The length the delegate answers when the renderer asks for it between read and finished.
        delegate.outputLength = c.wanted;
        ASSERT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Success);
        ASSERT_EQ(delegate.outputs.size(), 1u);
        EXPECT_EQ(delegate.outputs[0]->Rect(), IntRect(0, 0, c.expectedWidth, c.expectedHeight));
        ASSERT_FALSE(env.hooks.scaledLayerAreas.empty());
        // The area the environment was asked to read is already the scaled one.
        EXPECT_EQ(env.hooks.scaledLayerAreas.front(), IntRect(0, 0, c.expectedWidth, c.expectedHeight));
    }
    // The usage report gives the size that was read, not the scaled one.
    EXPECT_TRUE(analytics.events.contains(QStringLiteral("FinalRender/Area=400x300")));
}

TEST_F(RendererTest, PixelsOutsideTheSelectionKeepTheSource)
{
    const QList<int> ids = AddImages(1, 10, 10);
    // Pixels the rectangle contains are rendered (inverted); every other pixel must equal the
    // input.
    delegate.selection = IntRect(2, 3, 6, 7);
    ASSERT_EQ(Renderer().RenderImagesWithDelegate(&delegate, ids), TWResult_Success);
    const auto& input = *delegate.buffers.value("/pics/a.tif");
    const auto& output = *delegate.outputs[0];
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const int in = toy::SampleAt<unsigned char>(input, x, y, 0);
            const int expected = delegate.selection.Contains(Vector2<int>(x, y)) ? 255 - in : in;
            ASSERT_EQ(toy::SampleAt<unsigned char>(output, x, y, 0), expected) << x << "," << y;
        }
}

TEST_F(RendererTest, UsageEventsOfASuccessfulAndAFailedRender)
{
    FilterParametersMap parameters;
    parameters.insert(Keys::SEca, QStringLiteral("Classic"));
    parameters.insert(Keys::SElc, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Classic/Films")},
                                              {QStringLiteral("de-de"), QStringLiteral("Klassisch")}});
    parameters.insert(Keys::SEna, QStringLiteral("Tri-X"));
    parameters.insert(Keys::SEls, QVariantMap{{QStringLiteral("en-us"), QString()}});
    parameters.insert(Keys::SEmo, true);
    parameters.insert(Keys::SEus, false);
    parameters.insert(Keys::FiMO, Keys::l4bw);
    const int good = env.Fake().Add(QStringLiteral("/pics/good.tif"), parameters);
    const int bad = env.Fake().Add(QStringLiteral("/pics/bad.tif"), parameters);
    // good.tif is 16-bit and bad.tif 8-bit, so only the 8-bit hook below fires, and only bad.tif
    // fails.
    delegate.buffers.insert("/pics/good.tif", toy::PatternBuffer<unsigned short>(IntRect(0, 0, 12, 5), 3));
    delegate.buffers.insert("/pics/bad.tif", Pattern8(4, 4));
    env.hooks.beforeRow8 = [](const RenderParameters<unsigned char>*, int) { throw std::runtime_error("fails"); };
    // This setting is the source of the OutputInNewLayer=0 event.
    QSettings().setValue(QStringLiteral("FilterDialog/Output On New Layer"), 0);

    // The last image fails, so the batch ends with Failure.
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, {good, bad}), TWResult_Failure);

    // The English localized category, converted to filename characters, is what the Category event
    // carries.
    const QString category = SettingsManager::ConvertSettingNameToFilenameCharacters(QStringLiteral("Classic/Films"));
    // The successful image sends its full set of detail events; the failed one sends only
    // Result=-1 between flushes.
    ASSERT_EQ(analytics.events.size(), 17) << analytics.events.join(QLatin1Char('|')).toStdString();
    // The time taken: seconds in the general number form.
    ASSERT_TRUE(analytics.events[7].startsWith(QStringLiteral("FinalRender/TimeTaken="))) << analytics.events[7].toStdString();
    bool ok = false;
    // The duration is parsed as a number and must not be negative.
    EXPECT_GE(analytics.events[7].section(QLatin1Char('='), 1).toDouble(&ok), 0.0);
    EXPECT_TRUE(ok);
    QStringList withoutTime = analytics.events;
    withoutTime.removeAt(7);
    EXPECT_EQ(withoutTime, QStringList({"flush", "FinalRender/Result=0", "FinalRender/Category=" + category,
                                        "FinalRender/Setting=Tri-X", "FinalRender/SettingModified=YES",
                                        "FinalRender/SettingType=FactorySetting", "FinalRender/FilterUsed=BlackAndWhite",
                                        "FinalRender/HasMask=NO", "FinalRender/SettingType=FactorySetting",
                                        "FinalRender/Area=12x5", "FinalRender/ColorDepth=16",
                                        "FinalRender/OutputInNewLayer=0", "flush", "flush", "FinalRender/Result=-1",
                                        "flush"}));
    // The filter object's own parameters were not replaced by the batch.
    EXPECT_NE(env.filterObject->CurrentParameters().GetParameter<QString>(Keys::SEna), QStringLiteral("Tri-X"));
}

TEST(RemoteRenderer, ReadsAndWritesThroughTheAdapter)
{
    RecordingAnalytics analytics;
    // The host adapter serves the pattern for every read and records the rectangle of each tile
    // written.
    struct RemoteAdapter : FakeAdapter
    {
        std::shared_ptr<TWImageBuffer> source = Pattern8(9, 7);
        std::vector<IntRect> written;
        int GetBytesPerChannel() override { return 1; }
        IntRect GetLayerArea() override { return source->Rect(); }
        IntRect GetDocumentArea() override { return source->Rect(); }
        IntRect GetSelectionBoundingBox() override { return source->Rect(); }
        TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>&) override
        {
            buffer.CopyFrom(buffer.Rect(), *source);
            return TWResult_Success;
        }
        TWResult WriteOutputPixels(const TWImageBuffer& tile) override
        {
            written.push_back(tile.Rect());
            return TWResult_Success;
        }
    };
    BatchEnvironment remote(std::make_unique<RemoteAdapter>());
    // The environment owns the adapter; the cast gives access to its recorded tiles.
    auto& adapter = static_cast<RemoteAdapter&>(*remote.adapter);
    adapter.mode = 3;
    const int id = adapter.Add(QStringLiteral("Untitled-1"));

    RecordingDelegate remoteDelegate;
    EXPECT_EQ(Renderer().RemoteRenderImagesWithDelegate(&remoteDelegate, {id}), TWResult_Success);
    // There is no read or length call: pixels come from the adapter, and the output goes to it in
    // tiles, so the delegate receives a null buffer.
    EXPECT_EQ(remoteDelegate.calls, QStringList({"begin Untitled-1", "will 0 Untitled-1", "finished 0 0", "all"}));
    EXPECT_EQ(remoteDelegate.outputs, std::vector<std::shared_ptr<TWImageBuffer>>({nullptr}));
    ASSERT_FALSE(adapter.written.empty());
    // Area and depth come from the adapter's 9×7 source and one byte per channel.
    EXPECT_TRUE(analytics.events.contains(QStringLiteral("FinalRender/Area=9x7")));
    EXPECT_TRUE(analytics.events.contains(QStringLiteral("FinalRender/ColorDepth=8")));
}

// A plug-in host's adapter: pixels come from a pattern and go to a list of written tiles; it logs
// every call the render makes of it and whether one came off the GUI thread.
struct LoggingRemoteAdapter : FakeAdapter
{
    std::shared_ptr<TWImageBuffer> source = Pattern8(40, 30);
    // Mutable because the const getters, such as GetParametersMap, log as well.
    mutable QStringList log;
    std::vector<QByteArray> written;
    mutable bool offGuiThread = false;

    void Note(const QString& call) const
    {
        // Once a call is made off the GUI thread, the flag stays set.
        offGuiThread = offGuiThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        log.append(call);
    }
    int GetBytesPerChannel() override { return Noted("bytes", 1); }
    IntRect GetLayerArea() override { return Noted("layer", source->Rect()); }
    IntRect GetDocumentArea() override { return Noted("document", source->Rect()); }
    IntRect GetSelectionBoundingBox() override { return Noted("selection", source->Rect()); }
    bool MaskExists() override { return Noted("mask", false); }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer) override
    {
        return Noted("organization", FakeAdapter::GetInputOrganization(buffer));
    }
    FilterParametersMap GetParametersMap(int id) const override { return Noted("parameters", FakeAdapter::GetParametersMap(id)); }
    QString GetFileName(int id) override { return Noted("name", FakeAdapter::GetFileName(id)); }
    int GetRandomSeed(int id) override { return Noted("seed", FakeAdapter::GetRandomSeed(id)); }
    int launchMode() override { return Noted("mode", 3); }
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size) override
    {
        Note(QStringLiteral("read %1x%2").arg(size.x).arg(size.y));
        buffer.CopyFrom(buffer.Rect(), *source);
        return TWResult_Success;
    }
    TWResult WriteOutputPixels(const TWImageBuffer& tile) override
    {
        const IntRect r = tile.Rect();
        Note(QStringLiteral("write %1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
        QByteArray bytes;
        for (int y = 0; y < r.Height(); ++y)
            bytes.append(reinterpret_cast<const char*>(tile.Data() + y * tile.RowBytes()), r.Width() * tile.PixelBytes());
        written.push_back(bytes);
        return TWResult_Success;
    }

private:
    // Logs the call name and passes its value through, so each getter stays one line.
    template <typename T>
    T Noted(const char* call, T value) const
    {
        Note(QString::fromLatin1(call));
        return value;
    }
};

// Turns the event loop until done answers true (or ms have passed).
bool TurnEventsUntil(const std::function<bool()>& done, int ms = 10000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The condition is polled every 5 ms, and the single shot below ends the wait after ms
    // milliseconds.
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // The loop is skipped when the condition already holds.
    if (!done())
        loop.exec();
    // False means the time ran out first.
    return done();
}

// The plug-in server's render on the driver: the start returns while the render is held, every
// call of the host adapter and of the delegate is made on the GUI thread, and they are the calls
// of the blocking form, in its order, with the same pixels written.
TEST(RemoteRenderer, TheStartedFormRendersOffTheGuiThreadWithTheSameHostCallsOnIt)
{
    RecordingAnalytics analytics;
    BatchEnvironment remote(std::make_unique<LoggingRemoteAdapter>());
    auto& adapter = static_cast<LoggingRemoteAdapter&>(*remote.adapter);
    adapter.mode = 3;
    const int id = adapter.Add(QStringLiteral("Untitled-1"));

    RecordingDelegate blockingDelegate;
    ASSERT_EQ(Renderer().RemoteRenderImagesWithDelegate(&blockingDelegate, {id}), TWResult_Success);
    // The blocking form's log and tiles are the reference for the started form.
    const QStringList blockingLog = adapter.log;
    const std::vector<QByteArray> blockingWritten = adapter.written;
    ASSERT_FALSE(blockingWritten.empty());
    adapter.log.clear();
    adapter.written.clear();

    const QThread* gui = QThread::currentThread();
    std::atomic<bool> returned{false};
    std::atomic<bool> heldUntilReturn{true};
    std::atomic<bool> taskOnGuiThread{false};
    // Each row task waits up to 5 s for the start call to return; if it never does,
    // heldUntilReturn turns false.
    remote.hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int) {
        if (QThread::currentThread() == gui)
            taskOnGuiThread = true;
        for (int i = 0; i < 5000 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned)
            heldUntilReturn = false;
    };
    RecordingDelegate delegate;
    bool delegateOffGuiThread = false;
    delegate.onWillRender = [&](int) { delegateOffGuiThread = QThread::currentThread() != gui; };
    Renderer renderer;
    std::optional<TWResult> result;
    QObject::connect(&renderer, &Renderer::finished, [&](TWResult r) { result = r; });
    ASSERT_TRUE(renderer.StartRemoteRenderImagesWithDelegate(&delegate, {id}));
    // Set immediately after the start returns, which releases the held rows.
    returned = true;
    EXPECT_TRUE(renderer.IsRendering());
    ASSERT_TRUE(TurnEventsUntil([&] { return result.has_value(); }));
    // Cleared so that the hook, which refers to this test's locals, cannot run after they are
    // gone.
    remote.hooks.beforeRow8 = nullptr;

    EXPECT_EQ(*result, TWResult_Success);
    EXPECT_TRUE(heldUntilReturn) << "the start waited for the render";
    EXPECT_FALSE(taskOnGuiThread);
    EXPECT_FALSE(adapter.offGuiThread);
    EXPECT_FALSE(delegateOffGuiThread);
    // The started form makes the same adapter calls in the same order, and writes byte-identical
    // tiles.
    EXPECT_EQ(adapter.log, blockingLog);
    EXPECT_EQ(adapter.written, blockingWritten);
    EXPECT_EQ(delegate.calls, blockingDelegate.calls);
}

// A renderer destroyed while its remote render runs (the application ending) stops it: the
// calls not made yet are never made, and the destructor does not hang on them.
TEST(RemoteRenderer, ARendererDestroyedDuringTheStartedFormMakesNoFurtherCall)
{
    RecordingAnalytics analytics;
    BatchEnvironment remote(std::make_unique<LoggingRemoteAdapter>());
    auto& adapter = static_cast<LoggingRemoteAdapter&>(*remote.adapter);
    adapter.mode = 3;
    const int id = adapter.Add(QStringLiteral("Untitled-1"));
    std::atomic<bool> rendering{false};
    std::atomic<bool> closing{false};
    // Signals that a row has begun, then holds it until closing (up to 5 s).
    remote.hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int) {
        rendering = true;
        for (int i = 0; i < 5000 && !closing; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    RecordingDelegate delegate;
    auto renderer = std::make_unique<Renderer>();
    bool finished = false;
    QObject::connect(renderer.get(), &Renderer::finished, [&] { finished = true; });
    ASSERT_TRUE(renderer->StartRemoteRenderImagesWithDelegate(&delegate, {id}));
    // Waits until the render is inside a row task, past the begin and will calls.
    ASSERT_TRUE(TurnEventsUntil([&] { return bool(rendering); }));
    const QStringList before = adapter.log;
    // The held row is released before the reset, so the render can wind down while the renderer is
    // destroyed.
    closing = true;
    renderer.reset();
    TurnEventsUntil([] { return false; }, 200); // whatever was posted meanwhile
    remote.hooks.beforeRow8 = nullptr;

    EXPECT_EQ(adapter.log, before);
    EXPECT_TRUE(adapter.written.empty());
    // Only the calls made before destruction reached the delegate; no finished, "all" or
    // finished() followed.
    EXPECT_EQ(delegate.calls, QStringList({"begin Untitled-1", "will 0 Untitled-1"}));
    EXPECT_FALSE(finished);
}

TEST(RendererGeometry, ScaledDownRectangles)
{
    // 4000 × 0.16 = 640 and 3000 × 0.16 = 480.
    EXPECT_EQ(Renderer::ScaledDown(IntRect(0, 0, 4000, 3000), 0.16), IntRect(0, 0, 640, 480));
    // 2000 × 1600 / 3000 = 1066.67, rounded to 1067.
    EXPECT_EQ(Renderer::ScaledDown(IntRect(0, 0, 3000, 2000), 1600.0 / 3000.0), IntRect(0, 0, 1600, 1067));
    // A factor above 1 leaves the rectangle unchanged.
    EXPECT_EQ(Renderer::ScaledDown(IntRect(0, 0, 4000, 3000), 1.25), IntRect(0, 0, 4000, 3000));
}

} // namespace
