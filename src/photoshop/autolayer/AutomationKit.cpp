/*
 * Routes the host's plug-in messages to one plug-in object and hands out host suites. Each suite
 * is acquired on the first call of its accessor and kept in a table until ReleaseSuites.
 * AutoPluginMain first stores the message's basic suite, so any accessor called while that message
 * is handled acquires through it. It then makes the object on the first message, keeps it in the
 * message's globals and dispatches through Message. After an Unload it deletes the object, which
 * the base UnloadPlugin has already stripped of its suites.
 */
#include "photoshop/autolayer/AutomationKit.h"

#include <cstring>

namespace autokit {

SPBasicSuite* sBasic = nullptr;

namespace {

struct Held {
    const char* name;
    int32_t version;
    const void* suite;
};
// The slot order is the index each accessor below passes to Suite: 0 descriptors, 1 references, 2
// control, 3 lists, 4 registry, 5 ZStrings. Reordering the rows without changing those indexes
// would cast one suite to another's type.
Held s_held[] = {
    {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, nullptr},
    {kPSActionReferenceSuite, kPSActionReferenceSuiteVersion, nullptr},
    {kPSActionControlSuite, kPSActionControlSuiteVersion, nullptr},
    {kPSActionListSuite, kPSActionListSuiteVersion, nullptr},
    {kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion, nullptr},
    {kASZStringSuite, kASZStringSuiteVersion1, nullptr},
};

// A failed acquisition throws and leaves the slot null, so the next call tries again rather than
// caching the failure.
const void* Suite(int which)
{
    Held& held = s_held[which];
    if (held.suite)
        return held.suite;
    if (!sBasic)
        throw kParmError;
    const void* suite = nullptr;
    const SPErr error = sBasic->AcquireSuite(held.name, held.version, &suite);
    // A success code that still yields no suite pointer is reported as 'Parm', so the thrown code
    // is never zero.
    if (error != kSPNoError || !suite)
        throw static_cast<uint32_t>(error != kSPNoError ? error : kParmError);
    held.suite = suite;
    return suite;
}

} // namespace

const PSActionDescriptorProcs& Descriptors() { return *static_cast<const PSActionDescriptorProcs*>(Suite(0)); }
const PSActionReferenceProcs& References() { return *static_cast<const PSActionReferenceProcs*>(Suite(1)); }
const PSActionControlProcs& Control() { return *static_cast<const PSActionControlProcs*>(Suite(2)); }
const PSActionListProcs& Lists() { return *static_cast<const PSActionListProcs*>(Suite(3)); }
const PSDescriptorRegistryProcs& Registry() { return *static_cast<const PSDescriptorRegistryProcs*>(Suite(4)); }
const ASZStringSuite& ZStrings() { return *static_cast<const ASZStringSuite*>(Suite(5)); }

// Only slots that were acquired are released. Every slot is cleared, even with no basic suite, so
// a later use acquires afresh instead of returning a released pointer.
void ReleaseSuites()
{
    for (Held& held : s_held) {
        if (held.suite && sBasic)
            sBasic->ReleaseSuite(held.name, held.version);
        held.suite = nullptr;
    }
}

} // namespace autokit

SPErr AutomationPlugin::DoIt(PSActionsPlugInMessage*) { return 0; }
SPErr AutomationPlugin::StartupPlugin(SPMessageData*) { return 0; }
SPErr AutomationPlugin::ShutdownPlugin(SPMessageData*) { return 0; }
SPErr AutomationPlugin::UnloadPlugin(SPMessageData*)
{
    autokit::ReleaseSuites();
    return 0;
}

SPErr AutomationPlugin::Message(const char* caller, const char* selector, void* message)
{
    // Null-tolerant comparison: a null caller or selector matches no name, and the message falls
    // through to 0.
    auto is = [](const char* a, const char* b) { return a && std::strcmp(a, b) == 0; };
    auto* data = static_cast<SPMessageData*>(message);
    if (is(caller, kSPAccessCaller)) {
        if (is(selector, "Unload"))
            return UnloadPlugin(data);
        if (is(selector, "Reload"))
            return ReloadPlugin(data);
    } else if (is(caller, kSPInterfaceCaller)) {
        if (is(selector, "About"))
            return About(data);
        if (is(selector, "Startup"))
            return StartupPlugin(data);
        if (is(selector, "Shutdown"))
            return ShutdownPlugin(data);
    } else if (is(caller, kPSPhotoshopCaller) && is(selector, "Do It")) {
        return DoIt(static_cast<PSActionsPlugInMessage*>(message));
    }
    return 0;
}

SPErr AutoPluginMain(const char* caller, const char* selector, void* message)
{
    auto* data = static_cast<SPMessageData*>(message);
    // Checked before anything else, because the basic suite and globals are both read from the
    // message.
    if (!data)
        return static_cast<SPErr>(kParmError);
    // Refreshed on every message, because accessors called while this message is handled acquire
    // through it.
    autokit::sBasic = data->basic;
    try {
        auto* plugin = static_cast<AutomationPlugin*>(data->globals);
        if (!plugin) {
            plugin = AllocatePlugin(data->self);
            data->globals = plugin;
        }
        const SPErr result = plugin->Message(caller, selector, message);
        // Checked after Message so that UnloadPlugin still runs on a live object. Globals are
        // cleared so the next message makes a new object instead of using a deleted one.
        if (caller && selector && std::strcmp(caller, kSPAccessCaller) == 0 && std::strcmp(selector, "Unload") == 0) {
            delete plugin;
            data->globals = nullptr;
        }
        return result;
    } catch (const AutomationPlugin* thrown) {
        return thrown->ErrorCode();
    } catch (int32_t error) {
        return error;
    } catch (uint32_t error) {
        return static_cast<SPErr>(error);
    } catch (...) {
        return static_cast<SPErr>(kFbarError);
    }
}
