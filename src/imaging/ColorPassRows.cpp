/*
 * Runs the colour passes' per-pixel arithmetic over runs of pixels held as separate r, g and b
 * planes. A caller splits interleaved pixels into planes with SplitPlanes, applies SplitToneRun,
 * ScaleSaturationRun or LookUpRun (the last on one plane, with a table built by PaddedTable), and
 * writes them back with JoinPlanes. Each pixel step is one template used both on single floats and
 * on eight-lane vectors, so branches are written as selects that give the same value either way.
 * ForEachPixel feeds full groups of eight to the vector form and the rest to the scalar form. No
 * state is kept between calls.
 */
#include "imaging/ColorPassRows.h"

#include "imaging/TWColorLanes.h"
#include "imaging/RowClones.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__GNUC__)
// The lane vectors are only passed between always-inlined functions: no call passes them by
// value, so the default and AVX2 builds of a row function never hand one to the other.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace ColorPassRows {

namespace {

using TWColorLanes::Clamp01;
using TWColorLanes::Min2;
using TWColorLanes::Splat;

// t·t·(3 − 2t) in the toning's order: (t·(−2) + 3)·(t·t).
template <typename V> [[gnu::always_inline]] inline V InkSmoothStep(V t) { return (t * -2.0f + 3.0f) * (t * t); }

// t²·(3 − 2t) as SmoothStep01 computes it.
template <typename V> [[gnu::always_inline]] inline V SmoothStep01(V t) { return t * t * (3.0f - 2.0f * t); }

// 0 below lo, 1 above hi, the smooth step between (the colour filter's ramp).
template <typename V> [[gnu::always_inline]] inline V Ramp(V v, float lo, float hi)
{
    // Example: Ramp(0.8, 0.6, 1.0) is SmoothStep01(0.5) = 0.5; at v = lo exactly neither test
    // holds and the step of 0 gives 0.
    return v < lo ? Splat<V>(0.0f) : v > hi ? Splat<V>(1.0f) : SmoothStep01<V>((v - lo) / (hi - lo));
}

// rise climbs from 0 at lo to 1 at position, fall from 0 at position to 1 at hi, so rise − fall is
// 0 outside lo..hi and peaks at position, scaled by amplitude. For At(0.3) (lo −0.2, riseSpan 0.5,
// amplitude 0.95), L = 0.05 gives a rise of InkSmoothStep(0.5) = 0.5, no fall, so 0.475.
template <typename V> [[gnu::always_inline]] inline V Ink(const InkBump& k, V L)
{
    // Below the middle the bump's rise starts at lo = position − 0.5, from the middle on at 0:
    // L − 0 is L itself (also for −0), and position − 0 the position.
    const V rise = L < k.lo ? Splat<V>(0.0f)
                 : L > k.position ? Splat<V>(1.0f)
                                  : InkSmoothStep<V>((L - k.lo) / k.riseSpan);
    const V fall = L < k.position ? Splat<V>(0.0f)
                 : L > k.hi ? Splat<V>(1.0f)
                            : InkSmoothStep<V>((L - k.position) / k.fallSpan);
    return k.amplitude * (rise - fall);
}

// Tints each channel by both inks, weighted by their intensities at the pixel's HSL lightness,
// then rebuilds the colour from the toned pixel's hue and saturation with the lightness measured
// before toning.
template <typename V> [[gnu::always_inline]] inline void SplitTone(const SplitToningConstants& k, V& r, V& g, V& b)
{
    const V lightness = TWColorLanes::HSLLightness(r, g, b);
    const V u = Ink(k.bump1, lightness) * k.strength1;
    const V v = Ink(k.bump2, lightness) * k.strength2;
    // The share of ink 1 where both inks act; the tints of both blend by it.
    const V sum = u + v;
    // Example: u = 0.3, v = 0.1 give w = 0.75. A sum not above kBelow1e7 sets w to 0, discarding a
    // quotient over a near-zero or negative sum, so ink 2's tint alone applies.
    const V w = sum > TWColorLanes::kBelow1e7 ? Min2(u / sum, Splat<V>(1.0f)) : Splat<V>(0.0f);
    V toned[3];
    const V px[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        // With u = 0 this factor is 1: an ink without intensity leaves the channel as it is.
        const V t1 = k.ink1MinusOne[c] * u + 1.0f;
        const V t2 = k.ink2MinusOne[c] * v + 1.0f;
        // t2 + (t1 − t2)·w: w = 1 gives ink 1's tint, w = 0 ink 2's.
        const V tint = (t1 - t2) * w + t2;
        toned[c] = px[c] * tint;
    }
    V h, s, l;
    // Only hue and saturation of the toned pixel survive; the pre-toning lightness replaces l.
    TWColorLanes::RGBtoHSL(toned[0], toned[1], toned[2], h, s, l);
    TWColorLanes::HSLtoRGB(h, s, lightness, r, g, b);
}

// The hue factors' spans, computed once as the per-pixel code computes them.
struct HueSpans
{
    float redToYellow, redToMagenta, greenToCyan, greenToYellow, blueToMagenta, blueToCyan;
    // The spans are taken once per run by ScaleSaturationRun instead of per pixel; the same
    // subtraction gives the same floats.
    explicit HueSpans(const SaturationConstants& f)
        : redToYellow(f.yellow - f.red), redToMagenta(f.magenta - f.red), greenToCyan(f.cyan - f.green),
          greenToYellow(f.yellow - f.green), blueToMagenta(f.magenta - f.blue), blueToCyan(f.cyan - f.blue)
    {
    }
};

// Builds a saturation factor from the master value plus tone weights of the largest channel,
// multiplies it by a hue factor when the pixel has chroma, then moves each channel away from or
// towards the pixel's mean by that factor, limited so no channel leaves 0..1.
template <typename V>
[[gnu::always_inline]] inline void ScaleSaturation(const SaturationConstants& f, const HueSpans& spans, V& r, V& g, V& b)
{
    // r, g and b are outputs written at the end; every read before that uses these copies.
    const V pr = r, pg = g, pb = b;
    // std::max({r, g, b}) and std::min({r, g, b}): the first extreme in r, g, b order.
    V v = pr;
    v = v < pg ? pg : v;
    v = v < pb ? pb : v;
    V mn = pr;
    mn = pg < mn ? pg : mn;
    mn = pb < mn ? pb : mn;

    V s = Splat<V>(f.master);
    // The midtone weight is its own ramp minus this one: at v = 0.8 it is 1 − 0.5 = 0.5.
    const V highlightWeight = Ramp(v, 0.6f, 1.0f);
    if (f.highlight != 0.0f)
        s += f.highlight * highlightWeight;
    if (f.midtone != 0.0f)
        s += f.midtone * (Ramp(v, 0.2f, 0.6f) - highlightWeight);
    if (f.shadow != 0.0f)
        s += f.shadow * Ramp(1.0f - v, 0.4f, 0.8f);

    // The hue factor moves from the dominant primary's factor towards the neighbouring
    // secondary's; ties of the largest channels resolve red, then green, then blue.
    const V chroma = v - mn;
    const auto redMax = v == pr;
    const auto greenMax = v == pg;
    const auto gOverB = pg > pb;
    const auto bOverR = pb > pr;
    const auto rOverG = pr > pg;
    const V base = redMax ? Splat<V>(f.red) : greenMax ? Splat<V>(f.green) : Splat<V>(f.blue);
    const V span = redMax     ? (gOverB ? Splat<V>(spans.redToYellow) : Splat<V>(spans.redToMagenta))
                   : greenMax ? (bOverR ? Splat<V>(spans.greenToCyan) : Splat<V>(spans.greenToYellow))
                              : (rOverG ? Splat<V>(spans.blueToMagenta) : Splat<V>(spans.blueToCyan));
    const V numerator = redMax ? (gOverB ? pg - pb : pb - pg) : greenMax ? (bOverR ? pb - pr : pr - pb)
                                                                        : (rOverG ? pr - pg : pg - pr);
    // Example: r = 1, g = 0.5, b = 0: red is largest, g > b picks red-to-yellow, 0.5 over chroma 1
    // gives SmoothStep01(0.5) = 0.5, so hue lies halfway between the red and yellow factors.
    const V hue = base + SmoothStep01<V>(numerator / chroma) * span;
    // For a grey pixel chroma is 0 and numerator/chroma is not a number; the select discards it
    // and s keeps no hue factor.
    s = chroma > 0.0f ? s * hue : s;

    // FilmSimulatorUtils::ScaleSaturationFloat(max(0, s), rgb).
    V x = 0.0f < s ? s : Splat<V>(0.0f);
    // Each channel off the mean lowers x to the factor that would take that channel exactly to 1
    // (above the mean) or 0 (below it).
    const V mean = (pr + pg + pb) / 3.0f;
    const V samples[3] = {pr, pg, pb};
    for (int c = 0; c < 3; ++c) {
        const V sample = samples[c];
        const auto above = sample > mean;
        const auto below = sample < mean;
        // Example: r = 1, g = 0.5, b = 0 has mean 0.5; r gives 0.5/0.5 = 1, b gives −0.5/−0.5 = 1,
        // so a factor of 1.4 is cut to 1. A channel equal to the mean divides by zero, and the
        // next line discards that limit.
        const V limit = (above ? 1.0f - mean : 0.0f - mean) / (sample - mean);
        x = (above | below) ? Min2(x, limit) : x;
    }
    // A factor of exactly 1 keeps the original samples rather than mean + (p − mean)·1, whose
    // rounding can differ from p.
    const auto keep = x == 1.0f;
    r = Clamp01(keep ? pr : mean + (pr - mean) * x);
    g = Clamp01(keep ? pg : mean + (pg - mean) * x);
    b = Clamp01(keep ? pb : mean + (pb - mean) * x);
}

}  // namespace

