// Camera metadata through exiv2: a Canon photograph's EXIF with its maker note, GPS and IPTC
// reaches the written JPEG and TIFF readable (the maker note's inner offsets point at its new
// place), with orientation, pixel size and software of the written image and no thumbnail; and
// sources with broken EXIF still read and write.

#include "ImageFixtures.h"
#include "TiffDirectory.h"

#include "app/imageio/ImageIO.h"
#include "app/imageio/JpegCodec.h"
#include "app/imageio/TiffCodec.h"

#include <QFile>
#include <QTemporaryDir>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

namespace {

// The camera's tags, as exiv2 prints them.
const std::map<std::string, std::string> kCameraExif = {
    {"Exif.Image.Make", "Canon"},
    {"Exif.Image.Model", "Canon EOS 5D Mark III"},
    {"Exif.Image.Artist", "Ada Lovelace"},
    {"Exif.Photo.DateTimeOriginal", "2024:05:01 12:00:00"},
    {"Exif.Photo.ExposureTime", "1/250"},
    {"Exif.Photo.FNumber", "28/10"},
    {"Exif.Canon.OwnerName", "Ada Lovelace"},
    {"Exif.Canon.ImageType", "Canon EOS 5D Mark III"},
    {"Exif.Canon.FirmwareVersion", "Firmware Version 1.2.3"},
    {"Exif.Canon.SerialNumber", "1234567"},
    {"Exif.Canon.ModelID", "2147484293"},
    {"Exif.GPSInfo.GPSLatitudeRef", "N"},
    {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 30/1"},
    {"Exif.GPSInfo.GPSLongitudeRef", "E"},
    {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 5/1"},
};
const std::map<std::string, std::string> kIptc = {
    {"Iptc.Application2.Caption", "Lake at dawn"},
    {"Iptc.Application2.City", "Annecy"},
    {"Iptc.Application2.Byline", "Ada Lovelace"},
};

// Adds the camera's EXIF (with a thumbnail) and IPTC to an existing file through exiv2.
void AddCameraMetadata(const QString& path)
{
    // encodeName maps the path to the local 8-bit file name that exiv2 expects; a failed open
    // stops the helper.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(image.get());
    // A fresh collection: setExifData below replaces whatever EXIF the file held.
    Exiv2::ExifData exif;
    for (const auto& [key, text] : kCameraExif) {
        Exiv2::ExifKey k(key);
        // The value is created with the key's default type, so text such as "1/250" parses as a
        // rational; read returns 0 on success.
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(k.defaultTypeId());
        ASSERT_EQ(value->read(text), 0) << key;
        exif.add(k, value.get());
    }
    // The explicit integer widths fix the stored types. YCbCrPositioning 2 and a size of 5760×3840
    // are both values the written files must replace (JPEG outputs expect 1, all outputs expect
    // 40×30).
    exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Image.YCbCrPositioning"] = uint16_t(2);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(5760);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(3840);
    // A thumbnail of the unrendered picture, which must not travel.
    const QByteArray thumbnail = fixtures::FileBytes(path);
    // The source file's own bytes serve as thumbnail data; the test later checks that no
    // Thumbnail-group tag reaches an output.
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                            long(thumbnail.size()));
    Exiv2::IptcData iptc;
    for (const auto& [key, text] : kIptc)
        iptc[key] = text;
    image->setExifData(exif);
    image->setIptcData(iptc);
    // Rewrites the file in place with the EXIF and IPTC set above.
    image->writeMetadata();
}

// Holds copies of both collections, so they stay usable after the exiv2 image object is gone.
struct Read {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
};

Read ReadWithExiv2(const QString& path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // readMetadata has to run before exifData and iptcData return the file's contents.
    image->readMetadata();
    return {image->exifData(), image->iptcData()};
}

// An absent key yields "(missing)", so a failed comparison shows a readable value.
std::string Exif(const Read& r, const std::string& key)
{
    const auto it = r.exif.findKey(Exiv2::ExifKey(key));
    return it == r.exif.end() ? std::string("(missing)") : it->toString();
}

std::string Iptc(const Read& r, const std::string& key)
{
    const auto it = r.iptc.findKey(Exiv2::IptcKey(key));
    return it == r.iptc.end() ? std::string("(missing)") : it->toString();
}

void WriteTiff16(const QString& path, const TWImageBuffer& picture)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // One row of three 16-bit samples per pixel; a 64-pixel-wide picture gives 192 entries.
    std::vector<uint16_t> row(size_t(picture.Rect().Width()) * 3);
    imageio::TiffWriteOptions options;
    options.bytesPerSample = 2;
    options.compression = 5; // LZW with differencing: what a TIFF written from it keeps
    options.predictor = 2;
    // The callback converts row y into the one reused buffer and returns a pointer into it, so
    // each call overwrites the previous row.
    imageio::WriteTiff(fd, path, picture.Rect().Width(), picture.Rect().Height(),
                       [&](int y) -> const unsigned char* {
                           const auto* s = reinterpret_cast<const uint16_t*>(picture.RowAddress(y));
                           for (size_t i = 0; i < row.size(); ++i)
                               row[i] = imageio::SystemToFile16(s[i]);
                           return reinterpret_cast<const unsigned char*>(row.data());
                       },
                       options);
    close(fd);
}

// Each test gets its own temporary directory, which QTemporaryDir removes when the fixture is
// destroyed; Path joins a file name onto it.
class CameraMetadata : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// Two sources times two output formats: four write-and-read cases, each traced with its pair.
TEST_F(CameraMetadata, CanonMakerNoteGpsAndIptcReadBackFromJpegAndSixteenBitTiff)
{
    // A JPEG and a 16-bit TIFF from the camera, each written out as JPEG and as TIFF.
    fixtures::WriteJpegFixture(Path("canon.jpg"), *fixtures::Smooth8(64, 48), {});
    AddCameraMetadata(Path("canon.jpg"));
    WriteTiff16(Path("canon.tif"), *fixtures::Pattern16(64, 48));
    AddCameraMetadata(Path("canon.tif"));

    for (const char* source : {"canon.jpg", "canon.tif"}) {
        ImageIO io;
        io.ReadImage(Path(source));
        // The reader must have found the EXIF, or none of the later expectations mean anything.
        ASSERT_TRUE(io.Properties() && io.Properties()->hasExif) << source;
        for (const char* output : {"out.jpg", "out.tif"}) {
            SCOPED_TRACE(std::string(source) + " -> " + output);
            // The written image is smaller than the source: its own size is recorded.
            const auto written = io.InputImage()->BytesPerSample() == 2 ? fixtures::Pattern16(40, 30)
                                                                         : fixtures::Smooth8(40, 30);
            // Passing the source path lets the writer take the metadata from the source file.
            io.WriteImage(Path(source), Path(output), std::nullopt, written, 0.9f);
            const Read r = ReadWithExiv2(Path(output));
            for (const auto& [key, text] : kCameraExif)
                EXPECT_EQ(Exif(r, key), text) << key;
            for (const auto& [key, text] : kIptc)
                EXPECT_EQ(Iptc(r, key), text) << key;
            EXPECT_EQ(Exif(r, "Exif.Image.Orientation"), "1");
            EXPECT_EQ(Exif(r, "Exif.Photo.PixelXDimension"), "40");
            EXPECT_EQ(Exif(r, "Exif.Photo.PixelYDimension"), "30");
            EXPECT_EQ(Exif(r, "Exif.Image.Software"), "Tesselwick Lumivane 5");
            // No tag of the thumbnail group may survive in any output.
            for (const Exiv2::Exifdatum& d : r.exif)
                EXPECT_NE(d.groupName(), "Thumbnail") << d.key();
            if (QByteArray(output).endsWith(".jpg")) {
                EXPECT_EQ(Exif(r, "Exif.Image.YCbCrPositioning"), "1"); // libjpeg's chroma siting: centred
            }
            if (QByteArray(output).endsWith(".tif")) { // exiv2 rewrote the file around the pixels
                // A TIFF output is lossless, so its pixels must equal the written buffer exactly;
                // a JPEG output is lossy and is not compared.
                ImageIO back;
                back.ReadImage(Path(output));
                EXPECT_TRUE(fixtures::SamePixels(*back.InputImage(), *written));
            }
            // The XMP still says who made the file.
            EXPECT_EQ(fixtures::XmpProperty(Path(output), NS_XAP, "CreatorTool"), "Tesselwick Lumivane 5");
        }
    }
}

TEST_F(CameraMetadata, XmpTooLargeForOneJpegMarkerLeavesTheMakerNoteReadable)
{
    // The XMP toolkit's file handler adds a packet that no single JPEG marker holds; it runs
    // after the EXIF went in and must leave the relocated maker note alone.
    WriteTiff16(Path("big-xmp.tif"), *fixtures::Pattern16(32, 24));
    AddCameraMetadata(Path("big-xmp.tif"));
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(Path("big-xmp.tif")).toStdString());
        image->readMetadata();
        // 90000 characters exceed what one JPEG marker segment holds, since a segment's length
        // field is 16 bits.
        image->xmpData()["Xmp.dc.description"] = std::string(90000, 'w');
        image->writeMetadata();
    }
    ImageIO io;
    io.ReadImage(Path("big-xmp.tif"));
    // An empty source path: the metadata comes from what ReadImage loaded.
    io.WriteImage(QString(), Path("out.jpg"), std::nullopt, fixtures::Smooth8(32, 24), 0.9f);
    const Read r = ReadWithExiv2(Path("out.jpg"));
    for (const char* key : {"Exif.Canon.OwnerName", "Exif.Canon.FirmwareVersion", "Exif.GPSInfo.GPSLatitude"})
        EXPECT_EQ(Exif(r, key), kCameraExif.at(key)) << key;
    // description[1] is the first item of the alternative-language array; a length of exactly
    // 90000 shows the large packet arrived whole.
    const auto description = fixtures::XmpProperty(Path("out.jpg"), NS_DC, "description[1]");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->size(), 90000u);
}

