// What a written file carries from its source: EXIF, GPS, IPTC, ICC profile, XMP, creator tool,
// resolution and JPEG quality.

#include "ImageFixtures.h"

#include "imageio/IccProfile.h"
#include "imageio/ImageIO.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

using imageio::tag::DateTimeOriginal;
using imageio::tag::GpsLatitude;
using imageio::tag::Make;
using imageio::tag::MakerNote;
using imageio::tag::Model;

namespace {

// One caption record: a fixed three-byte prefix, then the text length as two bytes, high byte
// first, then the text; a 12-byte caption gives length bytes 0x00 and 0x0C.
QByteArray IptcCaption(const QByteArray& text)
{
    QByteArray record("\x1c\x02\x78", 3);
    record.append(char(text.size() >> 8));
    record.append(char(text.size() & 0xff));
    return record + text;
}

// Each test gets its own temporary folder, so files written in one test never meet another's and
// vanish with the fixture.
class Metadata : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // A camera JPEG: EXIF (big-endian, with maker note and GPS), IPTC caption, an RGB profile.
    QString CameraJpeg()
    {
        fixtures::JpegFixture fixture;
        fixture.cameraTags = true;
        fixture.gps = true;
        fixture.iptc = IptcCaption("Lake at dawn");
        fixture.iccProfile = fixtures::MakeRgbProfile("Lumi Test RGB");
        const QString path = Path("camera.jpg");
        // A 48×32 gradient, the size that ExpectCameraExif later expects in the written copies'
        // pixel dimensions.
        fixtures::WriteJpegFixture(path, *fixtures::Smooth8(48, 32), fixture);
        return path;
    }

    QTemporaryDir dir;
};

// Checks that the tags set by CameraExif survive, the opaque maker note included, and that the
// pixel dimensions match width and height; CameraExif never sets those dimensions, so the written
// file must have added them.
void ExpectCameraExif(const QString& path, int width, int height)
{
    SCOPED_TRACE(path.toStdString());
    const auto exif = fixtures::ReadFileExif(path);
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->primary.Bytes(Make), "LumiCam");
    EXPECT_EQ(exif->primary.Bytes(Model), "Model 7");
    EXPECT_EQ(exif->exif.Bytes(DateTimeOriginal), "2021:06:01 10:00:00");
    EXPECT_EQ(exif->exif.Bytes(MakerNote), "maker-private-bytes");
    EXPECT_EQ(exif->exif.UnsignedValue(imageio::tag::PixelXDimension), uint32_t(width));
    EXPECT_EQ(exif->exif.UnsignedValue(imageio::tag::PixelYDimension), uint32_t(height));
    ASSERT_TRUE(exif->gps.Find(GpsLatitude));
    // The latitude must still hold three values, not merely exist.
    EXPECT_EQ(exif->gps.Find(GpsLatitude)->count, 3u);
    EXPECT_EQ(exif->gps.Bytes(imageio::tag::GpsLatitudeRef), "N");
}

} // namespace

TEST_F(Metadata, ExifGpsIptcAndProfileTravelThroughJpegAndTiff)
{
    const QString source = CameraJpeg();
    const QByteArray profile = fixtures::MakeRgbProfile("Lumi Test RGB");

    ImageIO io;
    io.ReadImage(source);
    // The RGB profile is reported byte for byte as it was embedded.
    EXPECT_EQ(io.ColourProfile(), profile);
    EXPECT_EQ(io.RenderingIntent(), 2); // the profile's header says saturation
    const auto rendered = fixtures::Smooth8(48, 32);
    // Both outputs come from the same reader and source, so the loop below checks JPEG and TIFF
    // against the same expectations.
    io.WriteImage(source, Path("out.jpg"), std::nullopt, rendered, 0.8f);
    io.WriteImage(source, Path("out.tif"), std::nullopt, rendered, 0.8f);

    for (const QString& name : {QStringLiteral("out.jpg"), QStringLiteral("out.tif")}) {
        const QString path = Path(name);
        ExpectCameraExif(path, 48, 32);
        const QByteArray written = fixtures::ReadFileIcc(path);
        EXPECT_EQ(written, profile) << name.toStdString();
        const imageio::IccDescription d = imageio::DescribeIccProfile(written);
        EXPECT_TRUE(d.valid && d.rgb);
        EXPECT_EQ(d.description, QStringLiteral("Lumi Test RGB"));
        EXPECT_EQ(d.renderingIntent, 2);
        // The caption is checked only when ImageMagick's identify is installed; otherwise that
        // check is skipped without failing.
        if (fixtures::HaveProgram(QStringLiteral("identify"))) {
            EXPECT_EQ(fixtures::Run(QStringLiteral("identify"), {"-format", "%[IPTC:2:120]", path}), "Lake at dawn")
                << name.toStdString();
        }
    }

    // And back from TIFF to JPEG with a second object.
    ImageIO fromTiff;
    fromTiff.ReadImage(Path("out.tif"));
    // With no source path, the EXIF and profile checked below must come from what this object read
    // out of out.tif.
    fromTiff.WriteImage(QString(), Path("again.jpg"), std::nullopt, fromTiff.InputImage(), 0.8f);
    ExpectCameraExif(Path("again.jpg"), 48, 32);
    EXPECT_EQ(fixtures::ReadFileIcc(Path("again.jpg")), profile);
}

