#pragma once
// The processing driver: renders one whole image with the filter's pipeline for the image's bit
// depth, block by block and stage by stage, with the tasks of each stage in parallel on
// QThreadPool::globalInstance(). Used for final renders (to disk, to the plug-in host, to Flickr),
// preset thumbnails and batch-strip thumbnails; the live preview drives the 8-bit pipeline itself.
//
//     TWProcess::ProcessConfiguration config(nullptr, &delegate, filter, 1.0, true, parameters,
//                                            true, false, false, organization, area, area, area,
//                                            seed, PreviewParameters::FinalRender,
//                                            input, output, {}, {});
//     config.SetImageIndex(id);   // what the grain seed uses; see below
//     TWResult r = TWProcess::ProcessImage(config);
//
// Results: 0 every block rendered and written; 1 cancelled (the delegate's CheckAbort answered
// true, or the render was refused because another render of the driver is running on this
// thread); -108 a task, or the driver allocating a block, input or mask image, ran out of memory;
// -1 a task failed otherwise, in-memory data is missing or has an unsupported sample size, bytes
// per channel are neither 1 nor 2, the filter has no pipeline for them, or the scale is not a
// positive finite number; any non-zero code of the adapter's ReadMaskPixels, ReadScaledInputPixels
// or WriteOutputPixels, unchanged. On every non-zero result the blocks before the failing one are
// written and the filter's own parameter set is left as it was; on 0 it becomes the rendered
// parameter map.
//
// Threads: ProcessImage runs on the caller's thread (the GUI thread for every caller) and waits
// for each stage in QEventLoop::exec(), ended by the job's QFutureWatcher, so the whole
// application keeps handling events (user input included) during a render. A 33 ms timer polls
// the delegate's CheckAbort and reports progress. Cancellation is an atomic flag owned by each
// render. A render requested while another render of this driver runs on the same thread (from an
// event handled in that render's loop) is never nested into it: ProcessImage returns 1 at once
// without touching anything; callers defer such work until RenderRunningOnThisThread() is false.

#include "filter/FilterParameters.h"
#include "filter/PreviewParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"

#include <atomic>
#include <memory>
#include <vector>

class Filter;
class IHostAdapter;
class ProgressAbortDelegate;
template <typename T>
class RenderPipeline;

// The abort tester of one render of the driver. Set on the driver's thread by the progress poll,
// read by the tasks on pool threads.
class FinalRenderingAbort : public AbortTester
{
public:
    bool Test() const override { return m_aborted.load(std::memory_order_relaxed); }
    void TestThrow() const override;

    void SetAborted() { m_aborted.store(true, std::memory_order_relaxed); }
    void Clear() { m_aborted.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_aborted{false};
};

// Progress of one render in thousandths, weighted by block area: never decreases.
class FinalRenderingProgress : public ProgressUpdateSink
{
public:
    static constexpr int kTotal = 1000;

    explicit FinalRenderingProgress(const std::vector<IntRect>& blocks);

    // x is the progress of the current block (0..1): value = floor(1000 * (x * weight of the
    // current block + done share) + 0.5), kept when it would go down.
    void Update(double x) override;

    // Block i is written: the next Update counts for block i + 1.
    void BlockFinished(int i);

