/*
 * Builds test images, JPEG fixtures and ICC profiles, and reads metadata back out of written files
 * for the imageio tests. Synthetic buffers come from closed-form pixel formulas, so a test can
 * rebuild the expected pixels at any time and compare them with SamePixels or MaxDifference.
 * WriteJpegFixture turns a JpegFixture's options into EXIF, ICC and Photoshop resource blocks and
 * hands them to the JPEG writer. The readers walk JPEG marker segments themselves, or parse any
 * other file as a TIFF structure, so written bytes are inspected without going through ImageIO.
 * XMP is read and edited through the exempi toolkit, and external programs run under time limits
 * with their standard output returned.
 */
#include "ImageFixtures.h"

#include "imageio/JpegCodec.h"
#include "imageio/XmpMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <exempi/xmp.h>
#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

using namespace imageio;

namespace fixtures {

// One byte per sample, three samples per pixel, each a linear function of x and y; the casts keep
// only the low byte, so values wrap: x=70 gives 4*70+1=281 in the first sample, stored as 25.
std::shared_ptr<TWImageBuffer> Pattern8(int width, int height)
{
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), 1, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = b->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(4 * x + 1);
            p[1] = static_cast<unsigned char>(4 * y + 2);
            p[2] = static_cast<unsigned char>(x + 3 * y);
        }
    return b;
}

// Two bytes per sample, written through a uint16_t view of the pixel, each sample between 0 and
// 32768; at x=1, y=2 the samples are 99, 263 and 2.
std::shared_ptr<TWImageBuffer> Pattern16(int width, int height)
{
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), 2, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(b->PixelAddress(x, y));
            p[0] = uint16_t((x * 97 + y) % 32769);
            p[1] = uint16_t((y * 131 + x) % 32769);
            p[2] = uint16_t((x * y) % 32769);
        }
    return b;
}

// Ramps the first two samples from 0 at the left or top edge to 255 at the right or bottom, with
// the third held at 128. Dividing by width-1, floored at 1 so a one-pixel-wide image does not
// divide by zero, makes the last column reach 255: for width 300, x=299 gives 255 and x=150 gives
// 127.
std::shared_ptr<TWImageBuffer> Smooth8(int width, int height)
{
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), 1, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = b->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(255 * x / std::max(1, width - 1));
            p[1] = static_cast<unsigned char>(255 * y / std::max(1, height - 1));
            p[2] = static_cast<unsigned char>(128);
        }
    return b;
}

// Reads sample c as an int, through a 16-bit view when the buffer holds two bytes per sample and a
// single byte otherwise.
int Sample(const TWImageBuffer& b, int x, int y, int c)
{
    const unsigned char* p = b.PixelAddress(x, y);
    if (b.BytesPerSample() == 2)
        return reinterpret_cast<const uint16_t*>(p)[c];
    return p[c];
}

// Equal only when both buffers cover the same rectangle with the same sample size and the first
// three samples match at every pixel, walked in the buffers' own coordinates.
bool SamePixels(const TWImageBuffer& a, const TWImageBuffer& b)
{
    if (a.Rect() != b.Rect() || a.BytesPerSample() != b.BytesPerSample())
        return false;
    for (int y = a.Rect().top; y < a.Rect().bottom; ++y)
        for (int x = a.Rect().left; x < a.Rect().right; ++x)
            for (int c = 0; c < 3; ++c)
                if (Sample(a, x, y, c) != Sample(b, x, y, c))
                    return false;
    return true;
}

// Largest absolute difference over the first three samples, walking from (0,0) across a's width
// and height; b must cover at least that area.
int MaxDifference(const TWImageBuffer& a, const TWImageBuffer& b)
{
    int worst = 0;
    for (int y = 0; y < a.Rect().Height(); ++y)
        for (int x = 0; x < a.Rect().Width(); ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(Sample(a, x, y, c) - Sample(b, x, y, c)));
    return worst;
}

// Fixed camera-style EXIF: make, model, capture time and an opaque maker note, plus an orientation
// when given and, with gps, a latitude reference and a three-value latitude.
ExifData CameraExif(std::optional<int> orientation, bool gps)
{
    ExifData exif(ByteOrder::BigEndian); // big-endian, as many cameras write it
    exif.primary.SetAscii(tag::Make, "LumiCam");
    exif.primary.SetAscii(tag::Model, "Model 7");
    if (orientation)
        exif.primary.SetShort(tag::Orientation, uint16_t(*orientation));
    exif.exif.SetAscii(tag::DateTimeOriginal, "2021:06:01 10:00:00");
    exif.exif.SetUndefined(tag::MakerNote, QByteArray("maker-private-bytes"));
    if (gps) {
        exif.gps.SetAscii(tag::GpsLatitudeRef, "N");
        TiffEntry latitude{tag::GpsLatitude, kTiffRational, 3, {}};
        // Three rationals as numerator and denominator pairs: 48/1, 0/1 and 0/1, matching the
        // count of 3 above.
        latitude.value = exif.gps.Encode32(48) + exif.gps.Encode32(1) + exif.gps.Encode32(0) + exif.gps.Encode32(1) +
                         exif.gps.Encode32(0) + exif.gps.Encode32(1);
        exif.gps.Set(latitude);
    }
    return exif;
}

