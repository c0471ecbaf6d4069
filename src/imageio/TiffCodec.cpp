/*
 * Decodes the first image of a TIFF into caller-allocated RGB rows and encodes RGB rows into a new
 * TIFF, both through libtiff with handlers bound to one handle each. ReadTiff opens the file and
 * checks its layout: RGB or JPEG-compressed YCbCr, unsigned 8- or 16-bit samples, at least three
 * samples per pixel. It then collects orientation, resolution and the ICC profile, asks the
 * caller's allocate for a target, and picks one of three readers: parallel pread of plain strips,
 * tile by tile, or scanline by scanline. WriteTiff sets the fields and writes strips when
 * uncompressed or scanlines when compressed, then flushes and closes, and may afterwards patch the
 * resolution rationals straight in the file. A TiffMessages shared by the handlers and the loops
 * records the first error, and the loops check it after each libtiff call as well as the return
 * value.
 */
#include "imageio/TiffCodec.h"

#include "imaging/Parallel.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace imageio {

namespace {

// Collects libtiff's messages for one handle. Errors mark the operation failed; warnings
// (unknown tags and the like) are dropped.
struct TiffMessages {
    // Latched by any error. firstError keeps only the first message, because OnTiffError fills it
    // only while failed is still false.
    bool failed = false;
    std::string firstError;
};

// Error handler bound per handle by MakeOptions, with user being the TiffMessages given there. The
// text goes through a 512-byte buffer, so vsnprintf truncates longer messages.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* m = static_cast<TiffMessages*>(user);
    if (!m->failed) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        m->firstError = module ? std::string(module) + ": " + text : std::string(text);
    }
    m->failed = true;
    return 1; // handled: keep the process-wide handlers out of it
}

