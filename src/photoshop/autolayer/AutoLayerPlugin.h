#pragma once
// The automation plug-in "Lumivane 5 Revurarad": it tells the filter plug-in that output on a
// new layer is available (a registry entry), watches the host's events for a finished filter
// run that asked for it, and replays that run in one history step on a new layer, a copy or
// duplicate of the layer, or a smart object, so that the server the run left waiting renders
// into that layer.
//
// The event filter ignores everything but the filter's own events: an identifier of at most
// 0x2020201F (string-identified events), a string identifier of "Tesselwick" and at least one
// more character, 'NLav' exactly "6", and the keys 'NLab', 'NLis', 'NLfn', 'NLfi'. Failures in
// it end the call silently. During a replay the registry holds the marker
// "Running from Lumivane 5 Revurarad" = {'1234' true}, by which the filter knows its re-run.
//
// Host's main thread only.

#include "photoshop/autolayer/AutomationKit.h"

#include <string>
#include <vector>

inline constexpr const char* kAutoLayerKey = "13EA872F-9089-Lumivane 5-4cda-B2A0-C3E62A4EF52B";
inline constexpr const char* kAutoLayerElementsKey = "1111a5ef-2c42-4cd0-80fa-c15fbb04551b";
inline constexpr const char* kAutoLayerMarker = "Running from Lumivane 5 Revurarad";

extern int32_t gError;

class AutoLayerPlugin : public AutomationPlugin
{
public:
    enum AutolayerString { PluginName = 0, HistoryName = 1, ErrorNewLayer = 2, ErrorLoading = 3, ErrorDirect = 4 };

    explicit AutoLayerPlugin(SPPluginRef plugin) : AutomationPlugin(plugin) {}

    SPErr DoIt(PSActionsPlugInMessage* message) override;
    SPErr StartupPlugin(SPMessageData* message) override;
    SPErr ShutdownPlugin(SPMessageData* message) override;
    SPErr UnloadPlugin(SPMessageData* message) override;

    static std::string GetTranslatedString(AutolayerString which);
    bool HostIsElements();
    bool registered = false;

    // ---- the replay (AutoLayerActions.cpp) ----
    SPErr Execute(PIActionDescriptor descriptor);
    int32_t GetIndexOfCurrentLayer();
    bool DocumentHasBackgroundLayer();
    bool GetIsLayerSmartObject(int32_t index);
    int32_t GetSmartLayerCount(int32_t index);
    void PlayCopyToLayer();
    void PlayDuplicateCurrentLayer();
    void PlayLoadOpacityChannelAsSelection();
    void PlayMakeNewLayer(bool above);
    void PlaySetLayerName(const std::string& name);
    void PlaySetLayerOpacity(int32_t percent);
    void PlayRerunFilter(const std::string& eventStringId, bool smartObject);
    void PlayDeleteSmartFilterLayer(int32_t index);
    void PlayDropSelection();
};

// The notifier and the history procedure the host calls.
SPErr EventFilter(DescriptorEventID event, PIActionDescriptor descriptor, int32_t recordOptions, void* data);
SPErr Execute(void* data);
bool IsTesselwickPluginEvent(const std::string& eventStringId);

// Texts: UTF-8 inside, UTF-16 towards the host. Undecodable UTF-8 gives no ZString (null);
// unpaired UTF-16 surrogates become "?".
ASZString ConvertToASZString(const std::string& text);
std::string ConvertToString(ASZString text);
SPErr ActionDescriptorPutString(PIActionDescriptor descriptor, DescriptorKeyID key, const std::string& text);
