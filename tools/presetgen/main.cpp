// lumi-presetgen <data folder>
// Writes the factory presets below <data folder>: the whole looks into "Lumivane/" and the
// effect-group presets into one folder per group. The output depends only on this program.
#include "FactoryPresets.h"

#include "filter/LumivaneFilter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lumi-presetgen <data folder>\n");
        return 2;
    }
    LumivaneFilter().RegisterParameterTypes();
    return presetgen::WriteFactoryPresets(args[0]) ? 0 : 1;
}
