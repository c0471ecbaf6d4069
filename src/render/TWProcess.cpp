#include "render/TWProcess.h"

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"
#include "filter/ParameterKeys.h"
#include "imaging/Image.h"
#include "imaging/Masking.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/RegionScaler.h"
#include "imaging/RenderException.h"
#include "render/ProcessTask.h"
#include "render/ProgressAbortDelegate.h"
#include "render/RenderPipeline.h"
#include "filter/RenderRanges.h"
#include "render/TWProcessProxy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

// Runs one stage's tasks on the global pool and waits for them while the calling thread keeps
// handling events; the proxy polls abort and progress every 33 ms.
template <typename T>
TWResult RunStage(const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks, FinalRenderingAbort& abort,
                  TWProcess::ProcessConfiguration& configuration, std::shared_ptr<ProgressRange> stageRange,
                  FinalRenderingProgress& progress)
{
    if (tasks.empty())
        return TWResult_Success;

    // Everything the poll uses is made before the job starts, so that the tasks are never read
    // while they run; declared before the job, it is destroyed after the job is joined.
    const bool eventLoop = QCoreApplication::instance() != nullptr;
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

    QFuture<TWResult> job = StartStageJob(tasks);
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
        // No application object, hence no event loop: sleep between polls.
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollIntervalMs);
        while (!job.isFinished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (std::chrono::steady_clock::now() >= next) {
                proxy->update();
                next += std::chrono::milliseconds(kPollIntervalMs);
            }
        }
    }
    job.waitForFinished();
    return job.result();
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

// Copies between in-memory images are memory-bound passes that would otherwise run on the
// driver's thread alone: above this size they are cut into horizontal strips that the global pool
// copies in parallel (each strip writes its own rows).
constexpr int64_t kParallelCopyMinPixels = 256 * 1024;

template <typename F>
void ForEachStrip(const IntRect& area, F&& copyStrip)
{
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    const int strips = area.PixelCount() < kParallelCopyMinPixels ? 1 : std::min(threads, area.Height());
    if (strips <= 1) {
        copyStrip(area);
        return;
    }
    const std::vector<IntRect> parts = area.DivideIntoHorizontalStrips(static_cast<unsigned>(strips));
    QtConcurrent::blockingMap(parts, [&copyStrip](const IntRect& part) { copyStrip(part); });
}

// A layout that treats every sample of a buffer's pixels alike, for copies and resampling that
// move the samples without interpreting them (the render's own organisation may describe fewer
// samples than a buffer holds).
PixelOrganization AllSamples(const TWImageBuffer& buffer)
{
    return PixelOrganization(PixelOrganization::kColorSpaceAny, buffer.SamplesPerPixel(), false);
}

// Copies src into dst over the overlap of both rectangles, converting 16-bit samples
// to 8-bit when dst is 8-bit. -1 for any other combination of sample sizes or channel counts.
TWResult CopyOverlap(TWImageBuffer& dst, const TWImageBuffer& src)
{
    if (dst.SamplesPerPixel() != src.SamplesPerPixel())
        return TWResult_Failure;
    if (dst.BytesPerSample() == src.BytesPerSample() && (dst.BytesPerSample() == 1 || dst.BytesPerSample() == 2)) {
        ForEachStrip(dst.Rect().Intersection(src.Rect()), [&](const IntRect& strip) { dst.CopyFrom(strip, src); });
        return TWResult_Success;
    }
    if (dst.BytesPerSample() == 1 && src.BytesPerSample() == 2) {
        const Image<unsigned short> source(AllSamples(src), src);
        Image<unsigned char> target(AllSamples(dst), dst);
        TWImageUtils::CopyRegionToByte(source, target);
        return TWResult_Success;
    }
    return TWResult_Failure;
}

