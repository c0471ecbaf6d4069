// Reading and writing pixels: round trips, 16-bit conversion, file layouts, output buffer.

#include "ImageFixtures.h"

#include "imageio/ImageIO.h"
#include "imageio/TiffCodec.h"
#include "imaging/FinishedRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

using fixtures::Pattern16;
using fixtures::Pattern8;
using fixtures::Sample;
using fixtures::SamePixels;

namespace {

class ImageFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Writes a buffer with a fresh ImageIO (nothing read before: no properties to carry).
    void Write(const QString& name, const std::shared_ptr<TWImageBuffer>& buffer, float quality = 0.8f)
    {
        ImageIO io;
        io.WriteImage(QString(), Path(name), std::nullopt, buffer, quality);
    }

    // A fresh ImageIO per read keeps state from earlier reads out. The returned shared pointer
    // keeps the buffer alive after io is gone.
    std::shared_ptr<TWImageBuffer> Read(const QString& name)
    {
        ImageIO io;
        io.ReadImage(Path(name));
        return io.InputImage();
    }

    QTemporaryDir dir;
};

// Raw 16-bit samples of a TIFF's first strip row, as stored in the file.
std::vector<uint16_t> RawTiffRow16(const QString& path, uint32_t row)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    std::vector<uint16_t> samples;
    // An empty vector means the file could not be opened, and callers catch it with their size
    // check.
    if (!tif)
        return samples;
    // TIFFScanlineSize counts bytes, so it is halved for 16-bit samples: one RGB pixel is 6 bytes,
    // giving 3 samples.
    samples.resize(size_t(TIFFScanlineSize(tif)) / 2);
    TIFFReadScanline(tif, samples.data(), row, 0);
    TIFFClose(tif);
    return samples;
}

} // namespace

// Worked values for reading: 3 gives (98304 + 32768) / 65535 = 2.00003, which truncates to 2.
// 32767 gives 32768² / 65535 = 16384.25, which truncates to 16384.
TEST(SixteenBitConversion, FollowsTheTablesBothWays)
{
    struct Case {
        uint16_t file;
        uint16_t system;
    };
    // Reading: integer part of (v × 32768 + 32768) / 65535.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{32767, 16384}, Case{65534, 32768},
                         Case{65535, 32768}})
        EXPECT_EQ(imageio::FileToSystem16(c.file), c.system) << c.file;
    // The largest numerator is 65535 × 32768 + 32768 = 2³¹, so the uint32 arithmetic cannot
    // overflow.
    for (uint32_t v = 0; v <= 65535; ++v)
        ASSERT_EQ(imageio::FileToSystem16(uint16_t(v)), (v * 32768u + 32768u) / 65535u) << v;
    // Writing: integer part of (v × 65535 + 16384) / 32768.
    EXPECT_EQ(imageio::SystemToFile16(0), 0);
    // 16384 × 65535 + 16384 = 2³⁰, and 2³⁰ / 32768 = 32768. In the same way, 32768 maps to
    // 65535.5, which truncates to 65535.
    EXPECT_EQ(imageio::SystemToFile16(16384), 32768);
    EXPECT_EQ(imageio::SystemToFile16(32768), 65535);
    EXPECT_EQ(imageio::SystemToFile16(40000), 65535); // out of range clamps instead of wrapping
    // Every system value survives a write and a read.
    for (uint32_t v = 0; v <= 32768; ++v)
        ASSERT_EQ(imageio::FileToSystem16(imageio::SystemToFile16(uint16_t(v))), v);
}

TEST_F(ImageFiles, SixteenBitTiffFileValuesAreConverted)
{
    // A 16-bit file holding 0, 1, 2, 3, 65534, 65535: written through libtiff directly.
    const QString path = Path("raw16.tif");
    // The file is written through libtiff directly so that its raw values never pass through
    // SystemToFile16.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Six samples make two RGB pixels, which matches the width of 2.
    uint16_t row[6] = {0, 1, 2, 3, 65534, 65535};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFClose(tif);

    const auto image = Read("raw16.tif");
    ASSERT_EQ(image->BytesPerSample(), 2);
    // These follow the reading formula: 2 gives 1.5, which truncates to 1, and both 65534 and
    // 65535 give 32768.
    const int expected[6] = {0, 1, 1, 2, 32768, 32768};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Sample(*image, i / 3, 0, i % 3), expected[i]) << i;

    // Written back: 32768 is 65535 in the file, 16384 is 32768.
    auto out = std::make_shared<TWImageBuffer>(IntRect(0, 0, 1, 1), 2, 3);
    // The buffer is 1 × 1, so Data() points at the three uint16 samples of its only pixel.
    auto* p = reinterpret_cast<uint16_t*>(out->Data());
    p[0] = 32768;
    p[1] = 16384;
    // 1 becomes (65535 + 16384) / 32768 = 2.5, which truncates to 2.
    p[2] = 1;
    Write("written16.tif", out);
    const auto raw = RawTiffRow16(Path("written16.tif"), 0);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0], 65535);
    EXPECT_EQ(raw[1], 32768);
    EXPECT_EQ(raw[2], 2);
}

