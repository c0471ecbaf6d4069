/*
 * Tests SliderEditBox, the line edit that goes with a slider, and DoubleSpinBox. Each sits in a
 * holder widget inside a KeyRecorder window. The recorder collects the key presses the box passes
 * on, so tests can tell keys the field used from keys forwarded to the window. Forwarded keys
 * include space, letters, undo and redo shortcuts, Return, and period or comma once the box shows
 * its value. Other tests cover stepping, clamping to the range, committing on Return or focus
 * loss, restoring an emptied box, and a decimal-comma locale. Focus moves use the Tab reason and
 * then process events, so focus-out handling has run before the checks.
 */
#include "controls/DoubleSpinBox.h"
#include "controls/SliderEditBox.h"
#include "ControlTestSupport.h"

#include <QLocale>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A box two levels below a window that records the key presses reaching it.
class KeyRecorder : public QWidget
{
public:
    // The key and modifiers of each press that reached the window, in order.
    QList<QPair<int, Qt::KeyboardModifiers>> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Control || e->key() == Qt::Key_Shift)
            return;  // QTest presses the modifier keys on their own first
        keys.append({e->key(), e->modifiers()});
        // Accepting stops the event here so it is recorded once.
        e->accept();
    }
};

struct BoxFixture : ::testing::Test
{
    KeyRecorder window;
    // The holder puts the box two levels below the window. Forwarded keys therefore pass through a
    // plain widget, which does not handle them, before reaching the recorder.
    QWidget* holder = new QWidget(&window);
    SliderEditBox* box = new SliderEditBox(holder);
    // A second focus target, used to make the box lose focus.
    QLineEdit* other = new QLineEdit(&window);

    BoxFixture()
    {
        auto* l = new QVBoxLayout(&window);
        l->addWidget(holder);
        l->addWidget(other);
        ShowActive(window);
    }
    void Focus(QWidget* w)
    {
        w->setFocus(Qt::TabFocusReason);
        // Processing events delivers the focus-in and focus-out events before the test goes on.
        QApplication::processEvents();
    }
};

TEST_F(BoxFixture, LooksFramelessAndSizesItselfFromItsTexts)
{
    EXPECT_EQ(box->styleSheet(), "QLineEdit:!focus:!hover { border: none ; background-color: transparent; }");
    EXPECT_EQ(box->maximumWidth(), SliderEditBox::TextWidthAt12pt(" 999.99"));
    box->setRange(0, 100);
    EXPECT_EQ(box->minimumWidth(), SliderEditBox::TextWidthAt12pt("1000.000"));
    EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
}

