#include "filter/presets/SettingsManager.h"

#include "filter/PresetFileNames.h"

QString SettingsManager::ConvertSettingNameToFilenameCharacters(const QString& text)
{
    return PresetFileNames::ConvertSettingNameToFilenameCharacters(text);
}

QString SettingsManager::FilenameFromCategoryAndName(const QString& category, const QString& name)
{
    return PresetFileNames::FilenameFromCategoryAndName(category, name);
}

QString SettingsManager::DirectoryFromFilterSettings(const QString& settingsFolder, const QString& filterName,
                                                     const QString& subFilterName, bool recent)
{
    QString result = settingsFolder + QLatin1Char('/') + filterName + QLatin1Char('/');
    if (!subFilterName.isEmpty() && subFilterName != filterName)
        result += subFilterName + QLatin1Char('/');
    if (recent)
        result += QStringLiteral("Recently Used/");
    return result;
}

QString SettingsManager::PathFromCategoryAndName(const QString& category, const QString& name,
                                                 const QString& settingsFolder, const QString& filterName,
                                                 const QString& subFilterName, bool recent)
{
    return DirectoryFromFilterSettings(settingsFolder, filterName, subFilterName, recent) +
           FilenameFromCategoryAndName(category, name);
}

QString SettingsManager::WrapDescription(const QString& description)
{
    QString text = description;
    // A paragraph break ends its word, so the next paragraph starts a word of its own.
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n\n "));
    if (text.size() <= 39)
        return text;

    QString result;
    qsizetype lineStart = 0;
    const QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& word : words) {
        result += word;
        if (word.endsWith(QLatin1Char('\n'))) {
            lineStart = result.size();
            continue;
        }
        if (word.contains(QLatin1Char('\n'))) {
            // A single line feed inside the word: the line restarts after it, and the word
            // still gets its blank so that it does not run into the next one.
            lineStart = result.lastIndexOf(QLatin1Char('\n')) + 1;
        }
        result += QLatin1Char(' ');
        if (result.size() - lineStart >= 41) {
            result += QLatin1Char('\n');
            lineStart = result.size();
        }
    }
    return result;
}
