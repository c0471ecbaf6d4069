// The filter plug-in's parameter block as a host hands it back: read into the plug-in's map, the
// map written into a new block and read again must give the same map.
#include "LinkFuzzSupport.h"

#include "photoshop/filter/FilterGlobals.h"
#include "photoshop/filter/PhotoshopSelectorHandler.h"
#include "photoshop/filter/PluginGlobals.h"
#include "platform/fakehost/FakeHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumi::fakehost::FakeHost host;
    host.SetParameterBlock(std::vector<uint8_t>(data, data + size));
    gFilterRecord = host.Record();
    PhotoshopSelectorHandler::AcquireSuites();
    PluginParameterMap map;
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(map);
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(map);
    PluginParameterMap again;
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(again);
    PhotoshopSelectorHandler::ReleaseSuites();
    gFilterRecord = nullptr;
    if (!fuzz::SameMaps(map, again))
        __builtin_trap();
    return 0;
}
