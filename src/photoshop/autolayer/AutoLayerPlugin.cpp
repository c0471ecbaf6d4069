#include "photoshop/autolayer/AutoLayerPlugin.h"

#include "platform/hostapi/PluginServices.h"
#include "platform/hostapi/WaitWindow.h"

#include <cstring>

int32_t gError = 0;

namespace {

constexpr uint32_t C(const char (&c)[5]) { return LUMI_FOURCC(c[0], c[1], c[2], c[3]); }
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
    if (which < 0 || which > 4)
        return "<Unknown string>";
    if (which == PluginName)
        return kEnglish[0];
    const char* text = LumiPlugin_LocalizedText("LumivaneRevurarad", kEnglish[which], kEnglish[which]);
    return text ? text : "<Unknown string>";
}

std::vector<uint16_t> toUnicode(const std::string& text)
{
    std::vector<uint16_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= n))
            return {};
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return {};
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        const uint32_t minimum = extra == 0 ? 0 : extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {};
        i += static_cast<size_t>(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<uint16_t>(c));
        }
    }
    return out;
}

std::string toUtf8String(const std::vector<uint16_t>& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = '?';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

ASZString ConvertToASZString(const std::string& text)
{
    const std::vector<uint16_t> units = toUnicode(text);
    if (units.empty() && !text.empty())
        return nullptr;
    ASZString z = nullptr;
    if (autokit::ZStrings().MakeFromUnicode(units.data(), units.size(), &z) != kSPNoError)
        return nullptr;
    return z;
}

std::string ConvertToString(ASZString text)
{
    const size_t length = autokit::ZStrings().LengthAsUnicodeCString(text);
    std::vector<uint16_t> buffer(length + 1, 0);
    if (autokit::ZStrings().AsUnicodeCString(text, buffer.data(), buffer.size(), 0) != kSPNoError)
        return {};
    buffer.resize(length);
    return toUtf8String(buffer);
}

SPErr ActionDescriptorPutString(PIActionDescriptor descriptor, DescriptorKeyID key, const std::string& text)
{
    ASZString z = ConvertToASZString(text);
    if (!z)
        return -50;
    const SPErr error = autokit::Descriptors().PutZString(descriptor, key, z);
    autokit::ZStrings().Release(z);
    return error;
}

// ---- life in the host --------------------------------------------------------------------------

SPErr AutoLayerPlugin::StartupPlugin(SPMessageData*)
{
    if (registered)
        return 0;
    const PSActionControlProcs& control = autokit::Control();
    control.AddNotify(PluginRef(), C("Idle"), EventFilter, this);
    const SPErr notified = control.AddNotify(PluginRef(), C("All "), EventFilter, this);
    if (notified != kSPNoError)
        return notified;
    registered = true;

    const PSDescriptorRegistryProcs& registry = autokit::Registry();
    const PSActionDescriptorProcs& descriptors = autokit::Descriptors();
    PIActionDescriptor existing = nullptr;
    if (registry.Get(kAutoLayerKey, &existing) == kSPNoError && existing) {
        descriptors.Free(existing);
        Alert(ErrorLoading);
        return -1;
    }
    DescriptorHolder entry;
    SPErr error = descriptors.Make(&entry.d);
    if (error != kSPNoError)
        return error;
    error = descriptors.PutBoolean(entry.d, C("NLal"), 1);
    if (error != kSPNoError)
        return error;
    error = registry.Register(kAutoLayerKey, entry.d, 0);
    if (HostIsElements())
        error = registry.Register(kAutoLayerElementsKey, entry.d, 0);
    return error;
}

SPErr AutoLayerPlugin::ShutdownPlugin(SPMessageData*)
{
    if (registered)
        autokit::Control().RemoveNotify(PluginRef(), C("All "));
    autokit::Registry().Erase(kAutoLayerKey);
    return 0;
}

SPErr AutoLayerPlugin::UnloadPlugin(SPMessageData* message) { return AutomationPlugin::UnloadPlugin(message); }

SPErr AutoLayerPlugin::DoIt(PSActionsPlugInMessage* message)
{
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
        if (control.StringIDToTypeID("limited", &limited) != kSPNoError)
            return false;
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
    return eventStringId.size() >= 11 && eventStringId.compare(0, 10, "Tesselwick") == 0;
}

SPErr EventFilter(DescriptorEventID event, PIActionDescriptor descriptor, int32_t, void* data)
{
    try {
        auto* plugin = static_cast<AutoLayerPlugin*>(data);
        if (!plugin || event > kLastStringEvent || !descriptor)
            return kSPNoError;
        const PSActionControlProcs& control = autokit::Control();
        const PSActionDescriptorProcs& descriptors = autokit::Descriptors();
        char stringId[1000] = {};
        if (control.TypeIDToStringID(event, stringId, sizeof stringId) != kSPNoError ||
            !IsTesselwickPluginEvent(stringId))
            return kSPNoError;
        char version[10] = {};
        if (descriptors.GetString(descriptor, C("NLav"), version, sizeof version) != kSPNoError ||
            std::strcmp(version, "6") != 0)
            return kSPNoError;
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
        ASZString name = ConvertToASZString(AutoLayerPlugin::GetTranslatedString(AutoLayerPlugin::HistoryName));
        if (!name)
            return kSPNoError;
        {
            DescriptorHolder marker;
            if (descriptors.Make(&marker.d) == kSPNoError &&
                descriptors.PutBoolean(marker.d, C("1234"), 1) == kSPNoError)
                autokit::Registry().Register(kAutoLayerMarker, marker.d, 0);
        }
        ReplayData replay{plugin, descriptor};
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
    return kSPNoError;
}

SPErr Execute(void* data)
{
    auto* replay = static_cast<ReplayData*>(data);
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
