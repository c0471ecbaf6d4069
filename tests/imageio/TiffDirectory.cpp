/*
 * Reads, edits and writes classic TIFF directories, both in EXIF blocks and in TIFF files.
 * ReadTiffHeader yields the byte order and first directory offset, and ReadTiffDirectory turns
 * each directory into a sorted TiffDirectory whose values stay as raw bytes in that order.
 * ReadExifStructure follows the EXIF, GPS and interoperability pointer tags and then removes them,
 * because their offsets only hold in the source. On output, LayOutExif sizes every directory with
 * SizeOf, fills in fresh pointers and emits them through TiffDirectoryWriter::Append.
 * WriteExifBlock builds a block in memory, and AppendMetadataToTiff appends to an open file and
 * then repoints its header.
 */
#include "TiffDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace imageio {

namespace {

// Limits that keep a damaged file from making us read or allocate without bound.
constexpr uint32_t kMaxEntriesPerDirectory = 4096;
// Entries whose value would exceed 64 MiB are skipped rather than read.
constexpr uint64_t kMaxValueBytes = 64u * 1024u * 1024u;

// The caller must supply two readable bytes; for example, bytes 0x2A 0x00 give 42 in little-endian
// order and 10752 in big-endian order.
uint16_t Get16(const unsigned char* p, ByteOrder order)
{
    return order == ByteOrder::LittleEndian ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

// The caller must supply four readable bytes; no bounds are checked here.
uint32_t Get32(const unsigned char* p, ByteOrder order)
{
    if (order == ByteOrder::LittleEndian)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Put16(QByteArray& out, uint16_t v, ByteOrder order)
{
    if (order == ByteOrder::LittleEndian) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    } else {
        out.append(char(v >> 8));
        out.append(char(v & 0xff));
    }
}

void Put32(QByteArray& out, uint32_t v, ByteOrder order)
{
    if (order == ByteOrder::LittleEndian) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    } else {
        for (int i = 3; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xff));
    }
}

// Size of the unit that byte order applies to: rationals swap as two longs.
int SwapUnit(uint16_t type)
{
    // Types returning 1 (Byte, Ascii, SByte, Undefined and unknown ones) are left untouched by
    // ConvertTo. A rational gives 4, so its numerator and denominator are each reversed in place
    // and keep their positions.
    switch (type) {
    case kTiffShort:
    case kTiffSShort:
        return 2;
    case kTiffLong:
    case kTiffSLong:
    case kTiffFloat:
    case kTiffIfd:
    case kTiffRational:
    case kTiffSRational:
        return 4;
    case kTiffDouble:
        return 8;
    default:
        return 1;
    }
}

// Values of up to 4 bytes live in the entry's own field and take no extra space; longer ones are
// padded to even, so 5 bytes take 6. This must agree with the padding in Append, or SizeOf would
// place later directories at wrong offsets.
uint32_t OutOfLineSize(const TiffEntry& e)
{
    const uint32_t n = uint32_t(e.value.size());
    return n <= 4 ? 0 : (n + 1) & ~1u;
}

} // namespace

// A result of 0 is how ReadTiffDirectory recognises an entry type it skips.
int TiffTypeSize(uint16_t type)
{
    switch (type) {
    case kTiffByte:
    case kTiffAscii:
    case kTiffSByte:
    case kTiffUndefined:
        return 1;
    case kTiffShort:
    case kTiffSShort:
        return 2;
    case kTiffLong:
    case kTiffSLong:
    case kTiffFloat:
    case kTiffIfd:
        return 4;
    case kTiffRational:
    case kTiffSRational:
    case kTiffDouble:
        return 8;
    default:
        return 0;
    }
}

// ---- TiffDirectory ---------------------------------------------------------------------------

void TiffDirectory::ConvertTo(ByteOrder order)
{
    // Both orders hold the same bytes, so there is nothing to do.
    if (order == m_order)
        return;
    for (TiffEntry& e : m_entries) {
        const int unit = SwapUnit(e.type);
        if (unit == 1)
            continue;
        char* p = e.value.data();
        // Each unit is reversed in place, so the Short bytes 01 02 become 02 01; trailing bytes
        // shorter than a unit are left as they are.
        for (qsizetype i = 0; i + unit <= e.value.size(); i += unit)
            std::reverse(p + i, p + i + unit);
    }
    m_order = order;
}

