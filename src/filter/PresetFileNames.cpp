/*
 * Turns preset names into file names by swapping characters that file systems refuse for numbered
 * markers, and builds a preset's file name from its category and name.
 */
#include "filter/PresetFileNames.h"

namespace PresetFileNames {

QString ConvertSettingNameToFilenameCharacters(const QString& text)
{
    static const struct
    {
        const char* from;
        const char* to;
    } replacements[] = {
        {"\\", "-1-"}, {":", "-2-"}, {"<", "-3-"}, {">", "-4-"}, {"/", "-5-"}, {"|", "-6-"},
        {"\"", "-7-"}, {"*", "-8-"}, {"?", "-9-"}, {"'", "-10-"}, {"  ", "_"},
    };
    QString result = text;
    // No replacement text contains a later search text, so the order never feeds one rule into
    // another: "a/b  c" gives "a-5-b_c".
    for (const auto& r : replacements)
        result.replace(QLatin1String(r.from), QLatin1String(r.to), Qt::CaseSensitive);
    return result;
}

QString FilenameFromCategoryAndName(const QString& category, const QString& name)
{
    const QString trimmed = name.trimmed();
    // Category "Film" and name " Warm: 2 " give "Film__Warm: 2.f1s", then "Film__Warm-2- 2.f1s".
    const QString text = category.isEmpty() ? trimmed + QStringLiteral(".f1s")
                                            : category + QStringLiteral("__") + trimmed + QStringLiteral(".f1s");
    return ConvertSettingNameToFilenameCharacters(text);
}

}  // namespace PresetFileNames
