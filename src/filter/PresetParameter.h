#pragma once
// The reference to one group preset of an effect tab's preset box: a kind (factory or user
// preset, each possibly changed by hand), the preset file's base name in file-name characters,
// the group folder ("Grain", "Tone" ...) and the display name and category read from the file.
//
// Its text form ("Factory: -8-Off") is the value of the 'PR..' parameters; it travels in the
// current parameters, presets, undo steps and host parameters like any other text.
//
// A reference parsed from a text (which may come from a preset file, a host or the "last used"
// settings) that holds "/", "\\" or NUL, or is "." or "..", names no file: it becomes custom, so
// the preset boxes never read or delete a file outside their group folder.
//
// Thread rule: a plain value; the folder and file look-ups read pGenFilter's fixed folders.

#include <QString>

class PresetParameter
{
public:
    enum SettingMode { Factory = 0, User = 1, Custom_Factory = 2, Custom = 3 };

    // Custom, reference "Custom", everything else empty.
    PresetParameter();
    // Mode and previous mode = mode; the reference is the name converted to file-name characters.
    PresetParameter(SettingMode mode, const QString& groupFolder, const QString& referenceName);

    // When the reference becomes Custom from another mode, the old mode and name are kept as
    // the previous ones first. The second argument is not used.
    PresetParameter& Set(SettingMode mode, const QString& unused, const QString& name, const QString& category,
                         const QString& referenceName);

    // Parses a text form: "<Prefix>: <reference words>" (runs of white space collapse into one
    // blank; white space at the very end leaves one trailing blank). An unknown prefix or an
    // unsafe reference gives the custom reference named "Custom". Then loads the display name.
    void SetValueWithText(const QString& groupFolder, const QString& text);
    // The mode's prefix ("Factory: ", "User: ", "Custom_Factory: ", "Custom: ") and the reference.
    QString GetValueAsText() const;

    // <user or factory settings folder>/<group folder>/<reference>.f1s; empty for a mode
    // outside 0..3, an unsafe reference or group folder, or a missing settings folder.
    QString FullPathFromParameters() const;
    // Name = translated "Custom", category empty, then the file's localized name and category
    // when the file reads and validates against filterName. The last two arguments are unused.
    void LoadSettingNameAndCategory(const QString& filterName, int mode = 0, const QString& unused = QString());

    // Custom_Factory and Custom are custom; any other reference is custom when its (loaded on
    // demand) name is the translated "Custom", i.e. its file is missing or invalid.
    bool isCustomSetting();
    // "<name> (*modified)" for a custom reference, else the name.
    QString GetModifiedName();
    // The name, with "*" appended for a custom reference not named "Custom".
    QString GetShortModifiedName();

    SettingMode GetMode() const { return m_mode; }
    SettingMode GetPreviousMode() const { return m_previousMode; }
    const QString& GetName() const { return m_name; }
    const QString& GetCategory() const { return m_category; }
    const QString& GetPreviousName() const { return m_previousName; }
    const QString& GetReference() const { return m_reference; }
    const QString& GetGroupFolder() const { return m_groupFolder; }

    // The translated word "Custom".
    static QString CustomName();
    // False for a name holding "/", "\\" or NUL and for "." and ".." (not a file in a folder).
    static bool IsSafeFileName(const QString& name);

    // Orders preset file names by their names without the last four characters (".f1s"), so
    // "Warm.f1s" sorts before "Warm Sepia.f1s".
    struct qLessThanChopped
    {
        bool operator()(const QString& a, const QString& b) const;
    };

private:
    SettingMode m_mode = Custom;
    SettingMode m_previousMode = Custom;
    QString m_name;
    QString m_category;
    QString m_previousName;
    QString m_reference;
    QString m_groupFolder;
};
