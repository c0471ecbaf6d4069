#pragma once
// Small numeric functions shared by the imaging code and the render engine. All pure and
// thread-safe.

#include <cmath>
#include <cstdint>
#include <utility>

// ---- small dense linear systems ----

// Augmented N × (N + 1) matrix, row-major: row i holds a[i][0..N−1] followed by b[i].
template <typename T, int N>
struct EquationSystem
{
    T m[N][N + 1] = {};

    T& operator()(int row, int col) { return m[row][col]; }
    const T& operator()(int row, int col) const { return m[row][col]; }
    // The solution x[i] once Solve_Base succeeded.
    T Solution(int i) const { return m[i][N]; }
};

// Gaussian elimination with partial pivoting (the first of equal pivot candidates wins) and back
// substitution, in place: on success row i ends as the identity row with x[i] in its last column.
// Returns false, leaving the matrix partly reduced, when a pivot's magnitude is below 1e-10.
template <typename T, int N>
bool Solve_Base(EquationSystem<T, N>& s)
{
    for (int i = 0; i < N; ++i) {
        int pivotRow = i;
        T best = std::abs(s.m[i][i]);
        for (int j = i + 1; j < N; ++j) {
            const T v = std::abs(s.m[j][i]);
            if (v > best) {
                best = v;
                pivotRow = j;
            }
        }
        if (best < T(1e-10))
            return false;
        if (pivotRow != i)
            for (int c = 0; c <= N; ++c)
                std::swap(s.m[i][c], s.m[pivotRow][c]);
        const T inv = T(1) / s.m[i][i];
        for (int c = i + 1; c <= N; ++c)
            s.m[i][c] *= inv;
        s.m[i][i] = T(1);
        for (int l = i + 1; l < N; ++l) {
            const T f = s.m[l][i];
            for (int c = i + 1; c <= N; ++c)
                s.m[l][c] -= f * s.m[i][c];
            s.m[l][i] = T(0);
        }
    }
    for (int i = N - 1; i >= 1; --i) {
        for (int r = 0; r < i; ++r) {
            s.m[r][N] -= s.m[i][N] * s.m[r][i];
            s.m[r][i] = T(0);
        }
    }
    return true;
}

// ---- powers of two and logarithms ----

// True when exactly one bit of a is set; false for a <= 0.
bool IsPowerOf2(int a);
// floor(log2 a) for a >= 1; −1 for a <= 0.
int Log2Floor(int a);
// ceil(log2 a) for a >= 1 (Log2Ceil(1) is 0); −1 for a <= 0.
int Log2Ceil(int a);
// 2^floor(log2 a) for a >= 1; the bit pattern 0x80000000 (INT32_MIN) for a <= 0.
int NearestPowerOf2Lower(int a);
// 2^ceil(log2 a) for 1 <= a <= 2^30; the bit pattern 0x80000000 (INT32_MIN) for a > 2^30 and a <= 0.
int NearestPowerOf2Higher(int a);

// ---- modulo without negative results ----

// a % m, plus m when negative. m must not be 0.
int Positive_iMod(int a, int m);
// fmodf(a, m), plus m when negative, then fmodf again so that a result equal to m becomes 0.
float Positive_fMod(float a, float m);
// fmod(a, m), plus m when negative; 0 if still negative; else min(r, m − 0.000001), so that the
// result stays strictly below m.
double Positive_Mod(double a, double m);

// ---- other functions ----

// floor(sqrt(a)) in integers only for 0 <= a <= 0x3FFFFFFF; 32768 above; 0 for a <= 0.
int Sqrt_Int32(int a);
// Real roots of a·x² + b·x + c. Sets x1 = x2 = 0 first. Returns −1 when |a| and |b| are both
// below 1e-16 (no equation), 1 for a linear equation (x1 = −c / b) or a double root (x1 = x2),
// 0 without a real root, 2 for two roots x1 = (s − b) / 2a, x2 = (−b − s) / 2a with s = sqrt(d).
int SolveQuadratic(double a, double b, double c, double& x1, double& x2);
// The tile size closest to tile that divides length into a whole number (at least minCount) of
// tiles; a tie keeps the larger count (the smaller tiles).
double FitInTile(double length, double tile, int minCount);