// Warnings are swallowed; returning 1 keeps them away from the global handler, as the error
// handler does for errors.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Binds both handlers to `messages`, which must therefore outlive every handle opened with these
// options. If the allocation yields nothing, an empty pointer is returned and no handlers are set.
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> MakeOptions(TiffMessages& messages)
{
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> o(TIFFOpenOptionsAlloc());
    if (o) {
        TIFFOpenOptionsSetErrorHandlerExtR(o.get(), OnTiffError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(o.get(), OnTiffWarning, &messages);
    }
    return o;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// ---- metadata of the first directory --------------------------------------------------------

// The layout facts a later write needs (orientation, resolution) and the ICC profile, from the
// first directory as libtiff read it. EXIF, GPS, IPTC and the descriptive tags are read by
// ImageIO through exiv2.
void CollectMetadata(TIFF* tif, SourceDescription& source)
{
    ImageProperties& p = source.properties;
    uint16_t orientation = 0;
    // Values outside 1..8 are ignored, leaving the orientation property as it was.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 1 && orientation <= 8)
        p.orientation = int(orientation);
    float x = 0;
    float y = 0;
    // Stays inch when the file has no ResolutionUnit, since the plain TIFFGetField below does not
    // write it then.
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1) {
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Kept only when both values are positive and finite and the unit is 1..3 (none, inch,
        // centimetre).
        if (x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y) && unit >= 1 && unit <= 3)
            p.resolution = Resolution{double(x), double(y), int(unit)};
    }
    uint32_t iccSize = 0;
    const void* icc = nullptr;
    // The QByteArray copies the profile bytes, so source keeps them after the handle closes.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1 && icc && iccSize > 0)
        source.iccProfile = QByteArray(static_cast<const char*>(icc), qsizetype(iccSize));
}

// ---- pixels ----------------------------------------------------------------------------------

template <typename Sample>
inline Sample ToSystem(Sample v);
// Single-byte samples have no byte order, so they pass unchanged.
template <>
inline uint8_t ToSystem<uint8_t>(uint8_t v)
{
    return v;
}
template <>
inline uint16_t ToSystem<uint16_t>(uint16_t v)
{
    return FileToSystem16(v);
}

// Copies `count` pixels of the first three samples of `samplesPerPixel`-sample pixels.
template <typename Sample>
void CopyContiguous(const void* from, unsigned char* to, uint32_t count, int samplesPerPixel)
{
    const auto* s = static_cast<const Sample*>(from);
    auto* d = reinterpret_cast<Sample*>(to);
    // With exactly three samples the source and target are laid out alike, so one flat loop covers
    // count*3 samples; for example count 100 copies 300 samples.
    if (samplesPerPixel == 3) { // one run of samples: vector code
        const size_t samples = size_t(count) * 3;
        for (size_t i = 0; i < samples; ++i)
            d[i] = ToSystem<Sample>(s[i]);
        return;
    }
    // With more samples, e.g. 4 with an alpha sample, s steps by samplesPerPixel while d steps by
    // 3, so the extra samples are skipped.
    for (uint32_t x = 0; x < count; ++x, s += samplesPerPixel, d += 3) {
        d[0] = ToSystem<Sample>(s[0]);
        d[1] = ToSystem<Sample>(s[1]);
        d[2] = ToSystem<Sample>(s[2]);
    }
}

// Copies one plane's samples into sample `plane` of three-sample pixels.
template <typename Sample>
void CopyPlane(const void* from, unsigned char* to, uint32_t count, int plane)
{
    const auto* s = static_cast<const Sample*>(from);
    // Starts at the plane's offset and strides by 3; for plane 1 of a 2-pixel run it fills d[1]
    // and d[4].
    auto* d = reinterpret_cast<Sample*>(to) + plane;
    for (uint32_t x = 0; x < count; ++x, d += 3)
        *d = ToSystem<Sample>(s[x]);
}

// One decode's shared facts: the handle, the message sink checked after each libtiff call, the
// dimensions, the source sample layout and the target rows. samplesPerPixel is 3 for JPEG YCbCr,
// because libjpeg hands out three-sample RGB.
struct PixelJob {
    TIFF* tif;
    TiffMessages* messages;
    uint32_t width;
    uint32_t height;
    int samplesPerPixel;
    int bytesPerSample;
    bool separate;
    RowTarget target;
};

// Dispatches on sample width and planar layout. plane matters only for separate planes and is
// ignored for contiguous runs.
void CopyRun(const PixelJob& job, const void* from, unsigned char* to, uint32_t count, int plane)
{
    if (job.bytesPerSample == 1) {
        if (job.separate)
            CopyPlane<uint8_t>(from, to, count, plane);
        else
            CopyContiguous<uint8_t>(from, to, count, job.samplesPerPixel);
    } else {
        if (job.separate)
            CopyPlane<uint16_t>(from, to, count, plane);
        else
            CopyContiguous<uint16_t>(from, to, count, job.samplesPerPixel);
    }
}

// Prefers libtiff's first error text over the generic `what`, since it says more about the cause.
[[noreturn]] void FailDecode(const PixelJob& job, const char* what)
{
    throw CodecFailure(CodecFailure::CannotDecode,
                       job.messages->failed ? job.messages->firstError : std::string(what));
}

// Where the strips of an uncompressed image in the machine's byte order lie: each strip holds
// whole rows exactly where its offset says, so the file's bytes are the samples.
struct PlainStrips {
    // Descriptor of the open handle. pread on it leaves the file position that libtiff relies on
    // untouched.
    int fd = -1;
    uint32_t rowsPerStrip = 0;
    uint32_t count = 0;
    uint64_t rowBytes = 0;
    // Borrowed from TIFFGetField, not owned; one offset per strip.
    const uint64_t* offsets = nullptr;
};

// The plain strips of the image, when it is laid out so; nothing for any other layout.
std::optional<PlainStrips> FindPlainStrips(TIFF* tif, uint32_t width, uint32_t height, int samplesPerPixel,
                                           int bytesPerSample, bool separate)
{
    // Rejects every layout whose file bytes differ from the samples: compression, separate planes,
    // swapped byte order and tiles.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    PlainStrips plain;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &plain.rowsPerStrip);
    plain.fd = TIFFFileno(tif);
    if (compression != COMPRESSION_NONE || separate || TIFFIsByteSwapped(tif) || TIFFIsTiled(tif) ||
        plain.rowsPerStrip == 0 || plain.fd < 0 || height == 0)
        return std::nullopt;
    // A RowsPerStrip larger than the image, such as a value meaning one strip for the whole image,
    // is cut to height so that strip counts and buffer sizes follow the real rows.
    plain.rowsPerStrip = std::min(plain.rowsPerStrip, height);
    plain.count = TIFFNumberOfStrips(tif);
    plain.rowBytes = uint64_t(width) * uint64_t(samplesPerPixel) * uint64_t(bytesPerSample);
    const uint64_t* byteCounts = nullptr;
    // The strip count must equal ceil(height / rowsPerStrip); for example 1000 rows at 256 per
    // strip need 4 strips.
    if (plain.count != (height + plain.rowsPerStrip - 1) / plain.rowsPerStrip ||
        TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &plain.offsets) != 1 ||
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &byteCounts) != 1 || !plain.offsets || !byteCounts)
        return std::nullopt;
    // Every strip must hold at least its rows' bytes. The last strip may be short: with 1000 rows
    // at 256 per strip, strip 3 needs only 232 rows.
    for (uint32_t s = 0; s < plain.count; ++s) {
        const uint64_t rows = std::min<uint64_t>(plain.rowsPerStrip, height - uint64_t(s) * plain.rowsPerStrip);
        if (byteCounts[s] < rows * plain.rowBytes)
            return std::nullopt;
    }
    return plain;
}

