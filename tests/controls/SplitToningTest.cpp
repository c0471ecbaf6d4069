/*
 * Checks the split toning control, where each of two inks has a strength, a colour and a position
 * key and is drawn as a handle above a gradient strip. The fixture registers the control with a
 * 420 by 300 fake window and processes events, so that geometry exists before it reads W. W is the
 * bar width less 20, which is both the strip's width and the span of handle positions. Mouse sends
 * presses, moves and releases to a handle at bar coordinates, and Reported collects, in order, the
 * ints the window received for one key.
 */
#include "controls/DynamicColorControl.h"
#include "controls/SliderControl.h"
#include "controls/SplitToning.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/qt/SplitToningInks.h"

#include <QMouseEvent>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Per ink: strength, colour and position, in the order GetKeys lists them.
const int BW1s = Code("BW1s"), BW1c = Code("BW1c"), BW1p = Code("BW1p");
const int BW2s = Code("BW2s"), BW2c = Code("BW2c"), BW2p = Code("BW2p");

struct SplitFixture : ::testing::Test
{
    FakeFilterWindow window;
    SplitToning* split = new SplitToning;
    int W = 0;

    SplitFixture()
    {
        window.Register(split);
        window.resize(420, 300);
        ShowActive(window);
        QApplication::processEvents();
        W = split->Bar()->width() - 20;
    }
    // Mouse events as the handle receives them, at bar x coordinates.
    void Mouse(int ink, QEvent::Type type, int barX)
    {
        Handles* h = split->Handle(ink);
        // y 20 lies inside the bar; the point is mapped into the handle's own coordinates, as a
        // real drag would deliver it.
        const QPoint local = h->mapFrom(split->Bar(), QPoint(barX, 20));
        QMouseEvent e(type, local, h->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h, &e);
    }
    QList<int> Reported(int key)
    {
        QList<int> values;
        for (const auto& r : window.reports)
            if (r.first == key)
                values << r.second.toInt();
        return values;
    }
};

TEST_F(SplitFixture, KeysAndSize)
{
    // Ink 1 starts selected, so ink 2's strength slider starts hidden.
    EXPECT_EQ(split->GetKeys(), QVector<int>({BW1s, BW1c, BW1p, BW2s, BW2c, BW2p}));
    EXPECT_EQ(split->sizeHint(), QSize(200, 60));
    ASSERT_GT(W, 0);
    EXPECT_TRUE(split->Handle(1)->IsSelected());
    EXPECT_FALSE(split->Strength(2)->isVisible());
}

TEST_F(SplitFixture, GeometryBothWays)
{
    // InkCentre is position * W / 100 plus a 10-pixel margin, so 100 gives 390 and 15 gives 57 +
    // 10 = 67. PositionFromX inverts it and clamps to 0..100, so 9, left of the margin, gives 0.
    EXPECT_EQ(SplitToning::InkCentre(100, 380), 390);
    EXPECT_EQ(SplitToning::InkCentre(15, 380), 67);  // 57 + 10
    EXPECT_EQ(SplitToning::PositionFromX(9, 380), 0);
    EXPECT_EQ(SplitToning::PositionFromX(1000, 380), 100);
    EXPECT_EQ(SplitToning::PositionFromX(200, 380), 50);  // 190 * 100 / 380
    window.Push({{BW1p, 100}});
    Handles* h = split->Handle(1);
    EXPECT_EQ(h->x() + h->width() / 2, W + 10);
    EXPECT_EQ(h->y() + h->height(), 30);  // its bottom meets the strip
}

TEST_F(SplitFixture, DragPastTheEndsSendsZeroAndHundredThenOneStep)
{
    window.Push({{BW1p, 50}});
    // 10 + W / 2 is the handle centre for position 50.
    Mouse(1, QEvent::MouseButtonPress, 10 + W / 2);
    Mouse(1, QEvent::MouseMove, -500);
    QTest::qWait(5);  // positions leave through the event loop (a 1 ms timer) ...
    QApplication::processEvents();
    Mouse(1, QEvent::MouseMove, 5000);
    // No event loop turn before the release: the release sends the pending position first.
    Mouse(1, QEvent::MouseButtonRelease, 5000);
    // Only the clamped ends arrive: 0 from the timer's turn and 100 sent by the release, which
    // also adds the single step.
    EXPECT_EQ(Reported(BW1p), QList<int>({0, 100}));
    ASSERT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(window.undoSteps[0].value(BW1p).toInt(), 100);
    QTest::qWait(5);
    QApplication::processEvents();
    EXPECT_EQ(Reported(BW1p), QList<int>({0, 100}));  // the timer sends nothing more
}

TEST_F(SplitFixture, ClickOnHandleTwoShowsItsControlsWithOneStep)
{
    // A press and release without motion selects ink 2.
    Mouse(2, QEvent::MouseButtonPress, 0);
    Mouse(2, QEvent::MouseButtonRelease, 0);
    EXPECT_TRUE(split->Handle(2)->IsSelected());
    EXPECT_FALSE(split->Handle(1)->IsSelected());
    EXPECT_TRUE(split->Colour(2)->isVisible());
    EXPECT_TRUE(split->Strength(2)->isVisible());
    EXPECT_FALSE(split->Colour(1)->isVisible());
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_TRUE(Reported(BW2p).isEmpty());  // no move, no position
}