void WriteJpegFixture(const QString& path, const TWImageBuffer& image, const JpegFixture& options)
{
    JpegWriteOptions o;
    o.quality = options.quality;
    // An EXIF block is written only when some option asks for one. With gps but not cameraTags the
    // camera directories are built and then emptied, leaving only the GPS data; an orientation
    // alone starts from an empty little-endian block.
    if (options.orientation || options.cameraTags || options.gps) {
        ExifData exif = options.cameraTags || options.gps ? CameraExif(options.orientation, options.gps)
                                                          : ExifData(ByteOrder::LittleEndian);
        if (!options.cameraTags) {
            exif.primary = TiffDirectory(exif.Order());
            exif.exif = TiffDirectory(exif.Order());
        }
        // Set again after the directories may have been replaced, so the orientation survives when
        // cameraTags is off.
        if (options.orientation)
            exif.primary.SetShort(tag::Orientation, uint16_t(*options.orientation));
        o.exifBlock = WriteExifBlock(exif);
    }
    o.iccProfile = options.iccProfile;
    o.photoshopResources = BuildPhotoshopResources(options.iptc);
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Throws rather than returning, so a test cannot go on with a fixture that was never written.
    if (fd < 0)
        throw std::runtime_error("cannot create fixture");
    const int top = image.Rect().top;
    // The callback gets y counted from 0, so top is added to reach the right row of a buffer whose
    // rectangle does not start at 0.
    WriteJpeg(fd, image.Rect().Width(), image.Rect().Height(),
              [&](int y) -> const unsigned char* { return image.RowAddress(top + y); }, o);
    close(fd);
}

// Returns standard output only when the program starts within 30 s, finishes within 120 s and
// exits normally with code 0; every other outcome is nullopt, which callers can tell apart from
// empty output.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool HaveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Empty when the file cannot be opened, the same result as an empty file.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// QFile's WriteOnly mode truncates, so shorter bytes replace the old contents, as when a test cuts
// a JPEG in half; true only if every byte was written and flushed.
bool WriteBytesTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

namespace {

// APPn payloads of a JPEG by marker, in file order, up to the first scan.
std::multimap<int, QByteArray> JpegSegments(const QByteArray& file)
{
    std::multimap<int, QByteArray> segments;
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    // Starts after the two-byte start-of-image marker. Each segment is 0xFF, a marker byte and a
    // big-endian length that counts itself, so the payload is length-2 bytes at i+4 and the next
    // marker sits at i+2+length: a length of 16 gives 14 payload bytes and moves i by 18.
    qsizetype i = 2;
    // Stops at a byte that is not 0xFF or when fewer than four bytes remain.
    while (i + 4 <= file.size() && p[i] == 0xFF) {
        const int marker = p[i + 1];
        // 0xDA is the start of scan; the metadata segments all come before it.
        if (marker == 0xDA)
            break;
        const int length = (p[i + 2] << 8) | p[i + 3];
        // A multimap keeps repeated markers, such as several APP1 or APP2 segments, in file order.
        segments.emplace(marker, file.mid(i + 4, length - 2));
        i += 2 + length;
    }
    return segments;
}

bool IsJpeg(const QByteArray& file)
{
    return file.size() > 2 && uchar(file[0]) == 0xFF && uchar(file[1]) == 0xD8;
}

} // namespace

std::optional<ExifData> ReadFileExif(const QString& path)
{
    const QByteArray file = FileBytes(path);
    // EXIF is taken from the first APP1 payload that begins with the six-byte Exif header, which
    // is skipped so the parser starts at the TIFF structure; a JPEG without such a segment gives
    // nullopt.
    if (IsJpeg(file)) {
        for (const auto& [marker, payload] : JpegSegments(file))
            if (marker == 0xE1 && payload.startsWith(QByteArray("Exif\0\0", 6))) {
                MemorySource s(payload.constData() + 6, size_t(payload.size() - 6));
                return ReadExifStructure(s);
            }
        return std::nullopt;
    }
    // Any other file is parsed from its first byte as a TIFF structure.
    MemorySource s(file.constData(), size_t(file.size()));
    return ReadExifStructure(s);
}

