// The colour-film main task: every effect of the colour-film look in its fixed order on one
// square of the output, on a float working image of the square grown by the tiling margin.
//
// Order: unit conversion, vignette, film strip, colour tone lookup, colour filter, split toning,
// infrared, [premultiply, halation, blur or lens blur, sharpening, postdivide], clamp, light
// leak and dust, grain, output intensity, border, clamp and write back, selection mask.

#include "render/ColorFilmMainRenderStageTask.h"

#include "filter/LumivaneFilter.h"
#include "filter/ParameterKeys.h"
#include "imaging/Blur.h"
#include "imaging/Masking.h"
#include "render/CenterPosition.h"
#include "render/ColorFilter.h"
#include "render/FocusEffects.h"
#include "render/Halation.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/SampleConversion.h"
#include "render/TextureCompositing.h"
#include "render/ToneTables.h"
#include "render/Vignette.h"

#include <algorithm>
#include <optional>

namespace {

// The consecutive progress ranges of one task, each a share of the task's 0..1 by its weight.
struct ColorFilmProgressPlan
{
    ColorFilmProgressPlan(ProgressUpdateSink* sink, double toning, double infrared, double focus, double lightLeak,
                          double grain, double border)
    {
        const double total = std::max(1.0, 4.0 + toning + infrared + focus + lightLeak + grain + border);
        const double u = 1.0 / total;
        double at = 0.0;
        auto next = [&](double weight) {
            const double from = at;
            at += weight * u;
            return ProgressRange(sink, from, at);
        };
        vignette = next(1.0);
        filmStrip = next(1.0);
        next(1.0);  // tone lookup: no reports
        colorFilter = next(1.0);
        next(toning);  // split toning: no reports
        infraredRange = next(infrared);
        const ProgressRange focusRange = next(focus);
        focusFirstHalf = ProgressRange(sink, focusRange.From(), (focusRange.From() + focusRange.To()) * 0.5);
        focusSecondHalf = ProgressRange(sink, focusFirstHalf.To(), focusRange.To());
        lightLeakRange = next(lightLeak);
        grainRange = next(grain);
        borderRange = ProgressRange(sink, at, 1.0);
    }

    ProgressRange vignette{nullptr, 0, 0};
    ProgressRange filmStrip{nullptr, 0, 0};
    ProgressRange colorFilter{nullptr, 0, 0};
    ProgressRange infraredRange{nullptr, 0, 0};
    ProgressRange focusFirstHalf{nullptr, 0, 0};
    ProgressRange focusSecondHalf{nullptr, 0, 0};
    ProgressRange lightLeakRange{nullptr, 0, 0};
    ProgressRange grainRange{nullptr, 0, 0};
    ProgressRange borderRange{nullptr, 0, 0};
};

// Whether every entry of the lookup image is exactly the identity ramp i / (n − 1). Interpolating
// in that ramp is not exact in single precision (1/255 comes back a hair below itself and would
// write 0), so an identity curve is not applied at all: a neutral render returns its input.
bool IsIdentityLUT(const Image<float>& lut)
{
    const int n = lut.Width();
    if (n < 2 || lut.Height() < 1)
        return false;
    const float last = static_cast<float>(n - 1);
    const int first = lut.Organization().ColorIndex();
    const int channels = lut.ColorChannels();
    const float* entry = lut.RowAddress(lut.Rect().top);
    for (int i = 0; i < n; ++i, entry += lut.PixelStep()) {
        const float ramp = static_cast<float>(i) / last;
        for (int k = 0; k < channels; ++k)
            if (entry[first + k] != ramp)
                return false;
    }
    return true;
}

}  // namespace

