#include "imageio/ExifMetadata.h"

#include "imaging/qt/Console.h"

#include <QFile>

// exiv2 0.27's public headers still name std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <mutex>

namespace imageio {

namespace {

// exiv2 keeps its own XMP toolkit (it parses a file's packet while reading), which is not
// thread-safe: it is started once, with a lock that exiv2 takes around every use of it. exiv2's
// warnings on stderr are muted; our own console line reports failures instead.
void LockExiv2Xmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

void PrepareExiv2()
{
    static std::once_flag once;
    static std::recursive_mutex xmpMutex;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockExiv2Xmp, &xmpMutex);
    });
}

std::string FileName(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Tags of the primary image that describe the photograph rather than the pixel layout; only these
// travel from one file to another (with the orientation and resolution the writer sets).
bool IsDescriptivePrimaryTag(uint16_t tag)
{
    switch (tag) {
    case 269:   // DocumentName
    case 270:   // ImageDescription
    case 271:   // Make (exiv2 needs it to encode a maker note)
    case 272:   // Model
    case 285:   // PageName
    case 305:   // Software
    case 306:   // DateTime
    case 315:   // Artist
    case 316:   // HostComputer
    case 18246: // Rating
    case 18249: // RatingPercent
    case 33432: // Copyright
    case 40091: // XPTitle
    case 40092: // XPComment
    case 40093: // XPAuthor
    case 40094: // XPKeywords
    case 40095: // XPSubject
        return true;
    default:
        return false;
    }
}

// Pointer tags: exiv2 lays out the directories they point to itself.
bool IsPointerTag(uint16_t tag)
{
    return tag == 0x8769 || tag == 0x8825 || tag == 0xa005;
}

// What of a source's EXIF a written file carries: the primary image's descriptive tags, the
// EXIF, GPS and interoperability directories and the maker note. The thumbnail (IFD1) is never
// kept: it would show the unrendered picture; nor are further image directories.
bool Carried(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    if (group == "Image")
        return IsDescriptivePrimaryTag(datum.tag());
    if (IsPointerTag(datum.tag()))
        return false;
    if (group == "Photo" || group == "GPSInfo" || group == "Iop" || group == "MakerNote")
        return true;
    return Exiv2::ExifTags::isMakerGroup(group);
}

bool IsMakerNote(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    return group == "MakerNote" || Exiv2::ExifTags::isMakerGroup(group) ||
           (group == "Photo" && datum.tag() == 0x927c);
}

Exiv2::URational ResolutionRational(double value, bool tenThousandths)
{
    if (!tenThousandths && value == std::floor(value) && value >= 1 && value <= 4294967295.0)
        return {uint32_t(value), 1};
    const double scaled = std::clamp(std::round(value * 10000.0), 1.0, 4294967295.0);
    return {uint32_t(scaled), 10000};
}

} // namespace

struct ExifMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::ByteOrder order = Exiv2::littleEndian;

    // The EXIF of a written file: what is carried, with the edits made.
    Exiv2::ExifData ForOutput(const ExifWriteEdits& edits, bool jpeg) const
    {
        Exiv2::ExifData out;
        for (const Exiv2::Exifdatum& datum : exif)
            if (Carried(datum))
                out.add(datum);
        out["Exif.Image.Orientation"] = uint16_t(std::clamp(edits.orientation, 1, 8));
        if (!edits.software.isEmpty())
            out["Exif.Image.Software"] = edits.software.toStdString();
        if (jpeg) {
            // Chroma samples sit between the luma samples, as libjpeg subsamples them.
            out["Exif.Image.YCbCrPositioning"] = uint16_t(1);
            if (edits.hasResolution) {
                out["Exif.Image.XResolution"] = ResolutionRational(edits.xResolution, edits.resolutionInTenThousandths);
                out["Exif.Image.YResolution"] = ResolutionRational(edits.yResolution, edits.resolutionInTenThousandths);
                out["Exif.Image.ResolutionUnit"] = uint16_t(std::clamp(edits.resolutionUnit, 1, 3));
            }
        }
        const bool hasPhoto = std::any_of(out.begin(), out.end(),
                                          [](const Exiv2::Exifdatum& d) { return d.groupName() == "Photo"; });
        if (hasPhoto) {
            out["Exif.Photo.PixelXDimension"] = uint32_t(std::max(edits.width, 0));
            out["Exif.Photo.PixelYDimension"] = uint32_t(std::max(edits.height, 0));
        }
        return out;
    }
};