// The binary search relies on m_entries being sorted by tag, which Set keeps and Remove does not
// disturb.
const TiffEntry* TiffDirectory::Find(uint16_t tag) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), tag,
                               [](const TiffEntry& e, uint16_t t) { return e.tag < t; });
    return it != m_entries.end() && it->tag == tag ? &*it : nullptr;
}

// Replacing in place keeps at most one entry per tag.
void TiffDirectory::Set(TiffEntry entry)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.tag,
                               [](const TiffEntry& e, uint16_t t) { return e.tag < t; });
    if (it != m_entries.end() && it->tag == entry.tag)
        *it = std::move(entry);
    else
        m_entries.insert(it, std::move(entry));
}

// Removes every entry with the tag; a missing tag is a no-op.
void TiffDirectory::Remove(uint16_t tag)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [tag](const TiffEntry& e) { return e.tag == tag; }),
                    m_entries.end());
}

std::optional<uint32_t> TiffDirectory::UnsignedValue(uint16_t tag, uint32_t index) const
{
    const TiffEntry* e = Find(tag);
    // The index is checked against count, not against the byte size, so this relies on value
    // holding count × type size bytes, as the reader and the setters build it.
    if (!e || index >= e->count)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(e->value.constData());
    switch (e->type) {
    case kTiffByte:
        return p[index];
    // Index 2 of a Short entry reads bytes 4 and 5.
    case kTiffShort:
        return Get16(p + 2 * index, m_order);
    case kTiffLong:
    case kTiffIfd:
        return Get32(p + 4 * index, m_order);
    // Signed, rational, Ascii and undefined entries give nothing even when the tag exists.
    default:
        return std::nullopt;
    }
}

std::optional<double> TiffDirectory::RationalValue(uint16_t tag) const
{
    const TiffEntry* e = Find(tag);
    if (!e || e->count < 1 || e->type != kTiffRational)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(e->value.constData());
    const uint32_t num = Get32(p, m_order);
    const uint32_t den = Get32(p + 4, m_order);
    // A zero denominator gives nothing instead of infinity; 72/1 gives 72.0.
    if (den == 0)
        return std::nullopt;
    return double(num) / double(den);
}

QByteArray TiffDirectory::Bytes(uint16_t tag) const
{
    const TiffEntry* e = Find(tag);
    if (!e)
        return {};
    // Ascii is cut at the first zero byte, so "abc\0" gives "abc"; text without a zero comes back
    // whole.
    if (e->type == kTiffAscii) {
        const qsizetype zero = e->value.indexOf('\0');
        return zero >= 0 ? e->value.left(zero) : e->value;
    }
    return e->value;
}

QByteArray TiffDirectory::Encode16(uint16_t v) const
{
    QByteArray b;
    Put16(b, v, m_order);
    return b;
}

QByteArray TiffDirectory::Encode32(uint32_t v) const
{
    QByteArray b;
    Put32(b, v, m_order);
    return b;
}

void TiffDirectory::SetShort(uint16_t tag, uint16_t value)
{
    Set({tag, kTiffShort, 1, Encode16(value)});
}

void TiffDirectory::SetLong(uint16_t tag, uint32_t value)
{
    Set({tag, kTiffLong, 1, Encode32(value)});
}

void TiffDirectory::SetRational(uint16_t tag, uint32_t numerator, uint32_t denominator)
{
    Set({tag, kTiffRational, 1, Encode32(numerator) + Encode32(denominator)});
}

// The count includes the terminator, so "abcd" is stored with count 5.
void TiffDirectory::SetAscii(uint16_t tag, const QByteArray& text)
{
    QByteArray v = text;
    v.append('\0');
    Set({tag, kTiffAscii, uint32_t(v.size()), v});
}

void TiffDirectory::SetUndefined(uint16_t tag, const QByteArray& bytes)
{
    Set({tag, kTiffUndefined, uint32_t(bytes.size()), bytes});
}

// ---- sources ---------------------------------------------------------------------------------

