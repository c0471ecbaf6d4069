#pragma once
// The factory preset library: the presets of each effect group (one folder per group, named
// as the group preset boxes and the previous version's import name them) and the whole looks,
// built from those group presets plus a few values of their own.
//
// Layout under the factory settings folder:
//   Lumivane/<category>__<name>.f1s   whole presets ("filter" = "Lumivane")
//   <group>/<name>.f1s                group presets ("filter" = the group folder name)
// A whole preset holds every written key of its filter mode, so that choosing it replaces the
// whole look; each group's preset key names the group preset the look was built from, or
// "Custom: Custom" when the look changes that group's values.

#include "filter/params/FilterParametersMap.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace presetgen {

struct GroupPreset
{
    QString name;
    QString description;
    QMap<int, QVariant> values;  // only keys of the group
};

struct Group
{
    QString folder;       // "ColorFilter", "Tone", ...
    int presetKey;        // 'PRcf', 'PRto', ...
    QList<int> keys;      // the keys the group's preset box loads
    QList<GroupPreset> presets;  // the first is the group's default preset
};

struct Look
{
    QString category;
    QString name;
    QString description;
    int mode;                         // 'l4cf' or 'l4bw'
    QMap<QString, QString> groups;    // group folder -> group preset name
    QMap<int, QVariant> overrides;    // values set on top of the group presets
};

QList<Group> Groups();
QList<Look> Looks();

// The complete parameter map of a look, ready for the preset writer.
FilterParametersMap BuildLook(const Look& look, const QList<Group>& groups);
// The map of one group preset.
FilterParametersMap BuildGroupPreset(const GroupPreset& preset);

// Writes every preset below dataFolder; false (with lines on stderr) when any write failed.
bool WriteFactoryPresets(const QString& dataFolder);

}  // namespace presetgen
