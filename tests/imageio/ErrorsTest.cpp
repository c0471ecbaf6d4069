// Bad input and failed writes: each ends in the user's message, the process goes on, and a failed
// write never costs the file it would have replaced.

#include "ImageFixtures.h"

#include "imageio/ImageIO.h"
#include "imageio/JpegCodec.h"
#include "TiffDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>

namespace {

const QString kProperties = QStringLiteral("Error reading image properties.");
const QString kLoading = QStringLiteral("Error loading image.");
const QString kFormat = QStringLiteral("Unsupported image format.");
// The trailing space separates the fixed text from the reason that follows it.
const QString kUnableToWrite =
    QStringLiteral("Unable to write image. Please make sure it is not open in another application. ");

// The write message with its placeholder filled: the reason follows the fixed text.
::testing::AssertionResult IsUnableToWrite(const QString& message)
{
    // Text beyond the fixed prefix is required, so a message with an empty reason fails.
    if (message.startsWith(kUnableToWrite) && message.size() > kUnableToWrite.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "message: " << message.toStdString();
}

class Errors : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    bool WriteBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    bool Truncate(const QString& name, double keep) const
    {
        const QByteArray all = fixtures::FileBytes(Path(name));
        // Keeps the leading fraction of the file, for example 6000 of 10000 bytes at 0.6; a
        // missing or empty file fails the step.
        return !all.isEmpty() && WriteBytes(name, all.left(qsizetype(all.size() * keep)));
    }

    // ImageMagick with file names (arguments with an extension) taken in the test folder.
    bool Convert(const QStringList& arguments) const
    {
        QStringList full;
        for (const QString& a : arguments)
            full << (a.contains('.') && !a.startsWith('-') ? Path(a) : a);
        return fixtures::Run(QStringLiteral("convert"), full).has_value();
    }

    // The message of the exception ReadImage throws; "no exception" when it reads.
    QString ReadMessage(const QString& name)
    {
        // A fresh ImageIO for each read, so no earlier read's state affects the message.
        ImageIO io;
        try {
            io.ReadImage(Path(name));
        } catch (const ImageIOException& e) {
            return e.message;
        }
        return QStringLiteral("no exception");
    }

    QString WriteMessage(const QString& path, std::shared_ptr<TWImageBuffer> buffer)
    {
        ImageIO io;
        try {
            // A failed write must come out as an exception; a return without one is reported as
            // "no exception".
            io.WriteImage(QString(), path, std::nullopt, std::move(buffer), 0.8f);
        } catch (const ImageIOException& e) {
            return e.message;
        }
        return QStringLiteral("no exception");
    }

    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
};

// A TIFF whose directory claims a picture of width × height with a tiny strip.
QByteArray TiffClaiming(uint32_t width, uint32_t height)
{
    using namespace imageio;
    TiffDirectory d(ByteOrder::LittleEndian);
    d.SetLong(tag::ImageWidth, width);
    d.SetLong(tag::ImageLength, height);
    // BitsPerSample, tag 258, is three 8-bit samples; the remaining baseline tags give no
    // compression, RGB, a strip at offset 8, three samples per pixel, one strip of height rows,
    // and a strip byte count of only 3.
    d.Set({258, kTiffShort, 3, d.Encode16(8) + d.Encode16(8) + d.Encode16(8)});
    d.SetShort(259, 1);
    d.SetShort(262, 2);
    d.SetLong(273, 8);
    d.SetShort(277, 3);
    d.SetLong(278, height);
    d.SetLong(279, 3);
    // A little-endian header, then the directory offset 12; bytes 8 to 11 are the four-byte strip,
    // far short of what the claim needs (100 × 100 × 3 is 30000 bytes).
    QByteArray file("II*\0", 4);
    file += d.Encode32(12);
    file += QByteArray(4, '\0'); // the "strip"
    // The writer starts at offset 12, matching the offset stored in the header.
    TiffDirectoryWriter writer(ByteOrder::LittleEndian, 12);
    writer.Append(d);
    return file + writer.Bytes();
}

// A 32-bit float RGB TIFF (96 bits per pixel), written with libtiff.
bool WriteFloatTiff(const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One scanline is 4 pixels × 3 samples = 12 zero floats; both rows reuse it.
    float row[12] = {};
    bool ok = TIFFWriteScanline(tif, row, 0, 0) >= 0 && TIFFWriteScanline(tif, row, 1, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

} // namespace

TEST_F(Errors, DamagedAndMissingFilesAreReported)
{
    fixtures::WriteJpegFixture(Path("truncated.jpg"), *fixtures::Smooth8(200, 150), {});
    ASSERT_TRUE(Truncate("truncated.jpg", 0.6));
    {
        ImageIO io;
        // Written by ImageIO itself so that the truncated TIFF starts as a file the reader
        // accepts; the scope closes the writer before truncating.
        io.WriteImage(QString(), Path("truncated.tif"), std::nullopt, fixtures::Pattern8(100, 100), 0.8f);
    }
    ASSERT_TRUE(Truncate("truncated.tif", 0.5));
    ASSERT_TRUE(WriteBytes("garbage.jpg", QByteArray(5000, 'x')));
    // 28 bytes: a valid little-endian TIFF signature followed by text where the directory offset
    // and directory should be.
    ASSERT_TRUE(WriteBytes("garbage.tif", QByteArray("II*\0garbage-after-the-header", 28)));
    ASSERT_TRUE(WriteBytes("empty.jpg", QByteArray()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
    // 2000000 × 2000000 × 3 bytes is 1.2e13 bytes, which must fail as a load error, not as an
    // allocation that takes down the process.
    ASSERT_TRUE(WriteBytes("huge.tif", TiffClaiming(2000000, 2000000)));
    ASSERT_TRUE(WriteBytes("short.tif", TiffClaiming(100, 100))); // directory intact, strip data missing
    ASSERT_TRUE(WriteFloatTiff(Path("float.tif")));
    ASSERT_TRUE(WriteBytes("wide.tif", TiffClaiming(65536, 65536)));
    // A JPEG whose frame header claims 65000 × 65000: refused before any pixel memory is taken.
    fixtures::WriteJpegFixture(Path("claims.jpg"), *fixtures::Smooth8(8, 8), {});
    QByteArray claims = fixtures::FileBytes(Path("claims.jpg"));
    // After the SOF0 marker come a 2-byte length and a 1-byte precision, so bytes sof+5 to sof+8
    // hold the big-endian height and width; 0xfde8 is 65000.
    const qsizetype sof = claims.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(sof, 0);
    claims[sof + 5] = char(0xfd);
    claims[sof + 6] = char(0xe8);
    claims[sof + 7] = char(0xfd);
    claims[sof + 8] = char(0xe8);
    ASSERT_TRUE(WriteBytes("claims.jpg", claims));

    struct Case {
        const char* name;
        QString message;
    };
    // A half TIFF fails already at the properties, while a JPEG cut to 60% and a TIFF with a
    // missing strip fail only at loading; names with no or unknown extensions give the format
    // message.
    const Case cases[] = {
        {"missing.jpg", kProperties}, {"missing.tiff", kProperties}, {"folder.jpg", kProperties},
        {"garbage.jpg", kProperties}, {"garbage.tif", kProperties},  {"empty.jpg", kProperties},
        {"truncated.jpg", kLoading},  {"truncated.tif", kProperties}, {"short.tif", kLoading},
        {"huge.tif", kLoading},
        {"float.tif", QStringLiteral("Unsupported bit depth: 32 bits per pixel")},
        {"wide.tif", kLoading},       {"claims.jpg", kLoading},      {"picture.png", kFormat},
        {"no-extension", kFormat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadMessage(c.name), c.message) << c.name;
}

TEST_F(Errors, OnlyRegularFilesAreReadAndAFifoIsNotWaitedFor)
{
    for (const char* name : {"fifo.jpg", "fifo.tif"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0) << name;
    // Symbolic links to an endless device, which a reader that accepts anything but regular files
    // would never finish.
    for (const char* name : {"zero.jpg", "zero.tif"})
        ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(Path(name)).constData()), 0) << name;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.tif")));

    const QStringList names = {"fifo.jpg", "fifo.tif", "zero.jpg", "zero.tif", "folder.tif"};
    // On a thread, so that a read that waits for a writer cannot hold the test: after the bound a
    // writer comes and goes, which ends any such wait, and the test fails.
    auto reads = std::async(std::launch::async, [&] {
        QStringList messages;
        for (const QString& name : names)
            messages << ReadMessage(name);
        return messages;
    });
    bool waited = false;
    // The first wait allows 60 seconds; after that, each one-second round opens the FIFOs for
    // writing without blocking, which succeeds only if a reader waits there, and the close then
    // gives that reader end of file.
    while (reads.wait_for(std::chrono::seconds(waited ? 1 : 60)) != std::future_status::ready) {
        waited = true;
        for (const char* name : {"fifo.jpg", "fifo.tif"}) {
            const int fd = ::open(QFile::encodeName(Path(name)).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    EXPECT_FALSE(waited) << "a read waited for a writer";
    // get is called only after the loop has seen the future ready, so it does not block.
    const QStringList messages = reads.get();
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(messages[i], kProperties) << names[i].toStdString();
}

TEST_F(Errors, FilesThatAreNotRgbAreRefused)
{
    if (!fixtures::HaveProgram(QStringLiteral("convert")))
        GTEST_SKIP() << "ImageMagick is not installed";
    {
        ImageIO io;
        io.WriteImage(QString(), Path("rgb.tif"), std::nullopt, fixtures::Pattern16(24, 16), 0.8f);
    }
    ASSERT_TRUE(Convert({"rgb.tif", "rgb.jpg"}));
    // The PNG made here is overwritten by the last case in the table below.
    ASSERT_TRUE(Convert({"rgb.tif", "picture.png"}));
    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {"grey.jpg", {"rgb.jpg", "-colorspace", "Gray", "grey.jpg"}, kFormat},
        {"cmyk.jpg", {"rgb.jpg", "-colorspace", "CMYK", "cmyk.jpg"}, kFormat},
        {"grey.tif", {"rgb.tif", "-colorspace", "Gray", "grey.tif"}, kFormat},
        {"cmyk.tif", {"rgb.tif", "-colorspace", "CMYK", "cmyk.tif"}, kFormat},
        {"lab.tif", {"rgb.tif", "-colorspace", "Lab", "lab.tif"}, kFormat},
        {"palette.tif", {"rgb.tif", "-depth", "8", "-type", "Palette", "palette.tif"}, kFormat},
        {"picture.png", {"rgb.tif", "picture.png"}, kFormat},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Convert(c.arguments)) << c.name;
        EXPECT_EQ(ReadMessage(c.name), c.message) << c.name;
    }
    // A PNG named as a JPEG is opened and found not to be one.
    ASSERT_TRUE(QFile::copy(Path("picture.png"), Path("png-named.jpg")));
    // Here the format is accepted by its name, so the failure comes when the properties are read.
    EXPECT_EQ(ReadMessage("png-named.jpg"), kProperties);
}

TEST_F(Errors, FailedReadKeepsThePreviousImage)
{
    fixtures::WriteJpegFixture(Path("good.jpg"), *fixtures::Smooth8(30, 20), {});
    ImageIO io;
    io.ReadImage(Path("good.jpg"));
    const auto image = io.InputImage();
    EXPECT_THROW(io.ReadImage(Path("missing.jpg")), ImageIOException);
    // The failed read keeps the earlier image object, yet the file name already shows the new
    // path.
    EXPECT_EQ(io.InputImage(), image);
    EXPECT_EQ(io.FileName(), QStringLiteral("missing.jpg"));
}

TEST_F(Errors, WritesThatCannotHappenLeaveNoFile)
{
    const auto picture = fixtures::Pattern8(16, 16);
    // An unwritable extension gives the format message, not the write message.
    EXPECT_EQ(WriteMessage(Path("out.png"), picture), kFormat);
    EXPECT_TRUE(IsUnableToWrite(WriteMessage(Path("no-such-folder/out.jpg"), picture)));
    ASSERT_TRUE(WriteBytes("plain-file", "x"));
    // The folder part of the path is a regular file, so nothing can be created there.
    EXPECT_TRUE(IsUnableToWrite(WriteMessage(Path("plain-file/out.tif"), picture)));
    EXPECT_TRUE(IsUnableToWrite(WriteMessage(Path("nothing.jpg"), nullptr))); // no buffer, no output image
    // None of the four failed writes left an output or a temporary behind.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("plain-file")});

    try {
        ImageIO io;
        io.WriteImage(QString(), Path("no-such-folder/out.jpg"), std::nullopt, picture, 0.8f);
        FAIL() << "no exception";
    } catch (const ImageIOException& e) {
        // The exception carries the UnableToWrite code as well as the message.
        EXPECT_EQ(e.type, ImageIOException::UnableToWrite);
    }
}

TEST_F(Errors, ReadOnlyFolderIsReported)
{
    const QString folder = Path("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(fixtures::WriteBytesTo(folder + QStringLiteral("/out.jpg"), "original"));
    // Permissions do not stop root; an immutable folder does.
    const bool root = geteuid() == 0;
    if (root && !fixtures::Run(QStringLiteral("chattr"), {QStringLiteral("+i"), folder})) {
        GTEST_SKIP() << "running as root on a file system without immutable folders";
    }
    if (!root) {
        // Mode 0500 lets the folder be read and searched but not written, so no temporary can be
        // created there.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString message = WriteMessage(folder + QStringLiteral("/out.jpg"), fixtures::Pattern8(8, 8));
    // Write access is given back before the expectations, so the temporary folder can still be
    // removed if they fail.
    if (root)
        fixtures::Run(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    else
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(IsUnableToWrite(message));
    EXPECT_EQ(fixtures::FileBytes(folder + QStringLiteral("/out.jpg")), "original");
}

TEST(ImageIOExceptionTexts, CodesGiveTheirMessages)
{
    struct Case {
        ImageIOException::ImageIOExceptionType code;
        const char* message;
    };
    // Only UnableToWrite appends the given reason; code 9 is outside the listed codes and gets the
    // general message.
    const Case cases[] = {
        {ImageIOException::UnsupportedImageFormat, "Unsupported image format."},
        {ImageIOException::ErrorReadingImage, "Error reading image. Another process may be working on the image."},
        {ImageIOException::ImageIOError, "Image IO Error."},
        {ImageIOException::ImageMayBeCorrupt, "The image may be corrupt."},
        {ImageIOException::OnlyRGBSupported, "Only 3 channel RGB images are supported."},
        {ImageIOException::UnsupportedBitDepth, "Unsupported bit depth."},
        {ImageIOException::CompressionNotSupported,
         "Image Compression not supported on this version of Windows. Please update WIC library"},
        {ImageIOException::UnableToWrite,
         "Unable to write image. Please make sure it is not open in another application. disk full"},
        {ImageIOException::ImageIOExceptionType(9), "General ImageIO error."},
    };
    for (const Case& c : cases) {
        const ImageIOException e(c.code, QStringLiteral("disk full"));
        EXPECT_EQ(e.message, QString::fromLatin1(c.message)) << int(c.code);
        EXPECT_EQ(e.type, c.code);
    }
    // The one-argument constructor uses the given string as the message.
    const ImageIOException direct(QStringLiteral("Error reading image properties."));
    EXPECT_EQ(direct.message, QStringLiteral("Error reading image properties."));
}

TEST_F(Errors, WriteThatFailsHalfwayKeepsTheOriginal)
{
    // The file size limit makes write() fail part-way through the image data, as a full disk would.
    const QByteArray original("the photograph the user cares about");
    for (const char* name : {"photo.tif", "photo.jpg"}) {
        ASSERT_TRUE(WriteBytes(name, original));
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, going past the size limit makes write() return an error instead of
        // killing the process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 32 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // 1200 × 900 pixels × 3 samples × 2 bytes is 6480000 bytes of image data, far beyond the
        // 32 KiB limit.
        const QString message = WriteMessage(Path(name), fixtures::Pattern16(1200, 900));
        // The limit and the signal handling are restored before any expectation, so a failure here
        // does not leave later writes limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        EXPECT_TRUE(IsUnableToWrite(message)) << name;
        EXPECT_EQ(fixtures::FileBytes(Path(name)), original) << name;
        // A single entry is the original file, so no temporary was left behind.
        EXPECT_EQ(Entries().size(), 1u) << Entries().join(QLatin1Char(' ')).toStdString();
        // Removed so that the next name's pass starts from an empty folder.
        QFile::remove(Path(name));
    }
}

TEST_F(Errors, SuccessfulWriteReplacesTheTargetKeepingItsPermissions)
{
    ASSERT_TRUE(WriteBytes("photo.jpg", "old"));
    ASSERT_TRUE(QFile::setPermissions(Path("photo.jpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ImageIO io;
    io.WriteImage(QString(), Path("photo.jpg"), std::nullopt, fixtures::Smooth8(20, 20), 0.8f);
    EXPECT_NE(fixtures::FileBytes(Path("photo.jpg")), "old");
    // The mask keeps only the owner, group and other bits, which leaves Qt's separate current-user
    // flags out of the comparison.
    const QFile::Permissions posix = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                     QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(Path("photo.jpg")) & posix, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(Errors, DamagedMetadataDoesNotStopTheRead)
{
    // An EXIF block whose entries point far outside it, claim huge counts, and whose EXIF pointer
    // leads back to the first directory.
    using namespace imageio;
    TiffDirectory d(ByteOrder::LittleEndian);
    d.Set({tag::Make, kTiffAscii, 0xFFFFFFF0u, d.Encode32(0xFFFFFF00u)});
    d.Set({tag::Model, kTiffAscii, 64, d.Encode32(0x7FFFFFFFu)});
    d.Set({tag::Orientation, kTiffShort, 1, d.Encode16(6) + d.Encode16(0)});
    // The EXIF pointer leads to offset 8, the directory it is found in, so a reader that follows
    // it without a check would loop.
    d.Set({tag::ExifIfd, kTiffLong, 1, d.Encode32(8)});
    d.Set({tag::GpsIfd, kTiffLong, 1, d.Encode32(0xFFFFFFF0u)});
    QByteArray block("II*\0", 4);
    block += d.Encode32(8);
    // The writer lays out the values it holds; patch the table afterwards so counts and offsets lie.
    TiffDirectoryWriter writer(ByteOrder::LittleEndian, 8);
    writer.Append(d);
    block += writer.Bytes();
    auto patch32 = [&block](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // The directory starts at offset 8 with a 2-byte entry count, then 12-byte entries; the first
    // entry, Make, has its count at +4 and its value offset at +8.
    patch32(8 + 2 + 4, 0xFFFFFFF0u); // Make: count
    patch32(8 + 2 + 8, 0xFFFFFF00u); // Make: offset

    const auto picture = fixtures::Smooth8(24, 16);
    JpegWriteOptions options;
    options.exifBlock = block;
    options.quality = 100;
    const QString path = Path("damaged-exif.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Rows come from the picture through the callback; the closing brace closes the file
        // before it is read.
        WriteJpeg(f.handle(), 24, 16, [&](int y) -> const unsigned char* { return picture->RowAddress(y); }, options);
    }
    ImageIO io;
    ASSERT_NO_THROW(io.ReadImage(path));
    ASSERT_TRUE(io.Properties());
    // Orientation 6 swaps the sides: the 24 × 16 picture reads as 16 wide and 24 high.
    EXPECT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 16, 24)); // the readable orientation 6 still counts
    // Whatever Make text survives is no longer than 64 characters, despite the count of
    // 0xFFFFFFF0.
    EXPECT_FALSE(io.Properties()->exif.Text("Exif.Image.Make").value_or("").size() > 64);
    EXPECT_FALSE(io.Properties()->exif.Text("Exif.GPSInfo.GPSLatitude"));
    // The image read from the damaged file must also write out without an exception.
    ASSERT_NO_THROW(io.WriteImage(QString(), Path("out.jpg"), std::nullopt, io.InputImage(), 0.8f));
}
