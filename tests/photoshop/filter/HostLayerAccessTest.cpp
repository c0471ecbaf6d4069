// The filter plug-in's host layer (geometry, requests, layout, situation, properties, handles)
// against the host simulator.

#include "PluginCall.h"

#include "photoshop/filter/RecordGeometry.h"

using lumi::fakehost::ColorMode;
using lumi::fakehost::DocumentSpec;
using lumi::fakehost::FakeHost;

namespace {

// Builds a document spec of the given size. The filter rect defaults to an empty IntRect, and big
// decides the spec's bigDocument flag, which selects 32-bit coordinates as the next tests show.
DocumentSpec Doc(int width, int height, IntRect filter = {}, bool big = true)
{
    DocumentSpec spec;
    spec.width = width;
    spec.height = height;
    spec.filterRect = filter;
    spec.bigDocument = big;
    return spec;
}

} // namespace

// For both coordinate forms, clearing the requests empties the in and out rects. It leaves the
// mask rect empty at the filter rect's top-left corner (10,20) and puts both rates back to 0x10000
// from the 0x40000 set just before.
TEST(HostLayerAccess, ClearImageRequestsLeavesEmptyRequestsAtTheFilterCorner)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big ? "32-bit coordinates" : "16-bit fields");
        FakeHost host(Doc(300, 400, IntRect(10, 20, 110, 220), big));
        PluginCall call(host);
        // These non-empty rects and rates are set first so that the clearing has something visible
        // to undo.
        TWPhotoshopUtil::SetInRect(IntRect(1, 2, 3, 4));
        TWPhotoshopUtil::SetOutRect(IntRect(5, 6, 7, 8));
        gFilterRecord->inputRate = gFilterRecord->maskRate = 0x40000;

        TWPhotoshopUtil::ClearImageRequests();

        EXPECT_EQ(TWPhotoshopUtil::GetInRect(), IntRect(0, 0, 0, 0));
        EXPECT_EQ(TWPhotoshopUtil::GetOutRect(), IntRect(0, 0, 0, 0));
        const VRect mask = HostRecord::GetMaskRect(gFilterRecord);
        EXPECT_EQ(IntRect(mask.left, mask.top, mask.right, mask.bottom), IntRect(10, 20, 10, 20));
        EXPECT_EQ(gFilterRecord->inputRate, 0x10000);
        EXPECT_EQ(gFilterRecord->maskRate, 0x10000);
    }
}

// Without the big-document block, size, filter rect and requests all go through the 16-bit record
// fields. A request reaching past the 300x200 layer is stored as given, and after advancing state
// the host reports only the part inside the layer, (290,190)-(300,200).
TEST(HostLayerAccess, WithoutTheBigDocumentBlockEverythingGoesThroughTheSixteenBitFields)
{
    FakeHost host(Doc(300, 200, IntRect(5, 6, 105, 106), false));
    host.FillPattern();
    PluginCall call(host);
    EXPECT_FALSE(HostRecord::Uses32BitCoordinates(gFilterRecord));
    EXPECT_EQ(TWPhotoshopUtil::GetImageSize(), Vector2<int>(300, 200));
    EXPECT_EQ(TWPhotoshopUtil::GetFilterRect(), IntRect(5, 6, 105, 106));
    EXPECT_EQ(TWPhotoshopUtil::LayerArea(), IntRect(0, 0, 300, 200));

    TWPhotoshopUtil::ClearImageRequests();
    // Planes 0 to 2 are requested together, so inData holds the three planes side by side per
    // pixel.
    gFilterRecord->inLoPlane = 0;
    gFilterRecord->inHiPlane = 2;
    TWPhotoshopUtil::SetInRect(IntRect(290, 190, 310, 210)); // reaches beyond the layer
    EXPECT_EQ(gFilterRecord->inRect.left, 290);
    ASSERT_EQ(TWPhotoshopUtil::SafeAdvanceState(), 0);
    // The host delivered the part inside the layer and said so in the 16-bit field.
    EXPECT_EQ(TWPhotoshopUtil::GetInRect(), IntRect(290, 190, 300, 200));
    const auto* data = static_cast<const uint8_t*>(gFilterRecord->inData);
    ASSERT_NE(data, nullptr);
    // Byte 1 is plane 1 of the first delivered pixel, which is (290,190).
    EXPECT_EQ(data[1], host.Sample(290, 190, 1));
}

