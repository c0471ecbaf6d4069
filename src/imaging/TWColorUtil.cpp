/*
 * Implements the TWColorUtil colour conversions. Linear RGB and XYZ use fixed D65 matrices, and
 * HSB and HSL are built on one shared hue helper. sRGB, XYZ and L*a*b* take a caller-supplied
 * matrix and white point, and L*u*v*, LCH and CMYK work on double only. After these come per-pixel
 * helpers for contrast, inversion, opacity and brightness, chosen by the pixel's colour-space
 * code. The composite conversions chain two steps: RGBtoLab runs sRGBtoXYZ then XYZtoLab, LabtoRGB
 * runs the reverse, and RGBtoLuv and LuvtoRGB go through the D65 XYZ functions. Most results pass
 * through clamp01, but a*, b*, u*, v*, LCH, HSB and CMYK outputs are not clamped.
 */
#include "imaging/TWColorUtil.h"

#include "imaging/NumericUtils.h"

#include <algorithm>
#include <cmath>

namespace TWColorUtil {

namespace {

template <typename T> inline T clamp01(T v)
{
    // NaN stays out of the result: a colour component is always a finite number.
    if (!(v > T(0)))
        return T(0);
    return v > T(1) ? T(1) : v;
}

// std::max and std::min return the first argument unless the comparison picks the second, so with
// a NaN the result depends on its position: max3(NaN, 0, 1) is NaN, while max3(0, 1, NaN) is 1.
template <typename T> inline T max3(T a, T b, T c) { return std::max(a, std::max(b, c)); }
template <typename T> inline T min3(T a, T b, T c) { return std::min(a, std::min(b, c)); }

// The rounded CIE constants, not the exact 216/24389 and 24389/27.
constexpr double kEpsilon = 0.008856;
constexpr double kKappa = 903.3;
// kKappa × kEpsilon = 903.3 × 0.008856 = 7.9996248: the L* at which the linear branch and the cube
// branch meet.
constexpr double kKappaEpsilon = 7.9996248;

// The Y row of toXYZ sums to exactly 1.000000, so linear white (1, 1, 1) gives Y = 1; the X row
// sums to 0.950456. toRGB is the matrix for the opposite direction.
template <typename T> struct D65 {
    static constexpr T toXYZ[3][3] = {{T(0.412453), T(0.357580), T(0.180423)},
                                      {T(0.212671), T(0.715160), T(0.072169)},
                                      {T(0.019334), T(0.119193), T(0.950227)}};
    static constexpr T toRGB[3][3] = {{T(3.240479), T(-1.537150), T(-0.498535)},
                                      {T(-0.969256), T(1.875991), T(0.041556)},
                                      {T(0.055648), T(-0.204043), T(1.057311)}};
};

template <typename T> inline T cube(T v) { return v * v * v; }

// The hue of HSB and HSL from the maximum v and the spread d (> 0): a fraction of the turn.
template <typename T> inline T hueFromRGB(T r, T g, T b, T v, T d)
{
    // When two channels tie for the maximum, red wins over green and green over blue. Example:
    // r=1, g=0.5, b=0 gives v=1, d=1 and h = 0.5/6 ≈ 0.0833; r=1, g=0, b=0.5 gives −0.0833, which
    // is wrapped to 0.9167.
    T h;
    if (r == v)
        h = (g - b) / d;
    else if (g == v)
        h = (b - r) / d + T(2);
    else
        h = (r - g) / d + T(4);
    h = h / T(6);
    if (h < T(0))
        h += T(1);
    return h;
}

} // namespace

// --- linear RGB and XYZ ------------------------------------------------------------------

template <typename T> void RGBtoXYZ(const T* r, const T* g, const T* b, T* x, T* y, T* z)
{
    const auto& m = D65<T>::toXYZ;
    *x = clamp01(m[0][0] * *r + m[0][1] * *g + m[0][2] * *b);
    *y = clamp01(m[1][0] * *r + m[1][1] * *g + m[1][2] * *b);
    *z = clamp01(m[2][0] * *r + m[2][1] * *g + m[2][2] * *b);
}

template <typename T> void RGBtoXYZ(const T rgb[3], T xyz[3])
{
    RGBtoXYZ(&rgb[0], &rgb[1], &rgb[2], &xyz[0], &xyz[1], &xyz[2]);
}

template <typename T> void XYZtoRGB(const T* x, const T* y, const T* z, T* r, T* g, T* b)
{
    const auto& m = D65<T>::toRGB;
    *r = clamp01(m[0][0] * *x + m[0][1] * *y + m[0][2] * *z);
    *g = clamp01(m[1][0] * *x + m[1][1] * *y + m[1][2] * *z);
    *b = clamp01(m[2][0] * *x + m[2][1] * *y + m[2][2] * *z);
}

template <typename T> void XYZtoRGB(const T xyz[3], T rgb[3])
{
    XYZtoRGB(&xyz[0], &xyz[1], &xyz[2], &rgb[0], &rgb[1], &rgb[2]);
}

// --- HSB --------------------------------------------------------------------------------

template <typename T> void RGBtoHSB(const T* r, const T* g, const T* b, T* h, T* s, T* v)
{
    // The 1e-7 tests compare in double. Black (mx = 0) gets s = 0 instead of 0/0, and grey (d <
    // 1e-7) gets h = 0; v is mx as it stands, unclamped.
    const T mx = max3(*r, *g, *b);
    const T d = mx - min3(*r, *g, *b);
    *v = mx;
    *s = mx > 1e-7 ? d / mx : T(0);
    *h = d < 1e-7 ? T(0) : hueFromRGB(*r, *g, *b, mx, d);
}

template <typename T> void RGBtoHSB(const T rgb[3], T hsb[3])
{
    RGBtoHSB(&rgb[0], &rgb[1], &rgb[2], &hsb[0], &hsb[1], &hsb[2]);
}

template <typename T> void HSBtoRGB(const T* hp, const T* sp, const T* vp, T* r, T* g, T* b)
{
    T h = *hp;
    const T s = *sp, v = *vp;
    // Without this, a hue of exactly 1 gives h6 = 6, fails the range test below and writes
    // nothing; mapped to 0, it lands in sector 0.
    if (h == T(1))
        h = T(0);
    const T h6 = h * T(6);
    // Out-of-range hues (and NaN) fall outside the six sectors and write nothing.
    if (!(h6 > T(-1) && h6 < T(6)))
        return;
    // Example h=0.25, s=1, v=1: h6=1.5, i=1, f=0.5, p=0, q=0.5, t=0.5, so sector 1 writes (0.5, 1,
    // 0).
    const int i = static_cast<int>(h6);
    const T f = h6 - T(i);
    const T p = (T(1) - s) * v;
    const T q = (T(1) - f * s) * v;
    const T t = (T(1) - (T(1) - f) * s) * v;
    switch (i) {
    case 0: *r = v; *g = t; *b = p; break;
    case 1: *r = q; *g = v; *b = p; break;
    case 2: *r = p; *g = v; *b = t; break;
    case 3: *r = p; *g = q; *b = v; break;
    case 4: *r = t; *g = p; *b = v; break;
    case 5: *r = v; *g = p; *b = q; break;
    default: break;
    }
}

template <typename T> void HSBtoRGB(const T hsb[3], T rgb[3])
{
    HSBtoRGB(&hsb[0], &hsb[1], &hsb[2], &rgb[0], &rgb[1], &rgb[2]);
}

// --- HSL --------------------------------------------------------------------------------

template <typename T> void RGBtoHSL(const T rgb[3], T hsl[3])
{
    const T r = rgb[0], g = rgb[1], b = rgb[2];
    const T mx = max3(r, g, b);
    const T mn = min3(r, g, b);
    // l is clamped before it chooses the saturation denominator below. Example: pure red (1, 0, 0)
    // gives mx=1, mn=0, l=0.5, d=1; since l < 0.5 fails, s = 1/(2 − 1) = 1 and h = 0.
    const T l = clamp01((mx + mn) / T(2));
    const T d = mx - mn;
    hsl[2] = l;
    // A near-grey pixel returns hue 0 and saturation 0 before any division by d can occur.
    if (d < 1e-7) {
        hsl[0] = T(0);
        hsl[1] = T(0);
        return;
    }
    hsl[1] = l < T(0.5) ? clamp01(d / (mx + mn)) : clamp01(d / (T(2) - mx - mn));
    hsl[0] = clamp01(hueFromRGB(r, g, b, mx, d));
}

template <typename T> T RGBValue(T p, T q, T t)
{
    // One wrap in each direction brings any t in (−1, 2) into 0..1. Then, from 0 upward: p to q
    // rising below 1/6, q up to 1/2, falling back to p up to 2/3, and p after that. Example: p=0,
    // q=1, t=0.1 gives 6 × 0.1 = 0.6.
    if (t < T(0))
        t += T(1);
    if (t > T(1))
        t -= T(1);
    if (T(6) * t < T(1))
        return p + (q - p) * T(6) * t;
    if (T(2) * t < T(1))
        return q;
    if (T(3) * t < T(2))
        return p + (q - p) * (T(2.0 / 3.0) - t) * T(6);
    return p;
}

template <typename T> void HSLtoRGB(const T hsl[3], T rgb[3])
{
    const T h = hsl[0], s = hsl[1], l = hsl[2];
    // At grey saturation, the unclamped l is copied into all three channels.
    if (s < 1e-7) {
        rgb[0] = rgb[1] = rgb[2] = l;
        return;
    }
    // Example h=0, s=1, l=0.5: q = 0.5 + 1 − 0.5 = 1 and p = 0. Red uses t=1/3, where 2t < 1,
    // giving q = 1; green uses t=0, giving 0.
    const T q = l < T(0.5) ? l * (T(1) + s) : l + s - l * s;
    const T p = T(2) * l - q;
    const T third = T(1.0 / 3.0);
    rgb[0] = clamp01(RGBValue(p, q, h + third));
    rgb[1] = clamp01(RGBValue(p, q, h));
    rgb[2] = clamp01(RGBValue(p, q, h - third));
}

// --- sRGB, XYZ and L*a*b* -----------------------------------------------------------------

template <typename T> void sRGBtoXYZ(const T rgb[3], T xyz[3], const T m[3][3])
{
    T lin[3];
    for (int i = 0; i < 3; ++i) {
        const T c = rgb[i];
        // Decodes the sRGB transfer curve: linear below 0.04045, a 2.4 power above. Example: 0.5
        // gives (0.555/1.055)^2.4 ≈ 0.214. Negative inputs stay negative here and are only clamped
        // after the matrix.
        lin[i] = c <= T(0.04045) ? c / T(12.92) : std::pow((c + T(0.055)) / T(1.055), T(2.4));
    }
    for (int i = 0; i < 3; ++i)
        xyz[i] = clamp01(m[i][0] * lin[0] + m[i][1] * lin[1] + m[i][2] * lin[2]);
}

template <typename T> void XYZtosRGB(const T xyz[3], T rgb[3], const T m[3][3])
{
    for (int i = 0; i < 3; ++i) {
        const T v = m[i][0] * xyz[0] + m[i][1] * xyz[1] + m[i][2] * xyz[2];
        // The matrix is applied before the encoding. Values below 0.0031308, negatives included,
        // take the linear branch, so pow only ever sees a positive base.
        const T encoded = v < T(0.0031308) ? T(12.92) * v
                                           : T(1.055) * std::pow(v, T(1.0 / 2.4)) - T(0.055);
        rgb[i] = clamp01(encoded);
    }
}

template <typename T> void XYZtoLab(const T xyz[3], T lab[3], const T w[3])
{
    auto f = [](T t) {
        // At t = kEpsilon both branches give about 0.2069: cbrt(0.008856), and (7.9996 + 16)/116.
        return t > T(kEpsilon) ? std::cbrt(t) : (T(kKappa) * t + T(16)) / T(116);
    };
    const T fx = f(xyz[0] / w[0]);
    const T fy = f(xyz[1] / w[1]);
    const T fz = f(xyz[2] / w[2]);
    // Only L* is clamped, to 0..100; a* and b* are left unbounded. Example: Y = w[1] gives fy = 1
    // and L* = 100.
    lab[0] = std::clamp(T(116) * fy - T(16), T(0), T(100));
    lab[1] = T(500) * (fx - fy);
    lab[2] = T(200) * (fy - fz);
}

template <typename T> void LabtoXYZ(const T lab[3], T xyz[3], const T w[3])
{
    const T L = lab[0];
    // Example L=50: (66/116)³ ≈ 0.569³ ≈ 0.1842. Below 7.9996248 the linear inverse L/kKappa is
    // used instead, and fy is then rebuilt from yr rather than taken from L directly.
    const T yr = L > T(kKappaEpsilon) ? cube((L + T(16)) / T(116)) : L / T(kKappa);
    const T fy = yr > T(kEpsilon) ? (L + T(16)) / T(116) : (T(kKappa) * yr + T(16)) / T(116);
    const T fx = fy + lab[1] / T(500);
    const T fz = fy - lab[2] / T(200);
    const T fx3 = cube(fx);
    const T fz3 = cube(fz);
    const T xr = fx3 > T(kEpsilon) ? fx3 : (T(116) * fx - T(16)) / T(kKappa);
    const T zr = fz3 > T(kEpsilon) ? fz3 : (T(116) * fz - T(16)) / T(kKappa);
    xyz[0] = clamp01(xr * w[0]);
    xyz[1] = clamp01(yr * w[1]);
    xyz[2] = clamp01(zr * w[2]);
}

// The white point of all ones means the XYZ values enter XYZtoLab unscaled. The Y row of the
// matrix sums to 1.0000, so sRGB white (1, 1, 1) gives L* = 100.
template <typename T> void RGBtoLab(const T rgb[3], T lab[3])
{
    // Linear sRGB to XYZ adapted to D50 (Bradford).
    static constexpr T cvt_mat[3][3] = {{T(0.4360747), T(0.3850649), T(0.1430804)},
                                        {T(0.2225045), T(0.7168786), T(0.0606169)},
                                        {T(0.0139322), T(0.0971045), T(0.7141733)}};
    static constexpr T white_point_none[3] = {T(1), T(1), T(1)};
    T xyz[3];
    sRGBtoXYZ(rgb, xyz, cvt_mat);
    XYZtoLab(xyz, lab, white_point_none);
}

template <typename T> void LabtoRGB(const T lab[3], T rgb[3])
{
    static constexpr T cvt_mat[3][3] = {{T(3.1338561), T(-1.6168667), T(-0.4906146)},
                                        {T(-0.9787684), T(1.9161415), T(0.0334540)},
                                        {T(0.0719453), T(-0.2289914), T(1.4052427)}};
    static constexpr T white_point_none[3] = {T(1), T(1), T(1)};
    T xyz[3];
    // The XYZ values are clamped to 0..1 inside LabtoXYZ before the matrix and the sRGB encoding
    // are applied.
    LabtoXYZ(lab, xyz, white_point_none);
    XYZtosRGB(xyz, rgb, cvt_mat);
}

// --- L*u*v* -----------------------------------------------------------------------------

void XYZtoLuv(const double xyz[3], double luv[3])
{
    const double X = xyz[0], Y = xyz[1], Z = xyz[2];
    // Y is taken relative to a white of Y = 1, since no white point is passed: Y=1 gives L = 116 −
    // 16 = 100. The reference terms 4/19 and 9/19 are what X=Y=Z gives (d = 1 + 15 + 3 = 19), so
    // such a colour gets u* = v* = 0.
    const double L = Y > kEpsilon ? 116.0 * std::cbrt(Y) - 16.0 : kKappa * Y;
    const double d = X + 15.0 * Y + 3.0 * Z;
    luv[0] = L;
    // The negated test also catches a NaN in d.
    if (!(d > 0.0)) {
        // Black: the chromaticity is undefined; L* is 0, so u* and v* are 0 as well.
        luv[1] = 0.0;
        luv[2] = 0.0;
        return;
    }
    luv[1] = 13.0 * L * (4.0 * X / d - 4.0 / 19.0);
    luv[2] = 13.0 * L * (9.0 * Y / d - 9.0 / 19.0);
}

void RGBtoLuv(const double rgb[3], double luv[3])
{
    double xyz[3];
    RGBtoXYZ(rgb, xyz);
    XYZtoLuv(xyz, luv);
}

void LuvtoXYZ(const double luv[3], double xyz[3])
{
    const double L = luv[0], u = luv[1], v = luv[2];
    // Example L=100, u=v=0: Y=1, du ≈ 273.68, dv ≈ 615.79, a = (19 − 1)/3 = 6, den ≈ 6.333 and X =
    // (1.333 + 5)/6.333 = 1; Z = 6 − 5 = 1, so the result is (1, 1, 1).
    const double Y = clamp01(L >= kKappaEpsilon ? cube((L + 16.0) / 116.0) : L / kKappa);
    xyz[1] = Y;
    const double du = u + 13.0 * L * (4.0 / 19.0);
    const double dv = v + 13.0 * L * (9.0 / 19.0);
    if (!(Y > 0.0) || du == 0.0 || dv == 0.0) {
        // Black, or a chromaticity at the limit where the formulas divide by zero: X and Z
        // cannot be determined and are 0.
        xyz[0] = 0.0;
        xyz[2] = 0.0;
        return;
    }
    const double a = (52.0 * L / du - 1.0) / 3.0;
    const double den = a + 1.0 / 3.0;
    const double X = den != 0.0 ? clamp01((Y * (39.0 * L / dv - 5.0) + 5.0 * Y) / den) : 0.0;
    xyz[0] = X;
    xyz[2] = clamp01(a * X - 5.0 * Y);
}

void LuvtoRGB(const double luv[3], double rgb[3])
{
    double xyz[3];
    LuvtoXYZ(luv, xyz);
    XYZtoRGB(xyz, rgb);
}

// --- LCH --------------------------------------------------------------------------------

void LabtoLCH(const double lab[3], double lch[3])
{
    // atan2 gives radians in (−π, π]. Example: lab (50, 0, −10) gives C = 10 and atan2 = −π/2,
    // which wraps to about 4.712.
    const double twoPi = 6.283185308;
    lch[0] = lab[0];
    lch[1] = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    // Never negative and strictly below 2π.
    lch[2] = Positive_Mod(std::atan2(lab[2], lab[1]), twoPi);
}

void LCHtoLab(const double lch[3], double lab[3])
{
    const double C = lch[1], H = lch[2];
    // C/√(tan²H + 1) is C·|cos H|, and s1 gives it the sign of cos H. b takes its magnitude from
    // C² − a² and is negative above π. Example: H = π/4, C = 10 gives t ≈ 1 and a ≈ b ≈ 7.071.
    const double s1 = (H <= 1.570796327 || H >= 4.712388981) ? 1.0 : -1.0;
    const double t = std::tan(H);
    const double a = s1 * C / std::sqrt(t * t + 1.0);
    // Rounding can make a² exceed C² by an ulp: no square root of a negative number.
    double b = std::sqrt(std::max(0.0, C * C - a * a));
    if (H > 3.141592654)
        b = -b;
    lab[0] = lch[0];
    lab[1] = a;
    lab[2] = b;
}

// --- CMYK -------------------------------------------------------------------------------

void RGBtoCMYK(const double rgb[3], double cmyk[4])
{
    // k is 1 minus the largest channel. Example rgb (1, 0.5, 0): k=0, rest=1, giving c=0, m=0.5,
    // y=1. No output is clamped.
    const double k = min3(1.0 - rgb[0], 1.0 - rgb[1], 1.0 - rgb[2]);
    const double rest = 1.0 - k;
    cmyk[3] = k;
    if (!(rest > 0.0)) {
        // Black is all key: no coloured ink.
        cmyk[0] = cmyk[1] = cmyk[2] = 0.0;
        return;
    }
    cmyk[0] = (1.0 - rgb[0] - k) / rest;
    cmyk[1] = (1.0 - rgb[1] - k) / rest;
    cmyk[2] = (1.0 - rgb[2] - k) / rest;
}

void CMYKtoRGB(const double cmyk[4], double rgb[3])
{
    const double k = cmyk[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = 1.0 - clamp01(cmyk[i] * (1.0 - k) + k);
}

// --- pixels -------------------------------------------------------------------------------

namespace {
// These codes are compared with organization.colorSpace in the brightness functions below; any
// other code gives brightness 0 or leaves the result unchanged.
constexpr int32_t kCodeRGB = 0, kCodeHSB = 1, kCodeCMYK = 2, kCodeLab = 3, kCodeGray = 4;
// A grey variant the host uses beside 4: its brightness is the first sample as well.
constexpr int32_t kCodeGrayAlternative = 500;
} // namespace

void NoticeableContrast(const Pixel<double>& source, Pixel<double>& result)
{
    // The 127 threshold treats samples as 0..255. With three or more channels V = max(c0, min(c1,
    // c2)): (200, 10, 50) gives 200, so the result is black. With no colour channel, result is
    // untouched, and only the first three colour channels are written.
    const int n = std::min(3, source.ColorChannels());
    if (n <= 0)
        return;
    double V = source.Color(0);
    if (n >= 3)
        V = std::max(source.Color(0), std::min(source.Color(1), source.Color(2)));
    const double value = V > 127 ? 0.0 : 255.0;
    for (int i = 0; i < std::min(3, result.ColorChannels()); ++i)
        result.Color(i) = value;
}

void InvertPixel(const Pixel<double>& source, Pixel<double>& result)
{
    // Samples are taken as 0..255. Only the first three colour channels, as far as both pixels
    // have them, are written; opacity and further channels keep their values.
    const int n = std::min({3, source.ColorChannels(), result.ColorChannels()});
    for (int i = 0; i < n; ++i)
        result.Color(i) = 255.0 - source.Color(i);
}

void ForceOpaque(Pixel<unsigned char>& pixel)
{
    // A pixel without an opacity sample is left unchanged.
    if (pixel.HasOpacity())
        pixel.Opacity() = SampleRange<unsigned char>::White;
}

void ForceOpaque(Pixel<unsigned short>& pixel)
{
    if (pixel.HasOpacity())
        pixel.Opacity() = SampleRange<unsigned short>::White;
}

float CalculateBrightness(const Pixel<float>& p)
{
    // The weights 0.299, 0.587 and 0.114 sum to 1, so equal RGB channels give that value back. For
    // CMYK the same weighting of the first three channels is multiplied by the fourth. Grey reads
    // samples[0] directly, with no channel-count check.
    const int n = p.ColorChannels();
    switch (p.organization.colorSpace) {
    case kCodeRGB:
        if (n < 3)
            return 0.0f;
        return 0.299f * p.Color(0) + 0.587f * p.Color(1) + 0.114f * p.Color(2);
    case kCodeHSB:
        return n >= 3 ? p.Color(2) : 0.0f;
    case kCodeCMYK:
        if (n < 4)
            return 0.0f;
        return (0.299f * p.Color(0) + 0.587f * p.Color(1) + 0.114f * p.Color(2)) * p.Color(3);
    case kCodeLab:
        return n >= 1 ? p.Color(0) : 0.0f;
    case kCodeGray:
    case kCodeGrayAlternative:
        return p.samples[0];
    default:
        return 0.0f;
    }
}

void ScaleBrightness(double factor, const Pixel<float>& source, Pixel<float>& result)
{
    // The product is formed in double and narrowed to float, unclamped. HSB scales only channel 2
    // and Lab only L; RGB scales up to three channels and CMYK up to four. The case is picked from
    // the source's colour space, and result channels not named keep their values.
    auto scaleColor = [&](int i) { result.Color(i) = static_cast<float>(factor * source.Color(i)); };
    const int n = std::min(source.ColorChannels(), result.ColorChannels());
    switch (source.organization.colorSpace) {
    case kCodeRGB:
        for (int i = 0; i < std::min(3, n); ++i)
            scaleColor(i);
        break;
    case kCodeHSB:
        if (n >= 3)
            scaleColor(2);
        break;
    case kCodeCMYK:
        for (int i = 0; i < std::min(4, n); ++i)
            scaleColor(i);
        break;
    case kCodeLab:
        if (n >= 1)
            scaleColor(0);
        break;
    case kCodeGray:
    case kCodeGrayAlternative:
        result.samples[0] = static_cast<float>(factor * source.samples[0]);
        break;
    default:
        break;
    }
}

// --- instantiations -----------------------------------------------------------------------

#define TW_COLORUTIL_INSTANTIATE(T)                                                            \
    template void RGBtoXYZ<T>(const T[3], T[3]);                                               \
    template void RGBtoXYZ<T>(const T*, const T*, const T*, T*, T*, T*);                       \
    template void XYZtoRGB<T>(const T[3], T[3]);                                               \
    template void XYZtoRGB<T>(const T*, const T*, const T*, T*, T*, T*);                       \
    template void RGBtoHSB<T>(const T[3], T[3]);                                               \
    template void RGBtoHSB<T>(const T*, const T*, const T*, T*, T*, T*);                       \
    template void HSBtoRGB<T>(const T[3], T[3]);                                               \
    template void HSBtoRGB<T>(const T*, const T*, const T*, T*, T*, T*);                       \
    template void RGBtoHSL<T>(const T[3], T[3]);                                               \
    template void HSLtoRGB<T>(const T[3], T[3]);                                               \
    template T RGBValue<T>(T, T, T);                                                           \
    template void sRGBtoXYZ<T>(const T[3], T[3], const T[3][3]);                               \
    template void XYZtosRGB<T>(const T[3], T[3], const T[3][3]);                               \
    template void XYZtoLab<T>(const T[3], T[3], const T[3]);                                   \
    template void LabtoXYZ<T>(const T[3], T[3], const T[3]);                                   \
    template void RGBtoLab<T>(const T[3], T[3]);                                               \
    template void LabtoRGB<T>(const T[3], T[3]);

// The templates are defined only in this file, so other files can use them for float and double
// only. The L*u*v*, LCH and CMYK functions exist for double alone.
TW_COLORUTIL_INSTANTIATE(float)
TW_COLORUTIL_INSTANTIATE(double)

#undef TW_COLORUTIL_INSTANTIATE

} // namespace TWColorUtil