InkBump InkBump::At(float position)
{
    InkBump k;
    const float m = position - 0.5f;
    k.amplitude = std::clamp(std::fabs(m) + 0.75f, 0.0f, 1.0f);
    k.position = position;
    if (position < 0.5f) {
        k.lo = m;
        k.riseSpan = position - m;
        k.hi = 1.0f;
        k.fallSpan = 1.0f - position;
    } else {
        k.lo = 0.0f;
        k.riseSpan = position;
        k.hi = position + 0.5f;
        // Computed as hi − position rather than written as 0.5, so the span carries that
        // subtraction's rounding.
        k.fallSpan = (position + 0.5f) - position;
    }
    return k;
}

// Scalar instance of the Ink template the run loops inline.
float InkIntensityLane(const InkBump& bump, float lightness) { return Ink(bump, lightness); }

// Eight pixels at a time where the compiler has vector types, the rest one by one; step takes
// the three samples (or sample vectors) by reference.
template <typename Step>
__attribute__((always_inline)) inline void ForEachPixel(float* __restrict r, float* __restrict g,
                                                         float* __restrict b, int n, Step step)
{
    // i carries over so the scalar loop takes only the last n mod 8 pixels, or all n without lane
    // support. Example n = 20: two groups of eight, then four one by one.
    int i = 0;
#if defined(LUMI_COLOR_LANES)
    for (; i + 8 <= n; i += 8) {
        TWColorLanes::Floats8 vr = TWColorLanes::Load8(r + i);
        TWColorLanes::Floats8 vg = TWColorLanes::Load8(g + i);
        TWColorLanes::Floats8 vb = TWColorLanes::Load8(b + i);
        step(vr, vg, vb);
        TWColorLanes::Store8(r + i, vr);
        TWColorLanes::Store8(g + i, vg);
        TWColorLanes::Store8(b + i, vb);
    }
#endif
    for (; i < n; ++i) {
        float pr = r[i], pg = g[i], pb = b[i];
        step(pr, pg, pb);
        r[i] = pr;
        g[i] = pg;
        b[i] = pb;
    }
}

