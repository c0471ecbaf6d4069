#pragma once
// Real-valued rectangle (left, top, right, bottom); right and bottom are exclusive in the
// inside test. Empty when left >= right or top >= bottom; the canonical empty value is all zeros.

#include <algorithm>

#include "imaging/Vector2.h"

struct DoubleRect
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    constexpr DoubleRect() = default;
    constexpr DoubleRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}

    constexpr double Width() const { return right - left; }
    constexpr double Height() const { return bottom - top; }

    void MakeEmpty() { left = top = right = bottom = 0.0; }
    constexpr bool IsEmpty() const { return left >= right || top >= bottom; }
    constexpr bool operator==(const DoubleRect&) const = default;

    // Moves left/top out by d (dx, dy) and right/bottom out by the same amount.
    void Expand(double d) { Expand(d, d); }
    void Expand(double dx, double dy) { left -= dx; top -= dy; right += dx; bottom += dy; }
    DoubleRect Expanded(double d) const { DoubleRect r = *this; r.Expand(d); return r; }
    DoubleRect Expanded(double dx, double dy) const { DoubleRect r = *this; r.Expand(dx, dy); return r; }

    // Intersection; all zeros when it is empty.
    void Intersect(const DoubleRect& o);
    DoubleRect Intersection(const DoubleRect& o) const { DoubleRect r = *this; r.Intersect(o); return r; }
    // o unchanged when this is empty (even when o is empty too); this when o is empty;
    // otherwise the bounding box of both.
    DoubleRect Union(const DoubleRect& o) const;

    // left <= x < right and top <= y < bottom.
    bool Inside(const Vector2<double>& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    bool Inside(const Vector2<float>& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }

    // Grows the sides so that p lies on or inside them (no emptiness test: a zero rectangle
    // grown by (5, 5) becomes (0, 0, 5, 5)).
    void GrowToEncompass(const Vector2<double>& p);

    // Rotates the four corners about centre by angle (radians) and replaces the rectangle by
    // their bounding box, without rounding.
    void RotateAndBound(double angle, const Vector2<double>& centre);
    // The same about the rectangle's own centre ((left + right) / 2, (top + bottom) / 2).
    void RotateAndBound(double angle);
};
