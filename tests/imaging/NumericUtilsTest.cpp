/*
 * Checks NumericUtils helpers against tables and worked cases: powers of two and base-2
 * logarithms, a modulo that never goes negative, integer square roots, quadratic roots, tile
 * sizing, and solving linear systems held as an augmented matrix. The cases pin results for zero,
 * negative and overflowing inputs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "imaging/NumericUtils.h"

TEST(NumericUtils, PowersOfTwoAndLogarithms)
{
    struct Case
    {
        int a;
        bool isPow2;
        int floor, ceil, lower, higher;
    };
    // Non-positive input gives −1 for both logarithms and INT_MIN for both powers;
    // NearestPowerOf2Higher also gives INT_MIN when 2³¹ would be needed.
    const Case cases[] = {
        {1, true, 0, 0, 1, 1},
        {2, true, 1, 1, 2, 2},
        {3, false, 1, 2, 2, 4},
        {1023, false, 9, 10, 512, 1024},
        {1024, true, 10, 10, 1024, 1024},
        {1025, false, 10, 11, 1024, 2048},
        {(1 << 30), true, 30, 30, (1 << 30), (1 << 30)},
        {(1 << 30) + 1, false, 30, 31, (1 << 30), INT_MIN},
        {INT_MAX, false, 30, 31, (1 << 30), INT_MIN},
        {0, false, -1, -1, INT_MIN, INT_MIN},
        {-8, false, -1, -1, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(IsPowerOf2(c.a), c.isPow2);
        EXPECT_EQ(Log2Floor(c.a), c.floor);
        EXPECT_EQ(Log2Ceil(c.a), c.ceil);
        EXPECT_EQ(NearestPowerOf2Lower(c.a), c.lower);
        EXPECT_EQ(NearestPowerOf2Higher(c.a), c.higher);
    }
}

TEST(NumericUtils, ModuloNeverNegative)
{
    EXPECT_EQ(Positive_iMod(-1, 5), 4);
    EXPECT_EQ(Positive_iMod(-10, 5), 0);
    EXPECT_EQ(Positive_iMod(12, 5), 2);
    EXPECT_EQ(Positive_iMod(INT_MIN, -1), 0);   // would trap as a plain %
    EXPECT_NEAR(Positive_fMod(-0.0001f, 1.0f), 0.9999f, 1e-6f);
    EXPECT_EQ(Positive_fMod(-1e-9f, 1.0f), 0.0f);   // −1e-9 + 1 rounds to 1, which folds to 0
    EXPECT_FLOAT_EQ(Positive_fMod(7.5f, 2.0f), 1.5f);
    EXPECT_DOUBLE_EQ(Positive_Mod(-1e-9, 1.0), 0.999999);
    EXPECT_DOUBLE_EQ(Positive_Mod(-0.25, 1.0), 0.75);
    EXPECT_DOUBLE_EQ(Positive_Mod(2.5, 1.0), 0.5);
}

TEST(NumericUtils, IntegerSquareRoot)
{
    EXPECT_EQ(Sqrt_Int32(1073741823), 32767);
    EXPECT_EQ(Sqrt_Int32(1073741824), 32768);
    EXPECT_EQ(Sqrt_Int32(INT_MAX), 32768);
    EXPECT_EQ(Sqrt_Int32(-4), 0);
    EXPECT_EQ(Sqrt_Int32(0), 0);
    // Exact squares and their neighbours across the range.
    for (int r = 1; r < 32768; r += 7) {
        // r stays below 32768, so r × r + 2r stays under 2³⁰ and fits in int.
        EXPECT_EQ(Sqrt_Int32(r * r), r);
        EXPECT_EQ(Sqrt_Int32(r * r - 1), r - 1);
        EXPECT_EQ(Sqrt_Int32(r * r + 2 * r), r);   // (r + 1)² − 1
    }
}

TEST(NumericUtils, QuadraticEquations)
{
    double x1 = 9, x2 = 9;
    // Returns the count of distinct roots; a double root counts once and goes to both outputs.
    EXPECT_EQ(SolveQuadratic(1, -2, 1, x1, x2), 1);
    EXPECT_EQ(x1, 1.0);
    EXPECT_EQ(x2, 1.0);
    // With a = 0 the one linear root goes to x1 and x2 is set to 0.
    EXPECT_EQ(SolveQuadratic(0, 2, -4, x1, x2), 1);
    EXPECT_EQ(x1, 2.0);
    EXPECT_EQ(x2, 0.0);
    EXPECT_EQ(SolveQuadratic(0, 0, 1, x1, x2), -1);
    // No real roots returns 0 and zeroes both outputs.
    EXPECT_EQ(SolveQuadratic(1, 0, 1, x1, x2), 0);
    EXPECT_EQ(x1, 0.0);
    EXPECT_EQ(x2, 0.0);
    EXPECT_EQ(SolveQuadratic(2, -2, -4, x1, x2), 2);   // 2(x − 2)(x + 1)
    EXPECT_EQ(x1, 2.0);
    EXPECT_EQ(x2, -1.0);
}

TEST(NumericUtils, FitInTilePicksTheNearestEvenDivision)
{
    // Picks the even division closest to the requested size: 333.3 (33 away) beats 250 (50 away),
    // while for 260 the 250 of four tiles is nearer.
    EXPECT_NEAR(FitInTile(1000, 300, 1), 1000.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(FitInTile(1000, 260, 1), 250.0);
    EXPECT_DOUBLE_EQ(FitInTile(1000, 5000, 1), 1000.0);   // at least one tile
    // The last argument is a minimum tile count, giving 1000 / 8 = 125.
    EXPECT_DOUBLE_EQ(FitInTile(1000, 300, 8), 125.0);     // at least eight tiles
    EXPECT_DOUBLE_EQ(FitInTile(100, 40, 1), 100.0 / 3);
    EXPECT_DOUBLE_EQ(FitInTile(120, 50, 1), 40.0);   // 40 and 60 are equally far: more, smaller tiles
}

TEST(NumericUtils, SolveLinearSystems)
{
    EquationSystem<double, 2> s;
    // Columns 0..N−1 hold coefficients and column N the right side; the 0 at (0, 0) needs a row
    // exchange.
    s(0, 0) = 0; s(0, 1) = 1; s(0, 2) = 2;
    s(1, 0) = 1; s(1, 1) = 0; s(1, 2) = 3;
    ASSERT_TRUE(Solve_Base(s));
    EXPECT_EQ(s.Solution(0), 3.0);
    EXPECT_EQ(s.Solution(1), 2.0);
    // After solving, the coefficient part is the identity.
    EXPECT_EQ(s(0, 0), 1.0);
    EXPECT_EQ(s(0, 1), 0.0);

    EquationSystem<double, 2> singular;
    singular(0, 0) = 0; singular(0, 1) = 1; singular(0, 2) = 1;
    singular(1, 0) = 0; singular(1, 1) = 2; singular(1, 2) = 5;
    // Both first coefficients are 0, so no pivot exists.
    EXPECT_FALSE(Solve_Base(singular));

    // An 8 × 8 system with a known solution.
    EquationSystem<double, 8> e;
    const double x[8] = {1, -2, 3, 0.5, -0.25, 8, 0, 2};
    for (int i = 0; i < 8; ++i) {
        double b = 0;
        for (int j = 0; j < 8; ++j) {
            // 10 on the diagonal against seven off-diagonal sines of at most 1 keeps each row
            // strictly dominant, which suits the 1e-12 tolerance.
            e(i, j) = (i == j ? 10.0 : 0.0) + std::sin(i * 8 + j + 1.0);
            b += e(i, j) * x[j];
        }
        e(i, 8) = b;
    }
    ASSERT_TRUE(Solve_Base(e));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(e.Solution(i), x[i], 1e-12);
}