TEST_F(ImageFiles, TiffRoundTripsAreExact)
{
    struct Case {
        const char* name;
        std::shared_ptr<TWImageBuffer> buffer;
    };
    // The .tiff spelling and the upper-case .TIF name must also be written and read as TIFF. The 5
    // × 64 size gives a tall, narrow layout.
    const Case cases[] = {{"eight.tif", Pattern8(37, 23)},
                          {"sixteen.tiff", Pattern16(37, 23)},
                          {"UPPER.TIF", Pattern16(5, 64)}};
    for (const Case& c : cases) {
        Write(c.name, c.buffer);
        const auto back = Read(c.name);
        // The comparison is exact because TIFF is lossless and every system value survives the
        // 16-bit conversion both ways.
        EXPECT_TRUE(SamePixels(*back, *c.buffer)) << c.name;
    }
}

TEST_F(ImageFiles, JpegRoundTripKeepsThePicture)
{
    // A smooth picture keeps JPEG error small enough for the tolerance of 6.
    const auto picture = fixtures::Smooth8(96, 64);
    Write("smooth.jpg", picture, 1.0f);
    const auto back = Read("smooth.jpg");
    ASSERT_EQ(back->Rect(), picture->Rect());
    EXPECT_EQ(back->BytesPerSample(), 1);
    EXPECT_EQ(back->SamplesPerPixel(), 3);
    EXPECT_LE(fixtures::MaxDifference(*back, *picture), 6);

    // A 16-bit buffer written as JPEG goes through the 8-bit conversion (v × 255 + 16384) >> 15.
    auto wide = std::make_shared<TWImageBuffer>(IntRect(0, 0, 16, 16), 2, 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                reinterpret_cast<uint16_t*>(wide->PixelAddress(x, y))[c] = 16384;
    Write("wide.JPEG", wide, 1.0f);
    const auto narrow = Read("wide.JPEG");
    EXPECT_EQ(narrow->BytesPerSample(), 1);
    // 16384 becomes (16384 × 255 + 16384) >> 15 = 128, with one step allowed for JPEG rounding.
    EXPECT_NEAR(Sample(*narrow, 8, 8, 0), 128, 1);
}

TEST_F(ImageFiles, WritingLeavesTheBufferAloneAndRepeats)
{
    const auto buffer = Pattern16(41, 17);
    // The copy is built the same way, so any change the writes make to buffer shows up in the
    // comparison.
    const auto copy = Pattern16(41, 17);
    Write("first.tif", buffer);
    Write("second.tif", buffer);
    EXPECT_TRUE(SamePixels(*buffer, *copy));
    // Identical bytes show that two writes of the same buffer give the same output.
    EXPECT_EQ(fixtures::FileBytes(Path("first.tif")), fixtures::FileBytes(Path("second.tif")));

    // One object writing its own output image twice.
    fixtures::WriteJpegFixture(Path("source.jpg"), *fixtures::Smooth8(30, 20), {});
    ImageIO io;
    io.ReadImage(Path("source.jpg"));
    // The empty rectangle sizes the output buffer to the input, and CopyFrom fills it. A null
    // buffer in WriteImage then writes this output buffer.
    auto& output = io.GetoutputTWImageBuffer(IntRect());
    output->CopyFrom(output->Rect(), *io.InputImage());
    io.WriteImage(QString(), Path("a.jpg"), std::nullopt, nullptr, 0.8f);
    io.WriteImage(QString(), Path("b.jpg"), std::nullopt, nullptr, 0.8f);
    EXPECT_EQ(fixtures::FileBytes(Path("a.jpg")), fixtures::FileBytes(Path("b.jpg")));
}

TEST_F(ImageFiles, OutputImageFollowsTheRequestedSize)
{
    fixtures::WriteJpegFixture(Path("Photo.JPG"), *fixtures::Smooth8(40, 30), {});
    ImageIO io;
    io.ReadImage(Path("Photo.JPG"));
    // FileName returns only the name, without the directory part.
    EXPECT_EQ(io.FileName(), QStringLiteral("Photo.JPG"));

    // An empty rectangle makes the buffer over the input's rectangle, once.
    std::shared_ptr<TWImageBuffer>& initial = io.GetoutputTWImageBuffer(IntRect());
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->Rect(), IntRect(0, 0, 40, 30));
    TWImageBuffer* first = initial.get();
    // A second empty request returns the same buffer rather than building a new one.
    EXPECT_EQ(io.GetoutputTWImageBuffer(IntRect()).get(), first);

    // A size request replaces it; writing with no buffer writes it.
    const auto& resized = io.GetoutputTWImageBuffer(IntRect(0, 0, 120, 80));
    EXPECT_EQ(resized->Rect(), IntRect(0, 0, 120, 80));
    resized->CopyFrom(resized->Rect(), *fixtures::Smooth8(120, 80));
    io.WriteImage(QString(), Path("scan.TIFF"), std::nullopt, nullptr, 0.8f);
    const auto back = Read("scan.TIFF");
    EXPECT_EQ(back->Rect(), IntRect(0, 0, 120, 80));
    EXPECT_TRUE(SamePixels(*back, *fixtures::Smooth8(120, 80)));
}

