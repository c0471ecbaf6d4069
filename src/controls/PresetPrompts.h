#pragma once
// Message boxes and the folder chooser of the Preset Properties dialog and the preset store.
//
// Every box is modal, titled with the product name (ProductInfo::GetProductName) and shows its
// text as plain text: the texts quote preset names and paths, which are the user's own words,
// so "<b>" or "&amp;" in a name must appear as typed and never as markup.
//
// Tests replace the real boxes and the folder chooser with handlers that record what was asked
// and give the answer (SetMessageHandler / SetFolderChooser; null puts the real ones back).
//
// Thread rule: GUI thread only.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

struct PresetMessage
{
    enum Kind
    {
        Question,     // no icon (the store's questions)
        Information,
        Warning,
        Critical,
    };
    Kind kind = Question;
    QWidget* parent = nullptr;  // null: a top-level box
    QString title;              // the product name
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

namespace PresetPrompts {

using MessageHandler = std::function<QMessageBox::StandardButton(const PresetMessage&)>;
// (parent, caption, start folder) -> the chosen folder, empty when cancelled.
using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;

void SetMessageHandler(MessageHandler handler);
void SetFolderChooser(FolderChooser chooser);

// Shows the message and returns the button the user pressed (Escape or closing the box gives
// the box's escape button, NoButton when it has none).
QMessageBox::StandardButton Show(const PresetMessage& message);
// A question without icon, Yes and No, Yes the default.
QMessageBox::StandardButton AskYesNo(QWidget* parent, const QString& text);
// A box of the given kind with one OK button.
void Tell(PresetMessage::Kind kind, QWidget* parent, const QString& text);

// A folder chooser showing folders only.
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);

// The box that the real handler runs for a message.
std::unique_ptr<QMessageBox> MakeMessageBox(const PresetMessage& message);

}  // namespace PresetPrompts
