// The preset box's menus, its combo box and the management of user group presets.
#include "PresetBoxTestSupport.h"

#include "controls/EditSettingsDlg.h"
#include "filter/presets/PresetFileReplacement.h"
#include "presetbrowser/DisclosureLayout.h"
#include "presetbrowser/PresetComboBox.h"

#include <QAction>
#include <QHelpEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>

namespace {

// Renders only the top level of a menu as text: a separator becomes "--" plus its section title
// (so "--User Settings" or a bare "--"), an entry with a sub-menu becomes ">" plus its title, and
// any other entry is its text, so the entries inside a sub-menu never appear in the list.
QStringList MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? "--" + action->text() : action->menu() ? ">" + action->text() : action->text());
    return texts;
}

// Searches the entries PresetComboBox::FlattenedEntries returns, so entries inside category
// sub-menus are found as well; the match is on the exact menu text, which holds a doubled "&&"
// wherever the name has a literal ampersand, and the result is null when no entry matches.
QAction* Entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : PresetComboBox::FlattenedEntries(menu))
        if (action->text() == text)
            return action;
    return nullptr;
}

// Only the direct actions of the manage menu are searched, by exact text.
QAction* ManageEntry(PresetGroupbox* box, const QString& text)
{
    for (QAction* action : box->ManageMenu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}  // namespace

// Factory presets come first in file order, then a "User Settings" section; a user preset with a
// category goes into a sub-menu named after it, and uncategorised user presets follow as plain
// entries ("Warm" before "Warm Sepia").
TEST_F(PresetBoxFixture, MenuListsFactoryThenUserPresetsByCategory)
{
    ASSERT_TRUE(WriteUserPreset("Salt & Pepper", "Mine & Yours", 20, 50, "Coarse and sharp"));
    ASSERT_TRUE(WriteUserPreset("Warm Sepia", "", 21));
    ASSERT_TRUE(WriteUserPreset("Warm", "", 22));
    PresetGroupbox* box = MakeGrainBox();
    window.PushAll();
    const QStringList texts = MenuTexts(box->PresetMenu());
    EXPECT_EQ(texts, (QStringList{"*Off", "Coarse 35mm", "Fine 120", "Fine 4x5", "Heavy Push", "Medium 35mm",
                                  "Pushed 35mm", "--User Settings", ">Mine && Yours", "Warm", "Warm Sepia"}));
    // The menu text doubles the ampersand so Qt shows it literally, while the entry's data below
    // keeps the single "&".
    QAction* salt = Entry(box->PresetMenu(), "Salt && Pepper");
    ASSERT_NE(salt, nullptr);
    EXPECT_EQ(salt->toolTip(), "Coarse and sharp");
    // The data joins mode, category and name as "User: " + category + "__" + name, the same text a
    // loaded preset reports.
    EXPECT_EQ(salt->data().toString(), "User: Mine & Yours__Salt & Pepper");
    EXPECT_TRUE(Entry(box->PresetMenu(), "*Off")->isChecked());
    QStringList categories;
    // Only named categories are listed, so the two uncategorised presets add nothing.
    box->FillUserCategoryList(categories);
    EXPECT_EQ(categories, QStringList{"Mine & Yours"});
}

TEST_F(PresetBoxFixture, MenuWithoutFactoryPresetsHasNoSeparatorAndCustomBoxListsModifiedNameOnTop)
{
    // The factory folder is swapped for an empty one before the box is made.
    m_info.factoryData = m_temp.path() + "/nofactory";
    QDir().mkpath(m_info.factoryData);
    ASSERT_TRUE(WriteUserPreset("Mine", "", 20));
    PresetGroupbox* box = MakeGrainBox();
    EXPECT_EQ(MenuTexts(box->PresetMenu()), (QStringList{"Custom (*modified)", "--", "Mine"}));
    QAction* top = box->PresetMenu()->actions().first();
    EXPECT_TRUE(top->isChecked());
    // The custom top entry carries no data, so choosing it names no preset file.
    EXPECT_FALSE(top->data().isValid());
    EXPECT_FALSE(Entry(box->PresetMenu(), "Mine")->isChecked());
    // A checked custom entry still gives no current action, since only an entry that names a
    // preset can be current.
    EXPECT_EQ(box->Combo()->CurrentAction(), nullptr);
    // Up and Down do nothing while the preset is custom.
    QSignalSpy moves(box->Combo(), &PresetComboBox::movetoItem);
    QTest::keyClick(box->Combo(), Qt::Key_Down);
    EXPECT_EQ(moves.count(), 0);
}

// "Last" sits in the "Zed" sub-menu, so the flattened list is the seven factory entries followed
// by "User: Zed__Last", eight in all.
TEST_F(PresetBoxFixture, UpAndDownStepThroughTheFlattenedEntriesAndStopAtTheEnds)
{
    ASSERT_TRUE(WriteUserPreset("Last", "Zed", 20));
    PresetGroupbox* box = MakeGrainBox();
    Choose("Factory: -8-Off");
    // The menus are rebuilt so that the checked entry, and with it the current action, is "*Off".
    box->InitMenus();
    QTest::keyClick(box->Combo(), Qt::Key_Up);  // the first entry: nothing
    EXPECT_EQ(box->Preset().GetName(), "*Off");
    QTest::keyClick(box->Combo(), Qt::Key_Down);
    EXPECT_EQ(box->Preset().GetName(), "Coarse 35mm");
    // One undo step comes from Choose and one from the Down key; the Up key at the first entry
    // added none.
    EXPECT_EQ(window.undoSteps.size(), 2);
    // From "Coarse 35mm" (index 1) only six steps reach "Last" (index 7), so the four extra
    // presses check that Down stops at the end instead of wrapping.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(box->Combo(), Qt::Key_Down);  // through the sub-menu to the last entry
    EXPECT_EQ(box->Preset().GetValueAsText(), "User: Zed__Last");
    // Up from the sub-menu entry returns to the last factory entry, so stepping crosses sub-menu
    // boundaries both ways.
    QTest::keyClick(box->Combo(), Qt::Key_Up);
    EXPECT_EQ(box->Preset().GetName(), "Pushed 35mm");
    QTest::keyClick(box->Combo(), Qt::Key_Space);  // other keys do nothing
    EXPECT_FALSE(box->Combo()->IsMenuOpen());
}

TEST_F(PresetBoxFixture, PressingTheOpenComboBoxClosesItWithoutReopening)
{
    PresetGroupbox* box = MakeGrainBox();
    // Both signals are counted to show that the swallowed reopen still reports a collapse: one
    // expand, then two collapses.
    QSignalSpy expanded(box->Combo(), &PresetComboBox::menuExpanded);
    QSignalSpy collapsed(box->Combo(), &PresetComboBox::menuCollapsed);
    box->Combo()->showPopup();
    ASSERT_TRUE(box->PresetMenu()->isVisible());
    // The press outside the menu hides it, then reaches the combo box.
    box->PresetMenu()->hide();
    box->Combo()->showPopup();
    EXPECT_FALSE(box->PresetMenu()->isVisible());
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_EQ(collapsed.count(), 2);
    QTest::qWait(80);  // past the guard a press opens it again
    box->Combo()->showPopup();
    EXPECT_TRUE(box->PresetMenu()->isVisible());
    box->PresetMenu()->hide();
}

// Save is open in every mode, but Delete and Rename only for a plain user preset; a custom preset
// derived from a user file ("Custom: Mine") is treated like a factory one.
TEST_F(PresetBoxFixture, ManageEntriesFollowTheMode)
{
    ASSERT_TRUE(WriteUserPreset("Mine", "", 20));
    PresetGroupbox* box = MakeGrainBox();
    struct Case
    {
        const char* text;
        bool userOnly;
    } cases[] = {{"Factory: Fine 120", false}, {"User: Mine", true}, {"Custom: Mine", false},
                 {"Custom_Factory: Fine 120", false}};
    for (const Case& c : cases) {
        // Naming the preset through its key switches the mode without loading any values, which is
        // enough to update the manage menu.
        box->SetValueWithKey(Keys::PRgr, QString(c.text));
        EXPECT_TRUE(ManageEntry(box, "Save As Preset")->isEnabled()) << c.text;
        EXPECT_EQ(ManageEntry(box, "Delete")->isEnabled(), c.userOnly) << c.text;
        EXPECT_EQ(ManageEntry(box, "Rename")->isEnabled(), c.userOnly) << c.text;
        EXPECT_TRUE(ManageEntry(box, "Rename")->shortcut().isEmpty());
    }
}

TEST_F(PresetBoxFixture, SaveProposesNewSettingAsksBeforeReplacingAndWritesTheGroupKeys)
{
    PresetGroupbox* box = MakeGrainBox();
    QStringList proposed;
    // The prompt is replaced: the lambda records the name the box proposes, fills in the answers
    // and returns true to accept them.
    PresetGroupbox::SetPropertiesPrompt([&](PresetPropertiesRequest& r) {
        proposed << r.name;
        r.name = "Mine";
        r.category = "Cat";
        r.description = "Mine's description";
        return true;
    });
    pGenFilter->CurrentParameters().SetParameter(grainkeys::CGst, 44);
    window.reports.clear();
    ManageEntry(box, "Save As Preset")->trigger();
    EXPECT_EQ(proposed, QStringList{"New Setting"});
    // The file name is the category and name joined by "__", with the .f1s extension, in the user
    // group folder.
    const QString path = UserGroupFolder() + "/Cat__Mine.f1s";
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(box->Preset().GetValueAsText(), "User: Cat__Mine");
    EXPECT_EQ(window.reports.last(), qMakePair(Keys::PRgr, QVariant(QStringLiteral("User: Cat__Mine"))));
    // Saving reports the new preset key but adds no undo step.
    EXPECT_TRUE(window.undoSteps.isEmpty());
    FilterParametersMap stored;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, stored));
    EXPECT_EQ(stored.value(grainkeys::CGst).toInt(), 44);
    EXPECT_FALSE(stored.contains(Keys::FiMO)) << "only group keys are stored";
    QString name, category, description;
    // Validating against the "Grain" group reads back the description written from the prompt.
    EXPECT_TRUE(XMLSettingReader().ValidateSettingInFile(path, "Grain", name, category, description, nullptr));
    EXPECT_EQ(description, "Mine's description");

    // Saving onto it again asks; No leaves file and box alone.
    answer = QMessageBox::No;
    // A different strength is set so that an overwrite would show up in the file.
    pGenFilter->CurrentParameters().SetParameter(grainkeys::CGst, 55);
    ManageEntry(box, "Save As Preset")->trigger();
    ASSERT_EQ(messages.size(), 1);
    // The question is compared verbatim, including its leading space.
    EXPECT_EQ(messages[0].text, " 'Mine' already exists. Would you like to replace it? This operation cannot be undone");
    stored.clear();
    XMLSettingReader().ReadSettingsFromFile(path, stored);
    // The file still holds 44, so answering No wrote nothing.
    EXPECT_EQ(stored.value(grainkeys::CGst).toInt(), 44);
}

