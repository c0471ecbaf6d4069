/*
 * Holds a reference to one preset file (mode, group folder, reference in file-name characters)
 * with the preset's shown name and category, and converts it to and from the "Mode: reference"
 * text kept among parameters. The name and category are read from the preset file through
 * XMLSettingReader when first needed; any failure leaves the translated custom name and an empty
 * category. The file's folder comes from the filter object (pGenFilter) by mode. Switching into
 * Custom remembers the mode and name held before.
 */
#include "filter/PresetParameter.h"

#include "filter/params/FilterParametersMap.h"
#include "filter/GeneralFilter.h"
#include "filter/PresetFileNames.h"
#include "filter/XMLSettingReader.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QTextStream>

PresetParameter::PresetParameter() : m_reference(QStringLiteral("Custom")) {}

PresetParameter::PresetParameter(SettingMode mode, const QString& groupFolder, const QString& referenceName)
    : m_mode(mode),
      m_previousMode(mode),
      m_reference(PresetFileNames::ConvertSettingNameToFilenameCharacters(referenceName)),
      m_groupFolder(groupFolder)
{
}

QString PresetParameter::CustomName()
{
    return QCoreApplication::translate("PresetParameter", "Custom");
}

bool PresetParameter::IsSafeFileName(const QString& name)
{
    return !(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
             name == QLatin1String(".") || name == QLatin1String(".."));
}

PresetParameter& PresetParameter::Set(SettingMode mode, const QString&, const QString& name, const QString& category,
                                      const QString& referenceName)
{
    // Only the first switch into Custom saves the previous mode and name; a second Custom set
    // keeps the earlier ones.
    if (mode == Custom && m_mode != Custom) {
        m_previousMode = m_mode;
        m_previousName = m_name;
    }
    m_mode = mode;
    m_name = name;
    m_category = category;
    m_reference = PresetFileNames::ConvertSettingNameToFilenameCharacters(referenceName);
    return *this;
}

void PresetParameter::SetValueWithText(const QString& groupFolder, const QString& text)
{
    // Reset before parsing: an empty text leaves a Factory parameter with an empty reference.
    m_mode = Factory;
    m_name.clear();
    m_reference.clear();
    m_category.clear();
    m_groupFolder = groupFolder;
    if (text.isEmpty())
        return;

    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    QString prefix;
    stream >> prefix;
    SettingMode mode;
    // The prefix is the first blank-delimited word, colon included: "User: Warm Tones" gives
    // "User:".
    if (prefix == QLatin1String("Factory:"))
        mode = Factory;
    else if (prefix == QLatin1String("User:"))
        mode = User;
    else if (prefix == QLatin1String("Custom:"))
        mode = Custom;
    else if (prefix == QLatin1String("Custom_Factory:"))
        mode = Custom_Factory;
    else {
        Set(Custom, QString(), CustomName(), m_category, QStringLiteral("Custom"));
        return;
    }
    m_mode = mode;

    // The words of the reference joined by single blanks; a read at the end of the text that
    // finds no word (trailing white space) still appends its blank.
    QString reference;
    // Runs of blanks collapse to one: "User: Warm   Tones" gives the reference "Warm Tones".
    stream >> reference;
    while (!stream.atEnd()) {
        QString word;
        stream >> word;
        reference += QLatin1Char(' ') + word;
    }
    if (!IsSafeFileName(reference)) {
        // A reference from outside that would leave the group folder names no preset.
        Set(Custom, QString(), CustomName(), QString(), QStringLiteral("Custom"));
        return;
    }
    m_reference = reference;
    // The group folder is also passed as the filter name that the file is validated against.
    LoadSettingNameAndCategory(groupFolder);
}

QString PresetParameter::GetValueAsText() const
{
    switch (m_mode) {
    case Factory:
        return QStringLiteral("Factory: ") + m_reference;
    case User:
        return QStringLiteral("User: ") + m_reference;
    case Custom_Factory:
        return QStringLiteral("Custom_Factory: ") + m_reference;
    case Custom:
        return QStringLiteral("Custom: ") + m_reference;
    }
    // Reached only with a mode value outside the four listed.
    return m_reference;
}

QString PresetParameter::FullPathFromParameters() const
{
    // The constructor and Set convert slashes but let "." and ".." through, and a parsed text
    // reference is unconverted, so both parts are checked again here.
    if (!pGenFilter || !IsSafeFileName(m_reference) || !IsSafeFileName(m_groupFolder))
        return QString();
    QString folder;
    switch (m_mode) {
    case User:
    case Custom:
        folder = pGenFilter->GetUserSettingsFolderPath();
        break;
    case Factory:
    case Custom_Factory:
        folder = pGenFilter->GetFactorySettingsFolderPath();
        break;
    default:
        return QString();
    }
    if (folder.isEmpty())
        return QString();  // never a path on the root of the file system
    // User folder "/u", group "Lumivane" and reference "Warm" give "/u/Lumivane/Warm.f1s".
    return folder + QLatin1Char('/') + m_groupFolder + QLatin1Char('/') + m_reference + QStringLiteral(".f1s");
}

void PresetParameter::LoadSettingNameAndCategory(const QString& filterName, int, const QString&)
{
    // Set first so that a missing path, an unreadable file or a failed validation all leave the
    // custom name and no category.
    m_name = CustomName();
    m_category.clear();
    const QString path = FullPathFromParameters();
    if (path.isEmpty())
        return;
    XMLSettingReader reader;
    FilterParametersMap scratch;
    // The map is read only to check that the file parses and is then dropped.
    if (!reader.ReadSettingsFromFile(path, scratch))
        return;
    QString name, category, description;
    if (reader.ValidateSettingInFile(path, filterName, name, category, description, nullptr)) {
        m_name = name;
        m_category = category;
    }
}

bool PresetParameter::isCustomSetting()
{
    // Outside the two Custom modes, a preset counts as custom only when its name could not be
    // loaded and stayed the custom name.
    if (m_mode == Custom_Factory || m_mode == Custom)
        return true;
    if (m_name.isEmpty())
        LoadSettingNameAndCategory(m_groupFolder);
    return m_name == CustomName();
}

QString PresetParameter::GetModifiedName()
{
    if (m_name.isEmpty())
        LoadSettingNameAndCategory(m_groupFolder);
    if (isCustomSetting())
        return QCoreApplication::translate("PresetParameter", "%1 (*modified)").arg(m_name);
    return m_name;
}

QString PresetParameter::GetShortModifiedName()
{
    if (m_name.isEmpty())
        LoadSettingNameAndCategory(m_groupFolder);
    // The bare custom name gets no star: "Warm" in Custom mode gives "Warm*".
    if (isCustomSetting() && m_name != CustomName())
        return m_name + QLatin1Char('*');
    return m_name;
}

bool PresetParameter::qLessThanChopped::operator()(const QString& a, const QString& b) const
{
    // Drops the last four characters (the length of ".f1s") before comparing; shorter strings
    // become empty, so "a.f1s" sorts before "ab.f1s" by "a" against "ab".
    return a.chopped(qMin<qsizetype>(4, a.size())) < b.chopped(qMin<qsizetype>(4, b.size()));
}
