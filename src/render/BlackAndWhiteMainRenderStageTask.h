#pragma once
// Renders the black-and-white film look of one square of the output ('FiMO' = 'l4bw').
//
// Process(), in order, on float images over the square grown by the tiling margin (clipped to
// the input and to the scaled mask):
//   sample conversion (s/255, s/32768) -> ColorFilter -> ConvertToGray6Channels
//   -> [pre-effect copy when 'OvIn' < 100] -> Vignette -> grey tone lookup
//   -> focus block when blur, sharpening or halation is on:
//        premultiply, Halation, ApplyFocusBlur, ApplySharpening, postdivide
//   -> clamp (only when the grey image has opacity) -> light leak and dust layers
//   -> ApplyGrain (unless "Disable Grain") -> output-intensity blend -> border layer
//   -> ApplyInkColor (split toning into the colour image, ink strengths scaled by 'OvIn')
//   -> clamp and write back (trunc(x·255) / trunc(x·32768)) -> selection mask.
// The output's opacity is the input's. An abort leaves the square holding the input.
//
// The static members are the task's entries into effects of the look: each reads its settings
// from the record and forwards to the effect, which is declared in its own header:
//   ApplyCurve        the grey tone table in place (ToneTables.h; the setup task calls it itself)
//   RenderSplitToning BlackAndWhiteSplitToning::RenderSplitToning (BlackAndWhiteSplitToning.h)
//   ApplyInkColor     BlackAndWhiteSplitToning::Apply (BlackAndWhiteSplitToning.h)
//   ApplyGrain        FilmGrain::ApplyGrayGrain (FilmGrain.h)

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderStageTask.h"
#include "render/TaskGate.h"

#include <QString>

#include <memory>

template <typename T>
class LumivaneRenderPipeline;

template <typename T>
class BlackAndWhiteMainRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Process() override;

    // The gate of the stage run that limits how many tasks hold their working images at once
    // (large tiling margins); null lets the task through. Set by the black-and-white main stage.
    void SetTaskGate(std::shared_ptr<TaskGate> gate) { m_gate = std::move(gate); }
    const std::shared_ptr<TaskGate>& GetTaskGate() const { return m_gate; }

    // Fills the grey lookup image (one row, one channel, identity ramp) in place with the RGB
    // channel of the tone curve, its contrast raised by 'BWpu' / 3. Leaves the ramp untouched
    // when the curve cannot affect the input. Tests the abort tester at every row start.
    static void ApplyCurve(const RenderParameters<T>* record, ProgressRange& range, Image<float>& grayLUT);

    // Writes the three colour samples of every pixel of gray ∩ rgb: the grey level toned by two
    // inks (colour texts in TWColor form, strengths and positions in 0..1). The opacity of rgb is
    // not touched. Uses no task state.
    static void RenderSplitToning(const Image<float>& gray, Image<float>& rgb, const QString& ink1Color,
                                  const QString& ink2Color, float strength1, float strength2, float position1,
                                  float position2);

    // Reads 'BW1p', 'BW2p' (× 0.01), 'BW1c', 'BW2c' and calls RenderSplitToning with the given
    // strengths. Reports no progress and tests no abort.
    static void ApplyInkColor(const RenderParameters<T>* record, float strength1, float strength2,
                              ProgressRange& range, const Image<float>& gray, Image<float>& rgb);

    // Adds grain to the grey sample of every pixel of the image. The pipeline supplies the
    // grain's random seed (getRandomSeed); may be null, then the seed counts as 0.
    static void ApplyGrain(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                           const LumivaneRenderPipeline<T>* pipeline);

private:
    std::shared_ptr<TaskGate> m_gate;
};

extern template class BlackAndWhiteMainRenderStageTask<unsigned char>;
extern template class BlackAndWhiteMainRenderStageTask<unsigned short>;
