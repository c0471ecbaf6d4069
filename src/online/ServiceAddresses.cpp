/*
 * Resolves where each online service lives and how long its transfers may take, reading the
 * "OnlineServices" settings group on every call and falling back to the built-in constants.
 * configured and configuredTimeout do the reading: an address must pass IsAllowedServiceAddress,
 * and a deadline must be a positive whole number of milliseconds. The Flickr addresses can be
 * built three ways: from the built-ins alone, from the settings (which also normalise the upload
 * base and check the Host header override), or from one test server's base address. Nothing is
 * cached, so a changed setting takes effect at the next call.
 */
#include "online/ServiceAddresses.h"

#include "imaging/qt/Console.h"

#include <QHostAddress>
#include <QSettings>

namespace lumi::online {

namespace {

const char* const kReportService = "https://reports.tesselwick.example/api/json";
const char* const kReportTestService = "https://reports-test.tesselwick.example/api/json";
const char* const kNewsFeed = "https://www.tesselwick.com/news/lumivane5/feed.xml";
const char* const kNewsPage = "https://www.tesselwick.com/news/lumivane5/";
const char* const kFlickrRest = "https://api.flickr.com/services/rest/";
const char* const kFlickrAuthorization = "https://www.flickr.com/services/auth/";
const char* const kFlickrUpload = "https://up.flickr.com/services/";
const char* const kFlickrSite = "https://www.flickr.com";
constexpr int kNewsFeedTimeoutMs = 30000;
constexpr int kReportServiceTimeoutMs = 30000;
constexpr int kFlickrTimeoutMs = 60000;

// Only the name "localhost" (in any case) passes by name; any other host must parse as an IP
// literal and be a loopback address. A host name that merely resolves to a loopback address is
// refused, because no lookup happens here.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// An absent key falls back silently. A key that is present but refused, including an empty or
// hostless value, falls back too, and is reported on the console.
QUrl configured(const char* key, const char* fallback)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(ONLINE_SERVICES_GROUP));
    const QVariant value = settings.value(QLatin1String(key));
    if (!value.isValid())
        return QUrl(QString::fromLatin1(fallback));
    // StrictMode turns malformed input into an invalid QUrl instead of repairing it, so such a
    // value is refused rather than quietly rewritten.
    const QUrl address(value.toString().trimmed(), QUrl::StrictMode);
    if (IsAllowedServiceAddress(address))
        return address;
    // RemoveUserInfo keeps any user name or password embedded in the address out of the console
    // line.
    TW_WriteToConsole(QStringLiteral("The address set for %1 is not used (only https, or http to this computer): %2")
                          .arg(QLatin1String(key), address.toDisplayString(QUrl::RemoveUserInfo)));
    return QUrl(QString::fromLatin1(fallback));
}

int configuredTimeout(const char* key, int fallback)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(ONLINE_SERVICES_GROUP));
    bool number = false;
    // An absent key, text such as "abc", "0" or a negative number all give the fallback; for
    // example "NewsFeedTimeout" = "-5" yields 30000.
    const int ms = settings.value(QLatin1String(key)).toInt(&number);
    return number && ms > 0 ? ms : fallback;
}

QString hostHeader(const QUrl& address)
{
    QString host = address.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = address.port(-1);
    return port < 0 ? host : host + QLatin1Char(':') + QString::number(port);
}

} // namespace

bool IsAllowedServiceAddress(const QUrl& address)
{
    // Relative or hostless addresses are refused before the scheme is looked at, so "https:" with
    // no host never passes.
    if (!address.isValid() || address.isRelative() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(address.host());
}

QUrl ReportServiceAddress(const QString& version)
{
    if (version.startsWith(QLatin1String("0.0.0.0")))
        return configured("ReportTestService", kReportTestService);
    return configured("ReportService", kReportService);
}

QUrl MessageFeedAddress()
{
    return configured("NewsFeed", kNewsFeed);
}

QUrl MessagePageAddress()
{
    return configured("NewsPage", kNewsPage);
}

int NewsFeedTimeoutMs()
{
    return configuredTimeout("NewsFeedTimeout", kNewsFeedTimeoutMs);
}

int ReportServiceTimeoutMs()
{
    return configuredTimeout("ReportServiceTimeout", kReportServiceTimeoutMs);
}

int FlickrTimeoutMs()
{
    return configuredTimeout("FlickrTimeout", kFlickrTimeoutMs);
}

FlickrAddresses FlickrAddresses::Defaults()
{
    FlickrAddresses a;
    a.rest = QUrl(QString::fromLatin1(kFlickrRest));
    a.authorization = QUrl(QString::fromLatin1(kFlickrAuthorization));
    a.upload = QUrl(QString::fromLatin1(kFlickrUpload));
    // The Host value comes from the built-in upload address, because Defaults reads no settings.
    a.uploadHost = hostHeader(a.upload);
    a.site = QUrl(QString::fromLatin1(kFlickrSite));
    return a;
}

FlickrAddresses FlickrAddresses::FromSettings()
{
    FlickrAddresses a;
    a.rest = configured("FlickrREST", kFlickrRest);
    a.authorization = configured("FlickrAuthorization", kFlickrAuthorization);
    a.upload = configured("FlickrUpload", kFlickrUpload);
    // A configured upload base without a trailing slash gets one, which keeps the header's rule
    // that the upload base ends with "/". For example, ".../services" becomes ".../services/".
    if (!a.upload.path().endsWith(QLatin1Char('/')))
        a.upload.setPath(a.upload.path() + QLatin1Char('/'));
    a.site = configured("FlickrSite", kFlickrSite);
    QSettings settings;
    settings.beginGroup(QLatin1String(ONLINE_SERVICES_GROUP));
    const QString host = settings.value(QStringLiteral("FlickrUploadHost")).toString().trimmed();
    // A header value must not be able to carry a line break into the request.
    const bool plain = !host.isEmpty() && !host.contains(QLatin1Char('\r')) && !host.contains(QLatin1Char('\n'));
    // The override is trimmed first, so a value of only spaces counts as empty and the Host value
    // is derived from the upload address.
    a.uploadHost = plain ? host : hostHeader(a.upload);
    return a;
}

FlickrAddresses FlickrAddresses::ForServer(const QUrl& base)
{
    FlickrAddresses a;
    QUrl root = base;
    root.setPath(QString());
    a.rest = root.resolved(QUrl(QStringLiteral("/services/rest/")));
    a.authorization = root.resolved(QUrl(QStringLiteral("/services/auth/")));
    a.upload = root.resolved(QUrl(QStringLiteral("/services/")));
    a.uploadHost = hostHeader(root);
    a.site = root;
    return a;
}

} // namespace lumi::online
