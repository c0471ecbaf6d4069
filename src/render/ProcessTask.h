#pragma once
// Running one stage's tasks: the pieces both drivers (the processing driver and the live preview)
// share, so that they fold results and track progress identically.
//
//     auto tasks = stage->DivideIntoTasks(n, &record);
//     auto sinks = AttachFreshProgress(tasks);
//     QFuture<TWResult> job = StartStageJob(tasks);  // global thread pool
//     ... poll MinimumTaskProgress(sinks) while job runs ...
//     TWResult stageResult = job.result();            // 0: go on; anything else ends the render

#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/RenderException.h"
#include "imaging/TWResult.h"
#include "render/RenderParameters.h"
#include "render/RenderStageTask.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

// The map function of a stage job: runs one task and turns its exceptions into result codes.
template <typename T>
struct ProcessTask
{
    TWResult operator()(const std::shared_ptr<RenderStageTask<T>>& task) const
    {
        try {
            task->Process();
            return TWResult_Success;
        } catch (const RenderAbortException&) {
            return TWResult_Aborted;
        } catch (const std::bad_alloc&) {
            return TWResult_OutOfMemory;
        } catch (...) {
            return TWResult_Failure;
        }
    }
};

// The reduce function of a stage job, applied once per finished task in any order, starting from
// 0. Keeps the most severe code: -108 over -1 over 1 over 0; any other code changes nothing.
void ReduceTaskResults(TWResult& accumulated, const TWResult& next);

// A view of `square` of `image`: it shares the image's memory, organisation, row stride and pixel
// step, with the data pointer moved to the square's upper-left pixel and the square as its
// rectangle. The square must lie inside the image; the view must not outlive the image.
template <typename T>
std::shared_ptr<Image<T>> MakeImageView(const Image<T>& image, const IntRect& square)
{
    return std::make_shared<Image<T>>(image, square);
}

// The common body of the main stages' DivideIntoTasks. Splits the record's output image into n
// near-square parts and makes one TaskClass (constructed from the stage and the record) per part,
// each with a view of its part. Empty parts and parts that repeat an earlier one (a rectangle
// smaller than the grid) yield no task, so no two tasks ever write the same pixels. Without an
// output image the result is empty.
template <typename TaskClass, typename T, typename StageClass>
std::vector<std::shared_ptr<RenderStageTask<T>>> DivideIntoSquares(int n, RenderParameters<T>* record,
                                                                   StageClass* stage)
{
    std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
    if (!record || !record->outputImage)
        return tasks;
    const IntRect whole = record->outputImage->Rect();
    const std::vector<IntRect> squares = whole.DivideIntoSquares(static_cast<unsigned>(std::max(n, 1)));
    std::vector<IntRect> seen;
    seen.reserve(squares.size());
    for (const IntRect& square : squares) {
        if (square.IsEmpty() || std::find(seen.begin(), seen.end(), square) != seen.end())
            continue;
        seen.push_back(square);
        auto task = std::make_shared<TaskClass>(stage, record);
        task->SetOutputView(MakeImageView(*record->outputImage, square));
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// Gives every task a new RenderStageTaskProgress (value 0) and returns them in task order.
template <typename T>
std::vector<std::shared_ptr<RenderStageTaskProgress>>
AttachFreshProgress(const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks)
{
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
    sinks.reserve(tasks.size());
    for (const auto& task : tasks) {
        auto sink = std::make_shared<RenderStageTaskProgress>();
        task->SetProgress(sink);
        sinks.push_back(std::move(sink));
    }
    return sinks;
}

// The stage's progress: the smallest task value, starting from 1.0 (a task that has not reported
// yet counts with 0; no tasks gives 1).
double MinimumTaskProgress(const std::vector<std::shared_ptr<RenderStageTaskProgress>>& sinks);

// Starts the tasks as one mapped-and-reduced job on QThreadPool::globalInstance(): map
// ProcessTask, reduce ReduceTaskResults, unordered and sequential (one result at a time, so the
// accumulator needs no lock). The job keeps its own copy of the task vector. An empty vector
// gives a finished job with result 0.
template <typename T>
QFuture<TWResult> StartStageJob(const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks)
{
    return QtConcurrent::mappedReduced<TWResult>(
        std::vector<std::shared_ptr<RenderStageTask<T>>>(tasks), ProcessTask<T>(), ReduceTaskResults,
        QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
}
