// The colour-film main task: every effect of the colour-film look in its fixed order on one
// square of the output, on a float working image of the square grown by the tiling margin.
//
// Order: unit conversion, vignette, film strip, colour tone lookup, colour filter, split toning,
// infrared, [premultiply, halation, blur or lens blur, sharpening, postdivide], clamp, light
// leak and dust, grain, output intensity, border, clamp and write back, selection mask.

#include "render/ColorFilmMainRenderStageTask.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/RenderRanges.h"
#include "imaging/Blur.h"
#include "render/ColorFilter.h"
#include "render/ColorSplitToning.h"
#include "render/FilmGrain.h"
#include "render/FilmStrip.h"
#include "render/FocusEffects.h"
#include "render/InfraredHalation.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/MainTaskFrame.h"
#include "render/SampleConversion.h"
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
    using namespace MainTaskFrame;
    const std::optional<TaskSquare<T>> square = SquareOf(*this);
    if (!square) // nothing to render and nothing to report
        return;
    const auto& [output, record, input, pipeline, shared, sink] = *square;
    const FilterParameters& p = *record->filterParameters;

    if (record->abortTester)
        record->abortTester->TestThrow();

    const int colorContrast = p.GetParameter<int>(Keys::IRco);
    const double sharpenAmount = p.GetParameter<double>(Keys::CFsa);
    const float blurOpacity = FocusBlurOpacity(p);
    const bool hasLightLeakLayers = shared && shared->lightLeakAndDustLayers.GetLayerCount() > 0;
    const bool hasBorderLayers = shared && shared->borderLayers.GetLayerCount() > 0;
    const bool grainOn = !(shared && shared->disableGrain);
    // At the lowest strength of its range the grain draws nothing: its stage takes no share of the
    // progress.
    const bool grainDraws =
        grainOn && p.GetParameter<double>(Keys::CGst) != RenderRanges::RangeOf(Keys::CGst)->minimum;
    // Both ink strengths at the lowest of their ranges: the toning leaves the image as it is and
    // takes no share either.
    const bool toningDraws = p.GetParameter<int>(Keys::BW1s) != RenderRanges::RangeOf(Keys::BW1s)->minimum ||
                             p.GetParameter<int>(Keys::BW2s) != RenderRanges::RangeOf(Keys::BW2s)->minimum;
    ColorFilmProgressPlan plan(
        sink, toningDraws ? 1.0 : 0.0,
        colorContrast != 0 ? 1.0 : 0.0, (blurOpacity > 0.0f || sharpenAmount > 0.0) ? 1.0 : 0.0,
        hasLightLeakLayers ? 1.0 : 0.0, grainDraws ? 5.0 : 0.0,
        hasBorderLayers ? 1.0 : 0.0);

    // The working image takes the output's organisation.
    const IntRect area = WorkingArea(record, output, input);
    if (!WriteBackCoversSquare(output.Organization(), area, output))
        CopyInputToOutput(input, output);
    if (!area.IsEmpty()) {
        const TaskGate::Pass pass(m_gate.get());

        // The working image: every sample in the unit range.
        Image<float> w(output.Organization(), area);
        TWImageUtils::ToUnit(*input, w);

        float intensity = static_cast<float>(p.GetParameter<int>(Keys::OvIn) * 0.01);
        intensity = std::clamp(intensity, 0.0f, 1.0f);
        // Only the square's own pixels fade back.
        std::optional<Image<float>> preEffect = CopyForIntensity(Image<float>(w, output.Rect()), intensity);

        // The infrared red channel comes from the square before any effect ('IRco' > 0 acts): its
        // infrared grey is taken now, and only the grey is kept.
        std::optional<InfraredSettings> infrared;
        std::optional<Image<float>> infraredGray;
        if (colorContrast > 0 && w.ColorChannels() >= 3) {
            infrared = InfraredSettings::FromParameters(p, record->documentArea, record->inverseScale);
            infraredGray.emplace(InfraredGray(*infrared, w, area, w.HasOpacity(), record->abortTester, nullptr));
        }

        Vignette(record, plan.vignette, w);
        FilmStrip(record, plan.filmStrip, w);
        if (shared && shared->colorLUTImage && !IsIdentityLUT(*shared->colorLUTImage))
            ColorLUT::ApplyLUT3ToImage(*shared->colorLUTImage, w);
        ColorFilter(record, plan.colorFilter, w);
        ProgressRange silent(nullptr, 0.0, 1.0);
        SplitToning(record, silent, w);

        if (infraredGray) {
            ProgressRange glowRange(&plan.infraredRange, 0.0, 0.5);
            ProgressRange colorRange(&plan.infraredRange, 0.5, 1.0);
            GlowInfraredGray(*infrared, *infraredGray, record->abortTester, &glowRange);
            Apply(*infrared, TwoImageView{*infraredGray, w}, *record, record->abortTester, &colorRange);
            infraredGray.reset();
        }

        ApplyFocusBlock(record, w, output.Rect(), blurOpacity, sharpenAmount, p.GetParameter<bool>(Keys::CFsl),
                        plan.focusFirstHalf, plan.focusSecondHalf);

        // Every step from here on works pixel by pixel: only the square itself is finished, the
        // margin has served the blurs.
        Image<float> finished(w, output.Rect());

        // Colour samples into 0..1 before the layers and the grain.
        ClampColorSamples(finished);

        const TextureFrame textures = TextureFrame::Of(record);
        if (hasLightLeakLayers)
            textures.Composite(shared->lightLeakAndDustLayers, plan.lightLeakRange, finished,
                               static_cast<float>(p.GetParameter<int>(Keys::TLop) * 0.01),
                               static_cast<float>(p.GetParameter<int>(Keys::TLpr) * 0.01));

        if (grainOn)
            Grain(record, plan.grainRange, finished, pipeline);

        // The colour samples fade back (the opacity is not blended).
        if (preEffect) {
            BlendColorSamples(finished, *preEffect, intensity);
            preEffect.reset();
        }

        // The border at full strength, no protection.
        if (hasBorderLayers)
            textures.Composite(shared->borderLayers, plan.borderRange, finished, 1.0f, 0.0f);

        WriteBackFromUnit(finished, output);
    }

    RestoreUnselected(record, input, output);
    FinishProgress(sink);
}

