/*
 * Implements TWColor. Its built-in conversion passes through an 8-bit RGB intermediate and then
 * gives the process-wide hook the last word. Accessors, pixel writers and the text form all reach
 * other spaces through ConvertComponents and keep only the low byte of each result.
 * Component-range clamping, percentage helpers and a contrast colour complete the class.
 */
#include "imaging/qt/TWColor.h"

#include "imaging/TWColorUtil.h"

#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Used by the default constructor, and therefore also by Sanitize when it resets a colour with an
// unknown code.
constexpr short kDefaultGrey = 192;

// Treats the codes from 0 up to Gray as the known spaces. The unsigned cast turns a negative code
// into a large value, so it fails the test like any code above Gray.
inline bool isKnownSpace(ColorSpace space)
{
    return static_cast<std::uint32_t>(space) <= static_cast<std::uint32_t>(ColorSpaceGray);
}

// Wraps rather than clamps: -1 gives 255 and 256 gives 0.
inline unsigned char lowByte(short v) { return static_cast<unsigned char>(v & 0xFF); }

inline int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Rounds a value of 0..1 to 0..scale.
inline short toScale(double unit, int scale)
{
    // Negative input and NaN both give 0. Otherwise the value is rounded half up and capped, so
    // 0.5 at scale 255 gives floor(128.0) = 128 and 1.2 gives 255.
    if (!(unit > 0.0))
        return 0;
    return static_cast<short>(std::min<double>(std::floor(unit * scale + 0.5), scale));
}

// Any known space to RGB in the unit range.
void toUnitRGB(ColorSpace from, const short* in, double rgb[3])
{
    switch (from) {
    case ColorSpaceHSB: {
        // Wraps the hue into 0..359 even when it is negative: -30 gives ((-30 % 360) + 360) % 360
        // = 330.
        const int hue = ((in[0] % 360) + 360) % 360;
        const double hsb[3] = {hue / 360.0, clampInt(in[1], 0, 255) / 255.0,
                               clampInt(in[2], 0, 255) / 255.0};
        TWColorUtil::HSBtoRGB(hsb, rgb);
        break;
    }
    case ColorSpaceCMYK: {
        double cmyk[4];
        for (int i = 0; i < 4; ++i)
            cmyk[i] = 1.0 - clampInt(in[i], 0, 255) / 255.0;
        TWColorUtil::CMYKtoRGB(cmyk, rgb);
        break;
    }
    case ColorSpaceLab: {
        // L* 255 maps to 100; a* and b* 0 map to -128 and 255 maps to 127.
        const double lab[3] = {clampInt(in[0], 0, 255) * 100.0 / 255.0,
                               clampInt(in[1], 0, 255) - 128.0, clampInt(in[2], 0, 255) - 128.0};
        TWColorUtil::LabtoRGB(lab, rgb);
        break;
    }
    case ColorSpaceGray:
        rgb[0] = rgb[1] = rgb[2] = clampInt(in[0], 0, 255) / 255.0;
        break;
    default:
        for (int i = 0; i < 3; ++i)
            rgb[i] = clampInt(in[i], 0, 255) / 255.0;
        break;
    }
}

} // namespace

// --- conversion -------------------------------------------------------------------------