TEST_F(CameraMetadata, SeveralImageIOsWorkAtOnce)
{
    // exiv2 parses a TIFF's XMP packet while reading; its XMP toolkit is shared by the threads.
    WriteTiff16(Path("shared.tif"), *fixtures::Pattern16(32, 24));
    AddCameraMetadata(Path("shared.tif"));
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(Path("shared.tif")).toStdString());
        image->readMetadata();
        image->xmpData()["Xmp.dc.title"] = "Shared";
        image->writeMetadata();
    }
    std::vector<std::thread> threads;
    // Four threads, four rounds each: even rounds write TIFF, odd rounds JPEG, under names that
    // are unique per thread and round.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int round = 0; round < 4; ++round) {
                ImageIO io;
                io.ReadImage(Path("shared.tif"));
                const char* suffix = round % 2 ? "jpg" : "tif";
                io.WriteImage(QString(), Path(QStringLiteral("t%1-%2.%3").arg(t).arg(round).arg(suffix)), std::nullopt,
                              io.InputImage(), 0.9f);
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        for (int round = 0; round < 4; ++round) {
            // Rebuilds each name with the same formula the threads used, so every output file gets
            // checked.
            const QString name = QStringLiteral("t%1-%2.%3").arg(t).arg(round).arg(round % 2 ? "jpg" : "tif");
            EXPECT_EQ(Exif(ReadWithExiv2(Path(name)), "Exif.Canon.OwnerName"), "Ada Lovelace") << name.toStdString();
        }
}

