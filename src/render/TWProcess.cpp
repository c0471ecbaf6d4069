#include "render/TWProcess.h"

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/FinishedRows.h"
#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/RenderException.h"
#include "render/ProcessTask.h"
#include "render/RenderPipeline.h"
#include "render/RenderPreparation.h"
#include "render/StageDriver.h"
#include "render/StripCopies.h"
#include "render/TWProcessProxy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <thread>

namespace {

constexpr int kPollIntervalMs = 33;

bool Failed(TWResult result) { return result != TWResult_Success; }

// Renders of this driver running on the current thread (the outer one waits in its event loop).
thread_local int tRendersOnThread = 0;

class RenderOnThreadMark
{
public:
    RenderOnThreadMark() { ++tRendersOnThread; }
    ~RenderOnThreadMark() { --tRendersOnThread; }
    RenderOnThreadMark(const RenderOnThreadMark&) = delete;
    RenderOnThreadMark& operator=(const RenderOnThreadMark&) = delete;
};

// Waits for a started job in every way out of a stage run, exceptions included: the tasks point
// into the record and the block image, which must outlive them.
class JobJoin
{
public:
    explicit JobJoin(QFuture<TWResult>& job, FinalRenderingAbort& abort) : m_job(job), m_abort(abort) {}
    ~JobJoin()
    {
        if (!m_job.isFinished()) {
            m_abort.SetAborted();
            m_job.waitForFinished();
        }
    }
    JobJoin(const JobJoin&) = delete;
    JobJoin& operator=(const JobJoin&) = delete;

private:
    QFuture<TWResult>& m_job;
    FinalRenderingAbort& m_abort;
};

// True on the application's own thread, whose waits run an event loop.
bool OnApplicationThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Starts one stage's tasks on the global pool (launch()) and waits for them: on the application's
// thread in an event loop, so that the application keeps handling events; on any other thread (a
// driver thread of its own) by blocking between polls. The proxy polls abort and progress every
// 33 ms. The stage's sequence reads the job's result.
template <typename T, typename Launch>
void RunStage(const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks, FinalRenderingAbort& abort,
              TWProcess::ProcessConfiguration& configuration, std::shared_ptr<ProgressRange> stageRange,
              FinalRenderingProgress& progress, Launch&& launch)
{
    if (tasks.empty()) {
        launch(); // a finished job with result 0: nothing to wait for
        return;
    }

    // Everything the poll uses is made before the job starts, so that the tasks are never read
    // while they run; declared before the job, it is destroyed after the job is joined.
    const bool eventLoop = OnApplicationThread();
    std::optional<QEventLoop> loop;
    if (eventLoop)
        loop.emplace();
    std::unique_ptr<RenderProgressProxy> ownedProxy;
    RenderProgressProxy* proxy = nullptr;
    if (eventLoop) {
        proxy = TWProcess::getProxy<T>(&*loop, abort, configuration, tasks, stageRange, progress); // child of the loop
    } else {
        ownedProxy.reset(TWProcess::getProxy<T>(nullptr, abort, configuration, tasks, stageRange, progress));
        proxy = ownedProxy.get();
    }
    QFutureWatcher<TWResult> watcher;
    QTimer timer;

    QFuture<TWResult> job = launch();
    JobJoin join(job, abort);

    if (eventLoop) {
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &*loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, proxy, &RenderProgressProxy::update);
        timer.setInterval(kPollIntervalMs);
        timer.start();
        watcher.setFuture(job);
        // The watcher's finished signal is queued, so it ends the loop even when the job is done
        // before exec() starts. When something else ends the loop (the application quits), the
        // render is cancelled: the tasks stop at their next abort test.
        if (!job.isFinished())
            loop->exec();
        timer.stop();
        if (!job.isFinished())
            abort.SetAborted();
    } else {
        // No event loop to wait in (no application object, or a thread of the caller's own):
        // block until the job ends or the next poll is due. The job's end wakes the wait at once;
        // should that signal not come (a job ended by an exception), the polls still see the end.
        const auto ended = std::make_shared<QSemaphore>();
        job.then(QtFuture::Launch::Sync, [ended](TWResult) { ended->release(); });
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollIntervalMs);
        while (!job.isFinished()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next) {
                proxy->update();
                next += std::chrono::milliseconds(kPollIntervalMs);
                continue;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            ended->tryAcquire(1, int(wait));
        }
    }
    job.waitForFinished();
}

