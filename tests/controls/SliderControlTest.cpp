/*
 * Checks the slider control through a fake filter window that records what the control sends:
 * reports (with a separate count of those arriving during a push), undo steps and current values.
 * Each test builds a control, registers it through the fixture's Add, and then drives it by
 * pushes, direct setValue calls on the inner slider, or simulated mouse, wheel and key events. The
 * integer variant uses the value itself as the slider position. The real variant spreads its range
 * over positions 0 to 1000, as the 0.123, 750 and breakpoint cases show.
 */
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"
#include "filter/params/ParameterTypeRegistry.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const int kIntKey = Code("TsIn");
const int kRealKey = Code("TsRe");

struct SliderFixture : ::testing::Test
{
    FakeFilterWindow window;

    // Registers before showing, so every control is laid out and visible in an active window when
    // the test starts, and returns the typed pointer for the test's own calls.
    template <class T>
    T* Add(T* control)
    {
        window.Register(control);
        ShowActive(window);
        return control;
    }
};

TEST_F(SliderFixture, IntegerPushTruncatesThePositionAndRoundsTheBox)
{
    // The last argument is the label width; the layout test shows that 0 puts the label above the
    // slider instead.
    auto* c = Add(new IntSliderControl(kIntKey, "Amount", "tip", -100, 100, 80));
    // A push sets the slider by truncation (37.6 gives 37) but the edit box by rounding (38), and
    // it neither reports nor asks for a step.
    window.Push({{kIntKey, 37.6}});
    EXPECT_EQ(c->Slider()->value(), 37);
    EXPECT_EQ(c->EditBox()->text(), "38");
    EXPECT_EQ(window.reportsWhilePushing, 0);
    EXPECT_EQ(window.stepsWhilePushing, 0);
}

TEST_F(SliderFixture, NotANumberShowsZeroAndOutOfRangeClamps)
{
    auto* c = Add(new IntSliderControl(kIntKey, "Amount", "tip", -100, 100, 80));
    // NaN lands on 0 in both slider and box, and 250 above the maximum of 100 clamps to 100.
    c->SetValueWithKey(kIntKey, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(c->Slider()->value(), 0);
    EXPECT_EQ(c->EditBox()->text(), "0");
    c->SetValueWithKey(kIntKey, 250);
    EXPECT_EQ(c->Slider()->value(), 100);
}

TEST_F(SliderFixture, DegenerateRangeMapsToTheLowEnd)
{
    // Low and high are both 2.0, so the range is empty: the value maps to position 0, and any
    // position, 700 here, maps back to the low end.
    auto* c = Add(new DoubleSliderControl(kRealKey, "Flat", "tip", 2.0, 2.0, 0.1, 80));
    c->SetValueWithKey(kRealKey, 2.0);
    EXPECT_EQ(c->Slider()->value(), 0);
    EXPECT_DOUBLE_EQ(c->SliderPositionToValue(700), 2.0);
}

TEST_F(SliderFixture, RealDragReportsTheUnroundedValue)
{
    auto* c = Add(new DoubleSliderControl(kRealKey, "Amount", "tip", 0.0, 1.0, 0.1, 80));
    // Position 123 of 1000 over 0 to 1 gives 0.123, reported as a double without rounding, while
    // the box shows two decimals.
    c->Slider()->setValue(123);  // as a drag passing position 123
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(window.reports[0].second.toDouble(), 0.123);
    EXPECT_EQ(c->EditBox()->text(), "0.12");
    EXPECT_TRUE(window.undoSteps.isEmpty());  // the step waits for the release
}

TEST_F(SliderFixture, IntegerDragReportsAnInt)
{
    auto* c = Add(new IntSliderControl(kIntKey, "Amount", "tip", -100, 100, 80));
    c->Slider()->setValue(-42);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.typeId(), QMetaType::Int);
    EXPECT_EQ(window.reports[0].second.toInt(), -42);
    EXPECT_EQ(c->EditBox()->text(), "-42");
}

TEST_F(SliderFixture, BreakpointMapsBothWays)
{
    // These arguments put the value 1.1 at 0.8 of the travel. 1.0 to 1.1 covers positions 0 to
    // 800, so 1.05 is 400; 1.1 to 1.5 covers 800 to 1000, so 1.3 is 800 + 200 * 0.2 / 0.4 = 900.
    auto* c = Add(new DoubleSliderControl(kRealKey, "Zoom", "tip", 1.0, 1.5, 0.8, 1.1, 0.1, 80));
    struct Case { double value; int position; };
    const Case cases[] = {{1.0, 0}, {1.05, 400}, {1.1, 800}, {1.3, 900}, {1.5, 1000}};
    for (const Case& k : cases) {
        EXPECT_EQ(c->ValueToSliderPosition(k.value), k.position) << k.value;
        EXPECT_NEAR(c->SliderPositionToValue(k.position), k.value, 1e-12) << k.position;
    }
}

