#pragma once

// Raw forms of the bilinear samplers of TWInterpolate, shared with the whole-image scaling so
// that a stretch writes straight into the destination's memory.

#include "imaging/PixelGrid.h"

#include <cmath>
#include <type_traits>

namespace TWImageUtils::detail {

// Truncation of a bilinear sum into a sample. Integer samples: toward zero, with a tolerance
// of 1e-6 so that a sum that is mathematically an integer but came out a hair below it keeps
// its value; limited to the type's range. Float samples: the sum as float.
template <typename T>
inline T TruncateSample(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        constexpr double kMax = static_cast<double>(static_cast<T>(~T(0)));
        const double t = v + 1e-6;
        if (!(t > 0.0))
            return 0;
        if (t >= kMax)
            return static_cast<T>(kMax);
        return static_cast<T>(t);
    }
}

struct BilinearCell {
    int x0, y0;
    double fx, fy;
    double w[4];  // (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1)
};

inline BilinearCell MakeCell(double x, double y)
{
    BilinearCell c;
    const double fx0 = std::floor(x);
    const double fy0 = std::floor(y);
    c.x0 = static_cast<int>(fx0);
    c.y0 = static_cast<int>(fy0);
    c.fx = x - fx0;
    c.fy = y - fy0;
    c.w[0] = (1.0 - c.fx) * (1.0 - c.fy);
    c.w[1] = c.fx * (1.0 - c.fy);
    c.w[2] = (1.0 - c.fx) * c.fy;
    c.w[3] = c.fx * c.fy;
    return c;
}

// Positions are limited to this range before they are turned into integers, so that no
// position overflows an int; such positions are far outside every image.
inline double LimitCoordinate(double v)
{
    constexpr double kLimit = 1.0e9;
    if (!(v > -kLimit))
        return -kLimit;
    return v < kLimit ? v : kLimit;
}

// Plain bilinear sample of every sample with edge clamping, written to out (the image's layout).
template <typename T, typename Out>
void SampleClamped(const PixelGrid<const T>& img, double x, double y, Out* out)
{
    const IntRect& r = img.rect;
    x = x < r.left ? static_cast<double>(r.left) : std::fmin(x, r.right - 0.01);
    y = y < r.top ? static_cast<double>(r.top) : std::fmin(y, r.bottom - 0.01);
    const BilinearCell c = MakeCell(x, y);
    const int x1 = c.x0 + 1 < r.right ? c.x0 + 1 : r.right - 1;
    const int y1 = c.y0 + 1 < r.bottom ? c.y0 + 1 : r.bottom - 1;
    const T* p00 = img.At(c.x0, c.y0);
    const T* p10 = img.At(x1, c.y0);
    const T* p01 = img.At(c.x0, y1);
    const T* p11 = img.At(x1, y1);
    for (int s = 0; s < img.samples; ++s) {
        const double v = p00[s] * c.w[0] + p10[s] * c.w[1] + p01[s] * c.w[2] + p11[s] * c.w[3];
        out[s] = TruncateSample<Out>(v);
    }
}

// Straight-opacity bilinear sample (see TWInterpolate::Interpolate). The image has opacity.
template <typename T, typename Out>
void SampleStraight(const PixelGrid<const T>& img, double x, double y, Out* out)
{
    const BilinearCell c = MakeCell(LimitCoordinate(x), LimitCoordinate(y));
    const int xs[4] = {c.x0, c.x0 + 1, c.x0, c.x0 + 1};
    const int ys[4] = {c.y0, c.y0, c.y0 + 1, c.y0 + 1};
    double colour[16] = {};
    double sumA = 0.0;
    const int n = img.samples;
    for (int k = 0; k < 4; ++k) {
        if (!img.Contains(xs[k], ys[k]))
            continue;  // a transparent pixel with every sample 0
        const T* p = img.At(xs[k], ys[k]);
        const double pw = c.w[k] * static_cast<double>(p[img.opacityIndex]);
        sumA += pw;
        for (int s = 0; s < n && s < 16; ++s)
            colour[s] += static_cast<double>(p[s]) * pw;
    }
    out[img.opacityIndex] = TruncateSample<Out>(sumA);
    if (sumA == 0.0)
        return;
    for (int s = 0; s < n && s < 16; ++s) {
        if (s != img.opacityIndex)
            out[s] = TruncateSample<Out>(colour[s] / sumA);
    }
}

} // namespace TWImageUtils::detail
