#pragma once
// Branch-free single-precision forms of TWColorUtil's HSL conversions for row loops. Each
// function is a template on its lane type: float (one pixel) or, with GCC, Floats8 (eight
// pixels in one vector; other compilers run the float lanes). Every branch of the per-pixel
// functions is a select between values that are all computed; each arithmetic step keeps its operands, its order and its
// rounding, and vector division is exact per lane, so each lane gives exactly the per-pixel
// function's bits (tests/imaging/TWColorUtilTest.cpp pins that over NaN, −0, denormals and values
// outside 0..1). A NaN a lane hands on may carry another payload than the per-pixel function's;
// clamped outputs are never NaN.
//
// Every function here is always inlined, also without optimisation: the row functions that use
// them are built twice, for the default target and for AVX2, and an out-of-line copy shared by
// both builds would be handed 32-byte vectors in memory by one and in registers by the other.
//
// The per-pixel functions compare with the double 1e-7; a float x compares the same way with the
// float neighbours of 1e-7: x < 1e-7 exactly when x < kAbove1e7, x > 1e-7 exactly when
// x > kBelow1e7.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__)
// The vector types are only passed between always-inlined functions: no call passes them by value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace TWColorLanes {

#if defined(__GNUC__) && !defined(__clang__)
#define LUMI_COLOR_LANES 1
// Eight floats (eight int32 for hue sectors and masks) in one vector of the compiler's extension.
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Floats8 Load8(const float* p)
{
    Floats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store8(float* p, Floats8 v) { std::memcpy(p, &v, sizeof v); }
#endif

namespace detail {
constexpr float kNearest1e7 = 1e-7f;
constexpr float NextUp(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) + 1u); }
constexpr float NextDown(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) - 1u); }
}  // namespace detail

inline constexpr float kAbove1e7 =
    static_cast<double>(detail::kNearest1e7) > 1e-7 ? detail::kNearest1e7 : detail::NextUp(detail::kNearest1e7);
inline constexpr float kBelow1e7 =
    static_cast<double>(detail::kNearest1e7) < 1e-7 ? detail::kNearest1e7 : detail::NextDown(detail::kNearest1e7);
static_assert(static_cast<double>(kBelow1e7) < 1e-7 && static_cast<double>(kAbove1e7) > 1e-7 &&
                  detail::NextUp(kBelow1e7) == kAbove1e7,
              "1e-7 lies strictly between two neighbouring floats");

// c in every lane.
template <typename V> [[gnu::always_inline]] inline V Splat(float c)
{
    if constexpr (std::is_same_v<V, float>)
        return c;
    else
        return V{c, c, c, c, c, c, c, c};
}

// Truncation toward zero (the argument must be within int range) and back.
template <typename V> [[gnu::always_inline]] inline auto TruncToInt(V v)
{
    if constexpr (std::is_same_v<V, float>)
        return static_cast<int>(v);
#if defined(LUMI_COLOR_LANES)
    else
        return __builtin_convertvector(v, Ints8);
#endif
}
template <typename V, typename I> [[gnu::always_inline]] inline V IntToFloat(I i)
{
    if constexpr (std::is_same_v<V, float>)
        return static_cast<float>(i);
#if defined(LUMI_COLOR_LANES)
    else
        return __builtin_convertvector(i, Floats8);
#endif
}

// std::max(a, b) and std::min(a, b): the first argument unless the comparison picks the second.
template <typename V> [[gnu::always_inline]] inline V Max2(V a, V b) { return a < b ? b : a; }
template <typename V> [[gnu::always_inline]] inline V Min2(V a, V b) { return b < a ? b : a; }
// max(a, max(b, c)) and min(a, min(b, c)) as in TWColorUtil.
template <typename V> [[gnu::always_inline]] inline V Max3(V a, V b, V c) { return Max2(a, Max2(b, c)); }
template <typename V> [[gnu::always_inline]] inline V Min3(V a, V b, V c) { return Min2(a, Min2(b, c)); }

// 0..1; NaN and −0 give 0.
template <typename V> [[gnu::always_inline]] inline V Clamp01(V v)
{
    return v > 0.0f ? (v > 1.0f ? Splat<V>(1.0f) : v) : Splat<V>(0.0f);
}

// The hue of HSL from the maximum v and the spread d.
template <typename V> [[gnu::always_inline]] inline V Hue(V r, V g, V b, V v, V d)
{
    const auto redMax = r == v;
    const auto greenMax = g == v;
    const V numerator = redMax ? g - b : (greenMax ? b - r : r - g);
    const V q = numerator / d;
    // No offset is added for red: q + 0 would turn −0 into +0.
    const V shifted = q + (greenMax ? Splat<V>(2.0f) : Splat<V>(4.0f));
    const V h = (redMax ? q : shifted) / 6.0f;
    return h < 0.0f ? h + 1.0f : h;
}

// The lightness of TWColorUtil::RGBtoHSL<float> alone.
template <typename V> [[gnu::always_inline]] inline V HSLLightness(V r, V g, V b)
{
    return Clamp01((Max3(r, g, b) + Min3(r, g, b)) / 2.0f);
}

// TWColorUtil::RGBtoHSL<float>.
template <typename V> [[gnu::always_inline]] inline void RGBtoHSL(V r, V g, V b, V& h, V& s, V& l)
{
    const V mx = Max3(r, g, b);
    const V mn = Min3(r, g, b);
    const V light = Clamp01((mx + mn) / 2.0f);
    const V d = mx - mn;
    const auto grey = d < kAbove1e7;
    const V denominator = light < 0.5f ? mx + mn : 2.0f - mx - mn;
    l = light;
    s = grey ? Splat<V>(0.0f) : Clamp01(d / denominator);
    h = grey ? Splat<V>(0.0f) : Clamp01(Hue(r, g, b, mx, d));
}

// TWColorUtil::RGBValue<float>.
template <typename V> [[gnu::always_inline]] inline V RGBValue(V p, V q, V t)
{
    t = t < 0.0f ? t + 1.0f : t;
    t = t > 1.0f ? t - 1.0f : t;
    const V rising = p + (q - p) * 6.0f * t;
    const V falling = p + (q - p) * (static_cast<float>(2.0 / 3.0) - t) * 6.0f;
    return 6.0f * t < 1.0f ? rising : 2.0f * t < 1.0f ? q : 3.0f * t < 2.0f ? falling : p;
}

// TWColorUtil::HSLtoRGB<float>.
template <typename V> [[gnu::always_inline]] inline void HSLtoRGB(V h, V s, V l, V& r, V& g, V& b)
{
    const auto grey = s < kAbove1e7;
    const V q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const V p = 2.0f * l - q;
    const float third = static_cast<float>(1.0 / 3.0);
    const V nr = Clamp01(RGBValue(p, q, h + third));
    const V ng = Clamp01(RGBValue(p, q, h));
    const V nb = Clamp01(RGBValue(p, q, h - third));
    r = grey ? l : nr;
    g = grey ? l : ng;
    b = grey ? l : nb;
}

}  // namespace TWColorLanes

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
