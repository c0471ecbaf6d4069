#pragma once

// Smaller image operations: measurements (average colour, bounding rectangles of opaque or
// non-zero pixels), per-sample arithmetic, compositing one image over another, a grey copy, an
// in-place shift, a rotated copy of a single-channel image and a checkerboard fill of fully
// transparent pixels.
//
// Images are in absolute coordinates; rectangles have exclusive right and bottom. Full values:
// 255, 32768, 1.0. The opacity sample is the one after the colour samples (opacityLast 1) or the
// first. Every operation clips the area it processes to the images involved, so nothing outside
// an image is read or written. The only state is the 8-bit compositing table, built thread-safely
// on first use. None reports progress.

#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/IntRect.h"
#include "imaging/Vector2.h"

#include <memory>

// Forward matrix (f00, f01, f10, f11), mapping (x, y) to (f00 x + f01 y, f10 x + f11 y), then
// its inverse (i00, i01, i10, i11) in the same form. No translation; the caller fills both.
struct RotationTransform {
    double f00 = 1.0, f01 = 0.0, f10 = 0.0, f11 = 1.0;
    double i00 = 1.0, i01 = 0.0, i10 = 0.0, i11 = 1.0;
};

namespace TWImageUtils {

// Average colour over rect (clipped to the image); the result's samples are set to 0 first and
// an empty area leaves them 0. Without opacity each sample is the rounded mean; with opacity the
// opacity is the rounded mean and each colour the opacity-weighted rounded mean (0 when every
// pixel is transparent). Sums in double.
void GetAverageColor(const Image<unsigned char>& image, const IntRect& rect, Pixel<unsigned char>& result);

// As GetAverageColor over area, every point wrapped into tile first (a small tile standing for a
// periodic pattern); the count is area's width × height. Integer sums (64-bit), and integer
// divisions: without opacity each sample = sum / count; with opacity the opacity is the rounded
// mean and each colour = sumC / sumA. A tile that is empty or not inside the image gives 0s.
void GetAverageColorTile(const Image<unsigned char>& image, const IntRect& tile, const IntRect& area,
                         Pixel<unsigned char>& result);

// A new grey image over the same rectangle (organisation 4, 1 channel, the source's opacity
// flag): grey = round((r + g + b) / 3), opacity copied. Null when memory runs out.
std::shared_ptr<Image<unsigned char>> QuickRGBToGray(const Image<unsigned char>& image);

// Bounding rectangle of the pixels whose opacity is not 0; (0, 0, 0, 0) when there are none.
// An image without opacity is opaque everywhere: its own rectangle.
IntRect OpaqueArea(const Image<unsigned char>& image);

// Bounding rectangle of the samples greater than 0 (negative and not-a-number samples count as
// zero); (0, 0, 0, 0) when there are none.
template <typename T>
IntRect NonzeroArea(const SingleChannelImage<T>& image);

// Each colour sample becomes trunc(v × factor), or 255 when that reaches 255 (factor >= 0).
void Brighten(Image<unsigned char>& image, double factor);

// For every pixel of rect, the result pixel composites top over bottom at the same coordinates
// (Pixel<T>::CompositeFramebuffer). Nothing for an empty rect.
template <typename T>
void CompositeFramebuffer(const IntRect& rect, const Image<T>& top, const Image<T>& bottom, Image<T>& result);

// Every sample multiplied by / increased by value (formed in double, stored in the sample type).
template <typename T>
void ImageScalarMultiply(SingleChannelImage<T>& image, double value);
template <typename T>
void ImageScalarAdd(SingleChannelImage<T>& image, double value);

// Over a's rectangle, each colour sample: result = a + trunc((b - a) t). Opacity untouched.
template <typename T>
void LerpColors(double t, const Image<T>& a, const Image<T>& b, Image<T>& result);

// A new single-channel image over the bounding box of rect's corners mapped by the forward
// matrix (floor / ceil), expanded by 3; each pixel samples the source bilinearly at the point
// mapped back by the inverse matrix (outsideValue 0 beyond the source).
template <typename T>
std::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(const RotationTransform& transform, const IntRect& rect,
                                                         const SingleChannelImage<T>& image);

// Marks fully transparent pixels (opacity exactly 0) with cells 3 pixels wide and 5 high chosen
// by absolute coordinates: RGB magenta / green / black, CMYK likewise with full black ink in the
// coloured cells, other spaces full / full / 0. Opacity stays 0. Nothing without opacity.
template <typename T>
void CheckerboardInTransparentAreas(Image<T>& image);

// Moves the content by offset within the image's own rectangle; pixels not covered by the moved
// content keep their values. Nothing when the offset is (0, 0) or moves the content out.
template <typename T>
void ShiftImageData(Image<T>& image, const Vector2<int>& offset);

} // namespace TWImageUtils
