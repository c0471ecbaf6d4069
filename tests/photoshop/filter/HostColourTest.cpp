// The filter plug-in's colour services: the host probe, single colours and 8-bit images.

#include "PluginCall.h"

#include <array>

using lumi::fakehost::DocumentSpec;
using lumi::fakehost::FakeHost;

namespace {

using Components = std::array<int16_t, 4>;

// Converts one colour through Convert_Color. The output starts as -7 in every slot, so a component
// the conversion leaves unwritten reads back as -7. The tables below rely on this to show that a
// Gray result writes only its first component and an RGB result only three.
Components Convert(int from, Components in, int to)
{
    Components out{-7, -7, -7, -7};
    TWPhotoshopUtil::Convert_Color(static_cast<int16_t>(from), in.data(), static_cast<int16_t>(to), out.data());
    return out;
}

// Builds a one-channel image in colour space 4 with opacity, placed at (3,4) rather than the
// origin so the conversion tests can check that the rect carries over. Each grey value is (x*31 +
// y*7) % 256; for example, (3,4) gives 93 + 28 = 121.
ImagePtr<unsigned char> GreyWithOpacity(int width, int height)
{
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(4, 1, true), IntRect(3, 4, 3 + width, 4 + height));
    for (int y = image->Rect().top; y < image->Rect().bottom; ++y)
        for (int x = image->Rect().left; x < image->Rect().right; ++x) {
            unsigned char* p = image->PixelAddress(x, y);
            // The opacity byte is fixed at 77 so that a result echoing it instead of the grey
            // would show.
            p[0] = static_cast<unsigned char>((x * 31 + y * 7) % 256);
            p[1] = 77; // opacity: never read as a colour
        }
    return image;
}

} // namespace

// The host refuses only CMYK to Gray. The first query makes the plug-in probe every pairing of
// RGB, Gray and CMYK, nine calls in all, and keep the answers. Later queries, including ones for
// Lab and HSB that were never probed and answer false, add no host calls.
TEST(HostColour, TheFirstCallProbesAllNinePairsOnce)
{
    FakeHost host;
    host.RefuseColorConversion(kColorServicesCMYK, kColorServicesGray);
    PluginCall call(host);
    // This first query triggers the whole probe, not just the pair (0,0).
    EXPECT_TRUE(TWPhotoshopUtil::Host_Can_Convert_Colors(0, 0));
    EXPECT_EQ(host.CountCalls("colorServices 1 "), 9u);
    EXPECT_FALSE(TWPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesCMYK, kColorServicesGray));
    EXPECT_TRUE(TWPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesRGB, kColorServicesCMYK));
    // Lab and HSB fall outside the probed spaces, so these answers come without calling the host.
    EXPECT_FALSE(TWPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesLab, kColorServicesRGB));
    EXPECT_FALSE(TWPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesRGB, kColorServicesHSB));
    EXPECT_EQ(host.CountCalls("colorServices"), 9u) << "no pair is probed again";
    // The probe's order: per result space RGB, Gray, CMYK each source in the same order.
    EXPECT_EQ(host.Calls()[host.Calls().size() - 9], "colorServices 1 0->0 (50,100,150,200)");
    // The second probe call converts source 4 into result 0. Gray is probed right after RGB within
    // the RGB result group, and the last call pairs CMYK (2) with itself.
    EXPECT_EQ(host.Calls()[host.Calls().size() - 8], "colorServices 1 4->0 (50,100,150,200)");
    EXPECT_EQ(host.Calls().back(), "colorServices 1 2->2 (50,100,150,200)");
}

