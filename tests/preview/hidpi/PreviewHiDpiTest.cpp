// The preview on a screen of device pixel ratio 2 (CTest runs this program with
// QT_SCALE_FACTOR=2, which the offscreen platform honours): the passes and pixmaps are made in
// device pixels, 1:1 puts one image pixel on one device pixel, Fit draws the pixmap pixel for
// pixel with no row or column of background across the image, and the navigator's and the batch
// strip's pictures have the device resolution.

#include "PreviewFakes.h"

#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"
#include "resources/LumivaneResources.h"
#include "window/MultipleThumbnailsWidget.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace previewfake;

namespace {

constexpr double kRatio = 2.0;

// The threaded adapter: reads and display conversions run on the pool, in bands of rows.
struct HiDpiFixture : ::testing::Test
{
    explicit HiDpiFixture(int w = 300, int h = 201)
        : adapter(PatternImage(PixelOrganization::RGB(), w, h)), context(&adapter)
    {
        InitLumivaneResources();
        context.UseStages({StageKind::Invert});
    }
    ~HiDpiFixture() override { context.latch.Open(); }

    void SetUp() override
    {
        ASSERT_EQ(qApp->devicePixelRatio(), kRatio) << "run with QT_SCALE_FACTOR=2 (the CTest entry sets it)";
    }

    // A shown view of 402 x 302 points (a viewport of 400 x 300 points, 800 x 600 device pixels).
    std::unique_ptr<PreviewView> MakeView(Preview& scene)
    {
        auto view = std::make_unique<PreviewView>(&adapter, &scene);
        view->resize(402, 302);
        view->show();
        return view;
    }
    // Runs the preview steps until the full pass is done; the viewport grabbed in device pixels.
    QImage PaintAfterFullPass(Preview& scene, PreviewView& view)
    {
        QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
        view.grab();
        scene.RunFilterStep1();
        scene.RunFilterStep2();
        EXPECT_TRUE(ProcessEventsUntil([&] { return done.count() > 0; }));
        const QPixmap grabbed = view.viewport()->grab();
        EXPECT_EQ(grabbed.devicePixelRatio(), kRatio);
        return grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    }

    ThreadedFakeAdapter adapter;
    FakeContext context;
};

// Tolerance of the display conversion: the fake corrector keeps the samples, Qt's blit may round.
constexpr int kTolerance = 1;

bool Near(QRgb shown, int r, int g, int b)
{
    return std::abs(qRed(shown) - r) <= kTolerance && std::abs(qGreen(shown) - g) <= kTolerance
           && std::abs(qBlue(shown) - b) <= kTolerance;
}

TEST_F(HiDpiFixture, OneToOneShowsEachImagePixelOnOneDevicePixel)
{
    Preview scene(nullptr, &adapter);
    auto view = MakeView(scene);
    view->ZoomOneToOne();
    const QImage shown = PaintAfterFullPass(scene, *view);
    ASSERT_EQ(shown.size(), QSize(800, 600));

    // The pixmap: the image's 300 x 201 pixels, marked with the screen's ratio.
    QPixmap* pixmap = scene.Renderer().GetBestPixmapAvailable(QPoint());
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->size(), QSize(300, 201));
    EXPECT_EQ(pixmap->devicePixelRatio(), kRatio);
    // Centred in the viewport's device pixels; the view maps a scene unit (an image pixel) to
    // half a point.
    const QPoint image = scene.ImagePosition();
    EXPECT_EQ(image, QPoint((800 - 300) / 2, (600 - 201) / 2));
    EXPECT_DOUBLE_EQ(view->transform().m11(), 0.5);

    // Every image pixel on exactly one device pixel: the processed (inverted) source, pixel by
    // pixel, and the background right outside the image.
    int wrong = 0;
    for (int y = 0; y < 201; ++y)
        for (int x = 0; x < 300; ++x) {
            const unsigned char* p = adapter.source->PixelAddress(x, y);
            if (!Near(shown.pixel(image + QPoint(x, y)), 255 - p[0], 255 - p[1], 255 - p[2]))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "of 60300 image pixels";
    const QRgb background = scene.BackgroundColor().rgb();
    EXPECT_EQ(shown.pixel(image + QPoint(300 + 20, 100)), background);
    EXPECT_EQ(shown.pixel(image + QPoint(150, 201 + 20)), background);
}

struct HiDpiFitFixture : HiDpiFixture
{
    HiDpiFitFixture() : HiDpiFixture(1500, 1003) {}
};

// Fit: the zoom fills the viewport's device pixels, the pixmap is drawn pixel for pixel, and no
// row or column of the image shows the background (the conversion bands meet without a gap).
TEST_F(HiDpiFitFixture, FitDrawsThePixmapPixelForPixelWithoutGaps)
{
    Preview scene(nullptr, &adapter);
    auto view = MakeView(scene);
    view->ZoomFit();
    ASSERT_TRUE(view->ZoomedToFit());
    const double zoom = scene.ZoomFactor();
    // (402 - 20) points = 764 device pixels across 1500; (302 - 25 - name) points down 1003.
    EXPECT_NEAR(zoom, std::min(764.0 / 1500, (277.0 - scene.NameSize().height()) * 2 / 1003), 1e-12);
    const QImage shown = PaintAfterFullPass(scene, *view);

    QPixmap* pixmap = scene.Renderer().GetBestPixmapAvailable(QPoint());
    ASSERT_NE(pixmap, nullptr);
    const QSize expected(static_cast<int>(std::floor(1500 * zoom + 0.5)), static_cast<int>(std::floor(1003 * zoom + 0.5)));
    EXPECT_EQ(pixmap->size(), expected);
    EXPECT_EQ(pixmap->devicePixelRatio(), kRatio);
    const QImage drawn = pixmap->toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint image = scene.ImagePosition();
    const QRgb background = scene.BackgroundColor().rgb();
    int different = 0, backgroundInside = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb s = shown.pixel(image + QPoint(x, y));
            const QRgb d = drawn.pixel(x, y);
            if (!Near(s, qRed(d), qGreen(d), qBlue(d)))
                ++different;
            if (s == background)
                ++backgroundInside;
        }
    EXPECT_EQ(different, 0) << "of " << drawn.width() * drawn.height() << " pixels";
    EXPECT_EQ(backgroundInside, 0);
}

