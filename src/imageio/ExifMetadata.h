#pragma once
// EXIF (with GPS, interoperability data and camera maker notes) and IPTC, carried from the file a
// photograph was read from into the files written from it, through exiv2.
//
// exiv2 decodes the maker notes of the common cameras into tags and encodes them again at their
// new place, so the offsets inside a maker note stay right wherever the note lands; maker notes
// it does not know travel byte for byte. XMP is not handled here (see XmpMetadata.h): for TIFF,
// exiv2 writes back the XMP packet that the file already holds, unchanged.
//
// Every exiv2 call is guarded: exiv2 throws on malformed input. A failure costs one console line
// and the metadata concerned, never the image.
//
// Threads: an object is used by one thread at a time; several may work at once.

#include <QByteArray>
#include <QString>

#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imageio {

// The changes a written file gets over the source's EXIF.
struct ExifWriteEdits {
    int orientation = 1;            // of the written pixels
    int width = 0;                  // pixel size of the written image
    int height = 0;
    bool hasResolution = false;
    double xResolution = 0;
    double yResolution = 0;
    int resolutionUnit = 2;         // 1 none, 2 inch, 3 centimetre
    bool resolutionInTenThousandths = false; // a resolution from the parameters, as its XMP text says it
    QString software;               // the "Software" text
};

class ExifMetadata {
public:
    ExifMetadata();
    ~ExifMetadata();
    ExifMetadata(const ExifMetadata& other);
    ExifMetadata& operator=(const ExifMetadata& other);
    ExifMetadata(ExifMetadata&&) noexcept;
    ExifMetadata& operator=(ExifMetadata&&) noexcept;

    // Reads the EXIF and IPTC of a JPEG or TIFF file. False, with one console line, when exiv2
    // could not read them; the object is then empty.
    bool Read(const QString& path);

    bool HasExif() const;
    bool HasIptc() const;
    // The orientation tag of the primary image, when it holds a value 1..8.
    std::optional<int> Orientation() const;
    struct FileResolution {
        double x = 0;
        double y = 0;
        int unit = 2;
    };
    // The primary image's resolution, when both values are positive and finite and the unit is 1..3
    // (2 when the file names none).
    std::optional<FileResolution> Resolution() const;
    // One value as exiv2 prints it ("Exif.Image.Make" gives "Canon"); nothing when absent.
    std::optional<std::string> Text(const char* key) const;
    // The IPTC-IIM records; empty without IPTC.
    QByteArray IptcRecords() const;

    // The EXIF block of a JPEG (the TIFF structure that follows "Exif\0\0" in APP1) with the edits
    // made, in the source's byte order, at most maxBytes long: when it does not fit, the maker
    // note and then everything but the primary image's tags are left out (a console line says
    // so). Empty when there is nothing to write or exiv2 failed (a console line says why).
    QByteArray EncodeJpegExif(const ExifWriteEdits& edits, int maxBytes) const;

    // Puts the EXIF (with the edits; the file keeps its own layout, resolution and profile tags)
    // and IPTC into a finished classic TIFF file, rewriting it in place. The XMP packet the file
    // holds is written back unchanged. True when there was nothing to add; false, with a console
    // line, when exiv2 failed (the file may then be incomplete and is to be thrown away).
    bool WriteIntoTiff(const QString& path, const ExifWriteEdits& edits) const;
    // Whether WriteIntoTiff has anything to add beyond the orientation and software tags that the
    // TIFF writer sets itself (exiv2 rewrites the whole file, so it is skipped when not needed).
    bool HasMoreThanTiffWriterTags() const;
    // What WriteIntoTiff would add, when that is only text tags of the primary image that libtiff
    // writes itself (document and page name, description, make, model, date, artist, host
    // computer, copyright), each a single text with its one terminating zero: the tags with their
    // text (without the zero), in tag order, so the TIFF writer can set them and exiv2 need not
    // rewrite the file. Empty when there is nothing to add; nothing when exiv2 is needed (IPTC, any
    // other directory or tag, other types, texts with inner zeros or none at the end).
    std::optional<std::vector<std::pair<uint16_t, QByteArray>>> PlainTiffTextTags() const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace imageio
