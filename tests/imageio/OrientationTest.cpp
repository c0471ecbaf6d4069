// Orientation: the turn itself, and files whose EXIF, XMP or TIFF tag says how to show them.

#include "ImageFixtures.h"

#include "imageio/ImageIO.h"

#include <QFile>
#include <QTemporaryDir>

#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>
#include <tiffio.h>

using fixtures::Sample;

namespace {

// 32 × 16: left half red, right half blue, with a green band in the top four rows, so that each
// turn leaves a different picture.
std::shared_ptr<TWImageBuffer> Halves()
{
    // One byte per sample and three samples per pixel, so p[0], p[1] and p[2] below are red, green
    // and blue.
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, 32, 16), 1, 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            unsigned char* p = b->PixelAddress(x, y);
            // 230 and 20 lie well beyond the 150 and 100 thresholds of Reddish and Bluish, so JPEG
            // loss at quality 100 cannot flip a check.
            p[0] = x < 16 ? 230 : 20;
            p[1] = y < 4 ? 230 : 20;
            p[2] = x < 16 ? 20 : 230;
        }
    return b;
}

bool Reddish(const TWImageBuffer& b, int x, int y)
{
    return Sample(b, x, y, 0) > 150 && Sample(b, x, y, 2) < 100;
}

bool Bluish(const TWImageBuffer& b, int x, int y)
{
    return Sample(b, x, y, 2) > 150 && Sample(b, x, y, 0) < 100;
}

// Gives nullopt when the file has no readable EXIF, so a comparison with 1u fails instead of
// dereferencing nothing.
std::optional<uint32_t> ExifOrientation(const QString& path)
{
    const auto exif = fixtures::ReadFileExif(path);
    return exif ? exif->primary.UnsignedValue(imageio::tag::Orientation) : std::nullopt;
}

} // namespace