TEST_F(SliderFixture, ReleaseAsksForAStepOnlyBeyondAFiftiethOfTheRange)
{
    auto* c = Add(new IntSliderControl(kIntKey, "Amount", "tip", -100, 100, 80));
    // undoPosition starts at 0; the threshold is 200 / 50 = 4 positions.
    c->Slider()->setValue(4);
    // Position 4 is exactly the threshold, so this release adds no step: the distance from
    // undoPosition must exceed it.
    QTest::mouseRelease(c->Slider(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(window.undoSteps.size(), 0);
    c->Slider()->setValue(5);
    QTest::mouseRelease(c->Slider(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(window.undoSteps[0].value(kIntKey).toInt(), 5);
    // undoPosition moved to 5: going to 9 is not far enough again.
    c->Slider()->setValue(9);
    QTest::mouseRelease(c->Slider(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(SliderFixture, MousePressJumpsToThePointer)
{
    auto* c = Add(new DoubleSliderControl(kRealKey, "Amount", "tip", 0.0, 1.0, 0.1, 80));
    CustomSlider* s = c->Slider();
    // A press at three quarters of the width sends the handle straight to about 750 rather than
    // paging, far beyond a fiftieth of the range, so the release adds one step.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() * 3 / 4, s->height() / 2));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() * 3 / 4, s->height() / 2));
    EXPECT_NEAR(s->value(), 750, 100);  // the style's groove and handle decide the exact pixel
    ASSERT_FALSE(window.reports.isEmpty());
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(SliderFixture, DoubleClickResetsARegisteredKeyWithAStep)
{
    // Registering the key gives it the default 0.25 that the double click returns to.
    ParameterTypeRegistry::single.AddParameter(kRealKey, QMetaType::Double, 0.25, "Test amount", 0, true);
    auto* c = Add(new DoubleSliderControl(kRealKey, "Amount", "tip", 0.0, 1.0, 0.1, 80));
    c->SetValueWithKey(kRealKey, 0.9);
    // The double click at (5, 5) is nowhere near the handle at 0.9, yet it still resets: it
    // reports 0.25, adds one step and moves the slider to 250.
    QTest::mouseDClick(c->Slider(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_FALSE(window.reports.isEmpty());
    EXPECT_DOUBLE_EQ(window.reports.last().second.toDouble(), 0.25);
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(c->Slider()->value(), 250);
    EXPECT_EQ(c->EditBox()->text(), "0.25");
}

TEST_F(SliderFixture, DoubleClickOnAnInnerSliderMovesToItsDefaultWithoutAStep)
{
    // Key 3 is never registered here; its default 10 comes only from SetParameterDefault, and
    // resetting to it reports but adds no step.
    auto* c = Add(new IntSliderControl(3, "Blues", "tip", -100, 100, 80));
    c->SetParameterDefault(10);
    c->SetValueWithKey(3, 60);
    QTest::mouseDClick(c, Qt::LeftButton, {}, QPoint(2, 2));  // anywhere on the control
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toInt(), 10);
    EXPECT_TRUE(window.undoSteps.isEmpty());
}

TEST_F(SliderFixture, WheelIsLeftToThePage)
{
    // Qt hands an ignored wheel event from the mouse on to the parents (the page scrolls); the
    // slider and the control must leave it unaccepted and keep the value.
    auto* c = Add(new IntSliderControl(kIntKey, "Amount", "tip", -100, 100, 80));
    c->SetValueWithKey(kIntKey, 20);
    for (QWidget* target : {static_cast<QWidget*>(c->Slider()), static_cast<QWidget*>(c)}) {
        const QPointF at(5, 5);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Accepting first means the check after sending passes only if the target actively ignores
        // the event.
        wheel.accept();
        QApplication::sendEvent(target, &wheel);
        EXPECT_FALSE(wheel.isAccepted()) << target->metaObject()->className();
    }
    EXPECT_EQ(c->Slider()->value(), 20);
    EXPECT_TRUE(window.reports.isEmpty());
}

TEST_F(SliderFixture, KeyboardEditsReportAndAskForAStepLikeTheMouse)
{
    auto* c = Add(new IntSliderControl(kIntKey, "Amount", "tip", 0, 100, 80));
    auto* other = new QLineEdit;
    window.layout()->addWidget(other);
    other->show();
    c->SetValueWithKey(kIntKey, 50);
    other->setFocus();
    // Shift+Backtab moves focus backwards from the added line edit, and the edit box is the widget
    // that takes it.
    QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), c->EditBox());  // the field is the keyboard's way in
    // Up steps 50 to 51 and commits at once, giving one report and one step.
    QTest::keyClick(c->EditBox(), Qt::Key_Up);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toInt(), 51);
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(c->Slider()->value(), 51);

    c->EditBox()->selectAll();
    // The typing replaces the selected text; the Tab that follows commits it, adding the second
    // report and the second step.
    QTest::keyClicks(c->EditBox(), "75");
    EXPECT_EQ(c->Slider()->value(), 75);  // follows the typing
    EXPECT_EQ(window.reports.size(), 1);  // but nothing is reported before the commit
    QTest::keyClick(c->EditBox(), Qt::Key_Tab);
    ASSERT_EQ(window.reports.size(), 2);
    EXPECT_EQ(window.reports[1].second.toInt(), 75);
    EXPECT_EQ(window.undoSteps.size(), 2);
}

TEST_F(SliderFixture, LabelSitsBesideOrAbove)
{
    auto* beside = Add(new IntSliderControl(kIntKey, "Beside", "tip", 0, 100, 90));
    auto* above = Add(new IntSliderControl(kIntKey, "Above", "tip", 0, 100, 0));
    // Lets both layouts settle before geometry is read. A label width of 90 puts the label left of
    // the slider, and 0 puts it on top.
    QApplication::processEvents();
    EXPECT_GE(beside->Label()->minimumWidth(), 90);
    EXPECT_LT(beside->Label()->geometry().right(), beside->Slider()->geometry().left());
    EXPECT_LT(above->Label()->geometry().bottom(), above->Slider()->geometry().top());
}

}  // namespace
