// The group preset box over the factory Grain presets: loading, hover preview and restore,
// the custom switch, verification after a whole preset, and the snapshot's exactness.
#include "PresetBoxTestSupport.h"

#include "filter/Filter.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "presetbrowser/PresetComboBox.h"

#include <QAction>
#include <QFile>
#include <QMenu>

namespace {

QAction* EntryNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : PresetComboBox::FlattenedEntries(menu))
        if (action->text() == text)
            return action;
    return nullptr;
}

int ReportsOf(const FakePresetWindow& window, int key)
{
    int n = 0;
    for (const auto& r : window.reports)
        n += r.first == key;
    return n;
}

}  // namespace

TEST_F(PresetBoxFixture, ChoosingAnEntryLoadsTheGroupWithOneUndoStep)
{
    PresetGroupbox* box = MakeGrainBox();
    window.PushAll();
    EXPECT_EQ(box->Preset().GetValueAsText(), "Factory: -8-Off");
    EXPECT_EQ(box->Combo()->itemText(0), "*Off");  // the file's name, not its file name

    QAction* fine = EntryNamed(box->PresetMenu(), "Fine 120");
    ASSERT_NE(fine, nullptr);
    // As a mouse choice runs: open (snapshot), hover (preview), hide (restore), trigger (load).
    box->Combo()->showPopup();
    box->menu_hover(fine);
    box->PresetMenu()->hide();
    window.reports.clear();
    fine->trigger();

    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(pGenFilter->CurrentParameters().value(Keys::PRgr).toString(), "Factory: Fine 120");
    EXPECT_EQ(pGenFilter->CurrentParameters().value(grainkeys::CGst).toInt(), 70);
    EXPECT_EQ(control->shown.value(grainkeys::CGst).toInt(), 70);
    ASSERT_FALSE(window.reports.isEmpty());
    EXPECT_EQ(window.reports.last(), qMakePair(Keys::PRgr, QVariant(QStringLiteral("Factory: Fine 120"))));
    EXPECT_EQ(box->Combo()->itemText(0), "Fine 120");
    // The rebuilt menu checks the loaded entry, and it is the one Up and Down start from.
    QAction* current = box->Combo()->CurrentAction();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), "Fine 120");
    EXPECT_TRUE(current->isChecked());
}

TEST_F(PresetBoxFixture, HoverPreviewsOnceAndClosingRestoresEverything)
{
    PresetGroupbox* box = MakeGrainBox();
    window.PushAll();
    pGenFilter->CurrentParameters().SetParameter(Keys::SEmo, true);
    pGenFilter->CurrentParameters().SetParameter(grainkeys::CGgo, 61);  // not the preset's 50
    const FilterParametersMap before = pGenFilter->CurrentParameters();
    const QString presetBefore = box->Preset().GetValueAsText();

    box->Combo()->showPopup();
    ASSERT_TRUE(box->Combo()->IsMenuOpen());
    QAction* heavy = EntryNamed(box->PresetMenu(), "Heavy Push");
    ASSERT_NE(heavy, nullptr);
    window.reports.clear();
    box->menu_hover(heavy);
    const int previewReports = ReportsOf(window, grainkeys::CGst);
    box->menu_hover(heavy);
    EXPECT_EQ(previewReports, 1);
    EXPECT_EQ(ReportsOf(window, grainkeys::CGst), 1) << "the same entry hovered again is not previewed again";
    EXPECT_EQ(ReportsOf(window, Keys::PRgr), 0) << "a preview names no preset";
    EXPECT_NE(pGenFilter->CurrentParameters().value(grainkeys::CGst), before.value(grainkeys::CGst));
    EXPECT_EQ(box->Preset().GetName(), "Heavy Push");

    const int titles = window.titleUpdates;
    pGenFilter->GetFilter()->SetModified(false, -1);
    box->PresetMenu()->hide();
    EXPECT_FALSE(box->Combo()->IsMenuOpen());
    EXPECT_EQ(FilterParametersMap(pGenFilter->CurrentParameters()), before);
    EXPECT_EQ(box->Preset().GetValueAsText(), presetBefore);
    EXPECT_EQ(control->shown.value(grainkeys::CGgo).toInt(), 61);
    EXPECT_TRUE(pGenFilter->GetFilter()->GetModified(-1));
    EXPECT_EQ(window.titleUpdates, titles + 1);
    EXPECT_TRUE(window.undoSteps.isEmpty()) << "hovering and closing add no undo step";

    // The entry hovered last stays remembered: hovering it first after reopening does nothing.
    box->Combo()->showPopup();
    window.reports.clear();
    box->menu_hover(heavy);
    EXPECT_EQ(ReportsOf(window, grainkeys::CGst), 0);
}

