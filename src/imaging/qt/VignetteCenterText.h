#pragma once
// The centre text of the vignette centre ('LVce') and of the texture protect centre ('TLcp'):
// two numbers separated by a blank, the horizontal one first, each a fraction of the frame
// ("0.5 0.5" is the middle). The control that writes a centre and the render engine that reads
// it share this one parser, so it lives in the layer both stand on, free of widgets;
// VignetteCenterControl::GetCenterPostionFromText forwards to it.
//
// Pure and thread-safe.

#include "imaging/Vector2.h"

#include <QString>

class VignetteCenterText
{
public:
    // - An empty text gives (0.5, 0.5).
    // - Otherwise the text is split at every blank (U+0020 only; empty pieces dropped, so leading,
    //   trailing and repeated blanks are allowed).
    // - Exactly two pieces give (x, y), each read as a single-precision number with "." as the
    //   decimal point, an optional sign and exponent, surrounding white space ignored. A piece
    //   that is not a number, or whose value is not finite ("nan", "inf") or lies outside the
    //   single-precision range, reads as 0. Values outside 0..1 are kept: nothing is clamped.
    // - Any other number of pieces gives (0.5, 0.5).
    static Vector2<float> GetCenterPostionFromText(const QString& text);

    // One piece of a centre text as the parser reads it (0 when unreadable).
    static float ReadCoordinate(const QString& piece);
};
