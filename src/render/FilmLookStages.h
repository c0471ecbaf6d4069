#pragma once
// The stages of the film-look pipeline (LumivaneRenderPipeline). Each holds only its owning
// pipeline; everything per block lives in the RenderParameters record.
//
//   stage                          tasks                                       weight
//   SetupRenderStage               one SetupRenderStageTask (no output view)     0
//   BlackAndWhiteMainRenderStage   one BlackAndWhiteMainRenderStageTask/square   1
//   ColorFilmMainRenderStage       one ColorFilmMainRenderStageTask/square       1
//
// The main stages ask for their output area grown on every side by ExpansionForTiling
// (TilingMargin.h) (the record's parameters and document area), so squares and blocks join
// without seams; the margin is computed in document pixels and applied unchanged to rendered
// pixels. The setup stage reads no pixels: it asks for nothing.

#include "render/RenderPipeline.h"

template <typename T>
class FilmLookStageBase : public RenderStage<T>
{
public:
    using RenderStage<T>::RenderStage;

    // inputArea = outputArea grown by the tiling margin; the scaled selection area and the
    // input size are not consulted.
    void InputAreaDesired(const IntRect& outputArea, const IntRect& scaledSelectionArea,
                          const RenderParameters<T>* record, Vector2<int>& inputSize, IntRect& inputArea) override;
};

template <typename T>
class SetupRenderStage : public FilmLookStageBase<T>
{
public:
    using FilmLookStageBase<T>::FilmLookStageBase;

    // Exactly one SetupRenderStageTask, whatever the task count.
    std::vector<std::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int taskCount, RenderParameters<T>* record) override;
    // An empty area: the tables are made from the parameters, so no input is read for them.
    void InputAreaDesired(const IntRect& outputArea, const IntRect& scaledSelectionArea,
                          const RenderParameters<T>* record, Vector2<int>& inputSize, IntRect& inputArea) override;
    // 0: the setup does not move the progress of a render.
    double StageProgress(const RenderParameters<T>* record) const override;
};

template <typename T>
class BlackAndWhiteMainRenderStage : public FilmLookStageBase<T>
{
public:
    using FilmLookStageBase<T>::FilmLookStageBase;

    // DivideIntoSquares with BlackAndWhiteMainRenderStageTask.
    std::vector<std::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int taskCount, RenderParameters<T>* record) override;
    // True: each task copies its square's input itself where its write-back leaves samples.
    bool TasksCopyTheirInput() const override { return true; }
};

template <typename T>
class ColorFilmMainRenderStage : public FilmLookStageBase<T>
{
public:
    using FilmLookStageBase<T>::FilmLookStageBase;

    // DivideIntoSquares with ColorFilmMainRenderStageTask; with a wide tiling margin the tasks
    // share a TaskGate that lets only as many work at once as TaskGate::ConcurrentTaskLimit says.
    std::vector<std::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int taskCount, RenderParameters<T>* record) override;
    // True: each task copies its square's input itself where its write-back leaves samples.
    bool TasksCopyTheirInput() const override { return true; }
};

extern template class FilmLookStageBase<unsigned char>;
extern template class FilmLookStageBase<unsigned short>;
extern template class SetupRenderStage<unsigned char>;
extern template class SetupRenderStage<unsigned short>;
extern template class BlackAndWhiteMainRenderStage<unsigned char>;
extern template class BlackAndWhiteMainRenderStage<unsigned short>;
extern template class ColorFilmMainRenderStage<unsigned char>;
extern template class ColorFilmMainRenderStage<unsigned short>;