TEST_F(SplitFixture, PushedColourRecoloursSilently)
{
    // A pushed colour recolours both the handle and ink 2's colour control without a report, and
    // the strip image stays W pixels wide.
    window.Push({{BW2c, QString("RGB: 0 0 60 ")}, {BW2s, 80}});
    EXPECT_EQ(split->Handle(2)->Color(), QColor(0, 0, 60));
    EXPECT_EQ(split->Colour(2)->Bar()->Color(), QColor(0, 0, 60));
    EXPECT_EQ(window.reportsWhilePushing, 0);
    EXPECT_EQ(split->Bar()->Image().width(), W);
}

TEST_F(SplitFixture, InnerEditsReachTheWindowUnderTheRealKeys)
{
    window.Push({{BW1c, QString("RGB: 252 202 0 ")}});
    // Moving ink 1's colour slider to 200 sets the handle's hue to 200 and reports under BW1c;
    // moving the strength slider reports the pair (BW1s, 30).
    split->Colour(1)->Slider()->setValue(200);
    ASSERT_FALSE(window.reports.isEmpty());
    EXPECT_EQ(window.reports.last().first, BW1c);
    EXPECT_EQ(split->Handle(1)->Color().hsvHue(), 200);
    split->Strength(1)->Slider()->setValue(30);
    EXPECT_EQ(window.reports.last(), qMakePair(BW1s, QVariant(30)));
}

TEST_F(SplitFixture, StripIsTheRenderersToningInEachMode)
{
    // The strip reads the mode from the filter's current parameters. expected holds 3 bytes per
    // pixel across W pixels, filled by the renderer's function for each mode from the same inks.
    GeneralFilter filter(nullptr, 0);
    const QMap<int, QVariant> inks = {{BW1p, 80}, {BW2p, 15}, {BW1s, 60}, {BW2s, 40},
                                      {BW1c, QString("RGB: 252 202 0 ")}, {BW2c, QString("RGB: 0 0 60 ")}};
    std::vector<unsigned char> expected(3 * W);
    auto strip = [&] { return std::vector<unsigned char>(split->GradientBytes(), split->GradientBytes() + 3 * W); };

    filter.CurrentParameters().SetParameter(Keys::FiMO, Keys::l4cf);
    window.Push(inks);
    FillColorSplitToningGradient(80, 15, 60, 40, "RGB: 252 202 0 ", "RGB: 0 0 60 ", W, expected.data());
    EXPECT_EQ(strip(), expected);
    const QImage shown = split->Bar()->Image();
    // The shown image's last pixel equals the last byte triple, so the image is built from those
    // bytes.
    EXPECT_EQ(shown.pixelColor(W - 1, 0), QColor(expected[3 * W - 3], expected[3 * W - 2], expected[3 * W - 1]));

    filter.CurrentParameters().SetParameter(Keys::FiMO, Keys::l4bw);
    // No push follows the mode change, so UpdateGradient is called directly before comparing.
    split->UpdateGradient();
    FillSplitToningGradient(80, 15, 60, 40, "RGB: 252 202 0 ", "RGB: 0 0 60 ", W, expected.data());
    EXPECT_EQ(strip(), expected);
}

TEST_F(SplitFixture, KeyboardMovesTheSelectedInk)
{
    window.Push({{BW1p, 50}, {BW2p, 15}});
    split->Handle(2)->setFocus();
    QTest::keyClick(split->Handle(2), Qt::Key_Space);  // selects as a click does
    EXPECT_TRUE(split->Handle(2)->IsSelected());
    EXPECT_EQ(window.undoSteps.size(), 1);
    // Right moves 15 to 16, and Shift+Right moves ten more to 26. Each key reports and adds a
    // step, so the selection's step plus these two make three.
    QTest::keyClick(split->Handle(2), Qt::Key_Right);
    QTest::keyClick(split->Handle(2), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Reported(BW2p), QList<int>({16, 26}));
    EXPECT_EQ(window.undoSteps.size(), 3);
    EXPECT_EQ(window.undoSteps.last().value(BW2p).toInt(), 26);
    // Three Shift+Left presses give 16, 6 and then -4, which clamps to 0.
    QTest::keyClick(split->Handle(2), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(split->Handle(2), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(split->Handle(2), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(Reported(BW2p).last(), 0);  // clamped
}

TEST(SplitNarrowTest, NoStripAndNoMoveWithoutRoom)
{
    FakeFilterWindow window;
    auto* split = new SplitToning;
    window.Register(split);
    split->Bar()->setFixedWidth(15);  // W = -5
    // The window is never shown here. Without room the push draws no strip, and a press and move
    // on the handle leave position 40 unchanged.
    window.Push({{BW1p, 40}, {BW1s, 50}});
    EXPECT_TRUE(split->Bar()->Image().isNull());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(split->Handle(1), &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 1), QPointF(50, 1), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(split->Handle(1), &move);
    EXPECT_EQ(split->Position(1), 40);
}

}  // namespace
