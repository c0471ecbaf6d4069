#pragma once
// Integer rectangle in absolute image coordinates: columns left .. right − 1, rows top .. bottom − 1
// (right and bottom exclusive). Empty when left >= right or top >= bottom. Operations that intersect
// or clip set an empty result to (0, 0, 0, 0); operations that only move or scale do not normalise.
// No invariant is enforced: a rectangle may be inverted until Normalize() is called, and no
// operation guards against integer overflow of its coordinates.
//
// All operations are pure value computations, safe on any thread.

#include <cstdint>
#include <vector>

#include "imaging/DoubleRect.h"
#include "imaging/Vector2.h"
#include "imaging/fixdec.h"

struct IntRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr IntRect() = default;
    constexpr IntRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    // From the upper-left corner and the (exclusive) lower-right corner.
    constexpr IntRect(const Vector2<int>& upperLeft, const Vector2<int>& lowerRight)
        : left(upperLeft.x), top(upperLeft.y), right(lowerRight.x), bottom(lowerRight.y) {}

    // ---- setting and simple queries ----
    void Set(int32_t l, int32_t t, int32_t r, int32_t b) { left = l; top = t; right = r; bottom = b; }
    void Set(const Vector2<int>& upperLeft, const Vector2<int>& lowerRight) { Set(upperLeft.x, upperLeft.y, lowerRight.x, lowerRight.y); }
    void Set(const IntRect& o) { *this = o; }
    void SetUpperLeft(const Vector2<int>& p) { left = p.x; top = p.y; }
    void SetLowerRight(const Vector2<int>& p) { right = p.x; bottom = p.y; }
    // right = left + size.x, bottom = top + size.y.
    void SetSize(const Vector2<int>& size) { right = left + size.x; bottom = top + size.y; }
    // Swaps top/bottom when bottom < top, then left/right when right < left.
    void Normalize();
    void MakeEmpty() { left = top = right = bottom = 0; }

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr Vector2<int> Size() const { return {right - left, bottom - top}; }
    constexpr Vector2<int> UpperLeft() const { return {left, top}; }
    constexpr Vector2<int> LowerRight() const { return {right, bottom}; }
    // width × height in 64 bits; 0 for an empty rectangle.
    constexpr int64_t PixelCount() const
    {
        return IsEmpty() ? 0 : static_cast<int64_t>(right - left) * static_cast<int64_t>(bottom - top);
    }

    constexpr bool IsEmpty() const { return left >= right || top >= bottom; }
    constexpr bool AtOrigin() const { return left == 0 && top == 0; }
    constexpr bool operator==(const IntRect&) const = default;
    // Whether the pixel p lies inside: left <= x < right and top <= y < bottom.
    constexpr bool Contains(const Vector2<int>& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    // Whether the intersection is non-empty (rectangles that only share an edge do not overlap).
    bool Overlaps(const IntRect& o) const;
    // True when this rectangle is empty (also inside an empty o); otherwise whether it lies in o.
    bool EnclosedBy(const IntRect& o) const;

    // ---- moving, growing, scaling ----
    void Offset(const Vector2<int>& d) { left += d.x; right += d.x; top += d.y; bottom += d.y; }
    IntRect OffsetEx(const Vector2<int>& d) const { IntRect r = *this; r.Offset(d); return r; }
    // (0, 0, width, height).
    IntRect OffsetToOrigin() const { return IntRect(0, 0, right - left, bottom - top); }
    // Moves this rectangle so that its centre lies on o's centre. Centre = (left + (width − 1) · 0.5,
    // top + (height − 1) · 0.5) in double; the shift per axis is the difference of the centres
    // truncated toward zero.
    void CenterOn(const IntRect& o);
    // Subtracts from left/top and adds to right/bottom.
    void Expand(int n) { Expand(n, n); }
    void Expand(int nx, int ny) { left -= nx; top -= ny; right += nx; bottom += ny; }
    void Expand(const Vector2<int>& n) { Expand(n.x, n.y); }
    IntRect Expanded(int n) const { IntRect r = *this; r.Expand(n); return r; }
    IntRect Expanded(int nx, int ny) const { IntRect r = *this; r.Expand(nx, ny); return r; }
    IntRect Expanded(const Vector2<int>& n) const { IntRect r = *this; r.Expand(n); return r; }
    // Multiplies the coordinates (nx for left/right, ny for top/bottom).
    void Scale(int n) { Scale(n, n); }
    void Scale(int nx, int ny) { left *= nx; right *= nx; top *= ny; bottom *= ny; }
    // Integer division of each coordinate, truncating toward zero. n must not be 0.
    void Divide(int n) { Divide(n, n); }
    void Divide(int nx, int ny) { left /= nx; right /= nx; top /= ny; bottom /= ny; }
    // Multiplies by the reciprocal 1/s (1/sx, 1/sy); left and top take the floor, right and
    // bottom the ceiling, so the result covers every pixel the scaled area touches.
    void Divide(double s) { Divide(s, s); }
    void Divide(double sx, double sy);
    // Copy with every coordinate floor(c · s + 0.5).
    IntRect ScaledWithRounding(double s) const;
    // Every coordinate becomes (c + n − 1) / n (integer division truncating toward zero): the
    // rectangle of the next coarser level of a pyramid that divides by n per level.
    void ZoomOut(int n);
    // left · n, top · n, right = n · (right − 1) + 1, bottom = n · (bottom − 1) + 1.
    void ZoomIn(int n);
    // left/top become (c + n − 1) / n, right/bottom c / n: only coarse pixels wholly inside.
    void ZoomOutSafe(int n);
    // All four become (c + n − 1) / n, then right = min(right, bound.right / n) and
    // bottom = min(bottom, bound.bottom / n).
    void ZoomOutSafe(int n, const IntRect& bound);

    // ---- intersection and union ----
    // (max lefts, max tops, min rights, min bottoms), or (0, 0, 0, 0) when that is empty.
    IntRect Intersection(const IntRect& o) const;
    void Intersect(const IntRect& o) { *this = Intersection(o); }
    // o unchanged when this rectangle is empty (even when o is empty too); this when o is
    // empty; otherwise the bounding box of both.
    IntRect Union(const IntRect& o) const;
    // Moves this rectangle into b (vertically first: down onto b.top, then up onto b.bottom;
    // then horizontally the same way), then intersects with b; (0, 0, 0, 0) when empty.
    void FitInside(const IntRect& b);
    // this = (max(left, o.left) − k, max(top, o.top) − k, min(right, o.right) + k,
    // min(bottom, o.bottom) + k); (0, 0, 0, 0) when the result is empty.
    void TightCalculationArea(const IntRect& o, int k);
    // The part of area outside covered as at most four non-overlapping rectangles, in the order
    // top, right, bottom, left, each only when non-empty; [area] when they do not meet (empty
    // list when area is empty too).
    static std::vector<IntRect> NotCovered(const IntRect& area, const IntRect& covered);

    // ---- point tests and point mapping ----
    // left <= x <= right − 1 and top <= y <= bottom − 1 (both ends inclusive).
    bool InsideForInterpolation(const Vector2<double>& p) const;
    bool InsideForInterpolation(const Vector2<float>& p) const;
    // The same in fixed point: left · 65536 <= x <= (right − 1) · 65536 (signed 32-bit).
    bool InsideForInterpolation(const Vector2<fixdec>& p) const;
    // Room for a kernel of half-width n: left + n − 1 <= x < right − n, top + n − 1 <= y < bottom − n.
    bool InsideForInterpolation(const Vector2<double>& p, int n) const;
    // Each coordinate clamped: below left gives left, else min(x, right − 1); likewise y.
    Vector2<int> NearestInside(const Vector2<int>& p) const;
    Vector2<float> NearestInside(const Vector2<float>& p) const;
    Vector2<double> NearestInside(const Vector2<double>& p) const;
    // Mirrors once at the edge pixels (p < lo gives 2 · lo − p, p > hi gives 2 · hi − p with
    // hi = right − 1 / bottom − 1); a point still outside is clamped as by NearestInside.
    Vector2<int> ReflectInside(const Vector2<int>& p) const;
    Vector2<float> ReflectInside(const Vector2<float>& p) const;
    Vector2<double> ReflectInside(const Vector2<double>& p) const;
    // min(|x − left|, |x − (right − 1)|, |y − top|, |y − (bottom − 1)|).
    double From_Edge(const Vector2<double>& p) const;
    // min(x − left, (right − 1) − x, y − top, (bottom − 1) − y): positive inside, negative outside.
    double From_Edge_Signed(const Vector2<double>& p) const;
    // Distances in the plane tiled periodically with this rectangle's width and height. Only one
    // period per axis is examined: right when p and q are less than one tile apart per axis.
    // The periodic copy of q nearest to p.
    Vector2<double> NearestInTile(const Vector2<double>& p, const Vector2<double>& q) const;
    // (p − q) plus the periodic shift that makes it shortest.
    Vector2<double> DifferenceInTile(const Vector2<double>& p, const Vector2<double>& q) const;
    // Smallest squared length of (p − q) plus a periodic shift.
    double DistanceSquaredInTile(const Vector2<double>& p, const Vector2<double>& q) const;
    // The pieces of r folded into this rectangle taken as a periodic tile (1, 2 or 4 rectangles;
    // none for an empty r). The tile must have non-zero width and height.
    std::vector<IntRect> WrapInTile(const IntRect& r) const;
    // Rotates the corners about centre by angle (radians) and replaces the rectangle by the
    // integer bounding box (floor of the minima, ceiling of the maxima).
    void RotateAndBound(double angle, const Vector2<int>& centre);

    // ---- work division ----
    // Splits into exactly n near-square tiles (n >= 1), grid cells row by row, then the tiles of the
    // leftover strip. When the rectangle is smaller than the grid in one direction, some tiles
    // are EMPTY or REPEATED (a 2 × 2 rectangle into 8 gives eight copies of itself; (0, 0, 0, 0)
    // into 4 gives four empty ones): callers that run the tiles as tasks skip empty tiles and
    // tiles already seen. Needs width × height below 2^32.
    std::vector<IntRect> DivideIntoSquares(unsigned n) const;
    // size × size blocks clipped to the rectangle, rows from the bottom upward, each row left to
    // right; only the top row and the right column hold partial blocks. Empty for an empty
    // rectangle. size >= 1.
    std::vector<IntRect> DivideIntoBlocks(int size) const;
    // n full-width strips of height / n rows (unsigned division); the last takes the remainder.
    std::vector<IntRect> DivideIntoHorizontalStrips(unsigned n) const;
};

// One step of the walk of IntRect::DivideIntoBlocks, in place: an empty block becomes the first
// (bottom-left) block, otherwise the next one; always clipped to area. The step after the last
// block gives (0, 0, 0, 0), so the call after that starts again at the bottom-left. size >= 1.
void Calculate_Next_Block(const IntRect& area, IntRect& block, int size);
// ((width + size − 1) / size) · ((height + size − 1) / size); 0 for an empty area.
int Blocks_in_Area(const IntRect* area, int size);
// Where the line through the rectangle's centre with direction dir enters the rectangle, moved
// 0.1 · dir inward; written to out.
void Rect_Entry(IntRect* r, Vector2<double>* dir, Vector2<double>* out);