TEST_F(PresetBoxFixture, ControlChangeTurnsThePresetCustom)
{
    PresetGroupbox* box = MakeGrainBox();
    ASSERT_TRUE(WriteUserPreset("Mine", "", 33));
    struct Case
    {
        const char* loaded;
        bool undo;
        const char* expected;
    } cases[] = {
        {"Factory: Fine 120", false, "Custom_Factory: Fine 120"},  // a changed factory preset
        {"User: Mine", false, "Custom: Mine"},                     // a changed user preset
        {"Factory: Fine 120", true, "Factory: Fine 120"},          // during undo: value repeated
    };
    for (const Case& c : cases) {
        window.inUndoRedo = false;
        box->LoadSetting(QString(c.loaded).startsWith("User") ? PresetParameter::User : PresetParameter::Factory,
                         c.loaded, false);
        ASSERT_EQ(box->Preset().GetValueAsText(), c.loaded);
        window.inUndoRedo = c.undo;
        window.reports.clear();
        control->Edit(grainkeys::CGst, 12);
        EXPECT_EQ(box->Preset().GetValueAsText(), c.expected) << c.loaded;
        EXPECT_TRUE(window.reports.contains(qMakePair(Keys::PRgr, QVariant(QString(c.expected))))) << c.loaded;
    }
    window.inUndoRedo = false;
    Choose("User: Mine");
    control->Edit(grainkeys::CGst, 13);
    EXPECT_EQ(box->Preset().GetPreviousMode(), PresetParameter::User);
    EXPECT_EQ(box->Combo()->itemText(0), "Mine*");
    // Already custom, or while the window pushes values: nothing is emitted.
    window.reports.clear();
    control->Edit(grainkeys::CGst, 14);
    EXPECT_EQ(ReportsOf(window, Keys::PRgr), 0);
    Choose("Factory: Fine 120");
    window.pushing = true;
    control->Edit(grainkeys::CGst, 15);
    window.pushing = false;
    EXPECT_EQ(box->Preset().GetValueAsText(), "Factory: Fine 120");
}

