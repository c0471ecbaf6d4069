#pragma once
// Row loops of the colour passes (split toning, saturation by tone and hue): each works on a run
// of pixels held as three planes and computes, lane by lane, exactly what the per-pixel code
// computes (the same steps in the same order, branches as selects), so the compiler can
// vectorise it. Tests pin each loop bit for bit against the per-pixel functions.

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

}  // namespace ColorPassRows
