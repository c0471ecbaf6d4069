/*
 * Every other part of the plug-in reaches the host's filter record through these helpers, which
 * always act on gFilterRecord. They convert between IntRect and the record's (top, left, bottom,
 * right) rectangles and clear and set the record's image and mask requests. They also map host
 * results to TWResult, read the layer's channel layout and the run's situation, and wrap the
 * host's handle callbacks. Data requests such as RequestMask start by clearing every request and
 * clear them again on every exit. The new-layer facts live in three file-level flags that only
 * ForgetHostFacts resets, and that call also resets the colour probe in TWPhotoshopColor.cpp.
 */
#include "photoshop/filter/TWPhotoshopUtil.h"

#include "imaging/Console.h"
#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/RecordGeometry.h"

#include <string>

namespace {

// IntRect takes (left, top, right, bottom) while VRect lists top first; both helpers swap the
// order field by field.
IntRect ToIntRect(const VRect& r) { return IntRect(r.left, r.top, r.right, r.bottom); }
VRect ToVRect(const IntRect& r) { return {r.top, r.left, r.bottom, r.right}; }

// Flags of OutputOnNewLayerAvailable, kept while the plug-in is loaded.
bool first_time = false;
// Set on the first call only when the automation plug-in's key was found; later calls read it
// instead of the registry.
bool automation_plug_in_loaded = false;
// True when the Elements key is also registered; it bars output to a new layer at depth 16.
bool isHostElements = false;

// Clears the host's requests when it leaves scope, also by an exception.
struct RequestsClearedOnExit {
    // Keeps a request from outliving RequestMask even when that function returns early or throws.
    ~RequestsClearedOnExit() { TWPhotoshopUtil::ClearImageRequests(); }
};

// A simple '8BIM' property: true only for a successful read of a non-zero value.
bool PropertyIsSet(uint32_t key)
{
    const FilterRecord* r = gFilterRecord;
    if (!r || !r->propertyProcs || !r->propertyProcs->getPropertyProc)
        return false;
    intptr_t value = 0;
    // A failed read and a value of 0 both count as unset.
    return r->propertyProcs->getPropertyProc(kHostSignature, key, 0, &value, nullptr) == kHostNoErr && value != 0;
}

// Looks a key up in the host's registry: true when the look-up succeeded with a descriptor.
bool RegistryHolds(const char* key)
{
    PIActionDescriptor descriptor = nullptr;
    // Only the presence of a descriptor matters; it is freed at once.
    if (s_SPRegistry->Get(key, &descriptor) != kSPNoError || !descriptor)
        return false;
    s_PSActionDescriptor->Free(descriptor);
    return true;
}

} // namespace

extern void ForgetColorProbe(); // TWPhotoshopColor.cpp

// ---- geometry --------------------------------------------------------------------------------

Vector2<int> TWPhotoshopUtil::GetImageSize()
{
    // h is the width and v is the height.
    const VPoint p = HostRecord::GetImageSize(gFilterRecord);
    return {p.h, p.v};
}

IntRect TWPhotoshopUtil::GetFilterRect() { return ToIntRect(HostRecord::GetFilterRect(gFilterRecord)); }
IntRect TWPhotoshopUtil::GetInRect() { return ToIntRect(HostRecord::GetInRect(gFilterRecord)); }
IntRect TWPhotoshopUtil::GetOutRect() { return ToIntRect(HostRecord::GetOutRect(gFilterRecord)); }
void TWPhotoshopUtil::SetInRect(IntRect rect) { HostRecord::SetInRect(gFilterRecord, ToVRect(rect)); }
void TWPhotoshopUtil::SetOutRect(IntRect rect) { HostRecord::SetOutRect(gFilterRecord, ToVRect(rect)); }

IntRect TWPhotoshopUtil::LayerArea()
{
    const Vector2<int> size = GetImageSize();
    return IntRect(0, 0, size.x, size.y);
}

IntRect TWPhotoshopUtil::DocumentArea()
{
    // DocumentArea comes from the whole size, while LayerArea comes from the image size, and the
    // two can differ.
    const VPoint p = HostRecord::GetWholeSize(gFilterRecord);
    return IntRect(0, 0, p.h, p.v);
}

void TWPhotoshopUtil::Enable32BitCoordinates()
{
    if (gFilterRecord->bigDocumentData)
        gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;
}

// ---- requests --------------------------------------------------------------------------------

void TWPhotoshopUtil::ClearImageRequests()
{
    FilterRecord* r = gFilterRecord;
    HostRecord::SetInRect(r, VRect{0, 0, 0, 0});
    // 0x10000 is 1.0 in 16.16 fixed point, which means full resolution. maskRate below gets the
    // same value.
    r->inputRate = 0x10000;
    HostRecord::SetOutRect(r, VRect{0, 0, 0, 0});
    const int32_t left = r->filterRect.left, top = r->filterRect.top;
    // The empty mask rectangle sits at the filter rectangle's top-left corner.
    HostRecord::SetMaskRect(r, VRect{top, left, top, left});
    r->maskRate = 0x10000;
}