// Plain strips are read (pread) and converted in bands of strips side by side on the pool
// instead of row by row through libtiff.
void ReadPlainStripsInBands(const PixelJob& job, const PlainStrips& plain)
{
    // Set by any band on a short or failed read. The other bands test it before each strip and
    // stop early.
    std::atomic<bool> failed{false};
    // Each band takes strips [first, end) with its own strip buffer, and writes only the target
    // rows of its own strips, so the bands share nothing mutable but the flag.
    Parallel::ForEachBand(int(plain.count), 1, [&](int first, int end) {
        std::vector<unsigned char> strip(size_t(plain.rowBytes) * plain.rowsPerStrip);
        for (int s = first; s < end && !failed.load(std::memory_order_relaxed); ++s) {
            const uint32_t top = uint32_t(s) * plain.rowsPerStrip;
            const uint32_t rows = std::min(plain.rowsPerStrip, job.height - top);
            const size_t bytes = size_t(rows * plain.rowBytes);
            size_t done = 0;
            // pread may return fewer bytes than asked, so it loops until the strip is complete.
            // EINTR is retried, while end of file (0) or any other error fails the band.
            while (done < bytes) {
                const ssize_t n = pread(plain.fd, strip.data() + done, bytes - done, off_t(plain.offsets[s] + done));
                if (n <= 0) {
                    if (n < 0 && errno == EINTR)
                        continue;
                    failed.store(true);
                    return;
                }
                done += size_t(n);
            }
            // Source rows lie rowBytes apart in the buffer, and target row top+r is found through
            // the target's stride.
            for (uint32_t r = 0; r < rows; ++r)
                CopyRun(job, strip.data() + size_t(r * plain.rowBytes),
                        job.target.base + std::ptrdiff_t(top + r) * job.target.stride, job.width, 0);
        }
    });
    if (failed.load())
        FailDecode(job, "cannot read strip");
}

void ReadStrips(const PixelJob& job)
{
    // With separate planes a scanline holds a single plane's samples, so the required size counts
    // one sample per pixel.
    const tmsize_t lineSize = TIFFScanlineSize(job.tif);
    const uint64_t needed = uint64_t(job.width) * uint64_t(job.separate ? 1 : job.samplesPerPixel) *
                            uint64_t(job.bytesPerSample);
    if (lineSize <= 0 || uint64_t(lineSize) < needed)
        FailDecode(job, "unexpected scanline size");
    std::vector<unsigned char> line(static_cast<size_t>(lineSize));
    const int planes = job.separate ? 3 : 1;
    // Plane-major order: every row of plane 0, then plane 1, then plane 2; contiguous data makes
    // one pass. Planes after the third are never read.
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < job.height; ++y) {
            // The handler flag is tested too, so an error libtiff reports fails the read even when
            // the return value is not negative.
            if (TIFFReadScanline(job.tif, line.data(), y, uint16_t(plane)) < 0 || job.messages->failed)
                FailDecode(job, "cannot read scanline");
            CopyRun(job, line.data(), job.target.base + std::ptrdiff_t(y) * job.target.stride, job.width, plane);
        }
    }
}