void TWColor::DefaultConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    // Copies all four components, including the carried-along ones, unchanged.
    if (from == to || !isKnownSpace(from) || !isKnownSpace(to)) {
        std::copy(in, in + 4, out);
        return;
    }
    // 8-bit RGB of the source: RGB itself is only clamped, so RGB to Gray is exact integer maths.
    short rgb8[3];
    double rgb[3];
    // An RGB source is only clamped and never taken through doubles, so 200 stays exactly 200 on
    // its way to Gray.
    if (from == ColorSpaceRGB) {
        for (int i = 0; i < 3; ++i) {
            rgb8[i] = static_cast<short>(clampInt(in[i], 0, 255));
            rgb[i] = rgb8[i] / 255.0;
        }
    } else {
        toUnitRGB(from, in, rgb);
        for (int i = 0; i < 3; ++i)
            rgb8[i] = toScale(rgb[i], 255);
    }

    switch (to) {
    case ColorSpaceRGB:
        out[0] = rgb8[0];
        out[1] = rgb8[1];
        out[2] = rgb8[2];
        out[3] = 0;
        break;
    case ColorSpaceGray: {
        // Rounds the mean: (10 + 20 + 31 + 1) / 3 = 20, and three 255s give 766 / 3 = 255.
        const short grey = static_cast<short>((rgb8[0] + rgb8[1] + rgb8[2] + 1) / 3);
        std::fill(out, out + 4, grey);
        break;
    }
    case ColorSpaceHSB: {
        double hsb[3];
        TWColorUtil::RGBtoHSB(rgb, hsb);
        // A hue fraction close to 1 rounds to 360; the modulo turns that into 0.
        out[0] = static_cast<short>(toScale(hsb[0], 360) % 360);
        out[1] = toScale(hsb[1], 255);
        out[2] = toScale(hsb[2], 255);
        out[3] = 0;
        break;
    }
    case ColorSpaceCMYK: {
        double cmyk[4];
        TWColorUtil::RGBtoCMYK(rgb, cmyk);
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<short>(255 - toScale(cmyk[i], 255));
        break;
    }
    case ColorSpaceLab: {
        double lab[3];
        TWColorUtil::RGBtoLab(rgb, lab);
        out[0] = toScale(lab[0] / 100.0, 255);
        // Rounds half up before the offset: a* = -12.4 gives floor(-11.9) = -12, stored as 116.
        out[1] = static_cast<short>(clampInt(static_cast<int>(std::floor(lab[1] + 0.5)) + 128, 0, 255));
        out[2] = static_cast<short>(clampInt(static_cast<int>(std::floor(lab[2] + 0.5)) + 128, 0, 255));
        out[3] = 0;
        break;
    }
    default:
        std::copy(in, in + 4, out);
        break;
    }
}

void TWColor::ConvertComponents(ColorSpace from, const short* in, ColorSpace to, short* out)
{
    // The default result first: a hook that does not handle this pair leaves it in place, so the
    // output is never left unwritten.
    DefaultConvertColor(from, in, to, out);
    // The hook receives the original input as well as the default result in out, so it can
    // recompute the result from the source or keep parts of the default.
    if (const ConvertColorFunction hook = fnConvertColor.load(std::memory_order_acquire))
        hook(from, in, to, out);
}

int TWColor::ChannelsOf(ColorSpace space)
{
    switch (space) {
    case ColorSpaceCMYK: return 4;
    case ColorSpaceGray: return 1;
    default: return 3;
    }
}

// --- construction and access -------------------------------------------------------------

TWColor::TWColor() : colorSpace(ColorSpaceRGB), components{kDefaultGrey, kDefaultGrey, kDefaultGrey, 0} {}

// toRgb converts colours given in other QColor specs first, so red, green and blue are always
// 0..255.
TWColor::TWColor(const QColor& color) : colorSpace(ColorSpaceRGB), components{0, 0, 0, 0}
{
    const QColor rgb = color.toRgb();
    components[0] = static_cast<short>(rgb.red());
    components[1] = static_cast<short>(rgb.green());
    components[2] = static_cast<short>(rgb.blue());
}

void TWColor::Copy(const TWColor& other) { *this = other; }

TWColor& TWColor::Set(ColorSpace space, short c0, short c1, short c2, short c3)
{
    colorSpace = space;
    components[0] = c0;
    components[1] = c1;
    components[2] = c2;
    components[3] = c3;
    return *this;
}