void TWPhotoshopUtil::StillWorking()
{
    ClearImageRequests();
    // Plane 0 of a 1×1 input rectangle at the origin is the smallest request that keeps the host's
    // calls going.
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = 0;
    SetInRect(IntRect(0, 0, 1, 1));
}

int TWPhotoshopUtil::SafeAdvanceState() { return static_cast<int>(gFilterRecord->advanceState()); }

TWResult TWPhotoshopUtil::HostResultToTWResult(int hostResult)
{
    switch (hostResult) {
    case 0: return TWResult_Success;
    case kHostUserCanceled:
    // The plain value 1 also counts as cancelled.
    case 1: return TWResult_Aborted;
    case kHostMemFull:
    case kHostOutOfMemory: return TWResult_OutOfMemory;
    default: return TWResult_Failure;
    }
}

TWResult TWPhotoshopUtil::RequestMask(std::unique_ptr<TWImageBuffer>& view, const IntRect& rect)
{
    // The order matters: clear first, then arm the guard, then set only the mask rectangle, so no
    // earlier input or output request is answered with it.
    ClearImageRequests();
    RequestsClearedOnExit clearAgain;
    HostRecord::SetMaskRect(gFilterRecord, ToVRect(rect));
    const int result = SafeAdvanceState();
    if (result != 0)
        return HostResultToTWResult(result);
    const FilterRecord* r = gFilterRecord;
    if (!r->maskData)
        return TWResult_Failure;
    // The memory covers what the host delivered: the request, unless the host had to shrink it.
    IntRect delivered = ToIntRect(HostRecord::GetMaskRect(r));
    // Worked: for a request (0, 0, 100, 100), a delivered (0, 0, 50, 100) is used as it is. A
    // delivered rectangle that is empty or not inside the request falls back to the request.
    if (delivered.IsEmpty() || delivered == rect || !delivered.EnclosedBy(rect))
        delivered = rect;
    // The view borrows the host's memory at maskRowBytes per row, with one channel of one byte per
    // sample.
    view = std::make_unique<TWImageBuffer>(const_cast<void*>(r->maskData), r->maskRowBytes, delivered, 1, 1);
    return TWResult_Success;
}

// ---- layout ----------------------------------------------------------------------------------

int TWPhotoshopUtil::BytesPerChannel() { return gFilterRecord->depth == 0 ? 1 : gFilterRecord->depth / 8; }

int TWPhotoshopUtil::InputChannels()
{
    const FilterRecord* r = gFilterRecord;
    // Worked: 3 layer planes + 1 transparency + 0 non-layer planes gives 4. When all three counts
    // are 0, the record's planes count is used.
    const int n = r->inLayerPlanes + r->inTransparencyMask + r->inNonLayerPlanes;
    return n == 0 ? r->planes : n;
}

int TWPhotoshopUtil::OutputChannels()
{
    const FilterRecord* r = gFilterRecord;
    const int n = r->outLayerPlanes + r->outTransparencyMask + r->outNonLayerPlanes;
    return n == 0 ? r->planes : n;
}

// Only the exact value 1 counts as having alpha.
bool TWPhotoshopUtil::In_Alpha(const FilterRecord* record) { return record->inTransparencyMask == 1; }
bool TWPhotoshopUtil::Out_Alpha(const FilterRecord* record) { return record->outTransparencyMask == 1; }

PixelOrganization TWPhotoshopUtil::InputOrganization()
{
    const FilterRecord* r = gFilterRecord;
    int space = 0;
    int fallbackChannels = 3;
    switch (r->imageMode) {
    case kHostModeGrayScale: space = 4; fallbackChannels = 1; break;
    case kHostModeCMYKColor: space = 2; fallbackChannels = 4; break;
    case kHostModeMultichannel: space = 0; fallbackChannels = r->planes; break;
    case kHostModeDuotone: space = 500; fallbackChannels = 1; break;
    case kHostModeLabColor: space = 3; break;
    // The deep modes have the channels of their 8-bit counterparts.
    case kHostModeGray16:
    case kHostModeGray32: space = 4; fallbackChannels = 1; break;
    case kHostModeLab48: space = 3; break;
    case kHostModeCMYK64: space = 2; fallbackChannels = 4; break;
    case kHostModeDuotone16: space = 500; fallbackChannels = 1; break;
    default: space = 0; break;   // bitmap, indexed, RGB, HSL, HSB, deep RGB and multichannel
    }
    // The transparency plane is left out of the count. The mode's fallback applies only when both
    // plane counts are 0, and Lab then keeps 3.
    int channels = r->inLayerPlanes + r->inNonLayerPlanes;
    if (channels == 0)
        channels = fallbackChannels;
    return PixelOrganization(space, channels, Out_Alpha(r));
}

