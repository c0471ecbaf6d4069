// What a preview tile reads and where: a scroll reads only the newly exposed strip, a stage that
// wants more than is held gets only the missing frame, and with an adapter that allows it the
// reads, the stages and the display conversions all run off the GUI thread, with the pixels of
// the GUI-thread path.

#include "PreviewFakes.h"

#include "imaging/qt/SettingsKeys.h"
#include "preview/Preview.h"
#include "preview/PreviewTile.h"
#include "preview/PreviewView.h"
#include "preview/TileRenderer.h"
#include "resources/LumivaneResources.h"

#include <QImage>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace previewfake;

namespace {

// A 1:1 view of w x h pixels whose top-left corner is (x, y) in the image.
void ShowAt(PreviewTile& tile, int x, int y, int w, int h, const Vector2<int>& image)
{
    const QRectF area(x, y, w, h);
    tile.SetGeometryParameters(area, area, image, 1.0);
}

bool RunPass(PreviewTile& tile)
{
    tile.LoadImageIfNeeded();
    if (!tile.StartProcessing())
        return false;
    return ProcessEventsUntil([&] { return !tile.isRunning(); });
}

std::vector<IntRect> ReadRects(const FakeAdapter& adapter)
{
    std::vector<IntRect> rects;
    for (const ReadCall& call : adapter.reads)
        rects.push_back(call.rect);
    return rects;
}

long Area(const std::vector<IntRect>& rects)
{
    long a = 0;
    for (const IntRect& r : rects)
        a += long(r.Width()) * r.Height();
    return a;
}

QImage Shown(const QPixmap* pixmap) { return pixmap ? pixmap->toImage().convertToFormat(QImage::Format_RGB32) : QImage(); }

struct SourceFixture : ::testing::Test
{
    SourceFixture() : adapter(PatternImage(PixelOrganization::RGB(), 600, 400)), context(&adapter)
    {
        context.UseStages({StageKind::Invert}); // wants 2 pixels around its output
    }

    FakeAdapter adapter;
    FakeContext context;
    const Vector2<int> size{600, 400};
};

// A counting adapter: after a first pass, moving the view reads exactly the part of the new
// source rectangle that was not held; the processed image is still the inverted source.
TEST_F(SourceFixture, ScrollReadsOnlyTheExposedArea)
{
    struct Case
    {
        int dx, dy;
        const char* why;
    } cases[] = {
        {30, 0, "right"},  {-17, 0, "left"}, {0, 25, "down"},
        {0, -9, "up"},     {12, 14, "diagonal: an L of two strips"},
        {5, 0, "within the margin of held pixels: nothing to read"},
        {400, 0, "far: nothing in common, the new area"},
    };
    for (const Case& c : cases) {
        PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
        ShowAt(tile, 150, 120, 200, 100, size);
        ASSERT_TRUE(RunPass(tile)) << c.why;
        const IntRect before = tile.SourceImage()->Rect();
        adapter.reads.clear();

        const int x = std::clamp(150 + c.dx, 0, 400);
        ShowAt(tile, x, 120 + c.dy, 200, 100, size);
        ASSERT_TRUE(RunPass(tile)) << c.why;
        const IntRect after = tile.SourceImage()->Rect();
        const std::vector<IntRect> reads = ReadRects(adapter);

        const IntRect kept = before.Intersection(after);
        EXPECT_EQ(Area(reads), long(after.Width()) * after.Height() - long(kept.Width()) * kept.Height()) << c.why;
        for (const IntRect& r : reads) {
            EXPECT_TRUE(r.EnclosedBy(after)) << c.why;
            EXPECT_TRUE(r.Intersection(before).IsEmpty()) << c.why << ": a held pixel read again";
        }
        if (c.dx == 5)
            EXPECT_TRUE(reads.empty()) << c.why;
        if (c.dx == 30)
            EXPECT_EQ(reads, std::vector<IntRect>{IntRect(before.right, after.top, after.right, after.bottom)});

        // Held and read pixels join: the source is the image, the pass its inverse.
        const Image<unsigned char>& source = *tile.SourceImage();
        const Image<unsigned char>& processed = *tile.ProcessedImage();
        for (const IntRect& r : {after, processed.Rect()})
            for (Vector2<int> p : {Vector2<int>(r.left, r.top), Vector2<int>(r.right - 1, r.bottom - 1),
                                   Vector2<int>((r.left + r.right) / 2, (r.top + r.bottom) / 2)})
                for (int ch = 0; ch < 3; ++ch) {
                    const int v = adapter.source->PixelAddress(p.x, p.y)[ch];
                    EXPECT_EQ(source.PixelAddress(p.x, p.y)[ch], v) << c.why;
                    if (processed.Rect().Contains(p))
                        EXPECT_EQ(processed.PixelAddress(p.x, p.y)[ch], 255 - v) << c.why;
                }
    }
}

// What is held serves only the same image at the same pass size.
TEST_F(SourceFixture, HeldPixelsServeOnlyTheSameImageAndScale)
{
    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    ShowAt(tile, 150, 120, 200, 100, size);
    ASSERT_TRUE(RunPass(tile));
    const IntRect held = tile.SourceImage()->Rect();

    struct Case
    {
        std::function<void()> change;
        const char* why;
    } cases[] = {
        {[&] { ++adapter.currentFile; }, "another current image"},
        {[&] { tile.DropHeldSource(); }, "dropped (new pixels of the same image)"},
        {[&] {
             ShowAt(tile, 150, 120, 200, 100, Vector2<int>(300, 200));
             RunPass(tile);
         },
         "another pass size"},
    };
    for (const Case& c : cases) {
        ShowAt(tile, 150, 120, 200, 100, size);
        ASSERT_TRUE(RunPass(tile));
        c.change();
        ShowAt(tile, 150, 120, 200, 100, size);
        adapter.reads.clear();
        ASSERT_TRUE(RunPass(tile)) << c.why;
        EXPECT_EQ(ReadRects(adapter), std::vector<IntRect>{held}) << c.why << ": read whole again";
    }
}

struct ThreadFixture : ::testing::Test
{
    ThreadFixture() : adapter(PatternImage(PixelOrganization::RGB(), 600, 400)), context(&adapter)
    {
        InitLumivaneResources();
        context.UseStages({StageKind::Invert, StageKind::Invert});
        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        settings.beginGroup(QStringLiteral("ToyPreview"));
        settings.setValue(QLatin1String(USE_PROGRESSIVE_PREVIEW_STR), true);
    }

