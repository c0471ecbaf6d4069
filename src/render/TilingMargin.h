#pragma once
// The tiling margin of the film look: how far a square of the output is grown before its effects
// run, so that squares and blocks join byte for byte.

#include "filter/params/FilterParameters.h"
#include "imaging/IntRect.h"

// The tiling margin in pixels: the reach of the focus blur and the sharpening (FocusEffects.h),
// of the halation (Halation.h) and of the infrared film's glow (InfraredHalation.h), times 4,
// rounded up, plus 2. Computed in document pixels over
// `rect` (the document area) and applied unchanged to rendered pixels. A pure function of its
// arguments.
int ExpansionForTiling(const FilterParameters& parameters, const IntRect& rect);
