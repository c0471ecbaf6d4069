/*
 * Tests the control that places a vignette centre: turning a scene point into its "x y" fraction
 * text, and the pick mode started by its button. While picking, moves over the preview view report
 * live values without undo steps; a release in the view commits with one step, a release over the
 * button resets to the centre with one step, and a release elsewhere or Escape keeps the live
 * value without a step. FakeControlWindow supplies the preview view that the control picks from,
 * and records reports and undo steps through FakeFilterWindow. The application's override cursor
 * is checked as the pick starts and ends.
 */
#include "controls/IControlWindow.h"
#include "controls/VignetteCenterControl.h"
#include "ControlTestSupport.h"
#include "FakeFilterWindow.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const int kLVce = Code("LVce");

TEST(CenterTextTest, ScenePointsBecomeFractionsWithSixDigits)
{
    const QRectF image(0, 0, 900, 600);
    struct Case { QPointF point; const char* text; };
    // Each coordinate is divided by the image size: (300, 200) gives 300/900 and 200/600, both
    // 0.333333. Points up to one image-third outside are still accepted: x runs from -300 to 1200
    // and y from -200 to 800, so (1200, -100) gives "1.33333 -0.166667" but 1201 or -201 give "".
    // And 0.009/900 is 0.00001, printed as "1e-05".
    const Case cases[] = {
        {{450, 300}, "0.5 0.5"},
        {{300, 200}, "0.333333 0.333333"},
        {{1200, -100}, "1.33333 -0.166667"},  // on the edge of the accepted area
        {{-300, 800}, "-0.333333 1.33333"},
        {{0.009, 0}, "1e-05 0"},
        {{1201, 0}, ""},                      // a pixel beyond it
        {{0, -201}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VignetteCenterControl::CenterTextForScenePoint(c.point, image), c.text) << c.text;
    // An empty image rectangle gives no text for any point.
    EXPECT_EQ(VignetteCenterControl::CenterTextForScenePoint({0, 0}, QRectF()), "");  // no image
}

// The window's side: a preview view over a 900 x 600 scene, shown 1:1 from the top-left.
class FakeControlWindow : public FakeFilterWindow, public IControlWindow
{
public:
    // The view (960 x 660) is larger than the 900 x 600 scene, has no scroll bars and aligns the
    // scene top-left, so scene points map onto viewport pixels 1:1 from the origin; InView and the
    // fractions in the tests rely on this.
    FakeControlWindow()
    {
        scene.setSceneRect(0, 0, 900, 600);
        view = new QGraphicsView(&scene);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFixedSize(960, 660);
        layout()->addWidget(view);
        // A widget that is neither the preview view nor the pick button, used for releases that
        // must neither commit nor reset.
        elsewhere = new QLabel("elsewhere");
        layout()->addWidget(elsewhere);
    }
    QGraphicsView* FirstPreviewView() const override { return view; }

    QGraphicsScene scene;
    QGraphicsView* view = nullptr;
    QLabel* elsewhere = nullptr;
};

struct PickFixture : ::testing::Test
{
    FakeControlWindow window;
    VignetteCenterControl* control = new VignetteCenterControl(
        kLVce, &window, "Vignette Location:", "Position the vignette", 0);

    PickFixture()
    {
        window.Register(control);
        ShowActive(window);
    }
    // Pops every override cursor, so a test that fails in the middle of a pick leaves no cursor
    // behind for later tests.
    ~PickFixture() override
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    QPoint InView(QPointF scenePoint) { return window.view->mapFromScene(scenePoint); }
    // ASSERT inside a helper only leaves the helper, so a test goes on after a failed start unless
    // it checks again.
    void StartPick()
    {
        QTest::mouseClick(control->PickButton(), Qt::LeftButton);
        ASSERT_TRUE(control->PickButton()->IsPicking());
    }
    void ExpectIdle()
    {
        EXPECT_FALSE(control->PickButton()->IsPicking());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Picking changes the button's icon; when idle it must again equal the resource icon,
        // compared pixel by pixel at 17 x 17.
        EXPECT_EQ(control->PickButton()->icon().pixmap(17, 17).toImage(),
                  QIcon(":/icons/vignette_center.png").pixmap(17, 17).toImage());
    }
};

TEST_F(PickFixture, ClickStartsAPickThatJumpsToTheCentreWithoutAStep)
{
    StartPick();
    // Starting a pick reports the image centre once but adds no undo step.
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second, QVariant(QString("0.5 0.5")));
    EXPECT_TRUE(window.undoSteps.isEmpty());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
}

