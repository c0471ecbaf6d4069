#pragma once
// Fixtures of the image file tests: patterned buffers, files made with our own codecs or with
// ImageMagick, and readers of what a written file holds.

#include "app/imageio/CodecCommon.h"
#include "TiffDirectory.h"
#include "app/imageio/XmpMetadata.h"
#include "imaging/TWImageBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <optional>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace fixtures {

// A buffer at (0, 0) whose every pixel differs from its neighbours in a known way:
// 8-bit: R = 4x + 1, G = 4y + 2, B = (x + 3y) mod 256 (values wrap);
// 16-bit: R = x·97 + y, G = y·131 + x, B = (x·y) mod 32769, all within 0..32768.
std::shared_ptr<TWImageBuffer> Pattern8(int width, int height);
std::shared_ptr<TWImageBuffer> Pattern16(int width, int height);
// A smooth picture (gradients) that survives JPEG compression closely.
std::shared_ptr<TWImageBuffer> Smooth8(int width, int height);

// Sample c of pixel (x, y) as an int, for either depth.
int Sample(const TWImageBuffer& b, int x, int y, int c);
// Whether two buffers have the same size, depth and first three samples everywhere.
bool SamePixels(const TWImageBuffer& a, const TWImageBuffer& b);
// Largest absolute sample difference of two same-sized 8-bit buffers.
int MaxDifference(const TWImageBuffer& a, const TWImageBuffer& b);

// A JPEG written with our own encoder, with an optional EXIF block (orientation 6, camera and GPS
// tags when asked) and no XMP.
struct JpegFixture {
    std::optional<int> orientation;
    bool cameraTags = false;
    bool gps = false;
    QByteArray iccProfile;
    QByteArray iptc;
    int quality = 95;
};
void WriteJpegFixture(const QString& path, const TWImageBuffer& image, const JpegFixture& options);
// An EXIF block with the camera tags Make "LumiCam", Model "Model 7", DateTimeOriginal
// "2021:06:01 10:00:00", optionally the orientation and a GPS latitude of 48° N.
imageio::ExifData CameraExif(std::optional<int> orientation, bool gps);

// Runs a program (ImageMagick's convert and identify, exiftool) and returns its standard output;
// nothing when it could not run or failed.
std::optional<QByteArray> Run(const QString& program, const QStringList& arguments);
bool HaveProgram(const QString& program);

// The EXIF of a written file, read with our own parser (JPEG APP1 or TIFF directories).
std::optional<imageio::ExifData> ReadFileExif(const QString& path);
// The raw ICC profile of a written file (JPEG APP2 chunks or the TIFF tag).
QByteArray ReadFileIcc(const QString& path);
// The XMP packet of a file through exempi, as text.
QByteArray ReadFileXmp(const QString& path);

// One XMP property of a file's packet, read through exempi; nothing when absent.
std::optional<std::string> XmpProperty(const QString& path, const char* schema, const char* name);
// Edits the XMP of a file in place through exempi (smart handler); false when that failed.
bool EditXmp(const QString& path, const std::function<void(imageio::XmpMetadata&)>& edit);

// A small sRGB profile made by lcms2 with a description of our own.
QByteArray MakeRgbProfile(const char* description);
// A grey profile (not usable for RGB pixels).
QByteArray MakeGreyProfile();

QByteArray FileBytes(const QString& path);
bool WriteBytesTo(const QString& path, const QByteArray& bytes);
// The photographs folder given to the tests, when it exists.
std::optional<QString> PhotosDir();

} // namespace fixtures