template <typename T>
void ColorFilmMainRenderStageTask<T>::Process()
{
    // 1. Tasks without a square have nothing to render (and report nothing).
    if (!this->m_outputView)
        return;
    Image<T>& output = *this->m_outputView;
    const RenderParameters<T>* record = this->m_record;
    const FilterParameters& p = *record->filterParameters;
    const Image<T>* input = record->inputImage.get();
    const LumivaneRenderPipeline<T>* pipeline = OwningLumivanePipeline<T>(this->m_stage);
    const SharedParameters<T>* shared = pipeline ? &pipeline->GetSharedParameters() : nullptr;
    ProgressUpdateSink* sink = this->m_progress.get();

    // 2, 3. Pixels the effects do not reach hold the input.
    if (record->abortTester)
        record->abortTester->TestThrow();
    if (input)
        output.CopyFrom(*input, input->Rect());

    // 4. Progress plan.
    const int colorContrast = p.GetParameter<int>(Keys::IRco);
    const double sharpenAmount = p.GetParameter<double>(Keys::CFsa);
    const float blurOpacity = static_cast<float>(static_cast<float>(p.GetParameter<double>(Keys::BWpu) / 3.0) * 0.6f +
                                                 static_cast<float>(p.GetParameter<int>(Keys::CFbo) * 0.01));
    const bool hasLightLeakLayers = shared && shared->lightLeakAndDustLayers.GetLayerCount() > 0;
    const bool hasBorderLayers = shared && shared->borderLayers.GetLayerCount() > 0;
    const bool grainOn = !(shared && shared->disableGrain);
    ColorFilmProgressPlan plan(
        sink, (p.GetParameter<int>(Keys::BW1s) != 0 || p.GetParameter<int>(Keys::BW2s) != 0) ? 1.0 : 0.0,
        colorContrast != 0 ? 1.0 : 0.0, (blurOpacity > 0.0f || sharpenAmount > 0.0) ? 1.0 : 0.0,
        hasLightLeakLayers ? 1.0 : 0.0, (grainOn && p.GetParameter<double>(Keys::CGst) != 0.0) ? 5.0 : 0.0,
        hasBorderLayers ? 1.0 : 0.0);

    // 5. The square grown by the tiling margin, within the scaled mask and the input.
    IntRect expanded = output.Rect().Expanded(LumivaneFilter::ExpansionForTiling(p, record->documentArea));
    if (record->scaledMask)
        expanded.Intersect(record->scaledMask->Rect());
    if (input)
        expanded.Intersect(input->Rect());
    else
        expanded = IntRect();

    if (!expanded.IsEmpty()) {
        // The working images below live only while this task holds its pass.
        const TaskGate::Pass pass(m_gate.get());

        // 6. The working image: every sample in the unit range.
        std::optional<Image<float>> working(std::in_place, output.Organization(), expanded);
        TWImageUtils::ToUnit(*input, *working);
        Image<float>& w = *working;

        // 7. Output intensity: a copy to fade the effects back towards.
        float intensity = static_cast<float>(p.GetParameter<int>(Keys::OvIn) * 0.01);
        intensity = std::clamp(intensity, 0.0f, 1.0f);
        std::optional<Image<float>> preEffect;
        if (intensity < 1.0f) {
            preEffect.emplace(w.Organization(), expanded);
            preEffect->CopyFrom(w, expanded);
        }

        // 8. The infrared red channel comes from the square before any effect.
        std::optional<Image<float>> infraredSource;
        if (colorContrast != 0) {
            infraredSource.emplace(w.Organization(), expanded);
            infraredSource->CopyFrom(w, expanded);
        }

        // 9 .. 13. Vignette, film strip, tone lookup, colour filter, split toning.
        Vignette(record, plan.vignette, w);
        FilmStrip(record, plan.filmStrip, w);
        if (shared && shared->colorLUTImage && !IsIdentityLUT(*shared->colorLUTImage))
            ColorLUT::ApplyLUT3ToImage(*shared->colorLUTImage, w);
        ColorFilter(record, plan.colorFilter, w);
        ProgressRange silent(nullptr, 0.0, 1.0);
        SplitToning(record, silent, w);

        // 14. Infrared (acts only for 'IRco' > 0; a negative value made the copy for nothing).
        if (infraredSource) {
            ColorIR(record, plan.infraredRange, *infraredSource, w);
            infraredSource.reset();
        }

        // 15. Focus block: halation, blur (plain or lens), sharpening, on premultiplied samples.
        if (blurOpacity > 0.0f || sharpenAmount > 0.0 || p.GetParameter<int>(Keys::IRho) > 0) {
            TWImageUtils::PremultiplyOpacity(w);
            std::optional<Image<float>> focus(std::in_place, w.Organization(), w.Rect());
            Halation(record, plan.focusFirstHalf, w);
            if (blurOpacity > 0.0f)
                ApplyFocusBlur(record, plan.focusFirstHalf, w, *focus, blurOpacity);
            if (sharpenAmount > 0.001)
                ApplySharpening(record, plan.focusSecondHalf, w, *focus, p.GetParameter<bool>(Keys::CFsl));
            focus.reset();
            TWImageUtils::PostdivideOpacity(w);
        }

        // 16. Colour samples into 0..1 before the layers and the grain.
        ClampColorSamples(w);

        // 17, 18. Light leak and dust around the protected texture centre.
        const Vector2<float> centre = CenterPositionFromParameters(p, Keys::TLcp);
        const int seed = p.GetParameter<int>(Keys::RndS);
        const float scale = static_cast<float>(record->inverseScale);
        if (hasLightLeakLayers)
            TextureCompositing::Composite(shared->lightLeakAndDustLayers, record->scaledLayerArea,
                                          plan.lightLeakRange, w,
                                          static_cast<float>(p.GetParameter<int>(Keys::TLop) * 0.01),
                                          static_cast<float>(p.GetParameter<int>(Keys::TLpr) * 0.01), centre,
                                          record->layerArea, seed, scale);

        // 19. Grain.
        if (grainOn)
            Grain(record, plan.grainRange, w, pipeline);

        // 20. Output intensity blend of the colour samples (the opacity is not blended).
        if (preEffect) {
            BlendColorSamples(w, *preEffect, intensity);
            preEffect.reset();
        }

        // 21. Border at full strength, no protection.
        if (hasBorderLayers)
            TextureCompositing::Composite(shared->borderLayers, record->scaledLayerArea, plan.borderRange, w, 1.0f,
                                          0.0f, centre, record->layerArea, seed, scale);

        // 22, 23. Clamp and write back; the images go with the scope.
        WriteBackFromUnit(w, output);
    }

    // 24. Restore the unselected parts from the input.
    if (input && record->scaledMask && LumivaneFilter::ApplyMask(record))
        TWImageUtils::Mask(output.Rect(), *input, *record->scaledMask, output);

    // 25.
    if (sink)
        sink->Update(1.0);
}

template class ColorFilmMainRenderStageTask<unsigned char>;
template class ColorFilmMainRenderStageTask<unsigned short>;
