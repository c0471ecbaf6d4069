#pragma once
// The filter plug-in's access to its host: every other part of the plug-in talks to the host's
// filter record through these static members. They act on the record of the selector call in
// progress (gFilterRecord) and the suites acquired for it (PluginGlobals.h); rectangles are
// IntRect (left, top, right, bottom) here and host rectangles (top, left, bottom, right) in
// the record, converted coordinate by coordinate.
//
// Requests: every operation that asks the host for data starts with ClearImageRequests and
// clears the requests again when it is done (also when it fails), so no request outlives the
// operation that made it.
//
// Host results become TWResult by HostResultToTWResult: 0 → 0; −128 and 1 → 1 (cancelled);
// −108 and −12100 → −108 (out of memory); anything else → −1.
//
// State: apart from the record, only the facts of OutputOnNewLayerAvailable (three flags) and
// the colour-conversion probe table survive from one call to the next; both are taken at the
// first call after the plug-in is loaded and kept until it is unloaded. Host's main thread only.

#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"
#include "platform/hostapi/FilterRecord.h"

#include <cstdint>
#include <memory>

// Registry keys under which the automation plug-in announces itself (the second only in the
// host's Elements edition).
inline constexpr const char* kAutoLayerRegistryKey = "13EA872F-9089-Lumivane 5-4cda-B2A0-C3E62A4EF52B";
inline constexpr const char* kAutoLayerElementsRegistryKey = "1111a5ef-2c42-4cd0-80fa-c15fbb04551b";

class TWPhotoshopUtil {
public:
    // ---- geometry ----
    static Vector2<int> GetImageSize();     // (width, height) of the layer
    static IntRect GetFilterRect();
    static IntRect GetInRect();
    static IntRect GetOutRect();
    static void SetInRect(IntRect rect);
    static void SetOutRect(IntRect rect);
    static IntRect LayerArea();             // (0, 0) to the image size
    static IntRect DocumentArea();          // (0, 0) to the document's whole size
    // Switches the host to 32-bit coordinates when the record has the big-document block.
    static void Enable32BitCoordinates();

    // ---- requests ----
    // Input and output (0, 0, 0, 0), both rates 1.0, the mask rectangle empty at the filter
    // rectangle's top-left corner (taken from the 16-bit field). Nothing else changes.
    static void ClearImageRequests();
    // Asks for plane 0 of the top-left pixel, so that the host calls continue once.
    static void StillWorking();
    // advanceState's result, sign-extended and unchanged.
    static int SafeAdvanceState();
    // Asks the host for the selection mask of rect at full resolution. On 0, view receives a
    // new buffer that looks into the host's mask memory (1 byte per sample; it never frees it
    // and is valid until the next advanceState). Other results are mapped host results; view is
    // then untouched. A host that delivers no mask memory gives −1.
    static TWResult RequestMask(std::unique_ptr<TWImageBuffer>& view, const IntRect& rect);
    static TWResult HostResultToTWResult(int hostResult);

    // ---- layout of the layer ----
    static int BytesPerChannel();           // depth / 8; 1 for depth 0
    static int InputChannels();             // layer + transparency + non-layer planes, or planes
    static int OutputChannels();
    static bool In_Alpha(const FilterRecord* record);
    static bool Out_Alpha(const FilterRecord* record);
    // The layer as exchanged with the application: colour space and channels from the input
    // side, opacity from the output side (locked transparency is read but not shown).
    static PixelOrganization InputOrganization();
    static int PixelOrgSpaceToImageMode(int colorSpace);

    // ---- the run's situation ----
    static bool SelectionExists();          // filterCase 2, 5, 7
    // The run's mask rectangle when the run object holds a mask copy, else the filter rectangle.
    static IntRect SelectionBoundingBox();
    static bool LayerWithoutSelection();    // filterCase 4, 6
    static bool ShowUserInterface();        // no descriptor parameters, or playInfo 1
    static long GetHostWindowID() { return 0; }
    // The host offers every callback the plug-in needs. With reportMissing the missing ones are
    // written to the console.
    static bool Verify_Host_Capabilities(bool reportMissing = false);
    static bool playedBackInAction();       // '8BIM'/'plip' reads non-zero
    static bool inSmartLayer();             // '8BIM'/'liss' reads non-zero
    static void Watch_Cursor_Active(FilterRecord* record, bool active);
    static bool OutputOnNewLayerAvailable();

    // ---- host handles ----
    static HostHandle HostNewHandle(int32_t size);   // null when refused
    static int32_t HostGetHandleSize(HostHandle handle);
    static void HostDisposeHandle(HostHandle handle);

    // ---- colour services ----
    // The record's colours reduced to 8 bits (the high byte of each component).
    static void GetForegroundColor(uint8_t& red, uint8_t& green, uint8_t& blue);
    static void GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue);
    // The colour-services callback's result (−1 when the host has none).
    static int SafeColorServices(ColorServicesInfo* info);
    // Whether the host converts from source to result (RGB, Gray and CMYK only). The first call
    // after loading probes all nine pairs once; later calls answer from that table.
    static bool Host_Can_Convert_Colors(int16_t sourceSpace, int16_t resultSpace);
    // Converts four components: unchanged within one space; through the host where the probe
    // says it converts (a failing call copies); otherwise the fixed conversions between RGB,
    // Gray and CMYK; every other pair copies.
    static void Convert_Color(int16_t sourceSpace, const int16_t in[4], int16_t resultSpace, int16_t out[4]);
    static int ColorServicesSpaceToPixelOrgSpace(int space);   // 0..4 stay, else 666
    static int PixelOrgSpaceToColorServicesSpace(int space);   // 0..3 stay, 4 and 500 → 4, else 0
    // Converts an 8-bit image (with or without opacity) into the target organisation's space,
    // without opacity. On 0 image holds a new image; otherwise image is unchanged:
    //  −1 a space other than Gray, RGB or CMYK (unless both are the same), channel counts that
    //     do not fit their spaces, or a host conversion that failed;
    //  −108 out of memory.
    // Through the host's colour-space suite in pieces of at most 32767 pixels; without the suite
    // through the fixed conversions of Convert_Color.
    static TWResult ConvertByteImageColorSpace(ImagePtr<unsigned char>& image, const PixelOrganization& target);

    // What a reload of the plug-in forgets: the new-layer facts and the colour probe.
    static void ForgetHostFacts();
};
