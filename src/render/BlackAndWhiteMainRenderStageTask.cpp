// The black-and-white main task: the effects of the look in their fixed order on one square.

#include "render/BlackAndWhiteMainRenderStageTask.h"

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

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::Process()
{
    // 1. Tasks without a square (the setup kind) have nothing to render.
    if (!this->m_outputView)
        return;
    Image<T>& output = *this->m_outputView;
    const RenderParameters<T>* record = this->m_record;
    const FilterParameters& p = *record->filterParameters;
    const Image<T>* input = record->inputImage.get();
    const LumivaneRenderPipeline<T>* pipeline = OwningLumivanePipeline<T>(this->m_stage);

    // 2. Pixels the effects do not reach hold the input.
    if (input)
        output.CopyFrom(*input, input->Rect());

    // 3. Progress plan (fixed parts of 0..1 with gaps; the last report is 1.0).
    ProgressUpdateSink* sink = this->m_progress.get();
    ProgressRange colorFilterRange(sink, 0.0, 0.05);
    ProgressRange grayRange(sink, 0.05, 0.075);
    ProgressRange vignetteRange(sink, 0.075, 0.15);
    ProgressRange blurRange(sink, 0.35, 0.425);
    ProgressRange sharpenRange(sink, 0.425, 0.5);
    ProgressRange lightLeakRange(sink, 0.5, 0.6);
    ProgressRange silentRange(nullptr, 0.0, 1.0);
    ProgressRange borderRange(sink, 0.9, 1.0);

    // 4. The square grown by the tiling margin, within the input and the scaled mask.
    IntRect expanded = output.Rect().Expanded(LumivaneFilter::ExpansionForTiling(p, record->documentArea));
    if (input)
        expanded.Intersect(input->Rect());
    else
        expanded = IntRect();
    if (record->scaledMask)
        expanded.Intersect(record->scaledMask->Rect());

    if (!expanded.IsEmpty()) {
        // The working images below live only while this task holds its pass.
        const TaskGate::Pass pass(m_gate.get());

        // 5. Working images: the colour image in the input's organisation, the grey image with an
        // opacity exactly when the output has one.
        const PixelOrganization grayOrganization(PixelOrganization::kColorSpaceGray, 1, output.HasOpacity(),
                                                 PixelOrganization::kOpacityStraight, 1);
        Image<float> color(input->Organization(), expanded);
        Image<float> gray(grayOrganization, expanded);
        TWImageUtils::ToUnit(*input, color);

        // 6, 7. Colour filter, then the channel-mixer grey conversion.
        ColorFilter(record, colorFilterRange, color);
        ConvertToGray6Channels(record, grayRange, color, gray);

        // 8. Output intensity: a copy of the plain conversion to fade the effects back towards.
        float intensity = static_cast<float>(p.GetParameter<int>(Keys::OvIn)) * 0.01f;
        intensity = std::clamp(intensity, 0.0f, 1.0f);
        std::optional<Image<float>> preEffect;
        if (intensity < 1.0f) {
            preEffect.emplace(grayOrganization, expanded);
            preEffect->CopyFrom(gray, expanded);
        }

        // 9, 10. Vignette, then the tone curve with push processing.
        Vignette(record, vignetteRange, gray);
        const SharedParameters<T>* shared = pipeline ? &pipeline->GetSharedParameters() : nullptr;
        if (shared && shared->grayLUTImage)
            ColorLUT::ApplyLUT1ToImage(*shared->grayLUTImage, gray);

        // 11. Focus block: halation, blur (plain or lens), sharpening, on premultiplied samples.
        const float blurOpacity = static_cast<float>(static_cast<float>(p.GetParameter<double>(Keys::BWpu) / 3.0) * 0.6f +
                                                     static_cast<float>(p.GetParameter<int>(Keys::CFbo) * 0.01));
        const double sharpenAmount = p.GetParameter<double>(Keys::CFsa);
        if (blurOpacity > 0.0f || sharpenAmount > 0.0 || p.GetParameter<int>(Keys::IRho) > 0) {
            TWImageUtils::PremultiplyOpacity(gray);
            std::optional<Image<float>> focus(std::in_place, gray.Organization(), gray.Rect());
            Halation(record, blurRange, gray);
            if (blurOpacity > 0.0f)
                ApplyFocusBlur(record, blurRange, gray, *focus, blurOpacity);
            if (sharpenAmount > 0.001)
                ApplySharpening(record, sharpenRange, gray, *focus, false);
            TWImageUtils::PostdivideOpacity(gray);
            focus.reset();
        }

        // 12. With an opacity the grey is clamped here; without, values outside 0..1 travel on
        // to the write-back.
        if (gray.HasOpacity())
            ClampColorSamples(gray);

        // 13, 14. Light leak and dust around the protected texture centre.
        const Vector2<float> centre = CenterPositionFromParameters(p, Keys::TLcp);
        const int seed = p.GetParameter<int>(Keys::RndS);
        const float scale = static_cast<float>(record->inverseScale);
        if (shared && shared->lightLeakAndDustLayers.GetLayerCount() > 0)
            TextureCompositing::Composite(shared->lightLeakAndDustLayers, record->scaledLayerArea, lightLeakRange,
                                          gray, static_cast<float>(p.GetParameter<int>(Keys::TLop)) * 0.01f,
                                          static_cast<float>(p.GetParameter<int>(Keys::TLpr)) * 0.01f, centre,
                                          record->layerArea, seed, scale);

        // 15. Grain.
        if (!(shared && shared->disableGrain))
            ApplyGrain(record, silentRange, gray, pipeline);

        // 16. Output intensity blend of the grey sample.
        if (preEffect)
            BlendColorSamples(gray, *preEffect, intensity);

        // 17. Border at full strength.
        if (shared && shared->borderLayers.GetLayerCount() > 0)
            TextureCompositing::Composite(shared->borderLayers, record->scaledLayerArea, borderRange, gray, 1.0f, 0.0f,
                                          centre, record->layerArea, seed, scale);

        // 18. Toning into the colour image (its opacity keeps the input's).
        ApplyInkColor(record, static_cast<float>(p.GetParameter<int>(Keys::BW1s)) * 0.01f * intensity,
                      static_cast<float>(p.GetParameter<int>(Keys::BW2s)) * 0.01f * intensity, silentRange, gray,
                      color);

        // 19. Clamp and write back.
        WriteBackFromUnit(color, output);
    }

    // 21. Restore the unselected parts from the input.
    if (input && record->scaledMask && LumivaneFilter::ApplyMask(record))
        TWImageUtils::Mask(output.Rect(), *input, *record->scaledMask, output);

    // 22.
    if (sink)
        sink->Update(1.0);
}

template class BlackAndWhiteMainRenderStageTask<unsigned char>;
template class BlackAndWhiteMainRenderStageTask<unsigned short>;
