#pragma once
// TIFF-structured directories (IFDs) as they appear in TIFF files and in JPEG EXIF blocks:
// parsing with every offset and count checked against the source, editing, and writing back.
//
// Test support only: the product carries EXIF through exiv2. The tests keep this small reader
// and writer of their own to look at what a written file holds independently of exiv2, and to
// build malformed EXIF fixtures (offsets and counts that lie) that exiv2 would refuse to write.
//
// Values are kept as raw bytes in the directory's byte order, so entries whose inner layout
// is unknown (maker notes, undefined data) pass through byte for byte. Only classic TIFF
// (32-bit offsets) is handled; BigTIFF metadata is not read.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace imageio {

enum class ByteOrder { LittleEndian, BigEndian };

// Field types of classic TIFF.
enum TiffType : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffSByte = 6,
    kTiffUndefined = 7,
    kTiffSShort = 8,
    kTiffSLong = 9,
    kTiffSRational = 10,
    kTiffFloat = 11,
    kTiffDouble = 12,
    kTiffIfd = 13,
};

// Tags the metadata code touches by number.
namespace tag {
constexpr uint16_t ImageWidth = 256;
constexpr uint16_t ImageLength = 257;
constexpr uint16_t ImageDescription = 270;
constexpr uint16_t Make = 271;
constexpr uint16_t Model = 272;
constexpr uint16_t Orientation = 274;
constexpr uint16_t XResolution = 282;
constexpr uint16_t YResolution = 283;
constexpr uint16_t ResolutionUnit = 296;
constexpr uint16_t Software = 305;
constexpr uint16_t DateTime = 306;
constexpr uint16_t Artist = 315;
constexpr uint16_t XmpPacket = 700;
constexpr uint16_t Copyright = 33432;
constexpr uint16_t Iptc = 33723;
constexpr uint16_t Photoshop = 34377;
constexpr uint16_t ExifIfd = 34665;
constexpr uint16_t IccProfile = 34675;
constexpr uint16_t GpsIfd = 34853;
constexpr uint16_t DateTimeOriginal = 36867;
constexpr uint16_t MakerNote = 37500;
constexpr uint16_t PixelXDimension = 40962;
constexpr uint16_t PixelYDimension = 40963;
constexpr uint16_t InteropIfd = 40965;
constexpr uint16_t GpsLatitudeRef = 1;
constexpr uint16_t GpsLatitude = 2;
} // namespace tag

// Bytes of one value of the type; 0 for types this code does not know.
int TiffTypeSize(uint16_t type);

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    QByteArray value; // count × type size bytes, in the owning directory's byte order
};

class TiffDirectory {
public:
    explicit TiffDirectory(ByteOrder order = ByteOrder::LittleEndian) : m_order(order) {}

    ByteOrder Order() const { return m_order; }
    // Re-encodes every value in the other byte order (undefined and byte data stay as they are).
    void ConvertTo(ByteOrder order);

    const std::vector<TiffEntry>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }
    const TiffEntry* Find(uint16_t tag) const;
    // Inserts or replaces, keeping the entries in ascending tag order. The value must already be
    // in this directory's byte order.
    void Set(TiffEntry entry);
    void Remove(uint16_t tag);

    // Value `index` of a Byte, Short or Long entry; nothing for other types or a missing entry.
    std::optional<uint32_t> UnsignedValue(uint16_t tag, uint32_t index = 0) const;
    // First value of a Rational entry as a double; nothing when missing or the denominator is 0.
    std::optional<double> RationalValue(uint16_t tag) const;
    // Raw bytes of an entry, whatever its type (text without its terminating zero for Ascii).
    QByteArray Bytes(uint16_t tag) const;

    void SetShort(uint16_t tag, uint16_t value);
    void SetLong(uint16_t tag, uint32_t value);
    void SetRational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    void SetAscii(uint16_t tag, const QByteArray& text);
    void SetUndefined(uint16_t tag, const QByteArray& bytes);

    // Encoding helpers in this directory's byte order.
    QByteArray Encode16(uint16_t v) const;
    QByteArray Encode32(uint32_t v) const;

private:
    ByteOrder m_order;
    std::vector<TiffEntry> m_entries;
};

// Random-access bytes: a memory block or an open file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all there.
    virtual bool Read(uint64_t offset, void* destination, size_t n) const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const char* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* destination, size_t n) const override;

private:
    const char* m_data;
    size_t m_size;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd); // the descriptor stays owned by the caller
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* destination, size_t n) const override;

private:
    int m_fd;
    uint64_t m_size = 0;
};

struct TiffHeader {
    ByteOrder order = ByteOrder::LittleEndian;
    uint32_t firstDirectory = 0;
};

// Classic TIFF header ("II*\0" or "MM\0*"); nothing for anything else, BigTIFF included.
std::optional<TiffHeader> ReadTiffHeader(const ByteSource& source);

// Reads the directory at offset. Entries of unknown type or with values outside the source are
// skipped; the whole read fails only when the directory itself cannot be read.
bool ReadTiffDirectory(const ByteSource& source, ByteOrder order, uint64_t offset, TiffDirectory& directory,
                       uint32_t* nextDirectory = nullptr);

// EXIF as carried from file to file: the descriptive entries of the primary image's directory and
// the EXIF, GPS and interoperability directories. The thumbnail directory (IFD1) is never kept: it
// would show the unrendered picture.
struct ExifData {
    TiffDirectory primary;
    TiffDirectory exif;
    TiffDirectory gps;
    TiffDirectory interop;

    ExifData() : ExifData(ByteOrder::LittleEndian) {}
    explicit ExifData(ByteOrder order) : primary(order), exif(order), gps(order), interop(order) {}
    ByteOrder Order() const { return primary.Order(); }
    void ConvertTo(ByteOrder order);
    bool Empty() const { return primary.Empty() && exif.Empty() && gps.Empty() && interop.Empty(); }
};

// Parses a TIFF-structured block (the EXIF payload of a JPEG after "Exif\0\0", or a whole TIFF
// file). The primary directory keeps every entry; callers pick what they carry.
std::optional<ExifData> ReadExifStructure(const ByteSource& source);

// Serialises into a TIFF-structured block: header, primary directory with the pointer entries,
// EXIF, interoperability and GPS directories; empty directories are left out with their pointers.
QByteArray WriteExifBlock(const ExifData& exif);

// Lays out directories at an absolute offset of a TIFF stream: each Append writes one directory
// (entries, next-directory offset, then the out-of-line values) at the current end.
class TiffDirectoryWriter {
public:
    TiffDirectoryWriter(ByteOrder order, uint64_t baseOffset) : m_order(order), m_base(baseOffset) {}
    static uint32_t SizeOf(const TiffDirectory& directory);
    uint64_t Position() const { return m_base + uint64_t(m_bytes.size()); }
    void Append(const TiffDirectory& directory, uint32_t nextDirectory = 0);
    const QByteArray& Bytes() const { return m_bytes; }

private:
    ByteOrder m_order;
    uint64_t m_base;
    QByteArray m_bytes;
};

// Adds directories to a finished classic TIFF file opened read-write: the primary directory is
// rewritten at the end of the file with the extra entries merged in (existing tags win) and
// pointers to the EXIF and GPS directories, which are appended before it; the header then points
// at the new primary directory. The old one stays in the file unreferenced. Returns false on any
// read or write failure (the file must then be thrown away).
bool AppendMetadataToTiff(int fd, const TiffDirectory& extraPrimary, const ExifData* exif);

} // namespace imageio
