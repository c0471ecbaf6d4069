/*
 * Hooks the plugin into the host's event stream and replays a recorded filter run as one history
 * step. StartupPlugin registers EventFilter as a notifier and stores a flag descriptor in the host
 * registry; ShutdownPlugin removes the 'All ' notifier and the entry. EventFilter checks each
 * event's string id, version and keys, then calls SuspendHistory, which runs the free Execute with
 * a ReplayData that forwards to AutoLayerPlugin::Execute. Exceptions from the replay become an
 * error code kept in gError and returned from Execute. String helpers convert between UTF-8 and
 * host Unicode strings.
 */
#include "photoshop/autolayer/AutoLayerPlugin.h"

#include "platform/hostapi/PluginServices.h"
#include "platform/hostapi/Utf16Text.h"
#include "platform/hostapi/WaitWindow.h"

#include <cstring>

// Holds the last replay result. The free Execute sets it, and EventFilter resets it to 0 once
// SuspendHistory returns.
int32_t gError = 0;

namespace {

constexpr uint32_t C(const char (&c)[5]) { return LUMI_FOURCC(c[0], c[1], c[2], c[3]); }
// Event ids above this value are passed through before any string lookup.
constexpr DescriptorEventID kLastStringEvent = 0x2020201F;

void Alert(AutoLayerPlugin::AutolayerString text)
{
    lumi::plugin::DisplayAlert(AutoLayerPlugin::GetTranslatedString(AutoLayerPlugin::PluginName),
                               AutoLayerPlugin::GetTranslatedString(text));
}

// Frees a descriptor, reference or list when it leaves scope.
struct DescriptorHolder {
    PIActionDescriptor d = nullptr;
    ~DescriptorHolder()
    {
        if (d)
            autokit::Descriptors().Free(d);
    }
};
struct ReferenceHolder {
    PIActionReference r = nullptr;
    ~ReferenceHolder()
    {
        if (r)
            autokit::References().Free(r);
    }
};

// Carries the plugin and the event's descriptor through SuspendHistory's void* argument to the
// free Execute. It lives on EventFilter's stack.
struct ReplayData {
    AutoLayerPlugin* plugin;
    PIActionDescriptor descriptor;
};

} // namespace

AutomationPlugin* AllocatePlugin(SPPluginRef plugin) { return new AutoLayerPlugin(plugin); }

// ---- texts -------------------------------------------------------------------------------------

std::string AutoLayerPlugin::GetTranslatedString(AutolayerString which)
{
    static const char* const kEnglish[] = {"Lumivane 5 Revurarad", "Apply Filter in New Layer",
                                           "Error creating new layer", "Error loading autolayer",
                                           "Error plug-in invoked directly"};
    // Indexes outside 0 to 4, the bounds of kEnglish, give a placeholder instead of reading past
    // the table.
    if (which < 0 || which > 4)
        return "<Unknown string>";
    // The plugin name is never translated. The other texts are looked up with their English text
    // as both key and fallback.
    if (which == PluginName)
        return kEnglish[0];
    const char* text = LumiPlugin_LocalizedText("LumivaneRevurarad", kEnglish[which], kEnglish[which]);
    return text ? text : "<Unknown string>";
}

ASZString ConvertToASZString(const std::string& text)
{
    const std::vector<uint16_t> units = lumi::plugin::Utf8ToUtf16(text);
    // An empty result from non-empty text means conversion failed. Empty text still makes an empty
    // host string. The caller releases the result.
    if (units.empty() && !text.empty())
        return nullptr;
    ASZString z = nullptr;
    if (autokit::ZStrings().MakeFromUnicode(units.data(), units.size(), &z) != kSPNoError)
        return nullptr;
    return z;
}

std::string ConvertToString(ASZString text)
{
    return lumi::plugin::ZStringToUtf8(autokit::ZStrings(), text, lumi::plugin::UnpairedSurrogate::Question);
}

SPErr ActionDescriptorPutString(PIActionDescriptor descriptor, DescriptorKeyID key, const std::string& text)
{
    ASZString z = ConvertToASZString(text);
    // A failed conversion returns an error code without touching the descriptor. The string is
    // released after PutZString, whatever its result.
    if (!z)
        return -50;
    const SPErr error = autokit::Descriptors().PutZString(descriptor, key, z);
    autokit::ZStrings().Release(z);
    return error;
}

// ---- life in the host --------------------------------------------------------------------------

