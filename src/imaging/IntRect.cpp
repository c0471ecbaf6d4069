/*
 * Geometry on IntRect, a pixel rectangle whose left and top are inside and whose right and bottom
 * lie one past the last pixel, which sits at right − 1. It covers set operations (an empty
 * intersection collapses to the default IntRect), integer zooms, clamping or mirroring points into
 * the rectangle, and shortest offsets across a periodic tiling. It also cuts a rectangle into
 * near-square tiles, fixed-size blocks or strips for dividing work. Calculate_Next_Block steps
 * through the same block order that DivideIntoBlocks builds, and Blocks_in_Area gives the length
 * of that walk.
 */
#include "imaging/IntRect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "imaging/NumericUtils.h"

void IntRect::Normalize()
{
    // Each axis is ordered on its own, so a rectangle inverted on one axis only keeps its other
    // axis untouched.
    if (bottom < top)
        std::swap(top, bottom);
    if (right < left)
        std::swap(left, right);
}

bool IntRect::Overlaps(const IntRect& o) const
{
    // The comparisons are strict, so rectangles that only share an edge (a.right == b.left) do not
    // overlap.
    return std::max(left, o.left) < std::min(right, o.right) && std::max(top, o.top) < std::min(bottom, o.bottom);
}

bool IntRect::EnclosedBy(const IntRect& o) const
{
    // An empty rectangle counts as enclosed by any rectangle, even an empty one elsewhere.
    if (IsEmpty())
        return true;
    return o.left <= left && o.top <= top && right <= o.right && bottom <= o.bottom;
}

void IntRect::CenterOn(const IntRect& o)
{
    // Centres are pixel-centre midpoints, left + (width − 1) / 2: 0..4 gives 1.5. The offset is
    // truncated toward zero, so centring 0..4 on 0..9 shifts by 2 (from 4 − 1.5 = 2.5).
    const double cx = left + (right - left - 1) * 0.5;
    const double cy = top + (bottom - top - 1) * 0.5;
    const double ocx = o.left + (o.right - o.left - 1) * 0.5;
    const double ocy = o.top + (o.bottom - o.top - 1) * 0.5;
    Offset(Vector2<int>(static_cast<int>(ocx - cx), static_cast<int>(ocy - cy)));
}

void IntRect::Divide(double sx, double sy)
{
    const double rx = 1.0 / sx;
    const double ry = 1.0 / sy;
    // Left and top are floored and right and bottom are ceiled, so the result covers every pixel
    // the scaled rectangle touches: x 3..7 divided by 2 becomes 1..4.
    left = static_cast<int32_t>(std::floor(left * rx));
    top = static_cast<int32_t>(std::floor(top * ry));
    right = static_cast<int32_t>(std::ceil(right * rx));
    bottom = static_cast<int32_t>(std::ceil(bottom * ry));
}

IntRect IntRect::ScaledWithRounding(double s) const
{
    // Rounds half up: with s = 0.5, a coordinate of 3 becomes floor(2.0) = 2 and −3 becomes −1.
    auto round = [s](int32_t c) { return static_cast<int32_t>(std::floor(c * s + 0.5)); };
    return IntRect(round(left), round(top), round(right), round(bottom));
}

void IntRect::ZoomOut(int n)
{
    // (v + n − 1) / n rounds up only for non-negative v, since integer division truncates toward
    // zero. For example, right 5 with n = 2 becomes 3.
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    right = (right + n - 1) / n;
    bottom = (bottom + n - 1) / n;
}

void IntRect::ZoomIn(int n)
{
    left *= n;
    top *= n;
    // The last pixel right − 1 maps to n·(right − 1), and the rectangle ends just after it: 0..3
    // with n = 2 becomes 0..5, not 0..6.
    right = n * (right - 1) + 1;
    bottom = n * (bottom - 1) + 1;
}

void IntRect::ZoomOutSafe(int n)
{
    // Rounds left and top up and right and bottom down, so the result keeps only coarse pixels
    // lying wholly inside: 1..5 with n = 2 becomes 1..2.
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    right /= n;
    bottom /= n;
}

