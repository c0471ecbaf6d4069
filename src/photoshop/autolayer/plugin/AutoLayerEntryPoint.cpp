// The automation plug-in's shared object: its entry point and its property record.
#include "photoshop/autolayer/AutomationKit.h"
#include "platform/hostapi/PluginProperties.h"

extern "C" {

__attribute__((visibility("default"))) extern const LumiPluginPropertyRecord LumiPluginProperties;
const LumiPluginPropertyRecord LumiPluginProperties = {
    kLumiPluginPropertyVersion, "automation", "Lumivane 5 Revurarad", "Tesselwick", "LumivaneAutoLayerMain", 0, "", 0,
};

__attribute__((visibility("default"))) SPErr LumivaneAutoLayerMain(const char* caller, const char* selector,
                                                                    void* message)
{
    return AutoPluginMain(caller, selector, message);
}

} // extern "C"
