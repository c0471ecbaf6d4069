// The Preset Properties dialog: initial category choice, validation, the description and
// auto-rotate hooks, the replace and delete questions, the store's prompt over the real dialog,
// and the plain-text message boxes.
#include "controls/EditSettingsDlg.h"
#include "filter/presets/PresetFileReplacement.h"
#include "controls/PresetPrompts.h"
#include "filter/presets/SettingsManager.h"

#include "filter/PresetPromptFakes.h"
#include "filter/PresetTestSupport.h"
#include "filter/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Key under which SetAutoRotate reads and ModifyParametersMap writes the auto-rotate flag, as the
// DescriptionAndAutoRotate test uses it.
constexpr int kAutoRotate = MakeKey("SSa8");

// One row of the initial-category table. It holds what the constructor is given (the category list
// and the requested category) and what the radio buttons, the new-category field and the combo
// must show right after construction.
struct InitialCase
{
    const char* label;
    QStringList categories;
    QString category;
    // Whether "Existing" starts checked. "New" is expected to be its opposite, and the combo and
    // field enable states follow from it.
    bool existingChecked;
    // False only in the row with no categories at all. The row whose only category is the
    // protected one still expects "Existing" enabled over an empty combo.
    bool existingEnabled;
    QString newText;         // the new-category field
    QStringList offered;     // combo items
    QString current;         // combo's current text
};

}  // namespace

// Each row builds a fresh dialog with the category group shown and no auto-rotate box, and checks
// its state without clicking anything. Take "recent category": the list is {Mine, Recently Used}
// and "Recently Used" is requested. The protected name is dropped from the combo, leaving {Mine}.
// The request is not honoured, so "New" is checked with "My Presets" in the field.
TEST(EditSettingsDlg, InitialCategoryChoice)
{
    // Matching is exact: "mine" does not select "Mine" and goes to the new field instead. An empty
    // requested category also falls back to "My Presets". A category that is not listed is copied
    // into the field as given.
    const QList<InitialCase> cases = {
        {"existing category", {"Mine", "Yours"}, "Yours", true, true, "", {"Mine", "Yours"}, "Yours"},
        {"category not listed", {"Mine"}, "Other", false, true, "Other", {"Mine"}, "Mine"},
        {"letter case counts", {"Mine"}, "mine", false, true, "mine", {"Mine"}, "Mine"},
        {"recent category", {"Mine", "Recently Used"}, "Recently Used", false, true, "My Presets", {"Mine"}, "Mine"},
        {"empty category", {"Mine"}, "", false, true, "My Presets", {"Mine"}, "Mine"},
        {"only the recent category", {"Recently Used"}, "Mine", false, true, "Mine", {}, ""},
        {"no categories", {}, "Mine", false, false, "Mine", {}, ""},
    };
    for (const InitialCase& c : cases) {
        // Labels each failure with its row, since all rows share one test body.
        SCOPED_TRACE(c.label);
        EditSettingsDlg dialog(nullptr, "Name", c.category, c.categories, "", true, false);
        EXPECT_EQ(dialog.existingCategoryButton->isChecked(), c.existingChecked);
        // The two radio buttons are exclusive, so "New" must always be the opposite of "Existing".
        EXPECT_NE(dialog.newCategoryButton->isChecked(), c.existingChecked);
        EXPECT_EQ(dialog.existingCategoryButton->isEnabled(), c.existingEnabled);
        // The combo box and the field follow the radio buttons.
        EXPECT_EQ(dialog.categoryCombo->isEnabled(), c.existingChecked);
        EXPECT_NE(dialog.newCategoryEdit->isEnabled(), c.existingChecked);
        EXPECT_EQ(dialog.newCategoryEdit->text(), c.newText);
        // Collects the combo items in order, so the row compares the exact list, protected name
        // removed and order kept.
        QStringList offered;
        for (int i = 0; i < dialog.categoryCombo->count(); ++i)
            offered << dialog.categoryCombo->itemText(i);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(dialog.categoryCombo->currentText(), c.current);
    }
}