void IntRect::ZoomOutSafe(int n, const IntRect& bound)
{
    ZoomOut(n);
    // After the rounding-up zoom, right and bottom are capped at the bound's edges divided down by
    // n.
    right = std::min(right, bound.right / n);
    bottom = std::min(bottom, bound.bottom / n);
}

IntRect IntRect::Intersection(const IntRect& o) const
{
    const IntRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom));
    return r.IsEmpty() ? IntRect() : r;
}

IntRect IntRect::Union(const IntRect& o) const
{
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return IntRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
}

// Shifts vertically, then horizontally, keeping the size when it fits. A rectangle taller or wider
// than b is first pushed to b's near edge, then back past it, and the final Intersect trims it to
// b's extent on that axis.
void IntRect::FitInside(const IntRect& b)
{
    if (top < b.top)
        Offset(Vector2<int>(0, b.top - top));
    if (bottom > b.bottom)
        Offset(Vector2<int>(0, b.bottom - bottom));
    if (left < b.left)
        Offset(Vector2<int>(b.left - left, 0));
    if (right > b.right)
        Offset(Vector2<int>(b.right - right, 0));
    Intersect(b);
}

void IntRect::TightCalculationArea(const IntRect& o, int k)
{
    // Equal to the intersection grown by k on every side; a result that is empty after growing
    // becomes the default rectangle.
    const IntRect r(std::max(left - k, o.left - k), std::max(top - k, o.top - k), std::min(right + k, o.right + k),
                    std::min(bottom + k, o.bottom + k));
    *this = r.IsEmpty() ? IntRect() : r;
}

std::vector<IntRect> IntRect::NotCovered(const IntRect& area, const IntRect& covered)
{
    std::vector<IntRect> pieces;
    const IntRect i = area.Intersection(covered);
    if (i.IsEmpty()) {
        if (!area.IsEmpty())
            pieces.push_back(area);
        return pieces;
    }
    // A pinwheel of up to four disjoint pieces. For area 0..10 × 0..10 and overlap 3..6 × 4..8,
    // the pieces are (0,0,6,4), (6,0,10,8), (3,8,10,10) and (0,4,3,10), which together with the
    // overlap tile the area exactly.
    const IntRect candidates[4] = {
        IntRect(area.left, area.top, i.right, i.top),         // above
        IntRect(i.right, area.top, area.right, i.bottom),     // right
        IntRect(i.left, i.bottom, area.right, area.bottom),   // below
        IntRect(area.left, i.top, i.left, area.bottom),       // left
    };
    for (const IntRect& c : candidates)
        if (!c.IsEmpty())
            pieces.push_back(c);
    return pieces;
}

bool IntRect::InsideForInterpolation(const Vector2<double>& p) const
{
    // Accepts the closed span from the first to the last pixel on each axis, both ends included.
    return left <= p.x && p.x <= right - 1 && top <= p.y && p.y <= bottom - 1;
}

bool IntRect::InsideForInterpolation(const Vector2<float>& p) const
{
    // The bounds are converted to float, so for very large coordinates they are compared after
    // float rounding.
    return static_cast<float>(left) <= p.x && p.x <= static_cast<float>(right - 1) && static_cast<float>(top) <= p.y &&
           p.y <= static_cast<float>(bottom - 1);
}

bool IntRect::InsideForInterpolation(const Vector2<fixdec>& p) const
{
    // The bounds are formed in 64 bits so that coordinates of 32768 and more cannot overflow;
    // within the fixed-point range this is the same as the 32-bit comparison.
    const int64_t one = fixdec::kOne;
    return int64_t{left} * one <= p.x.raw && p.x.raw <= (int64_t{right} - 1) * one && int64_t{top} * one <= p.y.raw &&
           p.y.raw <= (int64_t{bottom} - 1) * one;
}

bool IntRect::InsideForInterpolation(const Vector2<double>& p, int n) const
{
    // A margin of n − 1 on the low side and n on the high side: n = 2 on 0..10 accepts 1 ≤ x < 8.
    return left + n - 1 <= p.x && p.x < right - n && top + n - 1 <= p.y && p.y < bottom - n;
}