// A 40000-wide document does not fit the 16-bit fields, so the 32-bit block is used and reports
// the plug-in using it. The document area comes from wholeSize (50000x3) and differs from the
// 40000x2 image size. An out rect at the right edge reads back unchanged.
TEST(HostLayerAccess, BigDocumentsUseTheThirtyTwoBitBlock)
{
    DocumentSpec spec = Doc(40000, 2, IntRect(0, 0, 40000, 2));
    spec.wholeSize = Vector2<int>(50000, 3);
    FakeHost host(spec);
    PluginCall call(host);
    EXPECT_EQ(gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates, 1);
    EXPECT_EQ(TWPhotoshopUtil::GetImageSize(), Vector2<int>(40000, 2));
    EXPECT_EQ(TWPhotoshopUtil::DocumentArea(), IntRect(0, 0, 50000, 3));
    TWPhotoshopUtil::SetOutRect(IntRect(39990, 0, 40000, 1));
    EXPECT_EQ(TWPhotoshopUtil::GetOutRect(), IntRect(39990, 0, 40000, 1));
}

// StillWorking replaces the current requests with a 1x1 input request at (0,0) for plane 0 only
// and empties the out rect. Planes 1 to 2 and the out rect are set first so that these resets
// show.
TEST(HostLayerAccess, StillWorkingAsksForPlaneZeroOfTheTopLeftPixel)
{
    FakeHost host(Doc(20, 20, IntRect(3, 4, 10, 10)));
    PluginCall call(host);
    gFilterRecord->inLoPlane = 1;
    gFilterRecord->inHiPlane = 2;
    TWPhotoshopUtil::SetOutRect(IntRect(1, 1, 5, 5));
    TWPhotoshopUtil::StillWorking();
    EXPECT_EQ(TWPhotoshopUtil::GetInRect(), IntRect(0, 0, 1, 1));
    EXPECT_EQ(TWPhotoshopUtil::GetOutRect(), IntRect(0, 0, 0, 0));
    EXPECT_EQ(gFilterRecord->inLoPlane, 0);
    EXPECT_EQ(gFilterRecord->inHiPlane, 0);
}

// A depth of 0 counts as 8 bits, giving one byte per channel. Depths 16 and 32 give two and four
// bytes.
TEST(HostLayerAccess, BytesPerChannelFollowsTheDepth)
{
    FakeHost host;
    PluginCall call(host);
    const struct {
        int depth, bytes;
    } cases[] = {{0, 1}, {8, 1}, {16, 2}, {32, 4}};
    for (const auto& c : cases) {
        gFilterRecord->depth = c.depth;
        EXPECT_EQ(TWPhotoshopUtil::BytesPerChannel(), c.bytes) << "depth " << c.depth;
    }
}

