/*
 * Tests the navigator widget against a fake host whose image has one size, one pixel organisation
 * and one sample value everywhere. The fake counts reads and colour corrections and records the
 * requested read size, so each test can see how the widget sized, read and converted the image.
 * The fixture fixes the contents at 200 x 150 and then drives NewImage, setCurrentRectangle,
 * painting and mouse events. Together the tests cover the fixed three-quarters shape, centring of
 * small images, the choice of display path, read failures and out of memory, the footprint box,
 * guarded paints and drag recentring.
 */
#include "filter/IHostAdapter.h"
#include "filter/UIUsage.h"
#include "preview/OnlyOnce.h"
#include "preview/ThumbnailWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A host with one image of a given size and organisation whose pixels all have one value.
class FakeNavigatorHost : public IHostAdapter
{
public:
    // The default 800 x 600 layer fills a 200 x 150 navigator at exactly a quarter scale.
    IntRect layer{0, 0, 800, 600};
    PixelOrganization organization{PixelOrganization::kColorSpaceRGB, 3, false};
    unsigned char value = 200;
    TWResult readResult = TWResult_Success;
    int files = 1;
    int current = 0;
    int reads = 0;
    int displayCorrections = 0;
    int inPlaceCorrections = 0;
    // The size the navigator last asked the host to read at.
    Vector2<int> lastSize{0, 0};

    IntRect GetLayerArea() override { return layer; }
    void ConvertColor(ColorSpace, const short*, ColorSpace, short*) override {}
    int GetCurrentFile() override { return current; }
    FilterParametersMap GetParametersMap(int) const override { return {}; }
    QString GetFileName(int) override { return "fake.jpg"; }
    // With no files, no IDs are listed either.
    QList<int> GetAllIDs() override { return files ? QList<int>{0} : QList<int>{}; }
    int NumberOfFiles() override { return files; }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override { return organization; }
    // On success it fills every sample with value and makes the image opaque where it has opacity.
    // On any other result it leaves the image untouched and returns that result, and it fails the
    // test if the navigator does not read from the pyramid.
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid) override
    {
        ++reads;
        lastSize = size;
        EXPECT_TRUE(fromPyramid);
        if (readResult == TWResult_Success) {
            image.Fill(value, image.Rect());
            if (image.HasOpacity())
                image.SetOpacity(255, image.Rect());
        }
        return readResult;
    }
    // A null display means in-place correction, which is only counted. Otherwise each pixel is
    // written to 4 bytes at offset (y × width + x) × 4, so display must hold width × height × 4
    // bytes.
    void ColorCorrect(Image<unsigned char>* image, QPoint, unsigned char* display) override
    {
        if (!display) {
            ++inPlaceCorrections;
            return;
        }
        ++displayCorrections;
        // Blue, green, red, 255 per pixel; grey repeats its one sample.
        const int channels = image->ColorChannels();
        for (int y = image->Rect().top; y < image->Rect().bottom; ++y)
            for (int x = image->Rect().left; x < image->Rect().right; ++x) {
                const unsigned char* p = image->PixelAddress(x, y);
                unsigned char* out = display + (static_cast<size_t>(y) * image->Width() + x) * 4;
                out[0] = p[channels >= 3 ? 2 : 0];
                out[1] = p[channels >= 3 ? 1 : 0];
                out[2] = p[0];
                out[3] = 255;
            }
    }
};

// A navigator whose contents are exactly 200 x 150 pixels.
struct NavigatorFixture : ::testing::Test
{
    FakeNavigatorHost host;
    // Width 200; with the frame removed the contents are exactly 200 x 150. Message boxes are
    // turned off so that the out-of-memory test checks OutOfMemoryShown instead of waiting on a
    // dialog.
    ThumbnailWidget nav{&host, 200};
    NavigatorFixture()
    {
        nav.setFrameStyle(QFrame::NoFrame);
        nav.SetMessageBoxesEnabled(false);
    }
    QColor DisplayedAt(int x, int y) { return nav.DisplayedImage()->pixelColor(x, y); }
};

TEST(NavigatorShapeTest, HeightIsThreeQuartersRounded)
{
    // Height is width × 3 / 4 rounded: 201 gives 150.75, so 151; 150 gives 112.5, so 113; 1 gives
    // 0.75, so 1. The minimum and maximum are equal, so the size is fixed.
    const int cases[][2] = {{200, 150}, {201, 151}, {202, 152}, {150, 113}, {1, 1}};
    for (const auto& c : cases) {
        ThumbnailWidget nav(nullptr, c[0]);
        EXPECT_EQ(nav.minimumSize(), QSize(c[0], c[1])) << c[0];
        EXPECT_EQ(nav.maximumSize(), QSize(c[0], c[1])) << c[0];
    }
}