TEST_F(Metadata, NonRgbProfileIsNotCarried)
{
    fixtures::JpegFixture fixture;
    fixture.iccProfile = fixtures::MakeGreyProfile();
    fixtures::WriteJpegFixture(Path("grey-profile.jpg"), *fixtures::Smooth8(16, 16), fixture);
    ImageIO io;
    io.ReadImage(Path("grey-profile.jpg"));
    // A grey profile is not taken as the image's profile, and the written JPEG then carries none.
    EXPECT_TRUE(io.ColourProfile().isEmpty());
    io.WriteImage(QString(), Path("out.jpg"), std::nullopt, io.InputImage(), 0.8f);
    EXPECT_TRUE(fixtures::ReadFileIcc(Path("out.jpg")).isEmpty());
}

TEST_F(Metadata, CreatorToolAndOrientationAreWrittenIntoAFileWithoutXmp)
{
    fixtures::WriteJpegFixture(Path("plain.jpg"), *fixtures::Smooth8(20, 10), {});
    ImageIO io;
    io.ReadImage(Path("plain.jpg"));
    // The plain fixture has no EXIF, so orientation 1 is reported, and the creator tool is already
    // filled in on read although the file holds no XMP.
    EXPECT_EQ(io.Orientation(), 1);
    EXPECT_EQ(io.Metadata().GetText(NS_XAP, "CreatorTool"), "Tesselwick Lumivane 5");
    for (const char* name : {"out.jpg", "out.tif"}) {
        io.WriteImage(QString(), Path(name), std::nullopt, io.InputImage(), 0.8f);
        // XmpProperty reads only the packet, so these values prove the XMP itself was written, not
        // just native tags.
        EXPECT_EQ(fixtures::XmpProperty(Path(name), NS_XAP, "CreatorTool"), "Tesselwick Lumivane 5") << name;
        EXPECT_EQ(fixtures::XmpProperty(Path(name), NS_TIFF, "Orientation"), "1") << name;
    }
}

