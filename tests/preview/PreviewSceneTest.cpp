// The preview scene: zoom rules, what a paint draws (split view, shadow, name, progress bar), the
// visible rectangle it reports, the background setting, and the failure guard (one queued box,
// nothing painted again until something changed).

#include "PreviewFakes.h"

#include "imaging/qt/SettingsKeys.h"
#include "filter/UIUsage.h"
#include "preview/Preview.h"
#include "preview/PreviewBackground.h"
#include "preview/PreviewView.h"
#include "resources/LumivaneResources.h"

#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace previewfake;

namespace {

// Each test gets a 300 × 201 pattern image and one Invert stage, so a processed pixel is 255 minus
// its source sample. The split test relies on the image's odd height.
struct SceneFixture : ::testing::Test
{
    explicit SceneFixture(int w = 300, int h = 201)
        : adapter(PatternImage(PixelOrganization::RGB(), w, h)), context(&adapter)
    {
        // Resources are initialised before any test body builds a preview.
        InitLumivaneResources();
        context.UseStages({StageKind::Invert});
    }
    // Opens the latch before the members are destroyed, so tasks still held by a Latched stage can
    // return before the context and its latch go away.
    ~SceneFixture() override { context.latch.Open(); }

    // A shown view of 402 x 302 (a 400 x 300 viewport) at zoom 1 over the scene.
    std::unique_ptr<PreviewView> MakeView(Preview& scene)
    {
        auto view = std::make_unique<PreviewView>(&adapter, &scene);
        view->resize(402, 302);
        // Shown so that it paints; the filter steps wait for a first paint, as
        // StepsWaitForTheFirstPaintAndPaintsNeverWaitForAPass checks.
        view->show();
        view->setZoomLevel(1.0);
        return view;
    }
    // Runs the preview steps until the full pass is done, then paints the view.
    QImage PaintAfterFullPass(Preview& scene, PreviewView& view)
    {
        // The spy is connected before the steps run, so a quick pass cannot signal unseen. The
        // grab paints once first because the steps wait for a first paint.
        QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
        view.grab();
        scene.RunFilterStep1();
        scene.RunFilterStep2();
        EXPECT_TRUE(ProcessEventsUntil([&] { return done.count() > 0; }));
        // The viewport is grabbed after the pass ends and converted to RGB32 so its pixels compare
        // channel by channel.
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    FakeAdapter adapter;
    FakeContext context;
};

// image is the viewport position of the image's top left and at is a layer pixel; each channel may
// differ from the source by 1.
bool IsSource(const FakeAdapter& adapter, const QImage& shown, QPoint image, QPoint at)
{
    const unsigned char* p = adapter.source->PixelAddress(at.x(), at.y());
    const QRgb c = shown.pixel(image + at);
    return std::abs(qRed(c) - p[0]) <= 1 && std::abs(qGreen(c) - p[1]) <= 1 && std::abs(qBlue(c) - p[2]) <= 1;
}

// Expects the Invert stage's output within 1 per channel: a source pixel (10, 20, 30) must show as
// (245, 235, 225).
bool IsProcessed(const FakeAdapter& adapter, const QImage& shown, QPoint image, QPoint at)
{
    const unsigned char* p = adapter.source->PixelAddress(at.x(), at.y());
    const QRgb c = shown.pixel(image + at);
    return std::abs(qRed(c) - (255 - p[0])) <= 1 && std::abs(qGreen(c) - (255 - p[1])) <= 1 &&
           std::abs(qBlue(c) - (255 - p[2])) <= 1;
}

// A zoom is held to the range 0.01 to 32 and raised so the image's smaller side spans at least 3
// pixels. That gives 3 / 200 = 0.015 for a 300 × 200 image and 3 / 2 = 1.5 for a 2-pixel-wide one.
// With no image only the clamp applies.
TEST(PreviewSceneZoom, ClampAndThreePixelRule)
{
    struct Case
    {
        int w, h;
        double start, zoom, expected;
        const char* why;
    } cases[] = {
        {1000, 800, 1.0, 100.0, 32.0, "upper clamp"},
        {1000, 800, 1.0, 0.0, 0.01, "lower clamp"},
        {300, 200, 1.0, 0.0, 0.015, "raised to 3 / height"},
        {2, 500, 0.5, 1.0, 1.5, "a 2-pixel-wide image stays 3 pixels wide"},
        {0, 0, 1.0, 0.0, 0.01, "no image: no 3 / 0"},
        {0, 0, 1.0, 100.0, 32.0, "no image: clamped"},
    };
    for (const Case& c : cases) {
        // The image is at least 1 × 1; setting files to 0 then hides it, giving an empty layer.
        FakeAdapter adapter(PatternImage(PixelOrganization::RGB(), std::max(c.w, 1), std::max(c.h, 1)));
        if (c.w == 0)
            adapter.files = 0;
        FakeContext context(&adapter);
        Preview scene(nullptr, &adapter);
        // The start zoom is set before the spy exists, so only the tested change is counted.
        scene.setZoomFactor(c.start);
        QSignalSpy zoomed(&scene, &Preview::CurrentZoomChanged);
        EXPECT_TRUE(scene.setZoomFactor(c.zoom)) << c.why;
        EXPECT_DOUBLE_EQ(scene.ZoomFactor(), c.expected) << c.why;
        ASSERT_EQ(zoomed.count(), 1) << c.why;
        EXPECT_DOUBLE_EQ(zoomed[0][0].toDouble(), c.expected);
        // Setting the zoom the scene already has returns false and emits nothing.
        EXPECT_FALSE(scene.setZoomFactor(c.expected)) << "unchanged: " << c.why;
        EXPECT_EQ(zoomed.count(), 1);
    }
}

TEST_F(SceneFixture, SplitModesShowTheSourceInTheirHalf)
{
    Preview scene(nullptr, &adapter);
    auto view = MakeView(scene);
    // The viewport is 400 × 300, so the 300 × 201 image sits at ((400 − 300) / 2, (300 − 201) / 2)
    // = (50, 49).
    const int W = 300, H = 201;
    struct Case
    {
        Preview::SPLITMODE mode;
        QPoint source, processed;
    } cases[] = {
        {Preview::HORIZONTAL, {150, 40}, {150, 160}},
        {Preview::VERTICAL, {40, 100}, {260, 100}},
        {Preview::HORIZONTAL_BA, {150, H - 1}, {150, 40}},
        {Preview::VERTICAL_BA, {260, 100}, {40, 100}},
        {Preview::NO_SPLIT, {-1, -1}, {40, 40}},
    };
    for (const Case& c : cases) {
        scene.setSplitMode(c.mode);
        const QImage shown = PaintAfterFullPass(scene, *view);
        const QPoint image = scene.ImagePosition();
        EXPECT_EQ(image, QPoint((400 - W) / 2, (300 - H) / 2));
        // NO_SPLIT has no source half, which its case marks with x = -1.
        if (c.source.x() >= 0) {
            EXPECT_TRUE(IsSource(adapter, shown, image, c.source)) << c.mode;
        }
        EXPECT_TRUE(IsProcessed(adapter, shown, image, c.processed)) << c.mode;
    }
    // HORIZONTAL_BA with an odd height: the source part has H - H/2 rows (101), the gray line
    // lies on its first row, and the row above it is processed.
    scene.setSplitMode(Preview::HORIZONTAL_BA);
    const QImage shown = PaintAfterFullPass(scene, *view);
    const QPoint image = scene.ImagePosition();
    // H / 2 = 100, so the gray line is on row 100, row 99 above it is processed, and rows 101 to
    // 200 show the source.
    EXPECT_EQ(shown.pixel(image + QPoint(10, H / 2)), QColor(Qt::gray).rgb());
    EXPECT_TRUE(IsProcessed(adapter, shown, image, QPoint(10, H / 2 - 1)));
    EXPECT_TRUE(IsSource(adapter, shown, image, QPoint(10, H / 2 + 1)));
    EXPECT_TRUE(IsSource(adapter, shown, image, QPoint(10, H - 1)));
}

// The background is painted around an opaque image, not under it: the image's pixels and the
// background beside it, above and below are each what they should be.
TEST_F(SceneFixture, BackgroundAroundTheImage)
{
    Preview scene(nullptr, &adapter);
    auto view = MakeView(scene);
    // At zoom 0.5 the image shows at about 150 × 100, leaving a margin on every side of the 400 ×
    // 300 viewport.
    view->setZoomLevel(0.5);
    const QImage shown = PaintAfterFullPass(scene, *view);
    const QPoint image = scene.ImagePosition();
    // A margin of more than 20 pixels keeps the probes 15 pixels outside the image inside the
    // background.
    ASSERT_GT(image.x(), 20);
    ASSERT_GT(image.y(), 20);
    const QRgb background = scene.BackgroundColor().rgb();
    // The two viewport corners, and the points 15 pixels left of, above and below the 100-row-high
    // image, must all show the background colour.
    for (QPoint p : {QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1), QPoint(image.x() - 15, image.y() + 40),
                     QPoint(image.x() + 60, image.y() - 15), QPoint(image.x() + 60, image.y() + 100 + 15)})
        EXPECT_EQ(shown.pixel(p), background) << p.x() << "," << p.y();
    // The image centre, (75, 50) of the half-size image, must differ from the background and be
    // fully opaque.
    const QRgb inside = shown.pixel(image + QPoint(75, 50));
    EXPECT_NE(inside, background);
    EXPECT_EQ(qAlpha(inside), 255);
}

TEST_F(SceneFixture, ShadowLiesOutsideTheImage)
{
    Preview scene(nullptr, &adapter);
    // A transparent canvas makes every alpha value come from the shadow of the 30 × 30 image at
    // (20, 20), whose pixels run from 20 to 49 on both axes.
    QImage canvas(80, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    scene.paintShadow(&painter, 20, 20, 30, 30);
    painter.end();
    int inside = 0, nearMax = 0, far = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const int a = qAlpha(canvas.pixel(x, y));
            const bool in = x >= 20 && x < 50 && y >= 20 && y < 50;
            // distance is how far a pixel lies outside the nearest edge, taking the larger axis.
            // For example, (17, 30) gives max(3, −32, −10, −19) = 3, so it counts as near.
            const int distance = std::max({20 - x, x - 49, 20 - y, y - 49});
            if (in)
                inside = std::max(inside, a);
            else if (distance <= 3)
                nearMax = std::max(nearMax, a);
            else if (distance > 8)
                far = std::max(far, a);
        }
    // Nothing may lie under the image. Within 3 pixels there must be a faint rim, with alpha above
    // 10 and below 64, and nothing beyond 8 pixels.
    EXPECT_EQ(inside, 0);
    EXPECT_GT(nearMax, 10);
    EXPECT_LT(nearMax, 64);
    EXPECT_EQ(far, 0) << "a rim of a few pixels";
}

// The edges are drawn as whole strips, remembered per size: along each edge every row (column)
// of the rim is the same, and a scene that painted another size first paints a size as a fresh
// scene does.
TEST_F(SceneFixture, ShadowEdgesAreEvenAndFollowTheSize)
{
    // Paints the shadow of a w × h image at (20, 20) on an opaque canvas, so the result shows the
    // rim blended onto the fill.
    const auto paint = [](Preview& scene, int w, int h) {
        QImage canvas(120, 120, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(200, 180, 160));
        QPainter painter(&canvas);
        scene.paintShadow(&painter, 20, 20, w, h);
        painter.end();
        return canvas;
    };
    Preview used(nullptr, &adapter);
    // The used scene paints a 30 × 30 shadow first. Its 70 × 50 shadow must still equal a fresh
    // scene's, so strips remembered for one size must not leak into another.
    paint(used, 30, 30);
    const QImage shown = paint(used, 70, 50);
    Preview fresh(nullptr, &adapter);
    EXPECT_EQ(shown, paint(fresh, 70, 50));
    // For a 70 × 50 image at (20, 20) the edges lie at x = 20 and 89 and at y = 20 and 69. Up to
    // 12 pixels out, every pixel along an edge must equal the one level with the edge's first row
    // or column.
    for (int d = 1; d <= 12; ++d) {
        for (int y = 21; y < 70; ++y) {
            EXPECT_EQ(shown.pixel(20 - d, y), shown.pixel(20 - d, 20)) << "left, " << d << " out, row " << y;
            EXPECT_EQ(shown.pixel(89 + d, y), shown.pixel(89 + d, 20)) << "right, " << d << " out, row " << y;
        }
        for (int x = 21; x < 90; ++x) {
            EXPECT_EQ(shown.pixel(x, 20 - d), shown.pixel(20, 20 - d)) << "top, " << d << " out, column " << x;
            EXPECT_EQ(shown.pixel(x, 69 + d), shown.pixel(20, 69 + d)) << "bottom, " << d << " out, column " << x;
        }
    }
    // A pixel just outside differs from one 15 pixels out, so a rim exists, and the image's own
    // area keeps the fill.
    EXPECT_NE(shown.pixel(19, 40), shown.pixel(5, 40)) << "a rim is drawn";
    EXPECT_EQ(shown.pixel(40, 40), QColor(200, 180, 160).rgb()) << "nothing inside";
}

TEST(PreviewScenePainting, NamePenAndProgressBar)
{
    // Pen colours for two backgrounds, pinned as values.
    EXPECT_EQ(Preview::NamePenColor(QColor(140, 140, 140)), QColor(9, 9, 9));
    EXPECT_EQ(Preview::NamePenColor(QColor(0, 255, 128)), QColor(102, 101, 0));

    // Pinned geometry for a 1000 × 500 view, and below for one under 100 pixels high, where the
    // test's message expects t to be 2.
    const Preview::ProgressBarGeometry big = Preview::ProgressBar(QSize(1000, 500));
    EXPECT_EQ(big.x, 400);
    EXPECT_EQ(big.y, 450);
    EXPECT_EQ(big.w, 200);
    EXPECT_EQ(big.t, 10);
    EXPECT_EQ(big.r, 3);
    const Preview::ProgressBarGeometry small = Preview::ProgressBar(QSize(300, 99));
    EXPECT_EQ(small.t, 2) << "under 100 px: 2 px";
    EXPECT_EQ(small.r, 0);
}

TEST_F(SceneFixture, VisibleRectangleIsReportedInLayerPixels)
{
    // A 150 × 100 output for a 300 × 201 layer means a reported rectangle is scaled back by 300 /
    // 150 = 2 across and 201 / 100 = 2.01 down.
    context.outputSize = Vector2<int>(150, 100); // layer 300 x 201
    Preview scene(nullptr, &adapter);
    auto view = std::make_unique<PreviewView>(&adapter, &scene);
    // A 102 × 82 view is smaller than the scene, so centring on (75, 50), the scene's middle,
    // scrolls it and the left edge lies above 0.
    view->resize(102, 82);
    view->show();
    view->setZoomLevel(1.0);
    view->centerOn(75, 50);
    QSignalSpy visible(&scene, &Preview::CurrentRectangleChanged);
    view->grab();
    ASSERT_GE(visible.count(), 1);
    const QRectF r = visible.last()[0].toRectF();
    // The reference is the part of the scene the viewport covers, clipped to the scene, with 2
    // layer pixels of tolerance.
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect().intersected(scene.sceneRect());
    EXPECT_NEAR(r.x(), shown.x() * 2.0, 2.0);
    EXPECT_NEAR(r.y(), shown.y() * 2.01, 2.0);
    EXPECT_NEAR(r.width(), shown.width() * 2.0, 2.0);
    EXPECT_NEAR(r.height(), shown.height() * 2.01, 2.0);
    EXPECT_GT(r.x(), 0.0) << "scrolled into the middle";
    // A second paint without a geometry change must emit nothing more.
    const int before = visible.count();
    view->grab();
    EXPECT_EQ(visible.count(), before) << "only a paint after a geometry change reports";
}

TEST_F(SceneFixture, BackgroundColourSurvivesARestart)
{
    {
        Preview scene(nullptr, &adapter);
        // (140, 140, 140) is the colour when none is stored.
        EXPECT_EQ(scene.BackgroundColor(), QColor(140, 140, 140));
        scene.setBackgroundColor(QColor(10, 20, 30));
    }
    // The first scene is gone before the setting is read, so the check holds whether the colour is
    // stored on change or on destruction.
    QSettings settings;
    // Stored as a #rrggbb name, so 10, 20, 30 is #0a141e.
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/PreviewBackground")).toString(), "#0a141e");
    Preview restarted(nullptr, &adapter);
    EXPECT_EQ(restarted.BackgroundColor(), QColor(10, 20, 30));
    // Removed so that later tests start from the default.
    settings.remove(QStringLiteral("FilterDialog/PreviewBackground"));
}

// A failed paint sets the error state and opens one box, later, outside the paint; further paints
// with unchanged parameters draw nothing; a parameter change or a scroll paints again.
TEST_F(SceneFixture, FailureGuardShowsOneQueuedBox)
{
    Preview scene(nullptr, &adapter);
    std::vector<QString> boxes;
    bool openedDuringPaint = false;
    // The display records whether it was called during a paint and keeps each box's text. It then
    // reports a second failure as if raised while the box is open, and boxes must stay at one.
    scene.SetErrorDisplay([&](const QString& title, const QString& text) {
        openedDuringPaint = openedDuringPaint || scene.IsPainting();
        boxes.push_back(title + "|" + text);
        // A second failure while the box is open shows no second box.
        scene.showError(PreviewErrorException(TWResult_Failure));
    });
    // Baseline of the usage counter; one shown box must add exactly 1.
    const int counted = _UIUsage.value(QStringLiteral("PreviewErrorDisplayed"));
    auto view = MakeView(scene);
    // The next read returns out of memory, so the first paint fails.
    adapter.scriptedReads = {TWResult_OutOfMemory};
    view->grab();
    EXPECT_TRUE(scene.ErrorState());
    EXPECT_TRUE(boxes.empty()) << "never inside the paint";
    // The box is queued, so it opens only when events are handled after the paint.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(openedDuringPaint);
    EXPECT_EQ(boxes[0], "Lumivane|The filter ran out of available memory while rendering the preview image.");
    EXPECT_EQ(_UIUsage.value(QStringLiteral("PreviewErrorDisplayed")), counted + 1);

    // With the error state set and nothing changed, a paint must read no pixels and open no box.
    const size_t reads = adapter.reads.size();
    view->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(adapter.reads.size(), reads) << "unchanged parameters: nothing painted";
    EXPECT_EQ(boxes.size(), 1u);
    // The viewport paints all its pixels itself: in the error state its background brush, as its
    // own fill would have shown, not what its buffer held.
    const QImage blank = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb base = view->viewport()->palette().brush(view->viewport()->backgroundRole()).color().rgb();
    EXPECT_EQ(blank.pixel(0, 0), base);
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() / 2), base);
    EXPECT_EQ(blank.pixel(blank.width() - 1, blank.height() - 1), base);

    // A changed parameter clears the guard, so the next paint reads again.
    context.parameters.SetParameter(1234, 5);
    view->grab();
    EXPECT_GT(adapter.reads.size(), reads) << "a parameter change paints again";
    EXPECT_FALSE(scene.ErrorState());

    // Only out of memory and preview errors set the error state in a paint; others are dropped.
    adapter.scriptedReads = {TWResult_OutOfMemory};
    scene.Renderer().SetGeometryParameters(QRectF(), QRectF(), Vector2<int>(1, 1), 1.0); // sources stale again
    scene.Renderer().DropHeldSources(); // and read again, not taken from the pixels the tiles keep
    scene.SetGeometryChanged();
    view->grab();
    ASSERT_TRUE(scene.ErrorState());
    // The read count after the second failure, so the scroll below can be shown to read again.
    const size_t afterSecond = adapter.reads.size();
    view->centerOn(0, 0);
    scene.SetGeometryChanged(); // a scroll sets it through scrollContentsBy
    view->grab();
    EXPECT_GT(adapter.reads.size(), afterSecond) << "a scroll paints again";
    // Delivers any queued box now, while boxes and the scene the callback uses still exist.
    QCoreApplication::processEvents();
}