TEST_F(BoxFixture, IntegerKeysStepAndReport)
{
    box->setRange(0, 100);
    box->setIncrement(1);
    box->setValue(98);
    QSignalSpy values(box, qOverload<int>(&SliderEditBox::valueChanged));
    QSignalSpy finished(box, &QLineEdit::editingFinished);
    Focus(box);
    // Shift and the Page keys move by ten increments here: 99 + 10 clamps to 100, and Page Down
    // from 100 gives 90.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "99");
    QTest::keyClick(box, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(box->text(), "100");  // clamped
    QTest::keyClick(box, Qt::Key_PageDown);
    EXPECT_EQ(box->text(), "90");
    ASSERT_EQ(values.count(), 3);
    EXPECT_EQ(values[0][0].toInt(), 99);
    EXPECT_EQ(values[1][0].toInt(), 100);
    EXPECT_EQ(values[2][0].toInt(), 90);
    EXPECT_GE(finished.count(), 3);  // each key release ends an edit
    EXPECT_EQ(box->storedIntValue(), 98);  // stepping leaves the stored value
}

TEST_F(BoxFixture, RealKeysStepUnroundedAndClamp)
{
    box->setRange(0.0, 1.0);
    box->setIncrement(0.1);
    box->setValue(0.25);
    QSignalSpy values(box, qOverload<double>(&SliderEditBox::valueChanged));
    Focus(box);
    // 0.25 + 0.1 gives 0.35; the step is added to the value as it stands, not snapped to a
    // multiple of the increment.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "0.35");
    box->setValue(0.95);
    // 0.95 + 1.0 is above the top, so the value clamps to 1.0, shown with two decimals.
    QTest::keyClick(box, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(box->text(), "1.00");
    ASSERT_EQ(values.count(), 2);
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 0.35);
    EXPECT_DOUBLE_EQ(values[1][0].toDouble(), 1.0);
}

TEST_F(BoxFixture, RealBoxRefusesTextAboveTheTop)
{
    box->setRange(1.0, 1.5);
    box->setIncrement(0.1);
    box->setValue(1.2);
    Focus(box);
    box->clear();
    // A "2" could only begin a number above the top of 1.5, so the validator refuses it and the
    // box stays empty.
    QTest::keyClicks(box, "2");
    EXPECT_EQ(box->text(), "");
    QTest::keyClicks(box, "1.4");
    EXPECT_EQ(box->text(), "1.4");
}

TEST_F(BoxFixture, FocusOutCommitsOnlyRealChanges)
{
    box->setRange(0.0, 1.0);
    box->setIncrement(0.1);
    // 0.123 is shown rounded to 0.12. Leaving without an edit reports nothing but stores the shown
    // 0.12.
    box->setValue(0.123);
    EXPECT_EQ(box->text(), "0.12");
    QSignalSpy values(box, qOverload<double>(&SliderEditBox::valueChanged));
    Focus(box);
    Focus(other);
    EXPECT_EQ(values.count(), 0);
    EXPECT_DOUBLE_EQ(box->storedDoubleValue(), 0.12);

    Focus(box);
    box->setText("0.5");
    Focus(other);
    ASSERT_EQ(values.count(), 1);
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 0.5);

    // An emptied box restores the stored value and reports it again.
    Focus(box);
    box->clear();
    Focus(other);
    ASSERT_EQ(values.count(), 2);
    EXPECT_DOUBLE_EQ(values[1][0].toDouble(), 0.5);
    EXPECT_EQ(box->text(), "0.50");
}

TEST_F(BoxFixture, IntegerFocusOutClampsAndRestores)
{
    box->setRange(2, 30);
    box->setValue(8);
    QSignalSpy values(box, qOverload<int>(&SliderEditBox::valueChanged));
    Focus(box);
    box->setText("1");  // Intermediate: below the bottom, clamped on commit
    Focus(other);
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values[0][0].toInt(), 2);
    EXPECT_EQ(box->text(), "2");
    Focus(box);
    // An emptied integer box restores the stored 2 and reports it again.
    box->setText("");
    Focus(other);
    ASSERT_EQ(values.count(), 2);
    EXPECT_EQ(values[1][0].toInt(), 2);
}

TEST_F(BoxFixture, WindowKeysGoToTheWindowNotTheField)
{
    box->setRange(0, 100);
    box->setValue(5);
    Focus(box);
    box->deselect();
    box->end(false);
    // Space, Z, backslash, Ctrl+Y and Ctrl+Z all go to the window, leaving the text as "5".
    QTest::keyClick(box, Qt::Key_Space);
    QTest::keyClick(box, Qt::Key_Z);
    QTest::keyClick(box, Qt::Key_Backslash);
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->text(), "5");
    ASSERT_EQ(window.keys.size(), 5);
    EXPECT_EQ(window.keys[0].first, Qt::Key_Space);
    EXPECT_EQ(window.keys[3].first, Qt::Key_Y);
    EXPECT_TRUE(window.keys[3].second & Qt::ControlModifier);
    // A plain digit still goes into the field.
    QTest::keyClick(box, Qt::Key_7);
    EXPECT_EQ(box->text(), "57");
}