bool MemorySource::Read(uint64_t offset, void* destination, size_t n) const
{
    // Written as a subtraction so that offset + n cannot wrap; the first test guarantees m_size -
    // offset does not underflow.
    if (offset > m_size || n > m_size - offset)
        return false;
    std::memcpy(destination, m_data + offset, n);
    return true;
}

// If fstat fails or the file is empty, the size stays 0 and every read of one byte or more fails.
FileSource::FileSource(int fd) : m_fd(fd)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        m_size = uint64_t(st.st_size);
}

bool FileSource::Read(uint64_t offset, void* destination, size_t n) const
{
    if (offset > m_size || n > m_size - offset)
        return false;
    auto* p = static_cast<char*>(destination);
    while (n > 0) {
        // Short reads continue from where they stopped, and EINTR is retried. A return of 0 (end
        // of file) or any other error fails the read.
        const ssize_t got = pread(m_fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// ---- parsing ---------------------------------------------------------------------------------

std::optional<TiffHeader> ReadTiffHeader(const ByteSource& source)
{
    // A header is 8 bytes: the byte-order mark, the number 42 and the first directory offset.
    unsigned char h[8];
    if (!source.Read(0, h, 8))
        return std::nullopt;
    TiffHeader header;
    if (h[0] == 'I' && h[1] == 'I')
        header.order = ByteOrder::LittleEndian;
    else if (h[0] == 'M' && h[1] == 'M')
        header.order = ByteOrder::BigEndian;
    else
        return std::nullopt;
    // Anything other than 42, BigTIFF's 43 included, is refused.
    if (Get16(h + 2, header.order) != 42)
        return std::nullopt;
    header.firstDirectory = Get32(h + 4, header.order);
    return header;
}

bool ReadTiffDirectory(const ByteSource& source, ByteOrder order, uint64_t offset, TiffDirectory& directory,
                       uint32_t* nextDirectory)
{
    // The directory is reset first, so a failed read leaves it empty in the requested order.
    directory = TiffDirectory(order);
    unsigned char countBytes[2];
    // An offset below 8 would overlap the header; 0 is also how pointers mark "absent".
    if (offset < 8 || !source.Read(offset, countBytes, 2))
        return false;
    const uint32_t count = Get16(countBytes, order);
    if (count > kMaxEntriesPerDirectory)
        return false;
    // The whole table is read at once: 12 bytes per entry plus the 4-byte next-directory offset,
    // so 3 entries take 40 bytes.
    QByteArray table(qsizetype(count) * 12 + 4, Qt::Uninitialized);
    if (!source.Read(offset + 2, table.data(), size_t(table.size())))
        return false;
    const auto* t = reinterpret_cast<const unsigned char*>(table.constData());
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = t + 12 * i;
        TiffEntry entry;
        entry.tag = Get16(e, order);
        entry.type = Get16(e + 2, order);
        entry.count = Get32(e + 4, order);
        const int size = TiffTypeSize(entry.type);
        if (size == 0)
            continue;
        // The product is taken in 64 bits, so a huge count cannot overflow before the limit check.
        const uint64_t bytes = uint64_t(entry.count) * uint64_t(size);
        if (bytes > kMaxValueBytes)
            continue;
        entry.value.resize(qsizetype(bytes));
        // Values of up to 4 bytes are stored left-justified in the entry's offset field.
        if (bytes <= 4) {
            std::memcpy(entry.value.data(), e + 8, size_t(bytes));
        } else if (!source.Read(Get32(e + 8, order), entry.value.data(), size_t(bytes))) {
            continue;
        }
        if (directory.Find(entry.tag))
            continue; // a repeated tag: the first one counts
        directory.Set(std::move(entry));
    }
    // The next-directory offset sits right after the last entry, which is why the table read
    // included 4 extra bytes.
    if (nextDirectory)
        *nextDirectory = Get32(t + 12 * count, order);
    return true;
}

void ExifData::ConvertTo(ByteOrder order)
{
    primary.ConvertTo(order);
    exif.ConvertTo(order);
    gps.ConvertTo(order);
    interop.ConvertTo(order);
}

std::optional<ExifData> ReadExifStructure(const ByteSource& source)
{
    // Only a bad header or an unreadable primary directory fails the whole parse.
    const auto header = ReadTiffHeader(source);
    if (!header)
        return std::nullopt;
    ExifData data(header->order);
    if (!ReadTiffDirectory(source, header->order, header->firstDirectory, data.primary))
        return std::nullopt;
    // A damaged sub-directory only loses that directory.
    if (auto p = data.primary.UnsignedValue(tag::ExifIfd)) {
        if (ReadTiffDirectory(source, header->order, *p, data.exif)) {
            // The interoperability pointer is followed only from the EXIF directory.
            if (auto q = data.exif.UnsignedValue(tag::InteropIfd))
                if (!ReadTiffDirectory(source, header->order, *q, data.interop))
                    data.interop = TiffDirectory(header->order);
        } else {
            data.exif = TiffDirectory(header->order);
        }
    }
    if (auto p = data.primary.UnsignedValue(tag::GpsIfd))
        if (!ReadTiffDirectory(source, header->order, *p, data.gps))
            data.gps = TiffDirectory(header->order);
    // Pointer entries are dropped because their offsets refer to the source; LayOutExif adds new
    // ones when writing.
    data.exif.Remove(tag::InteropIfd);
    data.primary.Remove(tag::ExifIfd);
    data.primary.Remove(tag::GpsIfd);
    return data;
}

// ---- writing ---------------------------------------------------------------------------------

uint32_t TiffDirectoryWriter::SizeOf(const TiffDirectory& directory)
{
    // Example: 2 entries, one holding a 6-byte string, give 2 + 24 + 4 + 6 = 36 bytes.
    uint32_t size = 2 + 12 * uint32_t(directory.Entries().size()) + 4;
    for (const TiffEntry& e : directory.Entries())
        size += OutOfLineSize(e);
    return size;
}

void TiffDirectoryWriter::Append(const TiffDirectory& directory, uint32_t nextDirectory)
{
    const auto& entries = directory.Entries();
    const uint64_t start = Position();
    // Out-of-line values start right after the fixed part. Offsets are absolute because Position
    // includes the writer's base.
    uint64_t dataOffset = start + 2 + 12 * uint64_t(entries.size()) + 4;
    QByteArray data;
    Put16(m_bytes, uint16_t(entries.size()), m_order);
    for (const TiffEntry& e : entries) {
        Put16(m_bytes, e.tag, m_order);
        Put16(m_bytes, e.type, m_order);
        Put32(m_bytes, e.count, m_order);
        // Short values are zero-padded to fill the 4-byte field.
        if (e.value.size() <= 4) {
            QByteArray inline4 = e.value;
            inline4.append(QByteArray(4 - inline4.size(), '\0'));
            m_bytes.append(inline4);
        } else {
            Put32(m_bytes, uint32_t(dataOffset + uint64_t(data.size())), m_order);
            data.append(e.value);
            // Pads to even so the next value's offset stays even, matching OutOfLineSize.
            if (data.size() & 1)
                data.append('\0');
        }
    }
    Put32(m_bytes, nextDirectory, m_order);
    m_bytes.append(data);
}

namespace {

// The primary, EXIF, interoperability and GPS directories with their pointer entries, laid out
// from `base`: pointers are filled in here, so the sizes are known before any offset is.
// Returns the offset of the primary directory.
uint64_t LayOutExif(const ExifData& exifIn, TiffDirectory primary, uint64_t base, TiffDirectoryWriter& writer,
                    bool primaryLast, uint32_t primaryNext = 0)
{
    // Copies are edited, so the caller's directories never gain pointer entries.
    TiffDirectory exif = exifIn.exif;
    const bool hasInterop = !exifIn.interop.Empty();
    // An EXIF directory is written even when empty if interoperability data exists, since it must
    // carry that pointer.
    const bool hasExif = !exif.Empty() || hasInterop;
    const bool hasGps = !exifIn.gps.Empty();
    // Placeholder pointers are set before sizing so SizeOf counts them. A Long fits inline, so
    // setting the real offsets later does not change any size.
    if (hasInterop)
        exif.SetLong(tag::InteropIfd, 0);
    if (hasExif)
        primary.SetLong(tag::ExifIfd, 0);
    if (hasGps)
        primary.SetLong(tag::GpsIfd, 0);

    const uint32_t primarySize = TiffDirectoryWriter::SizeOf(primary);
    // With primaryLast, the sub-directories start at base and the primary goes after them;
    // otherwise the primary comes first.
    uint64_t cursor = base + (primaryLast ? 0 : primarySize);
    const uint64_t exifAt = cursor;
    if (hasExif)
        cursor += TiffDirectoryWriter::SizeOf(exif);
    const uint64_t interopAt = cursor;
    if (hasInterop)
        cursor += TiffDirectoryWriter::SizeOf(exifIn.interop);
    const uint64_t gpsAt = cursor;
    if (hasGps)
        cursor += TiffDirectoryWriter::SizeOf(exifIn.gps);

    // Offsets are truncated to 32 bits here; AppendMetadataToTiff checks the final position
    // against that limit.
    if (hasInterop)
        exif.SetLong(tag::InteropIfd, uint32_t(interopAt));
    if (hasExif)
        primary.SetLong(tag::ExifIfd, uint32_t(exifAt));
    if (hasGps)
        primary.SetLong(tag::GpsIfd, uint32_t(gpsAt));

    // The Append order below must follow the order the offsets were computed in.
    const uint64_t primaryAt = primaryLast ? cursor : base;
    if (!primaryLast)
        writer.Append(primary, primaryNext);
    if (hasExif)
        writer.Append(exif);
    if (hasInterop)
        writer.Append(exifIn.interop);
    if (hasGps)
        writer.Append(exifIn.gps);
    if (primaryLast)
        writer.Append(primary, primaryNext);
    return primaryAt;
}

bool WriteAll(int fd, const char* p, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t put = pwrite(fd, p, n, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
        offset += uint64_t(put);
    }
    return true;
}

} // namespace

QByteArray WriteExifBlock(const ExifData& exif)
{
    const ByteOrder order = exif.Order();
    QByteArray header;
    // The first directory offset is 8, right after the header, and the writer's base of 8 makes
    // every offset relative to the start of the block.
    header.append(order == ByteOrder::LittleEndian ? "II" : "MM");
    Put16(header, 42, order);
    Put32(header, 8, order);
    TiffDirectoryWriter writer(order, 8);
    // primaryLast is false so the primary lands at 8, where the header points.
    LayOutExif(exif, exif.primary, 8, writer, false);
    return header + writer.Bytes();
}

bool AppendMetadataToTiff(int fd, const TiffDirectory& extraPrimary, const ExifData* exifIn)
{
    FileSource source(fd);
    const auto header = ReadTiffHeader(source);
    if (!header)
        return false;
    TiffDirectory primary;
    uint32_t next = 0;
    // The old next-directory offset is kept and passed on, so later directories in the chain stay
    // linked.
    if (!ReadTiffDirectory(source, header->order, header->firstDirectory, primary, &next))
        return false;

    TiffDirectory extra = extraPrimary;
    // Extra entries are brought into the file's byte order before merging, and tags already in the
    // file are kept.
    extra.ConvertTo(header->order);
    for (const TiffEntry& e : extra.Entries())
        if (!primary.Find(e.tag))
            primary.Set(e);

    ExifData exif(header->order);
    if (exifIn) {
        exif = *exifIn;
        exif.ConvertTo(header->order);
    }
    // With nothing to add, the file is left unchanged and the call succeeds.
    if (extra.Empty() && exif.Empty())
        return true;

    uint64_t base = source.Size();
    // One zero byte is written at an odd end of file so the new directories start at an even
    // offset.
    if (base & 1) {
        if (!WriteAll(fd, "", 1, base))
            return false;
        ++base;
    }
    TiffDirectoryWriter writer(header->order, base);
    // primaryLast puts the new primary after the sub-directories it points to.
    const uint64_t primaryAt = LayOutExif(exif, primary, base, writer, true, next);
    if (writer.Position() > 0xffffffffu)
        return false; // beyond what classic TIFF offsets can address
    if (!WriteAll(fd, writer.Bytes().constData(), size_t(writer.Bytes().size()), base))
        return false;
    QByteArray offset;
    Put32(offset, uint32_t(primaryAt), header->order);
    // The header's first-directory offset at byte 4 is written last, so until then the file still
    // points at the old primary.
    return WriteAll(fd, offset.constData(), 4, 4);
}

} // namespace imageio
