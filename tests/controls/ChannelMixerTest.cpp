/*
 * Tests the channel mixer control: six sliders from -100 to 100 whose values travel to the window
 * as one space-separated string under the single key BWcc. Pushes set all six sliders without
 * reporting and are ignored unless they carry exactly six fields; any slider change reports the
 * whole string with only that channel altered. A double-click resets one channel to zero without
 * an undo step, while a keyboard edit adds one step. Shown reads the edit boxes, so the tests
 * check the numbers the user sees.
 */
#include "controls/ColorConverterControl.h"
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

const int kBWcc = Code("BWcc");

struct MixerFixture : ::testing::Test
{
    FakeFilterWindow window;
    ColorConverterControl* mixer = new ColorConverterControl(kBWcc);
    MixerFixture()
    {
        window.Register(mixer);
        ShowActive(window);
    }
    QList<int> Shown()
    {
        QList<int> values;
        for (int i = 0; i < 6; ++i)
            values << mixer->Slider(i)->EditBox()->text().toInt();
        return values;
    }
};

TEST_F(MixerFixture, SixSlidersInOrder)
{
    const QStringList captions = {"Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
    // Every label gets the width of the widest caption plus its own left and right margins, so all
    // six slider tracks start at the same x.
    const int width = ParameterControl::GetMaximumWidth(captions);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(mixer->Slider(i)->Label()->text(), captions[i]);
        EXPECT_EQ(mixer->Slider(i)->Slider()->minimum(), -100);
        EXPECT_EQ(mixer->Slider(i)->Slider()->maximum(), 100);
        const QMargins margins = mixer->Slider(i)->Label()->contentsMargins();
        EXPECT_EQ(mixer->Slider(i)->Label()->minimumWidth(), width + margins.left() + margins.right());
        // Each inner slider uses its index 0 to 5 as its key; only the mixer's own key is visible
        // to the window.
        EXPECT_EQ(mixer->Slider(i)->GetKeys(), QVector<int>({i}));
    }
    EXPECT_EQ(mixer->GetKeys(), QVector<int>({kBWcc}));
}

// The widest caption ("Magentas") must not push its slider right of the others.
TEST_F(MixerFixture, SliderTracksStartTogether)
{
    const int left = mixer->Slider(0)->Slider()->mapTo(mixer, QPoint(0, 0)).x();
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(mixer->Slider(i)->Slider()->mapTo(mixer, QPoint(0, 0)).x(), left) << i;
}

TEST_F(MixerFixture, PushIsSilentAndAnEditSendsAllSix)
{
    window.Push({{kBWcc, QString("0 40 -10 0 -40 10")}});
    EXPECT_EQ(Shown(), QList<int>({0, 40, -10, 0, -40, 10}));
    EXPECT_EQ(window.reportsWhilePushing, 0);
    // Greens is index 2, so only the third field of the reported string changes, from -10 to 25.
    mixer->Slider(2)->Slider()->setValue(25);  // Greens dragged to 25
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0], qMakePair(kBWcc, QVariant(QString("0 40 25 0 -40 10"))));
    mixer->Slider(4)->Slider()->setValue(-100);
    mixer->Slider(5)->Slider()->setValue(100);
    EXPECT_EQ(window.reports.last().second.toString(), "0 40 25 0 -100 100");
    // Key 2 is one of the inner slider keys; the window only ever receives BWcc.
    EXPECT_FALSE(window.current.contains(2));  // inner keys never reach the window
}

TEST_F(MixerFixture, OnlySixNumbersAreTaken)
{
    window.Push({{kBWcc, QString("1 2 3 4 5 6")}});
    // Five fields, seven fields and an empty string are each rejected, so the display keeps 1 to 6
    // from the first push.
    for (const char* bad : {"1 2 3 4 5", "1 2 3 4 5 6 7", ""})
        window.Push({{kBWcc, QString(bad)}});
    EXPECT_EQ(Shown(), QList<int>({1, 2, 3, 4, 5, 6}));
    window.Push({{kBWcc, QString("  7   8 9  10 11   12 ")}});  // repeated blanks
    EXPECT_EQ(Shown(), QList<int>({7, 8, 9, 10, 11, 12}));
    // Each field that isn't an integer, here "1.5" and "x", becomes 0 while the other four are
    // kept.
    window.Push({{kBWcc, QString("1.5 x 3 4 5 6")}});  // not integers: 0
    EXPECT_EQ(Shown(), QList<int>({0, 0, 3, 4, 5, 6}));
}

TEST_F(MixerFixture, DoubleClickSendsZeroForThatChannelWithoutAStep)
{
    window.Push({{kBWcc, QString("0 40 -10 0 -40 10")}});
    // Slider 1 (Yellows) goes from 40 to 0; the other five values are reported unchanged.
    QTest::mouseDClick(mixer->Slider(1)->Slider(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toString(), "0 0 -10 0 -40 10");
    EXPECT_TRUE(window.undoSteps.isEmpty());
}

TEST_F(MixerFixture, KeyboardEditOfAChannelStepsOnce)
{
    window.Push({{kBWcc, QString("0 40 -10 0 -40 10")}});
    mixer->Slider(0)->EditBox()->setFocus();
    // Shift+Up raises the edit box by 10, so Reds goes from 0 to 10.
    QTest::keyClick(mixer->Slider(0)->EditBox(), Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toString(), "10 40 -10 0 -40 10");
    EXPECT_EQ(window.undoSteps.size(), 1);
}

}  // namespace