TEST_F(BoxFixture, EnterCommitsAndTravelsOnPeriodStepsPresetsOnlyOverAShownValue)
{
    box->setRange(0.0, 10.0);
    box->setValue(2.5);
    QSignalSpy values(box, qOverload<double>(&SliderEditBox::valueChanged));
    Focus(box);
    box->selectAll();
    QTest::keyClicks(box, "7.25");
    EXPECT_EQ(box->text(), "7.25");  // typed over: the period is the number's
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(values.count(), 1);
    EXPECT_DOUBLE_EQ(values[0][0].toDouble(), 7.25);
    EXPECT_DOUBLE_EQ(box->storedDoubleValue(), 7.25);
    ASSERT_EQ(window.keys.size(), 1);  // Return went on (a dialog's default button still answers)
    EXPECT_EQ(window.keys[0].first, Qt::Key_Return);
    EXPECT_TRUE(box->hasFocus());

    // The box now shows its value: period and comma go to the window, not into the text.
    QTest::keyClick(box, Qt::Key_Period);
    QTest::keyClick(box, Qt::Key_Comma);
    EXPECT_EQ(box->text(), "7.25");
    ASSERT_EQ(window.keys.size(), 3);
    EXPECT_EQ(window.keys[1].first, Qt::Key_Period);
    EXPECT_EQ(window.keys[2].first, Qt::Key_Comma);
    Focus(other);
    EXPECT_EQ(values.count(), 1);  // leaving commits nothing new
}

TEST_F(BoxFixture, DecimalCommaLocaleStillStepsAndCommits)
{
    const QLocale saved;
    // The German locale uses a comma as decimal separator; the box still shows and accepts a
    // period.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        KeyRecorder w;
        auto* h = new QWidget(&w);
        auto* b = new SliderEditBox(h);
        auto* o = new QLineEdit(&w);
        auto* l = new QVBoxLayout(&w);
        l->addWidget(h);
        l->addWidget(o);
        ShowActive(w);
        b->setRange(0.0, 1.0);
        b->setIncrement(0.1);
        b->setValue(0.25);
        QSignalSpy values(b, qOverload<double>(&SliderEditBox::valueChanged));
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Up);
        EXPECT_EQ(b->text(), "0.35");
        b->selectAll();
        QTest::keyClicks(b, "0.75");
        EXPECT_EQ(b->text(), "0.75");
        o->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(values.count(), 2);
        EXPECT_DOUBLE_EQ(values[1][0].toDouble(), 0.75);
    }
    // Restoring the saved default keeps the locale from leaking into later tests.
    QLocale::setDefault(saved);
}

struct SpinFixture : ::testing::Test
{
    KeyRecorder window;
    QWidget* holder = new QWidget(&window);
    DoubleSpinBox* spin = new DoubleSpinBox(holder);

    SpinFixture()
    {
        auto* l = new QVBoxLayout(&window);
        l->addWidget(holder);
        // Range 0 to 255 with steps of 0.5 and one decimal; a Shift step is ten steps, that is 5.
        spin->setRange(0, 255);
        spin->setSingleStep(0.5);
        spin->setDecimals(1);
        spin->setValue(100);
        ShowActive(window);
        spin->setFocus();
        QApplication::processEvents();
    }
};

TEST_F(SpinFixture, ShiftStepsTenfoldAndKeyReleaseFinishes)
{
    QSignalSpy finished(spin, &QAbstractSpinBox::editingFinished);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(spin->value(), 100.5);
    QTest::keyClick(spin, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(spin->value(), 105.5);
    QTest::keyClick(spin, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(spin->value(), 100.5);
    // Each key release ends an edit, so the three clicks give three editingFinished signals.
    EXPECT_EQ(finished.count(), 3);
}

TEST_F(SpinFixture, MouseReleaseFinishesAndWheelIsLeftAlone)
{
    QSignalSpy finished(spin, &QAbstractSpinBox::editingFinished);
    // A mouse release on its own also ends an edit.
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(finished.count(), 1);
    // An upward notch would step a plain spin box; this one leaves the value at 100.
    QWheelEvent wheel(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(spin, &wheel);
    EXPECT_DOUBLE_EQ(spin->value(), 100);
}

TEST_F(SpinFixture, UndoAndRedoGoToTheHolder)
{
    // Ctrl+Z and Ctrl+Y go to the window rather than to the spin box's own undo.
    QTest::keyClick(spin, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(window.keys.size(), 2);
    EXPECT_EQ(window.keys[0].first, Qt::Key_Z);
    EXPECT_EQ(window.keys[1].first, Qt::Key_Y);
    EXPECT_DOUBLE_EQ(spin->value(), 100);
}

}  // namespace