bool TWColor::Equals(const TWColor& other) const
{
    if (colorSpace != other.colorSpace)
        return false;
    // The codes are equal at this point, so the component count holds for both colours.
    const int n = Channels();
    return std::equal(components, components + n, other.components);
}

TWColor& TWColor::SetRGB(unsigned char r, unsigned char g, unsigned char b)
{
    return Set(ColorSpaceRGB, r, g, b, 0);
}

TWColor& TWColor::SetRGB(const unsigned char* rgb) { return SetRGB(rgb[0], rgb[1], rgb[2]); }

TWColor& TWColor::SetRGB(const unsigned short* rgb)
{
    return Set(ColorSpaceRGB, static_cast<short>(rgb[0]), static_cast<short>(rgb[1]),
               static_cast<short>(rgb[2]), 0);
}

void TWColor::GetRGB(unsigned char* r, unsigned char* g, unsigned char* b) const
{
    short out[4];
    // When the code is unknown the default conversion copies the components, so a stored 300 comes
    // out as 300 & 0xFF = 44.
    ConvertComponents(colorSpace, components, ColorSpaceRGB, out);
    *r = lowByte(out[0]);
    *g = lowByte(out[1]);
    *b = lowByte(out[2]);
}

void TWColor::GetRGB(unsigned char* rgb) const { GetRGB(&rgb[0], &rgb[1], &rgb[2]); }

void TWColor::GetRGB(double* rgb) const
{
    unsigned char v[3];
    GetRGB(v);
    for (int i = 0; i < 3; ++i)
        rgb[i] = v[i] / 255.0;
}

void TWColor::GetRGB(float* rgb) const
{
    unsigned char v[3];
    GetRGB(v);
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<float>(v[i] / 255.0);
}

void TWColor::Convert(ColorSpace space, unsigned char* four) const
{
    short out[4];
    // Unlike GetRGB, the colour's own space bypasses ConvertComponents here, so the hook never
    // sees this case.
    if (space == colorSpace)
        std::copy(components, components + 4, out);
    else
        ConvertComponents(colorSpace, components, space, out);
    for (int i = 0; i < 4; ++i)
        four[i] = lowByte(out[i]);
}

void TWColor::Convert(ColorSpace space, double* four) const
{
    unsigned char v[4];
    Convert(space, v);
    for (int i = 0; i < 4; ++i)
        four[i] = v[i] / 255.0;
}

// --- pixels ---------------------------------------------------------------------------------

int TWColor::ComponentsForPixel(const PixelOrganization& organization, short out[4]) const
{
    if (organization.colorSpace == PixelOrganization::kColorSpaceAny)
        std::copy(components, components + 4, out);
    else
        ConvertComponents(colorSpace, components, static_cast<ColorSpace>(organization.colorSpace), out);
    // The clamp keeps the callers' loops within the four entries of out, even for pixels that
    // claim more than four channels or a negative count.
    return std::clamp<int>(organization.colorChannels, 0, 4);
}

void TWColor::ConvertColor(const Pixel<double>& source, Pixel<double>& destination)
{
    short in[4] = {0, 0, 0, 0};
    const int n = std::clamp<int>(source.ColorChannels(), 0, 4);
    for (int i = 0; i < n; ++i) {
        // Rounded to the nearest integer; values beyond 16 bits are limited to them and NaN
        // counts as 0, so the conversion never starts from an undefined integer.
        const double v = std::floor(source.Color(i) + 0.5);
        // v == v is false only for NaN. For example 12.5 rounds to 13 and -0.5 rounds to 0.
        in[i] = v == v ? static_cast<short>(std::clamp(v, -32768.0, 32767.0)) : 0;
    }
    short out[4];
    ConvertComponents(static_cast<ColorSpace>(source.organization.colorSpace), in,
                      static_cast<ColorSpace>(destination.organization.colorSpace), out);
    const int m = std::clamp<int>(destination.ColorChannels(), 0, 4);
    for (int i = 0; i < m; ++i)
        destination.Color(i) = out[i];
}

