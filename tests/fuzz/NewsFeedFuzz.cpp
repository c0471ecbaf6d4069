// The news feed over arbitrary documents: reading never crashes or overflows, every item it keeps
// is whole, and the count and tool-tip stay consistent with the items.
#include "online/RSSFeed.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<RSSFeed> gFeed;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Settings in a folder of the harness's own, and no download.
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    static QCoreApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz_news_feed"));
    QSettings().setValue(QStringLiteral("RSSFeed/Allow Network Connection"), false);
    gFeed = std::make_unique<RSSFeed>(QUrl());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gFeed->ReadDocument(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!gFeed->IsLoaded())
        __builtin_trap();
    const int count = gFeed->GetNumberOfMessagesAvailable();
    if (count < 0 || count > gFeed->Items().size() || (count > 0) != gFeed->AreNewMessagesAvailable())
        __builtin_trap();
    for (const RSSFeed::MessageEntry& item : gFeed->Items()) {
        if (item.pubDate.isValid() && item.pubDate.timeSpec() != Qt::UTC)
            __builtin_trap();
    }
    if (gFeed->GetMessageString().isEmpty())
        __builtin_trap();
    return 0;
}