TEST_F(PickFixture, MovesReportLiveAndTheReleaseCommitsWithOneStep)
{
    StartPick();
    // (225, 150) is a quarter of 900 and of 600, so the live report is "0.25 0.25".
    QTest::mouseMove(window.view->viewport(), InView({225, 150}));
    ASSERT_EQ(window.reports.size(), 2);
    EXPECT_EQ(window.reports[1].second.toString(), "0.25 0.25");
    EXPECT_TRUE(window.undoSteps.isEmpty());
    QTest::mousePress(window.view->viewport(), Qt::LeftButton, {}, InView({450, 300}));
    QTest::mouseRelease(window.view->viewport(), Qt::LeftButton, {}, InView({450, 300}));
    EXPECT_EQ(window.reports.last().second.toString(), "0.5 0.5");
    ASSERT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(window.undoSteps[0].value(kLVce).toString(), "0.5 0.5");
    ExpectIdle();
}

TEST_F(PickFixture, ReleaseOverTheButtonResetsWithAStep)
{
    StartPick();
    QTest::mouseMove(window.view->viewport(), InView({100, 100}));
    // While picking, hovering the button already shows the centre value that a release there would
    // commit.
    QTest::mouseMove(control->PickButton(), QPoint(3, 3));
    EXPECT_EQ(window.reports.last().second.toString(), "0.5 0.5");
    QTest::mousePress(control->PickButton(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(control->PickButton(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(window.reports.last().second.toString(), "0.5 0.5");
    EXPECT_EQ(window.undoSteps.size(), 1);
    ExpectIdle();
}

TEST_F(PickFixture, ReleaseElsewhereOrEscapeKeepsTheLiveValueWithoutAStep)
{
    StartPick();
    // (90, 60) gives "0.1 0.1"; the release over the other label adds no report, and that live
    // value stays as the window's current value.
    QTest::mouseMove(window.view->viewport(), InView({90, 60}));
    const int reports = window.reports.size();
    QTest::mouseRelease(window.elsewhere, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(window.reports.size(), reports);
    EXPECT_EQ(window.current.value(kLVce).toString(), "0.1 0.1");
    EXPECT_TRUE(window.undoSteps.isEmpty());
    ExpectIdle();

    StartPick();
    QTest::mouseMove(window.view->viewport(), InView({180, 120}));
    // Escape goes to the window and ends the pick with the last live value, "0.2 0.2" from (180,
    // 120).
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(window.current.value(kLVce).toString(), "0.2 0.2");
    EXPECT_TRUE(window.undoSteps.isEmpty());
    ExpectIdle();
}

TEST_F(PickFixture, PushesChangeNothingOnScreen)
{
    window.Push({{kLVce, QString("0.25 0.75")}});
    EXPECT_FLOAT_EQ(control->Center().x, 0.25f);
    EXPECT_FLOAT_EQ(control->Center().y, 0.75f);
    // TLcp is not the control's key, so this value is ignored and the centre stays at 0.25.
    static_cast<ParameterControl*>(control)->SetValueWithKey(Code("TLcp"), QString("0.1 0.1"));
    EXPECT_FLOAT_EQ(control->Center().x, 0.25f);
    EXPECT_EQ(window.reportsWhilePushing, 0);
}

TEST(CenterPickButtonTest, LeavesAnotherComponentsCursorAlone)
{
    // Another component's wait cursor is already on the stack; the button must push its cross
    // cursor on top and remove only its own, leaving the wait cursor for the test to restore.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    {
        CenterPickButton button(nullptr);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        button.PickCenter(true);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        button.PickCenter(false);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
