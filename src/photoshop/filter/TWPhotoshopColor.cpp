// The colour services of TWPhotoshopUtil: single colours through the host's colour-services
// callback, 8-bit images through its colour-space suite, fixed conversions where the host
// cannot help.

#include "photoshop/filter/TWPhotoshopUtil.h"

#include "photoshop/filter/PluginGlobals.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Probe of the host's conversions between RGB, Gray and CMYK, taken once after loading.
bool checked = false;
// Indexed [source][result] through ProbeIndex; an entry is true only when the probe call returned
// kHostNoErr. Everything stays false when the record has no colour-services callback, so
// Convert_Color then falls back to FixedConversion.
bool test_conversion_result[3][3] = {};

// Row and column of a space in the probe table (order RGB, Gray, CMYK); −1 for other spaces.
int ProbeIndex(int space)
{
    // For example, a call for Lab returns −1, and Host_Can_Convert_Colors then answers false
    // without reading the table.
    switch (space) {
    case kColorServicesRGB: return 0;
    case kColorServicesGray: return 1;
    case kColorServicesCMYK: return 2;
    default: return -1;
    }
}
constexpr int16_t kProbeSpaces[3] = {kColorServicesRGB, kColorServicesGray, kColorServicesCMYK};

// Only size, selector, spaces and components are set; every other field of the request stays
// value-initialised.
ColorServicesInfo ConvertRequest(int16_t source, int16_t result, const int16_t components[4])
{
    ColorServicesInfo info{};
    info.infoSize = sizeof(ColorServicesInfo);
    info.selector = kColorServicesConvertColor;
    info.sourceSpace = source;
    info.resultSpace = result;
    std::copy(components, components + 4, info.colorComponents);
    return info;
}

// The plug-in's own conversions; out components not named stay as they were. Pairs outside
// the table copy all four components.
void FixedConversion(int16_t s, const int16_t in[4], int16_t r, int16_t out[4])
{
    // Worked: RGB (50, 100, 150) gives gray (50 + 100 + 150 + 1) / 3 = 301 / 3 = 100.
    if (s == kColorServicesRGB && r == kColorServicesGray) {
        out[0] = static_cast<int16_t>((in[0] + in[1] + in[2] + 1) / 3);
    } else if (s == kColorServicesCMYK && r == kColorServicesGray) {
        // Gray is taken from K alone, so C, M and Y have no effect.
        out[0] = in[3];
    } else if (s == kColorServicesGray && r == kColorServicesCMYK) {
        out[0] = out[1] = out[2] = 0;
        out[3] = in[0];
    } else if (s == kColorServicesRGB && r == kColorServicesCMYK) {
        // Worked: RGB (200, 100, 50) gives m = 200, then C, M, Y = 255, 155, 105 and K = 200.
        const int m = std::max({in[0], in[1], in[2]});
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<int16_t>(in[i] + 255 - m);
        out[3] = static_cast<int16_t>(m);
    } else if (s == kColorServicesGray && r == kColorServicesRGB) {
        out[0] = out[1] = out[2] = in[0];
    } else if (s == kColorServicesCMYK && r == kColorServicesRGB) {
        // K acts as a scale from 0 to 1. Worked: (255, 155, 105, 200) gives f ≈ 0.784 and RGB
        // (200, 122, 82).
        const double f = in[3] / 255.0;
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<int16_t>(std::floor(in[i] * f + 0.5));
    } else {
        // This covers Lab, unknown spaces and any pair not listed above.
        std::copy(in, in + 4, out);
    }
}

// Colour channels a space has in 8-bit images; 0 for spaces the image conversion does not serve.
int ChannelsOf(int space)
{
    switch (space) {
    case kColorServicesRGB: return 3;
    case kColorServicesGray: return 1;
    case kColorServicesCMYK: return 4;
    default: return 0;
    }
}

// Packs a pixel's colour samples into the suite's 4-byte layout and back.
void Pack(int space, const unsigned char* p, uint8_t c[4])
{
    // The suite's layout puts RGB in bytes 1 to 3 and gray in byte 3, with the unused bytes
    // zeroed. CMYK fills all four bytes in order. Unpack reads the same positions back.
    if (space == kColorServicesRGB) {
        c[0] = 0, c[1] = p[0], c[2] = p[1], c[3] = p[2];
    } else if (space == kColorServicesGray) {
        c[0] = c[1] = c[2] = 0, c[3] = p[0];
    } else {
        std::copy(p, p + 4, c);
    }
}

