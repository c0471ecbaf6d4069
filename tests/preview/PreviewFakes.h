/*
 * Test doubles let the live preview run against one in-memory picture instead of a host
 * application. FakeAdapter answers document, layer, selection, mask and file queries from its
 * image, records every pixel read, and fails reads as scripted; ThreadedFakeAdapter adds reader
 * and corrector callables that log which thread called them. FakeContext installs itself as the
 * preview's context and hands out a ToyFilter whose ToyPipeline holds ToyStage objects. Each stage
 * splits the output into distinct squares and gives each one to a ToyTask, which copies or inverts
 * it from the input unless its kind throws or waits first. Stages and tasks reach the context's
 * Latch and StageLog through raw pointers, so the context must outlive any pass it starts.
 */
#pragma once
// Fakes for the live preview's tests: an 8-bit host adapter over one in-memory image (RGB, RGBA,
// grey or CMYK) with scripted read results and a hook that runs inside a read (to imitate the
// nested event loop of a plug-in read), a filter context over a toy filter, and toy stages: invert
// (with a margin), out of memory, a general failure, an abort without cancellation, and a latch
// that holds its tasks until the test opens it.

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"
#include "imaging/Image.h"
#include "imaging/RegionScaler.h"
#include "preview/PreviewFilterContext.h"
#include "render/ProcessTask.h"
#include "render/RenderPipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace previewfake {

// An image whose samples differ per pixel and channel.
inline std::shared_ptr<Image<unsigned char>> PatternImage(const PixelOrganization& organization, int w, int h)
{
    // Each sample is (7x + 13y + 61c) mod 256. For example, pixel (2, 1) holds 14 + 13 + 61 = 88
    // in channel 1 and 14 + 13 + 122 = 149 in channel 2.
    auto image = std::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < image->SamplesPerPixel(); ++c)
                image->PixelAddress(x, y)[c] = static_cast<unsigned char>((x * 7 + y * 13 + c * 61) % 256);
    return image;
}

// One recorded call to FakeAdapter::ReadScaledInputPixels: the target's rectangle, the whole size
// asked for and the pyramid flag.
struct ReadCall
{
    IntRect rect;
    Vector2<int> size;
    bool fromPyramid;
};

class FakeAdapter : public IHostAdapter
{
public:
    // The selection starts as the whole image, so the selection bounding box equals the document
    // until a test narrows it.
    explicit FakeAdapter(std::shared_ptr<Image<unsigned char>> image) : source(std::move(image))
    {
        selection = source->Rect();
    }

    std::shared_ptr<Image<unsigned char>> source;
    IntRect selection;
    // The id the adapter reports as the current and only file; GetRandomSeed gives 4321 only for
    // this id.
    int currentFile = 7;
    // Setting files to 0 imitates no open image: the layer area becomes empty, the current file
    // becomes -1 and the id list becomes empty.
    int files = 1;
    // Returned unchanged by launchMode.
    int mode = 1;
    QString documentName = QStringLiteral("forest-path.jpg");
    bool newLayerAvailable = true;
    std::deque<TWResult> scriptedReads; // results returned (without pixels) before real reads
    // It runs after the call is logged in reads and before a scripted result is taken, so it can
    // push onto scriptedReads for the same read.
    std::function<void()> duringRead;    // runs inside every read
    std::vector<ReadCall> reads;
    // One entry per ColorCorrect call, holding whether a display buffer was passed.
    std::vector<bool> colorCorrectWithDisplay;
    std::shared_ptr<TWImageBuffer> mask; // a selection mask (1 or 2 bytes per sample) when set
    // The target rectangle of each ReadScaledMaskPixels call.
    std::vector<IntRect> maskReads;