void ReadTiles(const PixelJob& job)
{
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    // Read without defaults: if a tag is absent its size stays 0, and the check below fails.
    TIFFGetField(job.tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(job.tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(job.tif);
    const uint64_t needed = uint64_t(tileWidth) * tileHeight * uint64_t(job.separate ? 1 : job.samplesPerPixel) *
                            uint64_t(job.bytesPerSample);
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || uint64_t(tileSize) < needed)
        FailDecode(job, "unexpected tile size");
    std::vector<unsigned char> tile(static_cast<size_t>(tileSize));
    const size_t tileRowBytes =
        size_t(tileWidth) * size_t(job.separate ? 1 : job.samplesPerPixel) * size_t(job.bytesPerSample);
    const int planes = job.separate ? 3 : 1;
    for (int plane = 0; plane < planes; ++plane) {
        // Edge tiles arrive full-size, but only their part inside the image is copied; a width of
        // 1000 with 256-wide tiles leaves the tile at tx 768 with 232 columns.
        for (uint32_t ty = 0; ty < job.height; ty += tileHeight) {
            for (uint32_t tx = 0; tx < job.width; tx += tileWidth) {
                if (TIFFReadTile(job.tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0 || job.messages->failed)
                    FailDecode(job, "cannot read tile");
                const uint32_t rows = std::min(tileHeight, job.height - ty);
                const uint32_t columns = std::min(tileWidth, job.width - tx);
                for (uint32_t r = 0; r < rows; ++r) {
                    // Target position: row ty+r, then tx pixels of three samples of bytesPerSample
                    // each.
                    unsigned char* to = job.target.base + std::ptrdiff_t(ty + r) * job.target.stride +
                                        std::ptrdiff_t(tx) * 3 * job.bytesPerSample;
                    // Rows in the tile buffer lie tileRowBytes apart, a full tile width even for
                    // edge tiles.
                    CopyRun(job, tile.data() + r * tileRowBytes, to, columns, plane);
                }
            }
        }
    }
}

// The compressions WriteTiff asks libtiff for; any other requested value falls back to none.
bool IsWritableCompression(uint16_t c)
{
    return c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_ADOBE_DEFLATE ||
           c == COMPRESSION_DEFLATE || c == COMPRESSION_PACKBITS;
}

} // namespace

void ReadTiff(const QString& path, SourceDescription& source, const AllocateTarget& allocate)
{
    // Resets the output first, so a throw leaves nothing from an earlier file in source.
    source = SourceDescription{};
    source.properties.format = QStringLiteral("tiff");

    TiffMessages messages;
    auto options = MakeOptions(messages);
    const int fd = OpenRegularFileForReading(path);
    // The handle closes the descriptor; a failed open leaves it to us.
    TiffHandle tif(TIFFFdOpenExt(fd, QFile::encodeName(path).constData(), "r", options.get()));
    if (!tif) {
        ::close(fd);
        throw CodecFailure(CodecFailure::CannotOpen, messages.failed ? messages.firstError : "cannot open");
    }

    uint32_t width = 0;
    uint32_t height = 0;
    // Defaults for the tags read with TIFFGetFieldDefaulted; libtiff replaces them with the tag's
    // value or its standard default.
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        throw CodecFailure(CodecFailure::UnsupportedFormat, "no photometric interpretation");
    // The predictor only applies to these compressions; for the others it is recorded as none.
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PREDICTOR, &predictor);

    // JPEG YCbCr is treated as contiguous, so the readers take interleaved three-sample runs.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libjpeg converts to RGB for us.
        TIFFSetField(tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        planar = PLANARCONFIG_CONTIG;
    } else if (photometric != PHOTOMETRIC_RGB) {
        throw CodecFailure(CodecFailure::UnsupportedFormat, "photometric interpretation is not RGB");
    }
    if (samplesPerPixel < 3)
        throw CodecFailure(CodecFailure::UnsupportedFormat, "fewer than three samples per pixel");
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        throw CodecFailure(CodecFailure::UnsupportedDepth, "samples are not unsigned integers", bitsPerSample);
    // Only 8 or 16 bits are read: 32 bits gives UnsupportedDepth, while 12 bits gives
    // UnsupportedFormat.
    if (bitsPerSample != 8 && bitsPerSample != 16) {
        if (bitsPerSample % 8 == 0)
            throw CodecFailure(CodecFailure::UnsupportedDepth, "unsupported sample size", bitsPerSample);
        throw CodecFailure(CodecFailure::UnsupportedFormat, "samples are not whole bytes");
    }
    if (!DimensionsAcceptable(width, height))
        throw CodecFailure(CodecFailure::TooLarge, "image dimensions out of range");
    // bitsPerSample / 8 is 1 or 2 here, after the checks above.
    if (!DecodedSizeFits(width, height, int(bitsPerSample / 8)))
        throw CodecFailure(CodecFailure::TooLarge, DecodedSizeText(width, height, int(bitsPerSample / 8)));

    CollectMetadata(tif.get(), source);
    source.properties.tiffCompression = compression;
    source.properties.tiffPredictor = predictor;

    messages = TiffMessages{}; // complaints about the directory itself do not stop the read
    PixelJob job{tif.get(),
                 &messages,
                 width,
                 height,
                 photometric == PHOTOMETRIC_YCBCR ? 3 : int(samplesPerPixel),
                 bitsPerSample / 8,
                 planar == PLANARCONFIG_SEPARATE,
                 {}};
    // Plain strips are looked for before allocation, because the layout handed to allocate records
    // whether that path will be taken.
    const std::optional<PlainStrips> plain =
        FindPlainStrips(tif.get(), width, height, job.samplesPerPixel, job.bytesPerSample, job.separate);
    job.target = allocate(DecodedLayout{int(width), int(height), job.bytesPerSample, plain.has_value()});
    if (plain)
        ReadPlainStripsInBands(job, *plain);
    else if (TIFFIsTiled(tif.get()))
        ReadTiles(job);
    else
        ReadStrips(job);
}