namespace {

template <typename V>
V Clamped(const IntRect& r, V p)
{
    using C = decltype(p.x);
    p.x = p.x < static_cast<C>(r.left) ? static_cast<C>(r.left) : std::min(p.x, static_cast<C>(r.right - 1));
    p.y = p.y < static_cast<C>(r.top) ? static_cast<C>(r.top) : std::min(p.y, static_cast<C>(r.bottom - 1));
    return p;
}

template <typename C>
C ReflectAxis(C p, C lo, C hi)
{
    // Mirrors about the edge pixel itself without repeating it: with lo = 0, −2 becomes 2; with hi
    // = 9, 11 becomes 7. Only one reflection is made.
    if (p < lo)
        return C(2) * lo - p;
    if (p > hi)
        return C(2) * hi - p;
    return p;
}

template <typename V>
V Reflected(const IntRect& r, V p)
{
    using C = decltype(p.x);
    V q(ReflectAxis<C>(p.x, static_cast<C>(r.left), static_cast<C>(r.right - 1)),
        ReflectAxis<C>(p.y, static_cast<C>(r.top), static_cast<C>(r.bottom - 1)));
    // A point more than a full span outside still lies outside after one reflection and is clamped
    // instead: on 0..10, x = −15 reflects to 15 and then clamps to 9.
    if (static_cast<C>(r.left) <= q.x && q.x < static_cast<C>(r.right) && static_cast<C>(r.top) <= q.y &&
        q.y < static_cast<C>(r.bottom))
        return q;
    return Clamped(r, q);
}

// The shift of the periodic tiling (w, h) that makes d shortest; the first of equal lengths wins.
Vector2<double> BestTileShift(const Vector2<double>& d, double w, double h)
{
    // Only the eight neighbouring tiles are tried, so a d longer than one period in some direction
    // is not fully reduced. The strict < lets the earlier shift in this list win ties.
    const Vector2<double> shifts[9] = {{0, 0},  {-w, -h}, {0, -h}, {w, -h}, {-w, 0},
                                       {w, 0},  {-w, h},  {0, h},  {w, h}};
    Vector2<double> best = shifts[0];
    double bestLength = d.LengthSquared();
    for (int i = 1; i < 9; ++i) {
        const double l = (d + shifts[i]).LengthSquared();
        if (l < bestLength) {
            bestLength = l;
            best = shifts[i];
        }
    }
    return best;
}

}  // namespace

Vector2<int> IntRect::NearestInside(const Vector2<int>& p) const { return Clamped(*this, p); }
Vector2<float> IntRect::NearestInside(const Vector2<float>& p) const { return Clamped(*this, p); }
Vector2<double> IntRect::NearestInside(const Vector2<double>& p) const { return Clamped(*this, p); }

Vector2<int> IntRect::ReflectInside(const Vector2<int>& p) const { return Reflected(*this, p); }
Vector2<float> IntRect::ReflectInside(const Vector2<float>& p) const { return Reflected(*this, p); }
Vector2<double> IntRect::ReflectInside(const Vector2<double>& p) const { return Reflected(*this, p); }

double IntRect::From_Edge(const Vector2<double>& p) const
{
    return std::min(std::min(std::abs(p.x - left), std::abs(p.x - (right - 1))),
                    std::min(std::abs(p.y - top), std::abs(p.y - (bottom - 1))));
}

double IntRect::From_Edge_Signed(const Vector2<double>& p) const
{
    return std::min(std::min(p.x - left, (right - 1) - p.x), std::min(p.y - top, (bottom - 1) - p.y));
}

Vector2<double> IntRect::NearestInTile(const Vector2<double>& p, const Vector2<double>& q) const
{
    const Vector2<double> d = q - p;
    // The copy of q nearest to p in the tiling. With tile width 10, p.x = 1 and q.x = 9, the shift
    // −10 beats 0 (|−2| < 8), so the x returned is −1.
    return p + (d + BestTileShift(d, Width(), Height()));
}

Vector2<double> IntRect::DifferenceInTile(const Vector2<double>& p, const Vector2<double>& q) const
{
    const Vector2<double> d = p - q;
    return d + BestTileShift(d, Width(), Height());
}

