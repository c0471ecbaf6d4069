#pragma once
// The small numerics of the effects on samples in 0..1, one copy for every effect: the clamp
// (NaN counts as 0, so a broken sample never travels on as NaN and every integer conversion of
// the result is defined), the smooth step, and the bias curve of the grey conversions, the lens
// blur and the infrared curve. Single precision throughout.

// v limited to 0..1; NaN (and −0) give 0.
inline float Clamp01(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// t²·(3 − 2t), used on t in 0..1.
inline float SmoothStep01(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// The curve through (0, 0), (0.5, b) and (1, 1):
//     c = 0.5·b / (b − 0.5), p = (c − 1)·c, bias(x) = Clamp01(p / (1 − x − c) + c);
// the identity when |b − 0.5| < 0.00001. Like the clamp, a NaN result gives 0. The film grain's
// value curve is this curve, mirrored for negative values.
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
        return Clamp01(m_p / (1.0f - x - m_c) + m_c);
    }
    // c and p of the formula above (0 for the identity), for vector forms of the curve.
    float C() const { return m_c; }
    float P() const { return m_p; }

private:
    bool m_identity = true;
    float m_c = 0.0f;
    float m_p = 0.0f;
};