    ThreadedFakeAdapter adapter;
    FakeContext context;
};

// The live preview through the scene and the view, at fit, at 1:1 and scrolled: every read,
// every stage task and every display conversion ran on a pool thread, none on the GUI thread,
// and the passes still arrive low first, then full.
TEST_F(ThreadFixture, NoReadRenderOrDisplayConversionOnTheGuiThread)
{
    Preview scene(nullptr, &adapter);
    PreviewView view(&adapter, &scene);
    view.resize(320, 240);
    view.show();
    std::vector<QString> passes;
    QObject::connect(&scene.Renderer().LowResTile(), &PreviewTile::processDone, [&] { passes.push_back("low"); });
    QObject::connect(&scene.Renderer().FullResTile(), &PreviewTile::processDone, [&] { passes.push_back("full"); });
    const auto runPasses = [&] {
        view.viewport()->grab(); // the geometry step
        passes.clear();
        QSignalSpy completed(&scene, &Preview::PreviewProcessingDone);
        scene.abortRendering();
        scene.RunFilterStep1();
        scene.RunFilterStep2();
        EXPECT_TRUE(ProcessEventsUntil([&] { return completed.count() > 0; }));
        view.viewport()->grab(); // paints what arrived
    };

    view.setZoomLevel(0.5);
    runPasses();
    EXPECT_EQ(passes, (std::vector<QString>{"low", "full"}));
    view.setZoomLevel(1.0);
    view.centerOn(300, 200);
    runPasses();
    EXPECT_EQ(passes, (std::vector<QString>{"low", "full"}));
    const size_t readsBeforeScroll = adapter.calls->reads.size();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() + 40);
    runPasses();

    EXPECT_GT(adapter.calls->reads.size(), readsBeforeScroll);
    EXPECT_GT(adapter.calls->corrections.load(), 0);
    EXPECT_GT(adapter.calls->offGuiThread.load(), 0);
    EXPECT_EQ(adapter.calls->onGuiThread.load(), 0) << "a read or conversion ran on the GUI thread";
    EXPECT_EQ(adapter.guiReads, 0);
    EXPECT_EQ(adapter.guiCorrections, 0);
    EXPECT_GT(context.log.divideCalls.load(), 0);
    EXPECT_EQ(context.log.tasksOnGuiThread.load(), 0);
}