QByteArray ReadFileIcc(const QString& path)
{
    const QByteArray file = FileBytes(path);
    if (IsJpeg(file)) {
        // A profile may be split over several APP2 segments; after the 12-byte signature comes the
        // chunk's sequence number, and its data starts two bytes further on. The map orders chunks
        // by that number before they are joined, and a repeated number keeps the last chunk.
        std::map<int, QByteArray> chunks;
        for (const auto& [marker, payload] : JpegSegments(file))
            if (marker == 0xE2 && payload.startsWith(QByteArray("ICC_PROFILE\0", 12)))
                chunks[uchar(payload[12])] = payload.mid(14);
        QByteArray profile;
        for (const auto& [index, chunk] : chunks)
            profile += chunk;
        return profile;
    }
    MemorySource s(file.constData(), size_t(file.size()));
    const auto exif = ReadExifStructure(s);
    // For TIFF the profile is the ICC tag of the first directory; empty when the file does not
    // parse or has no such tag.
    return exif ? exif->primary.Bytes(tag::IccProfile) : QByteArray();
}

QByteArray ReadFileXmp(const QString& path)
{
    XmpMetadata metadata; // keeps the toolkit initialised
    XmpFilePtr file = xmp_files_open_new(path.toUtf8().constData(), XMP_OPEN_READ);
    if (!file)
        return {};
    XmpMetadata packet;
    QByteArray text;
    // Empty when the file cannot be opened or carries no packet.
    if (xmp_files_get_xmp(file, packet.Handle()))
        text = QByteArray::fromStdString(packet.Serialize());
    xmp_files_close(file, XMP_CLOSE_NOOPTION);
    xmp_files_free(file);
    return text;
}

std::optional<std::string> XmpProperty(const QString& path, const char* schema, const char* name)
{
    XmpMetadata packet;
    // Only the packet: without this the toolkit would report native EXIF/TIFF values instead.
    XmpFilePtr file =
        xmp_files_open_new(path.toUtf8().constData(), XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_ONLYXMP));
    if (!file)
        return std::nullopt;
    std::optional<std::string> value;
    // nullopt when the file cannot be opened or holds no packet; otherwise whatever GetText
    // reports.
    if (xmp_files_get_xmp(file, packet.Handle()))
        value = packet.GetText(schema, name);
    xmp_files_close(file, XMP_CLOSE_NOOPTION);
    xmp_files_free(file);
    return value;
}

bool EditXmp(const QString& path, const std::function<void(XmpMetadata&)>& edit)
{
    XmpMetadata packet;
    XmpFilePtr file =
        xmp_files_open_new(path.toUtf8().constData(), XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER));
    if (!file)
        return false;
    // The edit runs whether or not a packet was read.
    xmp_files_get_xmp(file, packet.Handle());
    edit(packet);
    const bool put = xmp_files_can_put_xmp(file, packet.Handle()) && xmp_files_put_xmp(file, packet.Handle());
    const bool closed = xmp_files_close(file, XMP_CLOSE_NOOPTION);
    xmp_files_free(file);
    // True only when the packet was accepted and written and closing the file, which saves the
    // update, succeeded.
    return put && closed;
}

namespace {

// The first call with a null buffer only reports the size and the second fills the buffer; the
// handle is closed here, so callers give up ownership and must not use it afterwards.
QByteArray SaveProfile(cmsHPROFILE h)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return bytes;
}

} // namespace

// An sRGB profile with the given description and saturation as the header's rendering intent,
// which the tests read back as intent 2.
QByteArray MakeRgbProfile(const char* description)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsSetHeaderRenderingIntent(h, INTENT_SATURATION);
    return SaveProfile(h);
}

// A grey profile with gamma 2.2 and a D50 white point, used where a profile that is not RGB is
// needed.
QByteArray MakeGreyProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return SaveProfile(h);
}

std::optional<QString> PhotosDir()
{
    // The build's folder, or one named by LUMI_PHOTOS_DIR in the environment (a worktree outside
    // the usual checkout place).
    for (const QString& dir : {qEnvironmentVariable("LUMI_PHOTOS_DIR"), QStringLiteral(LUMI_PHOTOS_DIR)})
        if (!dir.isEmpty() && QFileInfo(dir + QStringLiteral("/forest-path.jpg")).isFile())
            return dir;
    // nullopt when neither folder holds forest-path.jpg; tests that need the photograph then skip.
    return std::nullopt;
}

} // namespace fixtures