// ---- entries into the effects: the settings of the record, then the effect ----------------------

template <typename T>
void ColorFilmMainRenderStageTask<T>::GammaAndCurve(const RenderParameters<T>* record, ProgressRange& range,
                                                     Image<float>& colorLUT)
{
    ToneTableSettings settings = ToneTableSettings::FromParameters(*record->filterParameters);
    settings.colorTable = true;
    // Built in place: the image holds the input levels.
    Apply(settings, TwoImageView{colorLUT, colorLUT}, *record, record->abortTester, &range);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::Grain(const RenderParameters<T>* record, ProgressRange& range,
                                             Image<float>& image, const LumivaneRenderPipeline<T>* pipeline)
{
    if (!record || !record->filterParameters)
        return;
    FilmGrain::GrainSettings settings =
        FilmGrain::GrainSettings::FromParameters(*record->filterParameters, record->inverseScale, record->documentArea);
    settings.colorFilm = true;
    settings.pipelineSeed = pipeline ? pipeline->getRandomSeed() : 0;
    FilmGrain::Apply(settings, image, *record, record->abortTester, &range);
}

template <typename T>
float ColorFilmMainRenderStageTask<T>::InkIntensity(float lightness, float position)
{
    return ColorSplitToning::InkIntensity(lightness, position);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::RenderSplitToning(Image<float>& image, const QString& ink1Color,
                                                         const QString& ink2Color, float strength1, float strength2,
                                                         float position1, float position2)
{
    ColorSplitToning::RenderSplitToning(image, ink1Color, ink2Color, strength1, strength2, position1, position2);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::SplitToning(const RenderParameters<T>* record, ProgressRange& range,
                                                   Image<float>& image)
{
    (void)range; // cheap step: no progress, no abort test
    ColorSplitToning::Apply(ColorSplitToning::SplitToningSettings::FromParameters(*record->filterParameters), image,
                            *record, record->abortTester, nullptr);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::FilmStrip(const RenderParameters<T>* record, ProgressRange& range,
                                                 Image<float>& image)
{
    FilmStrip::Apply(FilmStrip::FilmStripSettings::FromParameters(*record->filterParameters), image, *record,
                     record->abortTester, &range);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::ColorIR(const RenderParameters<T>* record, ProgressRange& range,
                                              const Image<float>& source, Image<float>& image)
{
    if (!record || !record->filterParameters)
        return;
    ApplyColorInfrared(InfraredSettings::FromParameters(*record->filterParameters, record->documentArea,
                                                        record->inverseScale),
                       source, image, record->abortTester, &range);
}

template class ColorFilmMainRenderStageTask<unsigned char>;
template class ColorFilmMainRenderStageTask<unsigned short>;