TEST_F(CameraMetadata, BrokenExifStillReadsAndWrites)
{
    using namespace imageio;
    struct Case {
        const char* why;
        std::function<QByteArray()> block; // the EXIF block after "Exif\0\0"
    };
    // Each case starts from a little-endian EXIF holding only a Make tag; fill then adds the
    // damage, and WriteExifBlock serialises the result.
    const auto block = [](const std::function<void(ExifData&)>& fill) {
        ExifData exif(ByteOrder::LittleEndian);
        exif.primary.SetAscii(tag::Make, "Canon");
        fill(exif);
        return WriteExifBlock(exif);
    };
    const Case cases[] = {
        {"resolution with a zero denominator",
         [&] {
             return block([](ExifData& e) {
                 e.primary.SetRational(tag::XResolution, 300, 0);
                 e.primary.SetRational(tag::YResolution, 0, 0);
                 e.primary.SetShort(tag::ResolutionUnit, 0);
             });
         }},
        {"GPS values of the wrong types",
         [&] {
             return block([](ExifData& e) {
                 e.gps.SetShort(tag::GpsLatitudeRef, 7);
                 e.gps.SetAscii(tag::GpsLatitude, "forty-eight");
             });
         }},
        {"a Canon maker note of garbage",
         [&] {
             return block([](ExifData& e) {
                 e.exif.SetAscii(tag::DateTimeOriginal, "2024:05:01 12:00:00");
                 e.exif.SetUndefined(tag::MakerNote, QByteArray("\xff\xff\x01\x02garbage-not-a-directory", 27));
             });
         }},
        {"an EXIF pointer past the end",
         [&] {
             QByteArray b = block([](ExifData& e) { e.exif.SetAscii(tag::DateTimeOriginal, "2024:05:01 12:00:00"); });
             // Point the EXIF directory far outside the block.
             const int at = b.indexOf(QByteArray("\x69\x87\x04\x00\x01\x00\x00\x00", 8));
             if (at >= 0)
                 for (int i = 0; i < 4; ++i)
                     b[at + 8 + i] = char(0x7f);
             return b;
         }},
        {"a truncated block", [&] { return block([](ExifData&) {}).left(13); }},
    };
    const auto picture = fixtures::Smooth8(24, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        JpegWriteOptions options;
        // The damaged block is embedded through the JPEG writer's own EXIF option.
        options.exifBlock = c.block();
        options.quality = 95;
        const QString path = Path("broken.jpg");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // f.handle() is the open file descriptor; the file closes when f leaves the block,
            // before the file is read.
            WriteJpeg(f.handle(), 24, 16, [&](int y) -> const unsigned char* { return picture->RowAddress(y); },
                      options);
        }
        ImageIO io;
        ASSERT_NO_THROW(io.ReadImage(path));
        // Reading must succeed and return the full 24×16 picture despite the broken EXIF.
        EXPECT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 24, 16));
        for (const char* output : {"out.jpg", "out.tif"}) {
            ASSERT_NO_THROW(io.WriteImage(path, Path(output), std::nullopt, io.InputImage(), 0.9f)) << output;
            ImageIO again;
            ASSERT_NO_THROW(again.ReadImage(Path(output))) << output;
            // Pixel equality is required only for the TIFF output; a JPEG output is lossy.
            EXPECT_TRUE(fixtures::SamePixels(*again.InputImage(), *io.InputImage()) || QByteArray(output).endsWith(".jpg"));
        }
    }
}
