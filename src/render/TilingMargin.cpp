// The tiling margin of the film look: the reach of the effects that read around a pixel, times
// 4. The precision of each step (single or double) is part of the rule, because margins are
// compared exactly.

#include "render/TilingMargin.h"

#include "render/FocusEffects.h"
#include "render/Halation.h"
#include "render/InfraredHalation.h"

#include <algorithm>
#include <cmath>

int ExpansionForTiling(const FilterParameters& parameters, const IntRect& rect)
{
    // The effects that read around a pixel, each asked for its reach (in this order: the sum is
    // single precision). The infrared film's glow and the halation are two blurs in a chain.
    const float reach = FocusBlurReach(parameters, rect) + SharpeningReach(parameters, rect) +
                        HalationReach(parameters, rect) + InfraredReach(parameters, rect);

    // Bounded before the conversion: a margin beyond a million pixels is never useful, and the
    // scale of a render may make any of the terms large.
    const float total = reach * 4.0f;
    return static_cast<int>(std::ceil(total < 1.0e6f ? std::max(total, 0.0f) : 1.0e6f)) + 2;
}
