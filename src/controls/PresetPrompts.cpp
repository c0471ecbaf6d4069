/*
 * Shows the preset store's messages and folder choice. Each goes through a handler that
 * SetMessageHandler or SetFolderChooser can install; an empty handler means a real QMessageBox or
 * QFileDialog is used. AskYesNo and Tell fill a PresetMessage titled with the product name and
 * pass it to Show.
 */
#include "controls/PresetPrompts.h"

#include "filter/ProductInfo.h"

#include <QFileDialog>

namespace {

PresetPrompts::MessageHandler& Handler()
{
    // Created on first use and empty until a handler is set.
    static PresetPrompts::MessageHandler handler;
    return handler;
}

PresetPrompts::FolderChooser& Chooser()
{
    static PresetPrompts::FolderChooser chooser;
    return chooser;
}

QMessageBox::Icon IconOf(PresetMessage::Kind kind)
{
    switch (kind) {
    case PresetMessage::Information:
        return QMessageBox::Information;
    case PresetMessage::Warning:
        return QMessageBox::Warning;
    case PresetMessage::Critical:
        return QMessageBox::Critical;
    case PresetMessage::Question:
        break;
    }
    // Question is given no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

namespace PresetPrompts {

void SetMessageHandler(MessageHandler handler)
{
    Handler() = std::move(handler);
}

void SetFolderChooser(FolderChooser chooser)
{
    Chooser() = std::move(chooser);
}

std::unique_ptr<QMessageBox> MakeMessageBox(const PresetMessage& message)
{
    auto box = std::make_unique<QMessageBox>(IconOf(message.kind), message.title, message.text, message.buttons,
                                             message.parent);
    // Plain text, so file names and paths are shown literally rather than read as markup.
    box->setTextFormat(Qt::PlainText);
    if (message.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(message.defaultButton);
    return box;
}

QMessageBox::StandardButton Show(const PresetMessage& message)
{
    // A set handler answers instead of the box, and no window is shown.
    if (const MessageHandler& handler = Handler())
        return handler(message);
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(message);
    box->exec();
    return box->standardButton(box->clickedButton());
}

QMessageBox::StandardButton AskYesNo(QWidget* parent, const QString& text)
{
    PresetMessage message;
    message.kind = PresetMessage::Question;
    message.parent = parent;
    message.title = ProductInfo::Current().GetProductName();
    message.text = text;
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    // Yes is the default, so Enter answers Yes.
    message.defaultButton = QMessageBox::Yes;
    return Show(message);
}

void Tell(PresetMessage::Kind kind, QWidget* parent, const QString& text)
{
    PresetMessage message;
    message.kind = kind;
    message.parent = parent;
    message.title = ProductInfo::Current().GetProductName();
    message.text = text;
    message.buttons = QMessageBox::Ok;
    // Only an OK button is offered, so the answer is not used.
    Show(message);
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder)
{
    if (const FolderChooser& chooser = Chooser())
        return chooser(parent, caption, startFolder);
    // Returns an empty string when the user cancels.
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
}

}  // namespace PresetPrompts
