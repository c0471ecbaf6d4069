#pragma once
// The ranges the render uses for the numeric settings of the film look, read from the parameter
// table (ParameterTable.h).
//
// Every key that an editor control offers is held to that control's range; a key without a
// control is held to a range that bounds what the render derives from it (radii, margins, cells,
// seeds). A preset, a peer or an older version may store any number: the stored value stays as
// it is (the preset keeps what it wrote), only the render's copy is clamped.

#include "filter/params/FilterParameters.h"

#include <optional>

namespace RenderRanges {

struct Range {
    int key;
    bool integer; // stored and read as int (else double)
    double minimum;
    double maximum;
};

// The range of a key, or nothing for keys the render does not bound (texts, flags, enumerations).
std::optional<Range> RangeOf(int key);

// A copy of the parameters in which every bounded key that is present holds a value within its
// range (an integer key an int, a double key a finite double). Missing keys stay missing; an
// unreadable number reads as the render would read it (0) and is then clamped.
FilterParameters Clamped(const FilterParameters& parameters);

// Whether a filter mode has a render pipeline ('l4cf' or 'l4bw').
bool IsKnownFilterMode(int mode);

} // namespace RenderRanges
