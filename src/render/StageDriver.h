#pragma once
// The steps of running one stage over one output area, as both drivers take them: the processing
// driver (TWProcess::RenderLayer, block by block, waiting for each stage) and the live preview
// (PreviewTile, pass by pass, one stage per finished job). Each driver brings the input into
// the record its own way (buffers or the host; the preview's held source) between the steps:
//
//     const StageInput input = StageInputOf(stage, outputArea, record, wholeInputSize);
//     ... record.inputImage = the input over input.area (when not empty) ...
//     record.outputImage = the area's image;
//     StageTasks<T> tasks = DivideStage(stage, taskCount, record);
//     QFuture<TWResult> job = StartStageJob(tasks.tasks);     // ProcessTask.h
//
// Everything here runs on the driver's thread between stage runs, when no task reads the record.

#include "imaging/IntRect.h"
#include "imaging/Vector2.h"
#include "render/ProcessTask.h"
#include "render/RenderParameters.h"
#include "render/RenderPipeline.h"
#include "render/RenderStageTask.h"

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
