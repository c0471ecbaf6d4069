#pragma once
// The filter plug-in's selector dispatch and the three working steps of a run:
//
//  - start (3): copy the selection mask, gather the stored parameters (block, then descriptor),
//    re-attach to a server a new-layer run left waiting or launch a new one, hand it the
//    environment, the image and the parameters, and with dialogs wait behind the wait window
//    while the user works in the editor window;
//  - continue (4): trigger the final render and serve until the server's result;
//  - finish (5): fetch the server's parameters, store them in the descriptor and the block,
//    and tell the server to quit, or leave it waiting for the automation plug-in.
//
// Results to the host: 0 success; 1 failure already shown or cancelled; -1 general failure
// (the text on the console, and the "Error" alert with its reason: a shared file of the link cut
// short when the link found one, else the server's end when it is gone, else the failure's own
// text; a launch failure has shown its own); -108 out of memory. A look whose parameters cannot
// be taken (the host's block refused, or the server's answer -1 to them) fails the start with
// -1 and its alert: it never runs with the defaults in its place.
// No exception leaves the dispatcher.
//
// The parameter map's keys are four-character codes; values are text (UTF-8), double, int32 or
// bool. The block holds the map as a parameter record stream; the descriptor holds it as
// typed keys (text as UTF-16), with the new-layer keys first in a new-layer run.
//
// Host's main thread only; the process-wide state lives while the host keeps the plug-in loaded.

#include "imaging/IntRect.h"
#include "platform/hostapi/FilterRecord.h"
#include "pluginlink/ipc/Messages.h"
#include "pluginlink/ipc/ParameterStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern int16_t selector_result;

// The descriptor-registry key under which the automation plug-in marks its re-run.
inline constexpr const char* kAutoLayerMarkerKey = "Running from Lumivane 5 Revurarad";

// Keys with a fixed role.
constexpr int32_t PluginKey(const char (&code)[5])
{
    return static_cast<int32_t>(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                                uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// A system version (major, minor, patch).
struct SystemVersion {
    int major = 0, minor = 0, patch = 0;
};
// Whether system is at least major.minor.patch: the first component that differs decides.
bool VersionNumberAtLeast(const SystemVersion& system, int major, int minor, int patch);
// The running kernel's version (uname), the source CheckRequirements asks unless replaced.
SystemVersion RunningSystemVersion();

class PhotoshopSelectorHandler {
public:
    static void AcquireSuites();
    static void ReleaseSuites();
    static int16_t DoParameters() { return 0; }
    static int16_t DoPrepare();
    static int16_t DoStart();
    static int16_t DoContinue();
    static int16_t DoFinish();
    static bool CheckRequirements();
    static bool CanProcess(const IntRect& area, bool flag, bool silent);
    static void DisplayErrorMessage(const std::string& text);
    // The alert of a run that a failure ended, opening with lead: why, as far as the user can
    // act on it (a shared file of the link cut short, how the server ended when it is gone, else
    // failure, the failure's own text).
    static void DisplayRunFailure(const std::string& lead, const std::string& failure);

    // ---- parameters ----
    // False when the host's block holds a stream a reader refuses (a record over its bound): the
    // map is then left as it was, and the look it stands for cannot be run.
    static bool ReadParametersFromHostParameterBlock(PluginParameterMap& map);
    static void ReadParametersFromHostScriptingSystem(PluginParameterMap& map);
    static void WriteParametersToHostParameterBlock(const PluginParameterMap& map);
    static void WriteParametersToHostScriptingSystem(const PluginParameterMap& map);
    static void WriteNewLayerParametersToHostScriptingSystem(const PluginParameterMap& map, void* descriptor);
    static void SendImageAttributes(const PluginParameterMap& map, msgBase::enSelector selector);

    // The system-version source and the minimum it must reach (tests replace the source).
    static std::function<SystemVersion()> systemVersion;
    static constexpr SystemVersion kMinimumSystem{3, 17, 0};
    static const char* const kRequirementsText;
    static constexpr int32_t kMaxSpace = 52428800;
};

// The dispatcher behind the exported entry point.
void FilterHandleSelector(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result, int flag);