TEST_F(PresetBoxFixture, VerifyAfterWholePresetMarksOnlyVisibleMismatchingBoxes)
{
    PresetGroupbox* box = MakeGrainBox();
    struct Case
    {
        const char* preset;
        bool visible;
        int strength;
        const char* combo;
    } cases[] = {
        {"Factory: -8-Off", true, 40, "Custom"},            // the group's default preset
        {"Factory: Fine 120", true, 40, "Fine 120*"},       // another preset keeps its name
        {"Factory: Fine 120", true, 70, "Fine 120"},        // values match: unchanged
        {"Factory: Fine 120", false, 40, "Fine 120"},       // a hidden box is left alone
    };
    for (const Case& c : cases) {
        box->setVisible(c.visible);
        FilterParametersMap whole = pGenFilter->CurrentParameters();
        // The preset file's other stored grain keys match; only the strength differs.
        FilterParametersMap file;
        Choose(c.preset);
        whole = pGenFilter->CurrentParameters();
        whole.insert(grainkeys::CGst, c.strength);
        whole.insert(Keys::PRgr, QString(c.preset));
        pGenFilter->UseTheseParameters(whole);  // newSettingLoaded -> VerifyPreset
        EXPECT_EQ(box->Combo()->itemText(0), c.combo) << c.preset << " visible " << c.visible;
        EXPECT_EQ(pGenFilter->CurrentParameters().value(Keys::PRgr).toString(), c.preset)
            << "verification emits nothing";
    }
    // While the window pushes parameters into its controls, or applies undo, nothing is verified.
    box->show();
    Choose("Factory: Fine 120");
    for (bool* flag : {&window.pushing, &window.inUndoRedo}) {
        *flag = true;
        FilterParametersMap whole = pGenFilter->CurrentParameters();
        whole.insert(grainkeys::CGst, 41);
        pGenFilter->UseTheseParameters(whole);
        *flag = false;
        EXPECT_EQ(box->Combo()->itemText(0), "Fine 120");
    }
    box->hide();
}

TEST_F(PresetBoxFixture, SetValueWithKeyTakesOnlyThePresetKey)
{
    PresetGroupbox* box = MakeGrainBox();
    box->SetValueWithKey(Keys::PRfo, "Factory: Fine 120");
    EXPECT_EQ(box->Preset().GetValueAsText(), "Custom: Custom");
    EXPECT_EQ(box->Combo()->itemText(0), "Custom");
    box->SetValueWithKey(Keys::PRgr, "Factory: Fine 120");
    EXPECT_EQ(box->Combo()->itemText(0), "Fine 120");
    EXPECT_EQ(control->pushes, 0) << "naming a preset loads no values";
    EXPECT_TRUE(window.reports.isEmpty());
}

TEST_F(PresetBoxFixture, UnreadableOrForeignPresetsLoadNothing)
{
    PresetGroupbox* box = MakeGrainBox();
    Choose("Factory: Fine 120");
    const int steps = window.undoSteps.size();
    // A name that would leave the group folder is no preset at all.
    for (const char* text : {"Factory: ../Focus/Crisp", "User: ..", "Factory: a\\b"}) {
        window.reports.clear();
        box->LoadSetting(PresetParameter::Factory, text, false);
        EXPECT_TRUE(PresetParameter(box->Preset()).isCustomSetting()) << text;
        EXPECT_TRUE(window.reports.isEmpty()) << text;
    }
    // A user file that vanishes between naming and reading: neither the key nor the undo list move.
    ASSERT_TRUE(WriteUserPreset("Gone", "", 5));
    Choose("User: Gone");
    const QString key = pGenFilter->CurrentParameters().value(Keys::PRgr).toString();
    QFile::remove(UserGroupFolder() + "/Gone.f1s");
    window.reports.clear();
    Choose("User: Gone");
    EXPECT_EQ(pGenFilter->CurrentParameters().value(Keys::PRgr).toString(), key);
    EXPECT_EQ(window.undoSteps.size(), steps + 1);
}

TEST_F(PresetBoxFixture, KeyReportedByTwoControlsIsPushedTwiceAndAbsentKeysStay)
{
    PresetGroupbox* box = MakeGrainBox();
    auto* second = new FakeGroupControl({grainkeys::CGst, MakeKey("CGzz")});
    box->AddParameterControl(second, false, true);
    EXPECT_EQ(box->GetParameterKeys(),
              (QList<int>{grainkeys::CGst, grainkeys::CGgo, grainkeys::CGau, grainkeys::CGst, MakeKey("CGzz")}));
    window.reports.clear();
    Choose("Factory: Fine 120");
    EXPECT_EQ(ReportsOf(window, grainkeys::CGst), 2);
    EXPECT_EQ(ReportsOf(window, MakeKey("CGzz")), 0) << "a key the file lacks is left as it is";
}