// The pool path gives the GUI-thread path's pixmaps, pixel for pixel: source and processed, for
// each display path (3 bytes corrected in place, 4-byte display pixels), both tiles.
TEST(PreviewSourceParity, PoolPixmapsEqualGuiThreadPixmaps)
{
    struct Case
    {
        PixelOrganization organization;
        double reduction;
    } cases[] = {
        {PixelOrganization::RGB(), 1.0},
        {PixelOrganization::RGB(), 3.0},
        {PixelOrganization::RGBA(), 1.0},
        {PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false), 3.0},
    };
    for (const Case& c : cases) {
        const auto image = PatternImage(c.organization, 240, 160);
        const auto render = [&](FakeAdapter& adapter, bool pool) {
            FakeContext context(&adapter);
            context.UseStages({StageKind::Invert});
            PreviewTile tile(c.reduction, c.reduction > 1 ? TWImageUtils::Tent : TWImageUtils::NearestNeighborShift);
            const double zoom = 0.75;
            const Vector2<int> p = PreviewTile::CalculatePreviewSize(zoom);
            tile.SetGeometryParameters(QRectF(0, 0, 240, 160), QRectF(0, 0, p.x, p.y), p, zoom);
            EXPECT_TRUE(RunPass(tile));
            QImage source = Shown(tile.GetUnprocessedPixmap(QPoint()));
            if (pool) {
                // Converted on the pool: delivered by a signal.
                EXPECT_TRUE(ProcessEventsUntil([&] { return !tile.GetUnprocessedPixmap(QPoint())->isNull(); }));
                QCoreApplication::processEvents();
                source = Shown(tile.GetUnprocessedPixmap(QPoint()));
                EXPECT_EQ(tile.PixmapShift(tile.GetUnprocessedPixmap(QPoint())), QPoint());
            }
            return std::make_pair(source, Shown(tile.GetProcessedPixmap(QPoint())));
        };
        FakeAdapter gui(image);
        ThreadedFakeAdapter pool(image);
        const auto expected = render(gui, false);
        const auto got = render(pool, true);
        ASSERT_FALSE(expected.first.isNull());
        ASSERT_FALSE(expected.second.isNull());
        EXPECT_EQ(got.first, expected.first) << c.organization.colorChannels << " " << c.reduction;
        EXPECT_EQ(got.second, expected.second) << c.organization.colorChannels << " " << c.reduction;
        EXPECT_EQ(pool.guiReads + pool.guiCorrections, 0);
    }
}

// While a scrolled view's source is read on the pool, the tile shows its last pixmap where it
// belongs: shifted by the scroll.
TEST_F(ThreadFixture, LastPixmapIsShiftedByTheScrollUntilTheNewOneArrives)
{
    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    QSignalSpy ready(&tile, &PreviewTile::pixmapReady);
    ShowAt(tile, 100, 100, 200, 100, Vector2<int>(600, 400));
    ASSERT_TRUE(RunPass(tile));
    tile.GetUnprocessedPixmap(QPoint());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tile.GetUnprocessedPixmap(QPoint())->isNull(); }));
    const QPixmap* shown = tile.GetUnprocessedPixmap(QPoint());
    EXPECT_EQ(tile.PixmapShift(shown), QPoint());

    ShowAt(tile, 130, 90, 200, 100, Vector2<int>(600, 400)); // scrolled right and up
    tile.LoadImageIfNeeded();
    const QPixmap* meanwhile = tile.GetUnprocessedPixmap(QPoint());
    ASSERT_FALSE(meanwhile->isNull());
    EXPECT_EQ(tile.PixmapShift(meanwhile), QPoint(-30, 10));

    ASSERT_TRUE(ProcessEventsUntil([&] {
        const QPixmap* p = tile.GetUnprocessedPixmap(QPoint());
        return tile.PixmapShift(p) == QPoint() && !p->isNull();
    }));
    const QImage now = Shown(tile.GetUnprocessedPixmap(QPoint()));
    const unsigned char* expected = adapter.source->PixelAddress(130 + 5, 90 + 7);
    EXPECT_EQ(qRed(now.pixel(5, 7)), expected[0]);
    EXPECT_EQ(qGreen(now.pixel(5, 7)), expected[1]);
    EXPECT_EQ(qBlue(now.pixel(5, 7)), expected[2]);
}

} // namespace
