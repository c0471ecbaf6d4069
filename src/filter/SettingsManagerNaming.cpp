/*
 * Runs a fixed replacement table over a copy of the text, each entry working on the previous
 * entry's output; e.g. "A/B: C" becomes "A-5-B-2- C".
 */
#include "filter/SettingsManager.h"

QString SettingsManager::ConvertSettingNameToFilenameCharacters(const QString& text)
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
    for (const auto& r : replacements)
        result.replace(QLatin1String(r.from), QLatin1String(r.to), Qt::CaseSensitive);
    return result;
}