    int CurrentValue() const { return m_current.load(std::memory_order_relaxed); }
    int BlockIndex() const { return m_blockIndex; }
    int BlockCount() const { return m_blockCount; }
    double DoneShare() const { return m_doneShare; }
    const std::vector<double>& BlockWeights() const { return m_weights; }

private:
    std::atomic<int> m_current{0};
    int m_blockIndex = 0;
    int m_blockCount = 0;
    std::vector<double> m_weights; // area of each block / sum of all block areas
    double m_doneShare = 0.0;      // summed weights of the written blocks
};

namespace TWProcess {

// The complete request of one render. Built by the caller on its stack around one ProcessImage
// call. Without an adapter the pixels come from and go to the buffers given here.
class ProcessConfiguration
{
public:
    // Captures, when there is an adapter, what the tasks may need of it (GetCurrentFile,
    // OutputOnNewLayerAvailable), so that no task calls the adapter: construct on the adapter's
    // (GUI) thread.
    ProcessConfiguration(IHostAdapter* adapter, ProgressAbortDelegate* delegate, std::shared_ptr<Filter> filter,
                         double scale, bool multithreaded, const FilterParameters& parameters, bool standAlone,
                         bool autoSelecting, bool newLayer, const PixelOrganization& organization,
                         const IntRect& layerArea, const IntRect& selectionArea, const IntRect& documentArea,
                         int randomSeed, PreviewParameters::PreviewMode previewMode,
                         std::shared_ptr<TWImageBuffer> inputBuffer, std::shared_ptr<TWImageBuffer> outputBuffer,
                         std::shared_ptr<TWImageBuffer> scaledMaskBuffer,
                         std::shared_ptr<TWImageBuffer> unscaledMaskBuffer, IntRect scaledLayerArea = IntRect(),
                         IntRect scaledSelectionArea = IntRect());

    // The image index the tasks see (the grain seed adds it). With an adapter it is the adapter's
    // current image; a render from buffers should set the rendered image's id, so that each image
    // of a batch gets the grain of its own preview. -1 by default.
    void SetImageIndex(int index) { imageIndex = index; }
    void SetOutputOnNewLayerAvailable(bool available) { outputOnNewLayerAvailable = available; }
    // Forces the number of tasks per stage (> 0); 0 keeps the rule of the multithreaded flag
    // (QThread::idealThreadCount() tasks, else 1).
    void SetTaskCount(int count) { taskCount = count; }

    // 1 or 2; the adapter's answer, else the input buffer's bytes per sample (0 without one).
    int GetBytesPerChannel() const;
    // The adapter's answer, else whether a scaled mask buffer is given.
    bool MaskExists() const;
    // Fills destination (over its own rectangle) with the whole input brought to (0, 0, size).
    TWResult ReadInputPixels(TWImageBuffer& destination, const Vector2<int>& size);
    // Delivers one rendered block (rendered pixels).
    TWResult WriteOutputPixels(const TWImageBuffer& block);
    // Fills mask with the selection mask over area (document pixels).
    TWResult ReadUnscaledMaskPixels(const IntRect& area, TWImageBuffer& mask);
    // To the delegate, with an empty text; nothing without a delegate.
    void UpdateProgress(double fraction);
    // The delegate's answer; false without a delegate.
    bool CheckAbort();
    // Tasks per stage for this render.
    int TaskCount() const;

    IHostAdapter* hostAdapter;
    ProgressAbortDelegate* delegate;
    std::shared_ptr<Filter> filter;
    double scale;
    bool multithreaded;
    bool standAlone; // recorded only
    bool autoSelecting;
    FilterParameters parameters;
    PixelOrganization organization;
    IntRect layerArea;
    IntRect selectionArea;
    IntRect documentArea;
    IntRect scaledLayerArea;     // empty: computed from the layer area
    IntRect scaledSelectionArea; // empty: computed from the selection area
    int randomSeed;
    PreviewParameters::PreviewMode previewMode;
    bool newLayer;
    std::shared_ptr<TWImageBuffer> inputBuffer;
    std::shared_ptr<TWImageBuffer> outputBuffer;
    std::shared_ptr<TWImageBuffer> scaledMaskBuffer;
    std::shared_ptr<TWImageBuffer> unscaledMaskBuffer;

    int imageIndex = -1;
    bool outputOnNewLayerAvailable = false;
    int taskCount = 0;
};

// Renders the image described by the configuration (see the top of this file).
TWResult ProcessImage(ProcessConfiguration& configuration);

// Renders with the given pipeline; ProcessImage picks the filter's pipeline for the bit depth.
template <typename T>
TWResult RenderLayer(ProcessConfiguration& configuration, RenderPipeline<T>& pipeline);

// True while a render of this driver runs on the calling thread (its caller is in the render's
// event loop). Work that would start a render should then be deferred.
bool RenderRunningOnThisThread();

} // namespace TWProcess
