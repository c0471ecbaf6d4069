// Film grain of both looks.

#include "render/FilmGrain.h"

#include "filter/ParameterKeys.h"
#include "imaging/NumericUtils.h"
#include "imaging/PseudoRandomSequence.h"
#include "imaging/TWColorUtil.h"
#include "imaging/UnitInterval.h"
#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/NoiseField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A well-mixed 32-bit hash of the hue seed and an absolute pixel position (the finaliser of
// MurmurHash3 applied after each word), so neighbouring pixels get unrelated generator seeds.
inline uint32_t MixHash(uint32_t h, uint32_t word)
{
    h ^= word;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The random hue of a grey pixel at (x, y): the first Random_Float of a generator seeded from
// the hash of (hue seed, x, y). A pure function of seed and position, so every division of the
// image into squares gives the same hues. Random_Float may return exactly 1.0, which the hue's
// Positive_fMod folds back to 0.
inline float GreyPixelHue(int hueSeed, int x, int y)
{
    uint32_t h = MixHash(0x9E3779B9u, static_cast<uint32_t>(hueSeed));
    h = MixHash(h, static_cast<uint32_t>(x));
    h = MixHash(h, static_cast<uint32_t>(y));
    PseudoRandomSequence sequence(static_cast<int>(h & 0x7FFFFFFFu));
    return sequence.Random_Float();
}

}  // namespace

namespace FilmGrain {

float ShadowWeight(float v)
{
    if (v < -0.5f || v > 0.5f)
        return 0.0f;
    if (v <= 0.0f)
        return SmoothStep01(2.0f * (v + 0.5f));
    return 1.0f - SmoothStep01(2.0f * v);
}

float MidtoneWeight(float v)
{
    if (v < 0.0f || v > 1.0f)
        return 0.0f;
    if (v <= 0.5f)
        return SmoothStep01(2.0f * v);
    return 1.0f - SmoothStep01(2.0f * (v - 0.5f));
}

float HighlightWeight(float v)
{
    if (v < 0.5f || v > 1.5f)
        return 0.0f;
    if (v <= 1.0f)
        return SmoothStep01(2.0f * (v - 0.5f));
    return 1.0f - SmoothStep01(2.0f * (v - 1.0f));
}

float GrainSize(const FilterParameters& parameters, double inverseScale, float& attenuation, const IntRect& documentArea)
{
    float size;
    if (parameters.GetParameter<bool>(Keys::CGau)) {
        const double shorter = std::min(documentArea.Width(), documentArea.Height());
        const int format = parameters.GetParameter<int>(Keys::CGff);
        const double film = format == Keys::fiF3 ? 101.6 : (format == Keys::fiF2 ? 56.0 : 24.0);
        const double relative = parameters.GetParameter<double>(Keys::CGsr);
        size = std::max(1.5f, static_cast<float>(((shorter / film) / 125.0) * (relative * 2.5)));
    } else {
        size = static_cast<float>(parameters.GetParameter<double>(Keys::CGsa));
    }

    // Three stops of push make the grain 1.4 times larger; the factor is the single-precision
    // difference 1.4f − 1.0f (0.39999998).
    const float pushFactor = static_cast<float>(parameters.GetParameter<double>(Keys::BWpu) / 3.0) * (1.4f - 1.0f) + 1.0f;
    const float g = pushFactor * size / static_cast<float>(inverseScale);
    attenuation = std::min(1.0f, g);
    return std::max(1.0f, g);
}

GrainSettings GrainSettings::FromParameters(const FilterParameters& p, double inverseScale, const IntRect& documentArea)
{
    GrainSettings s;
    s.cellSize = GrainSize(p, inverseScale, s.attenuation, documentArea);

    const float push = static_cast<float>(p.GetParameter<double>(Keys::BWpu) / 3.0);
    const float base = push * 0.2f + 0.0f;
    const float shadow = Clamp01(base + static_cast<float>(p.GetParameter<double>(Keys::CGsh) * 0.01));
    const float midtone = Clamp01(base + static_cast<float>(p.GetParameter<double>(Keys::CGmi) * 0.01));
    const float highlight = Clamp01(base + static_cast<float>(p.GetParameter<double>(Keys::CGhi) * 0.01));
    const float strength = static_cast<float>(p.GetParameter<double>(Keys::CGst) * 0.01);
    s.shadowWeight = strength * shadow * s.attenuation;
    s.midtoneWeight = strength * midtone * s.attenuation;
    s.highlightWeight = strength * highlight * s.attenuation;
    s.colorVariation = static_cast<float>(p.GetParameter<int>(Keys::CGgc) * 0.01);

    const float r = push * 0.3f + 0.0f + static_cast<float>(p.GetParameter<int>(Keys::CGgo) * 0.01);
    s.roughness = r;
    // 0.29999998 is the single-precision difference 0.65f − 0.35f.
    if (r < 0.0f)
        s.gainDivisor = 0.7f;
    else if (r > 1.0f)
        s.gainDivisor = 1.3f;
    else
        s.gainDivisor = (r * 0.29999998f + 0.35f) * 2.0f;
    s.gain = 0.3f / s.gainDivisor;
    if (r < 0.0f)
        s.curveMidpoint = 0.2f;
    else if (r > 1.0f)
        s.curveMidpoint = 0.8f;
    else
        s.curveMidpoint = r * 0.6f + 0.2f;

    const float b = s.curveMidpoint;
    s.curveIsIdentity = std::fabs(b - 0.5f) < 0.00001f;
    if (!s.curveIsIdentity) {
        s.curveC1 = b * 0.5f / (b - 0.5f);
        s.curveC2 = (s.curveC1 - 1.0f) * s.curveC1;
    }
    return s;
}

float GrainSettings::Curve(float n) const
{
    if (curveIsIdentity)
        return n;
    if (n >= 0.0f)
        return Clamp01(curveC2 / ((1.0f - n) - curveC1) + curveC1);
    return -Clamp01(curveC2 / ((n + 1.0f) - curveC1) + curveC1);
}

void ApplyGrayGrain(const GrainSettings& settings, int seed, Image<float>& image, const AbortTester* abort)
{
    const IntRect rect = image.Rect();
    if (rect.IsEmpty() || settings.IsOff())
        return;

    // About 70 KiB of tables: on the heap of this call rather than a pool thread's stack.
    auto field = std::make_unique<GrainField>(seed);
    field->Init(Vector2<float>(settings.cellSize, settings.cellSize), 1.0f, seed, 0.5f, 1.0f, 0);

    std::vector<float> grain(static_cast<size_t>(rect.Width()));
    const int pixelStep = image.PixelStep();
    const int colorIndex = image.Organization().ColorIndex();
    for (int y = rect.top; y < rect.bottom; ++y) {
        if (abort)
            abort->TestThrow();
        field->SampleRow(Vector2<int>(rect.left, y), grain);
        float* sample = image.RowAddress(y) + colorIndex;
        for (int i = 0; i < rect.Width(); ++i, sample += pixelStep) {
            const float v = *sample;
            *sample = Clamp01(v + settings.ToneFactor(v) * settings.gain * settings.Curve(grain[i]));
        }
    }
}

void ApplyColorGrain(const GrainSettings& settings, int seed, int hueSeed, Image<float>& image,
                     const AbortTester* abort, ProgressUpdateSink* progress)
{
    const IntRect rect = image.Rect();
    if (rect.IsEmpty() || settings.IsOff() || image.ColorChannels() < 3)
        return;

    auto field = std::make_unique<GrainField>(seed);
    field->Init(Vector2<float>(settings.cellSize, settings.cellSize), 1.0f, seed, 0.5f, 1.0f, 0);

    const size_t width = static_cast<size_t>(rect.Width());
    std::vector<float> hueGrain(width), saturationGrain(width), brightnessGrain(width);
    const float saturationScale = 0.8f * settings.colorVariation;
    const float hueScale = 0.4f * settings.colorVariation;
    const int pixelStep = image.PixelStep();
    const int colorIndex = image.Organization().ColorIndex();
    const double rows = static_cast<double>(rect.Height());

    for (int y = rect.top; y < rect.bottom; ++y) {
        if (abort)
            abort->TestThrow();
        if (progress)
            progress->Update(static_cast<double>(y - rect.top) / rows);
        field->SampleRow3(Vector2<int>(rect.left, y), hueGrain, saturationGrain, brightnessGrain);
        float* rgb = image.RowAddress(y) + colorIndex;
        int x = rect.left;
        for (size_t i = 0; i < width; ++i, ++x, rgb += pixelStep) {
            float hsb[3];
            TWColorUtil::RGBtoHSB<float>(rgb, hsb);
            const float t = settings.ToneFactor(hsb[2]);
            const float saturationDelta = saturationGrain[i] * t * saturationScale;
            const float hueDelta = hueGrain[i] * t * hueScale;
            const float brightnessDelta = (t * settings.gain) * settings.Curve(brightnessGrain[i]);
            if (hsb[1] == 0.0f)
                hsb[0] = GreyPixelHue(hueSeed, x, y);
            hsb[0] = Positive_fMod(hsb[0] + hueDelta, 1.0f);
            hsb[1] = Clamp01(hsb[1] + saturationDelta);
            hsb[2] = Clamp01(hsb[2] + brightnessDelta);
            TWColorUtil::HSBtoRGB<float>(hsb, rgb);
        }
    }
}

}  // namespace FilmGrain

