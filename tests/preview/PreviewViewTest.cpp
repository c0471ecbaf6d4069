// The preview view: zoom steps, fit, wheel and box zoom, the ants, tool switches by key, the
// press-and-hold original, in-preview items and file drops.

#include "PreviewFakes.h"

#include "filter/ProductInfo.h"
#include "filter/UIUsage.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/PreviewWindowLink.h"
#include "resources/LumivaneResources.h"

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace previewfake;

namespace {

// Each test gets a fresh 1000 x 800 pattern image behind a fake adapter, a scene over it and a
// shown view. The adapter is declared first because both context and scene take its address. The
// view is declared last, so it is destroyed first, while the scene it points at still exists.
struct ViewFixture : ::testing::Test
{
    ViewFixture() : adapter(PatternImage(PixelOrganization::RGB(), 1000, 800)), context(&adapter)
    {
        // The resources are loaded before the view is built, so that the cursors it sets up, such
        // as the bitmap cursor checked in the key test, have their pixmaps.
        InitLumivaneResources();
        context.UseStages({StageKind::Invert});
        // The view reads time only through this lambda, so a test decides whether two wheel events
        // belong to one gesture by moving now rather than by sleeping.
        view = std::make_unique<PreviewView>(&adapter, &scene, nullptr, [this] { return now; });
        // This fixed size keeps the fit and box arithmetic exact: the tests divide by 402 and 302,
        // and the box-zoom test treats the viewport inside it as 400 x 300.
        view->resize(402, 302);
        view->show();
    }

    FakeAdapter adapter;
    FakeContext context;
    Preview scene{nullptr, &adapter};
    qint64 now = 10000;
    std::unique_ptr<PreviewView> view;
};

TEST_F(ViewFixture, ZoomSteps)
{
    // Each row starts at from and takes one step. A from that lies between two steps lands on the
    // next step in that direction, so 0.7 and 0.6667 both go in to 1.0, and 0.0105 goes out to
    // 0.01. 32 is the top of the range and 0.01 the bottom.
    struct Case
    {
        bool in;
        double from, to;
    } cases[] = {
        {true, 1.0, 2.0},      {true, 0.7, 1.0},     {true, 0.6667, 1.0}, {true, 31.0, 32.0}, {false, 1.0, 0.6667},
        {false, 0.05, 0.04},   {false, 0.0105, 0.01}, {true, 0.01, 0.015},
    };
    // For each row, exactly one StepZoom carries the new factor. Every geometryChanged, including
    // those from the scrolls the step causes, reports RedrawGeometry, and the view's horizontal
    // scale equals the scene's factor.
    for (const Case& c : cases) {
        scene.setZoomFactor(c.from);
        QSignalSpy step(view.get(), &PreviewView::StepZoom);
        QSignalSpy geometry(view.get(), &PreviewView::geometryChanged);
        c.in ? view->ZoomIn() : view->ZoomOut();
        EXPECT_DOUBLE_EQ(scene.ZoomFactor(), c.to) << c.from;
        ASSERT_EQ(step.count(), 1);
        EXPECT_DOUBLE_EQ(step[0][0].toDouble(), c.to);
        ASSERT_GE(geometry.count(), 1) << "the zoom, and the scrolls it causes";
        for (const QList<QVariant>& reason : geometry)
            EXPECT_EQ(reason[0].value<RedrawReason>(), RedrawGeometry);
        EXPECT_DOUBLE_EQ(view->transform().m11(), c.to);
    }
    // At the ends nothing changes and nothing is emitted, but the step is counted.
    for (bool in : {true, false}) {
        const QString counter = in ? QStringLiteral("ZoomedIn") : QStringLiteral("ZoomedOut");
        scene.setZoomFactor(in ? 32.0 : 0.01);
        // The usage counter is shared by all tests, so it is read first and only its increase is
        // checked.
        const int counted = _UIUsage.value(counter);
        QSignalSpy step(view.get(), &PreviewView::StepZoom);
        in ? view->ZoomIn() : view->ZoomOut();
        EXPECT_DOUBLE_EQ(scene.ZoomFactor(), in ? 32.0 : 0.01);
        EXPECT_EQ(step.count(), 0);
        EXPECT_EQ(_UIUsage.value(counter), counted + 1);
    }
}

TEST_F(ViewFixture, FitNeverEnlargesAndLeavesRoomForTheName)
{
    QSignalSpy fit(view.get(), &PreviewView::ZoomWasFit);
    view->ZoomFit();
    const int nameHeight = scene.NameSize().height();
    ASSERT_GT(nameHeight, 0);
    // Fit takes 20 pixels off the width, and 25 plus the name height off the height, before
    // dividing by the image size. With no name at 402 x 302 this is min(382/1000, 277/800) =
    // min(0.382, 0.34625), so the height decides.
    const double expected = std::min((402 - 20) / 1000.0, (302 - 25 - nameHeight) / 800.0);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), expected);
    ASSERT_EQ(fit.count(), 1);
    EXPECT_TRUE(view->ZoomedToFit());
    // Once fitted, the view refits on resize without another ZoomFit call; a height of 402 gives
    // (377 - name height)/800 against 0.382.
    view->resize(402, 402);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), std::min(382 / 1000.0, (402 - 25 - nameHeight) / 800.0))
        << "a resize fits again";

    // At 2000 x 1600 both ratios come out near two, yet the fit is capped at 1.0.
    view->resize(2000, 1600);
    view->ZoomFit();
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 1.0) << "never above 1:1";

    // Clearing the name and calling NewImage makes NameSize zero, so the fit keeps only the fixed
    // 25-pixel margin.
    adapter.documentName.clear();
    scene.NewImage();
    EXPECT_EQ(scene.NameSize(), QSize(0, 0));
    view->resize(402, 302);
    view->ZoomFit();
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), std::min(382 / 1000.0, 277 / 800.0)) << "no name: no room";
}

