#pragma once
// The preset store. This header holds, for now, only the naming rule that the parameter table
// and the per-tab preset references need; the store itself (folders, manifest, favourites,
// saving) extends this class.

#include <QString>

class SettingsManager
{
public:
    // A preset name (or any text) in file-name characters. Replaces, in this order and
    // case-sensitively, left to right without overlaps: "\\" -> "-1-", ":" -> "-2-",
    // "<" -> "-3-", ">" -> "-4-", "/" -> "-5-", "|" -> "-6-", "\"" -> "-7-", "*" -> "-8-",
    // "?" -> "-9-", "'" -> "-10-", and two blanks in a row -> "_". Cannot be undone (the
    // hyphens and digits brought in are not escaped). Pure; any thread.
    static QString ConvertSettingNameToFilenameCharacters(const QString& text);
};