double IntRect::DistanceSquaredInTile(const Vector2<double>& p, const Vector2<double>& q) const
{
    return DifferenceInTile(p, q).LengthSquared();
}

namespace {

// The intervals of [lo, hi) folded into the period [tileLo, tileLo + period); an interval that
// folds to nothing (an end on the tile's edge) is left out.
int WrapInterval(int32_t lo, int32_t hi, int32_t tileLo, int32_t period, int32_t out[2][2])
{
    const int32_t tileHi = tileLo + period;
    // An interval at least one period long covers the whole tile. Otherwise both ends are folded
    // with Positive_iMod; if the folded start lies below the folded end, the interval stays in one
    // piece, and if not, it wraps past the tile's end.
    if (hi - lo >= period) {
        out[0][0] = tileLo;
        out[0][1] = tileHi;
        return 1;
    }
    const int32_t a = tileLo + Positive_iMod(lo - tileLo, period);
    const int32_t b = tileLo + Positive_iMod(hi - tileLo, period);
    if (a < b) {
        out[0][0] = a;
        out[0][1] = b;
        return 1;
    }
    // The wrapped case splits into [a, tileHi) and [tileLo, b), each kept only when non-empty.
    int count = 0;
    if (a < tileHi) {
        out[count][0] = a;
        out[count][1] = tileHi;
        ++count;
    }
    if (tileLo < b) {
        out[count][0] = tileLo;
        out[count][1] = b;
        ++count;
    }
    return count;
}

}  // namespace

std::vector<IntRect> IntRect::WrapInTile(const IntRect& r) const
{
    std::vector<IntRect> pieces;
    // Each axis yields one or two intervals, so the result holds at most four pieces; an empty r
    // or a tile without area yields none.
    if (r.IsEmpty() || Width() <= 0 || Height() <= 0)
        return pieces;
    int32_t xs[2][2];
    int32_t ys[2][2];
    const int nx = WrapInterval(r.left, r.right, left, Width(), xs);
    const int ny = WrapInterval(r.top, r.bottom, top, Height(), ys);
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            pieces.emplace_back(xs[i][0], ys[j][0], xs[i][1], ys[j][1]);
    return pieces;
}

void IntRect::RotateAndBound(double angle, const Vector2<int>& centre)
{
    DoubleRect bound(left, top, right, bottom);
    bound.RotateAndBound(angle, Vector2<double>(centre.x, centre.y));
    // Floor and ceil round outward, so the integer rectangle contains the whole rotated bound.
    left = static_cast<int32_t>(std::floor(bound.left));
    top = static_cast<int32_t>(std::floor(bound.top));
    right = static_cast<int32_t>(std::ceil(bound.right));
    bottom = static_cast<int32_t>(std::ceil(bound.bottom));
}

// ---- work division ----

