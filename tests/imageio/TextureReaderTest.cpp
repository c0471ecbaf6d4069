// The static texture reader: 8-bit images of PNG and JPEG textures, grey or colour, with or
// without opacity; texture names that are not plain names are refused.

#include "ImageFixtures.h"

#include "imageio/ImageIO.h"
#include "imaging/Image.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

class TextureReader : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    std::shared_ptr<Image<unsigned char>> Read(const QString& name, int expectedResult = 0)
    {
        std::shared_ptr<Image<unsigned char>> image;
        EXPECT_EQ(ImageIO::ReadByteImage(image, Path(name)), expectedResult) << name.toStdString();
        return image;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(TextureReader, ColourAndGreyFilesWithAndWithoutOpacity)
{
    // RGBA: a red pixel at half opacity and an opaque blue one.
    QImage rgba(2, 1, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(200, 10, 20, 128));
    rgba.setPixel(1, 0, qRgba(5, 6, 250, 255));
    ASSERT_TRUE(rgba.save(Path("leak_rgba.png")));
    // Grey with alpha.
    QImage greyAlpha(2, 1, QImage::Format_ARGB32);
    greyAlpha.setPixel(0, 0, qRgba(90, 90, 90, 40));
    greyAlpha.setPixel(1, 0, qRgba(200, 200, 200, 255));
    ASSERT_TRUE(greyAlpha.save(Path("dust_rgba.png")));
    // A grey palette without alpha: the palette value is taken.
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(77, 77, 77)});
    palette.setPixel(0, 0, 1);
    palette.setPixel(1, 0, 0);
    ASSERT_TRUE(palette.save(Path("palette.png")));
    // 16-bit RGBA: converted to 8 bits; the file has an alpha channel, so the image has opacity.
    QImage deep(1, 1, QImage::Format_RGBA64);
    deep.setPixelColor(0, 0, QColor::fromRgba64(65535, 0, 32896, 65535));
    ASSERT_TRUE(deep.save(Path("deep.png")));
    // 16 bits narrowed with the reader's own rounding, round(v / 257): 25829 is 100.502, 32767
    // is 127.498; straight alpha stays straight.
    QImage deepHalf(1, 1, QImage::Format_RGBA64);
    deepHalf.setPixelColor(0, 0, QColor::fromRgba64(25829, 32767, 65535, 32896));
    ASSERT_TRUE(deepHalf.save(Path("deep_half.png")));
    QImage deepGrey(1, 1, QImage::Format_Grayscale16);
    reinterpret_cast<quint16*>(deepGrey.scanLine(0))[0] = 25829;
    ASSERT_TRUE(deepGrey.save(Path("deep_grey.png")));

    struct Case {
        const char* name;
        int colorSpace;
        int channels;
        bool opacity;
        std::vector<int> firstPixel;
    };
    const Case cases[] = {
        {"leak_rgba.png", PixelOrganization::kColorSpaceRGB, 3, true, {200, 10, 20, 128}},
        {"dust_rgba.png", PixelOrganization::kColorSpaceGray, 1, true, {90, 40}},
        {"palette.png", PixelOrganization::kColorSpaceGray, 1, false, {77}},
        {"deep.png", PixelOrganization::kColorSpaceRGB, 3, true, {255, 0, 128, 255}},
        {"deep_half.png", PixelOrganization::kColorSpaceRGB, 3, true, {101, 127, 255, 128}},
        {"deep_grey.png", PixelOrganization::kColorSpaceGray, 1, false, {101}},
    };
    for (const Case& c : cases) {
        const auto image = Read(c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->Rect().left, 0);
        EXPECT_EQ(image->Rect().top, 0);
        EXPECT_EQ(image->Organization().colorSpace, c.colorSpace) << c.name;
        EXPECT_EQ(image->ColorChannels(), c.channels) << c.name;
        EXPECT_EQ(image->HasOpacity(), c.opacity) << c.name;
        const unsigned char* p = image->PixelAddress(0, 0);
        for (size_t i = 0; i < c.firstPixel.size(); ++i)
            EXPECT_EQ(p[i], c.firstPixel[i]) << c.name << " sample " << i;
    }
}

TEST_F(TextureReader, GreyJpegIsReadAsGrey)
{
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(100);
    ASSERT_TRUE(grey.save(Path("scratches_alpha.jpg"), "JPG", 100));
    fixtures::WriteJpegFixture(Path("border_rgb.jpg"), *fixtures::Smooth8(8, 8), {});

    const auto mask = Read("scratches_alpha.jpg");
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->Organization().colorSpace, PixelOrganization::kColorSpaceGray);
    EXPECT_EQ(mask->SamplesPerPixel(), 1);
    EXPECT_NEAR(*mask->PixelAddress(4, 4), 100, 2);

    const auto colour = Read("border_rgb.jpg");
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->Organization().colorSpace, PixelOrganization::kColorSpaceRGB);
    EXPECT_EQ(colour->SamplesPerPixel(), 3);
    EXPECT_EQ(colour->Rect(), IntRect(0, 0, 8, 8));
}

