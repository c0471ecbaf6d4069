// Film grain of both looks. Not drawn yet: both functions leave the image as it is.

#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/LumivaneRenderPipeline.h"

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyGrain(const RenderParameters<T>* record, ProgressRange& range,
                                                      Image<float>& image, const LumivaneRenderPipeline<T>* pipeline)
{
    (void)record;
    (void)range;
    (void)image;
    (void)pipeline;
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::Grain(const RenderParameters<T>* record, ProgressRange& range,
                                             Image<float>& image, const LumivaneRenderPipeline<T>* pipeline)
{
    (void)record;
    (void)range;
    (void)image;
    (void)pipeline;
}

template void BlackAndWhiteMainRenderStageTask<unsigned char>::ApplyGrain(const RenderParameters<unsigned char>*,
                                                                          ProgressRange&, Image<float>&,
                                                                          const LumivaneRenderPipeline<unsigned char>*);
template void BlackAndWhiteMainRenderStageTask<unsigned short>::ApplyGrain(
    const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&,
    const LumivaneRenderPipeline<unsigned short>*);
template void ColorFilmMainRenderStageTask<unsigned char>::Grain(const RenderParameters<unsigned char>*,
                                                                 ProgressRange&, Image<float>&,
                                                                 const LumivaneRenderPipeline<unsigned char>*);
template void ColorFilmMainRenderStageTask<unsigned short>::Grain(const RenderParameters<unsigned short>*,
                                                                  ProgressRange&, Image<float>&,
                                                                  const LumivaneRenderPipeline<unsigned short>*);
