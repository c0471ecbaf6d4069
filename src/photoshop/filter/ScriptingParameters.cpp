// The run's parameters in the host: the parameter block (a record stream in a host handle)
// and the scripting descriptor (typed keys, text as UTF-16), and the image message with its
// optional size override.
#include "imaging/Console.h"
#include "photoshop/filter/FilterGlobals.h"
#include "photoshop/filter/PhotoshopSelectorHandler.h"
#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/TWPhotoshopUtil.h"
#include "platform/hostapi/Utf16Text.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// New-layer keys of a recorded descriptor never reach the server as parameters.
constexpr int32_t kRemovedKeys[] = {PluginKey("NLab"), PluginKey("NLdu"), PluginKey("NLde"),
                                    PluginKey("NLfi"), PluginKey("NLrr"), PluginKey("NLis"),
                                    PluginKey("NLlo"), PluginKey("NLfn"), PluginKey("NLav")};

// A null handle does nothing. Otherwise the record's handle procs are preferred and the handle
// suite is the fallback; when neither is available, the handle is not disposed.
void DisposeHostHandle(HostHandle handle)
{
    if (!handle)
        return;
    if (gFilterRecord && gFilterRecord->handleProcs && gFilterRecord->handleProcs->disposeProc)
        gFilterRecord->handleProcs->disposeProc(handle);
    else if (s_PSHandleSuite && s_PSHandleSuite->Dispose)
        s_PSHandleSuite->Dispose(handle);
}

// The record's lockProc returns the address directly, while the suite reports it through an
// out-parameter. The address therefore stays null when the suite is missing or declines, and
// callers must check for null.
void* LockHostHandle(HostHandle handle)
{
    if (gFilterRecord && gFilterRecord->handleProcs && gFilterRecord->handleProcs->lockProc)
        return gFilterRecord->handleProcs->lockProc(handle, 0);
    void* address = nullptr;
    if (s_PSHandleSuite && s_PSHandleSuite->SetLock)
        s_PSHandleSuite->SetLock(handle, 1, &address, nullptr);
    return address;
}

// Uses the same preference order as locking, so a handle is unlocked through the route that locked
// it, as long as the globals did not change in between.
void UnlockHostHandle(HostHandle handle)
{
    if (gFilterRecord && gFilterRecord->handleProcs && gFilterRecord->handleProcs->unlockProc)
        gFilterRecord->handleProcs->unlockProc(handle);
    else if (s_PSHandleSuite && s_PSHandleSuite->SetLock)
        s_PSHandleSuite->SetLock(handle, 0, nullptr, nullptr);
}

// A ZString of the descriptor as UTF-8 (empty when it cannot be read).
std::string ZStringText(ASZString z)
{
    // An unpaired surrogate yields an empty text, not a partial one. The string suite is
    // dereferenced here, so callers must already have checked that it is non-null, as the
    // descriptor reader does.
    return lumi::plugin::ZStringToUtf8(*s_ASZStringSuite, z, lumi::plugin::UnpairedSurrogate::EmptyResult);
}

void PutText(PIActionDescriptor descriptor, int32_t key, const std::vector<uint16_t>& units)
{
    // Writes nothing when the text is empty, when the string suite is missing, or when the ZString
    // cannot be made, so such a key is absent from the descriptor.
    if (units.empty() || !s_ASZStringSuite)
        return;
    ASZString z = nullptr;
    if (s_ASZStringSuite->MakeFromUnicode(units.data(), units.size(), &z) != kSPNoError || !z)
        return;
    s_PSActionDescriptor->PutZString(descriptor, static_cast<DescriptorKeyID>(key), z);
    // Released once it is put, balancing the reference that MakeFromUnicode created.
    s_ASZStringSuite->Release(z);
}

} // namespace

// ---- the parameter block -----------------------------------------------------------------------

bool PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(PluginParameterMap& map)
{
    // Each early exit (no block, no positive size, no lockable bytes) returns true with the map
    // untouched, so an absent block counts as nothing stored, not as a refusal.
    try {
        HostHandle block = gFilterRecord ? gFilterRecord->parameters : nullptr;
        if (!block)
            return true;
        const int32_t size = TWPhotoshopUtil::HostGetHandleSize(block);
        if (size <= 0)
            return true;
        const void* bytes = LockHostHandle(block);
        if (!bytes)
            return true;
        // The bytes are copied out before unlocking, so the check and the parse below run without
        // holding the host's lock.
        std::vector<unsigned char> stream(static_cast<const unsigned char*>(bytes),
                                          static_cast<const unsigned char*>(bytes) + size);
        UnlockHostHandle(block);
        // The whole stream is checked before UnflattenParameters runs, so a refused record leaves
        // the caller's map as it was instead of partly replaced.
        if (const std::optional<std::string> refused = RefusedParameterStream(stream.data(), stream.size())) {
            TW_WriteToConsole("The host's parameter block was not taken: " + *refused + ".");
            return false;
        }
        // The parsed map replaces the caller's map whole. Any exception from the copy or the parse
        // is swallowed below and reported as success; because the assignment comes last, the map
        // is then unchanged.
        map = FilterGlobals::UnflattenParameters(stream);
    } catch (...) {
    }
    return true;
}

void PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(const PluginParameterMap& map)
{
    try {
        // Flattening comes first, so a throw there keeps the old block. After that the old block
        // is always dropped, and an empty map, a failed allocation or an unlockable handle all
        // leave the record with no block.
        const std::vector<unsigned char> stream = FilterGlobals::FlattenParameters(map);
        DisposeHostHandle(gFilterRecord->parameters);
        gFilterRecord->parameters = nullptr;
        if (stream.empty())
            return;
        HostHandle block = TWPhotoshopUtil::HostNewHandle(static_cast<int32_t>(stream.size()));
        if (!block)
            return;
        if (void* bytes = LockHostHandle(block)) {
            std::memcpy(bytes, stream.data(), stream.size());
            UnlockHostHandle(block);
            // The record takes the handle only after the copy succeeded; otherwise the new handle
            // is disposed here.
            gFilterRecord->parameters = block;
        } else {
            DisposeHostHandle(block);
        }
    } catch (const std::bad_alloc&) {
        // Out-of-memory is passed on so the dispatcher can answer -108. Every other failure is
        // swallowed, leaving the record in whatever state it reached.
        throw;
    } catch (...) {
    }
}

// ---- the scripting descriptor ------------------------------------------------------------------

void PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(PluginParameterMap& map)
{
    // Both flags are cleared first, so every early return below leaves them false.
    hasParameterBlock = false;
    runningInsideAutolayer = false;
    FilterGlobals* g = gFilterGlobals;
    const PIDescriptorParameters* parameters = gFilterRecord ? gFilterRecord->descriptorParameters : nullptr;
    if (!s_PSActionDescriptor || !parameters || !parameters->descriptor || !g)
        return;
    const PSActionDescriptorProcs& suite = *s_PSActionDescriptor;
    PIActionDescriptor descriptor = nullptr;
    // The host handle becomes a descriptor owned here. Every path after a successful conversion
    // frees it: the empty-count path, the new-layer path and the end.
    if (suite.HandleToDescriptor(parameters->descriptor, &descriptor) != kSPNoError || !descriptor)
        return;
    uint32_t count = 0;
    suite.GetCount(descriptor, &count);
    if (count == 0) {
        suite.Free(descriptor);
        return;
    }
    auto has = [&](int32_t key) {
        uint8_t present = 0;
        return suite.HasKey(descriptor, static_cast<DescriptorKeyID>(key), &present) == kSPNoError && present;
    };

    // Both progress keys must be present. For example, start 0.25 and end 0.75 is taken, while a
    // reversed pair (0.8, 0.2) or an end of 1.5 leaves ProgressStart and ProgressEnd as they were.
    if (has(PluginKey("Ssps")) && has(PluginKey("Sspe"))) {
        double start = 0.0, end = 1.0;
        suite.GetFloat(descriptor, PluginKey("Ssps"), &start);
        suite.GetFloat(descriptor, PluginKey("Sspe"), &end);
        // A script's range is used only when it is one: finite, within 0..1, not reversed.
        if (std::isfinite(start) && std::isfinite(end) && start >= 0.0 && end <= 1.0 && start <= end) {
            ProgressStart = start;
            ProgressEnd = end;
        }
    }
    // Cleared before the check, so a descriptor without NLap never keeps an earlier true value.
    g->applyingInNewLayer = false;

    // A recorded new-layer run returns at the end of this block without filling the map, so none
    // of its keys are read as parameters.
    if (has(PluginKey("NLap"))) {
        uint8_t applying = 0;
        suite.GetBoolean(descriptor, PluginKey("NLap"), &applying);
        g->applyingInNewLayer = applying != 0;
        bool marked = true; // a failed look-up counts as marked
        if (s_SPRegistry) {
            PIActionDescriptor marker = nullptr;
            // With the registry available, only a successful Get decides the outcome: a null
            // marker clears marked, and a non-null one is freed at once.
            if (s_SPRegistry->Get(kAutoLayerMarkerKey, &marker) == kSPNoError) {
                marked = marker != nullptr;
                if (marker)
                    suite.Free(marker);
            }
        }
        // Only a marked run sets the automation state and the smart-layer flag; an unmarked one
        // changes nothing but applyingInNewLayer.
        if (marked) {
            runningInsideAutolayer = true;
            g->autolayerRun = true;
            uint8_t smart = 0;
            if (has(PluginKey("NLsl")))
                suite.GetBoolean(descriptor, PluginKey("NLsl"), &smart);
            g->smartLayerRerun = smart != 0;
        }
        suite.Free(descriptor);
        return;
    }

    // When TWsf is absent or cannot be read, suppressFinalRendering keeps its earlier value. The
    // key also stays in the map, because the loop below copies every supported key.
    if (has(PluginKey("TWsf"))) {
        uint8_t suppress = 0;
        if (suite.GetBoolean(descriptor, PluginKey("TWsf"), &suppress) == kSPNoError)
            g->suppressFinalRendering = suppress != 0;
    }
    hasParameterBlock = true;
    // The map is cleared only once a descriptor with keys is known, so a missing or empty
    // descriptor leaves any values read from the block in place.
    map.clear();
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorKeyID key = 0;
        // A key that cannot be fetched is skipped, not treated as fatal. Types other than text,
        // boolean, float and integer are ignored, so they never reach the map.
        if (suite.GetKey(descriptor, i, &key) != kSPNoError)
            continue;
        DescriptorTypeID type = 0;
        suite.GetType(descriptor, key, &type);
        const int32_t k = static_cast<int32_t>(key);
        if (type == typeText) {
            ASZString z = nullptr;
            if (s_ASZStringSuite && suite.GetZString(descriptor, key, &z) == kSPNoError && z) {
                std::string text = ZStringText(z);
                s_ASZStringSuite->Release(z);
                // The record stream (parameter block, server) ends a text at its first zero: a
                // text with U+0000 inside would come back cut, so it is not taken at all.
                if (text.find('\0') == std::string::npos)
                    map[k] = std::move(text);
                else
                    TW_WriteToConsole("A text parameter of the script holds U+0000; it was left out.");
            }
        } else if (type == typeBoolean) {
            uint8_t value = 0;
            suite.GetBoolean(descriptor, key, &value);
            map[k] = value != 0;
        } else if (type == typeFloat) {
            double value = 0.0;
            suite.GetFloat(descriptor, key, &value);
            map[k] = value;
        } else if (type == typeInteger) {
            int32_t value = 0;
            suite.GetInteger(descriptor, key, &value);
            map[k] = value;
        }
    }
    suite.Free(descriptor);
    // Erased after the loop, so new-layer keys recorded without NLap are still dropped; for
    // example, a descriptor holding NLfn but no NLap loses NLfn here.
    for (const int32_t key : kRemovedKeys)
        map.erase(key);
}

