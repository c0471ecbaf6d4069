#pragma once
// Film grain of both looks.
//
// The grain is a GrainField (NoiseField.h) sampled at absolute image coordinates, so the
// tiles of one image join without seams. Its cell size follows the simulated film format and
// the image size (GrainSize), its strength follows the tone of each pixel
// (separate amounts for shadows, midtones and highlights), and push processing makes it larger,
// stronger and rougher.
//
// The shape every effect of the looks has (the grain is the model): its settings from the
// parameters (GrainSettings::FromParameters), its reach (Reach: how far around a pixel it reads,
// document pixels; the tiling margin adds them up) and one entry
//     Apply(settings, view, record, abort, progress)
// on a float working image (view), with the non-template part of the task's record, an abort
// tester and a progress sink (both may be null). An effect that reads one image and writes
// another (the grey conversion, the black-and-white ink, the infrared film, the tone tables)
// takes a TwoImageView (TwoImageView.h) of its source and destination as its view, and otherwise
// the same shape. An effect knows no task: the main tasks
// (BlackAndWhiteMainRenderStageTask<T>::ApplyGrain, ColorFilmMainRenderStageTask<T>::Grain)
// read the settings of their record, add what only they know (here the pipeline's seed,
// getRandomSeed) and call Apply.
//
// Parameters: 'CGst' strength (percent, 0..200), 'CGsh' / 'CGmi' / 'CGhi' amounts in shadows,
// midtones and highlights (percent), 'CGgo' roughness (percent), 'CGgc' colour variation
// (percent, colour film only), 'BWpu' push processing (stops, 0..3); the cell size rule reads
// 'CGau', 'CGff', 'CGsr', 'CGsa'.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/UnitInterval.h"
#include "render/RenderParameters.h"

namespace FilmGrain {

// Tone weights of a grey or brightness value v, with s(t) = t²(3 − 2t); on 0..1 they sum to 1.
//   shadow:    rises over −0.5..0, falls over 0..0.5
//   midtone:   rises over 0..0.5, falls over 0.5..1
//   highlight: rises over 0.5..1, falls over 1..1.5
float ShadowWeight(float v);
float MidtoneWeight(float v);
float HighlightWeight(float v);

// Grain cell size in rendered pixels (at least 1); attenuation receives min(1, raw size) so that
// grain below one pixel is drawn one pixel large and correspondingly weaker. A pure function of
// its arguments; the blur sigma (BlurSigma, FocusEffects.h) uses it as well.
float GrainSize(const FilterParameters& parameters, double inverseScale, float& attenuation,
                const IntRect& documentArea);

// Everything the grain derives from the parameters once per call, before the pixel loop.
struct GrainSettings
{
    float cellSize = 1.0f;    // grain cell in rendered pixels, at least 1
    float attenuation = 1.0f; // at most 1: grain below one pixel is drawn one pixel large, weaker
    float shadowWeight = 0.0f;    // strength · shadow amount · attenuation
    float midtoneWeight = 0.0f;   // strength · midtone amount · attenuation
    float highlightWeight = 0.0f; // strength · highlight amount · attenuation
    float colorVariation = 0.0f;  // 'CGgc' · 0.01 (colour film only)
    float roughness = 0.0f;       // push / 3 · 0.3 + 'CGgo' · 0.01
    float gainDivisor = 1.0f;     // k: 0.7 .. 1.3; the grain's gain is 0.3 / k
    float gain = 0.3f;
    float curveMidpoint = 0.5f;   // b: the value curve maps 0.5 to b
    BiasCurve curve{0.5f};        // the curve of b
    bool colorFilm = false;       // set by the caller: colour grain, else grey grain
    int pipelineSeed = 0;         // set by the caller: the pipeline's seed (getRandomSeed)

    static GrainSettings FromParameters(const FilterParameters& parameters, double inverseScale,
                                        const IntRect& documentArea);

    // No tone has any grain: the image is left untouched.
    bool IsOff() const { return shadowWeight == 0.0f && midtoneWeight == 0.0f && highlightWeight == 0.0f; }
    // T(v) = (S(v) wS + M(v) wM) + L(v) wH.
    float ToneFactor(float v) const
    {
        return (ShadowWeight(v) * shadowWeight + MidtoneWeight(v) * midtoneWeight) + HighlightWeight(v) * highlightWeight;
    }
    // The odd value curve through (0, 0), (0.5, b), (1, 1), mirrored for negative grain values
    // (curve(n), −curve(−n)): low roughness softens the grain values, high roughness pushes them
    // towards −1 and +1.
    float Curve(float n) const;
};

// Seeds: the grain field's seed is the pipeline's seed plus the image index, plus 31 for colour
// film; the random hues of grey colour pixels use the pipeline's seed plus the index plus 101.
// The sums wrap (in unsigned arithmetic) rather than overflow: a host may number its images
// with any int.
inline int GrainSeed(int pipelineSeed, int imageIndex, bool colorFilm)
{
    return static_cast<int>(static_cast<unsigned>(pipelineSeed) + static_cast<unsigned>(imageIndex) +
                            (colorFilm ? 31u : 0u));
}
inline int HueSeed(int pipelineSeed, int imageIndex)
{
    return static_cast<int>(static_cast<unsigned>(pipelineSeed) + static_cast<unsigned>(imageIndex) + 101u);
}

// Grey grain: for every pixel of the image's rectangle, g' = clamp01(g + T(g) · gain ·
// curve(n)), g the pixel's grey (first colour) sample and n the grain value at the pixel. The
// opacity is not touched. TestThrow at every row start (abort may be null); no progress.
void ApplyGrayGrain(const GrainSettings& settings, int seed, Image<float>& image, const AbortTester* abort);

// Colour grain on the three colour samples of every pixel, through hue, saturation and
// brightness: three independent grain channels move the hue (± 0.4 cv T), the saturation
// (± 0.8 cv T) and the brightness (T · gain · curve). A grey pixel (saturation exactly 0) first
// takes a random hue, so the saturation grain tints it in a random direction; that hue is drawn
// from a generator seeded with a hash of (hueSeed, x, y) at the pixel's absolute position, so
// like the rest of the grain it does not depend on how the image is divided into squares.
// TestThrow and progress (0..1 over the rows, to progress when given) at every row start.
void ApplyColorGrain(const GrainSettings& settings, int seed, int hueSeed, Image<float>& image,
                     const AbortTester* abort, ProgressUpdateSink* progress);

// The grain reads only the pixel itself (its field is sampled at absolute coordinates): no reach.
inline float Reach(const FilterParameters& parameters, const IntRect& documentArea) { return 0.0f; }

// The effect: colour grain (ApplyColorGrain) when settings.colorFilm, else grey grain
// (ApplyGrayGrain, which reports no progress), seeded by GrainSeed and HueSeed of the settings'
// pipeline seed and the record's image index.
void Apply(const GrainSettings& settings, Image<float>& view, const RenderRecord& record, const AbortTester* abort,
           ProgressUpdateSink* progress);

// ApplyGrayGrain and ApplyColorGrain work on eight pixels at a time in vector lanes where the
// compiler has them, with the bits of the per-pixel steps. Passing false makes every later call
// take the per-pixel steps (process-wide; for tests).
void AllowGrainLanes(bool allowed);

}  // namespace FilmGrain
