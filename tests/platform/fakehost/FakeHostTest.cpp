// The host simulator serves the plug-in interface as a host does.

#include "platform/fakehost/FakeHost.h"
#include "platform/hostapi/PluginServices.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstring>

// Both are defined in the C translation unit that includes the host headers, so the checks below
// compare the C view of the record size and codes with the C++ view.
extern "C" size_t lumi_c_sizeof_color_services_info(void);
extern "C" int lumi_c_fourcc_plip(void);

using namespace lumi::fakehost;

namespace {

// Builds a spec of the given size, bits per channel and filter case; filterCase is passed through
// as given.
DocumentSpec Rgb(int width, int height, int depth = 8, int filterCase = 1)
{
    DocumentSpec spec;
    spec.width = width;
    spec.height = height;
    spec.depth = depth;
    spec.filterCase = filterCase;
    return spec;
}

// Asks for an input rectangle in 32-bit coordinates with planes lo to hi inclusive; the rate is
// 16.16 fixed point, so rate 2 is sent as 2 << 16 = 131072.
void SetIn(FilterRecord* r, int left, int top, int right, int bottom, int lo, int hi, int rate = 1)
{
    r->bigDocumentData->PluginUsing32BitCoordinates = 1;
    // The record stores top, left, bottom, right, so the helper's left/top/right/bottom arguments
    // are reordered here.
    r->bigDocumentData->inRect32 = {top, left, bottom, right};
    r->inLoPlane = static_cast<int16_t>(lo);
    r->inHiPlane = static_cast<int16_t>(hi);
    r->inputRate = rate << 16;
}

template <typename Suite>
const Suite* AcquireSuite(FakeHost& host, const char* name, int version)
{
    const void* suite = nullptr;
    // Gives the suite cast to the caller's table, or null when the name or version is refused;
    // each served acquisition adds to SuitesHeld until it is released.
    return host.Record()->sSPBasic->AcquireSuite(name, version, &suite) == kSPNoError ? static_cast<const Suite*>(suite)
                                                                                       : nullptr;
}

} // namespace

TEST(HostInterface, HeadersAreCAndTheColourRecordHasItsSize)
{
    // The C and C++ sizes of ColorServicesInfo must match, and C must see kPropPlayingBack as the
    // code built from 'p', 'l', 'i', 'p'.
    EXPECT_EQ(lumi_c_sizeof_color_services_info(), sizeof(ColorServicesInfo));
    EXPECT_EQ(lumi_c_fourcc_plip(), 1);
    // The exact 56-byte size is only pinned for 8-byte pointers, where the pointer members fix the
    // layout.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(sizeof(ColorServicesInfo), 56u);
    }
}

TEST(FakeHost, SuitesAreServedByNameAndVersion)
{
    FakeHost host;
    // The handle suite is refused before any request, so its row below fails although the name is
    // known.
    host.RefuseSuite(kPSHandleSuite);
    const struct {
        const char* name;
        int version;
        bool served;
    } cases[] = {{kPSChannelPortsSuite, 3, true},  {kPSDescriptorRegistrySuite, 1, true},
                 {kPSActionDescriptorSuite, 2, true}, {kPSHandleSuite, 2, false},
                 {kPSColorSpaceSuite, 1, true},    {kASZStringSuite, 1, true},
                 {kPSColorSpaceSuite, 2, false},   {"No Such Suite", 1, false}};
    for (const auto& c : cases) {
        // The out-pointer starts as a non-null dummy, so the check below shows a refused request
        // writes null into it.
        const void* suite = reinterpret_cast<const void*>(1);
        const SPErr err = host.Record()->sSPBasic->AcquireSuite(c.name, c.version, &suite);
        EXPECT_EQ(err == kSPNoError, c.served) << c.name << " " << c.version;
        EXPECT_EQ(suite != nullptr, c.served) << c.name;
    }
    // Five of the eight rows are served, each counting once.
    EXPECT_EQ(host.SuitesHeld(), 5);
    EXPECT_EQ(host.Record()->sSPBasic->ReleaseSuite(kPSColorSpaceSuite, 1), kSPNoError);
    // A suite acquired once cannot be released twice, and the failed release leaves the count at
    // 4.
    EXPECT_NE(host.Record()->sSPBasic->ReleaseSuite(kPSColorSpaceSuite, 1), kSPNoError) << "released twice";
    EXPECT_EQ(host.SuitesHeld(), 4);
}