    bool MaskExists() override { return mask != nullptr; }
    std::shared_ptr<TWImageBuffer> GetWholeMask() override { return mask; }
    // Mask reads ignore the size and set every target pixel to 200, so any masked path sees one
    // uniform mask value.
    TWResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& image, const Vector2<int>&) override
    {
        maskReads.push_back(image.Rect());
        image.Fill(200, image.Rect());
        return TWResult_Success;
    }

    IntRect GetDocumentArea() override { return source->Rect(); }
    QString GetDocumentName() override { return documentName; }
    IntRect GetLayerArea() override { return files ? source->Rect() : IntRect(); }
    IntRect GetSelectionBoundingBox() override { return selection; }
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid) override
    {
        reads.push_back({image.Rect(), size, fromPyramid});
        if (duringRead)
            duringRead();
        // One scripted entry is consumed per read while any remain. A success entry falls through
        // to the real pixels; any other result is returned with the target left untouched.
        if (!scriptedReads.empty()) {
            const TWResult r = scriptedReads.front();
            scriptedReads.pop_front();
            if (r != TWResult_Success)
                return r;
        }
        return ReadPixels(*source, image, size);
    }
    // The pixels of a read: the image as it is at its own size, else resampled (tent).
    static TWResult ReadPixels(const Image<unsigned char>& source, Image<unsigned char>& image, const Vector2<int>& size)
    {
        // An empty target is a success with nothing copied.
        if (image.IsEmpty())
            return TWResult_Success;
        // size is the whole image's extent at the read's scale. When it matches the source's
        // rectangle the read is unscaled and the target's part is copied; otherwise the source's
        // whole rectangle is resampled onto that extent. For a 300 × 201 source, size (300, 201)
        // copies and size (150, 100) scales.
        const IntRect whole(0, 0, size.x, size.y);
        if (whole == source.Rect())
            image.CopyFrom(source, image.Rect());
        else
            TWImageUtils::ScaleImage(image, source, source.Rect(), whole, TWImageUtils::Tent);
        return TWResult_Success;
    }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override { return source->Organization(); }
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        // Copies four channels whatever the colour spaces, so every conversion is the identity.
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    // The display's colours are the document's: 4-byte pixels blue, green, red, 255.
    void ColorCorrect(Image<unsigned char>* image, QPoint, unsigned char* display) override
    {
        colorCorrectWithDisplay.push_back(display != nullptr);
        CorrectPixels(image, display);
    }
    // Writes 4 bytes per pixel, row by row over the image's rectangle, so display must hold Width
    // × Height × 4 bytes. An RGB pixel (10, 20, 30) becomes 30, 20, 10, 255, and a grey value v
    // becomes v, v, v, 255.
    static void CorrectPixels(Image<unsigned char>* image, unsigned char* display)
    {
        // A null display gets nothing written, though ColorCorrect has still logged the call.
        if (!display)
            return;
        const IntRect r = image->Rect();
        unsigned char* out = display;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x, out += 4) {
                const unsigned char* p = image->PixelAddress(x, y);
                const bool grey = image->ColorChannels() == 1;
                out[0] = grey ? p[0] : p[2];
                out[1] = grey ? p[0] : p[1];
                out[2] = p[0];
                out[3] = 255;
            }
    }
    bool OutputOnNewLayerAvailable() override { return newLayerAvailable; }
    int NumberOfFiles() override { return files; }
    int GetCurrentFile() override { return files ? currentFile : -1; }
    // Any other id gets seed 0, so a render under the wrong image id uses a different seed from
    // the preview's.
    int GetRandomSeed(int id) override { return id == currentFile ? 4321 : 0; }
    FilterParametersMap GetParametersMap(int) const override { return {}; }
    QString GetFileName(int) override { return documentName; }
    QList<int> GetAllIDs() override { return files ? QList<int>{currentFile} : QList<int>{}; }
    int launchMode() override { return mode; }
};

// The fake adapter with the reader and the display corrector that run on any thread. Each call
// counts whether it ran on the GUI thread; the GUI-thread forms count as well.
class ThreadedFakeAdapter : public FakeAdapter
{
public:
    using FakeAdapter::FakeAdapter;

    // Held through a shared pointer that every returned callable copies, so the counts stay valid
    // for a reader or corrector that outlives the adapter.
    struct Calls
    {
        std::mutex mutex;
        std::vector<IntRect> reads; // rectangles read by the reader
        // The thread counts are summed over reader and corrector calls alike.
        std::atomic<int> onGuiThread{0};
        std::atomic<int> offGuiThread{0};
        std::atomic<int> corrections{0};
    };
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    // Counts of calls to the GUI-thread forms, taken without any thread check.
    int guiReads = 0;
    int guiCorrections = 0;