namespace {

// The stride as a compile-time constant for 3- and 4-float layouts; other strides take the runtime
// loop in SplitPlanes with the same result.
template <int Step>
inline void SplitPlanesBy(const float* __restrict pixels, float* __restrict r, float* __restrict g,
                          float* __restrict b, int n)
{
    for (int i = 0; i < n; ++i) {
        r[i] = pixels[i * Step];
        g[i] = pixels[i * Step + 1];
        b[i] = pixels[i * Step + 2];
    }
}

template <int Step>
inline void JoinPlanesBy(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                         float* __restrict pixels, int n)
{
    for (int i = 0; i < n; ++i) {
        pixels[i * Step] = r[i];
        pixels[i * Step + 1] = g[i];
        pixels[i * Step + 2] = b[i];
    }
}

}  // namespace

LUMI_ROW_CLONES void SplitPlanes(const float* __restrict pixels, int step, float* __restrict r, float* __restrict g,
                                 float* __restrict b, int n)
{
    if (step == 3) {
        SplitPlanesBy<3>(pixels, r, g, b, n);
    } else if (step == 4) {
        SplitPlanesBy<4>(pixels, r, g, b, n);
    } else {
        for (int i = 0; i < n; ++i) {
            r[i] = pixels[i * step];
            g[i] = pixels[i * step + 1];
            b[i] = pixels[i * step + 2];
        }
    }
}

