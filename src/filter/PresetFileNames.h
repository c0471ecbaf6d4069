#pragma once
// File names of presets, shared by the filter object (presets applied by reference) and the
// preset store (SettingsManager's naming functions forward here). Pure; any thread.

#include <QString>

namespace PresetFileNames {

// A text in file-name characters. Replaces, in this order and case-sensitively, left to
// right without overlaps: "\\" -> "-1-", ":" -> "-2-", "<" -> "-3-", ">" -> "-4-",
// "/" -> "-5-", "|" -> "-6-", "\"" -> "-7-", "*" -> "-8-", "?" -> "-9-", "'" -> "-10-",
// and two blanks in a row -> "_". Cannot be undone.
QString ConvertSettingNameToFilenameCharacters(const QString& text);
// category + "__" + trimmed name + ".f1s" (trimmed name + ".f1s" for an empty category;
// the category is not trimmed), in file-name characters.
QString FilenameFromCategoryAndName(const QString& category, const QString& name);

}  // namespace PresetFileNames
