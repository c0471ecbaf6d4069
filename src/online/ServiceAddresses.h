#pragma once
// Addresses of the online services: the usage-report service, the maker's news feed and news
// page, and the Flickr web API with its web site.
//
// Each address is read from the user's settings store, group "OnlineServices", and falls back to
// the built-in address when the key is absent or the value is refused:
//
//   "ReportService"        https://reports.tesselwick.example/api/json
//   "ReportTestService"    https://reports-test.tesselwick.example/api/json (versions "0.0.0.0…")
//   "NewsFeed"             https://www.tesselwick.com/news/lumivane5/feed.xml
//   "NewsPage"             https://www.tesselwick.com/news/lumivane5/
//   "FlickrREST"           https://api.flickr.com/services/rest/
//   "FlickrAuthorization"  https://www.flickr.com/services/auth/
//   "FlickrUpload"         https://up.flickr.com/services/        ("upload/" or "replace/" follows)
//   "FlickrUploadHost"     the "Host" header of uploads; the upload address's host[:port] when absent
//   "FlickrSite"           https://www.flickr.com                 (the links the upload dialog shows)
//
// Signed calls carry the user's token, so an address is accepted only with "https", or with
// "http" to the loopback host (127.0.0.1, ::1, localhost), which is how the tests reach the
// server they start. A refused value is named on the console (the address only; it holds no
// secret) and the built-in address is used.
//
// The same group holds each service's transfer deadline in milliseconds: a reply that moves no
// body for that long is dropped (the network layer's transfer timeout; it runs from the request's
// start and begins again whenever request or reply body bytes move, so header lines alone never
// keep a reply alive). A value that is not a positive number of milliseconds gives the default:
//
//   "NewsFeedTimeout"       30000
//   "ReportServiceTimeout"  30000
//   "FlickrTimeout"         60000   (an upload may wait while the service takes in the photo)

#include <QString>
#include <QUrl>

namespace lumi::online {

inline constexpr char ONLINE_SERVICES_GROUP[] = "OnlineServices";

// True for an absolute https address with a host, or an http address whose host is loopback.
bool IsAllowedServiceAddress(const QUrl& address);

// The usage-report service: "ReportTestService" when version begins with "0.0.0.0"
// (case-sensitive), otherwise "ReportService".
QUrl ReportServiceAddress(const QString& version);
QUrl MessageFeedAddress();
QUrl MessagePageAddress();

// The services' transfer deadlines (see above), in milliseconds.
int NewsFeedTimeoutMs();
int ReportServiceTimeoutMs();
int FlickrTimeoutMs();

struct FlickrAddresses
{
    QUrl rest;          // signed REST calls
    QUrl authorization; // the browser sign-in page
    QUrl upload;        // base of "upload/" and "replace/"; ends with "/"
    QString uploadHost; // the uploads' "Host" header value
    QUrl site;          // the web site of the dialog's links

    // The defaults overridden by the settings.
    static FlickrAddresses FromSettings();
    // The built-in addresses.
    static FlickrAddresses Defaults();
    // Every address of a test server at base ("http://127.0.0.1:<port>"): "/services/rest/",
    // "/services/auth/", "/services/", the base's host:port, and the base itself as the site.
    static FlickrAddresses ForServer(const QUrl& base);
};

} // namespace lumi::online
