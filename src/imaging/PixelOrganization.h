#pragma once
// Channel layout of an image or pixel, and the sample ranges of each sample type.

#include <cstdint>

struct PixelOrganization
{
    // Colour-space codes (other codes come from the host).
    static constexpr int32_t kColorSpaceRGB = 0;
    static constexpr int32_t kColorSpaceGray = 4;
    static constexpr int32_t kColorSpaceAny = 666;   // matches any space
    // opacityFormat values.
    static constexpr int32_t kOpacityPremultiplied = 0;
    static constexpr int32_t kOpacityStraight = 1;

    int32_t colorSpace = kColorSpaceAny;
    int32_t colorChannels = 1;
    bool hasOpacity = false;
    // 1 straight, 0 premultiplied. Organisations are built straight; premultiplication sets 0 and
    // post-division 1 again.
    int32_t opacityFormat = kOpacityStraight;
    // 1: the opacity sample follows the colour samples (every organisation the system builds);
    // 0: it precedes them.
    int32_t opacityLast = 1;
    // colorChannels + (1 when hasOpacity).
    int32_t samplesPerPixel = 1;

    // (666, 1, false, 1, 1, 1).
    constexpr PixelOrganization() = default;
    // samplesPerPixel is computed from the channel count and the opacity flag.
    constexpr PixelOrganization(int32_t space, int32_t channels, bool opacity, int32_t format = kOpacityStraight,
                                int32_t last = 1)
        : colorSpace(space), colorChannels(channels), hasOpacity(opacity), opacityFormat(format), opacityLast(last),
          samplesPerPixel(channels + (opacity ? 1 : 0))
    {
    }

    // The organisations the system builds.
    static constexpr PixelOrganization RGB() { return PixelOrganization(kColorSpaceRGB, 3, false); }
    static constexpr PixelOrganization RGBA() { return PixelOrganization(kColorSpaceRGB, 3, true); }
    static constexpr PixelOrganization GrayFloat() { return PixelOrganization(kColorSpaceGray, 1, false); }
    static constexpr PixelOrganization SingleChannel() { return PixelOrganization(kColorSpaceAny, 1, false); }

    constexpr bool operator==(const PixelOrganization&) const = default;

    // colorChannels + (1 when hasOpacity).
    constexpr int32_t ComputedSamplesPerPixel() const { return colorChannels + (hasOpacity ? 1 : 0); }
    // Index of the first colour sample within a pixel: 1 when the opacity comes first, else 0.
    constexpr int32_t ColorIndex() const { return (hasOpacity && opacityLast == 0) ? 1 : 0; }
    // Index of the opacity sample: colorChannels when last, else 0. Meaningful only with opacity.
    constexpr int32_t OpacityIndex() const { return opacityLast ? colorChannels : 0; }

    // Compatible for a straight copy: either space is 666 or both are equal, the colour channel
    // counts are equal, both have opacity or neither, and with opacity the opacityFormat is equal.
    constexpr bool IsCompatibleWith(const PixelOrganization& o) const
    {
        return (colorSpace == kColorSpaceAny || o.colorSpace == kColorSpaceAny || colorSpace == o.colorSpace) &&
               colorChannels == o.colorChannels && hasOpacity == o.hasOpacity &&
               (!hasOpacity || opacityFormat == o.opacityFormat);
    }
    // Compatible, but both have opacity at different positions: the opacity moves per pixel.
    constexpr bool NeedsOpacityMove(const PixelOrganization& o) const
    {
        return IsCompatibleWith(o) && hasOpacity && o.hasOpacity && opacityLast != o.opacityLast;
    }
};

// Sample ranges of every image of the system: black / transparent is 0; white / opaque is 255
// for 8-bit, 32768 (not 65535) for 16-bit, 1 for float and double.
template <typename T>
struct SampleRange;

template <>
struct SampleRange<unsigned char>
{
    static constexpr unsigned char Black = 0;
    static constexpr unsigned char White = 255;
};

template <>
struct SampleRange<unsigned short>
{
    static constexpr unsigned short Black = 0;
    static constexpr unsigned short White = 32768;
};

template <>
struct SampleRange<float>
{
    static constexpr float Black = 0.0f;
    static constexpr float White = 1.0f;
};

template <>
struct SampleRange<double>
{
    static constexpr double Black = 0.0;
    static constexpr double White = 1.0;
};