LUMI_ROW_CLONES void JoinPlanes(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                                float* __restrict pixels, int step, int n)
{
    // Only the first three floats of each pixel are written, so a fourth sample at step 4 keeps
    // its value.
    if (step == 3) {
        JoinPlanesBy<3>(r, g, b, pixels, n);
    } else if (step == 4) {
        JoinPlanesBy<4>(r, g, b, pixels, n);
    } else {
        for (int i = 0; i < n; ++i) {
            pixels[i * step] = r[i];
            pixels[i * step + 1] = g[i];
            pixels[i * step + 2] = b[i];
        }
    }
}

LUMI_ROW_CLONES void SplitToneRun(const SplitToningConstants& k, float* __restrict r, float* __restrict g,
                                  float* __restrict b, int n)
{
    // The generic lambda is instantiated for both the float and the vector type ForEachPixel
    // passes.
    ForEachPixel(r, g, b, n, [&k](auto& pr, auto& pg, auto& pb) __attribute__((always_inline)) {
        SplitTone(k, pr, pg, pb);
    });
}

LUMI_ROW_CLONES void ScaleSaturationRun(const SaturationConstants& f, float* __restrict r, float* __restrict g,
                                        float* __restrict b, int n)
{
    const HueSpans spans(f);
    ForEachPixel(r, g, b, n, [&f, &spans](auto& pr, auto& pg, auto& pb) __attribute__((always_inline)) {
        ScaleSaturation(f, spans, pr, pg, pb);
    });
}

// Example count = 4 (t0..t3): t0, t0, t1, t2, t3, t3, t3, seven entries. count must be at least 1,
// or the clamp's upper bound falls below its lower one.
std::vector<float> PaddedTable(const float* table, int count)
{
    const int last = count - 1;
    std::vector<float> padded(static_cast<size_t>(count) + 3);
    for (int j = 0; j < count + 3; ++j)
        padded[static_cast<size_t>(j)] = table[std::clamp(j - 1, 0, last)];
    return padded;
}

namespace {

template <typename V> [[gnu::always_inline]] inline V LookUp(const float* padded, float scale, float top, V sample)
{
    const V x0 = sample * scale;
    // A NaN x0 fails x0 > −1 and becomes −1, so NaN samples still index inside the table; their
    // result is dropped at the end.
    const V x = x0 > -1.0f ? (top < x0 ? Splat<V>(top) : x0) : Splat<V>(-1.0f);
    // Example last = 3: sample 0.5 gives x = 1.5, i = 1, t1 + 0.5·(t2 − t1); sample 1.2 gives x =
    // 3.6, i = 3, where padded[4] = padded[5] = t3, so t3. x = top = 4 reads padded[5] and
    // padded[6], the last entry.
    const auto i = TWColorLanes::TruncToInt(x);
    V lo, hi;
    if constexpr (std::is_same_v<V, float>) {
        lo = padded[i + 1];
        hi = padded[i + 2];
    } else {
        // Each lane's entries are read one by one with its own index.
        for (int k = 0; k < 8; ++k) {
            lo[k] = padded[i[k] + 1];
            hi[k] = padded[i[k] + 2];
        }
    }
    const V mapped = lo + (x - TWColorLanes::IntToFloat<V>(i)) * (hi - lo);
    // sample == sample fails only for NaN, which passes through unchanged.
    return sample == sample ? mapped : sample;
}

}  // namespace

LUMI_ROW_CLONES void LookUpRun(const float* __restrict padded, int last, float* __restrict v, int n)
{
    // scale maps 0..1 to 0..last; top = last + 1 is the largest x whose i + 2 still lies in the
    // padded table.
    const float scale = static_cast<float>(last);
    const float top = static_cast<float>(last) + 1.0f;
    int k = 0;
#if defined(LUMI_COLOR_LANES)
    for (; k + 8 <= n; k += 8)
        TWColorLanes::Store8(v + k, LookUp(padded, scale, top, TWColorLanes::Load8(v + k)));
#endif
    for (; k < n; ++k)
        v[k] = LookUp(padded, scale, top, v[k]);
}

}  // namespace ColorPassRows
