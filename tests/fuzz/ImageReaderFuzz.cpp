// The image reader over arbitrary files: the first byte picks JPEG or TIFF, the rest is the
// file. Decoded sizes are bounded to 64 MB, as a small machine would bound them.
#include "app/imageio/CodecCommon.h"
#include "app/imageio/ImageIO.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
QString gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    imageio::SetMaxDecodedBytes(int64_t(64) << 20);
    gFolder = QDir::tempPath() + QStringLiteral("/lumi-fuzz-image-%1").arg(getpid());
    QDir().mkpath(gFolder);
    std::atexit([] { QDir(gFolder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QString path = gFolder + (data[0] & 1 ? QStringLiteral("/input.tif") : QStringLiteral("/input.jpg"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    try {
        ImageIO reader;
        reader.ReadImage(path);
    } catch (const ImageIOException&) {
    } catch (const std::bad_alloc&) {
    }
    QFile::remove(path);
    return 0;
}
