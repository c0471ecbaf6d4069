#pragma once
// Per-pixel colour helpers shared by the colour filter, the grey conversion, the film strip and
// the infrared step, and the bias curve of the grey conversions, the lens blur and the infrared
// curve. All single precision; rgb points at the three colour samples of a pixel. The clamp, the
// smooth step and the bias curve are in imaging/UnitInterval.h.

#include "imaging/UnitInterval.h"

struct FilmSimulatorUtils
{
    // value = max(r, g, b), and the six hue components of the pixel: exactly two of them (a
    // primary and its neighbouring secondary, by hue sextant) are non-zero and add up to the
    // chroma max − min. A grey pixel (chroma <= 1e-7) puts everything in reds − that is,
    // r − g and g − b, both 0.
    static void GetColorComponents(const float* rgb, float& value, float& reds, float& yellows, float& greens,
                                   float& cyans, float& blues, float& magentas);

    // Scales the pixel's distance from its mean (r + g + b) / 3 by factor, first limiting the
    // factor so that no channel leaves 0..1 (a channel already outside pulls it below 1), then
    // clamps each channel to 0..1.
    static void ScaleSaturationFloat(float factor, float* rgb);
};