TEST(FakeHost, InputIsServedForTheRequestedPlanesClippedAndSampled)
{
    FakeHost host(Rgb(10, 8, 16, 4)); // RGB + transparency, 16 bits
    // FillPattern gives the document known contents, which Sample(x, y, plane) reads back for the
    // comparisons.
    host.FillPattern();
    FilterRecord* r = host.Record();
    // Left 6, top 2, right 12, bottom 5, planes 1 to 3: the right edge passes the 10-pixel width
    // and is clipped to 10, leaving 4 columns.
    SetIn(r, 6, 2, 12, 5, 1, 3);
    ASSERT_EQ(r->advanceState(), 0);
    EXPECT_EQ(r->bigDocumentData->inRect32.right, 10) << "clipped to the layer";
    const auto* data = static_cast<const uint16_t*>(r->inData);
    ASSERT_NE(data, nullptr);
    // 4 columns x 3 planes x 2 bytes = 24, so the requested planes are interleaved per pixel and
    // rows have no padding.
    EXPECT_EQ(r->inRowBytes, 4 * 3 * 2);
    EXPECT_EQ(data[0], host.Sample(6, 2, 1));
    EXPECT_EQ(data[2], host.Sample(6, 2, 3));
    // inRowBytes / 2 is the row length in 16-bit samples (12); adding 3 skips one pixel of 3
    // planes, giving x 7, y 3, plane 1.
    EXPECT_EQ(data[r->inRowBytes / 2 + 3], host.Sample(7, 3, 1));

    // Rate 2: the rectangle is in the coordinates of the layer scaled to half.
    SetIn(r, 0, 0, 10, 10, 0, 0, 2);
    // At rate 2 the 10 x 8 layer is 5 x 4, so the requested 10 x 10 is clipped to right 5 and
    // bottom 4.
    ASSERT_EQ(r->advanceState(), 0);
    EXPECT_EQ(r->bigDocumentData->inRect32.right, 5);
    EXPECT_EQ(r->bigDocumentData->inRect32.bottom, 4);
    const auto* scaled = static_cast<const uint16_t*>(r->inData);
    // With only plane 0 requested, index 1 is the second scaled column, which is layer column 2;
    // one row down is layer row 2.
    EXPECT_EQ(scaled[1], host.Sample(2, 0, 0));
    EXPECT_EQ(scaled[r->inRowBytes / 2], host.Sample(0, 2, 0));
}

TEST(FakeHost, ScriptedResultsComeFirstAndDeliverNothing)
{
    FakeHost host(Rgb(4, 4));
    FilterRecord* r = host.Record();
    // Each scripted value is returned by one advanceState call, in order, before calls answer
    // normally again.
    host.ScriptAdvanceStateResults({-128, 0, -12100});
    SetIn(r, 0, 0, 2, 2, 0, 0);
    // The scripted error leaves inData null, while after the scripted 0 a buffer is there.
    EXPECT_EQ(r->advanceState(), -128);
    EXPECT_EQ(r->inData, nullptr);
    EXPECT_EQ(r->advanceState(), 0);
    EXPECT_NE(r->inData, nullptr);
    EXPECT_EQ(r->advanceState(), -12100);
    EXPECT_EQ(r->advanceState(), 0);
    // Scripted calls are counted too: three scripted and one normal make 4.
    EXPECT_EQ(host.CountCalls("advanceState"), 4u);
}