void TWColor::SetPixel(Pixel<unsigned char>& pixel) const
{
    short out[4];
    const int n = ComponentsForPixel(pixel.organization, out);
    for (int i = 0; i < n; ++i)
        pixel.Color(i) = lowByte(out[i]);
}

void TWColor::SetPixel(Pixel<unsigned short>& pixel) const
{
    short out[4];
    const int n = ComponentsForPixel(pixel.organization, out);
    for (int i = 0; i < n; ++i)
        pixel.Color(i) = static_cast<unsigned short>((lowByte(out[i]) * 32768 + 128) / 255);
}

void TWColor::SetPixel(Pixel<double>& pixel) const
{
    short out[4];
    const int n = ComponentsForPixel(pixel.organization, out);
    for (int i = 0; i < n; ++i)
        pixel.Color(i) = out[i];
}

void TWColor::SetPixelUnit(Pixel<double>& pixel) const
{
    short out[4];
    const int n = ComponentsForPixel(pixel.organization, out);
    for (int i = 0; i < n; ++i)
        pixel.Color(i) = lowByte(out[i]) / 255.0;
}

void TWColor::SetPixelUnit(Pixel<float>& pixel) const
{
    short out[4];
    const int n = ComponentsForPixel(pixel.organization, out);
    for (int i = 0; i < n; ++i)
        pixel.Color(i) = static_cast<float>(lowByte(out[i]) / 255.0);
}

// --- ranges -----------------------------------------------------------------------------

void TWColor::Sanitize()
{
    // Covers every code that isKnownSpace rejects, negative ones included.
    if (!isKnownSpace(colorSpace)) {
        *this = TWColor();
        return;
    }
    auto clampAt = [this](int i, int hi) { components[i] = static_cast<short>(clampInt(components[i], 0, hi)); };
    switch (colorSpace) {
    case ColorSpaceHSB:
        // The hue is clamped, not wrapped: 400 becomes 359, whereas the RGB conversion would read
        // it as 40.
        clampAt(0, 359);
        clampAt(1, 255);
        clampAt(2, 255);
        components[3] = 0;
        break;
    case ColorSpaceCMYK:
        for (int i = 0; i < 4; ++i)
            clampAt(i, 255);
        break;
    case ColorSpaceGray:
        clampAt(0, 255);
        components[1] = components[2] = components[3] = 0;
        break;
    // Lab's a* and b* are stored offset by 128, so all three components share the 0..255 clamp.
    default: // RGB, Lab
        for (int i = 0; i < 3; ++i)
            clampAt(i, 255);
        components[3] = 0;
        break;
    }
}

void TWColor::Noticeable_Contrast()
{
    unsigned char c[3];
    GetRGB(c);
    const int r = c[0], g = c[1], b = c[2];
    const int M = std::max(r, std::max(g, b));
    const int X = std::min(r, std::max(g, b));
    int nr, ng, nb;
    // For example 200, 50, 50 has M = 200 and becomes 55, 205, 205. For 130, 120, 110, M = 130 and
    // X = 120; since 2 > 8 is false, the step is +100, giving 230, 220, 210.
    if (M >= 154 || X <= 102) {
        nr = 255 - r;
        ng = 255 - g;
        nb = 255 - b;
    } else {
        const int step = (M - 128 > 128 - X) ? -100 : 100;
        // Adding 256 keeps the dividend non-negative, because % in C++ keeps the sign of the
        // dividend. For example 60 - 100 gives (-40 + 256) % 256 = 216.
        nr = (r + step + 256) % 256;
        ng = (g + step + 256) % 256;
        nb = (b + step + 256) % 256;
    }
    Set(ColorSpaceRGB, static_cast<short>(nr), static_cast<short>(ng), static_cast<short>(nb), 0);
}

