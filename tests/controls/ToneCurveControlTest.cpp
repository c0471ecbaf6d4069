/*
 * Drives a ToneCurveControl registered in a fake filter window through synthetic mouse, key,
 * tool-tip and pick events, then checks the curve's points, the values reported to the window, the
 * undo steps it records and the control's fields and sliders. ToneFixture builds the control,
 * registers it and shows the window; its helpers send mouse events straight to the curve canvas
 * and map curve coordinates to pixels. CanvasBar::Pigment is static and flips the canvas axes, so
 * fixtures clear it before and after each test. The eyedropper fixture installs a fixed screen
 * sampler for the length of a test.
 */
#include "controls/CurveCanvas.h"
#include "controls/DoubleSpinBox.h"
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "controls/ToneCurveControl.h"
#include "platform/ScreenSampler.h"
#include "controls/ComboBox.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The four keys in the order GetKeys returns them; the tests show that the index of a key in this
// list matches its channel index, so reports[0] belongs to channel 0 and reports[3] to channel 3.
const int kCErg = Code("CErg"), kCEre = Code("CEre"), kCEgr = Code("CEgr"), kCEbl = Code("CEbl");
// Serialized channel 0 at rest: point count 2, four zero amounts (midtones, contrast, shadows,
// highlights, as the red push below shows), then the input/output pairs (0, 0) and (1, 1).
const QString kIdentity0 = "RGBCurve: 2 0 0 0 0 0 0 1 1";

// The editor window with a preview view beside the control.
struct ToneWindow : FakeFilterWindow
{
    // The 320x220 view over a 300x200 scene stands in for the preview whose viewport the white
    // pick releases on, and the label gives a release target outside that viewport.
    ToneWindow()
    {
        scene.setSceneRect(0, 0, 300, 200);
        view = new QGraphicsView(&scene);
        view->setFixedSize(320, 220);
        layout()->addWidget(view);
        elsewhere = new QLabel("elsewhere");
        layout()->addWidget(elsewhere);
    }
    QGraphicsScene scene;
    QGraphicsView* view = nullptr;
    QLabel* elsewhere = nullptr;
};