// With the category cleared, the target path is "Blocked.f1s" with no category prefix, which the
// directory made below already occupies.
TEST_F(PresetBoxFixture, FailedSaveIsReportedAndChangesNothing)
{
    PresetGroupbox* box = MakeGrainBox();
    Choose("Factory: Fine 120");
    PresetGroupbox::SetPropertiesPrompt([](PresetPropertiesRequest& r) {
        r.name = "Blocked";
        r.category.clear();
        return true;
    });
    // A folder where the file would go: the write fails.
    ASSERT_TRUE(QDir().mkpath(UserGroupFolder() + "/Blocked.f1s/inner"));
    // Yes answers any replace question, so the save goes on as far as the write.
    answer = QMessageBox::Yes;
    window.reports.clear();
    ManageEntry(box, "Save As Preset")->trigger();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().kind, PresetMessage::Critical);
    EXPECT_EQ(box->Preset().GetValueAsText(), "Factory: Fine 120");
    EXPECT_TRUE(window.reports.isEmpty());
    // The failed write leaves the blocking directory in place.
    EXPECT_TRUE(QFileInfo(UserGroupFolder() + "/Blocked.f1s").isDir());
}

// Delete asks first; No keeps the file, Yes removes it and leaves the box custom without emitting
// a new preset key.
TEST_F(PresetBoxFixture, DeleteAsksVerbatimAndLeavesTheBoxCustom)
{
    ASSERT_TRUE(WriteUserPreset("Mine", "", 20));
    PresetGroupbox* box = MakeGrainBox();
    Choose("User: Mine");
    const QString keyValue = pGenFilter->CurrentParameters().value(Keys::PRgr).toString();
    answer = QMessageBox::No;
    ManageEntry(box, "Delete")->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "Are you sure you want to delete 'Mine'? This operation cannot be undone");
    // Yes is the question's default button, even though this first answer is No.
    EXPECT_EQ(messages[0].defaultButton, QMessageBox::Yes);
    EXPECT_TRUE(QFileInfo::exists(UserGroupFolder() + "/Mine.f1s"));
    answer = QMessageBox::Yes;
    ManageEntry(box, "Delete")->trigger();
    EXPECT_FALSE(QFileInfo::exists(UserGroupFolder() + "/Mine.f1s"));
    EXPECT_EQ(box->Combo()->itemText(0), "Custom");
    EXPECT_EQ(box->PresetMenu()->actions().first()->text(), "Custom (*modified)");
    EXPECT_EQ(pGenFilter->CurrentParameters().value(Keys::PRgr).toString(), keyValue) << "nothing is emitted";
}