namespace {

// Reads a 32-bit value from raw header bytes in either byte order; Read16 does the same for 16
// bits.
uint32_t Read32(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

uint16_t Read16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// Writes the least significant byte at p[0] for little-endian and at p[3] for big-endian.
void Put32(unsigned char* p, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// Sets the XResolution and YResolution rationals of the first directory of a classic TIFF file in
// place: each is one out-of-line RATIONAL of 8 bytes, which the new value fills exactly.
bool SetResolutionRationals(int fd, uint32_t numerator, uint32_t denominator)
{
    // Requires the "II" or "MM" byte order mark and then magic 42, so a BigTIFF with 43 is
    // refused.
    unsigned char header[8];
    if (pread(fd, header, 8, 0) != 8 || !(header[0] == header[1] && (header[0] == 'I' || header[0] == 'M')))
        return false;
    const bool big = header[0] == 'M';
    if (Read16(header + 2, big) != 42)
        return false;
    // Offset of the first directory, which holds a 16-bit entry count and then 12-byte entries:
    // tag, type, count, then value or offset.
    const uint32_t directory = Read32(header + 4, big);
    unsigned char countBytes[2];
    if (pread(fd, countBytes, 2, off_t(directory)) != 2)
        return false;
    const uint16_t count = Read16(countBytes, big);
    std::vector<unsigned char> entries(size_t(count) * 12);
    if (pread(fd, entries.data(), entries.size(), off_t(directory) + 2) != ssize_t(entries.size()))
        return false;
    int done = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const unsigned char* e = &entries[size_t(i) * 12];
        const uint16_t tag = Read16(e, big);
        // Only single RATIONAL entries are patched. Their 8 bytes do not fit in the 4-byte value
        // field, so the entry's last 4 bytes hold the offset the new value is written at.
        if ((tag != TIFFTAG_XRESOLUTION && tag != TIFFTAG_YRESOLUTION) || Read16(e + 2, big) != TIFF_RATIONAL ||
            Read32(e + 4, big) != 1)
            continue;
        unsigned char value[8];
        Put32(value, numerator, big);
        Put32(value + 4, denominator, big);
        if (pwrite(fd, value, 8, off_t(Read32(e + 8, big))) != 8)
            return false;
        ++done;
    }
    // Succeeds only when exactly two entries were rewritten.
    return done == 2;
}

// The next row of the image, or a failure when it will never come.
const unsigned char* NextRow(const RowSource& rows, int y)
{
    // A null row means the source has given up, which becomes WriteFailed.
    const unsigned char* row = rows(y);
    if (!row)
        throw CodecFailure(CodecFailure::WriteFailed, kRowsDidNotCome);
    return row;
}

// Compressed files, row by row: a codec given a whole strip at once may encode it differently
// (libtiff's deflate does), and files must come out as they always have.
void WriteRowByRow(TIFF* tif, const TiffMessages& messages, int height, size_t rowBytes, const RowSource& rows)
{
    // Rows are requested strictly in order from 0 to height-1, one at a time.
    std::vector<unsigned char> line(rowBytes);
    for (int y = 0; y < height; ++y) {
        std::memcpy(line.data(), NextRow(rows, y), rowBytes);
        if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0 || messages.failed)
            throw CodecFailure(CodecFailure::WriteFailed, messages.failed ? messages.firstError : "cannot write scanline");
    }
}

// Uncompressed files, strip by strip: each strip's rows are gathered in one buffer that libtiff
// writes as it is (the same bytes as row by row, one copy less).
void WriteStripByStrip(TIFF* tif, const TiffMessages& messages, int height, size_t rowBytes, uint32_t rowsPerStrip,
                       const RowSource& rows)
{
    // Holds a full strip. The last strip may be shorter: 1000 rows at 256 per strip end with 232
    // rows, and only 232*rowBytes bytes are written.
    std::vector<unsigned char> strip(rowBytes * rowsPerStrip);
    for (uint32_t first = 0, index = 0; first < uint32_t(height); first += rowsPerStrip, ++index) {
        const uint32_t count = std::min(rowsPerStrip, uint32_t(height) - first);
        for (uint32_t r = 0; r < count; ++r)
            std::memcpy(strip.data() + size_t(r) * rowBytes, NextRow(rows, int(first + r)), rowBytes);
        if (TIFFWriteEncodedStrip(tif, index, strip.data(), tmsize_t(size_t(count) * rowBytes)) < 0 || messages.failed)
            throw CodecFailure(CodecFailure::WriteFailed, messages.failed ? messages.firstError : "cannot write strip");
    }
}

} // namespace