void PhotoshopSelectorHandler::WriteNewLayerParametersToHostScriptingSystem(const PluginParameterMap& map,
                                                                           void* target)
{
    // The caller owns the descriptor; this only adds keys to it and frees nothing.
    auto descriptor = static_cast<PIActionDescriptor>(target);
    const PSActionDescriptorProcs& suite = *s_PSActionDescriptor;
    bool below = false, duplicate = false, duplicateLayer = false;
    std::string filterName, filterId;
    // 130 bytes hold 65 UTF-16 units. The loop below reads at most 64 units (128 bytes), so a name
    // with no zero in its first 64 units still stops inside the buffer.
    unsigned char name[130] = {};
    gFilterGlobals->GetNewLayerParams(below, duplicate, duplicateLayer, filterName, filterId, name);
    suite.PutString(descriptor, PluginKey("NLav"), "6");
    suite.PutBoolean(descriptor, PluginKey("NLab"), below ? 1 : 0);
    suite.PutBoolean(descriptor, PluginKey("NLdu"), duplicate ? 1 : 0);
    suite.PutBoolean(descriptor, PluginKey("NLde"), duplicateLayer ? 1 : 0);
    suite.PutBoolean(descriptor, PluginKey("NLis"), TWPhotoshopUtil::LayerWithoutSelection() ? 1 : 0);
    // NLlo is written only when Intn exists and holds an int32; an absent intensity, or one stored
    // as a double, leaves it out.
    const auto intensity = map.find(PluginKey("Intn"));
    if (intensity != map.end())
        if (const int32_t* value = std::get_if<int32_t>(&intensity->second))
            suite.PutInteger(descriptor, PluginKey("NLlo"), *value);
    suite.PutString(descriptor, PluginKey("NLfn"), filterName.c_str());
    suite.PutString(descriptor, PluginKey("NLfi"), filterId.c_str());
    if (s_ASZStringSuite) {
        // At most 64 units, up to the name's terminating zero.
        std::vector<uint16_t> units;
        for (int i = 0; i < 64; ++i) {
            uint16_t unit = 0;
            // memcpy reads each unit without assuming the byte array is aligned for uint16_t, and
            // takes the bytes in the order they are stored.
            std::memcpy(&unit, name + 2 * i, 2);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        ASZString z = nullptr;
        // If the ZString cannot be made, NLln is left out and the other new-layer keys stay.
        if (s_ASZStringSuite->MakeFromUnicode(units.data(), units.size(), &z) == kSPNoError && z) {
            suite.PutZString(descriptor, PluginKey("NLln"), z);
            s_ASZStringSuite->Release(z);
        }
    }
}

void PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(const PluginParameterMap& map)
{
    if (!s_PSActionDescriptor)
        return;
    const PSActionDescriptorProcs& suite = *s_PSActionDescriptor;
    PIActionDescriptor descriptor = nullptr;
    // A failed Make writes nothing and leaves the record's existing descriptor as it was.
    if (suite.Make(&descriptor) != kSPNoError || !descriptor)
        return;
    // Frees the working descriptor on every return below; the record keeps the handle made by
    // AsHandle, not this descriptor.
    struct FreeOnExit {
        const PSActionDescriptorProcs& suite;
        PIActionDescriptor descriptor;
        ~FreeOnExit() { suite.Free(descriptor); }
    } freeOnExit{suite, descriptor};

    if (gFilterGlobals && gFilterGlobals->outputOnNewLayer)
        WriteNewLayerParametersToHostScriptingSystem(map, descriptor);
    // Each variant alternative maps to one descriptor type. Text is converted from UTF-8 to
    // UTF-16; for example, "é" (two UTF-8 bytes) becomes one unit.
    for (const auto& [key, value] : map) {
        const auto k = static_cast<DescriptorKeyID>(key);
        if (const auto* text = std::get_if<std::string>(&value))
            PutText(descriptor, key, lumi::plugin::Utf8ToUtf16(*text));
        else if (const auto* integer = std::get_if<int32_t>(&value))
            suite.PutInteger(descriptor, k, *integer);
        else if (const auto* number = std::get_if<double>(&value))
            suite.PutFloat(descriptor, k, *number);
        else if (const auto* flag = std::get_if<bool>(&value))
            suite.PutBoolean(descriptor, k, *flag ? 1 : 0);
    }
    // Without descriptorParameters, the built descriptor is only freed.
    PIDescriptorParameters* parameters = gFilterRecord->descriptorParameters;
    if (!parameters)
        return;
    // The old handle is disposed before the new one is made, so if AsHandle fails the record ends
    // with no descriptor at all rather than the previous one.
    if (parameters->descriptor) {
        DisposeHostHandle(parameters->descriptor);
        parameters->descriptor = nullptr;
    }
    HostHandle handle = nullptr;
    if (suite.AsHandle(descriptor, &handle) == kSPNoError)
        parameters->descriptor = handle;
}

// ---- the image message -------------------------------------------------------------------------

void PhotoshopSelectorHandler::SendImageAttributes(const PluginParameterMap& map, msgBase::enSelector selector)
{
    // Both areas start as the host's layer and document. A valid SSow/SSoh pair replaces both with
    // the same rect; for example, 800 and 600 give IntRect(0, 0, 800, 600) for layer and document
    // alike. A missing key, a non-int32 value, or zero or a negative number keeps the host's
    // areas.
    IntRect layer = TWPhotoshopUtil::LayerArea();
    IntRect document = TWPhotoshopUtil::DocumentArea();
    const auto width = map.find(PluginKey("SSow"));
    const auto height = map.find(PluginKey("SSoh"));
    if (width != map.end() && height != map.end()) {
        const int32_t* w = std::get_if<int32_t>(&width->second);
        const int32_t* h = std::get_if<int32_t>(&height->second);
        // A size from a script is used only when it is one.
        if (w && h && *w > 0 && *h > 0)
            layer = document = IntRect(0, 0, *w, *h);
    }
    // The selector is passed through unchanged, so one message form serves whichever step calls
    // this.
    gFilterGlobals->SendImage(layer, document, selector);
}