// A name wider than the view keeps its start and its end (the number and the extension that
// tell photographs apart) and loses its middle; one that fits is drawn whole.
TEST_F(ViewFixture, ALongNameIsCutInTheMiddle)
{
    const QString name = QStringLiteral("2026-12-13 Harbour at dawn, long exposure from the breakwater, the third "
                                        "attempt with the ten-stop filter IMG_4821.jpg");
    adapter.documentName = name;
    scene.NewImage();
    // This guards the premise: the text is chosen so that its full width exceeds the 402-pixel
    // view.
    ASSERT_GT(scene.NameSize().width(), 402) << "the name must not fit for this test";
    const QString shown = scene.NameShownIn(402);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("2026-12-13 Harbour"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("IMG_4821.jpg"))) << shown.toStdString();
    // The cut is marked by this single character in place of the dropped middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), name.size());
    // Eight pixels beyond the name's own width is enough room to show it unchanged.
    EXPECT_EQ(scene.NameShownIn(scene.NameSize().width() + 8), name);
}

TEST_F(ViewFixture, WheelGestureKeepsOneAnchor)
{
    view->setZoomLevel(1.0);
    view->centerOn(500, 400);
    // Sends a real wheel event to the viewport with only a vertical angle delta; 120 is one notch.
    const auto wheel = [&](QPoint at, int delta) {
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    // The scene point under the first pointer position becomes WheelAnchor for the whole gesture.
    const QPointF anchor = view->mapToScene(QPoint(100, 100));
    wheel(QPoint(100, 100), 120);
    // One notch in multiplies the factor by 1/0.9, about 1.1111. One notch out multiplies it by
    // 0.9, so the two undo each other.
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 1.1111111111111112);
    // 150 clock units after the last event still counts as the same gesture.
    now += 150;
    wheel(QPoint(300, 200), 120); // the pointer moved, still the same gesture
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 1.1111111111111112 * 1.1111111111111112);
    EXPECT_EQ(view->WheelAnchor(), anchor);
    const QPointF underPointer = view->mapToScene(QPoint(300, 200));
    // The anchor is brought under the moved pointer, to within the rounding of whole scroll steps.
    EXPECT_NEAR(underPointer.x(), anchor.x(), 2.5); // whole scroll steps and the half-pixel centre
    EXPECT_NEAR(underPointer.y(), anchor.y(), 2.5);

    // 201 units later a new gesture starts: the anchor is retaken under the new pointer, and the
    // zoom-out wheel counter rises by one.
    now += 201;
    const int counted = _UIUsage.value(QStringLiteral("ZoomOutWheel"));
    const QPointF second = view->mapToScene(QPoint(200, 150));
    wheel(QPoint(200, 150), -120);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 1.1111111111111112 * 1.1111111111111112 * 0.9);
    EXPECT_EQ(view->WheelAnchor(), second) << "a new gesture, a new anchor";
    EXPECT_EQ(_UIUsage.value(QStringLiteral("ZoomOutWheel")), counted + 1);

    QSignalSpy step(view.get(), &PreviewView::StepZoom);
    const double before = scene.ZoomFactor();
    // A purely horizontal delta of (120, 0) leaves the factor alone and emits no step.
    QWheelEvent sideways(QPointF(200, 150), view->viewport()->mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(120, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &sideways);
    EXPECT_EQ(scene.ZoomFactor(), before) << "no vertical delta: no zoom";
    EXPECT_EQ(step.count(), 0);
}

