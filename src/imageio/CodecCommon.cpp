/*
 * Guards the decoders against images too large for this process, opens source files only when they
 * are regular files, and moves IPTC records in and out of Photoshop image resources.
 * DecodedSizeFits checks the dimensions first and then the pixel bytes against a memory limit that
 * SetMaxDecodedBytes may fix through a shared atomic. ExtractIptcFromPhotoshopResources walks a
 * chain of 8BIM blocks that AppendResource writes.
 */
#include "imageio/CodecCommon.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace imageio {

namespace {

// 0 means no fixed limit; SetMaxDecodedBytes writes it and MemoryLimitBytes reads it from any
// thread.
std::atomic<int64_t> gMaxDecodedBytes{0};

int64_t MemoryLimitBytes()
{
    if (const int64_t set = gMaxDecodedBytes.load(); set > 0)
        return set;
    int64_t limit = std::numeric_limits<int64_t>::max();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        limit = int64_t(pages) * int64_t(pageSize);
    // Each soft limit that is set can only lower the result: with 16 GiB of physical memory and a
    // 4 GiB address-space limit, 4 GiB is returned.
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r{};
        if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
            limit = std::min<int64_t>(limit, int64_t(std::min<rlim_t>(r.rlim_cur, rlim_t(limit))));
    }
    return limit;
}

int64_t DecodedBytes(int64_t width, int64_t height, int bytesPerSample)
{
    // Three samples per pixel, and negative sides count as zero: 6000 x 4000 at 2 bytes per sample
    // gives 144,000,000 bytes.
    return std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0) * 3 * bytesPerSample;
}

} // namespace

bool DecodedSizeFits(int64_t width, int64_t height, int bytesPerSample)
{
    if (!DimensionsAcceptable(width, height))
        return false;
    return DecodedBytes(width, height, bytesPerSample) <= MemoryLimitBytes();
}

std::string DecodedSizeText(int64_t width, int64_t height, int bytesPerSample)
{
    // Shifting by 20 gives whole MiB, rounded down, so 144,000,000 bytes print as 137 MB.
    return std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
           std::to_string(DecodedBytes(width, height, bytesPerSample) >> 20) + " MB, more than the " +
           std::to_string(MemoryLimitBytes() >> 20) + " MB this process can use";
}

int OpenRegularFileForReading(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw CodecFailure(CodecFailure::CannotOpen, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // If fstat failed, st stays zeroed, and the message says it is not a regular file.
        throw CodecFailure(CodecFailure::CannotOpen, S_ISDIR(st.st_mode) ? "a folder, not a file"
                                                                          : "not a regular file");
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // errno is saved first because close may change it.
        const int error = errno;
        ::close(fd);
        throw CodecFailure(CodecFailure::CannotOpen, std::strerror(error));
    }
    return fd;
}

void SetMaxDecodedBytes(int64_t bytes)
{
    // Negative values become 0, which brings back the machine's memory and the process's limits.
    gMaxDecodedBytes.store(std::max<int64_t>(bytes, 0));
}

bool DimensionsAcceptable(int64_t width, int64_t height)
{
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
    while (i + 12 <= n) {
        if (resources.mid(i, 4) != "8BIM")
            break;
        const uint16_t id = uint16_t((p[i + 4] << 8) | p[i + 5]);
        qsizetype pos = i + 6;
        const qsizetype nameLength = p[pos];
        // The Pascal name is a length byte plus its text, padded to an even length, so an empty
        // name takes 2 bytes and a 3-byte name 4.
        pos += (1 + nameLength + 1) & ~qsizetype(1);
        if (pos + 4 > n)
            break;
        const uint32_t size = (uint32_t(p[pos]) << 24) | (uint32_t(p[pos + 1]) << 16) | (uint32_t(p[pos + 2]) << 8) |
                              uint32_t(p[pos + 3]);
        pos += 4;
        // A declared size that runs past the end of the buffer ends the walk rather than reading
        // beyond it.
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
    AppendResource(out, kIptcResource, iptc);
    AppendResource(out, kIptcDigestResource, QCryptographicHash::hash(iptc, QCryptographicHash::Md5));
    return out;
}

} // namespace imageio
