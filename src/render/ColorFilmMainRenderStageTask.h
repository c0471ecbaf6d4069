#pragma once
// Renders the colour-film look of one square of the output ('FiMO' = 'l4cf').
//
// The static members are the effects of the colour-film chain, each defined in the source file
// of its effect:
//   GammaAndCurve                                 colour lookup image (ToneTables.cpp; setup task)
//   FilmStrip                                     film-strip dyes
//   SplitToning, RenderSplitToning, InkIntensity  colour split toning and ink
//   ColorIR                                       false-colour infrared
//   Grain                                         brightness, saturation and hue grain

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderStageTask.h"

#include <QString>

template <typename T>
class LumivaneRenderPipeline;

template <typename T>
class ColorFilmMainRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Process() override;

    // Fills the colour lookup image (one row of RGB entries, identity ramp) in place: the red,
    // green and blue curves channel by channel, then the RGB curve on each; the RGB contrast is
    // raised by 'BWpu' / 3. No gamma despite the name. Tests the abort tester at every row start.
    static void GammaAndCurve(const RenderParameters<T>* record, ProgressRange& range, Image<float>& colorLUT);

    static void FilmStrip(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image);

    static void SplitToning(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image);
    static void RenderSplitToning(Image<float>& image, const QString& ink1Color, const QString& ink2Color,
                                  float strength1, float strength2, float position1, float position2);
    static float InkIntensity(float lightness, float position);

    // source: the square before any effect; image: the working image after split toning.
    static void ColorIR(const RenderParameters<T>* record, ProgressRange& range, const Image<float>& source,
                        Image<float>& image);

    // The pipeline supplies the grain's random seed (getRandomSeed); may be null (seed 0).
    static void Grain(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                      const LumivaneRenderPipeline<T>* pipeline);
};

extern template class ColorFilmMainRenderStageTask<unsigned char>;
extern template class ColorFilmMainRenderStageTask<unsigned short>;
