#pragma once
// A small asynchronous client of the Flickr web API: signed REST calls (GET or form POST), the
// browser authorisation address of the desktop sign-in, multipart photo uploads, and a flat
// collection of the reply elements the caller asks for.
//
//     QtFlickr flickr(key, secret, this);               // addresses from the settings
//     flickr.setToken(token);                            // every later call carries "auth_token"
//     QtfRequest want({{"photoset", "id"}, {"title", ""}});
//     const int id = flickr.get(QtfMethod("flickr.photosets.getList"), want);
//     // later: requestFinished(id, response, error, userData)
//
// Every call returns at once with a request id (1 for the first call of a client, then one more
// per get, post and upload); the result arrives once through requestFinished, on success and
// on failure. QtfError codes: 0 no error ("No Errors"); 1001 network or HTTP failure, a call past
// its deadline (lumi::online::FlickrTimeoutMs), or a reply larger than lumi::online::kMaxFlickrReplyBytes ("The service's reply is larger than 16 MB.",
// aborted as it grows past that); 1002 a reply
// that is not XML, is truncated or has another root than "rsp" ("The file is not an RSP file.");
// any other code is the service's own, from the reply's "err" element with its "msg".
//
// Signature of a call: md5 of the shared secret followed by every argument name and value, names
// in ascending UTF-16 order, no separators, hashed as UTF-8, as 32 lower-case hex digits. The
// client sets "method", "api_key" and (with a token) "auth_token" itself, replacing the caller's.
//
// Safety: no redirect is followed (a reply is taken as it comes); addresses are https, or http to
// this computer only (see ServiceAddresses.h); the token, the secret and signatures are never
// written to the console, and network error texts are returned without the request's query.
//
// Threads: GUI thread (the thread of the client's owner); replies arrive through its event loop.

#include "online/ServiceAddresses.h"

#include <QCoreApplication>
#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QUrl>

// One API call: the method and its arguments.
struct QtfMethod
{
    QtfMethod() = default;
    QtfMethod(const QString& name, const QMap<QString, QString>& args = {}) : methodName(name), arguments(args) {}
    QString methodName;
    QMap<QString, QString> arguments;
};

// What to collect from a reply: element name -> attribute names separated by "," ("" for none).
struct QtfRequest
{
    QtfRequest() = default;
    QtfRequest(const QMap<QString, QString>& wanted) : elements(wanted) {}
    QMap<QString, QString> elements;
};

// One file to upload; a non-empty photoId replaces that photo.
struct QtfPhoto
{
    QString filePath;
    QString photoId;
    QMap<QString, QString> arguments;
};

// One collected element: the character data right after its start tag, and the asked attributes
// ("" where the element lacks one).
struct QtfTag
{
    QString text;
    QMap<QString, QString> attributes;
};

// The collected elements; values(name) gives one name's entries most recent first.
struct QtfResponse
{
    QMultiMap<QString, QtfTag> tags;
};

struct QtfError
{
    int code = 0;
    QString message = QStringLiteral("No Errors");
};

Q_DECLARE_METATYPE(QtfResponse)
Q_DECLARE_METATYPE(QtfError)

class QtFlickrPrivate;

class QtFlickr : public QObject
{
    Q_OBJECT
public:
    // Addresses from the settings (FlickrAddresses::FromSettings).
    QtFlickr(const QString& apiKey, const QString& apiSecret, QObject* parent = nullptr);
    QtFlickr(const QString& apiKey, const QString& apiSecret, const lumi::online::FlickrAddresses& addresses,
             QObject* parent = nullptr);
    ~QtFlickr() override;

    // The token every later call carries as "auth_token"; empty: none.
    void setToken(const QString& token);
    // The browser address that grants perms for frob: the authorisation address with the query
    // api_key, perms, frob, api_sig in this order, each value percent-encoded; the signature
    // covers api_key, frob and perms.
    QUrl authorizationUrl(const QString& frob, const QString& perms);

    int get(const QtfMethod& method, const QtfRequest& request, void* userData = nullptr);
    int post(const QtfMethod& method, const QtfRequest& request, void* userData = nullptr);
    // A multipart upload to "upload/" (or "replace/" with "photo_id" for a photoId). The file part
    // is named by the file's base name; a file that cannot be read is sent empty.
    int upload(const QtfPhoto& photo, const QtfRequest& request, void* userData = nullptr);

    // --- the client's rules, for tests ---------------------------------------------------------
    static QString Signature(const QString& secret, const QMap<QString, QString>& arguments);
    // percent of an upload: -1 without a total (-1), 0 for a total of 0, else rounded half up.
    static int UploadPercent(qint64 bytesSent, qint64 bytesTotal);
    // The name the file part carries: the base name of path without quotes and line breaks.
    static QString UploadFileName(const QString& path);
    // At least 30 characters of [0-9A-Za-z] from the system's random source.
    static QByteArray GenerateBoundary();
    // One multipart field; a non-empty fileName makes the "photo" file header (value unused).
    static QByteArray ConstructField(const QString& name, const QString& value, const QByteArray& boundary,
                                     const QString& fileName = QString());

signals:
    void requestFinished(int reqId, QtfResponse response, QtfError err, void* userData);
    void uploadProgress(int percent);

private:
    friend class QtFlickrPrivate;
    QtFlickrPrivate* d;
};