TEST_F(TextureReader, UnreadableFilesAndNamesThatAreNotPlainFail)
{
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(Path("plain.png")));
    std::shared_ptr<Image<unsigned char>> image;
    EXPECT_EQ(ImageIO::ReadByteImage(image, Path("missing.png")), -1);
    EXPECT_FALSE(image);

    for (const QString& name : {QStringLiteral("../plain.png"), QStringLiteral("sub/plain.png"),
                                QStringLiteral("..\\plain.png"), QStringLiteral("."), QStringLiteral(".."),
                                QString(), QStringLiteral("plain.png") + QChar(0)}) {
        EXPECT_FALSE(ImageIO::IsPlainFileName(name)) << name.toStdString();
        EXPECT_EQ(ImageIO::ReadTextureImage(image, dir.path(), name), -1) << name.toStdString();
    }
    EXPECT_FALSE(image);
    EXPECT_TRUE(ImageIO::IsPlainFileName(QStringLiteral("Film..Edge_rgb.jpg")));
    EXPECT_EQ(ImageIO::ReadTextureImage(image, dir.path(), QStringLiteral("plain.png")), 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 4, 4));
}

namespace {

// What the reader gave for a colour JPEG when every file went through QImage: the 32-bit image's
// red, green and blue, or red alone when every pixel is neutral.
std::vector<unsigned char> SamplesThroughQImage(const QString& path, bool& grey)
{
    QImage source;
    EXPECT_TRUE(source.load(path));
    source = source.convertToFormat(QImage::Format_RGB32);
    grey = source.isGrayscale();
    std::vector<unsigned char> samples;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb c = reinterpret_cast<const QRgb*>(source.constScanLine(y))[x];
            samples.push_back(static_cast<unsigned char>(qRed(c)));
            if (!grey) {
                samples.push_back(static_cast<unsigned char>(qGreen(c)));
                samples.push_back(static_cast<unsigned char>(qBlue(c)));
            }
        }
    return samples;
}

std::vector<unsigned char> SamplesOf(const Image<unsigned char>& image)
{
    std::vector<unsigned char> samples;
    for (int y = image.Rect().top; y < image.Rect().bottom; ++y)
        for (int x = image.Rect().left; x < image.Rect().right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                samples.push_back(image.PixelAddress(x, y)[c]);
    return samples;
}

} // namespace

TEST_F(TextureReader, ColourJpegsGiveTheSamplesOfTheToolkitsReader)
{
    // Subsampled and full-resolution chroma, a neutral-only colour file (read as grey), a file cut
    // short (which the JPEG codec refuses and the toolkit reads as far as it goes) and one of the
    // factory's texture files.
    fixtures::WriteJpegFixture(Path("smooth_rgb.jpg"), *fixtures::Smooth8(37, 21), {});
    QImage odd(29, 17, QImage::Format_RGB32);
    for (int y = 0; y < odd.height(); ++y)
        for (int x = 0; x < odd.width(); ++x)
            odd.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 73) % 256, (x * y * 3) % 256));
    ASSERT_TRUE(odd.save(Path("full_chroma_rgb.JPEG"), "JPG", 100));
    ASSERT_TRUE(odd.save(Path("subsampled_rgb.jpg"), "JPG", 60));
    // Three components, every pixel neutral (the toolkit's writer would make a grey file).
    TWImageBuffer neutral(IntRect(0, 0, 16, 9), 1, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x)
            std::fill_n(neutral.PixelAddress(x, y), 3, static_cast<unsigned char>(x * 15));
    fixtures::WriteJpegFixture(Path("neutral_rgb.jpg"), neutral, {});
    {
        QFile whole(Path("subsampled_rgb.jpg"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(Path("cut_rgb.jpg"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // Halfway through the entropy-coded data.
        const qsizetype scan = bytes.indexOf(QByteArray("\xff\xda", 2));
        ASSERT_GT(scan, 0);
        cut.write(bytes.left(scan + (bytes.size() - scan) / 2));
    }

    QStringList paths;
    for (const char* name : {"smooth_rgb.jpg", "full_chroma_rgb.JPEG", "subsampled_rgb.jpg", "neutral_rgb.jpg",
                             "cut_rgb.jpg"})
        paths << Path(QString::fromLatin1(name));
    paths << QStringLiteral(LUMI_SOURCE_DATA_DIR "/Textures/LightLeak_CornerBlob_rgb.jpg");

    for (const QString& path : paths) {
        bool grey = false;
        const std::vector<unsigned char> expected = SamplesThroughQImage(path, grey);
        std::shared_ptr<Image<unsigned char>> image;
        ASSERT_EQ(ImageIO::ReadByteImage(image, path), 0) << path.toStdString();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->Organization().colorSpace,
                  grey ? PixelOrganization::kColorSpaceGray : PixelOrganization::kColorSpaceRGB)
            << path.toStdString();
        EXPECT_FALSE(image->HasOpacity());
        EXPECT_TRUE(SamplesOf(*image) == expected) << path.toStdString();
    }
}
