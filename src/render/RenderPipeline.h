#pragma once
// The render framework: a pipeline holds the ordered stages of one filter for one bit depth; a
// stage states which input pixels it needs for a part of the output and divides that part into
// tasks (RenderStageTask.h); the record (RenderParameters.h) carries what stages and tasks need
// for the block being rendered.
//
// T is the host image's sample type: unsigned char (0..255) or unsigned short (0..32768).
//
// A driver renders an output area like this (TWProcess::RenderLayer is the full version; the steps
// of one stage that both drivers take are in StageDriver.h):
//     pipeline.FlushPipeline(true); pipeline.SetupPipeline(parameters);
//     for each block of pipeline.DivideIntoBlocks(area, parameters):
//         for each stage of pipeline.Stages():
//             read stage->InputAreaDesired(block, ...) into record.inputImage;
//             copy it into the block's image (unless stage->TasksCopyTheirInput());
//             record.outputImage = the block's image;
//             tasks = stage->DivideIntoTasks(n, &record), each with a new RenderStageTaskProgress;
//             StartStageJob(tasks) on the global thread pool, and wait for it;
//         write the block.
// Stages and blocks run one after another; the tasks of one stage run in parallel.

#include "filter/params/FilterParameters.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/Vector2.h"
#include "render/RenderParameters.h"
#include "render/RenderStageTask.h"

#include <memory>
#include <vector>

template <typename T>
class RenderPipeline;

template <typename T>
class RenderStage
{
public:
    explicit RenderStage(RenderPipeline<T>* pipeline = nullptr) : m_pipeline(pipeline) {}
    virtual ~RenderStage() = default;

    RenderStage(const RenderStage&) = delete;
    RenderStage& operator=(const RenderStage&) = delete;

    // The tasks that render the record's current block, for about taskCount threads. An empty
    // vector is a stage run that succeeds at once.
    virtual std::vector<std::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int taskCount,
                                                                            RenderParameters<T>* record) = 0;

    // Writes into inputArea the rectangle of input pixels (rendered pixels, the scaled layer's
    // coordinates) needed to produce outputArea. inputSize holds the size of the whole scaled
    // input and may be changed. The driver clips the answer to (0, 0, inputSize).
    virtual void InputAreaDesired(const IntRect& outputArea, const IntRect& scaledSelectionArea,
                                  const RenderParameters<T>* record, Vector2<int>& inputSize,
                                  IntRect& inputArea) = 0;

    // A buffer the driver must fill with the whole input scaled to the buffer's own size before
    // the tasks run, or null (the default). The stage keeps ownership.
    virtual TWImageBuffer* ScaledImageRequired(const PixelOrganization& inputOrganization,
                                               const RenderParameters<T>* record)
    {
        (void)inputOrganization;
        (void)record;
        return nullptr;
    }

    // True when every task of the stage first copies the input of its own square into its
    // output view (where it does not write every sample itself): the driver then leaves the
    // block's copy of the input out. False (the default): the driver fills the block with the
    // input before the tasks run.
    virtual bool TasksCopyTheirInput() const { return false; }

    // The stage's share of a block's progress relative to the other stages.
    virtual double StageProgress(const RenderParameters<T>* record) const
    {
        (void)record;
        return 1.0;
    }

    RenderPipeline<T>* Pipeline() const { return m_pipeline; }
    void SetPipeline(RenderPipeline<T>* pipeline) { m_pipeline = pipeline; }

protected:
    RenderPipeline<T>* m_pipeline; // the owning pipeline; not owned
};

template <typename T>
class RenderPipeline
{
public:
    using StageList = std::vector<std::shared_ptr<RenderStage<T>>>;

    RenderPipeline() = default;
    virtual ~RenderPipeline() = default;

    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    // Makes the stage list fit the parameters. The base does nothing.
    virtual void SetupPipeline(const FilterParameters& parameters) { (void)parameters; }

    // Forgets what SetupPipeline keeps, so that the next SetupPipeline starts afresh. The flag is
    // passed through uninterpreted. The base does nothing.
    virtual void FlushPipeline(bool flag) { (void)flag; }

    // The blocks in which a driver renders outputArea, in rendering order. The base cuts the area
    // into blocks of 1000 x 1000 pixels (edge blocks clipped), bottom row first.
    virtual std::vector<IntRect> DivideIntoBlocks(const IntRect& outputArea, const FilterParameters& parameters) const
    {
        (void)parameters;
        return outputArea.DivideIntoBlocks(kDefaultBlockSize);
    }

    // A copy of the stage list in running order (sharing the stages): drivers run the copy, so a
    // SetupPipeline during a render cannot pull a stage from under it.
    StageList Stages() const { return m_stages; }

    static constexpr int kDefaultBlockSize = 1000;

protected:
    StageList m_stages; // in running order; the pipeline owns its stages
};
