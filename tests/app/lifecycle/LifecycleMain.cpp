// Runs the application-object tests under a private home, settings and factory data folder. No
// application object exists between tests: each test builds its own.
#include "LifecycleSupport.h"

#include "imageio/ImageIO.h"
#include "render/LumivaneRenderPipeline.h"

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Root of the private folders, set once in main before any test runs.
QString s_root;
}

QString TestRoot()
{
    return s_root;
}

QString FactoryFolder()
{
    // The same folder main exports as LUMIVANE_APPDATA.
    return s_root + QStringLiteral("/appdata");
}

int ColourSpread(const QString& path)
{
    ImageIO reader;
    try {
        reader.ReadImage(path);
    } catch (...) {
        return -1;
    }
    const std::shared_ptr<TWImageBuffer> image = reader.InputImage();
    if (!image)
        return -1;
    const IntRect r = image->Rect();
    // Two bytes per sample marks a 16-bit image; otherwise samples are read as single bytes.
    const bool wide = image->BytesPerSample() == 2;
    int spread = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            int s[3];
            for (int c = 0; c < 3; ++c) {
                // 16-bit samples run 0..32768: seven bits down gives 8-bit steps.
                s[c] = wide ? reinterpret_cast<const unsigned short*>(image->PixelAddress(x, y))[c] >> 7
                            : image->PixelAddress(x, y)[c];
            }
            // A pixel of 200, 190, 180 gives a spread of 20, the largest of 10, 10 and 20.
            spread = std::max({spread, std::abs(s[0] - s[1]), std::abs(s[1] - s[2]), std::abs(s[0] - s[2])});
        }
    }
    return spread;
}

int main(int argc, char** argv)
{
    // The root lives for the whole of main and is removed only after the tests have returned.
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    s_root = root.path();
    const QByteArray r = root.path().toLocal8Bit();
    // Set before any Qt application object exists; the offscreen platform needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", (r + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (r + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (r + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (r + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (r + "/runtime").constData(), 1);
    setenv("LUMIVANE_APPDATA", (r + "/appdata").constData(), 1);
    QDir().mkpath(root.path() + QStringLiteral("/home"));
    QDir().mkpath(root.path() + QStringLiteral("/appdata/Lumivane"));
    QDir().mkdir(root.path() + QStringLiteral("/runtime"));
    // The runtime folder is made owner-only, as the XDG rules require of it.
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Render pipelines are registered once, before any test builds an application object.
    RegisterLumivaneRenderPipelines();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
