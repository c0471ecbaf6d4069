#pragma once
// Shared pieces of the factory data tests: the data folder, a recorder of the toolkit's
// warnings, and the check of one stored parameter value against the range the effect tabs
// offer for it.
#include "filter/params/ParameterKeys.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

inline QString DataFolder()
{
    return QStringLiteral(LUMI_SOURCE_DATA_DIR);
}

// The effect-group folders of the group presets, with their preset keys.
struct GroupFolder
{
    const char* folder;
    int presetKey;
};
inline const GroupFolder kGroupFolders[] = {
    {"ColorConversion", Keys::PRcc}, {"ColorFilter", Keys::PRcf}, {"ColorSaturation", Keys::PRsa},
    {"Focus", Keys::PRfo},           {"Grain", Keys::PRgr},       {"IR", Keys::PRir},
    {"SplitToning", Keys::PRcz},     {"Textures", Keys::PRtx},    {"Tone", Keys::PRto},
    {"Vignette", Keys::PRvi},
};

// Collects warnings, critical messages and fatal messages of the toolkit while it lives.
class WarningRecorder
{
public:
    WarningRecorder();
    ~WarningRecorder();
    const QStringList& Messages() const { return m_messages; }

private:
    QStringList m_messages;
};

// Empty when the text is a valid stored value of the key, otherwise what is wrong with it.
// Preset references are checked against the group folders below dataFolder and texture layers
// against the texture catalogue there.
QString CheckStoredValue(int key, const QString& text, const QString& dataFolder);
