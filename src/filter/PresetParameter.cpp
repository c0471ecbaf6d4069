#include "filter/PresetParameter.h"

#include "filter/SettingsManager.h"

PresetParameter::PresetParameter(SettingMode mode, const QString& category, const QString& name)
    : m_mode(mode), m_category(category), m_name(SettingsManager::ConvertSettingNameToFilenameCharacters(name))
{
}

QString PresetParameter::GetValueAsText() const
{
    switch (m_mode) {
    case Factory:
        return QStringLiteral("Factory: ") + m_name;
    case User:
        return QStringLiteral("User: ") + m_name;
    case Custom_Factory:
        return QStringLiteral("Custom_Factory: ") + m_name;
    case Custom:
    default:
        return QStringLiteral("Custom: ") + m_name;
    }
}
