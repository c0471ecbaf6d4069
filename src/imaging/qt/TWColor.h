#pragma once
// TWColor: the colour value of the whole system, a colour-space code and four signed 16-bit
// components. Its text form ("RGB: 204 204 204 ") is the stored form of every colour
// parameter and colour setting.
//
// Component scales by space: RGB, Lab and Gray 0..255; HSB hue 0..359 (degrees) with
// saturation and brightness 0..255; CMYK 0..255 where 255 is no ink and 0 full ink. Only the
// first Channels() components are meaningful (4 CMYK, 1 Gray, 3 otherwise); the others are
// carried along and handed to the conversion hook but never compared, written or read as text.
// Ranges are not enforced on assignment: Sanitize() enforces them.
//
// TWColor never converts between spaces on its own: every conversion goes through
// ConvertComponents, i.e. the built-in DefaultConvertColor followed by the process-wide hook
// fnConvertColor when one is installed (the filter object installs the host adapter's
// conversion there). A conversion therefore always writes all four result components, also
// when no hook is installed or the hook leaves a pair of spaces it does not handle untouched.
#include "imaging/ColorSpace.h"
#include "imaging/Pixel.h"

#include <QColor>
#include <QString>

#include <atomic>

class TWColor
{
public:
    // Converts one colour of four components from one space into another and writes all four
    // result components. Must be callable from several threads at once (render workers write
    // split-toning inks through it).
    using ConvertColorFunction = void (*)(ColorSpace from, const short* in, ColorSpace to, short* out);

    // The process-wide conversion hook; null until installed. Installed once at start, before
    // other threads run; atomic so that installing and reading it is never a data race.
    static inline std::atomic<ConvertColorFunction> fnConvertColor{nullptr};

