#pragma once
// Shared pieces of the JPEG and TIFF codecs: the failure they report, where decoded rows go,
// where rows to encode come from, and what a source file carries besides its pixels.

#include "imageio/ExifMetadata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace imageio {

// A codec failure, translated into the user's message by ImageIO.
struct CodecFailure : std::exception {
    enum Kind {
        CannotOpen,        // missing, unreadable, or not a file of the format: nothing could be read
        CannotDecode,      // header read, pixel data truncated or corrupt
        UnsupportedFormat, // not three-channel RGB (grey, CMYK, Lab, palette …)
        UnsupportedDepth,  // samples of a depth other than 8 or 16 unsigned bits; `bits` says which
        TooLarge,          // dimensions beyond what the image buffers take
        WriteFailed,       // any failure while writing
    };
    CodecFailure(Kind k, std::string d, int b = 0) : kind(k), detail(std::move(d)), bits(b) {}
    const char* what() const noexcept override { return detail.c_str(); }

    Kind kind;
    std::string detail;
    int bits;
};

// Opens path (links followed) for reading when it is a regular file, without waiting: a FIFO
// would hold the open until a writer comes, and a device may never end. The kind is checked on
// the opened file, so a name swapped after any earlier check cannot slip one in. The descriptor
// returned blocks again on reads and closes on exec; CannotOpen otherwise.
int OpenRegularFileForReading(const QString& path);

// Largest image the readers accept: each side fits the int rectangles of the image buffers and
// the whole image stays below 2^31 pixels (12 GiB at 16 bits per sample). Checked before any
// pixel memory is allocated.
constexpr int64_t kMaxImageSide = 1 << 20;
constexpr int64_t kMaxImagePixels = int64_t(1) << 31;
bool DimensionsAcceptable(int64_t width, int64_t height);

// Whether the decoded pixels of an image (three samples per pixel) fit the memory this process
// may use: the physical memory and the address-space and data limits, or the limit set below.
// Checked after the header is read and before any pixel memory is allocated, so that a small
// file declaring a huge image is refused without being decoded.
bool DecodedSizeFits(int64_t width, int64_t height, int bytesPerSample);
// "W x H pixels need N MB, more than the M MB this process can use".
std::string DecodedSizeText(int64_t width, int64_t height, int bytesPerSample);
// Sets the largest decoded size in bytes (0: the machine's memory and the process's limits).
// For tools and fuzzing harnesses that run under a memory bound of their own.
void SetMaxDecodedBytes(int64_t bytes);

struct DecodedLayout {
    int width = 0;
    int height = 0;
    int bytesPerSample = 1; // 1: samples 0..255; 2: samples 0..32768 in host order
    bool filledInBands = false; // several threads fill the rows at once (each faults its own pages)
};

// Where decoded rows go: three samples per pixel (R, G, B), rows `stride` bytes apart.
struct RowTarget {
    unsigned char* base = nullptr;
    std::ptrdiff_t stride = 0;
};

// Called once the layout is known, before any pixel is decoded; may throw std::bad_alloc.
using AllocateTarget = std::function<RowTarget(const DecodedLayout&)>;

// Row y of the image to encode: R, G, B samples of `width` pixels at the encoder's depth. Rows
// are asked for in order, each once. Null when the row will never come (its render was cancelled
// or failed): the write then fails.
using RowSource = std::function<const unsigned char*(int y)>;
// The writers' failure detail for a row that did not come.
inline constexpr char kRowsDidNotCome[] = "the image's rows did not come";

// Resolution as TIFF expresses it: unit 1 none, 2 inch, 3 centimetre.
struct Resolution {
    double x = 0;
    double y = 0;
    int unit = 2;
};

// Everything a source file carries besides its pixels that a later write takes along.
struct ImageProperties {
    QString format;        // "jpeg" or "tiff"
    ExifMetadata exif;     // EXIF (maker notes, GPS) and IPTC, read by ImageIO through exiv2
    bool hasExif = false;  // the file had EXIF data
    std::optional<int> orientation; // the file's own orientation tag, 1..8
    std::optional<Resolution> resolution;
    QList<QByteArray> comments; // JPEG comment markers
    uint16_t tiffCompression = 1;
    uint16_t tiffPredictor = 1;
    std::optional<float> lossyQuality; // set by the writer: the JPEG quality last asked for
};

// What a reader learns of the file before decoding.
struct SourceDescription {
    ImageProperties properties;
    QByteArray iccProfile; // empty when the file embeds none
};

// IPTC records inside Photoshop image resources ("8BIM" blocks, resource 0x0404).
QByteArray ExtractIptcFromPhotoshopResources(const QByteArray& resources);
// Photoshop image resources holding the IPTC records and their MD5 digest (resource 0x0425),
// which XMP-aware readers use to tell whether the IPTC is current.
QByteArray BuildPhotoshopResources(const QByteArray& iptc);

// 16-bit sample conversions between files (0..65535) and the system's range (0..32768).
// Reading: the integer part of (v × 32768 + 32768) / 65535, in unsigned 32-bit arithmetic.
// For n below 2^31 + 2^15, n / 65535 is (n + (n >> 16) + 1) >> 16 for every n this makes: shifts
// and adds, which the compiler turns into vector code over whole rows (a test checks all values).
inline uint16_t FileToSystem16(uint16_t v)
{
    const uint32_t n = uint32_t(v) * 32768u + 32768u;
    return uint16_t((n + (n >> 16) + 1u) >> 16);
}
// Writing: the integer part of (v × 65535 + 16384) / 32768; values above 32768 write as 65535.
inline uint16_t SystemToFile16(uint16_t v)
{
    if (v >= 32768)
        return 65535;
    return uint16_t((uint32_t(v) * 65535u + 16384u) / 32768u);
}
// 16-bit system samples to 8 bits: (v × 255 + 16384) >> 15, values above 32768 clamped.
inline unsigned char SystemToByte(uint16_t v)
{
    if (v >= 32768)
        return 255;
    return static_cast<unsigned char>((uint32_t(v) * 255u + 16384u) >> 15);
}

} // namespace imageio