// Copies a mask over area; the parts of the destination the source does not cover are not
// selected (0) rather than left as uncleared memory.
void CopyMask(TWImageBuffer& destination, const IntRect& area, const TWImageBuffer& source)
{
    const IntRect wanted = area.Intersection(destination.Rect());
    if (!wanted.EnclosedBy(source.Rect()))
        for (int y = wanted.top; y < wanted.bottom; ++y)
            std::memset(destination.PixelAddress(wanted.left, y), 0,
                        size_t(wanted.Width()) * size_t(destination.PixelBytes()));
    destination.CopyFrom(area, source);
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

ProcessConfiguration::ProcessConfiguration(
    IHostAdapter* adapter, ProgressAbortDelegate* delegate_, std::shared_ptr<Filter> filter_, double scale_,
    bool multithreaded_, const FilterParameters& parameters_, bool standAlone_, bool autoSelecting_, bool newLayer_,
    const PixelOrganization& organization_, const IntRect& layerArea_, const IntRect& selectionArea_,
    const IntRect& documentArea_, int randomSeed_, PreviewParameters::PreviewMode previewMode_,
    std::shared_ptr<TWImageBuffer> inputBuffer_, std::shared_ptr<TWImageBuffer> outputBuffer_,
    std::shared_ptr<TWImageBuffer> scaledMaskBuffer_, std::shared_ptr<TWImageBuffer> unscaledMaskBuffer_,
    IntRect scaledLayerArea_, IntRect scaledSelectionArea_)
    : hostAdapter(adapter),
      delegate(delegate_),
      filter(std::move(filter_)),
      scale(scale_),
      multithreaded(multithreaded_),
      standAlone(standAlone_),
      autoSelecting(autoSelecting_),
      parameters(parameters_),
      organization(organization_),
      layerArea(layerArea_),
      selectionArea(selectionArea_),
      documentArea(documentArea_),
      scaledLayerArea(scaledLayerArea_),
      scaledSelectionArea(scaledSelectionArea_),
      randomSeed(randomSeed_),
      previewMode(previewMode_),
      newLayer(newLayer_),
      inputBuffer(std::move(inputBuffer_)),
      outputBuffer(std::move(outputBuffer_)),
      scaledMaskBuffer(std::move(scaledMaskBuffer_)),
      unscaledMaskBuffer(std::move(unscaledMaskBuffer_))
{
    if (hostAdapter) {
        imageIndex = hostAdapter->GetCurrentFile();
        outputOnNewLayerAvailable = hostAdapter->OutputOnNewLayerAvailable();
    }
}

int ProcessConfiguration::GetBytesPerChannel() const
{
    if (hostAdapter)
        return hostAdapter->GetBytesPerChannel();
    return inputBuffer ? inputBuffer->BytesPerSample() : 0;
}

bool ProcessConfiguration::MaskExists() const
{
    if (hostAdapter)
        return hostAdapter->MaskExists();
    return scaledMaskBuffer != nullptr;
}

TWResult ProcessConfiguration::ReadInputPixels(TWImageBuffer& destination, const Vector2<int>& size)
{
    if (hostAdapter)
        return hostAdapter->ReadScaledInputPixels(destination, size);
    if (!inputBuffer)
        return TWResult_Failure;

    const TWImageBuffer& input = *inputBuffer;
    const IntRect target(0, 0, size.x, size.y);
    const bool supported = (destination.BytesPerSample() == 1 || destination.BytesPerSample() == 2) &&
                           (input.BytesPerSample() == 1 || input.BytesPerSample() == 2) &&
                           !(destination.BytesPerSample() == 2 && input.BytesPerSample() == 1) &&
                           destination.SamplesPerPixel() == input.SamplesPerPixel();
    if (!supported)
        return TWResult_Failure;

    if (input.Rect() == target)
        return CopyOverlap(destination, input);
    if (input.Rect().Size() == target.Size()) {
        // Same size elsewhere: a move, not a resampling (the scaler copies equal sizes at equal
        // absolute coordinates, which would leave the destination unwritten here).
        const TWImageBuffer moved(input.Data(), input.RowBytes(), target, input.BytesPerSample(),
                                  input.SamplesPerPixel());
        return CopyOverlap(destination, moved);
    }

    // The input must be brought to the target size first. An 8-bit destination of a 16-bit input
    // scales the input's 8-bit form.
    std::shared_ptr<TWImageBuffer> source = inputBuffer;
    if (destination.BytesPerSample() == 1 && input.BytesPerSample() == 2) {
        source = std::make_shared<TWImageBuffer>(input.Rect(), 1, input.SamplesPerPixel());
        const TWResult converted = CopyOverlap(*source, input);
        if (Failed(converted))
            return converted;
    }
    TWImageUtils::ScaleImage(destination, AllSamples(destination), *source, AllSamples(*source), source->Rect(), target,
                             TWImageUtils::Tent);
    return TWResult_Success;
}

TWResult ProcessConfiguration::WriteOutputPixels(const TWImageBuffer& block)
{
    if (hostAdapter)
        return hostAdapter->WriteOutputPixels(block);
    if (!outputBuffer)
        return TWResult_Failure;
    if (outputBuffer->BytesPerSample() != block.BytesPerSample() || outputBuffer->SamplesPerPixel() != block.SamplesPerPixel())
        return TWResult_Failure;
    TWImageBuffer& output = *outputBuffer;
    ForEachStrip(block.Rect().Intersection(output.Rect()), [&](const IntRect& strip) { output.CopyFrom(strip, block); });
    return TWResult_Success;
}

TWResult ProcessConfiguration::ReadUnscaledMaskPixels(const IntRect& area, TWImageBuffer& mask)
{
    if (hostAdapter)
        return hostAdapter->ReadMaskPixels(area, mask);
    if (!unscaledMaskBuffer)
        return TWResult_Failure;
    if (unscaledMaskBuffer->BytesPerSample() != mask.BytesPerSample() ||
        unscaledMaskBuffer->SamplesPerPixel() != mask.SamplesPerPixel())
        return TWResult_Failure;
    CopyMask(mask, area, *unscaledMaskBuffer);
    return TWResult_Success;
}

void ProcessConfiguration::UpdateProgress(double fraction)
{
    if (delegate)
        delegate->UpdateProgress(fraction, QString());
}

bool ProcessConfiguration::CheckAbort()
{
    return delegate ? delegate->CheckAbort() : false;
}

int ProcessConfiguration::TaskCount() const
{
    if (taskCount > 0)
        return taskCount;
    return multithreaded ? std::max(1, QThread::idealThreadCount()) : 1;
}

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

template <typename T>
TWResult RenderLayer(ProcessConfiguration& c, RenderPipeline<T>& pipeline)
{
    if (RenderRunningOnThisThread())
        return TWResult_Aborted; // never nested into a running render: the caller defers
    RenderOnThreadMark mark;

    // A scale that is zero, negative or not finite makes no rendered pixels and no inverse scale:
    // refuse it before any rounding turns it into undefined coordinates.
    if (!(c.scale > 0.0) || !std::isfinite(c.scale))
        return TWResult_Failure;

    // The render reads every setting within the range its control offers; the stored values are
    // what the filter keeps afterwards.
    const FilterParameters stored = c.parameters;
    c.parameters = RenderRanges::Clamped(stored);
    struct RestoreStored {
        ProcessConfiguration& c;
        const FilterParameters& stored;
        ~RestoreStored() { c.parameters = stored; }
    } restoreStored{c, stored};

    // 1. Scaled areas, in rendered pixels.
    const IntRect scaledLayerArea = ScaledAreaOf(c.scaledLayerArea, c.layerArea, c.scale);
    const IntRect scaledSelectionArea = ScaledAreaOf(c.scaledSelectionArea, c.selectionArea, c.scale);
    Vector2<int> inputSize;
    inputSize.x = scaledLayerArea.Width();
    inputSize.y = scaledLayerArea.Height();

    // 2. Output size.
    Vector2<int> outputSize;
    if (c.outputBuffer) {
        outputSize.x = c.outputBuffer->Rect().Width();
        outputSize.y = c.outputBuffer->Rect().Height();
    } else {
        c.filter->OutputSizeDesired(c.previewMode, c.parameters, inputSize, outputSize);
    }
    const IntRect outputBounds(0, 0, outputSize.x, outputSize.y);

    // 3. Output area.
    IntRect outputArea;
    c.filter->OutputAreaDesired(scaledSelectionArea, c.documentArea, 1.0 / c.scale, c.parameters, outputArea);
    outputArea.Intersect(outputBounds);

    // 4. Pipeline and blocks.
    pipeline.FlushPipeline(true);
    pipeline.SetupPipeline(c.parameters);
    const std::vector<IntRect> blocks = DistinctBlocks(pipeline.DivideIntoBlocks(outputArea, c.parameters));
    // A mode without stages (a filter mode no pipeline knows) would hand on blocks that nothing
    // wrote: uninitialised memory in place of a photograph.
    if (pipeline.Stages().empty())
        return TWResult_Failure;

    // 5. Progress and cancellation of this render.
    FinalRenderingProgress progress(blocks);
    FinalRenderingAbort abort;

    // 6. Masks.
    std::shared_ptr<SingleChannelImage<T>> unscaledMask;
    std::shared_ptr<SingleChannelImage<T>> scaledMaskImage;
    SingleChannelImage<T>* scaledMask = nullptr;
    if (c.MaskExists()) {
        unscaledMask = std::make_shared<SingleChannelImage<T>>(c.selectionArea);
        TWImageBuffer maskView(unscaledMask->Buffer());
        const TWResult read = c.ReadUnscaledMaskPixels(c.selectionArea, maskView);
        if (Failed(read))
            return read;
        if (c.scaledMaskBuffer) {
            if (c.scaledMaskBuffer->BytesPerSample() != int(sizeof(T)) || c.scaledMaskBuffer->SamplesPerPixel() != 1)
                return TWResult_Failure;
            scaledMaskImage = std::make_shared<SingleChannelImage<T>>(scaledSelectionArea);
            TWImageBuffer scaledView(scaledMaskImage->Buffer());
            CopyMask(scaledView, scaledSelectionArea, *c.scaledMaskBuffer);
            scaledMask = scaledMaskImage.get();
        } else {
            scaledMask = unscaledMask.get();
        }
    }

    // 7. The record.
    RenderParameters<T> record;
    record.layerArea = c.layerArea;
    record.selectionArea = c.selectionArea;
    record.documentArea = c.documentArea;
    record.layerArea2 = c.layerArea;
    record.scaledLayerArea = scaledLayerArea;
    record.outputBounds = outputBounds;
    record.scaledSelectionArea = scaledSelectionArea;
    record.scaledMask = scaledMask;
    record.unscaledMask = unscaledMask.get();
    record.filterParameters = &c.parameters;
    record.abortTester = &abort;
    record.inverseScale = 1.0 / c.scale;
    record.autoSelecting = c.autoSelecting && c.organization.hasOpacity;
    record.preview = c.previewMode != PreviewParameters::FinalRender;
    record.previewMode = c.previewMode;
    record.randomSeed = c.randomSeed;
    record.blockCount = static_cast<int>(blocks.size());
    record.newLayer = c.newLayer;
    record.imageIndex = c.imageIndex;
    record.outputOnNewLayerAvailable = c.outputOnNewLayerAvailable;

    // 8. Tasks per stage.
    const int taskCount = c.TaskCount();

    // 9. Blocks, one after another; stages of a block one after another.
    ReusedImageMemory<T> blockMemory(c.organization);
    ReusedImageMemory<T> inputMemory(c.organization);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (abort.Test())
            return TWResult_Aborted; // cancelled during the previous block: render nothing more
        const IntRect& block = blocks[i];
        record.blockIndex = static_cast<int>(i);
        std::shared_ptr<Image<T>> blockImage = blockMemory.View(block); // not cleared

        const typename RenderPipeline<T>::StageList stages = pipeline.Stages();
        std::vector<double> weights;
        double totalWeight = 0.0;
        for (const auto& stage : stages) {
            const double w = std::max(0.0, stage->StageProgress(&record));
            weights.push_back(w);
            totalWeight += w;
        }
        double share = 0.0;
        for (size_t s = 0; s < stages.size(); ++s) {
            RenderStage<T>& stage = *stages[s];
            const double width = totalWeight > 0.0 ? weights[s] / totalWeight : 1.0 / double(stages.size());
            auto stageRange = std::make_shared<ProgressRange>(&progress, share, share + width);
            share += width;

            Vector2<int> stageInputSize = inputSize;
            IntRect inputArea;
            stage.InputAreaDesired(block, scaledSelectionArea, &record, stageInputSize, inputArea);
            inputArea.Intersect(IntRect(0, 0, stageInputSize.x, stageInputSize.y));
            if (!inputArea.IsEmpty()) {
                std::shared_ptr<Image<T>> input = inputMemory.View(inputArea);
                TWImageBuffer inputView(input->Buffer());
                const TWResult read = c.ReadInputPixels(inputView, stageInputSize);
                if (Failed(read))
                    return read;
                record.inputImage = input;
                Image<T>& blockPixels = *blockImage;
                ForEachStrip(inputArea.Intersection(block),
                             [&](const IntRect& strip) { blockPixels.CopyFrom(*input, strip); });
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

            const auto tasks = stage.DivideIntoTasks(taskCount, &record);
            AttachFreshProgress(tasks);
            const TWResult stageResult = RunStage<T>(tasks, abort, c, stageRange, progress);
            if (Failed(stageResult))
                return stageResult;
            record.inputImage.reset();
        }

        const TWResult written = c.WriteOutputPixels(blockImage->Buffer());
        if (Failed(written))
            return written;
        record.outputImage.reset();
        progress.BlockFinished(static_cast<int>(i));
    }

    // 10. The filter keeps the parameters it rendered with.
    c.filter->GetFilterParameters(stored.template GetParameter<int>(Keys::FiMO)) = stored;
    return TWResult_Success;
}

template TWResult RenderLayer<unsigned char>(ProcessConfiguration&, RenderPipeline<unsigned char>&);
template TWResult RenderLayer<unsigned short>(ProcessConfiguration&, RenderPipeline<unsigned short>&);

} // namespace TWProcess