// Uses a dialog with the category group hidden and no auto-rotate box. It checks the fixed texts,
// the preselected name ready to be typed over, the 70-pixel cap on the description box and the
// absence of help, minimize and maximize buttons. Then it toggles the hidden radio buttons.
TEST(EditSettingsDlg, WidgetsTextsAndToggles)
{
    EditSettingsDlg dialog(nullptr, "Warm", "Mine", {"Mine"}, "About", false, false);
    EXPECT_EQ(dialog.windowTitle(), "Preset Properties");
    EXPECT_EQ(dialog.nameEdit->text(), "Warm");
    EXPECT_EQ(dialog.nameEdit->selectedText(), "Warm");
    EXPECT_EQ(dialog.descriptionEdit->toPlainText(), "About");
    EXPECT_EQ(dialog.descriptionEdit->maximumHeight(), 70);
    // With the last constructor argument false the checkbox is never created, so the pointer is
    // null rather than the box being hidden.
    EXPECT_EQ(dialog.autoRotateCheck, nullptr);
    EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowMaximizeButtonHint));
    // The OK button is found by its object name. Every test that accepts the dialog clicks it this
    // way, so renaming it breaks them all.
    auto* ok = dialog.findChild<QPushButton*>("OKButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->toolTip(), "Close the dialog and apply changes");
    auto* group = dialog.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Category");
    // Only the group is hidden; its radio buttons still exist and still drive the enable states,
    // which the steps below rely on.
    EXPECT_TRUE(group->isHidden());  // showCategory false

    // Checking "New" unchecks "Existing" and swaps the enable states of the combo and the field,
    // even while the group is hidden.
    dialog.newCategoryButton->setChecked(true);
    EXPECT_FALSE(dialog.categoryCombo->isEnabled());
    EXPECT_TRUE(dialog.newCategoryEdit->isEnabled());
    EXPECT_FALSE(dialog.existingCategoryButton->isChecked());
    dialog.existingCategoryButton->setChecked(true);
    EXPECT_TRUE(dialog.categoryCombo->isEnabled());
    EXPECT_FALSE(dialog.newCategoryEdit->isEnabled());
}