// Pixel memory that the blocks of one render share: block and input images are views of one
// allocation that grows to the largest rectangle asked for, instead of fresh memory (and fresh
// page faults) for every block. A view is valid until the next View() call that grows the store.
template <typename T>
class ReusedImageMemory
{
public:
    ReusedImageMemory(const PixelOrganization& organization) : m_organization(organization) {}

    std::shared_ptr<Image<T>> View(const IntRect& rect)
    {
        const int samples = m_organization.ComputedSamplesPerPixel();
        if (!m_store || rect.Width() > m_store->Rect().Width() || rect.Height() > m_store->Rect().Height()) {
            const int width = std::max(rect.Width(), m_store ? m_store->Rect().Width() : 0);
            const int height = std::max(rect.Height(), m_store ? m_store->Rect().Height() : 0);
            m_store.reset(); // the old memory goes before the new is taken
            m_store = std::make_unique<TWImageBuffer>(IntRect(0, 0, width, height), int(sizeof(T)), samples);
        }
        const TWImageBuffer view(m_store->Data(), m_store->RowBytes(), rect, int(sizeof(T)), samples);
        return std::make_shared<Image<T>>(m_organization, view);
    }

private:
    PixelOrganization m_organization;
    std::unique_ptr<TWImageBuffer> m_store;
};

// floor(c * scale + 0.5) for each coordinate, unless a scaled area was given.
IntRect ScaledAreaOf(const IntRect& given, const IntRect& area, double scale)
{
    if (!given.IsEmpty())
        return given;
    return area.ScaledWithRounding(scale);
}

// The blocks to render: empty blocks and blocks that repeat an earlier one are dropped (a block
// division by near-square parts can give both for small areas).
std::vector<IntRect> DistinctBlocks(const std::vector<IntRect>& blocks)
{
    std::vector<IntRect> result;
    result.reserve(blocks.size());
    for (const IntRect& block : blocks)
        if (!block.IsEmpty() && std::find(result.begin(), result.end(), block) == result.end())
            result.push_back(block);
    return result;
}

// Blocks for a render whose rows are taken as they are finished: as many full-width bands, top to
// bottom, as the pipeline has blocks, each about the area of one of them (so the memory of a block
// stays what the pipeline chose), so that each finished block completes rows. Renders give the
// same bytes whatever the division.
std::vector<IntRect> BandsLike(const std::vector<IntRect>& blocks, const IntRect& area)
{
    if (blocks.size() <= 1 || area.IsEmpty())
        return blocks;
    const unsigned bands = unsigned(std::min<size_t>(blocks.size(), size_t(area.Height())));
    return DistinctBlocks(area.DivideIntoHorizontalStrips(bands));
}

// Copies the input into the output outside `rendered` (same coordinates; where the input
// reaches), in strips on the pool.
void CopyInputOutside(const IntRect& rendered, TWImageBuffer& output, const TWImageBuffer& input)
{
    const IntRect all = output.Rect();
    const IntRect inner = rendered.Intersection(all);
    std::vector<IntRect> parts;
    if (inner.IsEmpty())
        parts = {all};
    else
        parts = {IntRect(all.left, all.top, all.right, inner.top), IntRect(all.left, inner.bottom, all.right, all.bottom),
                 IntRect(all.left, inner.top, inner.left, inner.bottom),
                 IntRect(inner.right, inner.top, all.right, inner.bottom)};
    for (const IntRect& part : parts)
        if (!part.IsEmpty())
            TWProcess::ForEachStrip(part, [&](const IntRect& strip) { output.CopyFrom(strip, input); });
}

