/*
 * Checks IntRect, DoubleRect and Vector2 against fixed worked examples: intersection and union
 * around empty rectangles, scaling and rounding, placement, reflection, interpolation bounds,
 * periodic tiling, rotation, and cutting a rectangle into tiles, blocks and strips. Rectangles are
 * half-open, with right and bottom exclusive, so rectangles that share an edge do not overlap and
 * the last pixel of (0, 0, 10, 10) is 9. Most tests compare against literal expected rectangles.
 * The partition test instead checks coverage over many sizes and tile counts, and uses the tuple
 * helper to merge repeated tiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "imaging/DoubleRect.h"
#include "imaging/IntRect.h"

namespace {

using Rects = std::vector<IntRect>;

// Turns a rectangle into an ordered tuple so tiles can go in a std::set, which drops repeats
// before the disjointness check.
std::tuple<int, int, int, int> T(const IntRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

// Readable failure output for rectangles (found by argument-dependent lookup).
[[maybe_unused]] static void PrintTo(const IntRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

TEST(IntRect, IntersectionOfDisjointOrTouchingRectanglesIsCanonicalEmpty)
{
    const IntRect a(0, 0, 10, 10);
    EXPECT_EQ(a.Intersection(IntRect(20, 20, 30, 30)), IntRect());
    EXPECT_EQ(a.Intersection(IntRect(10, 0, 20, 10)), IntRect());   // shares the right edge
    EXPECT_FALSE(a.Overlaps(IntRect(10, 0, 20, 10)));
    EXPECT_FALSE(a.Overlaps(IntRect(0, 10, 10, 20)));
    EXPECT_TRUE(a.Overlaps(IntRect(9, 9, 20, 20)));
    // Partial overlap keeps the shared part: left max(0, 5) = 5, top max(0, −5) = 0, right min(10,
    // 15) = 10, bottom min(10, 5) = 5.
    EXPECT_EQ(a.Intersection(IntRect(5, -5, 15, 5)), IntRect(5, 0, 10, 5));

    IntRect b(3, 3, 8, 8);
    // The right side of b (8) meets the argument's left side (8), so the zero-width result is
    // expected as the default rectangle, not (8, 3, 8, 8).
    b.Intersect(IntRect(8, 3, 9, 9));
    EXPECT_EQ(b, IntRect());
}

TEST(IntRect, UnionWithEmptyRectanglesReturnsTheOtherUnchanged)
{
    const IntRect a(1, 2, 3, 4);
    const IntRect oddEmpty(7, 7, 7, 9);   // empty but not canonical
    EXPECT_EQ(a.Union(oddEmpty), a);
    EXPECT_EQ(oddEmpty.Union(a), a);
    EXPECT_EQ(IntRect(5, 5, 2, 2).Union(oddEmpty), oddEmpty);   // both empty: the argument
    // A union of non-empty rectangles takes the outer sides: left −1, top 2, right 3, bottom 10.
    EXPECT_EQ(a.Union(IntRect(-1, 3, 2, 10)), IntRect(-1, 2, 3, 10));
}

TEST(IntRect, EmptyRectangleIsEnclosedByAnyRectangle)
{
    EXPECT_TRUE(IntRect(5, 5, 5, 9).EnclosedBy(IntRect()));
    EXPECT_TRUE(IntRect(5, 5, 6, 6).EnclosedBy(IntRect(0, 0, 6, 6)));
    // Its right side 7 passes the bound's exclusive right 6.
    EXPECT_FALSE(IntRect(5, 5, 7, 6).EnclosedBy(IntRect(0, 0, 6, 6)));
}

TEST(IntRect, NormalizeSwapsInvertedSides)
{
    IntRect r(10, 8, 2, 3);
    r.Normalize();
    EXPECT_EQ(r, IntRect(2, 3, 10, 8));
}

TEST(IntRect, ZoomAndRoundingExamples)
{
    IntRect r(0, 0, 5, 5);
    // Halving 5 gives 2.5; ZoomOut expects the right side rounded up to 3, while ZoomOutSafe below
    // expects 2.
    r.ZoomOut(2);
    EXPECT_EQ(r, IntRect(0, 0, 3, 3));
    r = IntRect(0, 0, 5, 5);
    r.ZoomOutSafe(2);
    EXPECT_EQ(r, IntRect(0, 0, 2, 2));
    r = IntRect(0, 0, 3, 3);
    r.ZoomIn(2);
    EXPECT_EQ(r, IntRect(0, 0, 5, 5));
    r = IntRect(1, 1, 9, 9);
    // The expected (1, 1, 3, 3) matches clipping the right 9 to the bound's 7 before halving, with
    // 7 / 2 going down to 3 and 1 / 2 going up to 1.
    r.ZoomOutSafe(2, IntRect(0, 0, 7, 7));
    EXPECT_EQ(r, IntRect(1, 1, 3, 3));

    EXPECT_EQ(IntRect(1, 1, 3, 3).ScaledWithRounding(0.5), IntRect(1, 1, 2, 2));
    r = IntRect(1, 1, 3, 3);
    // Divide by a double maps the same 0.5 and 1.5 to 0 and 2, unlike ScaledWithRounding above (1
    // and 2).
    r.Divide(2.0);
    EXPECT_EQ(r, IntRect(0, 0, 2, 2));
    r = IntRect(-3, -3, 3, 3);
    r.Divide(2);   // truncation toward zero
    EXPECT_EQ(r, IntRect(-1, -1, 1, 1));
}

TEST(IntRect, CenterOnFitInsideAndTightArea)
{
    IntRect r(0, 0, 4, 4);
    r.CenterOn(IntRect(0, 0, 10, 10));   // centres 1.5 and 4.5
    // The two centres differ by 3, so the rectangle moves 3 on each axis.
    EXPECT_EQ(r, IntRect(3, 3, 7, 7));

    r = IntRect(-5, 2, 5, 12);
    // Shifted right by 5 and up by 2 to start at the bound's corner; it is the bound's size, so
    // nothing is clipped.
    r.FitInside(IntRect(0, 0, 10, 10));
    EXPECT_EQ(r, IntRect(0, 0, 10, 10));
    r = IntRect(0, 0, 20, 5);   // wider than the bound: moved left, then clipped
    r.FitInside(IntRect(0, 0, 10, 10));
    EXPECT_EQ(r, IntRect(0, 0, 10, 5));

    r = IntRect(0, 0, 10, 10);
    // Expected is the overlap (5, 5, 10, 10) grown by 2 on every side, which reaches past this
    // rectangle's own right and bottom.
    r.TightCalculationArea(IntRect(5, 5, 20, 20), 2);
    EXPECT_EQ(r, IntRect(3, 3, 12, 12));
    r = IntRect(0, 0, 10, 10);
    // Without overlap the result is the default rectangle, not an empty one grown by 2.
    r.TightCalculationArea(IntRect(20, 20, 30, 30), 2);
    EXPECT_EQ(r, IntRect());
}

TEST(IntRect, ReflectInsideMirrorsOnceThenClamps)
{
    const IntRect r(0, 0, 10, 10);
    EXPECT_EQ(r.ReflectInside(Vector2<int>(-2, 5)), Vector2<int>(2, 5));
    // Past the right side the mirror is the last pixel 9, not the exclusive 10: 12 becomes 9 − 3 =
    // 6.
    EXPECT_EQ(r.ReflectInside(Vector2<int>(12, 5)), Vector2<int>(6, 5));
    // −30 mirrors to 30, still outside, so it is clamped to the last pixel 9.
    EXPECT_EQ(r.ReflectInside(Vector2<int>(-30, 5)), Vector2<int>(9, 5));
    // y = 10.0 is 1 past pixel 9 and mirrors to 8.0.
    EXPECT_EQ(r.ReflectInside(Vector2<double>(-1.5, 10.0)), Vector2<double>(1.5, 8.0));
    // NearestInside only clamps each axis to the pixel range 0..9.
    EXPECT_EQ(r.NearestInside(Vector2<int>(-4, 40)), Vector2<int>(0, 9));
    EXPECT_EQ(r.NearestInside(Vector2<float>(9.5f, 3.25f)), Vector2<float>(9.0f, 3.25f));
}

TEST(IntRect, InsideForInterpolationIncludesTheLastPixelCentre)
{
    const IntRect r(2, 3, 12, 13);
    // For (2, 3, 12, 13) the allowed range is 2 ≤ x ≤ 11 and 3 ≤ y ≤ 12, so the last pixel centre
    // is inside and 11.5 is not.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(11.0, 12.0)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(11.5, 3.0)));
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<float>(2.0f, 3.0f)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<float>(1.99f, 3.0f)));
    // Raw fixdec values count 1/65536 units (1.5 is 98304 in the Vector2 test), so 11 × 65536 is
    // exactly 11.0 and one raw unit beyond either limit falls outside.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromRaw(11 * 65536), fixdec::FromRaw(12 * 65536))));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromRaw(11 * 65536 + 1), fixdec::FromInt(5))));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromRaw(2 * 65536 - 1), fixdec::FromInt(5))));
    // Kernel of half-width 2: left + 1 <= x < right − 2.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(3.0, 4.0), 2));
    // With half-width 2 the range is 3 ≤ x < 10, so 10.0 is rejected.
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(10.0, 4.0), 2));
}

TEST(IntRect, EdgeDistances)
{
    const IntRect r(0, 0, 11, 21);
    // The x edges of (0, 0, 11, 21) are pixels 0 and 10, so (3, 10) is 3 from the nearest edge.
    EXPECT_DOUBLE_EQ(r.From_Edge(Vector2<double>(3, 10)), 3.0);
    EXPECT_DOUBLE_EQ(r.From_Edge(Vector2<double>(-2, 10)), 2.0);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(-2, 10)), -2.0);
    // (8, 10) is 2 from column 10, nearer than 8 from the left.
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed(Vector2<double>(8, 10)), 2.0);
}

TEST(IntRect, NotCoveredReturnsFourPiecesInOrder)
{
    // The pieces go round the hole: top reaching the hole's right, right down to its bottom,
    // bottom from its left, then left, so none overlap.
    EXPECT_EQ(IntRect::NotCovered(IntRect(0, 0, 10, 10), IntRect(3, 3, 6, 6)),
              (Rects{IntRect(0, 0, 6, 3), IntRect(6, 0, 10, 6), IntRect(3, 6, 10, 10), IntRect(0, 3, 3, 10)}));
    // A full cover leaves nothing, a disjoint cover leaves the whole rectangle and an empty
    // rectangle leaves nothing.
    EXPECT_TRUE(IntRect::NotCovered(IntRect(2, 2, 5, 5), IntRect(0, 0, 10, 10)).empty());
    EXPECT_EQ(IntRect::NotCovered(IntRect(0, 0, 4, 4), IntRect(8, 8, 9, 9)), Rects{IntRect(0, 0, 4, 4)});
    EXPECT_TRUE(IntRect::NotCovered(IntRect(), IntRect(8, 8, 9, 9)).empty());
    // Covered on the left half: only the right piece remains.
    EXPECT_EQ(IntRect::NotCovered(IntRect(0, 0, 10, 10), IntRect(-5, -5, 5, 15)), Rects{IntRect(5, 0, 10, 10)});
}

TEST(IntRect, WrapInTileFoldsIntoThePeriod)
{
    const IntRect tile(0, 0, 10, 10);
    // The 10..12 parts fold to 0..2, giving four pieces with the unfolded one first.
    EXPECT_EQ(tile.WrapInTile(IntRect(8, 8, 12, 12)),
              (Rects{IntRect(8, 8, 10, 10), IntRect(8, 0, 10, 2), IntRect(0, 8, 2, 10), IntRect(0, 0, 2, 2)}));
    // y 13..15 folds to 3..5, and x −3..2 splits into −3..0 (which becomes 7..10) and 0..2.
    EXPECT_EQ(tile.WrapInTile(IntRect(-3, 13, 2, 15)), (Rects{IntRect(7, 3, 10, 5), IntRect(0, 3, 2, 5)}));
    // An area at least one period wide gives the full tile width in one piece.
    EXPECT_EQ(tile.WrapInTile(IntRect(-50, 4, 50, 6)), Rects{IntRect(0, 4, 10, 6)});
    EXPECT_TRUE(tile.WrapInTile(IntRect()).empty());
    // An area ending on the tile edge folds to one piece, never to an empty one.
    EXPECT_EQ(tile.WrapInTile(IntRect(15, 0, 20, 5)), Rects{IntRect(5, 0, 10, 5)});
}

TEST(IntRect, PeriodicDistancesUseTheNearestCopy)
{
    const IntRect tile(0, 0, 10, 10);
    const Vector2<double> p(1, 1), q(9, 9);
    // p − q is −8 on each axis; the nearest copy is one period away, giving +2.
    EXPECT_EQ(tile.DifferenceInTile(p, q), Vector2<double>(2, 2));
    // The copy of q nearest p lies at 9 − 10 = −1.
    EXPECT_EQ(tile.NearestInTile(p, q), Vector2<double>(-1, -1));
    // 2² + 2² = 8; the second pair needs no wrapping: 1² + 2² = 5.
    EXPECT_DOUBLE_EQ(tile.DistanceSquaredInTile(p, q), 8.0);
    EXPECT_DOUBLE_EQ(tile.DistanceSquaredInTile(Vector2<double>(4, 4), Vector2<double>(5, 6)), 5.0);
}

TEST(IntRect, RotateAndBoundTakesTheIntegerBoundingBox)
{
    IntRect r(0, 0, 10, 10);
    r.RotateAndBound(std::numbers::pi / 4, Vector2<int>(5, 5));   // corners 5·√2 from the centre
    // The rotated extents are 5 ± 7.07 (−2.07 and 12.07), and the bounds are taken outward to
    // whole pixels, −3 and 13.
    EXPECT_EQ(r, IntRect(-3, -3, 13, 13));
    r = IntRect(0, 0, 4, 2);
    r.RotateAndBound(0.0, Vector2<int>(0, 0));
    EXPECT_EQ(r, IntRect(0, 0, 4, 2));

    DoubleRect d(0, 0, 4, 2);
    d.RotateAndBound(std::numbers::pi / 2);   // about its own centre (2, 1)
    // Turning a 4 × 2 rectangle a quarter turn about (2, 1) makes it 2 wide and 4 tall: x 1..3, y
    // −1..3.
    EXPECT_NEAR(d.left, 1.0, 1e-12);
    EXPECT_NEAR(d.top, -1.0, 1e-12);
    EXPECT_NEAR(d.right, 3.0, 1e-12);
    EXPECT_NEAR(d.bottom, 3.0, 1e-12);
}

TEST(IntRect, RectEntryFindsWhereTheLineEnters)
{
    IntRect r(0, 0, 11, 11);   // centre (5, 5)
    Vector2<double> dir(1, 0), out;
    // Rect_Entry takes pointers to the rectangle, to a direction from its centre (5, 5) and to the
    // output entry point.
    Rect_Entry(&r, &dir, &out);
    EXPECT_NEAR(out.x, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(out.y, 5.0);
    dir = Vector2<double>(0, -2);   // enters at the (exclusive) bottom
    Rect_Entry(&r, &dir, &out);
    EXPECT_DOUBLE_EQ(out.x, 5.0);
    EXPECT_NEAR(out.y, 10.8, 1e-12);
}

TEST(DoubleRect, EmptyRulesAndPointTests)
{
    const DoubleRect a(0, 0, 2, 2);
    // Touching at x = 2 intersects to the default rectangle, and a union with a non-empty
    // rectangle ignores the zero-width (5, 5, 5, 6).
    EXPECT_EQ(a.Intersection(DoubleRect(2, 0, 3, 2)), DoubleRect());
    EXPECT_EQ(a.Union(DoubleRect(5, 5, 5, 6)), a);
    EXPECT_EQ(DoubleRect().Union(DoubleRect(5, 5, 5, 6)), DoubleRect(5, 5, 5, 6));
    EXPECT_TRUE(a.Inside(Vector2<double>(0, 1.999)));
    // The right side 2.0 is exclusive for points too.
    EXPECT_FALSE(a.Inside(Vector2<float>(2.0f, 1.0f)));
    DoubleRect g;
    // Growing the default rectangle keeps its (0, 0) corner, so reaching (5, −1) gives (0, −1, 5,
    // 0).
    g.GrowToEncompass(Vector2<double>(5, -1));
    EXPECT_EQ(g, DoubleRect(0, -1, 5, 0));
    EXPECT_EQ(a.Expanded(0.5, 1), DoubleRect(-0.5, -1, 2.5, 3));
}

// ---- work division ----

TEST(IntRectDivision, DivideIntoSquaresWorkedExamples)
{
    const IntRect big(0, 0, 1000, 800);
    Rects eight;
    for (int y : {0, 400})
        for (int x : {0, 250, 500, 750})
            eight.emplace_back(x, y, x + 250, y + 400);
    // 1000 × 800 in 8 tiles is a 4 × 2 grid of 250 × 400 cells, listed row by row.
    EXPECT_EQ(big.DivideIntoSquares(8), eight);

    // A 2 × 2 grid of 400 squares, then a fifth tile for the leftover full-height column
    // 800..1000.
    EXPECT_EQ(big.DivideIntoSquares(5), (Rects{IntRect(0, 0, 400, 400), IntRect(400, 0, 800, 400),
                                               IntRect(0, 400, 400, 800), IntRect(400, 400, 800, 800),
                                               IntRect(800, 0, 1000, 800)}));

    // Six cells of 333 × 343 with the last column widened to 1000, then one full-width tile for
    // rows 686..800.
    EXPECT_EQ(big.DivideIntoSquares(7),
              (Rects{IntRect(0, 0, 333, 343), IntRect(333, 0, 666, 343), IntRect(666, 0, 1000, 343),
                     IntRect(0, 343, 333, 686), IntRect(333, 343, 666, 686), IntRect(666, 343, 1000, 686),
                     IntRect(0, 686, 1000, 800)}));

    Rects twelve;
    for (int y : {0, 160, 320})
        for (int x : {0, 160, 320, 480})
            twelve.emplace_back(x, y, x + 160, y + 160);
    EXPECT_EQ(IntRect(0, 0, 640, 480).DivideIntoSquares(12), twelve);

    Rects thirteen;
    for (int y : {0, 160, 320})
        for (int x : {0, 147, 294, 441})
            thirteen.emplace_back(x, y, x + 147, y + 160);
    thirteen.emplace_back(588, 0, 640, 480);
    // Twelve 147 × 160 cells (4 × 147 = 588), then a full-height tile for the strip 588..640.
    EXPECT_EQ(IntRect(0, 0, 640, 480).DivideIntoSquares(13), thirteen);

    // Two tiles split the longer side.
    EXPECT_EQ(IntRect(0, 0, 100, 50).DivideIntoSquares(2), (Rects{IntRect(0, 0, 50, 50), IntRect(50, 0, 100, 50)}));
    EXPECT_EQ(IntRect(0, 0, 50, 100).DivideIntoSquares(2), (Rects{IntRect(0, 0, 50, 50), IntRect(0, 50, 50, 100)}));
}

TEST(IntRectDivision, DivideIntoSquaresDegenerateCases)
{
    EXPECT_EQ(IntRect(3, 4, 5, 6).DivideIntoSquares(1), Rects{IntRect(3, 4, 5, 6)});
    EXPECT_EQ(IntRect(9, 9, 2, 2).DivideIntoSquares(1), Rects{IntRect(9, 9, 2, 2)});   // empty: itself
    // An empty rectangle gives n copies of the empty rectangle, so the count stays n.
    EXPECT_EQ(IntRect().DivideIntoSquares(4), Rects(4, IntRect()));
    // More squares than pixels: both cell sides round down to 0 and every cell is stretched.
    EXPECT_EQ(IntRect(0, 0, 2, 2).DivideIntoSquares(8), Rects(8, IntRect(0, 0, 2, 2)));
    EXPECT_TRUE(IntRect(0, 0, 5, 5).DivideIntoSquares(0).empty());
}

// Callers run the distinct non-empty tiles as tasks: together they must cover the rectangle
// exactly once, whatever the tile count.
TEST(IntRectDivision, DistinctSquaresPartitionTheRectangle)
{
    const IntRect rects[] = {IntRect(0, 0, 1000, 800), IntRect(0, 0, 640, 480), IntRect(17, -5, 1937, 1075),
                             IntRect(0, 0, 37, 1000),  IntRect(0, 0, 6000, 4000), IntRect(0, 0, 3, 1),
                             IntRect(0, 0, 1, 500),    IntRect(5, 5, 9, 300)};
    for (const IntRect& r : rects) {
        for (unsigned n = 1; n <= 40; ++n) {
            SCOPED_TRACE(testing::Message() << "n = " << n << " rect " << r.Width() << " x " << r.Height());
            const Rects tiles = r.DivideIntoSquares(n);
            // The count must always equal n, so repeated or empty tiles fill the list when the
            // rectangle cannot be split finer.
            ASSERT_EQ(tiles.size(), n);
            std::set<std::tuple<int, int, int, int>> distinct;
            for (const IntRect& t : tiles) {
                EXPECT_TRUE(t.EnclosedBy(r));
                // Empty tiles and repeats are dropped; the distinct rest must be pairwise
                // disjoint.
                if (!t.IsEmpty())
                    distinct.insert(T(t));
            }
            int64_t area = 0;
            std::vector<IntRect> list;
            for (const auto& [l, t, ri, b] : distinct)
                list.emplace_back(l, t, ri, b);
            for (size_t i = 0; i < list.size(); ++i) {
                area += list[i].PixelCount();
                for (size_t j = i + 1; j < list.size(); ++j)
                    EXPECT_FALSE(list[i].Overlaps(list[j]));
            }
            // Disjoint tiles, all enclosed, whose pixel counts add up to the rectangle's own count
            // cover it exactly once.
            EXPECT_EQ(area, r.PixelCount());
        }
    }
}

TEST(IntRectDivision, DivideIntoBlocksWalksRowsFromTheBottom)
{
    const IntRect area(0, 0, 1000, 700);
    // Columns start at 0, 256, 512 and 768 (the last is 232 wide); rows are cut from the bottom,
    // 700 → 444 → 188 → 0, so the top row is 188 tall; 4 × 3 = 12.
    const Rects blocks = area.DivideIntoBlocks(256);
    ASSERT_EQ(blocks.size(), 12u);
    EXPECT_EQ(blocks[0], IntRect(0, 444, 256, 700));
    EXPECT_EQ(blocks[3], IntRect(768, 444, 1000, 700));
    EXPECT_EQ(blocks[4], IntRect(0, 188, 256, 444));
    EXPECT_EQ(blocks[11], IntRect(768, 0, 1000, 188));
    EXPECT_EQ(Blocks_in_Area(&area, 256), 12);

    // The step-wise walk gives the same blocks, then (0, 0, 0, 0), then starts again.
    IntRect block;
    for (const IntRect& expected : blocks) {
        // The previous block is passed by reference; starting from the default rectangle, the
        // first call yields blocks[0].
        Calculate_Next_Block(area, block, 256);
        EXPECT_EQ(block, expected);
    }
    Calculate_Next_Block(area, block, 256);
    EXPECT_EQ(block, IntRect());
    Calculate_Next_Block(area, block, 256);
    EXPECT_EQ(block, blocks[0]);

    // A zero-width area has no blocks, an area smaller than one block is a single block, and an
    // inverted area counts 0.
    EXPECT_TRUE(IntRect(5, 5, 5, 50).DivideIntoBlocks(16).empty());
    EXPECT_EQ(IntRect(10, 20, 13, 21).DivideIntoBlocks(256), Rects{IntRect(10, 20, 13, 21)});
    const IntRect inverted(0, 0, -600, -600);
    EXPECT_EQ(Blocks_in_Area(&inverted, 256), 0);
}

TEST(IntRectDivision, HorizontalStripsGiveTheRemainderToTheLast)
{
    // Height 10 / 3 gives 3 rows per strip, and the last strip takes the remainder, 4 rows.
    EXPECT_EQ(IntRect(0, 5, 7, 15).DivideIntoHorizontalStrips(3),
              (Rects{IntRect(0, 5, 7, 8), IntRect(0, 8, 7, 11), IntRect(0, 11, 7, 15)}));
    // Height 2 / 3 gives 0, so the first two strips are empty at the top and the last holds both
    // rows.
    EXPECT_EQ(IntRect(0, 0, 7, 2).DivideIntoHorizontalStrips(3),
              (Rects{IntRect(0, 0, 7, 0), IntRect(0, 0, 7, 0), IntRect(0, 0, 7, 2)}));
}

TEST(Vector2, ArithmeticOverEveryComponentType)
{
    EXPECT_EQ(Vector2<int>(1, 2) + Vector2<int>(3, 4), Vector2<int>(4, 6));
    EXPECT_EQ(Vector2<double>(1, 2) * 0.5, Vector2<double>(0.5, 1));
    // Converting double to int truncates toward zero: 2.9 → 2, −2.9 → −2.
    EXPECT_EQ(Vector2<int>(Vector2<double>(2.9, -2.9)), Vector2<int>(2, -2));
    const Vector2<fixdec> f = ToFixdec(Vector2<double>(1.5, -0.25));
    EXPECT_EQ(f.x.raw, 98304);
    EXPECT_EQ(f.y.raw, -16384);
    // −0.25 = −1 + 0.75, so Floor is −1 and Fraction is 0.75 × 65536 = 49152.
    EXPECT_EQ(f.y.Floor(), -1);
    EXPECT_EQ(f.y.Fraction(), 49152);
    EXPECT_EQ((f + f).x.ToDouble(), 3.0);
    EXPECT_EQ((fixdec::FromDouble(1.5) * fixdec::FromDouble(2.5)).ToDouble(), 3.75);
}