    // The built-in conversion used beneath the hook: the same space copies the components (so
    // does an unknown code on either side); RGB to Gray is (r + g + b + 1) / 3 written into all
    // four components; Gray to RGB repeats the grey; HSB, CMYK and Lab go to and from RGB
    // through TWColorUtil (Lab components: L* × 255 / 100, a* + 128, b* + 128); other pairs go
    // through RGB. Results are rounded to the nearest integer and lie in their ranges.
    static void DefaultConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out);
    // DefaultConvertColor, then the hook (if any) over the same output.
    static void ConvertComponents(ColorSpace from, const short* in, ColorSpace to, short* out);

    // Number of meaningful components of a space: 4 for CMYK, 1 for Gray, 3 for every other code.
    static int ChannelsOf(ColorSpace space);

    // RGB 192, 192, 192 (a light grey), fourth component 0.
    TWColor();
    TWColor(const TWColor&) = default;
    // The QColor converted to RGB: its red, green and blue (0..255), fourth component 0.
    explicit TWColor(const QColor& color);
    TWColor& operator=(const TWColor&) = default;

    // Assigns all five fields.
    void Copy(const TWColor& other);

    // Direct access to the value (no conversion, no range check).
    ColorSpace GetColorSpace() const { return colorSpace; }
    void SetColorSpace(ColorSpace space) { colorSpace = space; }
    short GetComponent(int index) const { return components[index]; }
    void SetComponent(int index, short value) { components[index] = value; }
    const short* GetComponents() const { return components; }
    TWColor& Set(ColorSpace space, short c0, short c1, short c2, short c3 = 0);

    int Channels() const { return ChannelsOf(colorSpace); }
    int GetValidComponentCount() const { return Channels(); }

    // Equal codes and equal meaningful components; the carried-along components do not count.
    bool Equals(const TWColor& other) const;
    bool operator==(const TWColor& other) const { return Equals(other); }

    // Makes the colour RGB with the three values unchanged and the fourth component 0. The
    // 16-bit form stores its values as they are, without scaling.
    TWColor& SetRGB(unsigned char r, unsigned char g, unsigned char b);
    TWColor& SetRGB(const unsigned char* rgb);
    TWColor& SetRGB(const unsigned short* rgb);

    // Converts to RGB (always through ConvertComponents, also when the colour is RGB) and
    // returns the low eight bits of each result component; the double and float forms divide
    // those by 255.
    void GetRGB(unsigned char* r, unsigned char* g, unsigned char* b) const;
    void GetRGB(unsigned char* rgb) const;
    void GetRGB(double* rgb) const;
    void GetRGB(float* rgb) const;

    // The four components in the given space, low eight bits of each (the double form divided
    // by 255). The colour's own space gives its components without a conversion.
    void Convert(ColorSpace space, unsigned char* four) const;
    void Convert(ColorSpace space, double* four) const;

    // Converts a double pixel from its colour space into the destination pixel's: the source's
    // colour samples (one per colour channel, at most four) rounded to the nearest integer are
    // the components (the rest 0); the destination's colour samples receive the signed result
    // components as doubles, unscaled.
    static void ConvertColor(const Pixel<double>& source, Pixel<double>& destination);

    // Writes the colour, converted into the pixel's colour space, into the pixel's colour
    // samples (component j into colour sample j, for each of the pixel's colour channels up to
    // four; opacity untouched). A pixel of the space "any" (666) takes the colour's own
    // components. 8-bit: the low eight bits; 16-bit: (low eight bits × 32768 + 128) / 255, so
    // 255 becomes 32768; double: the signed component unscaled.
    void SetPixel(Pixel<unsigned char>& pixel) const;
    void SetPixel(Pixel<unsigned short>& pixel) const;
    void SetPixel(Pixel<double>& pixel) const;
    // The same in the unit range: (low eight bits) / 255.
    void SetPixelUnit(Pixel<double>& pixel) const;
    void SetPixelUnit(Pixel<float>& pixel) const;

    // Forces the code and the components into their ranges: a code above 4 (negative codes
    // included) resets the colour to RGB 192, 192, 192; otherwise each meaningful component is
    // clamped (negative values become 0) and the unused ones become 0 (CMYK keeps all four).
    void Sanitize();

    // Replaces the colour by an RGB colour that stands out against it: with M = max(r, g, b)
    // and X = min(r, max(g, b)), the inverse when M >= 154 or X <= 102; otherwise each
    // component lowered by 100 (when M - 128 > 128 - X) or raised by 100, modulo 256.
    void Noticeable_Contrast();

    // Conversions between 0..255 component values and percentages; they ignore the colour's
    // value. CMYK components count ink inversely (255 is 0 %).
    double CMYKToPercent(int value) const;
    int PercentToCMYK(double percent) const;
    double FramebufferToPercent(int value) const;
    int PercentToFramebuffer(double percent) const;

    // Text form: the tag of the space ("RGB: ", "HSB: ", "CMYK: ", "Lab: ", "Gray: "; none for
    // an unknown code, which writes three components), then each meaningful component in
    // decimal followed by one blank. The text always ends in a blank.
    QString GetComponentsAsText() const;
    // Reads the text form. An empty text, or a first word other than the exact tags "RGB:",
    // "HSB:", "CMYK:", "Lab:", "Gray:" (case-sensitive), changes nothing. A tag sets the space;
    // the space's components follow as white-space separated integers; a component that is
    // missing, unreadable or outside the 16-bit range reads as 0. Components beyond the space's
    // count keep their values; text after the last component is ignored.
    void SetComponentsFromText(const QString& text);

    // Converts to RGB and returns the opaque QColor of the low eight bits of each component.
    QColor ToQColor() const;

private:
    // The four components converted into the pixel's colour space; the number of colour
    // samples to write (the pixel's colour channels, at most four).
    int ComponentsForPixel(const PixelOrganization& organization, short out[4]) const;

    ColorSpace colorSpace;
    short components[4];
};

// The opaque QColor of GetRGB.
QColor toQColor(const TWColor& color);
// An RGB colour of the QColor's red, green and blue (0..255), fourth component 0.
TWColor toTWColor(const QColor& color);