// With colorServices removed, every pair takes the fixed conversions. The RGB to Gray row expects
// the mean, (30+60+90)/3 = 60. The second CMYK to RGB row expects the first three components
// scaled by the fourth over 255, so 100*128/255 becomes 50. Unsupported pairs and same-space pairs
// return all four components unchanged.
TEST(HostColour, WithoutColourServicesTheFixedConversionsAnswer)
{
    FakeHost host;
    PluginCall call(host);
    // Clearing the callback after PluginCall set up the record is what forces the fixed path.
    gFilterRecord->colorServices = nullptr;
    const struct {
        int from;
        Components in;
        int to;
        Components expected;
    } cases[] = {
        {kColorServicesRGB, {255, 0, 0, 9}, kColorServicesCMYK, {255, 0, 0, 255}},
        {kColorServicesRGB, {30, 60, 90, 9}, kColorServicesGray, {60, -7, -7, -7}},
        {kColorServicesCMYK, {255, 128, 0, 255}, kColorServicesRGB, {255, 128, 0, -7}},
        {kColorServicesCMYK, {10, 20, 30, 40}, kColorServicesGray, {40, -7, -7, -7}},
        {kColorServicesGray, {99, 1, 2, 3}, kColorServicesCMYK, {0, 0, 0, 99}},
        {kColorServicesGray, {99, 1, 2, 3}, kColorServicesRGB, {99, 99, 99, -7}},
        {kColorServicesCMYK, {100, 200, 50, 128}, kColorServicesRGB, {50, 100, 25, -7}},
        {kColorServicesLab, {1, 2, 3, 4}, kColorServicesRGB, {1, 2, 3, 4}},
        {kColorServicesRGB, {1, 2, 3, 4}, kColorServicesHSB, {1, 2, 3, 4}},
        {kColorServicesRGB, {1, 2, 3, 4}, kColorServicesRGB, {1, 2, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(c.from, c.in, c.to), c.expected) << c.from << " -> " << c.to;
}

// The host converts RGB to CMYK but refuses RGB to Gray. The first result must match the host's
// own answer, while the refused pair falls back to the fixed mean of 60. A Lab conversion never
// calls the host at all.
TEST(HostColour, TheHostConvertsWhereItCan)
{
    FakeHost host;
    host.RefuseColorConversion(kColorServicesRGB, kColorServicesGray);
    PluginCall call(host);
    Components host_cmyk{};
    // HostConvert computes the simulator's conversion directly, giving the reference the plug-in's
    // result must equal.
    ASSERT_TRUE(FakeHost::HostConvert(kColorServicesRGB, Components{200, 100, 50, 0}.data(), kColorServicesCMYK,
                                      host_cmyk.data()));
    EXPECT_EQ(Convert(kColorServicesRGB, {200, 100, 50, 0}, kColorServicesCMYK), host_cmyk);
    // A pair the host refuses takes the fixed conversion.
    EXPECT_EQ(Convert(kColorServicesRGB, {30, 60, 90, 0}, kColorServicesGray)[0], 60);
    // Lab never reaches the host, though it converts Lab.
    host.ClearCalls();
    EXPECT_EQ(Convert(kColorServicesLab, {10, 20, 30, 40}, kColorServicesRGB), (Components{10, 20, 30, 40}));
    EXPECT_EQ(host.CountCalls("colorServices"), 0u);
}

// The probe runs before the refusal, so the cached answer still says the host can convert RGB to
// CMYK. The later call then reaches the host and gets -1, and the colour comes back as it went in.
TEST(HostColour, AFailingHostCallCopiesTheColour)
{
    FakeHost host;
    PluginCall call(host);
    // This query must come before RefuseColorConversion so that the probe records the pair as
    // convertible.
    ASSERT_TRUE(TWPhotoshopUtil::Host_Can_Convert_Colors(kColorServicesRGB, kColorServicesCMYK));
    host.RefuseColorConversion(kColorServicesRGB, kColorServicesCMYK, -1);
    EXPECT_EQ(Convert(kColorServicesRGB, {1, 2, 3, 4}, kColorServicesCMYK), (Components{1, 2, 3, 4}));
}

// Checks three number mappings against fixed tables. Plug-in spaces 0 to 4 keep their number for
// colour services, 500 maps to 4, and anything else maps to 0. Colour services 0, 2 and 4 map back
// unchanged, and any other number becomes 666. For image modes, spaces 2, 3, 4 and 500 have their
// own modes, and every other space gets mode 3.
TEST(HostColour, SpaceNumberings)
{
    const struct {
        int in, out;
    } toServices[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {500, 4}, {666, 0}, {-1, 0}, {7, 0}};
    for (const auto& c : toServices)
        EXPECT_EQ(TWPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(c.in), c.out) << c.in;
    const struct {
        int in, out;
    } toPixelOrg[] = {{0, 0}, {2, 2}, {4, 4}, {5, 666}, {6, 666}, {-1, 666}};
    for (const auto& c : toPixelOrg)
        EXPECT_EQ(TWPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(c.in), c.out) << c.in;
    const struct {
        int space, mode;
    } modes[] = {{2, 4}, {3, 9}, {4, 1}, {500, 8}, {0, 3}, {1, 3}, {666, 3}};
    for (const auto& c : modes)
        EXPECT_EQ(TWPhotoshopUtil::PixelOrgSpaceToImageMode(c.space), c.mode) << c.space;
}

// Each 16-bit component keeps only its high byte, with no rounding. So 0x12ff gives 0x12 rather
// than 0x13, and 0x7f80 gives 0x7f.
TEST(HostColour, ForegroundAndBackgroundTakeTheHighByte)
{
    FakeHost host;
    PluginCall call(host);
    gFilterRecord->foreground = {0x12ff, 0x8000, 0xffff};
    gFilterRecord->background = {0x00ff, 0x0100, 0x7f80};
    uint8_t r, g, b;
    TWPhotoshopUtil::GetForegroundColor(r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0x12, 0x80, 0xff}));
    TWPhotoshopUtil::GetBackgroundColor(r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0x00, 0x01, 0x7f}));
}