// Each row sets the name, the radio choice and the field text, then clicks OK. A refused row must
// raise exactly one critical box with only an OK button, parented to the dialog, and leave the
// dialog open and not accepted. An accepted row raises no box and closes the dialog.
TEST(EditSettingsDlg, AcceptRefusesWithTheMessagesAndStaysOpen)
{
    struct Case
    {
        const char* label;
        QString name;
        bool useNew;
        QString newCategory;
        // An empty message marks a row that must be accepted.
        QString message;  // empty: accepted
    };
    // Shared by every row whose category text equals the protected name when letter case is
    // ignored.
    const QString reserved = "\"Recently Used\" is a protected category and cannot be used.";
    // The protected-name check reads the new-category field even when "Existing" is checked, but
    // an empty field behind "Existing" passes. Blank text such as "   " counts as not empty.
    // "Recently Used " with a trailing blank is a different category.
    const QList<Case> cases = {
        {"empty name", "", true, "Cat", "The Name cannot be empty"},
        {"empty new category", "Name", true, "", "The Category name cannot be empty"},
        {"reserved category", "Name", true, "Recently Used", reserved},
        {"reserved in other case", "Name", true, "rECENTLY used", reserved},
        {"reserved text behind Existing", "Name", false, "recently used", reserved},
        {"empty field behind Existing", "Name", false, "", ""},
        {"blank name and category", "   ", true, " ", ""},
        {"reserved text with blanks is another category", "Name", true, "Recently Used ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Collects the boxes the dialog asks for into seen instead of showing them, so OK can be
        // clicked without a modal loop.
        MessageRecorder messages;
        // A real owner widget, so the dialog is a child window. The box's parent is expected to be
        // the dialog, not this owner.
        QWidget owner;
        EditSettingsDlg dialog(&owner, "x", "Mine", {"Mine"}, "", true, false);
        // The dialog is shown first so that isVisible can tell a closing accept from a refusal
        // that keeps it open.
        dialog.show();
        dialog.nameEdit->setText(c.name);
        (c.useNew ? dialog.newCategoryButton : dialog.existingCategoryButton)->setChecked(true);
        dialog.newCategoryEdit->setText(c.newCategory);
        dialog.findChild<QPushButton*>("OKButton")->click();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.seen.isEmpty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
        } else {
            ASSERT_EQ(messages.seen.size(), 1);
            const PresetMessage& m = messages.seen.front();
            EXPECT_EQ(m.text, c.message);
            EXPECT_EQ(m.kind, PresetMessage::Critical);
            EXPECT_EQ(m.title, "Lumivane");
            EXPECT_EQ(m.parent, &dialog);
            EXPECT_EQ(m.buttons, QMessageBox::Ok);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
    }
}

// GetDescription returns the plain text of the rich-text box with the blanks and newlines around
// it trimmed: "  <b>Bold</b> words\n\n " gives "Bold words".
TEST(EditSettingsDlg, DescriptionAndAutoRotate)
{
    EditSettingsDlg dialog(nullptr, "n", "", {}, "", true, true);
    dialog.descriptionEdit->setHtml("  <b>Bold</b> words\n\n ");
    EXPECT_EQ(dialog.GetDescription(), "Bold words");

    ASSERT_NE(dialog.autoRotateCheck, nullptr);
    // A newly built checkbox starts checked.
    EXPECT_TRUE(dialog.autoRotateCheck->isChecked());
    FilterParametersMap map;
    // The checkbox ends up as the map's value ORed with the second argument, with a missing key
    // read as false. Absent and false give unchecked; true and false give checked; false and true
    // give checked.
    dialog.SetAutoRotate(map, false);  // absent counts as false
    EXPECT_FALSE(dialog.autoRotateCheck->isChecked());
    map.insert(kAutoRotate, true);
    dialog.SetAutoRotate(map, false);
    EXPECT_TRUE(dialog.autoRotateCheck->isChecked());
    map.insert(kAutoRotate, false);
    dialog.SetAutoRotate(map, true);
    EXPECT_TRUE(dialog.autoRotateCheck->isChecked());
    // Writes the checkbox state back under the key, replacing the false stored just before.
    dialog.ModifyParametersMap(map);
    EXPECT_EQ(map.value(kAutoRotate), QVariant(true));

    // Without the checkbox, both SetAutoRotate and ModifyParametersMap leave the map exactly as it
    // was, with no key added.
    EditSettingsDlg plain(nullptr, "n", "", {}, "", true, false);
    FilterParametersMap untouched;
    const FilterParametersMap before = untouched;
    plain.SetAutoRotate(untouched, true);
    plain.ModifyParametersMap(untouched);
    EXPECT_EQ(untouched, before);
}

// CanReplace asks only when the file exists, and TryToDeleteFile succeeds at once on a missing
// file. The recorder then replays the answers in order, and a folder lock makes deletion fail.
TEST(EditSettingsDlg, ReplaceQuestionAndDeletion)
{
    QTemporaryDir temp;
    // The name holds entity-like text, so the failure message below must copy the path verbatim.
    const QString path = temp.path() + "/Mine__&lt;Warm.f1s";
    MessageRecorder messages;
    QWidget parent;

    // No file: no question, nothing to delete.
    EXPECT_TRUE(EditSettingsDlg::CanReplace(&parent, path, "<b>Warm</b>"));
    EXPECT_TRUE(EditSettingsDlg::TryToDeleteFile(&parent, path));
    EXPECT_TRUE(messages.seen.isEmpty());

    ASSERT_TRUE(WriteText(path, "old"));
    // One answer is consumed by each of the three CanReplace calls, in this order.
    messages.answers = {QMessageBox::No, QMessageBox::Yes, QMessageBox::Escape};
    EXPECT_FALSE(EditSettingsDlg::CanReplace(&parent, path, "<b>Warm</b>"));
    EXPECT_TRUE(EditSettingsDlg::CanReplace(&parent, path, "<b>Warm</b>"));
    // Only No refuses. Escape grants the replacement, just as Yes does.
    EXPECT_TRUE(EditSettingsDlg::CanReplace(&parent, path, "<b>Warm</b>"));  // only No refuses
    ASSERT_EQ(messages.seen.size(), 3);
    const PresetMessage& question = messages.seen.front();
    // The question quotes the given display name literally, markup and leading space included.
    EXPECT_EQ(question.text,
              " '<b>Warm</b>' already exists. Would you like to replace it? This operation cannot be undone");
    EXPECT_EQ(question.kind, PresetMessage::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(question.parent, &parent);
    EXPECT_EQ(question.title, "Lumivane");

    messages.seen.clear();
    {
        // While the folder is locked, neither deleting nor setting aside can succeed. Where no
        // lock is possible, the rest of the test is skipped.
        FolderLock lock(temp.path());
        if (!lock.Locked())
            GTEST_SKIP() << "no way to lock a folder here";
        EXPECT_FALSE(EditSettingsDlg::TryToDeleteFile(&parent, path));
        PresetFileReplacement replacement(path);
        // Setting aside fails with the same "could not be deleted" text as deletion, so two equal
        // messages are expected.
        EXPECT_FALSE(EditSettingsDlg::TryToSetFileAside(&parent, replacement));
    }
    const QString notDeleted = "The file '" + path +
                               "' could not be deleted.\n Please make sure it is writable and that is not opened by "
                               "another process.";
    EXPECT_EQ(messages.Texts(), (QStringList{notDeleted, notDeleted}));
    EXPECT_EQ(messages.seen.front().kind, PresetMessage::Critical);
    // Both failed attempts must leave the old content in place.
    EXPECT_EQ(ReadBytes(path), "old");

    // Once the lock's scope ends, deletion succeeds and the file is gone.
    EXPECT_TRUE(EditSettingsDlg::TryToDeleteFile(&parent, path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// SetAside moves the file to a hidden ".<name>.replaced" name, or the next numbered one if that
// name is taken. Rollback moves it back. A replacement destroyed without Commit or Rollback also
// moves it back. Commit keeps the file written meanwhile and removes the aside copy.
TEST(PresetFileReplacement, SetsAsideRestoresAndCommits)
{
    QTemporaryDir temp;
    const QString path = temp.path() + "/A.f1s";
    ASSERT_TRUE(WriteText(path, "old"));
    // A stale aside file from an earlier run. It must be skipped and left unchanged, never reused
    // or deleted.
    ASSERT_TRUE(WriteText(temp.path() + "/.A.f1s.replaced", "left by an earlier run"));
    {
        PresetFileReplacement replacement(path);
        ASSERT_TRUE(replacement.SetAside());
        EXPECT_FALSE(QFileInfo::exists(path));
        // ".replaced" is taken by the stale file, so the aside copy gets ".replaced1".
        EXPECT_EQ(replacement.AsidePath(), temp.path() + "/.A.f1s.replaced1");
        EXPECT_TRUE(replacement.Rollback());
    }
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(ReadBytes(temp.path() + "/.A.f1s.replaced"), "left by an earlier run");
    {
        PresetFileReplacement replacement(path);
        ASSERT_TRUE(replacement.SetAside());
    }  // neither committed nor rolled back: put back
    EXPECT_EQ(ReadBytes(path), "old");
    {
        PresetFileReplacement replacement(path);
        ASSERT_TRUE(replacement.SetAside());
        ASSERT_TRUE(WriteText(path, "new"));
        EXPECT_TRUE(replacement.Commit());
    }
    EXPECT_EQ(ReadBytes(path), "new");
    // Two files remain, counted with hidden ones included: A.f1s holding "new" and the stale
    // ".replaced". The aside copy is gone after Commit.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    QDir().mkpath(temp.path() + "/folder.f1s");
    PresetFileReplacement folder(temp.path() + "/folder.f1s");
    // A folder at the path cannot be set aside.
    EXPECT_FALSE(folder.SetAside());
    PresetFileReplacement nothing(temp.path() + "/none.f1s");
    // A missing file counts as set aside with nothing moved, so AsidePath stays empty.
    EXPECT_TRUE(nothing.SetAside());
    EXPECT_TRUE(nothing.AsidePath().isEmpty());
}

// MakeMessageBox turns a PresetMessage into a box with plain-text format, so markup in the text
// shows as typed. The Question kind gets no icon and Warning gets the warning icon. Show runs the
// box modally and returns the clicked button.
TEST(PresetPrompts, RealBoxesShowPlainTextWithTheirButtons)
{
    QWidget parent;
    PresetMessage message;
    message.kind = PresetMessage::Question;
    message.parent = &parent;
    message.title = "Lumivane";
    message.text = "Are you sure you want to delete '<b>Warm</b>'?";
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    message.defaultButton = QMessageBox::Yes;
    const auto box = PresetPrompts::MakeMessageBox(message);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), message.text);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->windowTitle(), "Lumivane");
    EXPECT_EQ(box->parentWidget(), &parent);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));

    message.kind = PresetMessage::Warning;
    EXPECT_EQ(PresetPrompts::MakeMessageBox(message)->icon(), QMessageBox::Warning);

    // The real box, answered by a click while it runs.
    QTimer::singleShot(0, [] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        shown->button(QMessageBox::No)->click();
    });
    message.kind = PresetMessage::Question;
    EXPECT_EQ(PresetPrompts::Show(message), QMessageBox::No);
}