// Rename opens the prompt filled with the old description, writes the new file from the old file's
// values with the new name and category keys, then removes the old file; it updates only the box,
// not the filter's preset key.
TEST_F(PresetBoxFixture, RenameWritesTheNewFileBeforeRemovingTheOld)
{
    ASSERT_TRUE(WriteUserPreset("Mine", "", 20, 33, "Old words"));
    PresetGroupbox* box = MakeGrainBox();
    Choose("User: Mine");
    QString shownDescription;
    PresetGroupbox::SetPropertiesPrompt([&](PresetPropertiesRequest& r) {
        shownDescription = r.description;
        r.name = "Yours";
        r.category = "Cat";
        r.description = "New words";
        return true;
    });
    ManageEntry(box, "Rename")->trigger();
    EXPECT_EQ(shownDescription, "Old words");
    EXPECT_FALSE(QFileInfo::exists(UserGroupFolder() + "/Mine.f1s"));
    const QString renamed = UserGroupFolder() + "/Cat__Yours.f1s";
    FilterParametersMap stored;
    ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(renamed, stored));
    // The value 33 comes from the old file, so rename copies the stored settings instead of the
    // current ones.
    EXPECT_EQ(stored.value(grainkeys::CGgo).toInt(), 33);
    EXPECT_EQ(stored.value(Keys::SEna).toString(), "Yours");
    EXPECT_EQ(stored.value(Keys::SEca).toString(), "Cat");
    EXPECT_EQ(box->Preset().GetValueAsText(), "User: Cat__Yours");
    // The filter's key still names the old preset, since rename emits nothing.
    EXPECT_EQ(pGenFilter->CurrentParameters().value(Keys::PRgr).toString(), "User: Mine");

    // An old file that cannot be read stops the rename with a message and writes nothing.
    QFile::remove(renamed);
    QFile bad(renamed);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not xml");
    bad.close();
    // Earlier messages are cleared so the count below concerns only this rename, which now starts
    // from the unreadable "Cat__Yours" file the box names.
    messages.clear();
    ManageEntry(box, "Rename")->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].kind, PresetMessage::Critical);
    // The unreadable file stays where it is, and no new file replaces it.
    EXPECT_TRUE(QFileInfo::exists(renamed));
}