TEST_F(NavigatorFixture, SmallImageIsShownOneToOneCentredOnDarkGrey)
{
    // A 50 x 30 image fits without scaling, so it is read at 50 x 30 and centred at ((200 − 50) /
    // 2, (150 − 30) / 2) = (75, 60), with dark grey 41 around it.
    host.layer = IntRect(0, 0, 50, 30);
    nav.NewImage();
    ASSERT_TRUE(nav.HasImage());
    EXPECT_EQ(host.lastSize, Vector2<int>(50, 30));
    EXPECT_EQ(nav.ImageRect(), QRect(75, 60, 50, 30));
    EXPECT_EQ(nav.Footprint(), QRectF(75, 60, 50, 30));
    EXPECT_EQ(DisplayedAt(100, 75), QColor(200, 200, 200));
    EXPECT_EQ(DisplayedAt(75, 60), QColor(200, 200, 200));
    EXPECT_EQ(DisplayedAt(74, 60), QColor(41, 41, 41));
    EXPECT_EQ(DisplayedAt(0, 0), QColor(41, 41, 41));
}

TEST_F(NavigatorFixture, VeryWideImageKeepsAtLeastOneRow)
{
    host.layer = IntRect(0, 0, 4000, 100);
    nav.NewImage();
    // A 4000-wide image is reduced to 200, which makes 100 rows into 100 × 200 / 4000 = 5; it sits
    // at y = (150 − 5) / 2 = 72.5, truncated to 72.
    EXPECT_EQ(host.lastSize, Vector2<int>(200, 5));
    EXPECT_EQ(nav.ImageRect(), QRect(0, 72, 200, 5));
    host.layer = IntRect(0, 0, 100000, 10);
    nav.NewImage();
    // At 100000 x 10 the same scaling would give 0.02 rows, and the navigator keeps one row.
    EXPECT_EQ(nav.ImageRect().height(), 1);
}

TEST_F(NavigatorFixture, DisplayPathFollowsTheOrganisation)
{
    struct Case { PixelOrganization org; QImage::Format format; bool ownMemory; };
    // Only opaque three-channel RGB is corrected in place and shown as RGB888; an image with
    // opacity or a grey one is converted through the display buffer into ARGB32.
    const Case cases[] = {
        {{PixelOrganization::kColorSpaceRGB, 3, false}, QImage::Format_RGB888, false},  // opaque RGB: in place
        {{PixelOrganization::kColorSpaceRGB, 3, true}, QImage::Format_ARGB32, true},    // opacity
        {{PixelOrganization::kColorSpaceGray, 1, false}, QImage::Format_ARGB32, true},  // grey
    };
    for (const Case& c : cases) {
        host.organization = c.org;
        host.displayCorrections = host.inPlaceCorrections = 0;
        nav.NewImage();
        ASSERT_NE(nav.DisplayedImage(), nullptr);
        EXPECT_EQ(nav.DisplayedImage()->format(), c.format);
        EXPECT_EQ(host.displayCorrections, c.ownMemory ? 1 : 0);
        EXPECT_EQ(host.inPlaceCorrections, c.ownMemory ? 0 : 1);
        EXPECT_EQ(DisplayedAt(100, 75), QColor(200, 200, 200));
    }
}

// With no current image, HasImage turns false but the old QImage object is kept, and the host is
// not read a second time.
TEST_F(NavigatorFixture, NoCurrentImageShowsNothingAndKeepsThePicture)
{
    nav.NewImage();
    const QImage* before = nav.DisplayedImage();
    host.current = -1;
    nav.NewImage();
    EXPECT_FALSE(nav.HasImage());
    EXPECT_EQ(nav.DisplayedImage(), before);
    EXPECT_EQ(host.reads, 1);
}

TEST_F(NavigatorFixture, FailedOrCancelledReadShowsTheGrey)
{
    for (TWResult code : {TWResult_Failure, TWResult_Aborted}) {
        host.readResult = code;
        nav.NewImage();
        ASSERT_NE(nav.DisplayedImage(), nullptr);
        // Both a failure and a cancel leave the dark grey fill at the centre, and neither counts
        // as out of memory.
        EXPECT_EQ(DisplayedAt(100, 75), QColor(41, 41, 41)) << code;
    }
    EXPECT_EQ(nav.OutOfMemoryShown(), 0);
}

TEST_F(NavigatorFixture, OutOfMemoryKeepsThePreviousPictureAndTellsTheUser)
{
    nav.NewImage();
    const QImage* before = nav.DisplayedImage();
    // The new value 90 is never shown: the out-of-memory read keeps the earlier picture, with its
    // 200, and counts one report.
    host.value = 90;
    host.readResult = TWResult_OutOfMemory;
    nav.NewImage();
    EXPECT_EQ(nav.OutOfMemoryShown(), 1);
    EXPECT_EQ(nav.DisplayedImage(), before);
    EXPECT_EQ(DisplayedAt(100, 75), QColor(200, 200, 200));
}

TEST_F(NavigatorFixture, VisibleAreaMapsIntoTheFrame)
{
    host.layer = IntRect(0, 0, 800, 600);  // shown 200 x 150: a quarter
    nav.NewImage();
    // At a quarter scale, (400, 300, 200, 100) maps to (100, 75, 50, 25). A rectangle with zero
    // width collapses to an empty footprint.
    nav.setCurrentRectangle(QRectF(400, 300, 200, 100));
    EXPECT_EQ(nav.Footprint(), QRectF(100, 75, 50, 25));
    nav.setCurrentRectangle(QRectF(10, 10, 0, 100));
    EXPECT_EQ(nav.Footprint().size(), QSizeF(0, 0));
}

