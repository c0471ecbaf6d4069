// The Flickr client's reading of a reply body over arbitrary documents: it never crashes or
// overflows, collects only the elements asked for with exactly the attributes asked for, and a
// reply it cannot read fails with a message.
#include "online/QtFlickrPrivate.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<QtFlickr> gFlickr;
std::unique_ptr<QtFlickrPrivate> gClient;

// What the upload dialog asks of its calls.
const QMap<QString, QString> kWanted = {
    {QStringLiteral("frob"), QString()},
    {QStringLiteral("token"), QString()},
    {QStringLiteral("perms"), QString()},
    {QStringLiteral("user"), QStringLiteral("nsid,username,fullname")},
    {QStringLiteral("photoset"), QStringLiteral("id")},
    {QStringLiteral("title"), QString()},
    {QStringLiteral("group"), QStringLiteral("nsid,name")},
    {QStringLiteral("photoid"), QString()},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    const auto addresses = lumi::online::FlickrAddresses::ForServer(QUrl(QStringLiteral("http://127.0.0.1:9")));
    gFlickr = std::make_unique<QtFlickr>(QStringLiteral("key"), QStringLiteral("secret"), addresses);
    gClient = std::make_unique<QtFlickrPrivate>(gFlickr.get(), QStringLiteral("key"), QStringLiteral("secret"), addresses);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QtFlickrPrivate& client = *gClient;
    client.response = QtfResponse();
    client.error = QtfError();
    client.parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("rsp"), kWanted);

    for (auto it = client.response.tags.cbegin(); it != client.response.tags.cend(); ++it) {
        const auto wanted = kWanted.constFind(it.key());
        if (wanted == kWanted.cend())
            __builtin_trap();
        const QStringList names = wanted->isEmpty() ? QStringList() : wanted->split(QLatin1Char(','));
        if (it->attributes.size() != names.size())
            __builtin_trap();
        for (const QString& name : names)
            if (!it->attributes.contains(name))
                __builtin_trap();
    }
    // A failure of the client's own (an unreadable reply) always says why; the service's own
    // failures carry whatever message it sent.
    if (client.error.code == 1002 && client.error.message.isEmpty())
        __builtin_trap();
    return 0;
}