SPErr AutoLayerPlugin::StartupPlugin(SPMessageData*)
{
    // A second startup does nothing once the notifiers are in place.
    if (registered)
        return 0;
    const PSActionControlProcs& control = autokit::Control();
    // The 'Idle' registration's result is ignored. Only the 'All ' registration decides whether
    // startup goes on.
    control.AddNotify(PluginRef(), C("Idle"), EventFilter, this);
    const SPErr notified = control.AddNotify(PluginRef(), C("All "), EventFilter, this);
    if (notified != kSPNoError)
        return notified;
    // This is set before the registry work, so ShutdownPlugin removes the 'All ' notifier even if
    // a later step fails.
    registered = true;

    const PSDescriptorRegistryProcs& registry = autokit::Registry();
    const PSActionDescriptorProcs& descriptors = autokit::Descriptors();
    PIActionDescriptor existing = nullptr;
    // An entry already under kAutoLayerKey makes startup fail with an alert. The descriptor that
    // was read is freed first.
    if (registry.Get(kAutoLayerKey, &existing) == kSPNoError && existing) {
        descriptors.Free(existing);
        Alert(ErrorLoading);
        return -1;
    }
    DescriptorHolder entry;
    SPErr error = descriptors.Make(&entry.d);
    if (error != kSPNoError)
        return error;
    // The entry holds only 'NLal' set to 1. DescriptorHolder frees the local descriptor when
    // startup returns.
    error = descriptors.PutBoolean(entry.d, C("NLal"), 1);
    if (error != kSPNoError)
        return error;
    error = registry.Register(kAutoLayerKey, entry.d, 0);
    // On a host that HostIsElements reports as limited, the same entry is also registered under a
    // second key, and the error returned is that of this later Register.
    if (HostIsElements())
        error = registry.Register(kAutoLayerElementsKey, entry.d, 0);
    return error;
}

SPErr AutoLayerPlugin::ShutdownPlugin(SPMessageData*)
{
    if (registered)
        autokit::Control().RemoveNotify(PluginRef(), C("All "));
    // The registry entry is erased even when no notifier was registered.
    autokit::Registry().Erase(kAutoLayerKey);
    return 0;
}

SPErr AutoLayerPlugin::UnloadPlugin(SPMessageData* message) { return AutomationPlugin::UnloadPlugin(message); }

SPErr AutoLayerPlugin::DoIt(PSActionsPlugInMessage* message)
{
    // When playInfo is 1, only an alert is shown. DoIt never replays anything and always returns
    // 0.
    if (message && message->actionParameters && message->actionParameters->playInfo == 1)
        Alert(ErrorDirect);
    return 0;
}

bool AutoLayerPlugin::HostIsElements()
{
    try {
        const PSActionControlProcs& control = autokit::Control();
        const PSActionReferenceProcs& references = autokit::References();
        const PSActionDescriptorProcs& descriptors = autokit::Descriptors();
        DescriptorTypeID limited = 0;
        // A host that cannot resolve the 'limited' string id is taken as not limited.
        if (control.StringIDToTypeID("limited", &limited) != kSPNoError)
            return false;
        // Reads one property of the target application ('capp') into answer. It returns false on
        // any failed step or an empty reply.
        auto read = [&](DescriptorKeyID key, DescriptorHolder& answer) {
            ReferenceHolder ref;
            if (references.Make(&ref.r) != kSPNoError || references.PutProperty(ref.r, C("Prpr"), key) != kSPNoError ||
                references.PutEnumerated(ref.r, C("capp"), C("Ordn"), C("Trgt")) != kSPNoError)
                return false;
            return control.Get(&answer.d, ref.r) == kSPNoError && answer.d;
        };
        DescriptorHolder limitedAnswer, versionAnswer;
        if (!read(limited, limitedAnswer))
            return false;
        uint8_t hasLimited = 0, isLimited = 0;
        descriptors.HasKey(limitedAnswer.d, limited, &hasLimited);
        if (hasLimited && descriptors.GetBoolean(limitedAnswer.d, limited, &isLimited) != kSPNoError)
            return false;
        // When the host reports 'limited', that value decides. Otherwise a major version ('VrsM'
        // inside 'HstV') of 1 or 2 counts as limited. For example, major 2 gives true, while a
        // missing version leaves major at 0 and gives false.
        if (hasLimited)
            return isLimited != 0;
        if (!read(C("HstV"), versionAnswer))
            return false;
        int32_t major = 0;
        uint8_t hasVersion = 0;
        descriptors.HasKey(versionAnswer.d, C("HstV"), &hasVersion);
        if (hasVersion) {
            DescriptorHolder version;
            DescriptorClassID cls = 0;
            if (descriptors.GetObject(versionAnswer.d, C("HstV"), &cls, &version.d) == kSPNoError)
                descriptors.GetInteger(version.d, C("VrsM"), &major);
        }
        return major == 1 || major == 2;
    } catch (...) {
        return false;
    }
}