void Unpack(int space, const uint8_t c[4], unsigned char* p)
{
    if (space == kColorServicesRGB) {
        p[0] = c[1], p[1] = c[2], p[2] = c[3];
    } else if (space == kColorServicesGray) {
        p[0] = c[3];
    } else {
        std::copy(c, c + 4, p);
    }
}

// Widest piece of a row handed to Convert8, whose count is 16-bit.
constexpr int kMaxConvert8Count = 32767;

} // namespace

// Resets the probe so that the next Host_Can_Convert_Colors call asks the host again.
// ForgetHostFacts calls it.
void ForgetColorProbe()
{
    checked = false;
    for (auto& row : test_conversion_result)
        std::fill(std::begin(row), std::end(row), false);
}

void TWPhotoshopUtil::GetForegroundColor(uint8_t& red, uint8_t& green, uint8_t& blue)
{
    const HostRGBColor& c = gFilterRecord->foreground;
    // Keeps the high byte of each 16-bit component. Worked: 0xFFFF gives 255 and 0x80FF gives 128.
    red = static_cast<uint8_t>(c.red >> 8), green = static_cast<uint8_t>(c.green >> 8), blue = static_cast<uint8_t>(c.blue >> 8);
}

void TWPhotoshopUtil::GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue)
{
    const HostRGBColor& c = gFilterRecord->background;
    red = static_cast<uint8_t>(c.red >> 8), green = static_cast<uint8_t>(c.green >> 8), blue = static_cast<uint8_t>(c.blue >> 8);
}

int TWPhotoshopUtil::SafeColorServices(ColorServicesInfo* info)
{
    if (!gFilterRecord->colorServices)
        return -1;
    return static_cast<int>(gFilterRecord->colorServices(info));
}

bool TWPhotoshopUtil::Host_Can_Convert_Colors(int16_t sourceSpace, int16_t resultSpace)
{
    if (!checked) {
        // The flag is set before probing, so all nine pairs are asked once and then never again
        // until ForgetColorProbe.
        checked = true;
        // The same four components serve every pair; only whether the call succeeds is recorded.
        const int16_t probe[4] = {50, 100, 150, 200};
        for (int16_t r : kProbeSpaces) {
            for (int16_t s : kProbeSpaces) {
                bool converts = false;
                if (gFilterRecord->colorServices) {
                    ColorServicesInfo info = ConvertRequest(s, r, probe);
                    converts = gFilterRecord->colorServices(&info) == kHostNoErr;
                }
                test_conversion_result[ProbeIndex(s)][ProbeIndex(r)] = converts;
            }
        }
    }
    const int s = ProbeIndex(sourceSpace), r = ProbeIndex(resultSpace);
    return s >= 0 && r >= 0 && test_conversion_result[s][r];
}

void TWPhotoshopUtil::Convert_Color(int16_t sourceSpace, const int16_t in[4], int16_t resultSpace, int16_t out[4])
{
    if (sourceSpace == resultSpace) {
        std::copy(in, in + 4, out);
        return;
    }
    // When the probe succeeded but this call fails, the input is copied unchanged rather than
    // falling back to FixedConversion.
    if (Host_Can_Convert_Colors(sourceSpace, resultSpace)) {
        ColorServicesInfo info = ConvertRequest(sourceSpace, resultSpace, in);
        if (SafeColorServices(&info) == 0)
            std::copy(info.colorComponents, info.colorComponents + 4, out);
        else
            std::copy(in, in + 4, out);
        return;
    }
    FixedConversion(sourceSpace, in, resultSpace, out);
}

int TWPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(int space)
{
    // Any space above 4, such as duotone's 500, becomes kColorSpaceAny.
    return space >= 0 && space <= 4 ? space : PixelOrganization::kColorSpaceAny;
}

int TWPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(int space)
{
    if (space >= 0 && space <= 3)
        return space;
    // Duotone's space 500, as InputOrganization assigns it, is treated as gray.
    if (space == 4 || space == 500)
        return kColorServicesGray;
    return kColorServicesRGB;
}

