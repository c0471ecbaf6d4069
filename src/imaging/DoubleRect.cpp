/*
 * Set operations and rotation for DoubleRect. Intersect clips each side and resets an empty result
 * to all zeros. Union treats an empty operand as absent. RotateAndBound turns the four corners
 * about a centre and keeps only their bounding box, so rotating again never shrinks the rectangle.
 */
#include "imaging/DoubleRect.h"

#include <algorithm>
#include <cmath>

void DoubleRect::Intersect(const DoubleRect& o)
{
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    right = std::min(right, o.right);
    bottom = std::min(bottom, o.bottom);
    // Without this reset, disjoint rectangles would keep crossed sides. For example, (0, 0, 5, 5)
    // with (10, 0, 15, 5) gives left 10 and right 5. Resetting to all zeros makes every empty
    // result compare equal.
    if (IsEmpty())
        MakeEmpty();
}

DoubleRect DoubleRect::Union(const DoubleRect& o) const
{
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return DoubleRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

void DoubleRect::GrowToEncompass(const Vector2<double>& p)
{
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
}

void DoubleRect::RotateAndBound(double angle, const Vector2<double>& centre)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double xs[4] = {left, right, left, right};
    const double ys[4] = {top, top, bottom, bottom};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = (xs[i] - centre.x) * c - (ys[i] - centre.y) * s + centre.x;
        const double y = (xs[i] - centre.x) * s + (ys[i] - centre.y) * c + centre.y;
        // The first corner seeds all four bounds, so the zero starting values never take part in
        // the result.
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    left = minX;
    top = minY;
    right = maxX;
    bottom = maxY;
}

void DoubleRect::RotateAndBound(double angle)
{
    RotateAndBound(angle, Vector2<double>((left + right) / 2, (top + bottom) / 2));
}
