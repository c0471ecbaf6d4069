/*
 * Integer and floating helpers for powers of two, non-negative remainders, integer square roots,
 * quadratic roots and tile fitting; no function keeps state.
 */
#include "imaging/NumericUtils.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

bool IsPowerOf2(int a)
{
    return a > 0 && (a & (a - 1)) == 0;
}

int Log2Floor(int a)
{
    if (a <= 0)
        return -1;
    return 31 - std::countl_zero(static_cast<uint32_t>(a));
}

int Log2Ceil(int a)
{
    if (a <= 0)
        return -1;
    // One more than the floor unless a is a power of two, so 5 gives 3 and 4 gives 2.
    return Log2Floor(a) + ((a & (a - 1)) != 0 ? 1 : 0);
}

int NearestPowerOf2Lower(int a)
{
    if (a <= 0)
        return INT32_MIN;
    return 1 << Log2Floor(a);
}

int NearestPowerOf2Higher(int a)
{
    // Above 2^30 the next power, 2^31, does not fit in int, so 1 << 31 is never evaluated.
    if (a <= 0 || a > (1 << 30))
        return INT32_MIN;
    return 1 << Log2Ceil(a);
}

int Positive_iMod(int a, int m)
{
    // m == 0 is outside the contract; m == −1 would overflow for INT_MIN. Both give 0 rather
    // than a trap.
    if (m == 0 || m == -1)
        return 0;
    const int r = a % m;
    // The C++ remainder takes the sign of a: −7 % 3 is −1, shifted here to 2.
    return r < 0 ? r + m : r;
}

float Positive_fMod(float a, float m)
{
    float r = std::fmod(a, m);
    if (r < 0)
        r += m;
    // r + m can round to exactly m for a tiny negative r (−1e-9f + 1 is 1.0f); this fmod turns
    // that into 0.
    return std::fmod(r, m);
}

double Positive_Mod(double a, double m)
{
    double r = std::fmod(a, m);
    if (r < 0)
        r += m;
    if (r < 0)
        return 0.0;
    return std::min(r, m - 0.000001);
}

int Sqrt_Int32(int a)
{
    if (a <= 0)
        return 0;
    if (a > 0x3FFFFFFF)
        return 32768;
    uint32_t value = static_cast<uint32_t>(a);
    uint32_t root = 0;
    uint32_t bit = 1u << 30;   // the highest power of 4 in range
    while (bit > value)
        bit >>= 2;
    // Digit-by-digit root, two bits per step: for 10, bit starts at 4 (value 6, root 4), then bit
    // 1 leaves root 3.
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int>(root);
}

int SolveQuadratic(double a, double b, double c, double& x1, double& x2)
{
    x1 = 0.0;
    x2 = 0.0;
    if (std::abs(a) < 1e-16) {
        if (std::abs(b) > 1e-16) {
            x1 = -c / b;
            return 1;
        }
        return -1;
    }
    const double d = b * b + (-4.0 * a) * c;
    if (d < 0)
        return 0;
    const double s = std::sqrt(d);
    // With a > 0, x1 is the larger root: a = 1, b = −3, c = 2 gives d = 1, x1 = 2, x2 = 1.
    x1 = (s - b) / (2.0 * a);
    x2 = (-b - s) / (2.0 * a);
    return s == 0.0 ? 1 : 2;
}

double FitInTile(double length, double tile, int minCount)
{
    const double q = length / tile;
    // Counts beyond the int range cannot occur for sensible tiles; clamp rather than overflow.
    auto toCount = [](double v) {
        if (!(v > INT_MIN))
            return INT_MIN;
        if (!(v < INT_MAX))
            return INT_MAX;
        return static_cast<int>(v);
    };
    // With minCount >= 1 the divisor stays at least 1 when floor(q) is 0. For length 100 and tile
    // 30, counts 4 and 3 give 25 and 33.3, and 33.3 wins.
    const double s1 = length / std::max(toCount(std::ceil(q)), minCount);
    const double s2 = length / std::max(toCount(std::floor(q)), minCount);
    return std::abs(s1 - tile) > std::abs(s2 - tile) ? s2 : s1;
}
