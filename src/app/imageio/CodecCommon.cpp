/*
 * Checks image dimensions and reads or builds the IPTC block inside Photoshop image resources.
 * Each resource is a record of "8BIM", a two-byte id, an even-padded Pascal name, a four-byte
 * big-endian size and data padded to even length.
 */
#include "app/imageio/CodecCommon.h"

#include <QCryptographicHash>

namespace imageio {

bool DimensionsAcceptable(int64_t width, int64_t height)
{
    // Each side is checked against its limit before the product is taken.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

namespace {

constexpr uint16_t kIptcResource = 0x0404;
constexpr uint16_t kIptcDigestResource = 0x0425;

void AppendResource(QByteArray& out, uint16_t id, const QByteArray& data)
{
    out.append("8BIM", 4);
    out.append(char(id >> 8));
    out.append(char(id & 0xff));
    out.append('\0'); // empty Pascal name, padded to an even length
    out.append('\0');
    const uint32_t size = uint32_t(data.size());
    for (int i = 3; i >= 0; --i)
        out.append(char((size >> (8 * i)) & 0xff));
    out.append(data);
    if (data.size() & 1)
        out.append('\0');
}

} // namespace

QByteArray ExtractIptcFromPhotoshopResources(const QByteArray& resources)
{
    const auto* p = reinterpret_cast<const unsigned char*>(resources.constData());
    const qsizetype n = resources.size();
    qsizetype i = 0;
    // Stops at the first block that is not "8BIM" or that would run past the end; only the first
    // IPTC block (0x0404) is returned, and no such block gives an empty result.
    while (i + 12 <= n) {
        if (resources.mid(i, 4) != "8BIM")
            break;
        const uint16_t id = uint16_t((p[i + 4] << 8) | p[i + 5]);
        qsizetype pos = i + 6;
        const qsizetype nameLength = p[pos];
        // Skips the length byte and the name, rounded up to even: name length 0 moves 2 bytes,
        // length 3 moves 4, length 4 moves 6.
        pos += (1 + nameLength + 1) & ~qsizetype(1);
        if (pos + 4 > n)
            break;
        const uint32_t size = (uint32_t(p[pos]) << 24) | (uint32_t(p[pos + 1]) << 16) | (uint32_t(p[pos + 2]) << 8) |
                              uint32_t(p[pos + 3]);
        pos += 4;
        if (qsizetype(size) > n - pos)
            break;
        if (id == kIptcResource)
            return resources.mid(pos, qsizetype(size));
        i = pos + ((qsizetype(size) + 1) & ~qsizetype(1));
    }
    return {};
}

QByteArray BuildPhotoshopResources(const QByteArray& iptc)
{
    QByteArray out;
    if (iptc.isEmpty())
        return out;
    // A 5-byte IPTC block becomes 12 header bytes, 5 data bytes and 1 pad byte; the MD5 digest
    // block adds 12 + 16, so 46 bytes in all.
    AppendResource(out, kIptcResource, iptc);
    AppendResource(out, kIptcDigestResource, QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
    return out;
}

} // namespace imageio
