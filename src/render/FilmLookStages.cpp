/*
 * Carries out the stage methods of the film-look pipeline and instantiates them for 8-bit and
 * 16-bit samples. The two main stages split a block into squares with DivideIntoSquares and then
 * pass the tasks to GateWideMargins. That helper measures each task's output square against the
 * tiling margin and, if TaskGate::ConcurrentTaskLimit allows fewer tasks at once than there are,
 * gives every task one shared gate. The setup stage returns a single task, asks for an empty input
 * area and has zero progress weight.
 */
#include "render/FilmLookStages.h"

#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/ProcessTask.h"
#include "render/SetupRenderStageTask.h"
#include "render/TilingMargin.h"

namespace {

// Wide tiling margins (strong blur or halation on a large image) would make every task's
// working image much larger than its square: then fewer tasks work at once, over the same
// squares, so memory stays bounded and the result is unchanged.
template <typename TaskType, typename T>
void GateWideMargins(const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks, const RenderParameters<T>* record)
{
    // A single task needs no gate, and without an input image or parameters no limit can be worked
    // out, so the tasks run ungated.
    if (tasks.size() < 2 || !record->inputImage || !record->filterParameters)
        return;
    std::vector<IntRect> squares;
    squares.reserve(tasks.size());
    // The cast assumes every task is a TaskType, which holds because the callers build the list
    // with DivideIntoSquares of that same type.
    for (const auto& task : tasks)
        squares.push_back(static_cast<TaskType&>(*task).OutputView()->Rect());
    // This is the same margin InputAreaDesired adds, so the limit reflects the real size of each
    // working image.
    const int margin = ExpansionForTiling(*record->filterParameters, record->documentArea);
    const int limit = TaskGate::ConcurrentTaskLimit(squares, margin, record->inputImage->Rect());
    if (limit < static_cast<int>(tasks.size())) {
        // One gate is shared by all tasks so the limit applies across the whole stage, not per
        // task.
        auto gate = std::make_shared<TaskGate>(limit);
        for (const auto& task : tasks)
            static_cast<TaskType&>(*task).SetTaskGate(gate);
    }
}

}  // namespace

template <typename T>
void FilmLookStageBase<T>::InputAreaDesired(const IntRect& outputArea, const IntRect& scaledSelectionArea,
                                            const RenderParameters<T>* record, Vector2<int>& inputSize,
                                            IntRect& inputArea)
{
    (void)scaledSelectionArea;
    (void)inputSize;
    // With no record or no parameters the margin is 0, so the input area equals the output area.
    const int margin = record && record->filterParameters
                           ? ExpansionForTiling(*record->filterParameters, record->documentArea)
                           : 0;
    // Every side grows by the margin; for example, a margin of 10 turns columns 0..100 into
    // −10..110.
    inputArea = outputArea.Expanded(margin);
}

template <typename T>
std::vector<std::shared_ptr<RenderStageTask<T>>> SetupRenderStage<T>::DivideIntoTasks(int taskCount,
                                                                                      RenderParameters<T>* record)
{
    (void)taskCount;
    // The task count is ignored: the tables are built once.
    return {std::make_shared<SetupRenderStageTask<T>>(this, record)};
}

template <typename T>
void SetupRenderStage<T>::InputAreaDesired(const IntRect& outputArea, const IntRect& scaledSelectionArea,
                                           const RenderParameters<T>* record, Vector2<int>& inputSize,
                                           IntRect& inputArea)
{
    (void)outputArea;
    (void)scaledSelectionArea;
    (void)record;
    (void)inputSize;
    // A default IntRect is the empty area, so no input pixels are fetched.
    inputArea = IntRect();
}

template <typename T>
double SetupRenderStage<T>::StageProgress(const RenderParameters<T>* record) const
{
    (void)record;
    return 0.0;
}

template <typename T>
std::vector<std::shared_ptr<RenderStageTask<T>>>
BlackAndWhiteMainRenderStage<T>::DivideIntoTasks(int taskCount, RenderParameters<T>* record)
{
    // The squares are divided before gating because the gate limit depends on their rectangles.
    auto tasks = DivideIntoSquares<BlackAndWhiteMainRenderStageTask<T>>(taskCount, record, this);
    GateWideMargins<BlackAndWhiteMainRenderStageTask<T>>(tasks, record);
    return tasks;
}

template <typename T>
std::vector<std::shared_ptr<RenderStageTask<T>>> ColorFilmMainRenderStage<T>::DivideIntoTasks(int taskCount,
                                                                                              RenderParameters<T>* record)
{
    auto tasks = DivideIntoSquares<ColorFilmMainRenderStageTask<T>>(taskCount, record, this);
    GateWideMargins<ColorFilmMainRenderStageTask<T>>(tasks, record);
    return tasks;
}

// These explicit instantiations match the extern declarations in the header, so only these two
// sample types link.
template class FilmLookStageBase<unsigned char>;
template class FilmLookStageBase<unsigned short>;
template class SetupRenderStage<unsigned char>;
template class SetupRenderStage<unsigned short>;
template class BlackAndWhiteMainRenderStage<unsigned char>;
template class BlackAndWhiteMainRenderStage<unsigned short>;
template class ColorFilmMainRenderStage<unsigned char>;
template class ColorFilmMainRenderStage<unsigned short>;
