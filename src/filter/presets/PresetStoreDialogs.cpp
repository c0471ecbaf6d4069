/*
 * Supplies the preset store's dialogs when none are installed, and switches between those and the
 * installed ones. Current returns the installed object when one is set and the file-static
 * fallback otherwise. Each default here either declines (prompt cancelled, no replacement, answer
 * No, no folder) or writes its message to the console.
 */
#include "filter/presets/PresetStoreDialogs.h"

#include "filter/presets/PresetFileReplacement.h"

#include "imaging/qt/Console.h"

#include <QFileInfo>

namespace {

PresetStoreDialogs s_fallback;
PresetStoreDialogs* s_installed = nullptr;

} // namespace

PresetStoreDialogs::~PresetStoreDialogs() = default;

PresetStoreDialogs& PresetStoreDialogs::Current() { return s_installed ? *s_installed : s_fallback; }

void PresetStoreDialogs::Install(PresetStoreDialogs* dialogs) { s_installed = dialogs; }

bool PresetStoreDialogs::IsInstalled() { return s_installed != nullptr; }

bool PresetStoreDialogs::RunPresetPropertiesPrompt(PresetPropertiesRequest&) { return false; }

bool PresetStoreDialogs::CanReplace(QWidget*, const QString& path, const QString&)
{
    const QFileInfo info(path);
    // Replacing is allowed only when the path is empty. A dangling link still counts as occupied,
    // matching PresetFileReplacement::SetAside.
    return !info.exists() && !info.isSymLink();
}

bool PresetStoreDialogs::TryToSetFileAside(QWidget*, PresetFileReplacement& replacement)
{
    if (replacement.SetAside())
        return true;
    TW_WriteToConsole(QStringLiteral("The file '%1' could not be deleted.").arg(replacement.Path()));
    return false;
}

void PresetStoreDialogs::TellFileNotWritten(QWidget*) { TW_WriteToConsole(QStringLiteral("The file could not be written.")); }

void PresetStoreDialogs::Tell(Notice, QWidget*, const QString& text) { TW_WriteToConsole(text); }

PresetStoreDialogs::Answer PresetStoreDialogs::AskYesNo(QWidget*, const QString&) { return Answer::No; }

QString PresetStoreDialogs::ChooseFolder(QWidget*, const QString&, const QString&) { return QString(); }