// A grey image with opacity converted to RGB without opacity through the colour space suite comes
// back as a new image over the same rect. Each grey value is repeated in all three channels and
// the opacity byte is dropped. The host's 8-bit conversion runs once per row, so three rows make
// three calls.
TEST(HostColour, GreyWithOpacityBecomesRgbThroughTheSuite)
{
    FakeHost host;
    PluginCall call(host);
    ASSERT_NE(s_PSColorSpaceSuite, nullptr);
    ImagePtr<unsigned char> image = GreyWithOpacity(5, 3);
    // Holding the old pointer keeps the source image alive for comparison after the conversion
    // swaps in a new one.
    const ImagePtr<unsigned char> original = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(image, PixelOrganization(0, 3, false)), TWResult_Success);
    ASSERT_NE(image, original);
    EXPECT_EQ(image->Rect(), original->Rect());
    EXPECT_EQ(image->Organization().colorSpace, 0);
    EXPECT_EQ(image->SamplesPerPixel(), 3);
    EXPECT_FALSE(image->HasOpacity());
    // Rows 4 to 6 and columns 3 to 7 are the rect GreyWithOpacity(5, 3) placed at (3,4).
    for (int y = 4; y < 7; ++y)
        for (int x = 3; x < 8; ++x) {
            const unsigned char grey = original->PixelAddress(x, y)[0];
            const unsigned char* p = image->PixelAddress(x, y);
            EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{grey, grey, grey}));
        }
    EXPECT_EQ(host.Convert8Calls().size(), 3u) << "one call per row";
}

// Both conversions start from the same RGB pixels, each through its own pointer copy, since the
// call reassigns the pointer it is handed. Every converted pixel must equal what the simulator's
// own conversion gives for that colour.
TEST(HostColour, RgbToCmykAndGreyThroughTheSuiteUseTheHostsConversion)
{
    FakeHost host;
    PluginCall call(host);
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(0, 3, false), IntRect(0, 0, 2, 1));
    const unsigned char rgb[6] = {200, 100, 50, 10, 240, 90};
    std::copy(rgb, rgb + 3, image->PixelAddress(0, 0));
    std::copy(rgb + 3, rgb + 6, image->PixelAddress(1, 0));
    ImagePtr<unsigned char> cmyk = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(cmyk, PixelOrganization(2, 4, false)), TWResult_Success);
    ImagePtr<unsigned char> grey = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(grey, PixelOrganization(4, 1, false)), TWResult_Success);
    for (int x = 0; x < 2; ++x) {
        // The fourth component is unused for an RGB source and is set to 0.
        const Components in{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], 0};
        Components expectedCmyk{}, expectedGrey{};
        FakeHost::HostConvert(kColorServicesRGB, in.data(), kColorServicesCMYK, expectedCmyk.data());
        FakeHost::HostConvert(kColorServicesRGB, in.data(), kColorServicesGray, expectedGrey.data());
        const unsigned char* c = cmyk->PixelAddress(x, 0);
        EXPECT_EQ((Components{c[0], c[1], c[2], c[3]}), expectedCmyk);
        EXPECT_EQ(grey->PixelAddress(x, 0)[0], expectedGrey[0]);
    }
}

