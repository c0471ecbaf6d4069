#pragma once
// Renders the colour-film look of one square of the output ('FiMO' = 'l4cf').
//
// The static members are the task's entries into effects of the colour-film chain: each reads
// its settings from the record and forwards to the effect, which is declared in its own header:
//   GammaAndCurve                                 the colour tone table in place (ToneTables.h;
//                                                 the setup task calls it itself)
//   FilmStrip                                     FilmStrip::ApplyFilmStrip (FilmStrip.h)
//   SplitToning, RenderSplitToning, InkIntensity  ColorSplitToning:: (ColorSplitToning.h)
//   ColorIR                                       ApplyColorInfrared (InfraredHalation.h);
//                                                 Process makes the grey first, the film later
//   Grain                                         FilmGrain::ApplyColorGrain (FilmGrain.h)
//
// Process (ColorFilmMainRenderStageTask.cpp) runs them in the look's fixed order on a float
// copy of its square grown by the tiling margin: vignette, film strip, tone lookup, colour
// filter, split toning, infrared, focus block (halation, blur, sharpening on premultiplied
// samples), clamp, light leak and dust, grain, output intensity, border, write-back, mask.
// A neutral parameter set gives back every 8-bit and 16-bit sample exactly.

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderStageTask.h"
#include "render/TaskGate.h"

#include <QString>

#include <memory>

template <typename T>
class LumivaneRenderPipeline;

template <typename T>
class ColorFilmMainRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Process() override;

    // The gate of the stage run that limits how many tasks hold their working images at once
    // (large tiling margins); null lets the task through. Set by the colour-film main stage.
    void SetTaskGate(std::shared_ptr<TaskGate> gate) { m_gate = std::move(gate); }
    const std::shared_ptr<TaskGate>& GetTaskGate() const { return m_gate; }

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

private:
    std::shared_ptr<TaskGate> m_gate;
};

extern template class ColorFilmMainRenderStageTask<unsigned char>;
extern template class ColorFilmMainRenderStageTask<unsigned short>;