// The open state lives in QSettings under a key built from the preset group key, so any
// DisclosureLayout made with the same key reads the state another one wrote.
TEST_F(PresetBoxFixture, DisclosureStateIsSharedThroughOneSettingsKey)
{
    PresetGroupbox* box = MakeGrainBox();
    EXPECT_EQ(DisclosureLayout::SettingsKey(MakeKey("PRds")), "FilterDialog/Lumivane/Preset Groupbox (1347576947)");
    EXPECT_FALSE(box->Disclosure()->IsOpen());
    EXPECT_TRUE(control->isHidden() == false) << "an always-visible control stays";
    QSignalSpy clicked(box, &PresetGroupbox::disclosureClicked);
    box->Disclosure()->Button()->click();
    ASSERT_EQ(clicked.count(), 1);
    // The signal's argument is the new open state, true after the first click.
    EXPECT_TRUE(clicked[0][0].toBool());
    EXPECT_TRUE(QSettings().value("FilterDialog/Lumivane/Preset Groupbox (1347576947)").toBool());
    DisclosureLayout other(MakeKey("PRds"));
    EXPECT_TRUE(other.IsOpen());
    // The shared key is set back to closed.
    other.SetState(false);
}

// The tooltip comes from the box's event filter on the menu: over an entry it shows that entry's
// description and consumes the event, elsewhere it lets the event go on.
TEST_F(PresetBoxFixture, ToolTipOverAnEntryShowsTheDescription)
{
    ASSERT_TRUE(WriteUserPreset("Described", "", 20, 50, "Grain for grey days"));
    PresetGroupbox* box = MakeGrainBox();
    QMenu* menu = box->PresetMenu();
    // The menu is opened first so that its entries have a geometry to aim at.
    box->Combo()->showPopup();
    QAction* entry = Entry(menu, "Described");
    ASSERT_NE(entry, nullptr);
    const QPoint at = menu->actionGeometry(entry).center();
    QHelpEvent overEntry(QEvent::ToolTip, at, menu->mapToGlobal(at));
    EXPECT_TRUE(QCoreApplication::sendEvent(menu, &overEntry) && overEntry.isAccepted());
    EXPECT_TRUE(box->Combo()->eventFilter(menu, &overEntry)) << "consumed over an entry";
    QHelpEvent outside(QEvent::ToolTip, QPoint(-5, -5), menu->mapToGlobal(QPoint(-5, -5)));
    EXPECT_FALSE(box->Combo()->eventFilter(menu, &outside)) << "goes on without an entry";
    menu->hide();
}

// With no prompt set here, the real EditSettingsDlg runs modally; the single-shot timer fires
// inside its event loop and polls up to 200 times, 10 ms apart, for the modal widget before
// answering it.
TEST_F(PresetBoxFixture, SaveThroughThePresetPropertiesDialog)
{
    PresetGroupbox* box = MakeGrainBox();
    // The real dialog, answered from the keyboard's point of view: a name typed, OK.
    QTimer::singleShot(0, [] {
        for (int i = 0; i < 200 && !QApplication::activeModalWidget(); ++i)
            QTest::qWait(10);
        auto* dialog = qobject_cast<EditSettingsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameEdit->text(), "New Setting");
        EXPECT_TRUE(dialog->autoRotateCheck == nullptr) << "the boxes offer no auto-rotate";
        dialog->nameEdit->setText("Typed");
        dialog->accept();
    });
    ManageEntry(box, "Save As Preset")->trigger();
    // Only a name was typed, so the save uses the dialog's default category "My Presets".
    EXPECT_TRUE(QFileInfo::exists(UserGroupFolder() + "/My Presets__Typed.f1s"));
    EXPECT_EQ(box->Preset().GetValueAsText(), "User: My Presets__Typed");
}