// Colour space and channels come from the input, but opacity follows the output. Filter case 6
// reads transparency that cannot be written, so the organization has none. A duotone with one
// layer plane gives space 500 with one channel plus opacity, and the Lab mode gives space 3.
// Opacity is always placed last.
TEST(HostLayerAccess, InputOrganizationTakesChannelsFromTheInputAndOpacityFromTheOutput)
{
    struct Case {
        const char* what;
        ColorMode mode;
        int filterCase;
        int imageMode;      // -1: the simulator's own
        int inLayerPlanes;  // -1: the simulator's own
        PixelOrganization expected;
    };
    const Case cases[] = {
        {"RGB layer, editable transparency", ColorMode::RGB, 4, -1, -1, PixelOrganization(0, 3, true)},
        {"flat RGB image", ColorMode::RGB, 1, -1, -1, PixelOrganization(0, 3, false)},
        {"locked transparency: read, not shown", ColorMode::RGB, 6, -1, -1, PixelOrganization(0, 3, false)},
        {"grey layer", ColorMode::Gray, 5, -1, -1, PixelOrganization(4, 1, true)},
        {"CMYK image", ColorMode::CMYK, 2, -1, -1, PixelOrganization(2, 4, false)},
        {"duotone, one layer plane", ColorMode::Gray, 4, kHostModeDuotone, 1, PixelOrganization(500, 1, true)},
        {"Lab", ColorMode::RGB, 1, kHostModeLabColor, -1, PixelOrganization(3, 3, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentSpec spec;
        spec.mode = c.mode;
        spec.filterCase = c.filterCase;
        FakeHost host(spec);
        PluginCall call(host);
        if (c.imageMode >= 0)
            gFilterRecord->imageMode = static_cast<int16_t>(c.imageMode);
        if (c.inLayerPlanes >= 0)
            gFilterRecord->inLayerPlanes = static_cast<int16_t>(c.inLayerPlanes);
        const PixelOrganization org = TWPhotoshopUtil::InputOrganization();
        EXPECT_EQ(org.colorSpace, c.expected.colorSpace);
        EXPECT_EQ(org.colorChannels, c.expected.colorChannels);
        EXPECT_EQ(org.hasOpacity, c.expected.hasOpacity);
        EXPECT_EQ(org.samplesPerPixel, c.expected.samplesPerPixel);
        EXPECT_EQ(org.opacityLast, 1);
    }
}

// With every plane count at zero, the organization comes from the image mode alone. Deep modes
// reuse the entry of their 8-bit mode. Mode 7 expects 5 channels, the value given to planes just
// above. Unknown modes such as 0 and 99 give space 0 with three channels.
TEST(HostLayerAccess, ModesWithoutPlaneCountsFallBackToTheModeTable)
{
    FakeHost host;
    PluginCall call(host);
    gFilterRecord->inLayerPlanes = gFilterRecord->inNonLayerPlanes = 0;
    gFilterRecord->planes = 5;
    const struct {
        int mode, space, channels;
    } cases[] = {{1, 4, 1},  {2, 0, 3},  {4, 2, 4},  {7, 0, 5},   {8, 500, 1}, {9, 3, 3},
                 // Deep modes count the channels of their 8-bit counterparts.
                 {10, 4, 1}, {17, 4, 1}, {11, 0, 3}, {16, 0, 3}, {12, 3, 3},  {13, 2, 4},
                 {14, 0, 3}, {15, 500, 1}, {0, 0, 3}, {99, 0, 3}};
    for (const auto& c : cases) {
        gFilterRecord->imageMode = static_cast<int16_t>(c.mode);
        const PixelOrganization org = TWPhotoshopUtil::InputOrganization();
        EXPECT_EQ(org.colorSpace, c.space) << "mode " << c.mode;
        EXPECT_EQ(org.colorChannels, c.channels) << "mode " << c.mode;
    }
}

// Filter case 6 reads four input channels, three colour channels plus transparency, but writes
// three, matching In_Alpha true and Out_Alpha false. With the layer, transparency and non-layer
// counts all zero, InputChannels falls back to planes.
TEST(HostLayerAccess, ChannelCountsAndTransparencyFlags)
{
    DocumentSpec spec;
    spec.filterCase = 6; // locked transparency: read but not written
    FakeHost host(spec);
    PluginCall call(host);
    EXPECT_EQ(TWPhotoshopUtil::InputChannels(), 4);
    EXPECT_EQ(TWPhotoshopUtil::OutputChannels(), 3);
    EXPECT_TRUE(TWPhotoshopUtil::In_Alpha(gFilterRecord));
    EXPECT_FALSE(TWPhotoshopUtil::Out_Alpha(gFilterRecord));
    gFilterRecord->inLayerPlanes = gFilterRecord->inTransparencyMask = gFilterRecord->inNonLayerPlanes = 0;
    EXPECT_EQ(TWPhotoshopUtil::InputChannels(), gFilterRecord->planes);
}

// Only filter cases 2, 5 and 7 report a selection, and only 4 and 6 a layer without one. Values
// outside the table, such as -2 and 0, report neither.
TEST(HostLayerAccess, FilterCasesTellSelectionAndTransparency)
{
    FakeHost host;
    PluginCall call(host);
    const struct {
        int filterCase;
        bool selection, layerWithoutSelection;
    } cases[] = {{1, false, false}, {2, true, false}, {3, false, false}, // a floating selection is none
                 {4, false, true},  {5, true, false}, {6, false, true},  {7, true, false},
                 {-2, false, false}, {0, false, false}};
    for (const auto& c : cases) {
        gFilterRecord->filterCase = static_cast<int16_t>(c.filterCase);
        EXPECT_EQ(TWPhotoshopUtil::SelectionExists(), c.selection) << "filterCase " << c.filterCase;
        EXPECT_EQ(TWPhotoshopUtil::LayerWithoutSelection(), c.layerWithoutSelection) << "filterCase " << c.filterCase;
    }
}

// Only kPlayDisplay shows the interface, and an unknown playInfo of 7 does not. Without descriptor
// parameters the interface shows. The simulator's host window ID is 0.
TEST(HostLayerAccess, TheUserInterfaceShowsOnlyWhenTheHostAsksForADialog)
{
    FakeHost host;
    PluginCall call(host);
    const struct {
        int playInfo;
        bool show;
    } cases[] = {{kPlayDontDisplay, false}, {kPlayDisplay, true}, {kPlaySilent, false}, {7, false}};
    for (const auto& c : cases) {
        gFilterRecord->descriptorParameters->playInfo = static_cast<int16_t>(c.playInfo);
        EXPECT_EQ(TWPhotoshopUtil::ShowUserInterface(), c.show) << "playInfo " << c.playInfo;
    }
    gFilterRecord->descriptorParameters = nullptr;
    EXPECT_TRUE(TWPhotoshopUtil::ShowUserInterface());
    EXPECT_EQ(TWPhotoshopUtil::GetHostWindowID(), 0);
}

// Each scripted advance-state error maps to a result: -128 and 1 to Aborted, -12100 and -108 to
// OutOfMemory, and -1 and 5 to Failure. In every case no view is returned, and the mask and input
// requests are left empty.
TEST(HostLayerAccess, RequestMaskMapsHostRefusalsAndLeavesNoRequestBehind)
{
    const struct {
        HostErr host;
        TWResult expected;
    } cases[] = {{-128, TWResult_Aborted},  {1, TWResult_Aborted},       {-12100, TWResult_OutOfMemory},
                 {-108, TWResult_OutOfMemory}, {-1, TWResult_Failure}, {5, TWResult_Failure}};
    for (const auto& c : cases) {
        DocumentSpec spec = Doc(30, 20, IntRect(2, 3, 12, 13));
        spec.filterCase = 2;
        FakeHost host(spec);
        host.SetSelectionMask(std::vector<uint8_t>(30 * 20, 200));
        PluginCall call(host);
        // The script is set after PluginCall so that it applies to the advance made inside
        // RequestMask.
        host.ScriptAdvanceStateResults({c.host});
        std::unique_ptr<TWImageBuffer> view;
        EXPECT_EQ(TWPhotoshopUtil::RequestMask(view, IntRect(2, 3, 12, 13)), c.expected) << "host " << c.host;
        EXPECT_EQ(view, nullptr);
        const VRect mask = HostRecord::GetMaskRect(gFilterRecord);
        EXPECT_EQ(mask.left, mask.right);
        EXPECT_EQ(TWPhotoshopUtil::GetInRect(), IntRect(0, 0, 0, 0));
    }
}

// A successful mask request returns a view over the host's maskData without owning it, covering
// exactly the requested rect. The selection is indexed y*30 + x, so entry 5*30 + 7 is pixel (7,5)
// and reads 99, while its neighbour reads 0. The mask request is cleared afterwards.
TEST(HostLayerAccess, RequestMaskViewsTheHostsMaskMemory)
{
    DocumentSpec spec = Doc(30, 20, IntRect(2, 3, 12, 13));
    spec.filterCase = 2;
    FakeHost host(spec);
    std::vector<uint8_t> selection(30 * 20, 0);
    selection[5 * 30 + 7] = 99;
    host.SetSelectionMask(selection);
    PluginCall call(host);
    std::unique_ptr<TWImageBuffer> view;
    ASSERT_EQ(TWPhotoshopUtil::RequestMask(view, IntRect(2, 3, 12, 13)), TWResult_Success);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->OwnsMemory());
    EXPECT_EQ(view->Rect(), IntRect(2, 3, 12, 13));
    EXPECT_EQ(view->Data(), gFilterRecord->maskData);
    EXPECT_EQ(*view->PixelAddress(7, 5), 99);
    EXPECT_EQ(*view->PixelAddress(8, 5), 0);
    const VRect mask = HostRecord::GetMaskRect(gFilterRecord);
    EXPECT_EQ(mask.top, mask.bottom) << "the request was cleared";
}

// Removing any one callback makes the check fail. The final nullptr entry removes nothing and is
// the only case expected to pass.
TEST(HostLayerAccess, VerifyHostCapabilitiesNeedsEveryCallback)
{
    const char* names[] = {"handleProcs", "abortProc", "progressProc", "bufferProcs", "displayPixels",
                           "advanceState", "colorServices", nullptr};
    for (const char* missing : names) {
        FakeHost host;
        PluginCall call(host);
        FilterRecord* r = gFilterRecord;
        // The nullptr case becomes an empty name, so none of the fields below is cleared.
        const std::string m = missing ? missing : "";
        if (m == "handleProcs") r->handleProcs = nullptr;
        if (m == "abortProc") r->abortProc = nullptr;
        if (m == "progressProc") r->progressProc = nullptr;
        if (m == "bufferProcs") r->bufferProcs = nullptr;
        if (m == "displayPixels") r->displayPixels = nullptr;
        if (m == "advanceState") r->advanceState = nullptr;
        if (m == "colorServices") r->colorServices = nullptr;
        EXPECT_EQ(TWPhotoshopUtil::Verify_Host_Capabilities(), missing == nullptr) << "without " << m;
    }
}

// A property the host never defined, or one whose read fails, reads as not set, while any non-zero
// value such as 2 reads as set. Activating the watch cursor sets the watch suspension to 0 and
// deactivating sets it to 1. Without propertyProcs, reads return false and the set is skipped, so
// the suspension stays at 1.
TEST(HostLayerAccess, PropertiesAndWatchCursor)
{
    FakeHost host;
    PluginCall call(host);
    EXPECT_FALSE(TWPhotoshopUtil::playedBackInAction()) << "an undefined property reads as not set";
    host.SetProperty(kPropPlayingBack, 1);
    host.SetProperty(kPropInSmartLayer, 0);
    EXPECT_TRUE(TWPhotoshopUtil::playedBackInAction());
    EXPECT_FALSE(TWPhotoshopUtil::inSmartLayer());
    host.SetProperty(kPropInSmartLayer, 2);
    EXPECT_TRUE(TWPhotoshopUtil::inSmartLayer());
    host.FailProperty(kPropInSmartLayer, -1);
    EXPECT_FALSE(TWPhotoshopUtil::inSmartLayer()) << "a failed read is not set";

    TWPhotoshopUtil::Watch_Cursor_Active(gFilterRecord, true);
    EXPECT_EQ(host.PropertySet(kPropWatchSuspension), 0);
    TWPhotoshopUtil::Watch_Cursor_Active(gFilterRecord, false);
    EXPECT_EQ(host.PropertySet(kPropWatchSuspension), 1);

    gFilterRecord->propertyProcs = nullptr;
    EXPECT_FALSE(TWPhotoshopUtil::playedBackInAction());
    TWPhotoshopUtil::Watch_Cursor_Active(gFilterRecord, true); // nothing to call
    EXPECT_EQ(host.PropertySet(kPropWatchSuspension), 1);
}

// A new handle reports the size it was made with, and disposing it leaves no live handles. A
// refused allocation and a record without handleProcs both give nullptr.
TEST(HostLayerAccess, HostHandles)
{
    FakeHost host;
    PluginCall call(host);
    HostHandle h = TWPhotoshopUtil::HostNewHandle(123);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TWPhotoshopUtil::HostGetHandleSize(h), 123);
    TWPhotoshopUtil::HostDisposeHandle(h);
    EXPECT_EQ(host.LiveHandles(), 0);
    host.RefuseNewHandles(true);
    EXPECT_EQ(TWPhotoshopUtil::HostNewHandle(8), nullptr);
    gFilterRecord->handleProcs = nullptr;
    EXPECT_EQ(TWPhotoshopUtil::HostNewHandle(8), nullptr);
}