TEST_F(ViewFixture, BoxZoomAndClickZoom)
{
    // At 0.25 the image covers 250 x 200 pixels. The assertion below checks that its left edge is
    // past 50, so a press at (10, 10) lies outside it.
    view->setZoomLevel(0.25); // the 250 x 200 image centred in the 400 x 300 viewport
    view->useZoomTool();
    QWidget* port = view->viewport();
    const QRect image = view->mapFromScene(scene.sceneRect()).boundingRect();
    ASSERT_GT(image.left(), 50);

    // A box from outside the image: clamped to it before zooming.
    QSignalSpy box(view.get(), &PreviewView::BoxZoom);
    const int counted = _UIUsage.value(QStringLiteral("ZoomedInArea"));
    // A press outside the image still starts a box drag.
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(view->BoxDragging());
    QTest::mouseMove(port, QPoint(image.left() + 100, image.top() + 60));
    // s0 is the image's top-left corner, where the clamped box begins.
    const QPointF s0 = view->mapToScene(image.topLeft());
    const QPointF s1 = view->mapToScene(QPoint(image.left() + 100, image.top() + 60));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(image.left() + 100, image.top() + 60));
    EXPECT_FALSE(view->BoxDragging());
    ASSERT_EQ(box.count(), 1);
    // The box fills the view by its tighter side. A 100 x 60 pixel box at 0.25 spans about 400 x
    // 240 scene units, so this is about min(302/240, 402/400) = min(1.258, 1.005) = 1.005.
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), std::min(302.0 / (s1.y() - s0.y()), 402.0 / (s1.x() - s0.x())));
    EXPECT_EQ(_UIUsage.value(QStringLiteral("ZoomedInArea")), counted + 1);

    // A box of at most 5 x 5 pixels is a click: one step in.
    view->setZoomLevel(0.25);
    QSignalSpy step(view.get(), &PreviewView::StepZoom);
    const QPoint click = image.center();
    QTest::mousePress(port, Qt::LeftButton, {}, click);
    // A release 5 across and 3 down from the press is still within the 5 x 5 limit, so the zoom
    // steps from 0.25 to 0.3333.
    QTest::mouseRelease(port, Qt::LeftButton, {}, click + QPoint(5, 3));
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.3333);
    EXPECT_EQ(step.count(), 1);
    EXPECT_FALSE(scene.isShowOriginal()) << "the zoom tool never shows the original";
}

TEST(PreviewViewAnts, DashesAndOffsets)
{
    for (int phase = 0; phase < 8; ++phase) {
        // Both pens use a 4-on, 4-off dash, and their offsets always differ by 4, so the white
        // dashes fill the black gaps. Phase 0 gives offsets 7 and 11; phase 7 gives 0 and 4. A
        // width of 0 makes a Qt cosmetic pen, one device pixel wide at any zoom.
        const auto [black, white] = PreviewView::AntsPens(phase);
        EXPECT_EQ(black.dashPattern(), (QList<qreal>{4, 4}));
        EXPECT_EQ(white.dashPattern(), (QList<qreal>{4, 4}));
        EXPECT_DOUBLE_EQ(black.dashOffset(), 7 - phase);
        EXPECT_DOUBLE_EQ(white.dashOffset(), 11 - phase);
        EXPECT_EQ(black.color(), QColor(Qt::black));
        EXPECT_EQ(white.color(), QColor(Qt::white));
        EXPECT_EQ(black.widthF(), 0.0);
        EXPECT_EQ(black.capStyle(), Qt::SquareCap);
        EXPECT_EQ(black.joinStyle(), Qt::BevelJoin);
    }
}