TEST(FakeHost, OutputReachesTheDocumentAtTheNextAdvance)
{
    FakeHost host(Rgb(6, 4, 8, 6)); // locked transparency: the transparency plane is not written
    host.FillPattern();
    FilterRecord* r = host.Record();
    // Read before any write, so the last check can show the transparency plane was left alone.
    const double alpha = host.Sample(2, 1, 3);
    r->bigDocumentData->PluginUsing32BitCoordinates = 1;
    // Top 1, left 2, bottom 3, right 4: a 2 x 2 block whose first pixel is (2, 1), planes 0 to 3.
    r->bigDocumentData->outRect32 = {1, 2, 3, 4};
    r->outLoPlane = 0;
    r->outHiPlane = 3;
    ASSERT_EQ(r->advanceState(), 0);
    ASSERT_NE(r->outData, nullptr);
    auto* out = static_cast<uint8_t*>(r->outData);
    EXPECT_EQ(out[0], host.Sample(2, 1, 0)) << "output starts as the layer's pixels";
    // Planes 0 to 2 of the first output pixel are changed only in the buffer here.
    out[0] = 11, out[1] = 22, out[2] = 33;
    EXPECT_NE(host.Sample(2, 1, 0), 11) << "not before the next advance";
    // An empty output rectangle on the next call still writes the previous buffer into the
    // document.
    r->bigDocumentData->outRect32 = {0, 0, 0, 0};
    ASSERT_EQ(r->advanceState(), 0);
    EXPECT_EQ(host.Sample(2, 1, 0), 11);
    EXPECT_EQ(host.Sample(2, 1, 2), 33);
    // Plane 3 is in the requested range, yet it keeps the value read before the writes.
    EXPECT_EQ(host.Sample(2, 1, 3), alpha);
}

TEST(FakeHost, TheMaskIsServedAtItsRateAndOnlyWithASelection)
{
    FakeHost host(Rgb(8, 8, 8, 2));
    FilterRecord* r = host.Record();
    r->bigDocumentData->PluginUsing32BitCoordinates = 1;
    // maskRect32 asks for the whole 8 x 8 area.
    r->bigDocumentData->maskRect32 = {0, 0, 8, 8};
    ASSERT_EQ(r->advanceState(), 0);
    EXPECT_EQ(r->maskData, nullptr) << "no explicit selection";
    std::vector<uint8_t> selection(64);
    for (int i = 0; i < 64; ++i)
        selection[i] = static_cast<uint8_t>(i);
    host.SetSelectionMask(selection);
    // maskRate is 16.16 fixed point as well: 2 << 16 halves the mask to 4 x 4.
    r->maskRate = 2 << 16;
    ASSERT_EQ(r->advanceState(), 0);
    const auto* mask = static_cast<const uint8_t*>(r->maskData);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(r->bigDocumentData->maskRect32.right, 4);
    // The selection at (x, y) is y * 8 + x, so mask[1] is layer (2, 0) = 2 and the next mask row
    // starts at layer (0, 2) = 16.
    EXPECT_EQ(mask[1], 2);
    EXPECT_EQ(mask[r->maskRowBytes], 16);
}

