// Film grain of both looks.

#include "render/FilmGrain.h"

#include "filter/params/ParameterKeys.h"
#include "imaging/NumericUtils.h"
#include "imaging/PseudoRandomSequence.h"
#include "imaging/TWColorUtil.h"
#include "imaging/UnitInterval.h"
#include "render/NoiseField.h"
#include "imaging/RowClones.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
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
    // PseudoRandomSequence(seed).Random_Float() spelt out, so that it inlines into the pixel loops:
    // the seed is not negative, so Seed's Positive_iMod is a plain remainder.
    const int32_t seed = static_cast<int32_t>(h & 0x7FFFFFFFu);
    const int32_t seeded = PseudoRandomSequence::Step(seed % (PseudoRandomSequence::kModulus - 1) + 1);
    return static_cast<float>(PseudoRandomSequence::Step(seeded)) * (1.0f / 2147483648.0f);
}

#if defined(__GNUC__) && !defined(__clang__)
// The colour grain's per-pixel steps between the HSB conversions, eight pixels at a time in
// vectors of the compiler's extension. Every branch of the per-pixel code is a select between
// values that are all computed, and every arithmetic step keeps its operands, order and rounding,
// so each lane gives the bits of the per-pixel code (FilmGrainTest pins that over NaN, -0,
// denormals and values outside 0..1).
#define LUMI_GRAIN_LANES 1
// The vector types are only passed between inlined functions: no call passes them by value. (The
// note about the ABI comes at the end of the file, so it is silenced for the rest of the file.)
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float GrainFloats8 __attribute__((vector_size(32)));
typedef int32_t GrainInts8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline GrainFloats8 Splat8(float c)
{
    return GrainFloats8{c, c, c, c, c, c, c, c};
}