    static void Count(Calls& c)
    {
        // Needs a QCoreApplication and compares against the thread that owns it.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++c.onGuiThread;
        else
            ++c.offGuiThread;
    }

    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid) override
    {
        ++guiReads;
        return FakeAdapter::ReadScaledInputPixels(image, size, fromPyramid);
    }
    void ColorCorrect(Image<unsigned char>* image, QPoint at, unsigned char* display) override
    {
        ++guiCorrections;
        FakeAdapter::ColorCorrect(image, at, display);
    }
    // The returned reader captures the current source image and the size, and ignores the pyramid
    // flag. It skips duringRead and scriptedReads and logs into calls->reads, never into reads, so
    // tests can tell which path read the pixels.
    ScaledInputReader ScaledInputReaderFor(const Vector2<int>& size, bool) override
    {
        return [c = calls, image = source, size](Image<unsigned char>& target) {
            Count(*c);
            {
                // Readers may run on several worker threads at once; the lock serialises their
                // pushes onto the shared vector.
                std::lock_guard<std::mutex> lock(c->mutex);
                c->reads.push_back(target.Rect());
            }
            return ReadPixels(*image, target, size);
        };
    }
    DisplayCorrector DisplayCorrectorFor(QPoint at) override
    {
        (void)at;
        // The position is ignored. Each call bumps corrections and one of the thread counts before
        // writing the display bytes.
        return [c = calls](Image<unsigned char>* image, unsigned char* display) {
            Count(*c);
            ++c->corrections;
            CorrectPixels(image, display);
        };
    }
};

// A latch that holds tasks until the test opens it; an aborted pass lets them go at once.
struct Latch
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};

    // Sets open under the lock before notifying, so a waiter that checks the flag under the same
    // lock cannot miss it.
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    // Polls every millisecond instead of waiting only for a notification, since an abort reported
    // through the tester sends none. A null tester leaves Open as the only release.
    void Wait(const AbortTester* abort)
    {
        // Counted before taking the lock and never decremented, so waiting is the number of tasks
        // that ever reached the latch.
        ++waiting;
        std::unique_lock<std::mutex> lock(mutex);
        while (!open && !(abort && abort->Test()))
            cv.wait_for(lock, std::chrono::milliseconds(1));
    }
};

// What ToyTask::Process does before its copy: Invert inverts the copy, and Latched waits on the
// latch and then copies unchanged. The other three throw instead of writing.
enum class StageKind { Invert, OutOfMemory, Failure, AbortUncancelled, Latched };

struct StageLog
{
    std::mutex mutex;
    std::vector<RenderParameters<unsigned char>> records; // copied by DivideIntoTasks
    // The output rectangle of each DivideIntoTasks call, empty when the record had no output
    // image.
    std::vector<IntRect> outputAreas;
    std::atomic<int> divideCalls{0};
    // Tasks whose Process ran on the GUI thread.
    std::atomic<int> tasksOnGuiThread{0};
};

class ToyTask : public TileRenderStageTask<unsigned char>
{
public:
    ToyTask(RenderStage<unsigned char>* stage, RenderParameters<unsigned char>* record, StageKind kind, Latch* latch,
            StageLog* log)
        : TileRenderStageTask<unsigned char>(stage, record), m_kind(kind), m_latch(latch), m_log(log)
    {
    }
    // Throwing kinds leave the output view untouched. The copy reads the input at the output's own
    // coordinates, so the input image must cover each output square there.
    void Process() override
    {
        const RenderParameters<unsigned char>& record = *m_record;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++m_log->tasksOnGuiThread;
        switch (m_kind) {
        case StageKind::OutOfMemory:
            throw std::bad_alloc();
        case StageKind::Failure:
            throw std::runtime_error("stage failed");
        case StageKind::AbortUncancelled:
            throw RenderAbortException();
        case StageKind::Latched:
            m_latch->Wait(record.abortTester);
            // Wait also returns when the tester reports an abort, so the tester is checked again
            // here before any pixel is written.
            record.abortTester->TestThrow();
            break;
        case StageKind::Invert:
            break;
        }
        Image<unsigned char>& out = *m_outputView;
        const Image<unsigned char>& in = *record.inputImage;
        const IntRect square = out.Rect();
        for (int y = square.top; y < square.bottom; ++y) {
            // Checked once per row, so an abort ends a task within one row of its square.
            record.abortTester->TestThrow();
            for (int x = square.left; x < square.right; ++x)
                for (int c = 0; c < out.SamplesPerPixel(); ++c) {
                    const unsigned char v = in.PixelAddress(x, y)[c];
                    out.PixelAddress(x, y)[c] = m_kind == StageKind::Invert ? static_cast<unsigned char>(255 - v) : v;
                }
            // Reports rows done over the square's height. For rows 20 to 29, row 22 reports 3 / 10
            // = 0.3 and the last row reports 1.0.
            if (auto progress = Progress())
                progress->Update(double(y - square.top + 1) / square.Height());
        }
    }

private:
    StageKind m_kind;
    Latch* m_latch;
    StageLog* m_log;
};

class ToyStage : public RenderStage<unsigned char>
{
public:
    ToyStage(StageKind kind, Latch* latch, StageLog* log) : m_kind(kind), m_latch(latch), m_log(log) {}