// The magenta fill makes any pixel the widget does not paint differ from every image value used
// here.
QImage Painted(ThumbnailWidget& nav)
{
    nav.resize(nav.minimumSize());
    QImage image(nav.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    nav.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(NavigatorFixture, WholeImageFootprintDrawsTheBoxJustInsideTheFrame)
{
    host.value = 100;
    nav.NewImage();
    const QImage shown = Painted(nav);
    // The whole-image box draws white one pixel inside the edge (x = 1, y = 1), while the edge
    // pixel itself still shows the image's 100.
    EXPECT_EQ(shown.pixelColor(1, 75), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(100, 1), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(0, 75), QColor(100, 100, 100));
    EXPECT_EQ(shown.pixelColor(100, 75), QColor(100, 100, 100));
    // The translucent dark line just inside the white one (blended by Qt: a tolerance).
    EXPECT_NEAR(shown.pixelColor(2, 75).red(), 50, 3);
}

// After a zero-size rectangle, the centre must not be the image's 200, so the image itself is not
// painted either.
TEST_F(NavigatorFixture, ZeroSizeFootprintDrawsNothing)
{
    nav.NewImage();
    nav.setCurrentRectangle(QRectF(0, 0, 0, 0));
    const QImage shown = Painted(nav);
    EXPECT_NE(shown.pixelColor(100, 75), QColor(200, 200, 200));
}

// Counts the paints a widget receives.
struct PaintCounter : QObject
{
    int paints = 0;
    // Returns false so that the widget still receives every paint it counts.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(NavigatorFixture, PaintInsideAGuardedReadDrawsNothingAndComesBack)
{
    nav.NewImage();
    {
        // While an OnlyOnce object is alive the paint skips all drawing; once it goes out of scope
        // the count is back to zero and painting works again.
        OnlyOnce reading;
        const QImage shown = Painted(nav);
        EXPECT_NE(shown.pixelColor(100, 75), QColor(200, 200, 200));
    }
    EXPECT_EQ(OnlyOnce::Count(), 0);
    EXPECT_EQ(Painted(nav).pixelColor(100, 75), QColor(200, 200, 200));

    // The skipped paint asks for another one.
    nav.show();
    QApplication::processEvents();
    PaintCounter counter;
    nav.installEventFilter(&counter);
    {
        OnlyOnce reading;
        nav.repaint();
    }
    const int during = counter.paints;
    // Two event-loop turns give the paint requested by the skipped repaint time to arrive.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_GT(counter.paints, during);
}

TEST_F(NavigatorFixture, DragRecentresClampedOncePerChange)
{
    host.layer = IntRect(0, 0, 800, 600);
    nav.NewImage();
    nav.show();
    QList<QPair<double, double>> centres;
    QObject::connect(&nav, &ThumbnailWidget::viewRecentered, [&](double x, double y) { centres.append({x, y}); });
    const int usedBefore = _UIUsage.value("NavigatorUsed");
    auto press = [&](QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, nav.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&nav, &e);
    };
    // At quarter scale, pressing at (100, 75) emits (100 − 99) / 200 + 0.5 = 0.505 and (75 − 74) /
    // 150 + 0.5 ≈ 0.5067.
    press(QEvent::MouseButtonPress, {100, 75});
    press(QEvent::MouseMove, {100, 75});  // no change: nothing
    // A point far outside is clamped to the corner (0, 1); the next move clamps to the same corner
    // and emits nothing.
    press(QEvent::MouseMove, {-50, 400});
    press(QEvent::MouseMove, {-60, 500});  // still clamped to the same corner
    ASSERT_EQ(centres.size(), 2);
    EXPECT_DOUBLE_EQ(centres[0].first, (100.0 - 99) / 200 + 0.5);
    EXPECT_DOUBLE_EQ(centres[0].second, (75.0 - 74) / 150 + 0.5);
    EXPECT_EQ(centres[1], qMakePair(0.0, 1.0));
    // NavigatorUsed rises once per emitted recentring, so by 2.
    EXPECT_EQ(_UIUsage.value("NavigatorUsed"), usedBefore + 2);
    // A move without the button does nothing.
    QMouseEvent hover(QEvent::MouseMove, QPointF(150, 20), nav.mapToGlobal(QPointF(150, 20)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&nav, &hover);
    EXPECT_EQ(centres.size(), 2);
}

TEST(NavigatorNoImageTest, PressWithoutImageIsIgnored)
{
    FakeNavigatorHost host;
    // NewImage is never called, so the widget has no image and a press must not recentre.
    ThumbnailWidget nav(&host, 200);
    int emitted = 0;
    QObject::connect(&nav, &ThumbnailWidget::viewRecentered, [&](double, double) { ++emitted; });
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(&nav, &e);
    EXPECT_EQ(emitted, 0);
}

}  // namespace