[[gnu::always_inline]] inline GrainFloats8 Load8(const float* p)
{
    GrainFloats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void Store8(float* p, GrainFloats8 v)
{
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline GrainFloats8 SmoothStep8(GrainFloats8 t)
{
    return t * t * (3.0f - 2.0f * t);
}

[[gnu::always_inline]] inline GrainFloats8 Clamp01x8(GrainFloats8 v)
{
    return v > 0.0f ? (v > 1.0f ? Splat8(1.0f) : v) : Splat8(0.0f);
}

// ShadowWeight, MidtoneWeight and HighlightWeight: zero outside [low, low + 1], rising up to the
// middle (inclusive), falling after it.
[[gnu::always_inline]] inline GrainFloats8 ToneWeight8(GrainFloats8 v, float low)
{
    const float middle = low + 0.5f;
    const GrainFloats8 rising = SmoothStep8(2.0f * (v - low));
    const GrainFloats8 falling = 1.0f - SmoothStep8(2.0f * (v - middle));
    return ((v < low) | (v > low + 1.0f)) ? Splat8(0.0f) : (v <= middle ? rising : falling);
}

// Positive_fMod(a, 1.0f): fmod(a, 1) is exact, a - trunc(a) with a's sign (an a of 2^23 or more is
// whole; infinities and NaN give NaN), plus 1 when negative; the second fmod then only turns an
// exact 1 into 0.
[[gnu::always_inline]] inline GrainFloats8 PositiveFMod1x8(GrainFloats8 a)
{
    // Casts between the two vector types keep the bits.
    const GrainInts8 bits = (GrainInts8)a;
    const GrainInts8 signBit = GrainInts8{} + static_cast<int32_t>(0x80000000u);
    const GrainFloats8 magnitude = (GrainFloats8)(bits & ~signBit);
    const GrainInts8 small = magnitude < 8388608.0f;
    const GrainFloats8 whole = __builtin_convertvector(__builtin_convertvector(small ? a : Splat8(0.0f), GrainInts8),
                                                       GrainFloats8);
    const GrainFloats8 fraction = a - (small ? whole : a);
    GrainFloats8 r = (GrainFloats8)((((GrainInts8)fraction) & ~signBit) | (bits & signBit));
    r = r < 0.0f ? r + 1.0f : r;
    return r == 1.0f ? Splat8(0.0f) : r;
}

struct GrainConstants
{
    float shadowWeight, midtoneWeight, highlightWeight;
    float saturationScale, hueScale, gain;
    bool curveIsIdentity;
    float curveC1, curveC2;
};

// GrainSettings::ToneFactor.
[[gnu::always_inline]] inline GrainFloats8 ToneFactor8(const GrainConstants& k, GrainFloats8 v)
{
    return (ToneWeight8(v, -0.5f) * k.shadowWeight + ToneWeight8(v, 0.0f) * k.midtoneWeight) +
           ToneWeight8(v, 0.5f) * k.highlightWeight;
}

// GrainSettings::Curve.
[[gnu::always_inline]] inline GrainFloats8 Curve8(const GrainConstants& k, GrainFloats8 n)
{
    if (k.curveIsIdentity)
        return n;
    const GrainFloats8 positive = Clamp01x8(k.curveC2 / ((1.0f - n) - k.curveC1) + k.curveC1);
    const GrainFloats8 negative = -Clamp01x8(k.curveC2 / ((n + 1.0f) - k.curveC1) + k.curveC1);
    return n >= 0.0f ? positive : negative;
}

// For i below count (a multiple of 8): ApplyGrayGrain's step on the grey sample grey[i] with the
// grain value grain[i].
LUMI_ROW_CLONES void GrayGrainRun(const GrainConstants& k, int count, const float* __restrict grain,
                                    float* __restrict grey)
{
    for (int i = 0; i < count; i += 8) {
        const GrainFloats8 v = Load8(grey + i);
        Store8(grey + i, Clamp01x8(v + ToneFactor8(k, v) * k.gain * Curve8(k, Load8(grain + i))));
    }
}

// A float x compares with the double 1e-7 as with its float neighbours: x < 1e-7 exactly when
// x < kAbove1e7, x > 1e-7 exactly when x > kBelow1e7.
constexpr float kNearest1e7 = 1e-7f;
constexpr float kAbove1e7 = static_cast<double>(kNearest1e7) > 1e-7
                                ? kNearest1e7
                                : std::bit_cast<float>(std::bit_cast<uint32_t>(kNearest1e7) + 1u);
constexpr float kBelow1e7 = static_cast<double>(kNearest1e7) < 1e-7
                                ? kNearest1e7
                                : std::bit_cast<float>(std::bit_cast<uint32_t>(kNearest1e7) - 1u);
static_assert(static_cast<double>(kBelow1e7) < 1e-7 && static_cast<double>(kAbove1e7) > 1e-7 &&
                  std::bit_cast<uint32_t>(kAbove1e7) == std::bit_cast<uint32_t>(kBelow1e7) + 1u,
              "1e-7 lies strictly between two neighbouring floats");

// For i below count (a multiple of 8): the colour grain of pixel i, whose samples are red[i],
// green[i] and blue[i] and which lies at (x0 + i, y), as ApplyColorGrain's per-pixel steps do it:
// TWColorUtil::RGBtoHSB<float>, a grey pixel's hue, the grain's shifts, TWColorUtil::HSBtoRGB<float>
// (which keeps the samples for a hue outside the six sectors).
LUMI_ROW_CLONES void ColorGrainRun(const GrainConstants& k, int count, int hueSeed, int x0, int y,
                                     const float* __restrict hueGrain, const float* __restrict saturationGrain,
                                     const float* __restrict brightnessGrain, float* __restrict red,
                                     float* __restrict green, float* __restrict blue)
{
    for (int i = 0; i < count; i += 8) {
        const GrainFloats8 r = Load8(red + i);
        const GrainFloats8 g = Load8(green + i);
        const GrainFloats8 b = Load8(blue + i);

        // RGBtoHSB: std::max(a, b) is a < b ? b : a, std::min(a, b) is b < a ? b : a.
        const GrainFloats8 maxGB = g < b ? b : g;
        const GrainFloats8 v = r < maxGB ? maxGB : r;
        const GrainFloats8 minGB = b < g ? b : g;
        const GrainFloats8 mn = minGB < r ? minGB : r;
        const GrainFloats8 d = v - mn;
        GrainFloats8 saturation = v > kBelow1e7 ? d / v : Splat8(0.0f);
        const GrainInts8 redMax = r == v;
        const GrainInts8 greenMax = g == v;
        const GrainFloats8 quotient = (redMax ? g - b : (greenMax ? b - r : r - g)) / d;
        // No offset is added for red: quotient + 0 would turn -0 into +0.
        GrainFloats8 hue = (redMax ? quotient : quotient + (greenMax ? Splat8(2.0f) : Splat8(4.0f))) / 6.0f;
        hue = hue < 0.0f ? hue + 1.0f : hue;
        hue = d < kAbove1e7 ? Splat8(0.0f) : hue;

        // Grey pixels take their random hue.
        const GrainInts8 grey = saturation == 0.0f;
        bool anyGrey = false;
        for (int j = 0; j < 8; ++j)
            anyGrey |= grey[j] != 0;
        if (anyGrey) {
            for (int j = 0; j < 8; ++j)
                if (grey[j] != 0)
                    hue[j] = GreyPixelHue(hueSeed, x0 + i + j, y);
        }

        // The grain's shifts.
        const GrainFloats8 t = ToneFactor8(k, v);
        const GrainFloats8 saturationDelta = Load8(saturationGrain + i) * t * k.saturationScale;
        const GrainFloats8 hueDelta = Load8(hueGrain + i) * t * k.hueScale;
        const GrainFloats8 brightnessDelta = (t * k.gain) * Curve8(k, Load8(brightnessGrain + i));
        hue = PositiveFMod1x8(hue + hueDelta);
        saturation = Clamp01x8(saturation + saturationDelta);
        const GrainFloats8 brightness = Clamp01x8(v + brightnessDelta);

        // HSBtoRGB.
        const GrainFloats8 h6 = (hue == 1.0f ? Splat8(0.0f) : hue) * 6.0f;
        const GrainInts8 inRange = (h6 > -1.0f) & (h6 < 6.0f);
        const GrainInts8 sector = __builtin_convertvector(inRange ? h6 : Splat8(0.0f), GrainInts8);
        const GrainFloats8 f = h6 - __builtin_convertvector(sector, GrainFloats8);
        const GrainFloats8 p = (1.0f - saturation) * brightness;
        const GrainFloats8 q = (1.0f - f * saturation) * brightness;
        const GrainFloats8 u = (1.0f - (1.0f - f) * saturation) * brightness;
        const GrainFloats8 nr = sector == 0 ? brightness : sector == 1 ? q : sector == 2 ? p : sector == 3 ? p
                                : sector == 4 ? u : brightness;
        const GrainFloats8 ng = sector == 0 ? u : sector == 1 ? brightness : sector == 2 ? brightness
                                : sector == 3 ? q : p;
        const GrainFloats8 nb = sector == 0 ? p : sector == 1 ? p : sector == 2 ? u : sector == 3 ? brightness
                                : sector == 4 ? brightness : q;
        Store8(red + i, inRange ? nr : r);
        Store8(green + i, inRange ? ng : g);
        Store8(blue + i, inRange ? nb : b);
    }
}
#endif

std::atomic<bool> g_grainLanesAllowed{true};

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

    s.curve = BiasCurve(s.curveMidpoint);
    return s;
}

float GrainSettings::Curve(float n) const
{
    return n >= 0.0f ? curve(n) : -curve(-n);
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
#if defined(LUMI_GRAIN_LANES)
    const bool lanes = g_grainLanesAllowed.load(std::memory_order_relaxed);
    const GrainConstants constants{settings.shadowWeight, settings.midtoneWeight, settings.highlightWeight, 0.0f,
                                        0.0f, settings.gain, settings.curve.IsIdentity(), settings.curve.C(),
                                        settings.curve.P()};
    std::vector<float> grey(lanes ? grain.size() : 0);
#endif
    for (int y = rect.top; y < rect.bottom; ++y) {
        if (abort)
            abort->TestThrow();
        field->SampleRow(Vector2<int>(rect.left, y), grain);
        float* sample = image.RowAddress(y) + colorIndex;
        int i = 0;
#if defined(LUMI_GRAIN_LANES)
        if (lanes) {
            // Whole runs of eight from a plane of the grey samples; the last width % 8 go below.
            const int run = rect.Width() & ~7;
            const float* from = sample;
            for (int j = 0; j < run; ++j, from += pixelStep)
                grey[size_t(j)] = *from;
            GrayGrainRun(constants, run, grain.data(), grey.data());
            for (; i < run; ++i, sample += pixelStep)
                *sample = grey[size_t(i)];
        }
#endif
        for (; i < rect.Width(); ++i, sample += pixelStep) {
            const float v = *sample;
            *sample = Clamp01(v + settings.ToneFactor(v) * settings.gain * settings.Curve(grain[i]));
        }
    }
}

void Apply(const GrainSettings& settings, Image<float>& view, const RenderRecord& record, const AbortTester* abort,
           ProgressUpdateSink* progress)
{
    if (settings.colorFilm)
        ApplyColorGrain(settings, GrainSeed(settings.pipelineSeed, record.imageIndex, true),
                        HueSeed(settings.pipelineSeed, record.imageIndex), view, abort, progress);
    else
        ApplyGrayGrain(settings, GrainSeed(settings.pipelineSeed, record.imageIndex, false), view, abort);
}

void AllowGrainLanes(bool allowed)
{
    g_grainLanesAllowed.store(allowed, std::memory_order_relaxed);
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

#if defined(LUMI_GRAIN_LANES)
    const bool lanes = g_grainLanesAllowed.load(std::memory_order_relaxed);
    const GrainConstants constants{settings.shadowWeight, settings.midtoneWeight, settings.highlightWeight,
                                        saturationScale, hueScale, settings.gain, settings.curve.IsIdentity(),
                                        settings.curve.C(), settings.curve.P()};
    std::vector<float> red(lanes ? width : 0), green(lanes ? width : 0), blue(lanes ? width : 0);
#endif

    for (int y = rect.top; y < rect.bottom; ++y) {
        if (abort)
            abort->TestThrow();
        if (progress)
            progress->Update(static_cast<double>(y - rect.top) / rows);
        field->SampleRow3(Vector2<int>(rect.left, y), hueGrain, saturationGrain, brightnessGrain);
        float* rgb = image.RowAddress(y) + colorIndex;
        int x = rect.left;
        size_t i = 0;
#if defined(LUMI_GRAIN_LANES)
        if (lanes) {
            // The whole pixels of eight at a time from three planes; the last width % 8 pixels go
            // below.
            const size_t run = width & ~size_t(7);
            const float* pixel = rgb;
            for (size_t j = 0; j < run; ++j, pixel += pixelStep) {
                red[j] = pixel[0];
                green[j] = pixel[1];
                blue[j] = pixel[2];
            }
            ColorGrainRun(constants, static_cast<int>(run), hueSeed, x, y, hueGrain.data(), saturationGrain.data(),
                          brightnessGrain.data(), red.data(), green.data(), blue.data());
            for (; i < run; ++i, ++x, rgb += pixelStep) {
                rgb[0] = red[i];
                rgb[1] = green[i];
                rgb[2] = blue[i];
            }
        }
#endif
        for (; i < width; ++i, ++x, rgb += pixelStep) {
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