TEST_F(ImageFiles, OutputBufferWithoutAReadStaysEmpty)
{
    ImageIO io;
    // Without a read there is no input, so neither a sized request nor an empty one creates a
    // buffer.
    EXPECT_FALSE(io.GetoutputTWImageBuffer(IntRect(0, 0, 10, 10)));
    EXPECT_FALSE(io.GetoutputTWImageBuffer(IntRect()));
}

TEST_F(ImageFiles, TiffLayoutsOfOtherWritersAreRead)
{
    // convert produces layouts that WriteImage does not, such as tiles, planes, big-endian, alpha
    // and JPEG compression.
    if (!fixtures::HaveProgram(QStringLiteral("convert")))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto eight = Pattern8(45, 33);
    const auto sixteen = Pattern16(45, 33);
    Write("base8.tif", eight);
    Write("base16.tif", sixteen);

    struct Case {
        const char* name;
        const char* source;
        QStringList options;
        bool lossless;
    };
    const Case cases[] = {
        {"lzw.tif", "base16.tif", {"-compress", "lzw"}, true},
        {"zip.tif", "base8.tif", {"-compress", "zip"}, true},
        {"planes.tif", "base16.tif", {"-interlace", "plane"}, true},
        {"tiles.tif", "base8.tif", {"-define", "tiff:tile-geometry=16x16"}, true},
        {"tiles16.tif", "base16.tif", {"-define", "tiff:tile-geometry=16x16", "-compress", "zip"}, true},
        {"msb.tif", "base16.tif", {"-endian", "MSB"}, true},
        {"alpha16.tif", "base16.tif", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"}, true},
        {"ycbcr.tif", "base8.tif", {"-compress", "jpeg", "-quality", "100"}, false},
    };
    for (const Case& c : cases) {
        QStringList arguments{Path(c.source)};
        arguments << c.options << Path(c.name);
        ASSERT_TRUE(fixtures::Run(QStringLiteral("convert"), arguments)) << c.name;
        std::shared_ptr<TWImageBuffer> back;
        ASSERT_NO_THROW(back = Read(c.name)) << c.name;
        // The raw source name picks which reference buffer the converted file should match.
        const auto& expected = QByteArray(c.source) == "base8.tif" ? eight : sixteen;
        if (c.lossless)
            EXPECT_TRUE(SamePixels(*back, *expected)) << c.name;
        else
            EXPECT_LE(fixtures::MaxDifference(*back, *expected), 40) << c.name;
    }
}

TEST_F(ImageFiles, PhotographsReadAtFullSize)
{
    const auto photos = fixtures::PhotosDir();
    // The photographs folder is optional, so the test is skipped when it is absent.
    if (!photos)
        GTEST_SKIP() << "no photographs folder";
    ImageIO io;
    io.ReadImage(*photos + QStringLiteral("/forest-path.jpg"));
    EXPECT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 2560, 1600));
    EXPECT_EQ(io.InputImage()->BytesPerSample(), 1);
    ASSERT_TRUE(io.Properties());
    EXPECT_TRUE(io.Properties()->hasExif);
}