namespace {

// How square a cell of w × h is: the shorter side over the longer (1 for a square). A cell with
// both sides 0 gives NaN, which never wins a comparison.
float Squareness(float w, float h)
{
    return w > h ? h / w : w / h;
}

void DivideIntoSquaresAppend(const IntRect& R, unsigned n, std::vector<IntRect>& out)
{
    // Produces exactly n tiles for n ≥ 1, since each call appends c·r cells and hands the other n
    // − c·r to the leftover strip. Tiles can be empty when R is small.
    if (n == 0)
        return;
    if (n == 1) {
        out.push_back(R);
        return;
    }
    // Widths and heights are unsigned; an inverted rectangle counts as 0 wide (high) rather than
    // as an enormous one.
    const uint32_t W = R.right > R.left ? static_cast<uint32_t>(static_cast<int64_t>(R.right) - R.left) : 0u;
    const uint32_t H = R.bottom > R.top ? static_cast<uint32_t>(static_cast<int64_t>(R.bottom) - R.top) : 0u;
    const float fw = static_cast<float>(W);
    const float fh = static_cast<float>(H);

    uint64_t c = 1;
    uint64_t r = 1;
    auto rowScore = [&] { return Squareness(fw / static_cast<float>(c), fh / static_cast<float>(r + 1)); };
    auto columnScore = [&] { return Squareness(fw / static_cast<float>(c + 1), fh / static_cast<float>(r)); };
    // Grows the grid from 1 × 1, one row or one column at a time, preferring whichever gives
    // squarer cells (ties go to a row). It takes the other step when the preferred one would push
    // r·c past n, and stops when neither fits. For 200 × 100 and n = 3, this ends at c = 3, r = 1.
    for (;;) {
        const bool preferRow = rowScore() >= columnScore();
        const bool rowFits = (r + 1) * c <= n;
        const bool columnFits = r * (c + 1) <= n;
        if (preferRow ? rowFits : columnFits) {
            if (preferRow)
                ++r;
            else
                ++c;
        } else if (preferRow ? columnFits : rowFits) {
            if (preferRow)
                ++c;
            else
                ++r;
        } else {
            break;
        }
    }

    // In row orientation each cell is W / c wide, with its height taken from the area share. In
    // column orientation the cells are H / r high. For 200 × 100 and n = 3: w = 66 and h =
    // min(6666 / 66, 100) = 100.
    const bool rowOrientation = rowScore() >= columnScore();
    // The area share per tile; the product is taken in 64 bits.
    const uint64_t areaShare = static_cast<uint64_t>(W) * H / n;
    uint64_t w = 0;
    uint64_t h = 0;
    if (rowOrientation) {
        w = W / c;
        h = w ? std::min<uint64_t>(areaShare / w, H) : 0;
    } else {
        h = H / r;
        w = h ? std::min<uint64_t>(areaShare / h, W) : 0;
    }

    const size_t first = out.size();
    IntRect box;
    for (uint64_t i = 0; i < r; ++i) {
        const int64_t y0 = std::min<int64_t>(R.top + static_cast<int64_t>(i * h), R.bottom);
        const int64_t y1 = std::min<int64_t>(y0 + static_cast<int64_t>(h), R.bottom);
        for (uint64_t j = 0; j < c; ++j) {
            const int64_t x0 = std::min<int64_t>(R.left + static_cast<int64_t>(j * w), R.right);
            const int64_t x1 = std::min<int64_t>(x0 + static_cast<int64_t>(w), R.right);
            const IntRect cell(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                               static_cast<int32_t>(y1));
            out.push_back(cell);
            box = box.Union(cell);
        }
    }

    // The loop before always pushes at least one cell (c and r start at 1), so out[first] exists.
    int32_t maxRight = out[first].right;
    int32_t maxBottom = out[first].bottom;
    for (size_t k = first; k < out.size(); ++k) {
        maxRight = std::max(maxRight, out[k].right);
        maxBottom = std::max(maxBottom, out[k].bottom);
    }
    const bool full = c * r == n;
    for (size_t k = first; k < out.size(); ++k) {
        // The outermost cells are stretched to R's edges to absorb rounding. In the 200 × 100
        // example the last cell grows from 132..198 to 132..200. When the grid is not full, only
        // the edge along the leftover strip stays unstretched.
        if ((full || !rowOrientation) && out[k].bottom == maxBottom)
            out[k].bottom = R.bottom;
        if ((full || rowOrientation) && out[k].right == maxRight)
            out[k].right = R.right;
    }

    const unsigned m = n - static_cast<unsigned>(c * r);
    if (m > 0) {
        // The leftover strip lies below the grid in row orientation and right of it in column
        // orientation, starting at the edge of the cells' bounding box.
        const IntRect strip = rowOrientation ? IntRect(R.left, box.bottom, R.right, R.bottom)
                                             : IntRect(box.right, R.top, R.right, R.bottom);
        DivideIntoSquaresAppend(strip, m, out);
    }
}

}  // namespace

std::vector<IntRect> IntRect::DivideIntoSquares(unsigned n) const
{
    std::vector<IntRect> tiles;
    tiles.reserve(n);
    DivideIntoSquaresAppend(*this, n, tiles);
    return tiles;
}

