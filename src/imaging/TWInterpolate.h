#pragma once

// Bilinear sampling of one point of an image.
//
// Neighbours of a position (x, y): x0 = floor(x), y0 = floor(y), fx = x - x0, fy = y - y0;
// (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1) with the weights (1 - fx)(1 - fy),
// fx (1 - fy), (1 - fx) fy and fx fy. Sums are formed in double. 8-bit and 16-bit results are
// truncated toward zero; a sum that lies within 1e-6 below an integer counts as that integer,
// so floating-point error never turns an exact value (full opacity 255, a flat area) into the
// value below it. Float results are the sum as float.

#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/Vector2.h"

namespace TWInterpolate {

// Multi-channel sample for straight opacity (the opacity is the pixel's last sample).
// A neighbour outside the image counts as a transparent pixel with every sample 0. Each
// weight is multiplied by its neighbour's opacity; the result's opacity is the sum of these
// products; its colour samples are the opacity-weighted mean of the neighbours' colours, or
// are left as they were when every neighbour is transparent.
// An image without opacity is sampled by InterpolatePremultiplied.
template <typename T>
void Interpolate(const Image<T>& image, const Vector2<double>& point, Pixel<T>& result);

// Multi-channel plain bilinear sample of every sample (opacity included) with edge clamping:
// x below the image's left becomes left, otherwise x becomes min(x, right - 0.01) (likewise y);
// a neighbour beyond the last column or row is the edge pixel itself.
template <typename T>
void InterpolatePremultiplied(const Image<T>& image, const Vector2<double>& point, Pixel<T>& result);

// Single-channel sample. Neighbours outside the image read the image's outsideValue. When the
// four neighbours are equal that value is returned unchanged, without floating-point work.
template <typename T>
T Interpolate(const SingleChannelImage<T>& image, const Vector2<double>& point);

} // namespace TWInterpolate