// Each case maps an output pixel back to its source pixel. For code 6 the output is 3 × 5, and
// output (0, 0) reads source (0, h − 1 − 0) = (0, 2), the bottom-left, which makes it a clockwise
// quarter turn. For code 8, output (0, 0) reads source (w − 1 − 0, 0) = (4, 0), the top-right.
TEST(Translate, TurnsEachOrientationAsTheTableSays)
{
    const int w = 5;
    const int h = 3;
    struct Case {
        int orientation;
        int outWidth;
        int outHeight;
        // source (sx, sy) of output (x, y)
        int (*sx)(int x, int y, int w, int h);
        int (*sy)(int x, int y, int w, int h);
    };
    // Only the pure turns 3, 6 and 8 are listed; the mirrored codes are covered by the next test.
    const Case cases[] = {
        {3, w, h, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        {6, h, w, [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
        {8, h, w, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
    };
    for (const Case& c : cases) {
        for (int bytes : {1, 2}) {
            const auto source = bytes == 1 ? fixtures::Pattern8(w, h) : fixtures::Pattern16(w, h);
            // image starts as a second handle to the source buffer, so the checks against source
            // hold only if Translate leaves that buffer alone and points image at a new one.
            auto image = source;
            int orientation = c.orientation;
            if (bytes == 1)
                ImageIO::Translate<unsigned char>(image, orientation);
            else
                ImageIO::Translate<unsigned short>(image, orientation);
            // After turning, the code is reset to 1 so that a caller never applies the turn a
            // second time.
            EXPECT_EQ(orientation, 1);
            ASSERT_EQ(image->Rect(), IntRect(0, 0, c.outWidth, c.outHeight)) << c.orientation;
            EXPECT_EQ(image->BytesPerSample(), bytes);
            for (int y = 0; y < c.outHeight; ++y)
                for (int x = 0; x < c.outWidth; ++x)
                    for (int s = 0; s < 3; ++s)
                        ASSERT_EQ(Sample(*image, x, y, s), Sample(*source, c.sx(x, y, w, h), c.sy(x, y, w, h), s))
                            << "orientation " << c.orientation << " at " << x << "," << y;
        }
    }
}

TEST(Translate, LeavesMirroredOrientationsAlone)
{
    for (int code : {1, 2, 4, 5, 7}) {
        const auto source = fixtures::Pattern8(4, 3);
        auto image = source;
        int orientation = code;
        ImageIO::Translate<unsigned char>(image, orientation);
        // This compares the pointers, so the buffer must not even be replaced for a mirrored or
        // upright code.
        EXPECT_EQ(image, source);
        EXPECT_EQ(orientation, code);
    }
}

TEST(Translate, LargeImagesTurnTheSameOnEveryThread)
{
    // Bigger than one band per core: the split work must join without seams.
    const auto source = fixtures::Pattern16(1031, 517);
    auto image = source;
    int orientation = 6;
    ImageIO::Translate<unsigned short>(image, orientation);
    ASSERT_EQ(image->Rect(), IntRect(0, 0, 517, 1031));
    // Steps of 7 and 5 sample a grid of pixels. Source (y, 516 − x) is the table's code-6 mapping
    // with h = 517.
    for (int y = 0; y < 1031; y += 7)
        for (int x = 0; x < 517; x += 5)
            ASSERT_EQ(Sample(*image, x, y, 1), Sample(*source, y, 516 - x, 1));
}

class OrientedFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(OrientedFiles, ExifOnlyOrientationSixIsTurnedAndWrittenUpright)
{
    fixtures::JpegFixture fixture;
    fixture.orientation = 6;
    fixture.quality = 100;
    fixtures::WriteJpegFixture(Path("six.jpg"), *Halves(), fixture);
    // With no XMP packet present, the turn can only come from the EXIF tag.
    ASSERT_FALSE(fixtures::FileBytes(Path("six.jpg")).contains("http://ns.adobe.com/xap/1.0/")); // no XMP packet

    ImageIO io;
    io.ReadImage(Path("six.jpg"));
    EXPECT_EQ(io.Orientation(), 1);
    const auto& image = *io.InputImage();
    ASSERT_EQ(image.Rect(), IntRect(0, 0, 16, 32));
    // Top-left is the source's bottom-left: the red half is now on top, the green band on the right.
    EXPECT_TRUE(Reddish(image, 4, 4));
    EXPECT_TRUE(Bluish(image, 4, 28));
    // The band holds source rows y < 4. Under code 6 the source row is 15 − x, so output columns x
    // > 11 are green: x = 14 is green and x = 1 is not.
    EXPECT_GT(Sample(image, 14, 4, 1), 150);
    EXPECT_LT(Sample(image, 1, 4, 1), 100);

    // The pixels are already upright, so the written file must say 1 in both EXIF and XMP;
    // otherwise a reader would turn the image again.
    io.WriteImage(QString(), Path("upright.jpg"), std::nullopt, io.InputImage(), 1.0f);
    EXPECT_EQ(ExifOrientation(Path("upright.jpg")), 1u);
    EXPECT_EQ(fixtures::XmpProperty(Path("upright.jpg"), NS_TIFF, "Orientation"), "1");

    // Reading the upright file again must leave its size and colours unchanged.
    ImageIO again;
    again.ReadImage(Path("upright.jpg"));
    EXPECT_EQ(again.InputImage()->Rect(), IntRect(0, 0, 16, 32));
    EXPECT_TRUE(Reddish(*again.InputImage(), 4, 4));
}

TEST_F(OrientedFiles, XmpOrientationCountsWhenTheFileHasNoTag)
{
    fixtures::JpegFixture fixture;
    fixture.quality = 100;
    fixtures::WriteJpegFixture(Path("xmp8.jpg"), *Halves(), fixture);
    // The fixture's orientation is left unset, so the XMP tiff:Orientation is the only hint.
    ASSERT_TRUE(fixtures::EditXmp(Path("xmp8.jpg"),
                                  [](imageio::XmpMetadata& m) { m.SetInt(NS_TIFF, "Orientation", 8); }));
    ImageIO io;
    io.ReadImage(Path("xmp8.jpg"));
    EXPECT_EQ(io.Orientation(), 1);
    ASSERT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 16, 32));
    // A quarter turn anticlockwise brings the blue half up.
    EXPECT_TRUE(Bluish(*io.InputImage(), 4, 4));
    EXPECT_TRUE(Reddish(*io.InputImage(), 4, 28));
}

TEST_F(OrientedFiles, HalfTurnAndMirroredOrientations)
{
    struct Case {
        int orientation;
        bool turned;
    };
    for (const Case c : {Case{3, true}, Case{2, false}}) {
        fixtures::JpegFixture fixture;
        fixture.orientation = c.orientation;
        fixture.quality = 100;
        const QString source = Path(QStringLiteral("o%1.jpg").arg(c.orientation));
        const QString written = Path(QStringLiteral("o%1-out.jpg").arg(c.orientation));
        fixtures::WriteJpegFixture(source, *Halves(), fixture);
        ImageIO io;
        io.ReadImage(source);
        ASSERT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 32, 16));
        // Mirrored codes are neither applied nor dropped: the read reports 2 and the write stores
        // 2 again.
        const int expected = c.turned ? 1 : c.orientation;
        EXPECT_EQ(io.Orientation(), expected);
        // Turned: blue comes to the left; as stored: red stays left.
        EXPECT_EQ(Bluish(*io.InputImage(), 4, 8), c.turned) << c.orientation;
        io.WriteImage(QString(), written, std::nullopt, io.InputImage(), 1.0f);
        EXPECT_EQ(ExifOrientation(written), uint32_t(expected));
        // XmpProperty gives a string, so the expected code is turned into text for the comparison.
        EXPECT_EQ(fixtures::XmpProperty(written, NS_TIFF, "Orientation"), std::to_string(expected));
    }
}

TEST_F(OrientedFiles, TiffOrientationTagTurnsSixteenBitPixelsExactly)
{
    const auto source = fixtures::Pattern16(9, 4);
    {
        ImageIO io;
        io.WriteImage(QString(), Path("plain.tif"), std::nullopt, source, 0.8f);
    }
    // Mark the file as orientation 8 by rewriting the tag in place.
    TIFF* tif = TIFFOpen(QFile::encodeName(Path("plain.tif")).constData(), "r+");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_LEFTBOT));
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);

    ImageIO io;
    io.ReadImage(Path("plain.tif"));
    EXPECT_EQ(io.Orientation(), 1);
    const auto& image = *io.InputImage();
    ASSERT_EQ(image.Rect(), IntRect(0, 0, 4, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(Sample(image, x, y, 0), Sample(*source, 8 - y, x, 0));

    io.WriteImage(QString(), Path("upright.tif"), std::nullopt, io.InputImage(), 0.8f);
    tif = TIFFOpen(QFile::encodeName(Path("upright.tif")).constData(), "r");
    ASSERT_TRUE(tif);
    uint16_t orientation = 0;
    // TIFFGetFieldDefaulted yields the TIFF default of 1 if the tag is absent, so this passes
    // whether the writer stores 1 or omits the tag.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFClose(tif);
    EXPECT_EQ(orientation, 1);
}