namespace {

IntRect FirstBlock(const IntRect& area, int size)
{
    // The walk starts at the bottom-left, so the bottom row and left column are full blocks, and
    // partial blocks fall at the top and right.
    return IntRect(area.left, area.bottom - size, area.left + size, area.bottom).Intersection(area);
}

// The block after `clipped` in the walk: to the right, or the first of the row above.
IntRect NextBlock(const IntRect& area, const IntRect& clipped, int size)
{
    // When the last block of a row reaches the area's right edge, the next block starts the row
    // above at area.left. After the top-right block this row lies wholly above the area and clips
    // to empty.
    IntRect next = clipped.right < area.right
                       ? IntRect(clipped.right, clipped.top, clipped.right + size, clipped.bottom)
                       : IntRect(area.left, clipped.top - size, area.left + size, clipped.top);
    return next.Intersection(area);
}

}  // namespace

std::vector<IntRect> IntRect::DivideIntoBlocks(int size) const
{
    std::vector<IntRect> blocks;
    if (size < 1)
        return blocks;
    const int count = Blocks_in_Area(this, size);
    if (count <= 0)
        return blocks;
    blocks.reserve(static_cast<size_t>(count));
    IntRect block = FirstBlock(*this, size);
    for (int i = 0; i < count; ++i) {
        blocks.push_back(block);
        block = NextBlock(*this, block, size);
    }
    return blocks;
}

std::vector<IntRect> IntRect::DivideIntoHorizontalStrips(unsigned n) const
{
    std::vector<IntRect> strips;
    if (n == 0)
        return strips;
    strips.reserve(n);
    const uint32_t height = bottom > top ? static_cast<uint32_t>(static_cast<int64_t>(bottom) - top) : 0u;
    // Every strip but the last is floor(height / n) high, and the last takes the remainder: height
    // 10 with n = 3 gives 0..3, 3..6, 6..10. An inverted rectangle counts as height 0.
    const int64_t s = height / n;
    for (unsigned i = 0; i + 1 < n; ++i)
        strips.emplace_back(left, static_cast<int32_t>(top + i * s), right, static_cast<int32_t>(top + (i + 1) * s));
    strips.emplace_back(left, static_cast<int32_t>(top + (n - 1) * s), right, bottom);
    return strips;
}

void Calculate_Next_Block(const IntRect& area, IntRect& block, int size)
{
    // An empty block starts the walk; because the walk ends in an empty block, a call after the
    // last block begins again at the first.
    block = block.IsEmpty() ? FirstBlock(area, size) : NextBlock(area, block, size);
}

int Blocks_in_Area(const IntRect* area, int size)
{
    if (!area || area->IsEmpty() || size < 1)
        return 0;
    // Ceiling counts in 64 bits: 10 × 7 with size 4 gives 3 × 2 = 6 blocks.
    const int64_t across = (static_cast<int64_t>(area->Width()) + size - 1) / size;
    const int64_t down = (static_cast<int64_t>(area->Height()) + size - 1) / size;
    return static_cast<int>(across * down);
}

void Rect_Entry(IntRect* r, Vector2<double>* dir, Vector2<double>* out)
{
    const double cx = r->left + (r->right - r->left - 1) * 0.5;
    const double cy = r->top + (r->bottom - r->top - 1) * 0.5;
    // Steps back from the centre along dir to the edge where a ray moving along dir enters: the
    // low edge for a positive component, the high edge for a negative one. A component under 1e−10
    // gives −1e10, so that axis never wins the max.
    auto parameter = [](double component, double lowEdge, double highEdge, double centre) {
        if (std::abs(component) < 1e-10)
            return -1e10;
        const double edge = component > 0 ? lowEdge : highEdge;
        return (edge - centre) / component;
    };
    const double tx = parameter(dir->x, r->left, r->right, cx);
    const double ty = parameter(dir->y, r->top, r->bottom, cy);
    // The later of the two entry parameters, plus 0.1 to land just inside. On 0..10 × 0..10 with
    // dir (1, 0): tx = −4.5, t = −4.4, out = (0.1, 4.5). With dir (−1, 0), out.x = 9.9, because
    // the high edge used is right, not right − 1.
    const double t = std::max(tx, ty) + 0.1;
    out->x = cx + t * dir->x;
    out->y = cy + t * dir->y;
}
