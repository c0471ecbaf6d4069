// The size rules of the film look: tiling margin, focus-blur sigma and grain cell size. Pure
// functions of the parameter map and their arguments; the precision of each step (single or
// double) is part of the rule, because margins and sigmas are compared exactly.

#include "filter/LumivaneFilter.h"
#include "filter/ParameterKeys.h"

#include <algorithm>
#include <cmath>

namespace {

// The mean side of the rectangle, in single precision.
float HalfSideSum(const IntRect& rect)
{
    return static_cast<float>((rect.right - rect.left) + (rect.bottom - rect.top)) * 0.5f;
}

}  // namespace

int LumivaneFilter::ExpansionForTiling(const FilterParameters& parameters, const IntRect& rect)
{
    const float h = HalfSideSum(rect);
    const float sigma = BlurSigma(parameters, rect);

    float sharpen = 0.0f;
    if (parameters.GetParameter<double>(Keys::CFsa) > 0.0)
        sharpen = static_cast<float>(parameters.GetParameter<double>(Keys::CFsr) * 0.01 * 0.0025 * static_cast<double>(h));

    float halation = 0.0f;
    if (parameters.GetParameter<int>(Keys::IRho) >= 1) {
        const double spread = parameters.GetParameter<double>(Keys::IRhg) * 0.01 * 0.02;
        halation = std::max(1.0f, static_cast<float>(static_cast<double>(h) * spread));
    }

    // Bounded before the conversion: a margin beyond a million pixels is never useful, and the
    // scale of a render may make any of the three large.
    const float total = (sigma + sharpen + halation) * 4.0f;
    return static_cast<int>(std::ceil(total < 1.0e6f ? std::max(total, 0.0f) : 1.0e6f)) + 2;
}

float LumivaneFilter::BlurSigma(const FilterParameters& parameters, const IntRect& rect)
{
    const float h = HalfSideSum(rect);
    const int opacity = parameters.GetParameter<int>(Keys::CFbo);
    const double push = parameters.GetParameter<double>(Keys::BWpu);

    const float amount = static_cast<float>(push / 3.0) * 0.6f + static_cast<float>(opacity * 0.01);
    if (!(amount > 0.0f))
        return 0.0f;

    // t runs from 0 at radius 0 through 0.2 at 50 to 1 at 100 (a hyperbola through those
    // points); the constants are the double next above 1/3 and that value times (1 + itself).
    const double radius = parameters.GetParameter<double>(Keys::CFbr);
    const double t = 0.44444444444444453 / (radius * -0.01 + 1.0 + 0.33333333333333337) - 0.33333333333333337;
    double w;
    if (t < 0.0)
        w = 0.0;
    else if (t > 1.0)
        w = 0.05;
    else
        w = 0.05 * static_cast<double>(static_cast<float>(t));

    float attenuation = 1.0f;
    const float grain = 0.4f * GrainSize(parameters, 1.0, attenuation, rect);
    const float b = static_cast<float>(static_cast<double>(h) * w);
    const float k = static_cast<float>(opacity * 0.01);
    return (b - grain) * k + grain;
}

float LumivaneFilter::GrainSize(const FilterParameters& parameters, double inverseScale, float& attenuation,
                                const IntRect& documentArea)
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