// Reuses the PresetFolders fixture, which provides the user preset folder and WritePreset.
class PresetPropertiesPrompt : public PresetFolders
{
};

// GetSettingNameAndCategory opens the real dialog modally. Each zero-delay timer drives it from
// inside that loop, then the test checks what the store copies back.
TEST_F(PresetPropertiesPrompt, TheStoreRunsTheRealDialog)
{
    // Puts one preset in category "Mine", so the dialog lists "Mine" and starts with "Existing"
    // checked.
    ASSERT_TRUE(WritePreset(UserPresets() + "/Mine__A.f1s", "A", "Mine"));
    SettingsManager store;
    QString name = "Old";
    QString category = "Mine";
    QString description = "Desc";
    FilterParametersMap map;
    const FilterParametersMap before = map;

    QString seenTitle;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<EditSettingsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seenTitle = dialog->windowTitle();
        EXPECT_TRUE(dialog->existingCategoryButton->isChecked());
        EXPECT_EQ(dialog->autoRotateCheck, nullptr);
        // The name is typed with blanks: the store returns it untrimmed, while the description
        // comes back trimmed.
        dialog->nameEdit->setText(" Typed ");
        dialog->newCategoryButton->setChecked(true);
        dialog->newCategoryEdit->setText("Fresh");
        dialog->descriptionEdit->setPlainText("  New words ");
        dialog->findChild<QPushButton*>("OKButton")->click();
    });
    // Given a title, the dialog shows it. The second call passes an empty title and the dialog
    // keeps "Preset Properties".
    ASSERT_TRUE(store.GetSettingNameAndCategory(name, category, description, map, true, "Enter Preset Details"));
    EXPECT_EQ(seenTitle, "Enter Preset Details");
    EXPECT_EQ(name, " Typed ");  // as typed
    EXPECT_EQ(category, "Fresh");
    EXPECT_EQ(description, "New words");
    EXPECT_EQ(map, before);  // no auto-rotate row: the map is untouched

    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<EditSettingsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Preset Properties");
        dialog->nameEdit->setText("Changed");
        // Rejecting makes the call return false and leaves name as it was; "Changed" is discarded.
        dialog->reject();
    });
    EXPECT_FALSE(store.GetSettingNameAndCategory(name, category, description, map, false, ""));
    EXPECT_EQ(name, " Typed ");
}

// A picture of the dialog for looking at it; written when LUMI_SCREENSHOT_DIR names a folder.
TEST(EditSettingsDlg, GrabsAPicture)
{
    // Both the category group and the auto-rotate box are shown, so the picture includes every
    // part of the dialog.
    EditSettingsDlg dialog(nullptr, "Golden Hour", "Portraits", {"Landscapes", "Portraits"},
                           "Warm tones with soft grain.", true, true);
    dialog.show();
    const QImage picture = dialog.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 100);
    // The image is saved only when the variable is set; otherwise the test only checks that
    // grabbing produced an image wider than 100 pixels.
    if (const QByteArray folder = qgetenv("LUMI_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(folder) + "/preset-properties.png"));
    }
}
