#pragma once
// How the preset store asks the user and tells what happened. The store lies below the widget
// layers, so the dialogs and message boxes live there (controls/EditSettingsDlg.h,
// controls/PresetPrompts.h) and install themselves here (controls/PresetStoreDialogsBridge.h);
// the preset browser and the editor window do that when they are made.
//
// Until dialogs are installed nobody can be asked, and the store does nothing it would have to
// ask about: the Preset Properties prompt and every question count as cancelled ("No"), an
// existing file is never replaced, no folder is chosen, and what the store tells the user is
// written to the console.
//
// Thread rule: GUI thread only, as the store.

#include <QString>

class PresetFileReplacement;
class QWidget;
struct PresetPropertiesRequest;

class PresetStoreDialogs
{
public:
    enum class Notice { Information, Warning, Critical };
    enum class Answer { Yes, No, Other };  // Other: the box was closed another way

    virtual ~PresetStoreDialogs();

    // The installed dialogs; the console-only fallback described above when none are.
    static PresetStoreDialogs& Current();
    // Null puts the fallback back. Not owned: the dialogs must outlive their use.
    static void Install(PresetStoreDialogs* dialogs);
    static bool IsInstalled();

    // The Preset Properties dialog (EditSettingsDlg::RunPresetPropertiesPrompt).
    virtual bool RunPresetPropertiesPrompt(PresetPropertiesRequest& request);
    // The questions around a preset file (EditSettingsDlg's statics of the same names).
    virtual bool CanReplace(QWidget* parent, const QString& path, const QString& name);
    virtual bool TryToSetFileAside(QWidget* parent, PresetFileReplacement& replacement);
    virtual void TellFileNotWritten(QWidget* parent);
    // Message boxes and the folder chooser (PresetPrompts).
    virtual void Tell(Notice kind, QWidget* parent, const QString& text);
    virtual Answer AskYesNo(QWidget* parent, const QString& text);
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);
};
