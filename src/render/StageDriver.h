#pragma once
// Running a pipeline's stages over one output area, one stage after another, as both drivers do:
// the processing driver (TWProcess::RenderLayer, block by block, waiting for each stage on its
// own thread) and the live preview (PreviewTile, pass by pass, setting up the next stage when the
// watcher reports that the last one's job ended; its GUI thread never waits). Both go through
// one StageSequence; each brings a stage's input into the record its own way (buffers or the
// host; the preview's held source), and each waits its own way:
//
//     sequence.Begin(pipeline.Stages(), record);
//     for (;;) {                                    // the preview: once per ended job
//         switch (sequence.Advance()) {
//         case StageStep::Ended:    ... sequence.Result(): a failed, aborted or cancelled stage
//         case StageStep::Finished: ... every stage rendered
//         case StageStep::SetUpNext:
//             const StageInput input = sequence.InputOf(outputArea, record, wholeInputSize);
//             ... record.inputImage = the input over input.area (when not empty) ...
//             record.outputImage = the area's image;
//             sequence.Divide(taskCount, record);
//             sequence.Launch();                    // then wait for sequence.Job()
//         }
//     }
//
// RunStagesWaiting is that loop for a driver that waits. Everything here runs on the driver's
// thread; only the launched job's tasks run on the pool, and they read the record, which the
// driver leaves alone until the job has ended.

#include "imaging/IntRect.h"
#include "imaging/Vector2.h"
#include "render/ProcessTask.h"
#include "render/RenderParameters.h"
#include "render/RenderPipeline.h"
#include "render/RenderStageTask.h"

#include <QFuture>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// The input a stage wants for an output area.
struct StageInput
{
    IntRect asked;     // the stage's answer (rendered pixels), before clipping
    IntRect area;      // the answer clipped to (0, 0, size): the pixels to bring into the record
    Vector2<int> size; // the size of the whole input, as the stage may have changed it
};

// Asks the stage for the input of outputArea within a whole input of inputSize, over the record's
// scaled selection area.
template <typename T>
StageInput StageInputOf(RenderStage<T>& stage, const IntRect& outputArea, const RenderParameters<T>& record,
                        const Vector2<int>& inputSize)
{
    StageInput input;
    input.size = inputSize;
    stage.InputAreaDesired(outputArea, record.scaledSelectionArea, &record, input.size, input.asked);
    input.area = input.asked;
    input.area.Intersect(IntRect(0, 0, input.size.x, input.size.y));
    return input;
}

// A stage's tasks over the record's output image, each with a fresh progress sink (value 0).
template <typename T>
struct StageTasks
{
    std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
    std::vector<std::shared_ptr<RenderStageTaskProgress>> progress; // in task order
};

// Divides the stage for about taskCount threads (RenderStage::DivideIntoTasks) and attaches the
// progress sinks.
template <typename T>
StageTasks<T> DivideStage(RenderStage<T>& stage, int taskCount, RenderParameters<T>& record)
{
    StageTasks<T> result;
    result.tasks = stage.DivideIntoTasks(taskCount, &record);
    result.progress = AttachFreshProgress(result.tasks);
    return result;
}

// What a driver does after the last launched stage's job ended (or after Begin).
enum class StageStep
{
    SetUpNext, // the job succeeded and a stage is left: set it up and launch it
    Finished,  // every stage rendered
    Ended,     // a stage failed, was aborted or cancelled (Result()); no stage is left
};

// The stages of one output area: which one is next, its tasks and their progress sinks, the job
// that runs them, the folded result, and the stages' shares of the progress.
template <typename T>
class StageSequence
{
public:
    using StageList = typename RenderPipeline<T>::StageList;

    // Starts over with stages (the pipeline's copy): their weights (StageProgress for the
    // record), the first stage next, no job yet (a finished job with result 0 stands for it).
    void Begin(StageList stages, const RenderParameters<T>& record)
    {
        m_stages = std::move(stages);
        m_weights.clear();
        for (const auto& stage : m_stages)
            m_weights.push_back(stage->StageProgress(&record));
        m_next = 0;
        m_launched = 0;
        m_tasks.clear();
        m_progress.clear();
        m_result = TWResult_Success;
        m_job = QtFuture::makeReadyFuture(TWResult(TWResult_Success));
    }

    // Reads the end of the last launched job, which must have ended: its folded result, or 1 when
    // it was cancelled. Any code but 0 ends the sequence: a failed or aborted stage leaves pixels
    // unwritten that the next stage would read. Asking again gives the same answer.
    StageStep Advance()
    {
        m_result = TWResult_Success;
        if (m_job.isCanceled())
            m_result = TWResult_Aborted;
        else if (m_job.isFinished() && m_job.resultCount() > 0)
            m_result = m_job.result();
        if (m_result != TWResult_Success) {
            Stop();
            return StageStep::Ended;
        }
        return StagesLeft() ? StageStep::SetUpNext : StageStep::Finished;
    }

    // The result Advance read last: 0, or the code that ended the sequence.
    TWResult Result() const { return m_result; }

    // No further stage is set up (a pass ended by its driver); the running job is left alone.
    void Stop() { m_next = m_stages.size(); }

