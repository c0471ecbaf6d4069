#pragma once
// Stand-ins for the user in the preset dialog tests: recorded message boxes with given answers,
// a folder chooser with a given answer, and Preset Properties answers.
#include "controls/PresetPrompts.h"
#include "controls/PresetStoreDialogsBridge.h"
#include "filter/presets/SettingsManager.h"
#include "support/FolderLock.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <optional>
#include <unistd.h>

// The preset store asks through the dialogs of the widget layer, as in the application; the
// stand-ins below replace what those dialogs show.
inline const bool kPresetStoreDialogsInstalled = (InstallPresetStoreDialogs(), true);

// Records every message box; answers from `answers` in turn, then with the box's default
// button (OK for boxes without one).
class MessageRecorder
{
public:
    MessageRecorder()
    {
        PresetPrompts::SetMessageHandler([this](const PresetMessage& message) {
            seen.append(message);
            if (!answers.isEmpty())
                return answers.takeFirst();
            return message.defaultButton != QMessageBox::NoButton ? message.defaultButton : QMessageBox::Ok;
        });
    }
    ~MessageRecorder() { PresetPrompts::SetMessageHandler(nullptr); }

    QStringList Texts() const
    {
        QStringList texts;
        for (const PresetMessage& m : seen)
            texts << m.text;
        return texts;
    }

    QList<PresetMessage> seen;
    QList<QMessageBox::StandardButton> answers;
};

class FolderChooserFake
{
public:
    FolderChooserFake()
    {
        PresetPrompts::SetFolderChooser([this](QWidget* parent, const QString& caption, const QString& start) {
            ++calls;
            lastParent = parent;
            lastCaption = caption;
            lastStart = start;
            return answer;
        });
    }
    ~FolderChooserFake() { PresetPrompts::SetFolderChooser(nullptr); }

    QString answer;  // empty: cancelled
    int calls = 0;
    QWidget* lastParent = nullptr;
    QString lastCaption;
    QString lastStart;
};

// Answers the Preset Properties dialog: accepts with the given texts (unset ones as offered)
// or cancels; records each request.
class PropertiesAnswers
{
public:
    PropertiesAnswers()
    {
        SettingsManager::SetPresetPropertiesPrompt([this](PresetPropertiesRequest& request) {
            seen.append(request);
            if (!accept)
                return false;
            if (name)
                request.name = *name;
            if (category)
                request.category = *category;
            if (description)
                request.description = *description;
            return true;
        });
    }
    ~PropertiesAnswers() { SettingsManager::SetPresetPropertiesPrompt(nullptr); }

    bool accept = true;
    std::optional<QString> name;
    std::optional<QString> category;
    std::optional<QString> description;
    QList<PresetPropertiesRequest> seen;
};