namespace {
// Limits p to lo..hi; NaN counts as lo so that no undefined integer conversion follows.
inline double clampPercent(double p, double lo, double hi)
{
    // Written as !(p > lo) so that NaN fails the test and returns lo.
    if (!(p > lo))
        return lo;
    return p > hi ? hi : p;
}
} // namespace

double TWColor::CMYKToPercent(int value) const
{
    // For example 0 (full ink) gives 100 % and 255 gives 0 %.
    return (255 - clampInt(value, 0, 255)) * 100.0 / 255.0;
}

int TWColor::PercentToCMYK(double percent) const
{
    // Rounds half up: 50 % gives 127.5 + 0.5, so 128; 0 % ink gives 255.
    return static_cast<int>((100.0 - clampPercent(percent, 0.0, 100.0)) * 255.0 / 100.0 + 0.5);
}

double TWColor::FramebufferToPercent(int value) const
{
    return clampInt(value, 0, 255) * 100.0 / 255.0;
}

int TWColor::PercentToFramebuffer(double percent) const
{
    return static_cast<int>(clampPercent(percent, 0.0, 100.0) * 255.0 / 100.0 + 0.5);
}

// --- text form --------------------------------------------------------------------------

namespace {
const char* tagOf(ColorSpace space)
{
    switch (space) {
    case ColorSpaceRGB: return "RGB: ";
    case ColorSpaceHSB: return "HSB: ";
    case ColorSpaceCMYK: return "CMYK: ";
    case ColorSpaceLab: return "Lab: ";
    case ColorSpaceGray: return "Gray: ";
    default: return "";
    }
}
} // namespace

QString TWColor::GetComponentsAsText() const
{
    // An unknown code gets an empty tag, and ChannelsOf then counts three components for it.
    QString text = QString::fromLatin1(tagOf(colorSpace));
    const int n = Channels();
    for (int i = 0; i < n; ++i) {
        text += QString::number(components[i]);
        text += QLatin1Char(' ');
    }
    return text;
}

void TWColor::SetComponentsFromText(const QString& text)
{
    if (text.isEmpty())
        return;
    QString copy = text; // QTextStream needs a modifiable string
    QTextStream stream(&copy, QIODevice::ReadOnly);
    QString tag;
    // Reads the first white-space-delimited word, so "RGB:252" is one word that matches no tag.
    stream >> tag;
    ColorSpace space;
    if (tag == QLatin1String("RGB:"))
        space = ColorSpaceRGB;
    else if (tag == QLatin1String("HSB:"))
        space = ColorSpaceHSB;
    else if (tag == QLatin1String("CMYK:"))
        space = ColorSpaceCMYK;
    else if (tag == QLatin1String("Lab:"))
        space = ColorSpaceLab;
    else if (tag == QLatin1String("Gray:"))
        space = ColorSpaceGray;
    else
        return;

    // The space is set only after a valid tag; components not read below keep their old values.
    colorSpace = space;
    const int n = Channels();
    for (int i = 0; i < n; ++i) {
        // The stream's integer extraction skips leading white space and yields 0 when the text
        // has ended or holds no number here. Values outside the 16-bit range are unreadable
        // too and read as 0 rather than wrapping into some other colour.
        qlonglong value = 0;
        stream >> value;
        if (stream.status() != QTextStream::Ok || value < std::numeric_limits<short>::min()
            || value > std::numeric_limits<short>::max())
            value = 0;
        // Resets the status so that each component is judged by its own extraction and not by an
        // earlier failure.
        stream.resetStatus();
        components[i] = static_cast<short>(value);
    }
}

QColor TWColor::ToQColor() const
{
    unsigned char c[3];
    GetRGB(c);
    // Alpha is always 255, whatever the space.
    return QColor(c[0], c[1], c[2], 255);
}

QColor toQColor(const TWColor& color) { return color.ToQColor(); }

TWColor toTWColor(const QColor& color) { return TWColor(color); }