// A write that takes each row once its render has finished it gives the same file as a write of
// the finished buffer, whatever the pace of the rows (JPEG, TIFF of 8 and 16 bits, an uncompressed
// and an LZW source layout carried over); rows cancelled part-way fail the write and leave the
// target as it was, with nothing else left in the folder.
TEST_F(ImageFiles, RowsWrittenAsTheyFinishGiveTheSameFile)
{
    struct Case {
        const char* source; // the file read first, whose layout the write keeps
        const char* output;
        bool sixteen;
    };
    const Case cases[] = {
        {"plain8.tif", "out.jpg", false},
        {"plain8.tif", "out8.tif", false},
        {"plain16.tif", "out16.tif", true},
        {"lzw16.tif", "outlzw16.tif", true},
    };
    const auto eight = Pattern8(173, 301);
    const auto sixteen = Pattern16(173, 301);
    Write("plain8.tif", eight);
    Write("plain16.tif", sixteen);
    {
        // In TIFF, compression 5 is LZW and predictor 2 is horizontal differencing. This gives a
        // source layout that WriteImage is expected to carry over.
        imageio::TiffWriteOptions options;
        options.bytesPerSample = 2;
        options.compression = 5;
        options.predictor = 2;
        // The callback converts each row into this one buffer, so the pointer it returns is
        // overwritten by the next call.
        std::vector<uint16_t> row(size_t(173) * 3);
        const int fd = ::open(QFile::encodeName(Path("lzw16.tif")).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        imageio::WriteTiff(fd, Path("lzw16.tif"), 173, 301,
                           [&](int y) -> const unsigned char* {
                               const auto* s = reinterpret_cast<const uint16_t*>(sixteen->RowAddress(y));
                               for (size_t i = 0; i < row.size(); ++i)
                                   row[i] = imageio::SystemToFile16(s[i]);
                               return reinterpret_cast<const unsigned char*>(row.data());
                           },
                           options);
        ::close(fd);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ImageIO io;
        io.ReadImage(Path(c.source));
        const auto picture = c.sixteen ? sixteen : eight;
        // The reference is written by the same io after the same read, so it carries the same
        // source layout as the row-by-row write.
        const QString referencePath = Path(QStringLiteral("reference-") + QLatin1String(c.output));
        io.WriteImage(QString(), referencePath, std::nullopt, picture, 0.8f);
        const QByteArray reference = fixtures::FileBytes(referencePath);
        ASSERT_FALSE(reference.isEmpty());
        // Removing the reference keeps it out of the folder listing checked at the end.
        QFile::remove(referencePath);

        // Rows come in steps of 7, with pauses, from another thread.
        const auto rows = std::make_shared<FinishedRows>();
        std::thread render([&rows] {
            // Forty-three steps of 7 reach exactly 301, so the min only matters if the height is
            // not a multiple of 7.
            for (int done = 7; done < 301 + 7; done += 7) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                rows->Publish(std::min(done, 301));
            }
            rows->Cancel(); // after the last row: changes nothing
        });
        // The write takes each row only once it is published, so it waits on the render thread
        // between steps.
        EXPECT_NO_THROW(io.WriteImage(QString(), Path(c.output), std::nullopt, picture, 0.8f, rows));
        render.join();
        EXPECT_EQ(fixtures::FileBytes(Path(c.output)), reference);

        // Cancelled after 40 rows: the write fails and the earlier file stays.
        const auto cancelled = std::make_shared<FinishedRows>();
        // Only 40 of the 301 rows are ever published, so the write stalls at row 40 until the
        // cancel arrives about 5 ms later.
        cancelled->Publish(40);
        std::thread failing([&cancelled] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelled->Cancel();
        });
        try {
            io.WriteImage(QString(), Path(c.output), std::nullopt, picture, 0.8f, cancelled);
            ADD_FAILURE() << "a write whose rows were cancelled succeeded";
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.type, ImageIOException::UnableToWrite);
        }
        failing.join();
        // The target still holds the bytes of the successful write, which equal the reference.
        EXPECT_EQ(fixtures::FileBytes(Path(c.output)), reference);
    }
    // The names are sorted by QDir::Name. QDir::Hidden makes any leftover dot-file show up in the
    // list and fail the check.
    QStringList expected{"lzw16.tif", "out.jpg", "out16.tif", "out8.tif", "outlzw16.tif", "plain16.tif", "plain8.tif"};
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected) << "no temporary file left";
}
