/*
 * Drives a DynamicColorControl through FakeFilterWindow. A pushed colour fills the bar and the hue
 * slider without reporting. Each slider move reports an "RGB: r g b " string, and the release adds
 * one undo step. A click or Space on the bar opens a QColorDialog whose live changes report
 * without steps; OK adds one step and Cancel resends the old colour.
 */
#include "controls/DynamicColorControl.h"
#include "controls/IControlWindow.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"

#include <QColorDialog>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

const int kCFfc = Code("CFfc");

struct HueFixture : ::testing::Test
{
    FakeFilterWindow window;
    // Register puts the control into the window's layout, so the window owns and deletes it. The
    // last argument is the label width: 0 puts the label above the slider, and a positive value
    // caps the label's width beside it.
    DynamicColorControl* control = new DynamicColorControl(kCFfc, "Color", "Color of a simulated filter", 60);
    HueFixture()
    {
        window.Register(control);
        ShowActive(window);
    }
    // Runs the bar's dialog; `inside` runs in its modal loop with the dialog.
    void RunDialog(const std::function<void(QColorDialog*)>& inside)
    {
        // The zero-delay timer fires inside the dialog's modal loop. The mouse click below does
        // not return until inside has closed the dialog.
        QTimer::singleShot(0, [inside] {
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            inside(dialog);
        });
        QTest::mouseClick(control->Bar(), Qt::LeftButton);
    }
};

TEST_F(HueFixture, EmptyPushShowsLightGreySilently)
{
    // An empty colour string shows light grey (192,192,192) with the slider at 0, and nothing is
    // reported during the push.
    window.Push({{kCFfc, QString()}});
    EXPECT_EQ(control->Bar()->Color(), QColor(192, 192, 192));
    EXPECT_EQ(control->Slider()->value(), 0);
    EXPECT_EQ(window.reportsWhilePushing, 0);
}

TEST_F(HueFixture, SliderMovesReportTheHueAndTheReleaseOneStep)
{
    window.Push({{kCFfc, QString("RGB: 255 132 0 ")}});
    const QColor start(255, 132, 0);
    EXPECT_EQ(control->Slider()->value(), start.hsvHue());
    control->Slider()->setValue(200);
    // A slider move keeps the starting colour's saturation and value and replaces only its hue,
    // here with 200.
    const QColor expected = QColor::fromHsv(200, start.hsvSaturation(), start.value()).toRgb();
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toString(),
              QString("RGB: %1 %2 %3 ").arg(expected.red()).arg(expected.green()).arg(expected.blue()));
    EXPECT_TRUE(window.undoSteps.isEmpty());
    // Moves alone add no undo step; releasing the slider adds exactly one.
    QTest::mouseRelease(control->Slider(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(HueFixture, GreyStaysGreyButEveryMoveReports)
{
    // Grey has zero saturation, so every hue gives back the same RGB, yet each move is still
    // reported.
    window.Push({{kCFfc, QString("RGB: 128 128 128 ")}});
    for (int hue : {10, 90, 300})
        control->Slider()->setValue(hue);
    ASSERT_EQ(window.reports.size(), 3);
    for (const auto& r : window.reports)
        EXPECT_EQ(r.second.toString(), "RGB: 128 128 128 ");
}

TEST_F(HueFixture, DialogReportsLiveThenOkWithOneStep)
{
    window.Push({{kCFfc, QString("RGB: 255 132 0 ")}});
    bool flagInside = false;
    RunDialog([&](QColorDialog* dialog) {
        // Records the flag while the dialog runs; it must be set then and cleared once the dialog
        // closes.
        flagInside = IControlWindow::StopPropagatingSettings;
        dialog->setCurrentColor(QColor(10, 20, 200));
        dialog->setCurrentColor(QColor(30, 40, 220));
        EXPECT_TRUE(window.undoSteps.isEmpty());  // live values without a step
        // A second release while the dialog runs opens nothing more.
        QTest::mouseClick(control->Bar(), Qt::LeftButton);
        dialog->accept();
    });
    EXPECT_TRUE(flagInside);
    EXPECT_FALSE(IControlWindow::StopPropagatingSettings);
    // Two live reports come from the colour changes and a third from OK. The last one carries the
    // accepted colour, and only OK adds an undo step.
    ASSERT_EQ(window.reports.size(), 3);
    EXPECT_EQ(window.reports[0].second.toString(), "RGB: 10 20 200 ");
    EXPECT_EQ(window.reports[2].second.toString(), "RGB: 30 40 220 ");
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(control->Slider()->value(), QColor(30, 40, 220).hsvHue());
}

TEST_F(HueFixture, CancelResendsTheOldColourWithoutAStep)
{
    window.Push({{kCFfc, QString("RGB: 255 132 0 ")}});
    RunDialog([&](QColorDialog* dialog) {
        dialog->setCurrentColor(QColor(10, 20, 200));
        dialog->reject();
    });
    // One live report, then the original colour sent again on Cancel, so the bar and the filter
    // are back at the start.
    ASSERT_EQ(window.reports.size(), 2);
    EXPECT_EQ(window.reports[1].second.toString(), "RGB: 255 132 0 ");
    EXPECT_TRUE(window.undoSteps.isEmpty());
    EXPECT_EQ(control->Bar()->Color(), QColor(255, 132, 0));
}

TEST_F(HueFixture, KeyboardOpensTheDialog)
{
    // A click-opened dialog first; then Space on the focused bar must open exactly one more.
    RunDialog([&](QColorDialog* dialog) { dialog->reject(); });  // (a click first, to compare)
    int opened = 0;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            ++opened;
            dialog->reject();
        }
    });
    control->Bar()->setFocus();
    QTest::keyClick(control->Bar(), Qt::Key_Space);
    EXPECT_EQ(opened, 1);
}

TEST(HueLayoutTest, StripAndLabelPlaces)
{
    // The expected rectangles have top = height/5 in integer division and strip height = height −
    // 4 × top. For height 21 that is top 4 and height 5; for height 10 it is top 2 and height 2.
    EXPECT_EQ(HueSlider::StripRect(200, 21), QRect(0, 4, 200, 21 - 12 - 4));
    EXPECT_EQ(HueSlider::StripRect(100, 10), QRect(0, 2, 100, 10 - 6 - 2));
    DynamicColorControl above(1, "Above", "t", 0);
    above.resize(300, 60);
    above.show();
    QApplication::processEvents();
    // With label width 0 the label sits fully above the slider.
    EXPECT_LT(above.Label()->geometry().bottom(), above.Slider()->geometry().top());
    DynamicColorControl beside(1, "Beside", "t", 80);
    EXPECT_EQ(beside.Label()->maximumWidth(), 80);
}

TEST(ColorBarTest, DisabledShowsOnlyAGreyOutline)
{
    ColorBar bar;
    bar.SetColor(QColor(200, 0, 0));
    EXPECT_EQ(bar.grab().toImage().pixelColor(15, 12), QColor(200, 0, 0));
    bar.setEnabled(false);
    const QImage shown = bar.grab().toImage();
    EXPECT_NE(shown.pixelColor(15, 12), QColor(200, 0, 0));
    // When disabled, the fill at (15,12) disappears and only a light grey outline is drawn, seen
    // at x = 0.
    EXPECT_EQ(shown.pixelColor(0, 12), QColor(Qt::lightGray));
}

}  // namespace
