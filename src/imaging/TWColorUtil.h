#pragma once
// Colour-model conversions on single colours and on pixels of float images.
//
// Scales: RGB, HSB, HSL, CMYK and XYZ components are 0..1; the hue of HSB and HSL is a
// fraction of the full turn (0..1); L* is 0..100; a*, b*, u*, v* and the chroma of LCH are
// unbounded; the hue of LCH is in radians, 0..2π.
//
// The templates exist for float and double with one algorithm: the float forms compute in
// single precision with their constants rounded to single precision (1/3 is 0.33333334f), the
// tiny-value tests (1e-7) are made in double. Outputs must not share storage with inputs.
// Every function is stateless and may run on any number of threads at once.
//
// clamp(v) below limits v to 0..1.
//
// In the pixel functions the colour samples are the pixel's colour channels in order (after the
// opacity sample when the opacity comes first); a pixel with fewer colour channels than a
// function reads is only read and written in the channels it has.
#include "imaging/Pixel.h"

namespace TWColorUtil {

// Linear RGB to XYZ with the ITU-R BT.709 / D65 matrix (no transfer function); each result
// clamped. RGB white gives (0.950456, 1, 1): Z is clamped from 1.088754.
template <typename T> void RGBtoXYZ(const T rgb[3], T xyz[3]);
template <typename T> void RGBtoXYZ(const T* r, const T* g, const T* b, T* x, T* y, T* z);
// XYZ to linear RGB with the inverse matrix; each result clamped.
template <typename T> void XYZtoRGB(const T xyz[3], T rgb[3]);
template <typename T> void XYZtoRGB(const T* x, const T* y, const T* z, T* r, T* g, T* b);

// RGB to hue, saturation, brightness. Grey (max - min < 1e-7) has hue 0; black (max <= 1e-7)
// has saturation 0. Red is hue 0, blue 2/3.
template <typename T> void RGBtoHSB(const T rgb[3], T hsb[3]);
template <typename T> void RGBtoHSB(const T* r, const T* g, const T* b, T* h, T* s, T* v);
// Hue, saturation, brightness to RGB. A hue of exactly 1 counts as 0; a hue whose sector
// (h × 6 truncated toward zero) is outside 0..5 writes nothing, so the output keeps its values.
template <typename T> void HSBtoRGB(const T hsb[3], T rgb[3]);
template <typename T> void HSBtoRGB(const T* h, const T* s, const T* v, T* r, T* g, T* b);

// RGB to hue, saturation, lightness (all clamped); grey gives hue and saturation 0.
template <typename T> void RGBtoHSL(const T rgb[3], T hsl[3]);
// Hue, saturation, lightness to RGB (each clamped); saturation below 1e-7 gives r = g = b = l.
template <typename T> void HSLtoRGB(const T hsl[3], T rgb[3]);
// One component of HSLtoRGB for the hue offset t (brought into 0..1 by one turn at most).
template <typename T> T RGBValue(T p, T q, T t);

// sRGB-encoded RGB to XYZ: each component is decoded per IEC 61966-2-1 (linear segment up to
// and including 0.04045), then multiplied by the matrix m; each result clamped.
template <typename T> void sRGBtoXYZ(const T rgb[3], T xyz[3], const T m[3][3]);
// XYZ through the matrix m to linear RGB (not clamped), then sRGB-encoded (linear segment below
// 0.0031308); each result clamped.
template <typename T> void XYZtosRGB(const T xyz[3], T rgb[3], const T m[3][3]);
// XYZ to L*a*b* relative to the white point w, with the rounded CIE constants ε = 0.008856 and
// κ = 903.3; L* is limited to 0..100.
template <typename T> void XYZtoLab(const T xyz[3], T lab[3], const T w[3]);
// L*a*b* to XYZ relative to the white point w; each result clamped.
template <typename T> void LabtoXYZ(const T lab[3], T xyz[3], const T w[3]);
// sRGB to L*a*b* through XYZ adapted to D50 (Bradford), NOT normalised by the D50 white: sRGB
// white becomes L* 100, a* ≈ -6.036, b* ≈ 12.406. LabtoRGB is the inverse.
template <typename T> void RGBtoLab(const T rgb[3], T lab[3]);
template <typename T> void LabtoRGB(const T lab[3], T rgb[3]);

// CIE L*u*v* with the white X = Y = Z = 1 (double only). RGBtoLuv and LuvtoRGB take linear RGB
// through the D65 matrices. Black (X + 15 Y + 3 Z = 0) gives u* = v* = 0; inputs on which the
// inverse formulas divide by zero (L* = 0, or u* or v* at the white's chromaticity limit) give
// finite, clamped values (X and Z 0 where they cannot be determined).
void XYZtoLuv(const double xyz[3], double luv[3]);
void LuvtoXYZ(const double luv[3], double xyz[3]);
void RGBtoLuv(const double rgb[3], double luv[3]);
void LuvtoRGB(const double luv[3], double rgb[3]);

// Polar form of L*a*b* (double only): chroma √(a² + b²) and hue atan2(b, a) in 0..2π
// (never negative, strictly below 2π).
void LabtoLCH(const double lab[3], double lch[3]);
void LCHtoLab(const double lch[3], double lab[3]);

// Simple CMYK (double only), ink amounts 0..1. Black gives c = m = y = 0 and k = 1.
void RGBtoCMYK(const double rgb[3], double cmyk[4]);
void CMYKtoRGB(const double cmyk[4], double rgb[3]);

// --- pixels -------------------------------------------------------------------------------

// Black or white, whichever stands out against the source (colour samples 0..255): with
// V = max(c0, min(c1, c2)) the result's three colour samples become 0 when V > 127, else 255.
// The result's opacity is not touched.
void NoticeableContrast(const Pixel<double>& source, Pixel<double>& result);
// The result's three colour samples become 255 minus the source's; opacity is not touched.
void InvertPixel(const Pixel<double>& source, Pixel<double>& result);
// Sets the opacity sample (when the pixel has one) to full: 255 (8-bit), 32768 (16-bit).
void ForceOpaque(Pixel<unsigned char>& pixel);
void ForceOpaque(Pixel<unsigned short>& pixel);
// Brightness by the pixel's colour-space code: RGB (0) 0.299 R + 0.587 G + 0.114 B in single
// precision; HSB (1) the third colour sample; CMYK (2) (0.299 c + 0.587 m + 0.114 y) × k;
// Lab (3) the first colour sample; Gray (4) and 500 the pixel's first sample; otherwise 0.
float CalculateBrightness(const Pixel<float>& pixel);
// Multiplies the brightness samples of the source by factor (each product in double, stored as
// float) into the same positions of the result: RGB all three colour samples, HSB the third,
// CMYK all four, Lab the first, Gray (4) and 500 the first sample; other codes nothing. Samples
// that are not scaled are left as they are in the result (not copied from the source).
void ScaleBrightness(double factor, const Pixel<float>& source, Pixel<float>& result);

} // namespace TWColorUtil