// A 16-bit TIFF source carrying text tags (and whatever else a case adds) written to TIFF twice:
// once with the text tags set by the TIFF writer, once with exiv2 rewriting the finished file as
// it always did. Both files must hold the same tags with the same values (the XMP packet
// included); only where the strips lie may differ.
TEST_F(Metadata, TiffTextTagsComeOutAsExiv2WroteThem)
{
    using imageio::TiffDirectory;
    using imageio::TiffEntry;
    // Count is the byte size, terminating zero included when the text carries one.
    const auto ascii = [](uint16_t t, const QByteArray& bytes) {
        return TiffEntry{t, imageio::kTiffAscii, uint32_t(bytes.size()), bytes};
    };
    // Appended to make the terminating zero that TIFF ASCII values end with, since a string
    // literal converted alone stops before it.
    const QByteArray z("\0", 1);
    const std::vector<TiffEntry> textTags = {
        ascii(269, "roll 12" + z),
        ascii(imageio::tag::ImageDescription, "Harbour at dusk, \xc3\xa9t\xc3\xa9" + z),
        ascii(imageio::tag::Make, "LumiCam" + z),
        ascii(imageio::tag::Model, "Model 7" + z),
        ascii(imageio::tag::Software, "Some editor 2" + z),
        ascii(imageio::tag::DateTime, "2021:06:01 10:00:00" + z),
        ascii(imageio::tag::Artist, "A. Photographer" + z),
        ascii(imageio::tag::Copyright, "(c) 2021" + z),
    };
    // direct is what PlainTiffTextTags is expected to report: terminated single texts alone are
    // accepted, while two zero-separated texts, a text without its zero or an added non-text tag
    // are refused; both write paths must still agree in every case.
    const struct {
        const char* name;
        std::vector<TiffEntry> extra;
        bool direct; // whether the TIFF writer can set the tags itself
    } cases[] = {
        {"text tags only", {}, true},
        {"two copyright texts", {ascii(imageio::tag::Copyright, "Photographer" + z + "Editor" + z)}, false},
        {"text without its zero", {ascii(imageio::tag::Artist, "A. Photographer")}, false},
        {"a rating", {TiffEntry{18246, imageio::kTiffShort, 1, QByteArray("\x03\x00", 2)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Path("source.tif");
        // Removed so each case starts from a new file rather than one carrying the previous case's
        // tags.
        QFile::remove(source);
        {
            ImageIO plain;
            // Written without a source, giving a bare 16-bit TIFF to which the case's tags are
            // then appended.
            plain.WriteImage(QString(), source, std::nullopt, fixtures::Pattern16(40, 24), 0.8f);
        }
        TiffDirectory extra;
        for (const TiffEntry& e : textTags)
            extra.Set(e);
        for (const TiffEntry& e : c.extra)
            extra.Set(e);
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(imageio::AppendMetadataToTiff(file.handle(), extra, nullptr));
        }
        imageio::ExifMetadata exif;
        ASSERT_TRUE(exif.Read(source));
        EXPECT_EQ(exif.PlainTiffTextTags().has_value(), c.direct);

        const auto write = [&](const QString& out, bool throughExiv2) {
            // The switch is static and so shared by every ImageIO; it is reset after each write so
            // the next write and later tests take the direct path.
            ImageIO::SetTiffTextTagsThroughExiv2(throughExiv2);
            ImageIO io;
            io.ReadImage(source);
            io.WriteImage(source, out, std::nullopt, io.InputImage(), 0.8f);
            ImageIO::SetTiffTextTagsThroughExiv2(false);
        };
        write(Path("exiv2.tif"), true);
        write(Path("direct.tif"), false);

        // Reads the first directory of a written TIFF; a file that cannot be opened gives an empty
        // directory, which the assertions below then fail on.
        const auto directory = [](const QString& path) {
            QFile file(path);
            TiffDirectory d;
            if (!file.open(QIODevice::ReadOnly))
                return d;
            const imageio::FileSource bytes(file.handle());
            const auto header = imageio::ReadTiffHeader(bytes);
            if (header)
                imageio::ReadTiffDirectory(bytes, header->order, header->firstDirectory, d);
            d.Remove(273); // StripOffsets
            return d;
        };
        const TiffDirectory expected = directory(Path("exiv2.tif"));
        const TiffDirectory written = directory(Path("direct.tif"));
        ASSERT_TRUE(expected.Find(imageio::tag::ImageDescription));
        EXPECT_EQ(expected.Bytes(imageio::tag::Make), "LumiCam");
        // Software in the output names the program, whatever the source held.
        EXPECT_EQ(written.Bytes(imageio::tag::Software), "Tesselwick Lumivane 5");
        // Entries are compared position by position, so both writers must produce the same tags in
        // the same order.
        ASSERT_EQ(written.Entries().size(), expected.Entries().size());
        for (size_t i = 0; i < expected.Entries().size(); ++i) {
            const TiffEntry& a = expected.Entries()[i];
            const TiffEntry& b = written.Entries()[i];
            EXPECT_EQ(b.tag, a.tag);
            EXPECT_EQ(b.type, a.type) << "tag " << a.tag;
            EXPECT_EQ(b.count, a.count) << "tag " << a.tag;
            EXPECT_EQ(b.value, a.value) << "tag " << a.tag;
        }
        // The packets are compared as serialised text.
        EXPECT_EQ(fixtures::ReadFileXmp(Path("direct.tif")), fixtures::ReadFileXmp(Path("exiv2.tif")));
        ImageIO back;
        back.ReadImage(Path("direct.tif"));
        // The direct path must leave the 16-bit pixels unchanged.
        EXPECT_TRUE(fixtures::SamePixels(*back.InputImage(), *fixtures::Pattern16(40, 24)));
    }
}

TEST_F(Metadata, ResolutionParameterIsWrittenAndOtherwiseCarried)
{
    fixtures::WriteJpegFixture(Path("source.jpg"), *fixtures::Smooth8(20, 10), {});
    // These values go into the source's XMP packet only, so the checks below show whether XMP
    // properties are carried into a new file.
    ASSERT_TRUE(fixtures::EditXmp(Path("source.jpg"), [](imageio::XmpMetadata& m) {
        m.SetText(NS_TIFF, "XResolution", "240/1");
        m.SetText(NS_TIFF, "YResolution", "240/1");
        m.SetInt(NS_XAP, "Rating", 4);
        m.SetText(NS_DC, "format", "image/jpeg");
    }));

    ImageIO io;
    io.ReadImage(Path("source.jpg"));
    io.WriteImage(QString(), Path("plain.jpg"), std::nullopt, io.InputImage(), 0.8f);
    // Without a resolution argument the source's 240/1 is carried as it was.
    EXPECT_EQ(fixtures::XmpProperty(Path("plain.jpg"), NS_TIFF, "XResolution"), "240/1");
    EXPECT_EQ(fixtures::XmpProperty(Path("plain.jpg"), NS_XAP, "Rating"), "4");
    EXPECT_EQ(fixtures::XmpProperty(Path("plain.jpg"), NS_DC, "format"), "image/jpeg");

    for (const char* name : {"300.jpg", "300.tif"}) {
        io.WriteImage(QString(), Path(name), 300.0, io.InputImage(), 0.8f);
        // A given resolution is written as a rational over 10000: 300 × 10000 = 3000000.
        EXPECT_EQ(fixtures::XmpProperty(Path(name), NS_TIFF, "XResolution"), "3000000/10000") << name;
        EXPECT_EQ(fixtures::XmpProperty(Path(name), NS_TIFF, "YResolution"), "3000000/10000") << name;
        // The unit is written as 2, which the PixelsPerInch reading by identify below agrees with.
        EXPECT_EQ(fixtures::XmpProperty(Path(name), NS_TIFF, "ResolutionUnit"), "2") << name;
        // The rating is carried even when the resolution is replaced.
        EXPECT_EQ(fixtures::XmpProperty(Path(name), NS_XAP, "Rating"), "4") << name;
        // The file's own resolution says the same.
        if (fixtures::HaveProgram(QStringLiteral("identify"))) {
            EXPECT_EQ(fixtures::Run(QStringLiteral("identify"), {"-units", "PixelsPerInch", "-format", "%x", Path(name)}),
                      "300")
                << name;
        }
    }

    // A resolution that is no number is ignored rather than written.
    io.WriteImage(QString(), Path("nan.jpg"), std::nan(""), io.InputImage(), 0.8f);
    // Only the NaN-derived value is ruled out; the source's own resolution or none at all both
    // pass.
    EXPECT_NE(fixtures::XmpProperty(Path("nan.jpg"), NS_TIFF, "XResolution"), "nan/10000");
}

TEST_F(Metadata, JpegQualityIsTheSquareOfTheLevel)
{
    // The fraction is squared and scaled to 100: 0.8 gives 0.64, so quality 64, and 0.5 gives 25.
    EXPECT_EQ(ImageIO::JpegQualityForFraction(0.8f), 64);
    EXPECT_EQ(ImageIO::JpegQualityForFraction(1.0f), 100);
    // Zero squares to quality 0, which is raised rather than passed on.
    EXPECT_EQ(ImageIO::JpegQualityForFraction(0.0f), 1); // libjpeg's lowest
    EXPECT_EQ(ImageIO::JpegQualityForFraction(0.5f), 25);

    // The setting is a percentage: missing or not a number gives the default 0.8, 100 gives 1.0
    // and 250 is clamped to 1.0. It is removed before and after so stored settings neither shape
    // this test nor outlive it.
    QSettings().remove(QStringLiteral("JPEG Compression Level"));
    EXPECT_FLOAT_EQ(ImageIO::JpegQualityFromSettings(), 0.8f);
    QSettings().setValue(QStringLiteral("JPEG Compression Level"), 100);
    EXPECT_FLOAT_EQ(ImageIO::JpegQualityFromSettings(), 1.0f);
    QSettings().setValue(QStringLiteral("JPEG Compression Level"), QStringLiteral("loud"));
    EXPECT_FLOAT_EQ(ImageIO::JpegQualityFromSettings(), 0.8f);
    QSettings().setValue(QStringLiteral("JPEG Compression Level"), 250);
    EXPECT_FLOAT_EQ(ImageIO::JpegQualityFromSettings(), 1.0f);
    QSettings().remove(QStringLiteral("JPEG Compression Level"));

    // Everything below needs identify to read the encoder's quality, so the test skips without it.
    if (!fixtures::HaveProgram(QStringLiteral("identify")))
        GTEST_SKIP() << "ImageMagick is not installed";
    fixtures::WriteJpegFixture(Path("source.jpg"), *fixtures::Smooth8(64, 64), {});
    ImageIO io;
    io.ReadImage(Path("source.jpg"));
    // The default 0.8 must reach the encoder as quality 64, which identify's %Q reports.
    io.WriteImage(QString(), Path("default.jpg"), std::nullopt, io.InputImage(), ImageIO::JpegQualityFromSettings());
    EXPECT_EQ(fixtures::Run(QStringLiteral("identify"), {"-format", "%Q", Path("default.jpg")}), "64");
    ASSERT_TRUE(io.Properties());
    // The object's properties hold the squared quality as a fraction, 0.64, not the level passed
    // in.
    EXPECT_FLOAT_EQ(*io.Properties()->lossyQuality, 0.64f);
}

// Two objects alive at once and then both destroyed; objects created later must still read and
// write XMP, so destroying one ImageIO must not leave the toolkit unusable.
TEST_F(Metadata, XmpToolkitOutlivesEachImageIO)
{
    fixtures::WriteJpegFixture(Path("source.jpg"), *fixtures::Smooth8(8, 8), {});
    {
        ImageIO first;
        ImageIO second;
        first.ReadImage(Path("source.jpg"));
        second.ReadImage(Path("source.jpg"));
    }
    for (int round = 0; round < 3; ++round) {
        ImageIO later;
        later.ReadImage(Path("source.jpg"));
        const QString out = Path(QStringLiteral("out%1.jpg").arg(round));
        later.WriteImage(QString(), out, std::nullopt, later.InputImage(), 0.8f);
        EXPECT_EQ(fixtures::XmpProperty(out, NS_XAP, "CreatorTool"), "Tesselwick Lumivane 5");
    }
}

TEST_F(Metadata, PhotographKeepsItsCameraData)
{
    const auto photos = fixtures::PhotosDir();
    // Skipped rather than failed when no photographs folder holds the picture.
    if (!photos)
        GTEST_SKIP() << "no photographs folder";
    const QString source = *photos + QStringLiteral("/forest-path.jpg");
    const auto before = fixtures::ReadFileExif(source);
    ASSERT_TRUE(before);
    ImageIO io;
    io.ReadImage(source);
    for (const char* name : {"photo.jpg", "photo.tif"}) {
        // Written from the real photograph with its source path given, and the camera tags
        // compared with what the source held before.
        io.WriteImage(source, Path(name), std::nullopt, io.InputImage(), 0.9f);
        const auto after = fixtures::ReadFileExif(Path(name));
        ASSERT_TRUE(after) << name;
        EXPECT_EQ(after->primary.Bytes(Make), before->primary.Bytes(Make)) << name;
        EXPECT_EQ(after->primary.Bytes(Model), before->primary.Bytes(Model)) << name;
        EXPECT_EQ(after->exif.Bytes(DateTimeOriginal), before->exif.Bytes(DateTimeOriginal)) << name;
        EXPECT_EQ(after->exif.Bytes(MakerNote), before->exif.Bytes(MakerNote)) << name;
        if (fixtures::HaveProgram(QStringLiteral("identify"))) {
            // ImageMagick names the model of a TIFF after the TIFF tag.
            const char* property = QByteArray(name).endsWith(".tif") ? "%[tiff:model]" : "%[EXIF:Model]";
            const auto model = fixtures::Run(QStringLiteral("identify"), {"-format", property, Path(name)});
            ASSERT_TRUE(model) << name;
            EXPECT_EQ(model->trimmed(), "E-M1") << name;
        }
    }
}