// ---- entry points of the main tasks --------------------------------------------------------------

template <typename T>
void BlackAndWhiteMainRenderStageTask<T>::ApplyGrain(const RenderParameters<T>* record, ProgressRange& range,
                                                      Image<float>& image, const LumivaneRenderPipeline<T>* pipeline)
{
    (void)range; // the grey grain reports no progress
    if (!record || !record->filterParameters)
        return;
    const FilmGrain::GrainSettings settings =
        FilmGrain::GrainSettings::FromParameters(*record->filterParameters, record->inverseScale, record->documentArea);
    const int pipelineSeed = pipeline ? pipeline->getRandomSeed() : 0;
    FilmGrain::ApplyGrayGrain(settings, FilmGrain::GrainSeed(pipelineSeed, record->imageIndex, false), image,
                              record->abortTester);
}

template <typename T>
void ColorFilmMainRenderStageTask<T>::Grain(const RenderParameters<T>* record, ProgressRange& range,
                                             Image<float>& image, const LumivaneRenderPipeline<T>* pipeline)
{
    if (!record || !record->filterParameters)
        return;
    const FilmGrain::GrainSettings settings =
        FilmGrain::GrainSettings::FromParameters(*record->filterParameters, record->inverseScale, record->documentArea);
    const int pipelineSeed = pipeline ? pipeline->getRandomSeed() : 0;
    FilmGrain::ApplyColorGrain(settings, FilmGrain::GrainSeed(pipelineSeed, record->imageIndex, true),
                               FilmGrain::HueSeed(pipelineSeed, record->imageIndex), image, record->abortTester,
                               &range);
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