    // Logs a copy of the record and its output area on every call, even one that yields no tasks.
    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> DivideIntoTasks(int n,
                                                                                RenderParameters<unsigned char>* record) override
    {
        {
            std::lock_guard<std::mutex> lock(m_log->mutex);
            m_log->records.push_back(*record);
            m_log->outputAreas.push_back(record->outputImage ? record->outputImage->Rect() : IntRect());
        }
        ++m_log->divideCalls;
        std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> tasks;
        // Without an output image no tasks are made.
        if (!record->outputImage)
            return tasks;
        std::vector<IntRect> seen;
        for (const IntRect& square : record->outputImage->Rect().DivideIntoSquares(static_cast<unsigned>(n))) {
            // Empty and repeated squares are skipped, so no two tasks write the same pixels.
            if (square.IsEmpty() || std::find(seen.begin(), seen.end(), square) != seen.end())
                continue;
            seen.push_back(square);
            auto task = std::make_shared<ToyTask>(this, record, m_kind, m_latch, m_log);
            // Each task writes through a view limited to its square.
            task->SetOutputView(MakeImageView(*record->outputImage, square));
            tasks.push_back(task);
        }
        return tasks;
    }
    void InputAreaDesired(const IntRect& outputArea, const IntRect&, const RenderParameters<unsigned char>*,
                          Vector2<int>&, IntRect& inputArea) override
    {
        // Asks for the output area expanded by 2, the stage's margin, although the task itself
        // reads only the output's own coordinates.
        inputArea = outputArea.Expanded(2);
    }
    double StageProgress(const RenderParameters<unsigned char>*) const override { return weight; }
    // The stage's share of progress as StageProgress reports it; tests may set it per stage.
    double weight = 1.0;

private:
    StageKind m_kind;
    Latch* m_latch;
    StageLog* m_log;
};

class ToyPipeline : public RenderPipeline<unsigned char>
{
public:
    // Replaces the pipeline's stage list; FakeContext calls it through UseStages.
    void SetStages(const std::vector<std::shared_ptr<RenderStage<unsigned char>>>& stages) { m_stages = stages; }
};

class ToyFilter : public Filter
{
public:
    const char* GetFilterUniqueString() const override { return "toy preview"; }
    void RegisterParameterTypes() override {}
    QString GetInternalFilterName() const override { return QStringLiteral("ToyPreview"); }
    // Only the 8-bit pipeline exists; the 16-bit getter gives null.
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return &pipeline; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath(const QString&) override { return QString(); }
    int GetNumberOfFilters() const override { return 1; }

    ToyPipeline pipeline;
};

// The filter object of the tests: a toy filter, a fake adapter, an output size equal to the
// layer's. Installs itself as the preview's context for its lifetime.
class FakeContext : public PreviewFilterContext
{
public:
    // Installs itself on construction and installs null on destruction, so the preview reaches
    // this context only while it lives.
    explicit FakeContext(FakeAdapter* adapter) : m_adapter(adapter) { Install(this); }
    ~FakeContext() override { Install(nullptr); }

    // Replaces the toy pipeline's stages.
    void UseStages(std::initializer_list<StageKind> kinds)
    {
        // Every stage gets pointers to this context's one latch and one log, so all stages of a
        // pass share them.
        std::vector<std::shared_ptr<RenderStage<unsigned char>>> stages;
        for (StageKind kind : kinds)
            stages.push_back(std::make_shared<ToyStage>(kind, &latch, &log));
        filter.pipeline.SetStages(stages);
    }

    Filter* GetFilter() override { return &filter; }
    IHostAdapter* GetHostAdapter() override { return m_adapter; }
    const FilterParameters& CurrentParameters() override { return parameters; }
    Vector2<int> OutputSizeDesired() override
    {
        // Only x is checked. A size of (150, 100) is used as set, and any size with x of 0 falls
        // back to the layer's size, for example 300 × 201.
        if (outputSize.x > 0)
            return outputSize;
        const IntRect r = m_adapter->GetLayerArea();
        return Vector2<int>(r.Width(), r.Height());
    }

    ToyFilter filter;
    FilterParameters parameters;
    Vector2<int> outputSize; // (0, 0): the layer's size
    Latch latch;
    StageLog log;

private:
    FakeAdapter* m_adapter;
};

// Handles events until done() holds (or 20 s passed, so a broken test fails instead of hanging).
inline bool ProcessEventsUntil(const std::function<bool()>& done)
{
    // Checks done before each round; a round handles events for up to 5 ms and then sleeps 0.2 ms.
    // It returns false once more than 20000 ms have passed with done still false.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace previewfake