TEST_F(ViewFixture, KeysSwitchToolsForAsLongAsTheyAreHeld)
{
    view->useHandDrag();
    QWidget* port = view->viewport();
    // Holding Control switches to tool 2, whose bitmap cursor has its hotspot at (6, 5). Releasing
    // returns to the tool chosen before, here the hand with its scroll drag and open-hand cursor.
    QTest::keyPress(view.get(), Qt::Key_Control);
    EXPECT_EQ(view->CurrentTool(), 2);
    EXPECT_EQ(port->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(port->cursor().hotSpot(), QPoint(6, 5));
    EXPECT_FALSE(port->cursor().pixmap().isNull()) << "the compiled-in magnifier";
    QTest::keyRelease(view.get(), Qt::Key_Control);
    EXPECT_EQ(view->CurrentTool(), 1);
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
    EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);

    // Alt gives tool 3, again only while it is held.
    QTest::keyPress(view.get(), Qt::Key_Alt);
    EXPECT_EQ(view->CurrentTool(), 3);
    QTest::keyRelease(view.get(), Qt::Key_Alt);
    EXPECT_EQ(view->CurrentTool(), 1);

    view->useInPreviewTool();
    // The final true marks this press as an auto-repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, QString(), true);
    QCoreApplication::sendEvent(view.get(), &repeat);
    EXPECT_EQ(view->CurrentTool(), 4) << "an auto-repeat does not switch";
    // Space is driven through direct calls: it gives the hand while pressed and restores tool 4 on
    // release.
    view->spacePressed();
    EXPECT_EQ(view->CurrentTool(), 1);
    view->spaceReleased();
    EXPECT_EQ(view->CurrentTool(), 4);
    EXPECT_EQ(port->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ViewFixture, AClickZoomsByItsOwnModifiersNotByARememberedKey)
{
    view->setZoomLevel(0.25);
    view->useHandDrag();
    QWidget* port = view->viewport();
    // The scene point (500, 400) is the middle of the 1000 x 800 image.
    const QPoint at = view->mapFromScene(QPointF(500, 400));
    // Control went down over the view and its release went elsewhere: a plain click is the hand's.
    QTest::keyPress(view.get(), Qt::Key_Control);
    ASSERT_EQ(view->CurrentTool(), 2);
    // A plain click leaves the zoom at 0.25 and drops the stale key tool, returning to the hand.
    QTest::mouseClick(port, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.25);
    EXPECT_EQ(view->CurrentTool(), 1);
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
    EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);

    // With the modifier held on the click itself: Control zooms in one step, Alt out.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.3333);
    QTest::mouseClick(port, Qt::LeftButton, Qt::AltModifier, at);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.25);
    QTest::mouseClick(port, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.25);
    EXPECT_EQ(view->CurrentTool(), 1);

    // The zoom tool chosen: Alt on the click zooms out, a plain click zooms in.
    view->useZoomTool();
    // With the zoom tool, Alt steps out from 0.25 to 0.167, and a plain click steps back in.
    QTest::mouseClick(port, Qt::LeftButton, Qt::AltModifier, at);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.167);
    QTest::mouseClick(port, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(scene.ZoomFactor(), 0.25);
}

// A ProductInfo whose ShowOriginal reports whatever the test sets in held.
class ShowOriginalKeyHeld : public ProductInfo
{
public:
    bool ShowOriginal() const override { return held; }
    bool held = false;
};

TEST_F(ViewFixture, PressShowsTheOriginalUntilReleaseUnlessTheKeyIsHeld)
{
    ShowOriginalKeyHeld product;
    // Install is global. The test installs nullptr at the end so that later tests never reach this
    // object, which dies with the scope.
    ProductInfo::Install(&product);
    view->setZoomLevel(0.25);
    view->useHandDrag();
    QWidget* port = view->viewport();
    const QPoint at = view->mapFromScene(QPointF(500, 400));
    for (bool held : {false, true}) {
        product.held = held;
        // A press always shows the original. Release drops it unless ShowOriginal returns true, in
        // which case the test clears it itself so the next pass starts from false.
        QTest::mousePress(port, Qt::LeftButton, {}, at);
        EXPECT_TRUE(scene.isShowOriginal());
        QTest::mouseRelease(port, Qt::LeftButton, {}, at);
        EXPECT_EQ(scene.isShowOriginal(), held) << "held key keeps the original";
        scene.setShowOriginal(false);
    }
    ProductInfo::Install(nullptr);
}

// Counts presses and accepts each one, which tells the view that the item handled the press.
class PressTaker : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

