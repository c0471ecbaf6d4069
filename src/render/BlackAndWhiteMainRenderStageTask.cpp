// The black-and-white main task: the effects of the look in their fixed order on one square.

#include "render/BlackAndWhiteMainRenderStageTask.h"

#include "filter/params/ParameterKeys.h"
#include "imaging/Blur.h"
#include "render/BlackAndWhiteSplitToning.h"
#include "render/ColorFilter.h"
#include "render/FilmGrain.h"
#include "render/FocusEffects.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/MainTaskFrame.h"
#include "render/SampleConversion.h"
#include "render/ToneTables.h"
#include "render/Vignette.h"

#include <algorithm>
#include <optional>

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::Process()
{
    using namespace MainTaskFrame;
    const std::optional<TaskSquare<T>> square = SquareOf(*this);
    if (!square) // a task without a square (the setup kind) renders nothing
        return;
    const auto& [output, record, input, pipeline, shared, sink] = *square;
    const FilterParameters& p = *record->filterParameters;

    // The colour image, written back at the end, takes the input's organisation.
    const IntRect area = WorkingArea(record, output, input);
    if (!input || !WriteBackCoversSquare(input->Organization(), area, output))
        CopyInputToOutput(input, output);

    // Progress: fixed parts of 0..1 with gaps; the last report is 1.0.
    ProgressRange colorFilterRange(sink, 0.0, 0.05);
    ProgressRange grayRange(sink, 0.05, 0.075);
    ProgressRange vignetteRange(sink, 0.075, 0.15);
    ProgressRange blurRange(sink, 0.35, 0.425);
    ProgressRange sharpenRange(sink, 0.425, 0.5);
    ProgressRange lightLeakRange(sink, 0.5, 0.6);
    ProgressRange silentRange(nullptr, 0.0, 1.0);
    ProgressRange borderRange(sink, 0.9, 1.0);

    if (!area.IsEmpty()) {
        const TaskGate::Pass pass(m_gate.get());

        // The colour image in the input's organisation, the grey image with an opacity exactly
        // when the output has one.
        const PixelOrganization grayOrganization(PixelOrganization::kColorSpaceGray, 1, output.HasOpacity(),
                                                 PixelOrganization::kOpacityStraight, 1);
        Image<float> color(input->Organization(), area);
        Image<float> gray(grayOrganization, area);
        TWImageUtils::ToUnit(*input, color);

        ColorFilter(record, colorFilterRange, color);
        ConvertToGray6Channels(record, grayRange, color, gray);

        // The effects fade back towards the plain grey conversion.
        float intensity = static_cast<float>(p.GetParameter<int>(Keys::OvIn)) * 0.01f;
        intensity = std::clamp(intensity, 0.0f, 1.0f);
        // Only the square's own pixels fade back.
        std::optional<Image<float>> preEffect = CopyForIntensity(Image<float>(gray, output.Rect()), intensity);

        Vignette(record, vignetteRange, gray);
        if (shared && shared->grayLUTImage)
            ColorLUT::ApplyLUT1ToImage(*shared->grayLUTImage, gray); // tone curve with push processing

        ApplyFocusBlock(record, gray, output.Rect(), FocusBlurOpacity(p), p.GetParameter<double>(Keys::CFsa), false,
                        blurRange, sharpenRange);

        // Every step from here on works pixel by pixel: only the square itself is finished, the
        // margin has served the blurs.
        Image<float> finished(gray, output.Rect());
        Image<float> finishedColor(color, output.Rect());

        // With an opacity the grey is clamped here; without, values outside 0..1 travel on to the
        // write-back.
        if (finished.HasOpacity())
            ClampColorSamples(finished);

        const TextureFrame textures = TextureFrame::Of(record);
        if (shared && shared->lightLeakAndDustLayers.GetLayerCount() > 0)
            textures.Composite(shared->lightLeakAndDustLayers, lightLeakRange, finished,
                               static_cast<float>(p.GetParameter<int>(Keys::TLop)) * 0.01f,
                               static_cast<float>(p.GetParameter<int>(Keys::TLpr)) * 0.01f);

        if (!(shared && shared->disableGrain))
            ApplyGrain(record, silentRange, finished, pipeline);

        if (preEffect)
            BlendColorSamples(finished, *preEffect, intensity);

        // The border at full strength, no protection.
        if (shared && shared->borderLayers.GetLayerCount() > 0)
            textures.Composite(shared->borderLayers, borderRange, finished, 1.0f, 0.0f);

        // Toning into the colour image (its opacity keeps the input's), inks scaled by the intensity.
        ApplyInkColor(record, static_cast<float>(p.GetParameter<int>(Keys::BW1s)) * 0.01f * intensity,
                      static_cast<float>(p.GetParameter<int>(Keys::BW2s)) * 0.01f * intensity, silentRange, finished,
                      finishedColor);

        WriteBackFromUnit(finishedColor, output);
    }

    RestoreUnselected(record, input, output);
    FinishProgress(sink);
}

// ---- entries into the effects: the settings of the record, then the effect ----------------------

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyCurve(const RenderParameters<T>* record, ProgressRange& range,
                                                      Image<float>& grayLUT)
{
    // Built in place: the image holds the input levels.
    Apply(ToneTableSettings::FromParameters(*record->filterParameters), TwoImageView{grayLUT, grayLUT}, *record,
          record->abortTester, &range);
}

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyGrain(const RenderParameters<T>* record, ProgressRange& range,
                                                      Image<float>& image, const LumivaneRenderPipeline<T>* pipeline)
{
    (void)range; // the grey grain reports no progress
    if (!record || !record->filterParameters)
        return;
    FilmGrain::GrainSettings settings =
        FilmGrain::GrainSettings::FromParameters(*record->filterParameters, record->inverseScale, record->documentArea);
    settings.pipelineSeed = pipeline ? pipeline->getRandomSeed() : 0;
    FilmGrain::Apply(settings, image, *record, record->abortTester, nullptr);
}

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::RenderSplitToning(const Image<float>& gray, Image<float>& rgb,
                                                             const QString& ink1Color, const QString& ink2Color,
                                                             float strength1, float strength2, float position1,
                                                             float position2)
{
    BlackAndWhiteSplitToning::RenderSplitToning(gray, rgb, ink1Color, ink2Color, strength1, strength2, position1,
                                                position2);
}

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyInkColor(const RenderParameters<T>* record, float strength1,
                                                         float strength2, ProgressRange& range,
                                                         const Image<float>& gray, Image<float>& rgb)
{
    (void)range; // no progress, no abort test
    BlackAndWhiteSplitToning::InkSettings settings =
        BlackAndWhiteSplitToning::InkSettings::FromParameters(*record->filterParameters);
    settings.strength1 = strength1;
    settings.strength2 = strength2;
    BlackAndWhiteSplitToning::Apply(settings, TwoImageView{gray, rgb}, *record, record->abortTester, nullptr);
}

template class BlackAndWhiteMainRenderStageTask<unsigned char>;
template class BlackAndWhiteMainRenderStageTask<unsigned short>;
