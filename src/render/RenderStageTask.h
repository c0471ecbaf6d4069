#pragma once
// A task renders one square of a block's output on a worker thread. Stages make their tasks for
// each block (RenderStage::DivideIntoTasks); the tasks live in the task vector of that one stage
// run and die with it.
//
// Failure is reported by throwing from Process(): ProcessTask (ProcessTask.h) turns
// RenderAbortException into 1, std::bad_alloc into -108 and anything else into -1, so no
// exception ever leaves a task into the thread pool.

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

#include <atomic>
#include <memory>

template <typename T>
class RenderStage;

template <typename T>
class RenderStageTask
{
public:
    RenderStageTask(RenderStage<T>* stage, RenderParameters<T>* record) : m_stage(stage), m_record(record) {}
    virtual ~RenderStageTask() = default;

    RenderStageTask(const RenderStageTask&) = delete;
    RenderStageTask& operator=(const RenderStageTask&) = delete;

    // Renders. Runs on a pool thread; may read the record, its input image and masks and the
    // pipeline's shared data, and writes only through its own output view. The base does nothing.
    virtual void Process() {}

    // The progress sink (empty until the driver sets one).
    virtual std::shared_ptr<ProgressUpdateSink> Progress() { return m_progress; }
    virtual void SetProgress(std::shared_ptr<ProgressUpdateSink> progress) { m_progress = std::move(progress); }
    // The sink the task reports to while it runs; null when the driver set none.
    ProgressUpdateSink* ProgressSink() const { return m_progress.get(); }

    RenderStage<T>* Stage() const { return m_stage; }
    RenderParameters<T>* Record() const { return m_record; }

protected:
    RenderStage<T>* m_stage;       // not owned
    RenderParameters<T>* m_record; // not owned; the record of the current block
    std::shared_ptr<ProgressUpdateSink> m_progress;
};

// A task that writes pixels: it owns a view of one square of the record's output image. The view
// shares the output image's memory, organisation, row stride and pixel step and has the square
// as its rectangle. Null for tasks that write no pixels (a setup task).
template <typename T>
class TileRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;

    const std::shared_ptr<Image<T>>& OutputView() const { return m_outputView; }
    void SetOutputView(std::shared_ptr<Image<T>> view) { m_outputView = std::move(view); }

protected:
    std::shared_ptr<Image<T>> m_outputView;
};

// The progress sink a driver gives every task before the stage runs. The worker writes the value
// and the driver's thread polls it; an atomic (lock-free for double on every platform we build
// on) keeps both sides well defined.
class RenderStageTaskProgress : public ProgressUpdateSink
{
public:
    void Update(double fraction) override { m_value.store(fraction, std::memory_order_relaxed); }
    double Value() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_value{0.0};
};
