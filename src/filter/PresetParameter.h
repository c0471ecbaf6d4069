#pragma once
// The preset reference of a per-tab preset box: a kind and a preset name in file-name
// characters. Its text ("Factory: -8-Off") is the value of the 'PR..' parameters. The preset
// browser's preset boxes build on this class.

#include <QString>

class PresetParameter
{
public:
    enum SettingMode { Factory = 0, User = 1, Custom_Factory = 2, Custom = 3 };

    // Keeps the mode, the category and the name converted to file-name characters.
    PresetParameter(SettingMode mode, const QString& category, const QString& name);

    // "Factory: ", "User: ", "Custom_Factory: " or "Custom: " followed by the converted name;
    // the category is not part of the text.
    QString GetValueAsText() const;

    SettingMode GetMode() const { return m_mode; }
    const QString& GetCategory() const { return m_category; }
    const QString& GetName() const { return m_name; }

private:
    SettingMode m_mode;
    QString m_category;
    QString m_name;
};