// The rows of the output, counted from the top of its bounds, that no block after the first
// `written` ones touches: they hold their final pixels once those blocks are written.
int RowsFinishedAfter(const std::vector<IntRect>& blocks, size_t written, const IntRect& bounds)
{
    int firstOpen = bounds.bottom;
    for (size_t i = written; i < blocks.size(); ++i)
        firstOpen = std::min(firstOpen, blocks[i].top);
    return std::clamp(firstOpen, bounds.top, bounds.bottom) - bounds.top;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void FinalRenderingAbort::TestThrow() const
{
    if (Test())
        throw RenderAbortException();
}

FinalRenderingProgress::FinalRenderingProgress(const std::vector<IntRect>& blocks)
    : m_blockCount(static_cast<int>(blocks.size()))
{
    double sum = 0.0;
    m_weights.reserve(blocks.size());
    for (const IntRect& block : blocks) {
        const double area = block.IsEmpty() ? 0.0 : double(block.PixelCount());
        m_weights.push_back(area);
        sum += area;
    }
    for (double& weight : m_weights)
        weight = sum > 0.0 ? weight / sum : 0.0;
}

void FinalRenderingProgress::Update(double x)
{
    const double weight =
        (m_blockIndex >= 0 && m_blockIndex < m_blockCount) ? m_weights[static_cast<size_t>(m_blockIndex)] : 0.0;
    const double v = std::floor(kTotal * (x * weight + m_doneShare) + 0.5);
    if (!(v == v)) // NaN: keep the value
        return;
    const int value = static_cast<int>(std::clamp(v, 0.0, double(kTotal)));
    if (value > m_current.load(std::memory_order_relaxed))
        m_current.store(value, std::memory_order_relaxed);
}

void FinalRenderingProgress::BlockFinished(int i)
{
    m_blockIndex = i + 1;
    double done = 0.0;
    for (int k = 0; k <= i && k < m_blockCount; ++k)
        done += m_weights[static_cast<size_t>(k)];
    m_doneShare = done;
}

// ---------------------------------------------------------------------------------------------

RenderProgressProxy::RenderProgressProxy(QObject* parent, FinalRenderingAbort& abort,
                                         TWProcess::ProcessConfiguration& configuration,
                                         std::vector<std::shared_ptr<RenderStageTaskProgress>> taskProgress,
                                         std::shared_ptr<ProgressRange> stageRange, FinalRenderingProgress& progress)
    : QObject(parent),
      m_abort(abort),
      m_configuration(configuration),
      m_taskProgress(std::move(taskProgress)),
      m_stageRange(std::move(stageRange)),
      m_progress(progress)
{
}

void RenderProgressProxy::update()
{
    if (m_abort.Test())
        return;
    try {
        if (m_configuration.CheckAbort())
            m_abort.SetAborted();
        const double stageProgress = MinimumTaskProgress(m_taskProgress);
        if (m_stageRange)
            m_stageRange->Update(stageProgress);
        m_configuration.UpdateProgress(m_progress.CurrentValue() / double(FinalRenderingProgress::kTotal));
    } catch (...) {
        m_abort.SetAborted();
    }
}

// ---------------------------------------------------------------------------------------------

namespace TWProcess {

bool RenderRunningOnThisThread() { return tRendersOnThread > 0; }

TWResult ProcessImage(ProcessConfiguration& configuration)
{
    if (!configuration.filter)
        return TWResult_Failure;
    try {
        switch (configuration.GetBytesPerChannel()) {
        case 1:
            if (RenderPipeline<unsigned char>* pipeline = configuration.filter->Get8BitRenderPipeline())
                return RenderLayer(configuration, *pipeline);
            return TWResult_Failure;
        case 2:
            if (RenderPipeline<unsigned short>* pipeline = configuration.filter->Get16BitRenderPipeline())
                return RenderLayer(configuration, *pipeline);
            return TWResult_Failure;
        default:
            return TWResult_Failure;
        }
    } catch (const std::bad_alloc&) {
        // A block, input or mask image that cannot be had: the render fails like a task that
        // ran out of memory, instead of unwinding through the caller's batch.
        return TWResult_OutOfMemory;
    }
}

namespace {

// Where one render reads and writes, in rendered pixels.
struct RenderAreas
{
    IntRect scaledLayerArea;
    IntRect scaledSelectionArea;
    Vector2<int> inputSize;  // the scaled layer's size: what a stage reads by default
    IntRect outputBounds;    // (0, 0) to the output size
    IntRect outputArea;      // what the filter renders, within the output bounds
};

RenderAreas AreasOf(const ProcessConfiguration& c)
{
    RenderAreas areas;
    areas.scaledLayerArea = ScaledAreaOf(c.scaledLayerArea, c.layerArea, c.scale);
    areas.scaledSelectionArea = ScaledAreaOf(c.scaledSelectionArea, c.selectionArea, c.scale);
    areas.inputSize.x = areas.scaledLayerArea.Width();
    areas.inputSize.y = areas.scaledLayerArea.Height();

    // The output buffer's size when the caller gave one, else what the filter makes of the input.
    Vector2<int> outputSize;
    if (c.outputBuffer) {
        outputSize.x = c.outputBuffer->Rect().Width();
        outputSize.y = c.outputBuffer->Rect().Height();
    } else {
        c.filter->OutputSizeDesired(c.previewMode, c.parameters, areas.inputSize, outputSize);
    }
    areas.outputBounds = IntRect(0, 0, outputSize.x, outputSize.y);

    c.filter->OutputAreaDesired(areas.scaledSelectionArea, c.documentArea, 1.0 / c.scale, c.parameters,
                                areas.outputArea);
    areas.outputArea.Intersect(areas.outputBounds);
    return areas;
}

// The selection masks of one render: the unscaled mask read over the selection area, and the
// scaled mask the tasks use (a copy of the caller's scaled mask buffer, else the unscaled mask).
template <typename T>
struct RenderMasks
{
    std::shared_ptr<SingleChannelImage<T>> unscaled;
    std::shared_ptr<SingleChannelImage<T>> scaledCopy;
    SingleChannelImage<T>* scaled = nullptr;
};

template <typename T>
TWResult PrepareMasks(ProcessConfiguration& c, const IntRect& scaledSelectionArea, RenderMasks<T>& masks)
{
    if (!c.MaskExists())
        return TWResult_Success;
    masks.unscaled = std::make_shared<SingleChannelImage<T>>(c.selectionArea);
    TWImageBuffer maskView(masks.unscaled->Buffer());
    const TWResult read = c.ReadUnscaledMaskPixels(c.selectionArea, maskView);
    if (Failed(read))
        return read;
    if (!c.scaledMaskBuffer) {
        masks.scaled = masks.unscaled.get();
        return TWResult_Success;
    }
    if (c.scaledMaskBuffer->BytesPerSample() != int(sizeof(T)) || c.scaledMaskBuffer->SamplesPerPixel() != 1)
        return TWResult_Failure;
    masks.scaledCopy = std::make_shared<SingleChannelImage<T>>(scaledSelectionArea);
    TWImageBuffer scaledView(masks.scaledCopy->Buffer());
    CopyMask(scaledView, scaledSelectionArea, *c.scaledMaskBuffer);
    masks.scaled = masks.scaledCopy.get();
    return TWResult_Success;
}

// The record every task of the render reads; the block fields are set per block.
template <typename T>
void FillRecord(RenderParameters<T>& record, ProcessConfiguration& c, const RenderAreas& areas,
                const RenderMasks<T>& masks, AbortTester& abort, int blockCount)
{
    record.layerArea = c.layerArea;
    record.selectionArea = c.selectionArea;
    record.documentArea = c.documentArea;
    record.scaledLayerArea = areas.scaledLayerArea;
    record.outputBounds = areas.outputBounds;
    record.scaledSelectionArea = areas.scaledSelectionArea;
    record.scaledMask = masks.scaled;
    record.unscaledMask = masks.unscaled.get();
    record.filterParameters = &c.parameters;
    record.abortTester = &abort;
    record.inverseScale = 1.0 / c.scale;
    record.autoSelecting = c.autoSelecting && c.organization.hasOpacity;
    record.preview = c.previewMode != PreviewParameters::FinalRender;
    record.previewMode = c.previewMode;
    record.randomSeed = c.randomSeed;
    record.blockCount = blockCount;
    record.newLayer = c.newLayer;
    record.imageIndex = c.imageIndex;
    record.outputOnNewLayerAvailable = c.outputOnNewLayerAvailable;
}

// What the blocks of one render share.
template <typename T>
struct BlockRenderer
{
    ProcessConfiguration& c;
    RenderPipeline<T>& pipeline;
    RenderParameters<T>& record;
    const RenderAreas& areas;
    FinalRenderingAbort& abort;
    FinalRenderingProgress& progress;
    int taskCount;
    bool finerTasks; // the task count is the render's default: blocks may be cut finer
    ReusedImageMemory<T> blockMemory;
    ReusedImageMemory<T> inputMemory;

    // Samples per pixel of the block and input images.
    int SamplesPerPixel() const { return c.organization.ComputedSamplesPerPixel(); }

    // Tasks for one block with the default count: up to eight per thread, so that the threads
    // stay busy to the end of a stage although the tasks' costs differ (a vignette works only
    // near the frame's edges): a thread waits on average about half a task at a stage's end,
    // an eighth of its work with four tasks a thread, half that with eight. As long as each square
    // stays at least 16 tiling margins wide (the margin, rendered by both neighbours, then adds
    // at most about a quarter). Renders give the same bytes whatever the division.
    static int TasksForBlock(int threads, const IntRect& block, const IntRect& inputArea)
    {
        const int margin = std::max({0, block.left - inputArea.left, block.top - inputArea.top,
                                     inputArea.right - block.right, inputArea.bottom - block.bottom});
        const double pixels = static_cast<double>(block.PixelCount());
        for (int perThread = 8; perThread > 1; --perThread) {
            const double side = std::sqrt(pixels / static_cast<double>(threads * perThread));
            if (side >= 16.0 * margin + 64.0)
                return threads * perThread;
        }
        return threads;
    }

    // One stage over one block, before its tasks run: its input read and copied into the block,
    // its scaled image read, the task count for the block chosen.
    TWResult PrepareStageOfBlock(RenderStage<T>& stage, const IntRect& block,
                                 const std::shared_ptr<Image<T>>& blockImage, int& tasksOfBlock)
    {
        record.inputImage.reset(); // the previous stage's
        const StageInput stageInput = StageInputOf(stage, block, record, areas.inputSize);
        const Vector2<int>& stageInputSize = stageInput.size;
        const IntRect& inputArea = stageInput.area;
        if (finerTasks)
            tasksOfBlock = TasksForBlock(taskCount, block, stageInput.asked);
        if (!inputArea.IsEmpty()) {
            // The stage reads the source itself where it already is the input (tasks only read
            // their input); otherwise a copy.
            std::shared_ptr<Image<T>> input;
            if (const std::optional<TWImageBuffer> inPlace =
                    c.InputPixelsInPlace(inputArea, stageInputSize, int(sizeof(T)), SamplesPerPixel())) {
                input = std::make_shared<Image<T>>(c.organization, *inPlace);
            } else {
                input = inputMemory.View(inputArea);
                TWImageBuffer inputView(input->Buffer());
                const TWResult read = c.ReadInputPixels(inputView, stageInputSize);
                if (Failed(read))
                    return read;
            }
            record.inputImage = input;
            if (!stage.TasksCopyTheirInput()) {
                Image<T>& blockPixels = *blockImage;
                ForEachStrip(inputArea.Intersection(block),
                             [&](const IntRect& strip) { blockPixels.CopyFrom(*input, strip); });
            }
        }
        if (TWImageBuffer* scaled = stage.ScaledImageRequired(c.organization, &record)) {
            Vector2<int> scaledSize;
            scaledSize.x = scaled->Rect().Width();
            scaledSize.y = scaled->Rect().Height();
            const TWResult read = c.ReadInputPixels(*scaled, scaledSize);
            if (Failed(read))
                return read;
        }
        record.outputImage = blockImage;
        return TWResult_Success;
    }

    // Block i: every stage one after another, then the block is written.
    TWResult RenderBlock(size_t i, const IntRect& block)
    {
        record.blockIndex = static_cast<int>(i);
        // The tasks render straight into the output where its memory can take the block;
        // otherwise into reused memory (not cleared), written to the output afterwards.
        const std::optional<TWImageBuffer> inPlace = c.OutputPixelsInPlace(block, int(sizeof(T)), SamplesPerPixel());
        std::shared_ptr<Image<T>> blockImage =
            inPlace ? std::make_shared<Image<T>>(c.organization, *inPlace) : blockMemory.View(block);

        // The stages one after another, each its share of the block's progress.
        StageSequence<T> sequence;
        sequence.Begin(pipeline.Stages(), record);
        const std::vector<double> shares = sequence.Shares();
        std::vector<double> starts(1, 0.0);
        for (const double share : shares)
            starts.push_back(starts.back() + share);
        const TWResult rendered = RunStagesWaiting(
            sequence, record, taskCount,
            [&](RenderStage<T>& stage, int& tasksOfBlock) {
                return PrepareStageOfBlock(stage, block, blockImage, tasksOfBlock);
            },
            [&](const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks, auto&& launch) {
                const size_t s = sequence.NextIndex();
                auto stageRange = std::make_shared<ProgressRange>(&progress, starts[s], starts[s] + shares[s]);
                RunStage<T>(tasks, abort, c, std::move(stageRange), progress, launch);
            });
        if (Failed(rendered))
            return rendered;
        record.inputImage.reset();

        if (!inPlace) {
            const TWResult written = c.WriteOutputPixels(blockImage->Buffer());
            if (Failed(written))
                return written;
        }
        record.outputImage.reset();
        progress.BlockFinished(static_cast<int>(i));
        return TWResult_Success;
    }
};

// The widest margin any stage reads around any of the blocks (within the stage's input).
template <typename T>
int WidestStageMargin(RenderPipeline<T>& pipeline, RenderParameters<T>& record, const RenderAreas& areas,
                      const std::vector<IntRect>& blocks)
{
    int widest = 0;
    for (const auto& stage : pipeline.Stages()) {
        for (const IntRect& block : blocks) {
            const IntRect inputArea = StageInputOf(*stage, block, record, areas.inputSize).area;
            if (inputArea.IsEmpty())
                continue;
            widest = std::max({widest, block.left - inputArea.left, block.top - inputArea.top,
                               inputArea.right - block.right, inputArea.bottom - block.bottom});
        }
    }
    return widest;
}

} // namespace

template <typename T>
TWResult RenderLayer(ProcessConfiguration& c, RenderPipeline<T>& pipeline)
{
    if (RenderRunningOnThisThread())
        return TWResult_Aborted; // never nested into a running render: the caller defers
    RenderOnThreadMark mark;
    // The working images' memory stays pooled from block to block and goes back when the render ends.
    const ImageMemoryPoolScope pooledMemory;

    // A scale that is zero, negative or not finite makes no rendered pixels and no inverse scale:
    // refuse it before any rounding turns it into undefined coordinates.
    if (!(c.scale > 0.0) || !std::isfinite(c.scale))
        return TWResult_Failure;

    // The render reads the prepared copy of the settings (the live preview prepares the same way);
    // the stored values are what the filter keeps afterwards.
    const FilterParameters stored = c.parameters;
    c.parameters = PrepareRender(pipeline, stored);
    struct RestoreStored {
        ProcessConfiguration& c;
        const FilterParameters& stored;
        ~RestoreStored() { c.parameters = stored; }
    } restoreStored{c, stored};

    const RenderAreas areas = AreasOf(c);

    const bool followed = c.finishedRows && !c.hostAdapter;
    const std::vector<IntRect> pipelineBlocks =
        DistinctBlocks(pipeline.DivideIntoBlocks(areas.outputArea, c.parameters));
    // A mode without stages (a filter mode no pipeline knows) would hand on blocks that nothing
    // wrote: uninitialised memory in place of a photograph.
    if (pipeline.Stages().empty())
        return TWResult_Failure;

    if (c.outputKeepsInputOutsideRender && !c.hostAdapter && c.outputBuffer && c.inputBuffer) {
        if (c.outputBuffer->PixelBytes() != c.inputBuffer->PixelBytes())
            return TWResult_Failure;
        if (!c.outputBuffer->Rect().EnclosedBy(areas.outputArea) && !c.WaitForWholeInput())
            return TWResult_Failure;
        CopyInputOutside(areas.outputArea, *c.outputBuffer, *c.inputBuffer);
    }

    FinalRenderingAbort abort;

    RenderMasks<T> masks;
    const TWResult masksRead = PrepareMasks(c, areas.scaledSelectionArea, masks);
    if (Failed(masksRead))
        return masksRead;

    RenderParameters<T> record;
    FillRecord(record, c, areas, masks, abort, static_cast<int>(pipelineBlocks.size()));
    // A render whose rows are taken as they finish goes by full-width bands where the stages'
    // tiling margin is narrow beside a band's height; a wide margin costs a thin band more work
    // and memory than a block (input and per-task images grow with it), so the pipeline's blocks
    // stay.
    // So does a render whose input arrives from the top (it starts on the first rows).
    std::vector<IntRect> blocks = pipelineBlocks;
    if (followed || (c.hostAdapter && c.hostAdapter->InputArrivesFromTop())) {
        std::vector<IntRect> bands = BandsLike(pipelineBlocks, areas.outputArea);
        if (!bands.empty() && 32 * WidestStageMargin(pipeline, record, areas, bands) <= bands.front().Height())
            blocks = std::move(bands);
    }
    record.blockCount = static_cast<int>(blocks.size());
    FinalRenderingProgress progress(blocks);

    // Blocks one after another; the stages of a block one after another.
    BlockRenderer<T> renderer{c,
                              pipeline,
                              record,
                              areas,
                              abort,
                              progress,
                              c.TaskCount(),
                              c.taskCount <= 0 && c.multithreaded,
                              ReusedImageMemory<T>(c.organization),
                              ReusedImageMemory<T>(c.organization)};
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (abort.Test())
            return TWResult_Aborted; // cancelled during the previous block: render nothing more
        const TWResult result = renderer.RenderBlock(i, blocks[i]);
        if (Failed(result))
            return result;
        // An input that is still arriving must have come whole (a photograph decoded to its end
        // without error) before the last rows are handed on.
        if (i + 1 == blocks.size() && !c.WaitForWholeInput())
            return TWResult_Failure;
        if (followed)
            c.finishedRows->Publish(RowsFinishedAfter(blocks, i + 1, areas.outputBounds));
    }

    // The filter keeps the parameters it rendered with.
    c.filter->GetFilterParameters(stored.template GetParameter<int>(Keys::FiMO)) = stored;
    if (followed)
        c.finishedRows->Publish(areas.outputBounds.Height());
    return TWResult_Success;
}

template TWResult RenderLayer<unsigned char>(ProcessConfiguration&, RenderPipeline<unsigned char>&);
template TWResult RenderLayer<unsigned short>(ProcessConfiguration&, RenderPipeline<unsigned short>&);

} // namespace TWProcess
