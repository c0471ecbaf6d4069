#pragma once
// Row loops of the colour passes (split toning, saturation by tone and hue) and of the tone
// tables: each works on a run of pixels held as planes and computes, lane by lane,
// exactly what the per-pixel code computes (the same steps in the same order, branches as
// selects, eight lanes at a time with GCC's vector types; an AVX2 clone on x86-64). Tests pin
// each loop bit for bit against the per-pixel functions.

#include <vector>

namespace ColorPassRows {

// Pixels handed to a row loop at once: the planes live on the caller's stack.
constexpr int kRun = 256;

// The bump of ColorSplitToning::InkIntensity at one position, as loop constants.
struct InkBump
{
    float lo = 0.0f;         // below: no rise
    float position = 0.0f;   // above: risen; from here on it falls
    float riseSpan = 1.0f;   // position − lo
    float hi = 1.0f;         // above: fallen
    float fallSpan = 1.0f;   // hi − position
    float amplitude = 0.0f;

    static InkBump At(float position);
};

// Everything the toning of one pixel needs besides the pixel.
struct SplitToningConstants
{
    float ink1MinusOne[3] = {};   // ink colour − 1, per channel
    float ink2MinusOne[3] = {};
    float strength1 = 0.0f;
    float strength2 = 0.0f;
    InkBump bump1;
    InkBump bump2;
};

// InkIntensity(lightness, position) for the bump's position.
float InkIntensityLane(const InkBump& bump, float lightness);

// The colour samples of n pixels (n <= kRun) that lie step floats apart (step >= 3) to three
// planes, and back.
void SplitPlanes(const float* pixels, int step, float* r, float* g, float* b, int n);
void JoinPlanes(const float* r, const float* g, const float* b, float* pixels, int step, int n);

// Tones n pixels in place (n <= kRun).
void SplitToneRun(const SplitToningConstants& k, float* r, float* g, float* b, int n);

// The saturation factors of the colour filter pass.
struct SaturationConstants
{
    float master = 1.0f;
    float red = 1.0f, yellow = 1.0f, green = 1.0f, cyan = 1.0f, blue = 1.0f, magenta = 1.0f;
    float shadow = 0.0f, midtone = 0.0f, highlight = 0.0f;
};

// ScaleSaturationByToneAndHue on n pixels in place (n <= kRun).
void ScaleSaturationRun(const SaturationConstants& f, float* r, float* g, float* b, int n);

// A lookup table (entries 0 .. last, last >= 0) with its end entries repeated once before and
// twice after: padded[j] = table[clamp(j − 1, 0, last)], last + 4 entries. Index i of the
// interpolation reads padded[i + 1] and padded[i + 2] for every i in −1 .. last + 1, which is what
// clamping i and i + 1 into the table reads.
std::vector<float> PaddedTable(const float* table, int count);

// The tone tables' lookup on n samples in place: x = v·last bounded to −1 .. last + 1 (NaN to
// −1), i = x truncated, t[i] + (x − i)·(t[i + 1] − t[i]) with the table's ends for indices
// outside it; NaN samples keep their value.
void LookUpRun(const float* padded, int last, float* v, int n);

}  // namespace ColorPassRows
