// The tiling margin of the film look. The precision of each step (single or double) is part of
// the rule, because margins are compared exactly.

#include "render/TilingMargin.h"

#include "filter/params/ParameterKeys.h"
#include "render/FocusEffects.h"

#include <algorithm>
#include <cmath>

namespace {

// The mean side of the rectangle, in single precision.
float HalfSideSum(const IntRect& rect)
{
    return static_cast<float>((rect.right - rect.left) + (rect.bottom - rect.top)) * 0.5f;
}

}  // namespace

int ExpansionForTiling(const FilterParameters& parameters, const IntRect& rect)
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