struct ToneFixture : ::testing::Test
{
    // blackAndWhite selects the single Gray channel instance. The flag is cleared before
    // registering and showing, so the canvas starts with unflipped axes whatever an earlier test
    // left behind.
    explicit ToneFixture(bool blackAndWhite = false)
        : control(new ToneCurveControl(nullptr, blackAndWhite)), canvas(control->Canvas())
    {
        CanvasBar::Pigment = false;
        window.Register(control);
        ShowActive(window);
    }
    // A pick still active at the end of a test can leave override cursors stacked, so all of them
    // are popped; clearing the flag keeps a flipped orientation from reaching the next test.
    ~ToneFixture() override
    {
        CanvasBar::Pigment = false;
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // Press and move carry LeftButton as the held button, and release carries none. Move events
    // report NoButton as the acting button, as Qt expects. The global position comes from the
    // canvas, so both coordinates agree.
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(p), QPointF(canvas->mapToGlobal(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    }
    void Press(QPoint p) { Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void Drag(QPoint p) { Mouse(QEvent::MouseMove, p, Qt::LeftButton); }
    void Release(QPoint p) { Mouse(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void Click(QPoint p)
    {
        Press(p);
        Release(p);
    }
    // The canvas's pointer mapping: input x / W, output 1 - y / H.
    QPoint At(float input, float output) const
    {
        return QPoint(static_cast<int>(std::lround(input * canvas->width())),
                      static_cast<int>(std::lround((1 - output) * canvas->height())));
    }
    // Pairs ordered by input, so index 0 and the last index are the end points and [1] is the
    // first point between them.
    std::vector<std::pair<float, ToneCurveControlPoint>> Points(int channel = 0) const
    {
        return control->Curve().GetControlPoints(channel);
    }
    // Pushes a single key/value pair through the window, the same path the tests check for silence
    // through reportsWhilePushing and stepsWhilePushing.
    void Push(int key, const QString& text) { window.Push({{key, text}}); }

    ToneWindow window;
    ToneCurveControl* control;
    CurveCanvas* canvas;
};

struct BlackAndWhiteFixture : ToneFixture
{
    BlackAndWhiteFixture() : ToneFixture(true) {}
};

// ---------------------------------------------------------------------------------------------
// Canvas

TEST_F(ToneFixture, CanvasGeometryAndPaintedGrid)
{
    // Drawable span is 230 pixels inside a 2 pixel margin, for example 0.5 -> 2 + 115 = 117; the
    // flipped column mirrors both axes.
    EXPECT_EQ(canvas->size(), QSize(234, 234));
    struct Case { float a, b; QPoint normal, flipped; };
    const Case cases[] = {
        {0, 0, {2, 232}, {232, 2}},
        {1, 1, {232, 2}, {2, 232}},
        {0.5f, 0.5f, {117, 117}, {117, 117}},
        {0.25f, 0.75f, {60, 60}, {175, 175}},  // floor(57.5 + 2.5), floor(232 - 172.5 + 0.5)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canvas->ToWidgetSpace(c.a, c.b), c.normal) << c.a << " " << c.b;
        // The flag is read at call time, so toggling it between two calls is enough; it is cleared
        // again before the next case.
        CanvasBar::Pigment = true;
        EXPECT_EQ(canvas->ToWidgetSpace(c.a, c.b), c.flipped) << c.a << " " << c.b;
        CanvasBar::Pigment = false;
    }

    // Grid lines sit at 57, 114 and 171 pixels, a quarter of the canvas apart, over a 57 grey fill
    // inside a black frame.
    const QImage grab = canvas->grab().toImage();
    EXPECT_EQ(QColor(grab.pixel(150, 200)), QColor(57, 57, 57));   // fill
    EXPECT_EQ(QColor(grab.pixel(58, 30)), QColor(72, 72, 72));     // right edge of the 57 square
    EXPECT_EQ(QColor(grab.pixel(30, 115)), QColor(72, 72, 72));    // lower edge of the 114 square
    EXPECT_EQ(QColor(grab.pixel(173, 200)), QColor(72, 72, 72));   // left edge of the 171 square
    EXPECT_EQ(QColor(grab.pixel(0, 100)), QColor(Qt::black));      // frame
    // The identity's thick white line crosses the middle.
    EXPECT_GT(QColor(grab.pixel(117, 117)).lightness(), 180);
}

TEST_F(ToneFixture, ClickOnFreeCanvasCreatesThePointThereAndOneStepOnRelease)
{
    const QPoint p(100, 80);
    // Pressing alone creates the point and reports it at once; the undo step is only recorded on
    // release.
    Press(p);
    // The point lands there; the value fields echo it back in per cent with two decimals, which
    // puts it on the 0.0001 grid.
    const float input = 100.0f / 234, output = 1 - 80.0f / 234;
    // Three points: the two end points plus the new one.
    ASSERT_EQ(Points().size(), 3u);
    EXPECT_NEAR(Points()[1].first, input, 0.00005);
    EXPECT_NEAR(Points()[1].second.output, output, 0.00005);
    EXPECT_EQ(control->Curve().GetSelectedInput(0), Points()[1].first);
    ASSERT_FALSE(window.reports.isEmpty());  // reported at once
    EXPECT_EQ(window.reports.last().first, kCErg);
    EXPECT_TRUE(window.reports.last().second.toString().startsWith("RGBCurve: 3 0 0 0 0 0 0 "));
    EXPECT_TRUE(window.undoSteps.isEmpty());
    // The fields show the point in per cent, enabled.
    EXPECT_TRUE(control->InputField()->isEnabled());
    EXPECT_NEAR(control->InputField()->value(), input * 100, 0.006);
    EXPECT_NEAR(control->OutputField()->value(), output * 100, 0.006);
    Release(p);
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(window.undoSteps[0].value(kCErg), window.reports.last().second);
}

TEST_F(ToneFixture, MiddlePointDraggedOutIsRemovedAndComesBackOnReentry)
{
    // A click (press and release) creates the point and commits one step before the drag part
    // begins.
    Click(At(0.5f, 0.7f));
    ASSERT_EQ(Points().size(), 3u);
    const int steps = window.undoSteps.size();
    Press(At(0.5f, 0.7f));
    Drag({120, 60});
    ASSERT_EQ(Points().size(), 3u);
    // x 300 is past the 234 pixel width, so the middle point is removed and the selection cleared
    // to -1.
    Drag({300, 60});  // outside: removed at the first outside move
    EXPECT_EQ(Points().size(), 2u);
    EXPECT_EQ(control->Curve().GetSelectedInput(0), -1.0f);
    EXPECT_TRUE(window.reports.last().second.toString().startsWith("RGBCurve: 2 "));
    Drag({400, 50});
    EXPECT_EQ(Points().size(), 2u);
    // Re-entering recreates the point at the pointer, and the whole press-to-release gesture still
    // yields one step.
    Drag({140, 50});  // back inside: created again at the pointer
    ASSERT_EQ(Points().size(), 3u);
    EXPECT_NEAR(Points()[1].first, 140.0f / 234, 0.0001);
    Release({140, 50});
    EXPECT_EQ(window.undoSteps.size(), steps + 1);

    // Released outside: the point is gone, one step.
    Press(At(Points()[1].first, Points()[1].second.output));
    Drag({-30, 50});
    Release({-30, 50});
    EXPECT_EQ(Points().size(), 2u);
    EXPECT_EQ(window.undoSteps.size(), steps + 2);
}

TEST_F(ToneFixture, EndPointsAreNeverDraggedOffAndFollowTheClampedPointer)
{
    // End points are clamped to the canvas instead of being removed, so the count stays at two
    // throughout.
    Press(At(1, 1));
    Drag({300, -40});
    ASSERT_EQ(Points().size(), 2u);
    EXPECT_EQ(Points()[1].first, 1.0f);
    EXPECT_EQ(Points()[1].second.output, 1.0f);
    Drag({-10, -40});  // the last point follows the clamped pointer to input 0 ... past the first
    Release({-10, -40});
    EXPECT_EQ(Points().size(), 2u);
    Press(At(0, 0));
    Drag({-50, 400});
    Release({-50, 400});
    EXPECT_EQ(Points().size(), 2u);
}

TEST_F(ToneFixture, TwentyFivePointsTakeNoMoreButAPointStillGrabs)
{
    // 23 clicks plus the two end points make 25. x runs from 14 to 212 in steps of 9 while y
    // alternates between 40 and 200, so neighbouring points stay far apart.
    for (int i = 1; i <= 23; ++i)
        Click({9 * i + 5, i % 2 ? 40 : 200});  // more than the hit radius from each other
    ASSERT_EQ(Points().size(), 25u);
    const auto before = Points();
    // The 25 point limit is reached, so a click on free canvas adds nothing; pressing an existing
    // point still selects it and starts a drag.
    Click({5, 20});  // free canvas
    EXPECT_EQ(Points().size(), 25u);
    Press(At(before[5].first, before[5].second.output));
    EXPECT_EQ(control->Curve().GetSelectedInput(0), before[5].first);
    EXPECT_TRUE(canvas->IsDragging());
    Release(At(before[5].first, before[5].second.output));
}

TEST_F(ToneFixture, OfTwoEquallyNearPointsTheLowerInputWins)
{
    // The middle points sit 1/64 either side of input 0.5 at output 0.5, so pixel (117, 117) is
    // equally near both; one pixel right tips it to the upper one, and 23 pixels down reaches
    // neither.
    Push(kCErg, "RGBCurve: 4 0 0 0 0 0 0 0.484375 0.5 0.515625 0.5 1 1");
    EXPECT_EQ(canvas->HitTest({117, 117}), 0.484375f);
    EXPECT_EQ(canvas->HitTest({118, 117}), 0.515625f);
    EXPECT_EQ(canvas->HitTest({117, 140}), -1.0f);  // beyond the radius
}

TEST_F(ToneFixture, FlippedAxesMirrorThePressTheReadoutAndTheTips)
{
    // Clicking the input bar sets the shared flag, which flips both axes of the canvas.
    QTest::mouseClick(control->InputBar(), Qt::LeftButton);
    ASSERT_TRUE(CanvasBar::Pigment);
    Press({10, 10});
    ASSERT_EQ(Points().size(), 3u);
    // With axes flipped, pixel (10, 10) maps near input 1 and output 0 instead of near input 0 and
    // output 1.
    EXPECT_NEAR(Points()[1].first, 223.0f / 234, 0.0002);  // near input 1
    EXPECT_NEAR(Points()[1].second.output, 1 - 223.0f / 234, 0.0002);  // near output 0
    Release({10, 10});

    // Hover readout without a selection: the mirrored position.
    control->Canvas()->deleteSelectedPoint();
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 30), QPointF(canvas->mapToGlobal(QPoint(200, 30))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QSignalSpy moved(canvas, &CurveCanvas::mouseMoved);
    QApplication::sendEvent(canvas, &move);
    ASSERT_EQ(moved.size(), 1);
    // Mirrored mapping: input = (233 - x - 2) / 230 = 31 / 230 for x 200, and output = (232 - (233
    // - y)) / 230 = 29 / 230 for y 30.
    EXPECT_NEAR(moved[0][0].toFloat(), (233 - 200 - 2) / 230.0f, 1e-6);
    EXPECT_NEAR(moved[0][1].toFloat(), (230 + 2 - (233 - 30)) / 230.0f, 1e-6);
    EXPECT_TRUE(moved[0][3].toBool());  // read-only

    // Tool tips: over the (mirrored) point at input 0, output 0 and elsewhere.
    QHelpEvent overPoint(QEvent::ToolTip, {232, 2}, canvas->mapToGlobal(QPoint(232, 2)));
    QApplication::sendEvent(canvas, &overPoint);
    EXPECT_EQ(QToolTip::text(), "Drag this point to reposition it or to remove it from the curve");
    QHelpEvent free(QEvent::ToolTip, {100, 100}, canvas->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(canvas, &free);
    EXPECT_EQ(QToolTip::text(), "Add or remove control points to shape the custom curve");

    QTest::mouseClick(control->OutputBar(), Qt::LeftButton);
    EXPECT_FALSE(CanvasBar::Pigment);
    // Constructing any CanvasBar clears the flag, as the third bar confirms after the flag is set
    // again.
    CanvasBar another;  // building a bar resets the orientation
    CanvasBar::Pigment = true;
    CanvasBar third;
    EXPECT_FALSE(CanvasBar::Pigment);
}

TEST_F(ToneFixture, TypedInputOnAnOccupiedPlaceMovesOnePerCentOrIsRefused)
{
    Push(kCErg, "RGBCurve: 5 0 0 0 0 0 0 0.3 0.2 0.5 0.6 0.8 0.9 1 1");
    // The click hits the point at 0.5 and selects it without creating a new one.
    Click(At(0.5f, 0.6f));
    ASSERT_EQ(control->Curve().GetSelectedInput(0), 0.5f);
    DoubleSpinBox* input = control->InputField();

    // 30 per cent is occupied by the point at 0.3, so the input shifts up by one per cent to 0.31
    // and the field echoes 31.
    input->setValue(30);  // 0.3 is taken: one per cent above
    EXPECT_EQ(control->Curve().GetSelectedInput(0), 0.31f);
    EXPECT_DOUBLE_EQ(input->value(), 31);

    // 0.8 taken and 0.81 taken: one per cent below.
    Push(kCErg, "RGBCurve: 5 0 0 0 0 0 0 0.2 0.1 0.8 0.9 0.81 0.95 1 1");
    Click(At(0.2f, 0.1f));
    ASSERT_EQ(control->Curve().GetSelectedInput(0), 0.2f);
    input->setValue(80);
    EXPECT_EQ(control->Curve().GetSelectedInput(0), 0.79f);

    // Both neighbours taken: refused, the field shows the point again.
    Push(kCErg, "RGBCurve: 6 0 0 0 0 0 0 0.2 0.1 0.49 0.4 0.5 0.5 0.51 0.6 1 1");
    Click(At(0.2f, 0.1f));
    input->setValue(50);
    EXPECT_EQ(control->Curve().GetSelectedInput(0), 0.2f);
    EXPECT_DOUBLE_EQ(input->value(), 20);

    // A free input moves the point, keeping its output; the output field sets the output.
    input->setValue(25);
    EXPECT_EQ(control->Curve().GetSelectedInput(0), 0.25f);
    control->OutputField()->setValue(70);
    EXPECT_FLOAT_EQ(Points()[1].second.output, 0.7f);
    // The report carries the moved pair, input 0.25 with the newly typed output 0.7.
    EXPECT_TRUE(window.reports.last().second.toString().contains(" 0.25 0.7"));
}

TEST_F(ToneFixture, DeleteKeyRemovesTheSelectedPointWithOneStep)
{
    Click({100, 80});
    ASSERT_EQ(Points().size(), 3u);
    // The canvas must accept tab focus for the Delete key to reach it.
    EXPECT_EQ(canvas->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    canvas->setFocus();
    const int steps = window.undoSteps.size();
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(Points().size(), 2u);
    EXPECT_EQ(window.undoSteps.size(), steps + 1);
    // Removing the only inner point leaves channel 0 back at the identity value.
    EXPECT_EQ(window.current.value(kCErg).toString(), kIdentity0);
    // Fields go empty and disabled without a selection.
    EXPECT_FALSE(control->InputField()->isEnabled());
    EXPECT_EQ(control->InputField()->text().trimmed(), "");

    // Two points stay: Backspace with an end point selected removes nothing.
    Click(At(0, 0));
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(Points().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Control

TEST_F(ToneFixture, KeysChooserFieldsAndShortcutHints)
{
    EXPECT_EQ(control->GetKeys(), (QVector<int>{kCErg, kCEre, kCEgr, kCEbl}));
    ComboNoWheel* chooser = control->ChannelChooser();
    ASSERT_EQ(chooser->count(), 4);
    EXPECT_EQ(chooser->itemText(0), "RGB");
    EXPECT_EQ(chooser->itemText(3), "Blue");
    // The shortcut digit is the item index plus 2: index 0 gives Alt+2 and index 3 gives Alt+5.
    EXPECT_EQ(ChannelItemDelegate::ShortcutText(0), QKeySequence(Qt::ALT | Qt::Key_2).toString(QKeySequence::NativeText));
    EXPECT_EQ(ChannelItemDelegate::ShortcutText(3), QKeySequence(Qt::ALT | Qt::Key_5).toString(QKeySequence::NativeText));
    // A minimum of -1 paired with blank special value text makes the field look empty while
    // nothing is selected, because the spin box shows that text at its minimum.
    EXPECT_EQ(control->InputField()->minimum(), -1);
    EXPECT_EQ(control->InputField()->maximum(), 100);
    EXPECT_EQ(control->InputField()->specialValueText(), "   ");
    EXPECT_FALSE(control->OutputField()->isEnabled());
    EXPECT_TRUE(control->Eyedropper(0)->isEnabled());
}

TEST_F(ToneFixture, PushChangesOnlyItsChannelSilentlyAndRefreshesTheCurrentChannelsSliders)
{
    const QString red = "RedCurve: 3 0.1 0.374 -0.005 -0.006 0 0 0.5 0.6 1 1";
    // A key outside the four is ignored, so only the push to kCEre below changes channel 1.
    static_cast<ParameterControl*>(control)->SetValueWithKey(Code("CExx"), red);  // not one of the four
    Push(kCEre, red);
    EXPECT_EQ(Points(1).size(), 3u);
    EXPECT_EQ(Points(0).size(), 2u);
    EXPECT_EQ(window.reportsWhilePushing, 0);
    EXPECT_EQ(window.stepsWhilePushing, 0);
    // Sliders show only the current channel, so a push to another channel leaves them unchanged.
    EXPECT_EQ(control->Slider(0)->EditBox()->text().toInt(), 0);  // channel 0 is current: not refreshed

    control->setRedChannel();
    EXPECT_EQ(control->ChannelChooser()->currentIndex(), 1);
    // Contrast 0.374 -> 37, shadows -0.005 -> 0, midtones 0.1 -> 10, highlights -0.006 -> -1.
    EXPECT_EQ(control->Slider(0)->EditBox()->text().toInt(), 37);
    EXPECT_EQ(control->Slider(1)->EditBox()->text().toInt(), 0);
    EXPECT_EQ(control->Slider(2)->EditBox()->text().toInt(), 10);
    EXPECT_EQ(control->Slider(3)->EditBox()->text().toInt(), -1);
    EXPECT_FALSE(control->InputField()->isEnabled());
    // Switching channels refreshes the sliders and disables the fields without reporting anything.
    EXPECT_TRUE(window.reports.isEmpty());

    // A push to the current channel refreshes at once.
    Push(kCEre, "RedCurve: 2 0 0.5 0 0 0 0 1 1");
    EXPECT_EQ(control->Slider(0)->EditBox()->text().toInt(), 50);
}

TEST_F(ToneFixture, SliderValueBecomesTheAmountOfTheCurrentChannel)
{
    control->setGreenChannel();
    // The committed value 37 becomes a contrast of 0.37 on channel 2 only, with one report and one
    // step.
    control->Slider(0)->onSpinBoxChanged(37);  // contrast, as a committed field value
    ASSERT_FALSE(window.reports.isEmpty());
    EXPECT_EQ(window.reports.last().first, kCEgr);
    EXPECT_FLOAT_EQ(control->Curve().GetContrast(2), 0.37f);
    EXPECT_EQ(window.reports.last().second.toString(), "GreenCurve: 2 0 0.37 0 0 0 0 1 1");
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_FLOAT_EQ(control->Curve().GetContrast(0), 0.0f);
}

TEST_F(BlackAndWhiteFixture, GrayInstanceHasOneChannelAndPicksChangeChannelZeroOnly)
{
    ASSERT_EQ(control->ChannelChooser()->count(), 1);
    EXPECT_EQ(control->ChannelChooser()->itemText(0), "Gray");
    EXPECT_FALSE(control->Eyedropper(0)->isEnabled());
    EXPECT_TRUE(control->Eyedropper(-1)->isEnabled());
    // The grey instance ignores requests for colour channels, so channel 0 stays current.
    control->setBlueChannel();  // the grey instance has no colour channels
    EXPECT_EQ(control->CurrentChannel(), 0);

    // Level -1 picks a black point: 51 / 255 = 0.2 becomes the input of the first point. All four
    // keys are reported under one undo step, and section(' ', 1) drops the name so channels 1 to 3
    // compare as identity.
    control->setColor(-1, qRgb(51, 51, 51));
    ASSERT_EQ(window.reports.size(), 4);
    EXPECT_EQ(window.reports[0].first, kCErg);
    EXPECT_EQ(window.reports[3].first, kCEbl);
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(Points(0).size(), 2u);
    EXPECT_NEAR(Points(0)[0].first, 0.2f, 0.001);  // the black point sits at the picked grey
    EXPECT_EQ(Points(0)[0].second.output, 0.0f);
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(window.reports[c].second.toString().section(' ', 1), "2 0 0 0 0 0 0 1 1") << c;
}

TEST_F(ToneFixture, ColourInstancePicksChangeTheColourChannelsOnly)
{
    // Level 1 sets each colour channel's last point from its component: 204, 153 and 102 over 255
    // give 0.8, 0.6 and 0.4, while the RGB channel stays at identity.
    control->setColor(1, qRgb(204, 153, 102));
    ASSERT_EQ(window.reports.size(), 4);
    EXPECT_EQ(window.reports[0].second.toString(), kIdentity0);
    EXPECT_NEAR(Points(1).back().first, 0.8f, 0.001);
    EXPECT_NEAR(Points(2).back().first, 0.6f, 0.001);
    EXPECT_NEAR(Points(3).back().first, 0.4f, 0.001);
    EXPECT_EQ(window.undoSteps.size(), 1);
    // An unknown level is ignored, so no further reports follow.
    control->setColor(7, qRgb(0, 0, 0));  // no such level
    EXPECT_EQ(window.reports.size(), 4);
}

// ---------------------------------------------------------------------------------------------
// Eyedroppers

struct FixedSampler : ScreenSampler
{
    // Records every sampled point so tests can check where and how often the screen was read, then
    // returns the fixed colour; the list is mutable because this override is const.
    std::optional<QRgb> ColorAt(const QPoint& p) const override
    {
        asked.append(p);
        return colour;
    }
    std::optional<QRgb> colour = qRgb(230, 230, 230);
    mutable QList<QPoint> asked;
};

struct ToneEyedropperFixture : ToneFixture
{
    // The sampler is installed for the test and uninstalled in the destructor so the global never
    // points at a destroyed member.
    ToneEyedropperFixture() { ScreenSampler::Install(&sampler); }
    ~ToneEyedropperFixture() override { ScreenSampler::Install(nullptr); }
    FixedSampler sampler;
};

TEST_F(ToneEyedropperFixture, PickOverThePreviewReadsTheScreenAndBracketsShowOriginal)
{
    // A pick emits ChangeShowOriginal(true) on start and ChangeShowOriginal(false) on end, however
    // it ends.
    QSignalSpy original(control, &ToneCurveControl::ChangeShowOriginal);
    ColorPickButton* white = control->Eyedropper(1);
    QTest::mouseClick(white, Qt::LeftButton);
    ASSERT_TRUE(white->IsPicking());
    ASSERT_EQ(original.size(), 1);
    EXPECT_TRUE(original[0][0].toBool());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);

    // Moves and presses while picking reach no widget.
    QSignalSpy canvasMoves(canvas, &CurveCanvas::mouseMoved);
    // While picking, events aimed at the canvas are swallowed, so no hover signal fires and no
    // point is created.
    QTest::mouseMove(canvas, {50, 50});
    QTest::mousePress(canvas, Qt::LeftButton, {}, {50, 50});
    EXPECT_TRUE(canvasMoves.isEmpty());
    EXPECT_EQ(Points(0).size(), 2u);

    // Releasing over the preview viewport samples once at the global release point, and 230 / 255
    // becomes the white point of the colour channels.
    QTest::mouseRelease(window.view->viewport(), Qt::LeftButton, {}, {40, 30});
    EXPECT_FALSE(white->IsPicking());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(original.size(), 2);
    EXPECT_FALSE(original[1][0].toBool());
    ASSERT_EQ(sampler.asked.size(), 1);
    EXPECT_EQ(sampler.asked[0], window.view->viewport()->mapToGlobal(QPoint(40, 30)));
    EXPECT_NEAR(Points(1).back().first, 230 / 255.0f, 0.001);
    EXPECT_EQ(window.reports.size(), 4);
    EXPECT_EQ(window.undoSteps.size(), 1);
}

TEST_F(ToneEyedropperFixture, PickReleasedElsewhereOrUnreadableGivesNoColourButTogglesShowOriginal)
{
    QSignalSpy original(control, &ToneCurveControl::ChangeShowOriginal);
    QSignalSpy colours(control->Eyedropper(-1), &ColorPickButton::colorSelected);
    QTest::mouseClick(control->Eyedropper(-1), Qt::LeftButton);
    // Released outside the preview: the screen is not sampled at all.
    QTest::mouseRelease(window.elsewhere, Qt::LeftButton, {}, {2, 2});
    EXPECT_TRUE(sampler.asked.isEmpty());

    // An empty optional makes the sampler report an unreadable screen, so the sample is taken but
    // yields no colour.
    sampler.colour.reset();  // the screen cannot be read there
    QTest::mouseClick(control->Eyedropper(-1), Qt::LeftButton);
    QTest::mouseRelease(window.view->viewport(), Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(sampler.asked.size(), 1);

    QTest::mouseClick(control->Eyedropper(-1), Qt::LeftButton);  // Escape ends a pick too
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(control->Eyedropper(-1)->IsPicking());

    EXPECT_TRUE(colours.isEmpty());
    EXPECT_TRUE(window.reports.isEmpty());
    EXPECT_TRUE(window.undoSteps.isEmpty());
    // Three picks each toggle show-original on and then off, giving six signals that alternate
    // true and false.
    ASSERT_EQ(original.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(original[i][0].toBool(), i % 2 == 0) << i;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
