#include "render/FilmLookStages.h"

#include "filter/LumivaneFilter.h"
#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/ProcessTask.h"
#include "render/SetupRenderStageTask.h"

template <typename T>
void FilmLookStageBase<T>::InputAreaDesired(const IntRect& outputArea, const IntRect& scaledSelectionArea,
                                            const RenderParameters<T>* record, Vector2<int>& inputSize,
                                            IntRect& inputArea)
{
    (void)scaledSelectionArea;
    (void)inputSize;
    const int margin = record && record->filterParameters
                           ? LumivaneFilter::ExpansionForTiling(*record->filterParameters, record->documentArea)
                           : 0;
    inputArea = outputArea.Expanded(margin);
}

template <typename T>
std::vector<std::shared_ptr<RenderStageTask<T>>> SetupRenderStage<T>::DivideIntoTasks(int taskCount,
                                                                                      RenderParameters<T>* record)
{
    (void)taskCount;
    return {std::make_shared<SetupRenderStageTask<T>>(this, record)};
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
    return DivideIntoSquares<BlackAndWhiteMainRenderStageTask<T>>(taskCount, record, this);
}

template <typename T>
std::vector<std::shared_ptr<RenderStageTask<T>>> ColorFilmMainRenderStage<T>::DivideIntoTasks(int taskCount,
                                                                                              RenderParameters<T>* record)
{
    return DivideIntoSquares<ColorFilmMainRenderStageTask<T>>(taskCount, record, this);
}

template class FilmLookStageBase<unsigned char>;
template class FilmLookStageBase<unsigned short>;
template class SetupRenderStage<unsigned char>;
template class SetupRenderStage<unsigned short>;
template class BlackAndWhiteMainRenderStage<unsigned char>;
template class BlackAndWhiteMainRenderStage<unsigned short>;
template class ColorFilmMainRenderStage<unsigned char>;
template class ColorFilmMainRenderStage<unsigned short>;
