// The filter plug-in's shared object: its one entry point and its property record.
#include "photoshop/filter/PhotoshopSelectorHandler.h"
#include "platform/hostapi/PluginProperties.h"

extern "C" {

__attribute__((visibility("default"))) extern const LumiPluginPropertyRecord LumiPluginProperties;
const LumiPluginPropertyRecord LumiPluginProperties = {
    kLumiPluginPropertyVersion,
    "filter",
    "Lumivane 5...",
    "Tesselwick",
    "LumivaneEntryPoint",
    LUMI_FOURCC('L', 'm', 'v', '5'),
    "Tesselwick Lumivane 5", // the application's filter identifier (NLfi), which a replay plays
    (1u << kHostModeRGBColor) | (1u << kHostModeRGB48), // the image modes the server renders
};

__attribute__((visibility("default"))) void LumivaneEntryPoint(int16_t selector, FilterRecord* record, intptr_t* data,
                                                               int16_t* result)
{
    FilterHandleSelector(selector, record, data, result, 0);
}

} // extern "C"
