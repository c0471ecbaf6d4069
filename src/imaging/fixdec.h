#pragma once
// Signed 32-bit fixed-point number with 16 fraction bits: the stored value is the real value
// times 65536. Used by fixed-point interpolation positions (Vector2<fixdec>).

#include <cmath>
#include <cstdint>

struct fixdec
{
    static constexpr int32_t kFractionBits = 16;
    static constexpr int32_t kOne = 1 << kFractionBits;   // 65536

    int32_t raw = 0;   // value × 65536

    constexpr fixdec() = default;

    // Builds from the stored (already scaled) value.
    static constexpr fixdec FromRaw(int32_t r) { fixdec f; f.raw = r; return f; }
    // Exact for |v| < 32768.
    static constexpr fixdec FromInt(int32_t v) { return FromRaw(static_cast<int32_t>(static_cast<uint32_t>(v) << kFractionBits)); }
    // Rounds to the nearest 1/65536 (halves away from zero).
    static fixdec FromDouble(double v) { return FromRaw(static_cast<int32_t>(std::lround(v * kOne))); }

    constexpr double ToDouble() const { return static_cast<double>(raw) / kOne; }
    constexpr float ToFloat() const { return static_cast<float>(raw) / static_cast<float>(kOne); }
    // Integer part rounded toward minus infinity (arithmetic shift).
    constexpr int32_t Floor() const { return raw >> kFractionBits; }
    // Fraction in units of 1/65536, 0..65535, for non-negative and negative values alike.
    constexpr int32_t Fraction() const { return raw & (kOne - 1); }

    constexpr fixdec operator+(fixdec o) const { return FromRaw(raw + o.raw); }
    constexpr fixdec operator-(fixdec o) const { return FromRaw(raw - o.raw); }
    constexpr fixdec operator-() const { return FromRaw(-raw); }
    // Product of two fixed-point numbers, computed in 64 bits and truncated toward minus infinity.
    constexpr fixdec operator*(fixdec o) const { return FromRaw(static_cast<int32_t>((static_cast<int64_t>(raw) * o.raw) >> kFractionBits)); }
    constexpr fixdec operator*(int32_t n) const { return FromRaw(raw * n); }
    constexpr fixdec& operator+=(fixdec o) { raw += o.raw; return *this; }
    constexpr fixdec& operator-=(fixdec o) { raw -= o.raw; return *this; }

    constexpr bool operator==(const fixdec&) const = default;
    constexpr auto operator<=>(const fixdec&) const = default;
};
