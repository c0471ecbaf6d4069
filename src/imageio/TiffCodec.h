#pragma once
// TIFF reading and writing with libtiff. Errors and warnings go to handlers of this file for the
// one TIFF handle they concern (libtiff's per-open handlers), never to stderr or the process's
// global handlers.

#include "imageio/CodecCommon.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace imageio {

// Reads the first image of a TIFF file as RGB of 8 or 16 bits per sample (16-bit samples converted
// to 0..32768); extra samples such as opacity are dropped. Strips and tiles, contiguous and
// separate planes, and JPEG-compressed YCbCr are read. Metadata (orientation, resolution, ICC
// profile, IPTC, descriptive tags, EXIF, GPS and interoperability directories) are taken from the
// file's first directory into `source`. Throws CodecFailure: CannotOpen when libtiff cannot open
// the file, UnsupportedFormat for photometric interpretations other than RGB (grey, palette, CMYK,
// CIELab …) or fewer than three samples or sample sizes that are not whole bytes, UnsupportedDepth
// for float or signed samples and unsigned samples of 24 bits or more, TooLarge, CannotDecode when
// strip or tile data cannot be read.
void ReadTiff(const QString& path, SourceDescription& source, const AllocateTarget& allocate);

struct TiffWriteOptions {
    int bytesPerSample = 1;       // 1 or 2; 16-bit rows hold 0..65535 in host order
    uint16_t compression = 1;     // none, LZW, Deflate or PackBits; others write uncompressed
    uint16_t predictor = 1;       // 1 none, 2 horizontal differencing (LZW and Deflate only)
    int orientation = 1;
    QByteArray iccProfile;
    std::optional<Resolution> resolution; // written as libtiff's rationals, or see below
    // Write the resolution as ten-thousandths (300 ppi: 3000000/10000), as the XMP text of a
    // resolution from the parameters says it, so readers that reconcile XMP with the TIFF tags
    // see one value. libtiff chooses its own fractions and exiv2 leaves a TIFF's resolution
    // alone, so this code sets the two values in the finished classic TIFF itself.
    bool resolutionInTenThousandths = false;
    QByteArray xmpPacket;                 // tag 700, as given
    QByteArray software;                  // the Software tag; empty: none
    // Further ASCII tags libtiff knows (ImageDescription, Make …) with their text, classic TIFF
    // only: a BigTIFF gets none of them.
    std::vector<std::pair<uint16_t, QByteArray>> textTags;
};

// Encodes RGB rows into the open file descriptor, which stays open (libtiff works on a duplicate).
// The rows handed in are copied before libtiff sees them, so a caller's buffer is never altered
// by byte swapping or prediction. Returns false when the image was too large for classic TIFF and
// went out as BigTIFF (without the XMP packet, which the XMP toolkit's handler then adds). EXIF
// and IPTC are added afterwards by ImageIO. Throws CodecFailure::WriteFailed on any error.
bool WriteTiff(int fd, const QString& name, int width, int height, const RowSource& rows,
               const TiffWriteOptions& options);

} // namespace imageio
