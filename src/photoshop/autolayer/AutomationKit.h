#pragma once
// The automation kit: the base class of an automation plug-in, the entry point that routes the
// host's messages to it, and the host suites, each acquired on first use and kept until the
// plug-in is unloaded.
//
//  - AutoPluginMain(caller, selector, message): on the first message makes the plug-in object
//    (AllocatePlugin, defined by the plug-in) and keeps it in the message's globals; routes
//    "SP Access" "Unload"/"Reload", "SP Interface" "Startup"/"Shutdown"/"About" and
//    "PS Photoshop" "Do It" to the object's virtual operations; deletes the object after
//    "Unload". An exception that reaches it becomes the result: a thrown plug-in object its
//    error code, a thrown int32 that value, anything else 'fbar'.
//  - Suites: without a basic suite an acquisition throws the unsigned code 'Parm'; a refused
//    one throws the host's error as an unsigned int.
//
// Host's main thread only.

#include "platform/hostapi/AutomationSuites.h"

#include <cstdint>

inline constexpr uint32_t kParmError = 0x5061726D; // 'Parm'
inline constexpr uint32_t kFbarError = 0x66626172; // 'fbar'

class AutomationPlugin
{
public:
    explicit AutomationPlugin(SPPluginRef plugin) : m_plugin(plugin) {}
    virtual ~AutomationPlugin() = default;

    virtual SPErr DoIt(PSActionsPlugInMessage* message);
    virtual SPErr StartupPlugin(SPMessageData* message);
    virtual SPErr ShutdownPlugin(SPMessageData* message);
    virtual SPErr UnloadPlugin(SPMessageData* message);
    virtual SPErr ReloadPlugin(SPMessageData*) { return 0; }
    virtual SPErr About(SPMessageData*) { return 0; }
    virtual SPErr Message(const char* caller, const char* selector, void* message);

    SPPluginRef PluginRef() const { return m_plugin; }
    int32_t ErrorCode() const { return m_error; }
    void SetErrorCode(int32_t error) { m_error = error; }

private:
    SPPluginRef m_plugin;
    int32_t m_error = 0;
};

// Made by the plug-in for the host's plug-in reference.
AutomationPlugin* AllocatePlugin(SPPluginRef plugin);

SPErr AutoPluginMain(const char* caller, const char* selector, void* message);

namespace autokit {

// The basic suite of the current message (null between messages of a host that gives none).
extern SPBasicSuite* sBasic;

const PSActionDescriptorProcs& Descriptors();
const PSActionReferenceProcs& References();
const PSActionControlProcs& Control();
const PSActionListProcs& Lists();
const PSDescriptorRegistryProcs& Registry();
const ASZStringSuite& ZStrings();
// Releases every suite held.
void ReleaseSuites();

} // namespace autokit
