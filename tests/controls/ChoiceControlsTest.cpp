/*
 * Tests the checkbox, list and radio-group controls against FakeFilterWindow. Pushes from the
 * window change the widget without any report, while user actions by mouse or keyboard report the
 * new value and then add one undo step. Codes built with Code() serve both as parameter keys and
 * as the values of list entries and radio buttons. The fixture helpers build a ready list of three
 * films and a two-button mode group, each registered with the window before it is shown.
 */
#include "controls/ChoiceControls.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"
#include "controls/ComboBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

const int kBoolKey = Code("TsCb");
const int kListKey = Code("TsLi");
const int kModeKey = Code("FiMO");

struct ChoiceFixture : ::testing::Test
{
    FakeFilterWindow window;
    // Registers the control with the window and shows the window again, so every control in a test
    // is live and can receive input.
    template <class T>
    T* Add(T* control)
    {
        window.Register(control);
        ShowActive(window);
        return control;
    }
    ListBoxControl* FilmList()
    {
        auto* list = new ListBoxControl(kListKey, "Film:", "tip");
        list->AddPair(Code("fiF1"), "One");
        list->AddPair(Code("fiF2"), "Two");
        list->AddPair(Code("fiF3"), "Three");
        return Add(list);
    }
    RadioGroupControl* ModeGroup()
    {
        auto* group = new RadioGroupControl(kModeKey, "Mode", "tip", 2, 1);
        group->AddPair(Code("l4cf"), "Color", "colour film");
        // "&&" shows a literal ampersand instead of marking a mnemonic.
        group->AddPair(Code("l4bw"), "Black && White", "");
        return Add(group);
    }
};

TEST_F(ChoiceFixture, CheckBoxEchoesAChangingPushOnceWithoutAStep)
{
    auto* c = Add(new CheckboxControl(kBoolKey, "Enable", "tip"));
    QList<QVariant> raw;
    QObject::connect(c, &ParameterControl::ValueChanged, [&](int, QVariant v) { raw.append(v); });
    // A direct SetValueWithKey that changes the state emits ValueChanged once; the value 1
    // afterwards means checked too, so it changes nothing and emits nothing.
    c->SetValueWithKey(kBoolKey, true);
    EXPECT_TRUE(c->CheckBox()->isChecked());
    ASSERT_EQ(raw.size(), 1);
    EXPECT_EQ(raw[0], QVariant(true));
    c->SetValueWithKey(kBoolKey, 1);  // already checked: nothing
    EXPECT_EQ(raw.size(), 1);
    EXPECT_TRUE(window.undoSteps.isEmpty());
}

TEST_F(ChoiceFixture, CheckBoxClickAndSpaceReportThenStep)
{
    auto* c = Add(new CheckboxControl(kBoolKey, "Enable", "tip"));
    QTest::mouseClick(c->CheckBox(), Qt::LeftButton);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second, QVariant(true));
    ASSERT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(window.undoSteps[0].value(kBoolKey), QVariant(true));
    c->CheckBox()->setFocus();
    QTest::keyClick(c->CheckBox(), Qt::Key_Space);
    ASSERT_EQ(window.reports.size(), 2);
    EXPECT_EQ(window.reports[1].second, QVariant(false));
    EXPECT_EQ(window.undoSteps.size(), 2);
}

TEST_F(ChoiceFixture, ListPushesAreSilent)
{
    ListBoxControl* list = FilmList();
    // fiF2 is the second entry added, so index 1 is selected.
    window.Push({{kListKey, Code("fiF2")}});
    EXPECT_EQ(list->List()->currentIndex(), 1);
    window.Push({{kListKey, Code("zzzz")}});  // unknown code: the first entry
    EXPECT_EQ(list->List()->currentIndex(), 0);
    // An integer smaller than the entry count is read as a position, so 2 selects entry 1.
    list->SetValueWithKey(kListKey, 2);  // a number below the count is a position: entry v - 1
    EXPECT_EQ(list->List()->currentIndex(), 1);
    EXPECT_EQ(window.reportsWhilePushing, 0);
    EXPECT_TRUE(window.reports.isEmpty());
}

TEST_F(ChoiceFixture, ListKeyboardChoiceReportsThenSteps)
{
    ListBoxControl* list = FilmList();
    list->List()->setFocus();
    QTest::keyClick(list->List(), Qt::Key_Down);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toInt(), Code("fiF2"));
    // The reported value is the entry's code held as a plain int, not some other numeric type.
    EXPECT_EQ(window.reports[0].second.typeId(), QMetaType::Int);
    ASSERT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(window.undoSteps[0].value(kListKey).toInt(), Code("fiF2"));
}

TEST_F(ChoiceFixture, ListPopupChoiceReportsThenSteps)
{
    ListBoxControl* list = FilmList();
    // A choice in the pop-up: the current entry changes, then the entry is activated.
    list->List()->setCurrentIndex(2);
    // Emitting activated directly mimics a pick in the pop-up without opening it.
    emit list->List()->activated(2);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toInt(), Code("fiF3"));
    EXPECT_EQ(window.undoSteps.size(), 1);
    emit list->List()->activated(2);  // the same entry again: the window drops the equal step
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(ChoiceFixture, RadioGridIgnoresAPairWithoutACell)
{
    // The control here is not registered, so the test deletes it. With 2 and 1 the grid holds two
    // buttons: pairs 1 and 2 fill cells (0, 0) and (0, 1), and pair 3 gets no button at all. An
    // empty tip sets an empty tooltip, and each button is at least 25 pixels high.
    auto* group = new RadioGroupControl(kModeKey, "Mode", "tip", 2, 1);
    group->AddPair(1, "a", "");
    group->AddPair(2, "b", "");
    group->AddPair(3, "c", "");
    EXPECT_NE(group->Button(1), nullptr);
    EXPECT_NE(group->Button(2), nullptr);
    EXPECT_EQ(group->Button(3), nullptr);
    EXPECT_EQ(group->Grid()->count(), 2);
    EXPECT_EQ(group->Grid()->itemAtPosition(0, 1)->widget(), group->Button(2));
    EXPECT_EQ(group->Button(2)->toolTip(), "");
    EXPECT_EQ(group->Button(1)->minimumHeight(), 25);
    delete group;
}

TEST_F(ChoiceFixture, RadioPushIsSilentAndUnknownValuesChangeNothing)
{
    RadioGroupControl* group = ModeGroup();
    window.Push({{kModeKey, Code("l4bw")}});
    EXPECT_TRUE(group->Button(Code("l4bw"))->isChecked());
    // 12345 matches no button, so the checked button stays as it was.
    window.Push({{kModeKey, 12345}});
    EXPECT_TRUE(group->Button(Code("l4bw"))->isChecked());
    EXPECT_EQ(window.reportsWhilePushing, 0);
    EXPECT_EQ(window.stepsWhilePushing, 0);
    // Later clicks still report correctly.
    QTest::mouseClick(group->Button(Code("l4cf")), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toInt(), Code("l4cf"));
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(ChoiceFixture, RadioArrowKeysReportAndStep)
{
    RadioGroupControl* group = ModeGroup();
    group->SetValueWithKey(kModeKey, Code("l4cf"));
    group->Button(Code("l4cf"))->setFocus();
    // The right arrow moves the check to the next button in the group, which counts as a user
    // choice.
    QTest::keyClick(group->Button(Code("l4cf")), Qt::Key_Right);
    EXPECT_TRUE(group->Button(Code("l4bw"))->isChecked());
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toInt(), Code("l4bw"));
    EXPECT_EQ(window.undoSteps.size(), 1);
}

}  // namespace