int TWPhotoshopUtil::PixelOrgSpaceToImageMode(int colorSpace)
{
    switch (colorSpace) {
    // This maps the spaces back to modes; 0 and any unlisted space give RGB.
    case 2: return kHostModeCMYKColor;
    case 3: return kHostModeLabColor;
    case 4: return kHostModeGrayScale;
    case 500: return kHostModeDuotone;
    default: return kHostModeRGBColor;
    }
}

// ---- situation -------------------------------------------------------------------------------

bool TWPhotoshopUtil::SelectionExists()
{
    const int c = gFilterRecord->filterCase;
    return c == kFilterCaseFlatImageWithSelection || c == kFilterCaseEditableTransparencyWithSelection ||
           c == kFilterCaseProtectedTransparencyWithSelection;
}

bool TWPhotoshopUtil::LayerWithoutSelection()
{
    const int c = gFilterRecord->filterCase;
    return c == kFilterCaseEditableTransparencyNoSelection || c == kFilterCaseProtectedTransparencyNoSelection;
}

bool TWPhotoshopUtil::ShowUserInterface()
{
    const PIDescriptorParameters* p = gFilterRecord->descriptorParameters;
    // Without descriptor parameters the dialog always shows; with them it shows only when playInfo
    // asks for display.
    return !p || p->playInfo == kPlayDisplay;
}

bool TWPhotoshopUtil::Verify_Host_Capabilities(bool reportMissing)
{
    const FilterRecord* r = gFilterRecord;
    const struct {
        bool present;
        const char* name;
    } needed[] = {{r->handleProcs != nullptr, "handleProcs"},   {r->abortProc != nullptr, "abortProc"},
                  {r->progressProc != nullptr, "progressProc"}, {r->bufferProcs != nullptr, "bufferProcs"},
                  {r->displayPixels != nullptr, "displayPixels"}, {r->advanceState != nullptr, "advanceState"},
                  {r->colorServices != nullptr, "colorServices"}};
    bool all = true;
    // The loop does not stop at the first gap, so every missing callback is reported.
    for (const auto& n : needed) {
        if (!n.present) {
            all = false;
            if (reportMissing)
                TW_WriteToConsole(std::string("The host offers no ") + n.name + " callback.");
        }
    }
    return all;
}

bool TWPhotoshopUtil::playedBackInAction() { return PropertyIsSet(kPropPlayingBack); }
bool TWPhotoshopUtil::inSmartLayer() { return PropertyIsSet(kPropInSmartLayer); }

void TWPhotoshopUtil::Watch_Cursor_Active(FilterRecord* record, bool active)
{
    if (!record || !record->propertyProcs || !record->propertyProcs->setPropertyProc)
        return;
    // The value is inverted: active sends 0 and inactive sends 1.
    record->propertyProcs->setPropertyProc(kHostSignature, kPropWatchSuspension, 0, active ? 0 : 1, nullptr);
}

bool TWPhotoshopUtil::OutputOnNewLayerAvailable()
{
    // A run played back from an action, or inside a smart layer, never goes to a new layer.
    if (playedBackInAction() || inSmartLayer())
        return false;
    // The registry is read only on the first call. When that call finds no suites or no key,
    // automation_plug_in_loaded stays false, so every later call returns false.
    if (!first_time) {
        first_time = true;
        if (!s_SPRegistry || !s_PSActionDescriptor)
            return false;
        if (!RegistryHolds(kAutoLayerRegistryKey))
            return false;
        if (RegistryHolds(kAutoLayerElementsRegistryKey))
            isHostElements = true;
        automation_plug_in_loaded = true;
    } else if (!automation_plug_in_loaded) {
        return false;
    }
    if (isHostElements)
        return gFilterRecord->depth != 16;
    return true;
}

void TWPhotoshopUtil::ForgetHostFacts()
{
    // After this reset, the next OutputOnNewLayerAvailable and Host_Can_Convert_Colors calls ask
    // the host again.
    first_time = automation_plug_in_loaded = isHostElements = false;
    ForgetColorProbe();
}

// ---- handles ---------------------------------------------------------------------------------

HostHandle TWPhotoshopUtil::HostNewHandle(int32_t size)
{
    const HandleProcs* p = gFilterRecord->handleProcs;
    // A missing handle block or callback yields null, size 0 or no action, as does a null handle
    // in the two calls below.
    return p && p->newProc ? p->newProc(size) : nullptr;
}

int32_t TWPhotoshopUtil::HostGetHandleSize(HostHandle handle)
{
    const HandleProcs* p = gFilterRecord->handleProcs;
    return p && p->getSizeProc && handle ? p->getSizeProc(handle) : 0;
}

void TWPhotoshopUtil::HostDisposeHandle(HostHandle handle)
{
    const HandleProcs* p = gFilterRecord->handleProcs;
    if (p && p->disposeProc && handle)
        p->disposeProc(handle);
}