TEST_F(ViewFixture, InPreviewItemsTakeThePress)
{
    // The Qt scene takes ownership of the item on addItem, so it is not deleted here. Its rect
    // spans 100 to 300 in scene units, so (200, 200) hits it and (800, 600) misses.
    auto* item = new PressTaker(QRectF(100, 100, 200, 200));
    scene.addItem(item);
    view->setZoomLevel(0.25);
    view->useInPreviewTool();
    QWidget* port = view->viewport();
    const QPoint onItem = view->mapFromScene(QPointF(200, 200));
    QTest::mousePress(port, Qt::LeftButton, {}, onItem);
    EXPECT_EQ(item->presses, 1);
    EXPECT_FALSE(scene.isShowOriginal()) << "the item took the press";
    QTest::mouseRelease(port, Qt::LeftButton, {}, onItem);

    const QPoint offItem = view->mapFromScene(QPointF(800, 600));
    // Off the item, the in-preview tool shows the original on press and drops it on release.
    QTest::mousePress(port, Qt::LeftButton, {}, offItem);
    EXPECT_TRUE(scene.isShowOriginal());
    QTest::mouseRelease(port, Qt::LeftButton, {}, offItem);
    EXPECT_FALSE(scene.isShowOriginal());
}

TEST_F(ViewFixture, FilesAreDroppedOnlyInStandAloneUse)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    // Only adapter mode 1 accepts the drag and emits droppedData with the URLs unchanged; modes 2
    // and 3 reject both the enter and the drop.
    for (int mode : {1, 2, 3}) {
        adapter.mode = mode;
        QSignalSpy dropped(view.get(), &PreviewView::droppedData);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), mode == 1) << mode;
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        ASSERT_EQ(dropped.count(), mode == 1 ? 1 : 0) << mode;
        if (mode == 1) {
            EXPECT_EQ(dropped[0][0].value<QList<QUrl>>(), data.urls());
        }
    }
    // Data carrying only text is rejected even in mode 1.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    adapter.mode = 1;
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << "no URLs";
}

// A window over the link: the steps reach the scene, the reports reach the window.
class FakeWindow : public PreviewWindowLink
{
public:
    // Calls in order; repeats in a row (a zoom also scrolls) are kept once.
    struct Calls : std::vector<QString>
    {
        // This hides std::vector::push_back rather than overriding it, so the collapsing holds
        // only for calls made through the Calls type, as all the overrides below do.
        void push_back(const QString& call)
        {
            if (empty() || back() != call)
                std::vector<QString>::push_back(call);
        }
    } calls;
    void UpdateView() override { calls.push_back("UpdateView"); }
    void PreviewProcessingDone() override { calls.push_back("PreviewProcessingDone"); }
    void newZoomValueSetInScene(double) override { calls.push_back("newZoomValueSetInScene"); }
    void TriggerRedraw(RedrawReason reason) override { calls.push_back(QStringLiteral("TriggerRedraw %1").arg(int(reason))); }
    void ZoomStepped(double) override { calls.push_back("ZoomStepped"); }
    void ZoomOneToOneInView() override { calls.push_back("ZoomOneToOneInView"); }
    void ZoomFitInView(double) override { calls.push_back("ZoomFitInView"); }
    void urlsDropped(QList<QUrl>) override { calls.push_back("urlsDropped"); }
};

TEST_F(ViewFixture, WindowLinkDrivesThePreview)
{
    FakeWindow window;
    // ConnectPreviewWindow wires the scene and view to the window. One-to-one and a zoom step each
    // yield three distinct reports in this order, once the repeats are collapsed.
    ConnectPreviewWindow(&window, &scene, view.get());
    view->ZoomOneToOne();
    EXPECT_EQ(window.calls, (std::vector<QString>{"newZoomValueSetInScene", "TriggerRedraw 2", "ZoomOneToOneInView"}));
    window.calls.clear();
    view->ZoomIn();
    EXPECT_EQ(window.calls, (std::vector<QString>{"newZoomValueSetInScene", "TriggerRedraw 2", "ZoomStepped"}));

    window.calls.clear();
    // Renders the view once before the filter steps are emitted.
    view->grab();
    emit window.FilterStep1();
    emit window.FilterStep2();
    // Processing finishes after the signals return, so the test pumps events until
    // PreviewProcessingDone arrives, and fails if ProcessEventsUntil gives up.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return std::find(window.calls.begin(), window.calls.end(), "PreviewProcessingDone") != window.calls.end();
    }));
    // A positive count on the context's fake shows that the stage work actually ran. The count is
    // read with load() because it is an atomic.
    EXPECT_GT(context.log.divideCalls.load(), 0);
}

} // namespace
