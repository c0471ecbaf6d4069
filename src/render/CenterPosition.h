#pragma once
// Centre points stored as text ("0.5 0.5": fractions of the frame), as the vignette-centre and
// protect-centre controls write them ('LVce', 'TLcp').

#include "filter/params/FilterParameters.h"
#include "imaging/Vector2.h"

#include <QString>

// VignetteCenterText::GetCenterPostionFromText (controls/core): an empty text gives (0.5, 0.5);
// otherwise the text split at blanks (empty parts dropped) must give exactly two parts, read as
// floats (an unreadable, non-finite or out-of-range part reads as 0); any other count gives
// (0.5, 0.5).
Vector2<float> CenterPositionFromText(const QString& text);

// The centre stored under key, or (0.5, 0.5) when the parameters lack the key.
Vector2<float> CenterPositionFromParameters(const FilterParameters& parameters, int key);