// ---- the event filter --------------------------------------------------------------------------

bool IsTesselwickPluginEvent(const std::string& eventStringId)
{
    // At least one character must follow the ten-character prefix, so the bare prefix alone is not
    // a plugin event.
    return eventStringId.size() >= 11 && eventStringId.compare(0, 10, "Tesselwick") == 0;
}

SPErr EventFilter(DescriptorEventID event, PIActionDescriptor descriptor, int32_t, void* data)
{
    try {
        auto* plugin = static_cast<AutoLayerPlugin*>(data);
        // Calls without plugin data, events past kLastStringEvent and events without a descriptor
        // are passed through untouched.
        if (!plugin || event > kLastStringEvent || !descriptor)
            return kSPNoError;
        const PSActionControlProcs& control = autokit::Control();
        const PSActionDescriptorProcs& descriptors = autokit::Descriptors();
        char stringId[1000] = {};
        if (control.TypeIDToStringID(event, stringId, sizeof stringId) != kSPNoError ||
            !IsTesselwickPluginEvent(stringId))
            return kSPNoError;
        char version[10] = {};
        // Only descriptors whose 'NLav' string compares equal to "6" are replayed.
        if (descriptors.GetString(descriptor, C("NLav"), version, sizeof version) != kSPNoError ||
            std::strcmp(version, "6") != 0)
            return kSPNoError;
        // Each of the four keys must be present. Execute reads 'NLab', 'NLis' and 'NLfi' again and
        // returns quietly if any of them cannot be read.
        for (const uint32_t key : {C("NLab"), C("NLis"), C("NLfn"), C("NLfi")}) {
            uint8_t has = 0;
            if (descriptors.HasKey(descriptor, key, &has) != kSPNoError || !has)
                return kSPNoError;
        }
        const PSActionReferenceProcs& references = autokit::References();
        ReferenceHolder document;
        if (references.Make(&document.r) != kSPNoError ||
            references.PutEnumerated(document.r, C("Dcmn"), C("Ordn"), C("Trgt")) != kSPNoError)
            return kSPNoError;
        // This is the history step's name. A failed conversion skips the replay.
        ASZString name = ConvertToASZString(AutoLayerPlugin::GetTranslatedString(AutoLayerPlugin::HistoryName));
        if (!name)
            return kSPNoError;
        {
            // The marker is in the registry only while the replay runs. It is erased right after
            // SuspendHistory, and again in the catch below.
            DescriptorHolder marker;
            if (descriptors.Make(&marker.d) == kSPNoError &&
                descriptors.PutBoolean(marker.d, C("1234"), 1) == kSPNoError)
                autokit::Registry().Register(kAutoLayerMarker, marker.d, 0);
        }
        ReplayData replay{plugin, descriptor};
        // SuspendHistory runs Execute with replay against the target document, so the actions it
        // plays are grouped under name.
        control.SuspendHistory(document.r, Execute, &replay, name);
        autokit::Registry().Erase(kAutoLayerMarker);
        gError = 0;
        autokit::ZStrings().Release(name);
    } catch (...) {
        // Anything unexpected in an event is no business of the user's; the marker must not
        // outlive the replay.
        try {
            autokit::Registry().Erase(kAutoLayerMarker);
        } catch (...) {
        }
    }
    // The filter answers success to the host whatever the replay did.
    return kSPNoError;
}

SPErr Execute(void* data)
{
    auto* replay = static_cast<ReplayData*>(data);
    // Missing replay data is reported as kParmError.
    if (!replay || !replay->plugin) {
        gError = static_cast<int32_t>(kParmError);
        return gError;
    }
    try {
        replay->plugin->Execute(replay->descriptor);
        gError = 0;
    } catch (const AutomationPlugin* thrown) {
        gError = thrown->ErrorCode();
    } catch (int32_t error) {
        gError = error;
    } catch (...) {
        gError = static_cast<int32_t>(kFbarError);
    }
    return gError;
}
