#pragma once
// The Preset Properties dialog: the user names a preset, puts it into an existing or a new
// category and writes its description before a preset is saved, copied into the user presets,
// edited or exported, and before a preset box of an effect tab saves or renames a preset.
//
// It refuses an empty name, an empty new category, and the category of the recently used
// presets ("Recently Used", translated), which only the application's own recent saves use.
// Names and categories of blanks alone are accepted.
//
// Use: build it, optionally set another window title, exec(), and after acceptance read the
// choices from the widgets (nameEdit; categoryCombo when existingCategoryButton is checked,
// newCategoryEdit when newCategoryButton is checked) and the description by GetDescription.
// RunPresetPropertiesPrompt does exactly that for the preset store.
//
// CanReplace and TryToDeleteFile are the questions the preset writers ask around the dialog.
// Messages go through PresetPrompts (plain text, titled with the product name). All texts are
// translated in the context "QDialog".
//
// Thread rule: GUI thread only; the dialog is modal and lives for one use.

#include "filter/params/FilterParametersMap.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QShowEvent;
class QTextEdit;
class PresetFileReplacement;
struct PresetPropertiesRequest;

class EditSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    // name, category and description are the initial texts; categories are offered for
    // "Existing" (the recently used category left out). showCategory false hides the category
    // group; showAutoRotate adds the auto-rotate row (checked). The dialog does not write back
    // into its arguments.
    EditSettingsDlg(QWidget* parent, const QString& name, const QString& category, const QStringList& categories,
                    const QString& description, bool showCategory, bool showAutoRotate);

    // The description's plain text, white space trimmed at both ends.
    QString GetDescription() const;
    // With the auto-rotate row: checks it when forceOn, otherwise sets it from the map's
    // 'SSa8' (absent: unchecked). Without the row nothing happens.
    void SetAutoRotate(FilterParametersMap& map, bool forceOn);
    // With the auto-rotate row: stores its state under 'SSa8' (bool). Otherwise nothing.
    void ModifyParametersMap(FilterParametersMap& map) const;

    // True when no file exists at path; otherwise asks " '<name>' already exists. Would you like
    // to replace it? ..." and returns false only for the answer No.
    static bool CanReplace(QWidget* parent, const QString& path, const QString& name);
    // True when no file exists at path or it was deleted; otherwise tells the user that the file
    // could not be deleted and returns false.
    static bool TryToDeleteFile(QWidget* parent, const QString& path);
    // The safe form used by the preset store: sets the file at the path aside for its successor
    // (see PresetFileReplacement) instead of deleting it; when that is impossible, tells the user
    // exactly as TryToDeleteFile does and returns false.
    static bool TryToSetFileAside(QWidget* parent, PresetFileReplacement& replacement);
    // "The file could not be written." in a critical box.
    static void TellFileNotWritten(QWidget* parent);

    // The dialog run for the preset store (SettingsManager's Preset Properties prompt): builds
    // it with the request's texts and categories (category group shown, no auto-rotate row),
    // applies the title, runs it and, when accepted, writes the chosen name (as typed),
    // category and description back into the request. False when cancelled.
    static bool RunPresetPropertiesPrompt(PresetPropertiesRequest& request);

    // The widgets the callers read after exec (children of the dialog).
    QRadioButton* existingCategoryButton = nullptr;
    QRadioButton* newCategoryButton = nullptr;
    QComboBox* categoryCombo = nullptr;
    QLineEdit* newCategoryEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QTextEdit* descriptionEdit = nullptr;
    QCheckBox* autoRotateCheck = nullptr;  // null unless the auto-rotate row was asked for

public slots:
    // Refuses invalid input with a message (the dialog stays open), otherwise accepts.
    void accept() override;
    void grabFocus();
    void newCategoryToggled(bool toggled);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_firstShowDone = false;
    QString m_reservedCategory;
};