TWResult TWPhotoshopUtil::ConvertByteImageColorSpace(ImagePtr<unsigned char>& image, const PixelOrganization& target)
{
    if (!image)
        return TWResult_Failure;
    const PixelOrganization& source = image->Organization();
    const int from = source.colorSpace, to = target.colorSpace;
    const int fromChannels = ChannelsOf(from), toChannels = ChannelsOf(to);
    // Same-space copies need matching channel counts but skip the per-space checks below, so Lab
    // to Lab with equal counts is copied.
    const bool sameSpace = from == to && source.colorChannels == target.colorChannels && target.colorChannels > 0;
    // Spaces the conversion cannot serve, and organisations whose channel counts do not fit
    // their spaces (the packing would read or write past a pixel), leave the image as it is.
    if (!sameSpace && (fromChannels == 0 || toChannels == 0 || source.colorChannels != fromChannels ||
                       target.colorChannels != toChannels))
        return TWResult_Failure;

    try {
        // The new organisation keeps the target's opacity settings but passes false as its third
        // argument. When a later step fails, it is dropped and image keeps its old value.
        PixelOrganization organization(to, target.colorChannels, false, target.opacityFormat, target.opacityLast);
        auto converted = std::make_shared<Image<unsigned char>>(organization, image->Rect());
        const IntRect rect = image->Rect();
        const int width = rect.Width();
        const int targetStep = organization.samplesPerPixel;

        if (sameSpace) {
            for (int y = rect.top; y < rect.bottom; ++y) {
                const unsigned char* s = image->PixelAddress(rect.left, y);
                unsigned char* d = converted->PixelAddress(rect.left, y);
                // Each pixel copies samplesPerPixel of the new organisation's samples, starting at
                // the source's colour index.
                for (int x = 0; x < width; ++x, s += image->PixelStep(), d += converted->PixelStep())
                    std::copy(s + source.ColorIndex(), s + source.ColorIndex() + targetStep, d);
            }
        } else if (s_PSColorSpaceSuite && s_PSColorSpaceSuite->Convert8) {
            // One row of 4-byte colours is reused for every row and converted in place by the
            // suite.
            std::vector<uint8_t> packed(static_cast<size_t>(width) * 4);
            auto* colours = reinterpret_cast<Color8*>(packed.data());
            for (int y = rect.top; y < rect.bottom; ++y) {
                const unsigned char* s = image->PixelAddress(rect.left, y) + source.ColorIndex();
                for (int x = 0; x < width; ++x, s += image->PixelStep())
                    Pack(from, s, colours[x]);
                // Convert8 takes a 16-bit count. Worked: a row 40000 wide goes in pieces of 32767
                // and 7233.
                for (int done = 0; done < width; done += kMaxConvert8Count) {
                    const int count = std::min(kMaxConvert8Count, width - done);
                    // A failure returns at once; the partly filled new image is discarded and
                    // image is left unchanged.
                    if (s_PSColorSpaceSuite->Convert8(static_cast<int16_t>(from), static_cast<int16_t>(to),
                                                      colours + done, static_cast<int16_t>(count)) != kHostNoErr)
                        return TWResult_Failure;
                }
                unsigned char* d = converted->PixelAddress(rect.left, y);
                for (int x = 0; x < width; ++x, d += converted->PixelStep())
                    Unpack(to, colours[x], d);
            }
        } else {
            for (int y = rect.top; y < rect.bottom; ++y) {
                const unsigned char* s = image->PixelAddress(rect.left, y) + source.ColorIndex();
                unsigned char* d = converted->PixelAddress(rect.left, y);
                for (int x = 0; x < width; ++x, s += image->PixelStep(), d += converted->PixelStep()) {
                    // Components past the source's channel count stay 0, so gray fills only in[0].
                    int16_t in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
                    for (int c = 0; c < fromChannels; ++c)
                        in[c] = s[c];
                    FixedConversion(static_cast<int16_t>(from), in, static_cast<int16_t>(to), out);
                    for (int c = 0; c < toChannels; ++c)
                        d[c] = static_cast<unsigned char>(std::clamp<int>(out[c], 0, 255));
                }
            }
        }
        image = std::move(converted);
        return TWResult_Success;
    } catch (const std::bad_alloc&) {
        return TWResult_OutOfMemory;
    }
}