TEST(FakeHost, DisplayPixelsDrawsBottomUpThroughTheBitmapsProfile)
{
    FakeHost host;
    // A 2 x 2 RGB tile: top row red and grey, bottom row green and blue.
    const uint8_t tile[2][6] = {{255, 0, 0, 128, 128, 128}, {0, 255, 0, 0, 0, 255}};
    // A 2 x 2 source, 3 interleaved bytes per pixel and 6 per row, drawn from bounds to bounds.
    PSPixelMap map{};
    map.bounds = {10, 20, 12, 22};
    map.imageMode = kHostModeRGBColor;
    map.rowBytes = 6;
    map.colBytes = 3;
    map.planeBytes = 1;
    map.baseAddr = const_cast<uint8_t*>(&tile[0][0]);
    const VRect src = map.bounds;

    std::array<uint8_t, 16> memory{};
    // The destination holds 2 rows of 8 bytes; with no profile the colours come out unchanged.
    DisplayBitmapContext bitmap{memory.data(), 2, 2, 8, nullptr, 0};
    DisplayPlatformContext context{&bitmap, src};
    // Each destination pixel is 4 bytes, 255 and then red, green and blue; the tile's bottom row
    // lands in bytes 0 to 7 and its top row in bytes 8 to 15.
    ASSERT_EQ(host.Record()->displayPixels(&map, &src, 0, 0, &context), 0);
    // The top row of the tile is the last row in memory.
    EXPECT_EQ((std::array<int, 4>{memory[8], memory[9], memory[10], memory[11]}), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ((std::array<int, 4>{memory[12], memory[13], memory[14], memory[15]}),
              (std::array<int, 4>{255, 128, 128, 128}));
    EXPECT_EQ((std::array<int, 4>{memory[0], memory[1], memory[2], memory[3]}), (std::array<int, 4>{255, 0, 255, 0}));

    // A display with linear gamma shows sRGB mid-grey darker (about 55 of 255).
    cmsCIExyY white;
    // Builds a profile with the sRGB primaries, a 6504 K white and gamma 1.0 curves; the first
    // save call only gives the size, the second fills the buffer.
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    // Only the saved bytes are used from here on, so the profile and curve can be freed before
    // drawing.
    cmsCloseProfile(profile);
    cmsFreeToneCurve(linear);
    bitmap.iccProfile = icc.data();
    bitmap.iccProfileSize = size;
    ASSERT_EQ(host.Record()->displayPixels(&map, &src, 0, 0, &context), 0);
    // sRGB 128 decodes to about 0.216 linear light, and 0.216 x 255 is about 55, so the grey's
    // channels come out near 55.
    EXPECT_NEAR(memory[13], 55, 3);
    EXPECT_NEAR(memory[14], 55, 3);
}

TEST(FakeHost, DescriptorsRegistryAndTexts)
{
    FakeHost host;
    const auto* d = AcquireSuite<PSActionDescriptorProcs>(host, kPSActionDescriptorSuite, 2);
    const auto* reg = AcquireSuite<PSDescriptorRegistryProcs>(host, kPSDescriptorRegistrySuite, 1);
    const auto* z = AcquireSuite<ASZStringSuite>(host, kASZStringSuite, 1);
    ASSERT_TRUE(d && reg && z);

    PIActionDescriptor desc = nullptr;
    ASSERT_EQ(d->Make(&desc), kSPNoError);
    // LUMI_FOURCC packs four characters into a key; the keys serve only as tags here.
    d->PutInteger(desc, LUMI_FOURCC('I', 'n', 't', 'n'), 70);
    d->PutFloat(desc, LUMI_FOURCC('S', 's', 'p', 's'), 0.25);
    d->PutBoolean(desc, LUMI_FOURCC('N', 'L', 'a', 'b'), 1);
    d->PutString(desc, LUMI_FOURCC('N', 'L', 'a', 'v'), "6");
    // Seven UTF-16 units with a non-ASCII last one, so the round trip must keep 16-bit text.
    const char16_t name[] = u"Ebene \u00fc";
    ASZString text = nullptr;
    ASSERT_EQ(z->MakeFromUnicode(reinterpret_cast<const uint16_t*>(name), 7, &text), kSPNoError);
    d->PutZString(desc, LUMI_FOURCC('N', 'L', 'l', 'n'), text);
    // The string is released right after PutZString, yet it is read back later, so the descriptor
    // holds the text on its own.
    z->Release(text);

    HostHandle handle = nullptr;
    // Flattening to a handle, freeing the descriptor and rebuilding it from the handle shows the
    // rebuilt one carries every value.
    ASSERT_EQ(d->AsHandle(desc, &handle), kSPNoError);
    d->Free(desc);
    PIActionDescriptor back = nullptr;
    ASSERT_EQ(d->HandleToDescriptor(handle, &back), kSPNoError);
    host.Record()->handleProcs->disposeProc(handle);

    uint32_t count = 0;
    d->GetCount(back, &count);
    // All five entries survive, and the first key is the first one put.
    EXPECT_EQ(count, 5u);
    DescriptorKeyID key = 0;
    d->GetKey(back, 0, &key);
    EXPECT_EQ(key, LUMI_FOURCC('I', 'n', 't', 'n')) << "keys keep their order";
    int32_t i = 0;
    double f = 0;
    uint8_t b = 0;
    EXPECT_EQ(d->GetInteger(back, LUMI_FOURCC('I', 'n', 't', 'n'), &i), kSPNoError);
    EXPECT_EQ(d->GetFloat(back, LUMI_FOURCC('S', 's', 'p', 's'), &f), kSPNoError);
    EXPECT_EQ(d->GetBoolean(back, LUMI_FOURCC('N', 'L', 'a', 'b'), &b), kSPNoError);
    EXPECT_EQ(i, 70);
    EXPECT_EQ(f, 0.25);
    EXPECT_EQ(b, 1);
    // Reading a float entry as an integer fails instead of converting it.
    EXPECT_NE(d->GetInteger(back, LUMI_FOURCC('S', 's', 'p', 's'), &i), kSPNoError) << "a float is no integer";
    char small[8];
    d->GetString(back, LUMI_FOURCC('N', 'L', 'a', 'v'), small, sizeof small);
    EXPECT_STREQ(small, "6");
    ASZString got = nullptr;
    ASSERT_EQ(d->GetZString(back, LUMI_FOURCC('N', 'L', 'l', 'n'), &got), kSPNoError);
    // The length leaves out the terminator; with room for 8 units the copy ends in a zero, so all
    // 16 bytes of name match.
    ASSERT_EQ(z->LengthAsUnicodeCString(got), 7u);
    uint16_t units[8];
    z->AsUnicodeCString(got, units, 8, 1);
    EXPECT_EQ(std::memcmp(units, name, 16), 0);
    z->Release(got);

    // back is freed right after registering, yet Get still returns a descriptor, which the caller
    // then frees.
    EXPECT_EQ(reg->Register("marker", back, 0), kSPNoError);
    d->Free(back);
    PIActionDescriptor found = nullptr;
    EXPECT_EQ(reg->Get("marker", &found), kSPNoError);
    ASSERT_NE(found, nullptr);
    d->Free(found);
    reg->Erase("marker");
    // A missing key is not an error: Get succeeds and sets the descriptor to null, so callers must
    // check the pointer.
    EXPECT_EQ(reg->Get("marker", &found), kSPNoError);
    EXPECT_EQ(found, nullptr) << "a missing key is found empty";
    // After this Get returns the given code, here -25, instead of looking the key up.
    host.FailRegistryGet(-25);
    EXPECT_EQ(reg->Get("marker", &found), -25);

    // Every descriptor, string and handle made above was freed, so none is left live.
    EXPECT_EQ(host.LiveDescriptors(), 0);
    EXPECT_EQ(host.LiveZStrings(), 0);
    EXPECT_EQ(host.LiveHandles(), 0);
}

TEST(FakeHost, PropertiesPickerAndProgress)
{
    DocumentSpec spec;
    // Ten UTF-16 units, so the name handle below holds 20 bytes with no terminator.
    spec.name = u"Strand.tif";
    FakeHost host(spec);
    FilterRecord* r = host.Record();
    // Only properties set on the host are answered; kPropPlayingBack was never set and gives
    // kHostPropertyUndefined.
    host.SetProperty(kPropVersion, 0xc0000);
    intptr_t value = 0;
    EXPECT_EQ(r->propertyProcs->getPropertyProc(kHostSignature, kPropVersion, 0, &value, nullptr), 0);
    EXPECT_EQ(value, 0xc0000);
    EXPECT_EQ(r->propertyProcs->getPropertyProc(kHostSignature, kPropPlayingBack, 0, &value, nullptr),
              kHostPropertyUndefined);
    HostHandle nameHandle = nullptr;
    // Handle-valued properties come back through the last argument as a new handle, which the
    // caller disposes.
    ASSERT_EQ(r->propertyProcs->getPropertyProc(kHostSignature, kPropUnicodeDocumentName, 0, nullptr, &nameHandle), 0);
    EXPECT_EQ(r->handleProcs->getSizeProc(nameHandle), 20);
    EXPECT_EQ(std::memcmp(r->handleProcs->lockProc(nameHandle, 0), u"Strand.tif", 20), 0);
    r->handleProcs->disposeProc(nameHandle);

    ColorServicesInfo info{};
    info.infoSize = sizeof info;
    info.selector = kColorServicesChooseColor;
    info.resultSpace = kColorServicesChosenSpace;
    EXPECT_EQ(r->colorServices(&info), kHostUserCanceled) << "nothing scripted: the user cancels";
    const int16_t lab[4] = {128, 150, 170, 0};
    // The scripted space and components are handed back as they were given, so component 1 reads
    // 150.
    host.ScriptPickedColor(kColorServicesLab, lab);
    EXPECT_EQ(r->colorServices(&info), 0);
    EXPECT_EQ(info.resultSpace, kColorServicesLab);
    EXPECT_EQ(info.colorComponents[1], 150);
    // Converts the picked Lab values in place into RGB.
    info.selector = kColorServicesConvertColor;
    info.sourceSpace = kColorServicesLab;
    info.resultSpace = kColorServicesRGB;
    EXPECT_EQ(r->colorServices(&info), 0);
    EXPECT_GT(info.colorComponents[0], info.colorComponents[2]) << "a reddish-yellow Lab colour";
    // infoSize must equal the full record size (56 bytes with 8-byte pointers), so 40 gives
    // kHostParamErr.
    info.infoSize = 40;
    EXPECT_EQ(r->colorServices(&info), kHostParamErr) << "a record of the wrong size";

    // Each progressProc call is recorded as a (done, total) pair.
    r->progressProc(250, 1000);
    host.SetAbortRequested(true);
    // abortProc answers 1 once an abort is requested and adds no progress report, as the single
    // entry shows.
    EXPECT_EQ(r->abortProc(), 1);
    ASSERT_EQ(host.ProgressReports().size(), 1u);
    EXPECT_EQ(host.ProgressReports()[0], std::make_pair(250, 1000));
}

TEST(FakeHost, HostConversionsRoundTrip)
{
    const int16_t rgb[4] = {200, 120, 40, 0};
    // Each space is converted from RGB and back; up to 3 per component is allowed for integer
    // rounding.
    for (int space : {kColorServicesHSB, kColorServicesCMYK, kColorServicesLab}) {
        int16_t there[4], back[4];
        ASSERT_TRUE(FakeHost::HostConvert(kColorServicesRGB, rgb, space, there));
        ASSERT_TRUE(FakeHost::HostConvert(space, there, kColorServicesRGB, back));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], rgb[i], 3) << "space " << space << " component " << i;
    }
    int16_t out[4];
    // Converting from XYZ returns false.
    EXPECT_FALSE(FakeHost::HostConvert(kColorServicesXYZ, rgb, kColorServicesRGB, out));
}

