#pragma once
// Per-pixel colour helpers shared by the colour filter, the grey conversion, the film strip and
// the infrared step, and the bias curve of the grey conversions, the lens blur and the infrared
// curve. All single precision; rgb points at the three colour samples of a pixel.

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

// The curve through (0, 0), (0.5, b) and (1, 1):
//     c = 0.5·b / (b − 0.5), p = (c − 1)·c, bias(x) = clamp(p / (1 − x − c) + c, 0, 1);
// the identity when |b − 0.5| < 0.00001.
class BiasCurve
{
public:
    explicit BiasCurve(float midpointValue);

    bool IsIdentity() const { return m_identity; }
    // bias(x); x itself for the identity curve.
    float operator()(float x) const
    {
        if (m_identity)
            return x;
        float y = m_p / (1.0f - x - m_c) + m_c;
        if (y < 0.0f)
            y = 0.0f;
        if (y > 1.0f)
            y = 1.0f;
        return y;
    }

private:
    bool m_identity = true;
    float m_c = 0.0f;
    float m_p = 0.0f;
};

// t²·(3 − 2t), used on t in 0..1.
inline float SmoothStep01(float t)
{
    return t * t * (3.0f - 2.0f * t);
}