// The low-resolution pass renders as many pixels as at ratio 1 (a sixth of the device pixels
// across), the full pass the device pixels; the low pass's picture still covers the image's place
// in device pixels, so nothing moves or changes size when the full pass replaces it.
TEST_F(HiDpiFitFixture, LowPassKeepsTheScaleOnePixelCountFullPassHasDevicePixels)
{
    Preview scene(nullptr, &adapter);
    auto view = MakeView(scene);
    view->ZoomFit();
    PaintAfterFullPass(scene, *view);
    TileRenderer& renderer = scene.Renderer();
    ASSERT_TRUE(renderer.Progressive());
    PreviewTile& low = renderer.LowResTile();
    PreviewTile& full = renderer.FullResTile();
    const IntRect preview = full.PreviewRect(); // the image at the zoom, in device pixels
    EXPECT_EQ(full.TargetRect(), preview);
    EXPECT_EQ(low.PreviewRect(), preview);
    // At ratio 1 the same view (preview / 2 in points) gives a low pass of a third of it.
    EXPECT_EQ(low.TargetRect(), IntRect(0, 0, preview.Width() / 6, preview.Height() / 6));
    EXPECT_LE(low.TargetRect().Width() * low.TargetRect().Height(),
              (preview.Width() / 2 / 3) * (preview.Height() / 2 / 3));
    ASSERT_TRUE(low.ProcessedImage());
    EXPECT_LE(low.ProcessedImage()->Width(), preview.Width() / 6 + 2);

    QPixmap* lowPixmap = low.GetProcessedPixmap(QPoint());
    QPixmap* fullPixmap = full.GetProcessedPixmap(QPoint());
    ASSERT_NE(lowPixmap, nullptr);
    ASSERT_NE(fullPixmap, nullptr);
    EXPECT_EQ(lowPixmap->size(), fullPixmap->size());
    EXPECT_EQ(lowPixmap->devicePixelRatio(), kRatio);
    EXPECT_EQ(renderer.PixmapShift(lowPixmap), QPoint());
    EXPECT_EQ(renderer.PixmapShift(fullPixmap), QPoint());
    // The low pass's picture covers all its device pixels with the image, only coarser: its mean
    // colour over every band of 64 rows matches the full pass's (rows left unwritten would not).
    const QImage lowImage = lowPixmap->toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fullImage = fullPixmap->toImage().convertToFormat(QImage::Format_RGB32);
    for (int top = 0; top + 64 <= fullImage.height(); top += 64) {
        double lowSum[3] = {}, fullSum[3] = {};
        for (int y = top; y < top + 64; ++y)
            for (int x = 0; x < fullImage.width(); ++x) {
                const QRgb l = lowImage.pixel(x, y), f = fullImage.pixel(x, y);
                lowSum[0] += qRed(l), lowSum[1] += qGreen(l), lowSum[2] += qBlue(l);
                fullSum[0] += qRed(f), fullSum[1] += qGreen(f), fullSum[2] += qBlue(f);
            }
        const double n = 64.0 * fullImage.width();
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(lowSum[c] / n, fullSum[c] / n, 6.0) << "rows " << top << ".." << top + 63 << ", channel " << c;
    }
}

// The navigator reads and shows its picture at the device resolution; the image's place stays in
// points.
TEST_F(HiDpiFixture, NavigatorPictureHasTheDeviceResolution)
{
    ThumbnailWidget nav(&adapter, 200);
    nav.setFrameStyle(QFrame::NoFrame);
    nav.SetMessageBoxesEnabled(false);
    nav.resize(200, 150);
    nav.NewImage();
    ASSERT_NE(nav.DisplayedImage(), nullptr);
    EXPECT_EQ(nav.DisplayedImage()->size(), QSize(400, 300));
    EXPECT_EQ(nav.DisplayedImage()->devicePixelRatio(), kRatio);
    // 300 x 201 fitted into 400 x 300 device pixels: 300 x 201 (never enlarged), centred.
    EXPECT_EQ(nav.ImageRect(), QRect(25, 25, 150, 101));
}

// The batch strip makes its pictures for the icons' side in device pixels (with its 1.2 margin),
// so that an icon of 100 points shows 200 device pixels of picture, not an enlarged 120.
TEST(HiDpiBatchStrip, PicturesHaveTheDeviceResolution)
{
    MultipleThumbnailsWidget strip(nullptr, 75, 0.0f, Qt::Horizontal, false, 0.0f, false, 1);
    strip.resize(300, 102);
    strip.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(strip.iconSize(), QSize(100, 100));
    EXPECT_EQ(strip.m_maximumItemSize, 240);
}

} // namespace