ExifMetadata::ExifMetadata() : m_data(std::make_unique<Data>()) {}
ExifMetadata::~ExifMetadata() = default;
ExifMetadata::ExifMetadata(const ExifMetadata& other) : m_data(std::make_unique<Data>(*other.m_data)) {}
ExifMetadata& ExifMetadata::operator=(const ExifMetadata& other)
{
    if (this != &other)
        m_data = std::make_unique<Data>(*other.m_data);
    return *this;
}
ExifMetadata::ExifMetadata(ExifMetadata&&) noexcept = default;
ExifMetadata& ExifMetadata::operator=(ExifMetadata&&) noexcept = default;

bool ExifMetadata::Read(const QString& path)
{
    PrepareExiv2();
    m_data = std::make_unique<Data>();
    try {
        auto image = Exiv2::ImageFactory::open(FileName(path));
        if (!image.get())
            return false;
        image->readMetadata();
        m_data->exif = image->exifData();
        m_data->iptc = image->iptcData();
        const Exiv2::ByteOrder order = image->byteOrder();
        m_data->order = order == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
        return true;
    } catch (const std::exception& e) {
        m_data = std::make_unique<Data>();
        TW_WriteToConsole(QStringLiteral("Cannot read the EXIF and IPTC of %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        m_data = std::make_unique<Data>();
        TW_WriteToConsole(QStringLiteral("Cannot read the EXIF and IPTC of %1").arg(path));
    }
    return false;
}

bool ExifMetadata::HasExif() const
{
    return !m_data->exif.empty();
}

bool ExifMetadata::HasIptc() const
{
    return !m_data->iptc.empty();
}

std::optional<int> ExifMetadata::Orientation() const
{
    try {
        const auto it = m_data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == m_data->exif.end() || it->count() < 1)
            return std::nullopt;
        const long value = it->toLong(0);
        if (it->value().ok() && value >= 1 && value <= 8)
            return int(value);
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<ExifMetadata::FileResolution> ExifMetadata::Resolution() const
{
    try {
        const Exiv2::ExifData& exif = m_data->exif;
        const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        if (x == exif.end() || y == exif.end() || x->count() < 1 || y->count() < 1)
            return std::nullopt;
        const Exiv2::Rational rx = x->toRational(0);
        const Exiv2::Rational ry = y->toRational(0);
        if (rx.second == 0 || ry.second == 0)
            return std::nullopt;
        int unit = 2;
        const auto u = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (u != exif.end() && u->count() >= 1)
            unit = int(u->toLong(0));
        const FileResolution r{double(rx.first) / rx.second, double(ry.first) / ry.second, unit};
        if (r.x > 0 && r.y > 0 && std::isfinite(r.x) && std::isfinite(r.y) && unit >= 1 && unit <= 3)
            return r;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::string> ExifMetadata::Text(const char* key) const
{
    try {
        const auto it = m_data->exif.findKey(Exiv2::ExifKey(key));
        if (it != m_data->exif.end())
            return it->toString();
    } catch (...) {
    }
    return std::nullopt;
}

QByteArray ExifMetadata::IptcRecords() const
{
    if (m_data->iptc.empty())
        return QByteArray();
    try {
        const Exiv2::DataBuf records = Exiv2::IptcParser::encode(m_data->iptc);
        return QByteArray(reinterpret_cast<const char*>(records.pData_), qsizetype(records.size_));
    } catch (...) {
        TW_WriteToConsole(QStringLiteral("Cannot encode the IPTC: left out"));
        return QByteArray();
    }
}

QByteArray ExifMetadata::EncodeJpegExif(const ExifWriteEdits& edits, int maxBytes) const
{
    PrepareExiv2();
    try {
        Exiv2::ExifData out = m_data->ForOutput(edits, true);
        const auto encode = [this](const Exiv2::ExifData& data) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, m_data->order, data);
            return QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        };
        QByteArray block = encode(out);
        if (block.size() <= maxBytes)
            return block;
        TW_WriteToConsole(QStringLiteral("EXIF too large for JPEG: maker note dropped"));
        for (auto it = out.begin(); it != out.end();)
            it = IsMakerNote(*it) ? out.erase(it) : std::next(it);
        block = encode(out);
        if (block.size() <= maxBytes)
            return block;
        TW_WriteToConsole(QStringLiteral("EXIF too large for JPEG: only the main directory kept"));
        for (auto it = out.begin(); it != out.end();)
            it = it->groupName() != "Image" ? out.erase(it) : std::next(it);
        block = encode(out);
        return block.size() <= maxBytes ? block : QByteArray();
    } catch (const std::exception& e) {
        TW_WriteToConsole(QStringLiteral("Cannot encode the EXIF: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        TW_WriteToConsole(QStringLiteral("Cannot encode the EXIF"));
    }
    return QByteArray();
}

bool ExifMetadata::HasMoreThanTiffWriterTags() const
{
    if (!m_data->iptc.empty())
        return true;
    return std::any_of(m_data->exif.begin(), m_data->exif.end(), [](const Exiv2::Exifdatum& d) {
        return Carried(d) && !(d.groupName() == "Image" && (d.tag() == 0x0131 || d.tag() == 0x0112));
    });
}

namespace {

// Text tags of the primary image that libtiff knows as ASCII and writes itself.
bool IsLibtiffTextTag(uint16_t tag)
{
    switch (tag) {
    case 269:   // DocumentName
    case 270:   // ImageDescription
    case 271:   // Make
    case 272:   // Model
    case 285:   // PageName
    case 306:   // DateTime
    case 315:   // Artist
    case 316:   // HostComputer
    case 33432: // Copyright
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::vector<std::pair<uint16_t, QByteArray>>> ExifMetadata::PlainTiffTextTags() const
{
    if (!m_data->iptc.empty())
        return std::nullopt;
    std::vector<std::pair<uint16_t, QByteArray>> tags;
    try {
        for (const Exiv2::Exifdatum& d : m_data->exif) {
            if (!Carried(d))
                continue;
            if (d.groupName() != "Image")
                return std::nullopt;
            // The writer sets these two itself, from the edits.
            if (d.tag() == 0x0131 || d.tag() == 0x0112)
                continue;
            if (!IsLibtiffTextTag(d.tag()) || d.typeId() != Exiv2::asciiString || d.size() < 1)
                return std::nullopt;
            QByteArray bytes(qsizetype(d.size()), '\0');
            if (d.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), m_data->order) != long(bytes.size()))
                return std::nullopt;
            // libtiff writes the text and one zero: only such a value comes out as it was.
            if (bytes.back() != '\0' || bytes.indexOf('\0') != bytes.size() - 1)
                return std::nullopt;
            bytes.chop(1);
            if (std::any_of(tags.begin(), tags.end(), [&](const auto& t) { return t.first == d.tag(); }))
                return std::nullopt;
            tags.emplace_back(d.tag(), bytes);
        }
    } catch (...) {
        return std::nullopt;
    }
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return tags;
}

bool ExifMetadata::WriteIntoTiff(const QString& path, const ExifWriteEdits& edits) const
{
    PrepareExiv2();
    try {
        const Exiv2::ExifData out = m_data->ForOutput(edits, false);
        auto image = Exiv2::ImageFactory::open(FileName(path));
        if (!image.get())
            return false;
        image->readMetadata();
        Exiv2::ExifData& target = image->exifData();
        for (const Exiv2::Exifdatum& datum : out) {
            const auto existing = target.findKey(Exiv2::ExifKey(datum.key()));
            if (existing != target.end())
                target.erase(existing);
            target.add(datum);
        }
        image->setIptcData(m_data->iptc);
        // The packet the file holds is the one the XMP step made: written back as it is.
        image->writeXmpFromPacket(true);
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        TW_WriteToConsole(QStringLiteral("Cannot write the EXIF into %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        TW_WriteToConsole(QStringLiteral("Cannot write the EXIF into %1").arg(path));
    }
    return false;
}

} // namespace imageio
