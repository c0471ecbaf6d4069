#pragma once
// The processing driver: renders one whole image with the filter's pipeline for the image's bit
// depth, block by block and stage by stage, with the tasks of each stage in parallel on
// QThreadPool::globalInstance(). Used for final renders (to disk, to the plug-in host, to Flickr),
// preset thumbnails and batch-strip thumbnails. The live preview runs the 8-bit pipeline's stages
// through the same stage loop (StageSequence, StageDriver.h) without waiting.
//
//     TWProcess::ProcessConfiguration config({.delegate = &delegate, .filter = filter,
//                                             .parameters = parameters, .standAlone = true,
//                                             .organization = organization, .layerArea = area,
//                                             .selectionArea = area, .documentArea = area,
//                                             .randomSeed = seed, .inputBuffer = input,
//                                             .outputBuffer = output});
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
// Threads: ProcessImage runs on the caller's thread. On the application's thread it waits for
// each stage in QEventLoop::exec(), ended by the job's QFutureWatcher, so the whole application
// keeps handling events (user input included) during a render, and a 33 ms timer polls the
// delegate's CheckAbort and reports progress. On any other thread (the final render's driver
// thread) it blocks between the same 33 ms polls, which then call the delegate on that thread. Cancellation is an atomic flag owned by each
// render. A render requested while another render of this driver runs on the same thread (from an
// event handled in that render's loop) is never nested into it: ProcessImage returns 1 at once
// without touching anything; callers defer such work until RenderRunningOnThisThread() is false.

#include "filter/params/FilterParameters.h"
#include "filter/params/PreviewParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"
#include "render/ProcessConfiguration.h"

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

// Renders the image described by the configuration (see the top of this file).
TWResult ProcessImage(ProcessConfiguration& configuration);

// Renders with the given pipeline; ProcessImage picks the filter's pipeline for the bit depth.
template <typename T>
TWResult RenderLayer(ProcessConfiguration& configuration, RenderPipeline<T>& pipeline);

// True while a render of this driver runs on the calling thread (its caller is in the render's
// event loop). Work that would start a render should then be deferred.
bool RenderRunningOnThisThread();

} // namespace TWProcess