TEST_F(SceneFixture, StepsWaitForTheFirstPaintAndPaintsNeverWaitForAPass)
{
    // With a Latched stage every pass is held, so the test can watch a pass that has started but
    // cannot finish.
    context.UseStages({StageKind::Latched});
    Preview scene(nullptr, &adapter);
    auto view = std::make_unique<PreviewView>(&adapter, &scene);
    view->resize(402, 302);
    view->setZoomLevel(1.0);
    // The view is not shown yet, so nothing has painted and step 1 has no geometry to work with.
    scene.RunFilterStep1();
    EXPECT_FALSE(scene.GeometryReady());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(context.log.divideCalls.load(), 0) << "not shown, never painted: the step keeps retrying";
    view->show();
    // Showing the view lets it paint, after which the step goes on and reaches the stage's
    // DivideIntoTasks.
    ASSERT_TRUE(ProcessEventsUntil([&] { return context.log.divideCalls.load() > 0; }));
    EXPECT_TRUE(scene.GeometryReady());

    // The pass is held in its stage; painting still returns at once.
    TileRenderer& renderer = scene.Renderer();
    // Either tile running counts as the pass still going.
    const auto running = [&] { return renderer.LowResTile().isRunning() || renderer.FullResTile().isRunning(); };
    ASSERT_TRUE(running());
    // Grabbing paints the viewport while the latch is still closed; it must return an image and
    // leave the pass running.
    const QImage shown = view->viewport()->grab().toImage();
    EXPECT_FALSE(shown.isNull());
    EXPECT_FALSE(context.latch.open);
    EXPECT_TRUE(running());
    // Releases the held tasks; the fixture's destructor opens the latch as well.
    context.latch.Open();
}

} // namespace