bool WriteTiff(int fd, const QString& name, int width, int height, const RowSource& rows,
               const TiffWriteOptions& options)
{
    // Any value other than 2 becomes 1.
    const int bytesPerSample = options.bytesPerSample == 2 ? 2 : 1;
    const size_t rowBytes = size_t(width) * 3 * size_t(bytesPerSample);
    // Classic TIFF addresses 4 GiB; leave room for the directories and metadata.
    const bool big = uint64_t(rowBytes) * uint64_t(height) > 0xF0000000ull;

    TiffMessages messages;
    auto tiffOptions = MakeOptions(messages);
    // libtiff closes the duplicate in TIFFClose, so the caller's fd stays open for the later pread
    // and pwrite patch.
    const int copy = dup(fd);
    if (copy < 0)
        throw CodecFailure(CodecFailure::WriteFailed, std::strerror(errno));
    // "w8" makes libtiff write BigTIFF.
    TIFF* raw = TIFFFdOpenExt(copy, QFile::encodeName(name).constData(), big ? "w8" : "w", tiffOptions.get());
    if (!raw) {
        close(copy);
        throw CodecFailure(CodecFailure::WriteFailed, messages.failed ? messages.firstError : "cannot create TIFF");
    }
    TiffHandle tif(raw);

    uint16_t compression = IsWritableCompression(options.compression) ? options.compression : COMPRESSION_NONE;
    // Chained with &&, so the first refused field stops the rest.
    bool ok = TIFFSetField(raw, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(raw, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(raw, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * bytesPerSample)) &&
              TIFFSetField(raw, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
              TIFFSetField(raw, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              TIFFSetField(raw, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(raw, TIFFTAG_ORIENTATION, uint16_t(std::clamp(options.orientation, 1, 8)));
    // If the codec is refused, its error is cleared and the file falls back to uncompressed.
    if (ok && !TIFFSetField(raw, TIFFTAG_COMPRESSION, compression)) {
        compression = COMPRESSION_NONE;
        messages = TiffMessages{}; // a codec missing from this libtiff build: write uncompressed
        ok = TIFFSetField(raw, TIFFTAG_COMPRESSION, compression);
    }
    if (ok && options.predictor == PREDICTOR_HORIZONTAL &&
        (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE))
        ok = TIFFSetField(raw, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    // Aims at strips of about 256 KiB. A width of 4000 at 8 bits gives rowBytes 12000 and
    // 262144/12000 = 21 rows; a row over 256 KiB gives 1 row; the count never exceeds height.
    const uint32_t rowsPerStrip = uint32_t(std::clamp<uint64_t>(256 * 1024 / std::max<size_t>(rowBytes, 1), 1, uint64_t(height)));
    ok = ok && TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (ok && !options.iccProfile.isEmpty())
        ok = TIFFSetField(raw, TIFFTAG_ICCPROFILE, uint32_t(options.iccProfile.size()), options.iccProfile.constData());
    if (ok && options.resolution)
        ok = TIFFSetField(raw, TIFFTAG_XRESOLUTION, float(options.resolution->x)) &&
             TIFFSetField(raw, TIFFTAG_YRESOLUTION, float(options.resolution->y)) &&
             TIFFSetField(raw, TIFFTAG_RESOLUTIONUNIT, uint16_t(std::clamp(options.resolution->unit, 1, 3)));
    if (ok && !options.software.isEmpty())
        ok = TIFFSetField(raw, TIFFTAG_SOFTWARE, options.software.constData());
    // Text tags and the XMP packet are written only to classic files.
    for (const auto& [tag, text] : options.textTags)
        if (ok && !big)
            ok = TIFFSetField(raw, uint32_t(tag), text.constData());
    if (ok && !big && !options.xmpPacket.isEmpty())
        ok = TIFFSetField(raw, TIFFTAG_XMLPACKET, uint32_t(options.xmpPacket.size()), options.xmpPacket.constData());
    if (!ok || messages.failed)
        throw CodecFailure(CodecFailure::WriteFailed, messages.failed ? messages.firstError : "cannot set TIFF fields");

    // Uncompressed output takes whole strips, while compressed output goes row by row.
    if (compression == COMPRESSION_NONE)
        WriteStripByStrip(raw, messages, height, rowBytes, rowsPerStrip, rows);
    else
        WriteRowByRow(raw, messages, height, rowBytes, rows);
    // Flushing before the close lets write errors surface through a return value.
    if (TIFFFlush(raw) != 1 || messages.failed)
        throw CodecFailure(CodecFailure::WriteFailed, messages.failed ? messages.firstError : "cannot flush TIFF");
    tif.reset(); // TIFFClose returns nothing; its errors reach the handler
    if (messages.failed)
        throw CodecFailure(CodecFailure::WriteFailed, messages.firstError);

    // Runs after the close, so libtiff's own fractions are already on disk. x is scaled to
    // ten-thousandths and kept within 1..4294967295; 300 becomes 3000000/10000.
    if (!big && options.resolution && options.resolutionInTenThousandths) {
        const double scaled = std::clamp(std::round(options.resolution->x * 10000.0), 1.0, 4294967295.0);
        if (!SetResolutionRationals(fd, uint32_t(scaled), 10000))
            throw CodecFailure(CodecFailure::WriteFailed, "cannot set the resolution");
    }
    // True for classic TIFF, false for BigTIFF.
    return !big;
}

} // namespace imageio