    bool StagesLeft() const { return m_next < m_stages.size(); }
    // The stage to set up next (StagesLeft() must be true), and its position.
    RenderStage<T>& Next() const { return *m_stages[m_next]; }
    size_t NextIndex() const { return m_next; }
    // Stages launched since Begin.
    size_t Launched() const { return m_launched; }

    // The input the next stage wants for outputArea (StageInputOf).
    StageInput InputOf(const IntRect& outputArea, const RenderParameters<T>& record,
                       const Vector2<int>& inputSize) const
    {
        return StageInputOf(Next(), outputArea, record, inputSize);
    }

    // Divides the next stage over the record for about taskCount threads (DivideStage); the
    // tasks run when launched.
    void Divide(int taskCount, RenderParameters<T>& record)
    {
        StageTasks<T> divided = DivideStage(Next(), taskCount, record);
        m_tasks = std::move(divided.tasks);
        m_progress = std::move(divided.progress);
    }

    // Starts the divided tasks as the stage's job on the global pool (StartStageJob; no tasks: a
    // finished job with result 0) and moves on to the following stage. The record, the images
    // and the tasks must stay as they are until the job has ended.
    const QFuture<TWResult>& Launch()
    {
        m_job = m_tasks.empty() ? QtFuture::makeReadyFuture(TWResult(TWResult_Success)) : StartStageJob(m_tasks);
        ++m_next;
        ++m_launched;
        return m_job;
    }

    // The last launched job (before any Begin: a default future, which counts as cancelled).
    const QFuture<TWResult>& Job() const { return m_job; }
    bool JobRunning() const { return m_job.isRunning(); }
    // Cancels the job; its tasks stop at their next abort test only once the driver's abort
    // tester answers true.
    void CancelJob() { m_job.cancel(); }

    // The tasks of the last divided stage, with their progress sinks in the same order.
    const std::vector<std::shared_ptr<RenderStageTask<T>>>& Tasks() const { return m_tasks; }
    const std::vector<std::shared_ptr<RenderStageTaskProgress>>& TaskProgress() const { return m_progress; }

    // Progress of the stages, 0..1: the weights of the stages launched before the running one,
    // plus the running one's weight times its slowest task's value, over the sum of all weights
    // (0 when that sum is not positive).
    double Progress() const
    {
        double total = 0.0;
        for (double w : m_weights)
            total += w;
        if (total <= 0.0)
            return 0.0;
        const size_t running = std::min(m_launched, m_weights.size());
        double finished = 0.0;
        for (size_t s = 0; s + 1 < running; ++s)
            finished += m_weights[s];
        const double current = running > 0 ? m_weights[running - 1] : 0.0;
        return (MinimumTaskProgress(m_progress) * current + finished) / total;
    }

    // Each stage's share of the whole, in stage order: the weights (negative ones as 0) over
    // their sum, or equal shares when no stage weighs anything.
    std::vector<double> Shares() const
    {
        std::vector<double> shares;
        double total = 0.0;
        for (double w : m_weights) {
            shares.push_back(std::max(0.0, w));
            total += shares.back();
        }
        for (double& share : shares)
            share = total > 0.0 ? share / total : 1.0 / double(shares.size());
        return shares;
    }

private:
    StageList m_stages;
    std::vector<double> m_weights; // StageProgress of each stage, taken at Begin
    size_t m_next = 0;             // the stage to set up next; the list's size when none is left
    size_t m_launched = 0;
    std::vector<std::shared_ptr<RenderStageTask<T>>> m_tasks;
    std::vector<std::shared_ptr<RenderStageTaskProgress>> m_progress;
    QFuture<TWResult> m_job;
    TWResult m_result = TWResult_Success;
};

// The stages of a begun sequence one after another on the calling thread, each waited for (the
// processing driver's way). prepare(stage, taskCount) brings the stage's input into the record
// and may change the task count (from taskCount); a non-zero answer ends the run with it.
// run(tasks, launch) makes what its wait needs, calls launch() once for the job and returns when
// that job has ended (and waits for it also when it throws). Returns 0 when every stage rendered,
// else the first non-zero result.
template <typename T, typename Prepare, typename Run>
TWResult RunStagesWaiting(StageSequence<T>& sequence, RenderParameters<T>& record, int taskCount, Prepare&& prepare,
                          Run&& run)
{
    for (;;) {
        switch (sequence.Advance()) {
        case StageStep::Finished:
            return TWResult_Success;
        case StageStep::Ended:
            return sequence.Result();
        case StageStep::SetUpNext:
            break;
        }
        int tasks = taskCount;
        const TWResult prepared = prepare(sequence.Next(), tasks);
        if (prepared != TWResult_Success) {
            sequence.Stop();
            return prepared;
        }
        sequence.Divide(tasks, record);
        const size_t launched = sequence.Launched();
        run(sequence.Tasks(), [&sequence]() -> const QFuture<TWResult>& { return sequence.Launch(); });
        if (sequence.Launched() == launched) {
            sequence.Stop(); // a run that never launched its job: the stage would be set up again
            return TWResult_Failure;
        }
    }
}