namespace {

// Matte values 1 to 4 give solid colours, while 5 and -1 leave the caller's red brush as it was. A
// matte of 0 gives the checkerboard.
TEST(PreviewBackgroundBrush, MatteByPreference)
{
    // Every setting is written under FilterDialog, and the whole group is removed at the end.
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    struct Case
    {
        QVariant matte;
        QColor solid; // invalid: the checkerboard; the caller's red: unchanged
    } cases[] = {
        {1, QColor(Qt::black)}, {2, QColor(160, 160, 164)}, {3, QColor(Qt::white)},
        {4, QColor(0, 255, 255)}, {5, QColor(Qt::red)},     {-1, QColor(Qt::red)},
    };
    for (const Case& c : cases) {
        settings.setValue(QStringLiteral("Preview Matte"), c.matte);
        // The brush starts red, so a brush left unchanged shows as red.
        QBrush brush(Qt::red);
        CreateBackgroundBrush(brush);
        EXPECT_EQ(brush.style(), Qt::SolidPattern) << c.matte.toInt();
        EXPECT_EQ(brush.color(), c.solid) << c.matte.toInt();
    }
    settings.setValue(QStringLiteral("Preview Matte"), 0);
    settings.setValue(QStringLiteral("Preview Checkerboard Size"), 8);
    settings.setValue(QStringLiteral("Preview Checkerboard Color 2"), QStringLiteral("RGB: 10 20 30 "));
    QBrush brush;
    CreateBackgroundBrush(brush);
    const QImage tile = brush.textureImage();
    // A checkerboard size of 8 gives a 16 × 16 texture of four 8 × 8 squares. (12, 3) lies in the
    // top right square and (3, 12) in the bottom left, both in the second colour; 204 grey fills
    // the other two.
    ASSERT_EQ(tile.size(), QSize(16, 16));
    EXPECT_EQ(QColor(tile.pixel(0, 0)), QColor(204, 204, 204));
    EXPECT_EQ(QColor(tile.pixel(12, 3)), QColor(10, 20, 30)) << "top right";
    EXPECT_EQ(QColor(tile.pixel(3, 12)), QColor(10, 20, 30)) << "bottom left";
    EXPECT_EQ(QColor(tile.pixel(15, 15)), QColor(204, 204, 204));
    // An empty key removes every key of the current group, FilterDialog.
    settings.remove(QString());
}

} // namespace