// ---- output on a new layer --------------------------------------------------------------------

namespace {

// Makes a descriptor holding one boolean, registers it under the key, then frees it. The free
// balances Make, so this helper leaves no descriptor behind for the LiveDescriptors check below.
void Register(const char* key)
{
    PIActionDescriptor d = nullptr;
    s_PSActionDescriptor->Make(&d);
    s_PSActionDescriptor->PutBoolean(d, LUMI_FOURCC('1', '2', '3', '4'), 1);
    s_SPRegistry->Register(key, d, 0);
    s_PSActionDescriptor->Free(d);
}

} // namespace

// Output on a new layer needs kAutoLayerRegistryKey registered, and the Elements key alone is not
// enough. When the Elements key is also present, only 8-bit depth qualifies, while 16 bits without
// it still does. Playback from an action or running inside a smart layer turns the feature off.
TEST(HostLayerAccess, OutputOnNewLayerNeedsTheRegisteredAutomationPlugIn)
{
    struct Case {
        const char* what;
        bool first, elements;
        int depth;
        bool playback, smartLayer;
        bool expected;
    };
    const Case cases[] = {
        {"nothing registered", false, false, 8, false, false, false},
        {"the automation plug-in registered", true, false, 16, false, false, true},
        {"Elements, 8 bits", true, true, 8, false, false, true},
        {"Elements, 16 bits", true, true, 16, false, false, false},
        {"Elements key alone", false, true, 8, false, false, false},
        {"played back from an action", true, false, 8, true, false, false},
        {"inside a smart layer", true, false, 8, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentSpec spec;
        spec.depth = c.depth;
        FakeHost host(spec);
        PluginCall call(host);
        if (c.first)
            Register(kAutoLayerRegistryKey);
        if (c.elements)
            Register(kAutoLayerElementsRegistryKey);
        host.SetProperty(kPropPlayingBack, c.playback);
        host.SetProperty(kPropInSmartLayer, c.smartLayer);
        EXPECT_EQ(TWPhotoshopUtil::OutputOnNewLayerAvailable(), c.expected);
        EXPECT_EQ(host.LiveDescriptors(), 0) << "descriptors from the registry are freed";
    }
}

// The registry is read once and the answer kept. A failed first read stays false even after a
// later registration, with only one registry call made. ForgetHostFacts drops the kept answer,
// while playback is checked again on every call.
TEST(HostLayerAccess, TheNewLayerFactsAreTakenOnceAfterLoading)
{
    FakeHost host;
    PluginCall call(host);
    // A failed first look-up keeps answering false, even once the plug-in registers.
    host.FailRegistryGet(-1);
    EXPECT_FALSE(TWPhotoshopUtil::OutputOnNewLayerAvailable());
    host.FailRegistryGet(0);
    Register(kAutoLayerRegistryKey);
    EXPECT_FALSE(TWPhotoshopUtil::OutputOnNewLayerAvailable());
    EXPECT_EQ(host.CountCalls("registry get"), 1u);

    // After a reload the registration is seen; playback still wins on every call.
    TWPhotoshopUtil::ForgetHostFacts();
    EXPECT_TRUE(TWPhotoshopUtil::OutputOnNewLayerAvailable());
    host.SetProperty(kPropPlayingBack, 1);
    EXPECT_FALSE(TWPhotoshopUtil::OutputOnNewLayerAvailable());
}

// Refusing the descriptor registry suite leaves s_SPRegistry null, and output on a new layer then
// reports unavailable.
TEST(HostLayerAccess, WithoutTheRegistrySuiteThereIsNoNewLayer)
{
    FakeHost host;
    host.RefuseSuite(kPSDescriptorRegistrySuite);
    PluginCall call(host);
    ASSERT_EQ(s_SPRegistry, nullptr);
    EXPECT_FALSE(TWPhotoshopUtil::OutputOnNewLayerAvailable());
}