// ---- the plug-ins' desktop services ------------------------------------------------------------

TEST(PluginServices, AlertsGoToTheHooksOrToStandardError)
{
    // Collects what the hooks receive, through the context pointer each hook is given.
    struct Seen {
        std::string alert;
        int fronts = 0;
    } seen;
    LumiPluginServiceHooks hooks{};
    hooks.context = &seen;
    // Lambdas without captures convert to plain function pointers, so they fit the C hook fields.
    hooks.showAlert = [](void* c, const char* t, const char* m) {
        static_cast<Seen*>(c)->alert = std::string(t) + "|" + m;
    };
    hooks.bringHostToFront = [](void* c) { ++static_cast<Seen*>(c)->fronts; };
    hooks.hostIdentifier = "org.example.editor";
    std::vector<unsigned char> profile{1, 2, 3};
    hooks.displayProfile = profile.data();
    hooks.displayProfileSize = 3;
    LumiPlugin_SetServiceHooks(&hooks);
    // Once installed, the profile bytes are read back below even after the caller's vector is
    // emptied.
    profile.clear(); // the services keep their own copy
    lumi::plugin::DisplayAlert("Error", "Fehler \xc3\xbc");
    LumiPlugin_BringHostToFront();
    EXPECT_EQ(seen.alert, "Error|Fehler \xc3\xbc");
    EXPECT_EQ(seen.fronts, 1);
    EXPECT_STREQ(LumiPlugin_HostIdentifier(), "org.example.editor");
    unsigned int size = 0;
    const unsigned char* bytes = LumiPlugin_DisplayIccProfile(&size);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(bytes[2], 3);

    // With the hooks removed, alerts go to standard error as "title: text" and a newline.
    LumiPlugin_SetServiceHooks(nullptr);
    testing::internal::CaptureStderr();
    LumiPlugin_ShowAlert("Error", "text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: text\n");
    LumiPlugin_BringHostToFront(); // nothing to do without a host hook
    // Without a hook the identifier is the name of the running test program.
    EXPECT_STREQ(LumiPlugin_HostIdentifier(), "fakehost_tests") << "the program the process runs";
    // The empty-profile answer is only checked when DISPLAY is unset.
    if (!std::getenv("DISPLAY")) {
        EXPECT_EQ(LumiPlugin_DisplayIccProfile(&size), nullptr) << "no display: sRGB";
        EXPECT_EQ(size, 0u);
    }
}
