/*
 * Adapts the preset store's dialog interface to the widget layer. WidgetDialogs forwards the
 * Preset Properties prompt and the replace and set-aside questions to EditSettingsDlg. It forwards
 * the notices, yes/no questions and folder chooser to PresetPrompts, so a test handler set there
 * answers the store as well. InstallPresetStoreDialogs gives PresetStoreDialogs::Install one
 * function-local instance, and only when nothing is installed yet.
 */
#include "controls/PresetStoreDialogsBridge.h"

#include "controls/EditSettingsDlg.h"
#include "controls/PresetPrompts.h"
#include "filter/presets/PresetStoreDialogs.h"

namespace {

class WidgetDialogs final : public PresetStoreDialogs
{
public:
    bool RunPresetPropertiesPrompt(PresetPropertiesRequest& request) override
    {
        return EditSettingsDlg::RunPresetPropertiesPrompt(request);
    }
    bool CanReplace(QWidget* parent, const QString& path, const QString& name) override
    {
        return EditSettingsDlg::CanReplace(parent, path, name);
    }
    bool TryToSetFileAside(QWidget* parent, PresetFileReplacement& replacement) override
    {
        return EditSettingsDlg::TryToSetFileAside(parent, replacement);
    }
    void TellFileNotWritten(QWidget* parent) override { EditSettingsDlg::TellFileNotWritten(parent); }
    void Tell(Notice kind, QWidget* parent, const QString& text) override
    {
        // Any notice kind other than Warning and Critical is shown as an Information box.
        PresetMessage::Kind box = PresetMessage::Information;
        if (kind == Notice::Warning)
            box = PresetMessage::Warning;
        else if (kind == Notice::Critical)
            box = PresetMessage::Critical;
        PresetPrompts::Tell(box, parent, text);
    }
    Answer AskYesNo(QWidget* parent, const QString& text) override
    {
        switch (PresetPrompts::AskYesNo(parent, text)) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        // Any button other than Yes or No, such as the NoButton a closed box can give, becomes
        // Answer::Other.
        default: return Answer::Other;
        }
    }
    QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) override
    {
        return PresetPrompts::ChooseFolder(parent, caption, startFolder);
    }
};

} // namespace

void InstallPresetStoreDialogs()
{
    // Static, so the pointer handed to Install stays valid for the rest of the program.
    static WidgetDialogs dialogs;
    // An instance that is already installed, by an earlier call or by a test, is kept.
    if (!PresetStoreDialogs::IsInstalled())
        PresetStoreDialogs::Install(&dialogs);
}
