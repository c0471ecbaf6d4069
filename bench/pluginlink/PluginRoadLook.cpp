// Writes a factory look as the scripting descriptor of fakehost (--descriptor), so that a run of
// the filter plug-in renders the same look as `lumivane5 -no-ui "-s:factory|<category>|<name>"`.
// The descriptor holds every parameter of the look as the plug-in stores it in the host.
//
//   plugin_road_look <category> <name> <descriptor file>
//
// The factory looks are found as the application finds them (LUMIVANE_APPDATA, else beside the
// program). Exit status 0, 1 when the look is unknown or the file cannot be written.
#include "FakehostDescriptor.h"
#include "MemoryHostAdapter.h"

#include "pluginlink/ParameterRecordStream.h"
#include "pluginlink/ipc/ParameterStream.h"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <string>
#include <variant>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: plugin_road_look <category> <name> <descriptor file>\n");
        return 1;
    }
    RegisterLumivaneRenderPipelines();
    FilterParametersMap map;
    {
        MemoryHostAdapter scratch(8, 8, 8, false, {});
        GeneralFilter filter(&scratch, 0);
        if (filter.UseThisSetting(true, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) != 0) {
            std::fprintf(stderr, "plugin_road_look: no factory look %s / %s\n", argv[1], argv[2]);
            return 1;
        }
        filter.GetCurrentParameters(map);
    }
    const PluginParameterMap parameters = UnflattenPluginParameters(FlattenParameters(map));
    if (!WriteFakehostDescriptor(argv[3], parameters)) {
        std::fprintf(stderr, "plugin_road_look: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
