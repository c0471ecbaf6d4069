/*
 * Holds per-pixel colour helpers: a split of a pixel into its maximum and six hue components, and
 * a saturation scaling kept inside 0..1.
 */
#include "render/FilmSimulatorUtils.h"

#include <algorithm>
#include <cmath>

void FilmSimulatorUtils::GetColorComponents(const float* rgb, float& value, float& reds, float& yellows,
                                            float& greens, float& cyans, float& blues, float& magentas)
{
    const float r = rgb[0];
    const float g = rgb[1];
    const float b = rgb[2];
    value = std::max({r, g, b});
    const float chroma = value - std::min({r, g, b});
    reds = yellows = greens = cyans = blues = magentas = 0.0f;

    float m = 0.0f;
    // For a grey pixel m stays 0 and the first sextant is taken.
    if (static_cast<double>(chroma) > 0.0000001) {
        // m is the hue as a fraction of a turn, in 0..1 after the wrap below.
        if (value == r)
            m = (g - b) / chroma;
        else if (value == g)
            m = (b - r) / chroma + 2.0f;
        else
            m = (r - g) / chroma + 4.0f;
        m = m / 6.0f;
        if (m < 0.0f)
            m += 1.0f;
    }

    // For example, rgb (1, 0.5, 0) gives chroma 1 and m ≈ 0.083, so reds = 0.5 and yellows = 0.5,
    // which add up to the chroma.
    if (m < 1.0f / 6.0f) {
        reds = r - g;
        yellows = g - b;
    } else if (m < 1.0f / 3.0f) {
        greens = g - r;
        yellows = r - b;
    } else if (m < 0.5f) {
        greens = g - b;
        cyans = b - r;
    } else if (m < 2.0f / 3.0f) {
        blues = b - g;
        cyans = g - r;
    } else if (m < 5.0f / 6.0f) {
        blues = b - r;
        magentas = r - g;
    } else {
        reds = r - b;
        magentas = b - g;
    }
}

void FilmSimulatorUtils::ScaleSaturationFloat(float factor, float* rgb)
{
    const float mean = (rgb[0] + rgb[1] + rgb[2]) / 3.0f;
    float x = factor;
    // The factor is cut to the point where a channel would reach 1 (above the mean) or 0 (below
    // it). For example, (0.9, 0.5, 0.1) with factor 2 gives x = 1.25, which yields (1, 0.5, 0).
    for (int k = 0; k < 3; ++k) {
        const float v = rgb[k];
        if (v > mean)
            x = std::min(x, (1.0f - mean) / (v - mean));
        else if (v < mean)
            x = std::min(x, (0.0f - mean) / (v - mean));
    }
    // A factor of 1 leaves the pixel as it is (only clamped): mean + (v − mean) is not always v
    // in single precision, and a neutral render must give back its input exactly.
    if (x == 1.0f) {
        for (int k = 0; k < 3; ++k)
            rgb[k] = Clamp01(rgb[k]);
        return;
    }
    // The clamp still matters for a channel that was already outside 0..1.
    for (int k = 0; k < 3; ++k)
        rgb[k] = Clamp01(mean + (rgb[k] - mean) * x);
}
