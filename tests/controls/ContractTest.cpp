// The control contract, the same cases for every control kind against the fake window.
#include "controls/ChoiceControls.h"
#include "controls/RandomSeedControl.h"
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"
#include "controls/ComboBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Code packs four characters into one int. Every control kind uses this one key so the fake
// window's maps can be checked against it.
const int kKey = Code("TsCo");

// One kind of control under test: a factory for a control using kKey, two different values to
// push, and a reader that turns what the control displays into text for comparison.
struct ControlKind
{
    const char* name;
    std::function<ParameterControl*()> make;
    QVariant first;   // a value to push
    QVariant second;  // another one
    std::function<QString(ParameterControl*)> shown;
};

// Both slider kinds are read through the text of their edit box.
QString ShowInt(ParameterControl* c) { return static_cast<SliderControl*>(c)->EditBox()->text(); }

std::vector<ControlKind> Kinds()
{
    return {
        {"IntSlider", [] { return new IntSliderControl(kKey, "L", "T", -100, 100, 60); }, 10, -30, ShowInt},
        {"DoubleSlider", [] { return new DoubleSliderControl(kKey, "L", "T", 0.0, 1.0, 0.1, 60); }, 0.25, 0.75,
         ShowInt},
        {"Checkbox", [] { return new CheckboxControl(kKey, "L", "T"); }, true, false,
         [](ParameterControl* c) {
             return QString::number(static_cast<CheckboxControl*>(c)->CheckBox()->isChecked());
         }},
        {"ListBox",
         [] {
             auto* l = new ListBoxControl(kKey, "L", "T");
             l->AddPair(Code("fiF1"), "a");
             l->AddPair(Code("fiF2"), "b");
             return l;
         },
         Code("fiF2"), Code("fiF1"),
         [](ParameterControl* c) { return static_cast<ListBoxControl*>(c)->List()->currentText(); }},
        {"RadioGroup",
         [] {
             auto* g = new RadioGroupControl(kKey, "L", "T", 2, 1);
             g->AddPair(Code("l4cf"), "a", "");
             g->AddPair(Code("l4bw"), "b", "");
             return g;
         },
         Code("l4bw"), Code("l4cf"),
         [](ParameterControl* c) {
             // The group is read as whether one button is checked, so the two pushed values must
             // differ on that button.
             return QString::number(static_cast<RadioGroupControl*>(c)->Button(Code("l4bw"))->isChecked());
         }},
        {"RandomSeed", [] { return new RandomSeedControl(kKey); }, 42, 4242,
         [](ParameterControl* c) { return static_cast<RandomSeedControl*>(c)->SeedEdit()->text(); }},
    };
}

class ContractTest : public ::testing::TestWithParam<ControlKind>
{
protected:
    FakeFilterWindow window;
    ParameterControl* control = nullptr;
    // Registration must report exactly kKey, and the window is shown and active so focus and key
    // handling act as for a user.
    void SetUp() override
    {
        control = GetParam().make();
        EXPECT_EQ(window.Register(control), QVector<int>({kKey}));
        ShowActive(window);
    }
    QString Shown() { return GetParam().shown(control); }
};

TEST_P(ContractTest, ForeignKeysAndMissingKeysLeaveTheDisplay)
{
    window.Push({{kKey, GetParam().first}});
    const QString before = Shown();
    QSignalSpy reports(control, &ParameterControl::ValueChanged);
    QSignalSpy steps(control, SIGNAL(AddUndoStep()));
    // A value sent under another key must be ignored.
    control->SetValueWithKey(kKey + 1, GetParam().second);
    window.Push({{Code("TsXx"), GetParam().second}, {Code("AAAA"), 1}});  // a map without the key
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(steps.count(), 0);
}

TEST_P(ContractTest, PushesShowTheValueAndStoreNothing)
{
    const QString initial = Shown();
    window.Push({{kKey, GetParam().first}});
    const QString first = Shown();
    window.Push({{kKey, GetParam().second}});
    EXPECT_NE(Shown(), first);
    window.Push({{kKey, GetParam().first}});
    EXPECT_EQ(Shown(), first);
    (void)initial;
    // Pushes only change what is displayed: nothing enters the window's current values or undo
    // steps.
    EXPECT_TRUE(window.current.isEmpty());
    EXPECT_TRUE(window.undoSteps.isEmpty());
    EXPECT_EQ(window.stepsWhilePushing, 0);  // no control asks for a step on a push
}

TEST_P(ContractTest, RegistrationAsksTheKeysOnce)
{
    // Registering one control must query its keys exactly once.
    EXPECT_EQ(window.getKeysCalls, 1);
    EXPECT_EQ(window.registeredKeys.value(kKey), control);
    EXPECT_EQ(control->parentWidget(), &window);  // the layout adopted it
}

INSTANTIATE_TEST_SUITE_P(Controls, ContractTest, ::testing::ValuesIn(Kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContractWindowTest, RepeatedStepWithoutAnEditIsOneStep)
{
    FakeFilterWindow window;
    auto* c = new IntSliderControl(kKey, "L", "T", 0, 100, 60);
    window.Register(c);
    ShowActive(window);
    c->EditBox()->setFocus();
    QTest::keyClick(c->EditBox(), Qt::Key_Up);
    // One key step followed by two step requests with no edit between them must record a single
    // undo step.
    c->EmitUndoStep();
    c->EmitUndoStep();
    EXPECT_EQ(window.undoSteps.size(), 1);
}

}  // namespace