// With the suite refused, image conversion falls back to the same fixed rules as single colours.
// The opacity bytes 5 and 6 are ignored. Pure red gives grey 255/3 = 85 and CMYK (255,0,0,255).
TEST(HostColour, WithoutTheSuiteImagesTakeTheFixedConversions)
{
    FakeHost host;
    host.RefuseSuite(kPSColorSpaceSuite);
    PluginCall call(host);
    ASSERT_EQ(s_PSColorSpaceSuite, nullptr);
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(0, 3, true), IntRect(0, 0, 2, 1));
    const unsigned char rgba[8] = {30, 60, 90, 5, 255, 0, 0, 6};
    std::copy(rgba, rgba + 8, image->PixelAddress(0, 0));
    ImagePtr<unsigned char> grey = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(grey, PixelOrganization(4, 1, false)), TWResult_Success);
    EXPECT_EQ(grey->PixelAddress(0, 0)[0], 60);
    EXPECT_EQ(grey->PixelAddress(1, 0)[0], 85);
    ImagePtr<unsigned char> cmyk = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(cmyk, PixelOrganization(2, 4, false)), TWResult_Success);
    const unsigned char* c = cmyk->PixelAddress(1, 0);
    EXPECT_EQ((Components{c[0], c[1], c[2], c[3]}), (Components{255, 0, 0, 255}));
}

// Each case must fail and leave the caller's pointer on the original image. The cases are pairs
// without a conversion (Lab to RGB, RGB to HSB), organizations whose channel count does not fit
// their space, and a host whose 8-bit conversion returns -1.
TEST(HostColour, ImagesTheConversionCannotServeStayAsTheyWere)
{
    struct Case {
        const char* what;
        PixelOrganization source, target;
        bool failConvert8;
    };
    const Case cases[] = {
        {"Lab to RGB", PixelOrganization(3, 3, false), PixelOrganization(0, 3, false), false},
        {"RGB to HSB", PixelOrganization(0, 3, false), PixelOrganization(1, 3, false), false},
        {"an RGB target of one channel", PixelOrganization(0, 3, false), PixelOrganization(4, 3, false), false},
        {"an RGB source of one channel", PixelOrganization(0, 1, false), PixelOrganization(4, 1, false), false},
        {"the host's conversion fails", PixelOrganization(0, 3, false), PixelOrganization(2, 4, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host per case keeps FailConvert8 from carrying over into the next case.
        FakeHost host;
        if (c.failConvert8)
            host.FailConvert8(-1);
        PluginCall call(host);
        auto image = std::make_shared<Image<unsigned char>>(c.source, IntRect(0, 0, 4, 2));
        ImagePtr<unsigned char> held = image;
        EXPECT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(held, c.target), TWResult_Failure);
        EXPECT_EQ(held, image);
    }
}

// Converting Lab with opacity to Lab without it copies the three colour bytes, drops the fourth,
// and makes no host conversion call.
TEST(HostColour, TheSameSpaceCopiesTheColoursWithoutTheirOpacity)
{
    FakeHost host;
    PluginCall call(host);
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(3, 3, true), IntRect(0, 0, 1, 1));
    const unsigned char lab[4] = {10, 20, 30, 40};
    std::copy(lab, lab + 4, image->PixelAddress(0, 0));
    ImagePtr<unsigned char> held = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(held, PixelOrganization(3, 3, false)), TWResult_Success);
    const unsigned char* p = held->PixelAddress(0, 0);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{10, 20, 30}));
    EXPECT_TRUE(host.Convert8Calls().empty());
}

// The 40000-pixel row is longer than the 32767 pixels handed to the host per call, so it goes in
// two pieces: 32767 and 40000 - 32767 = 7233. The checked columns sit at both ends and on either
// side of the seam. There the grey, x % 251, must reach both the first and the third RGB channel.
TEST(HostColour, RowsWiderThanTheHostsCountGoInPieces)
{
    FakeHost host;
    PluginCall call(host);
    const int width = 40000;
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(4, 1, false), IntRect(0, 0, width, 1));
    for (int x = 0; x < width; ++x)
        image->PixelAddress(x, 0)[0] = static_cast<unsigned char>(x % 251);
    ImagePtr<unsigned char> held = image;
    ASSERT_EQ(TWPhotoshopUtil::ConvertByteImageColorSpace(held, PixelOrganization(0, 3, false)), TWResult_Success);
    ASSERT_EQ(host.Convert8Calls().size(), 2u);
    EXPECT_EQ(host.Convert8Calls()[0].count, 32767);
    EXPECT_EQ(host.Convert8Calls()[1].count, width - 32767);
    for (int x : {0, 32766, 32767, width - 1}) {
        const unsigned char* p = held->PixelAddress(x, 0);
        EXPECT_EQ(p[0], x % 251) << x;
        EXPECT_EQ(p[2], x % 251) << x;
    }
}
