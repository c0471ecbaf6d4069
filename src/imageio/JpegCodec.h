#pragma once
// JPEG reading and writing with libjpeg-turbo. Every library call runs under a setjmp-based error
// manager, so a damaged file ends in a CodecFailure instead of libjpeg's default exit().

#include "imageio/CodecCommon.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace imageio {

// Reads a JPEG in two steps, so that the rows can be decoded on another thread while the caller
// goes on. The constructor reads the file's markers into `source` (EXIF, IPTC, ICC profile,
// comments, JFIF density); `source` keeps what was learnt even when decoding fails afterwards.
// Decode then decodes every row as 8-bit RGB into the target, once, on any one thread, telling
// `rowsDone` (when set) after each group of rows how many rows from the top are final; a false
// from `rowsDone` stops the decode. Throws CodecFailure: CannotOpen when the file cannot be opened
// or has no readable JPEG header, UnsupportedFormat for anything but three-component YCbCr/RGB
// (grey, CMYK, YCCK), TooLarge (all from the constructor), CannotDecode for truncated or corrupt
// entropy-coded data (libjpeg's "premature end" and "corrupt data" warnings count as failures)
// and for a stop (from Decode).
class JpegDecoder {
public:
    JpegDecoder(const QString& path, SourceDescription& source);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    DecodedLayout Layout() const;
    void Decode(const RowTarget& target, const std::function<bool(int rows)>& rowsDone);

private:
    struct State;
    std::unique_ptr<State> m;
};

struct JpegWriteOptions {
    int quality = 75;            // libjpeg quality 1..100
    QByteArray exifBlock;        // TIFF-structured EXIF, written as APP1 after "Exif\0\0"
    QByteArray xmpPacket;        // written as APP1 after the XMP namespace signature
    QByteArray iccProfile;       // written as APP2 "ICC_PROFILE" chunks
    QByteArray photoshopResources; // IPTC wrapped as Photoshop resources, written as APP13
    QList<QByteArray> comments;  // COM markers
    std::optional<Resolution> density; // JFIF density (inch or centimetre units only)
};

// Largest EXIF block and XMP packet that fit one APP1 marker.
constexpr int kMaxJpegExifBlock = 65533 - 6;
constexpr int kMaxJpegXmpPacket = 65533 - 29;

// Encodes 8-bit RGB rows into the open file descriptor (which stays open; it is written through a
// duplicate). Every write, the flush and the close of the duplicate are checked; any failure throws
// CodecFailure::WriteFailed.
void WriteJpeg(int fd, int width, int height, const RowSource& rows, const JpegWriteOptions& options);

// Replaces the EXIF of a finished JPEG file: every APP1 segment that holds EXIF is removed and
// `exifBlock` (when not empty) goes in as one APP1 segment after SOI and the APP0 segments. Used
// after the XMP toolkit's file handler, which writes EXIF of its own from the XMP. The file is
// rewritten in place; false when it is not a JPEG this code can walk or cannot be written.
bool ReplaceJpegExif(const QString& path, const QByteArray& exifBlock);

} // namespace imageio
