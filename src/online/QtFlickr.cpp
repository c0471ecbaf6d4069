/*
 * Implements the client declared in QtFlickr.h: QtFlickr forwards every call to a QtFlickrPrivate,
 * which builds signed queries or multipart bodies, sends them through one access manager and
 * records each reply under a fresh request id. When the manager reports a finished reply,
 * replyFinished looks the reply up, turns a network failure, an oversized reply or an RSP document
 * into the shared response and error members, and emits requestFinished on the owner. The parse
 * step drives one QXmlStreamReader through readData, readErrorElement and readError, which all
 * read from that reader's current position.
 */
#include "online/QtFlickr.h"
#include "online/QtFlickrPrivate.h"
#include "online/ReplyLimit.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <cmath>

namespace {

using Arguments = QMap<QString, QString>;

// name=value pairs joined by "&", both percent-encoded as UTF-8 (everything but the unreserved
// characters, so "+", "&" and "=" in a value arrive as themselves).
QByteArray encodeQuery(const QList<QPair<QString, QString>>& items)
{
    // Each name and value is encoded on its own, so an "&" or "=" inside them never splits a pair;
    // for example {("a","x&y")} gives "a=x%26y".
    QByteArray out;
    for (const auto& [name, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QUrl withQuery(const QUrl& address, const QByteArray& query)
{
    QUrl url = address;
    // The encoded query is pure ASCII, so reading it as Latin-1 loses nothing, and StrictMode
    // keeps the existing percent escapes as they are.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QNetworkRequest makeRequest(const QUrl& url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    // A redirect could carry the signed query to another host: replies are taken as they come.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A call that stalls, or whose reply headers never end, fails at the deadline.
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

} // namespace

// --- QtFlickr -----------------------------------------------------------------------------------

QtFlickr::QtFlickr(const QString& apiKey, const QString& apiSecret, QObject* parent)
    : QtFlickr(apiKey, apiSecret, lumi::online::FlickrAddresses::FromSettings(), parent)
{
}

QtFlickr::QtFlickr(const QString& apiKey, const QString& apiSecret, const lumi::online::FlickrAddresses& addresses,
                   QObject* parent)
    : QObject(parent), d(new QtFlickrPrivate(this, apiKey, apiSecret, addresses))
{
    // Registration lets the two value types travel through queued connections of requestFinished.
    qRegisterMetaType<QtfResponse>();
    qRegisterMetaType<QtfError>();
}

QtFlickr::~QtFlickr()
{
    // The private part is created with no QObject parent, so it is deleted here; its destructor
    // aborts what is still pending.
    delete d;
}

void QtFlickr::setToken(const QString& token)
{
    d->token = token;
}

QUrl QtFlickr::authorizationUrl(const QString& frob, const QString& perms)
{
    return d->authorizationUrl(frob, perms);
}

int QtFlickr::get(const QtfMethod& method, const QtfRequest& request, void* userData)
{
    return d->request(method, request, true, userData);
}

int QtFlickr::post(const QtfMethod& method, const QtfRequest& request, void* userData)
{
    return d->request(method, request, false, userData);
}

int QtFlickr::upload(const QtfPhoto& photo, const QtfRequest& request, void* userData)
{
    return d->upload(photo, request, userData);
}

// Example: arguments {method: m, api_key: k} are hashed as secret + "api_keyk" + "methodm", since
// "api_key" sorts before "auth_token", which sorts before "method".
QString QtFlickr::Signature(const QString& secret, const QMap<QString, QString>& arguments)
{
    // QMap orders its QString keys by UTF-16 code units, which is the order the service signs.
    QString text = secret;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        text += it.key() + it.value();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

int QtFlickr::UploadPercent(qint64 bytesSent, qint64 bytesTotal)
{
    // The network layer reports -1 when the total is unknown; any other total of 0 or below gives
    // 0, which also keeps the division from running on zero.
    if (bytesTotal == -1)
        return -1;
    if (bytesTotal <= 0)
        return 0;
    // Adding 0.5 before flooring rounds halves up: 1 of 200 bytes is 0.5 and gives 1, while 1 of 3
    // bytes is 33.33 and gives 33.
    return static_cast<int>(std::floor(static_cast<double>(bytesSent) * 100.0 / static_cast<double>(bytesTotal) + 0.5));
}

QString QtFlickr::UploadFileName(const QString& path)
{
    // Only the last path component is used, and an empty path gives an empty name.
    QString name = QFileInfo(path).fileName();
    // Quotes and line breaks are removed because the name is placed between quotes in a header
    // line; "my\"pic.jpg" becomes "mypic.jpg".
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    return name;
}

QByteArray QtFlickr::GenerateBoundary()
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray boundary;
    boundary.reserve(40);
    for (int i = 0; i < 40; ++i)
        boundary += alphabet[QRandomGenerator::system()->bounded(62)];
    return boundary;
}

QByteArray QtFlickr::ConstructField(const QString& name, const QString& value, const QByteArray& boundary,
                                    const QString& fileName)
{
    // The text field is the boundary line, the disposition header, a blank line, the UTF-8 value
    // and a line end; the file field stops after its blank line, so the caller must append the
    // file bytes and the closing boundary right after it.
    QByteArray field = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + '"';
    if (fileName.isEmpty())
        field += "\r\n\r\n" + value.toUtf8() + "\r\n";
    else
        field += "; filename=\"" + fileName.toUtf8() + "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    return field;
}

// --- QtFlickrPrivate ----------------------------------------------------------------------------

QtFlickrPrivate::QtFlickrPrivate(QtFlickr* owner_, const QString& key, const QString& secret,
                                 const lumi::online::FlickrAddresses& addresses_)
    : QObject(nullptr), apiKey(key), apiSecret(secret), addresses(addresses_),
      transferTimeoutMs(lumi::online::FlickrTimeoutMs()), owner(owner_)
{
    // The manager is a child of this object and goes with it; one finished connection serves every
    // get, post and upload.
    networkManager = new QNetworkAccessManager(this);
    connect(networkManager, &QNetworkAccessManager::finished, this, &QtFlickrPrivate::replyFinished);
}

QtFlickrPrivate::~QtFlickrPrivate()
{
    // Pending replies are aborted and go with the access manager; no signal follows for them.
    networkManager->disconnect(this);
    for (QNetworkReply* reply : requestMap.keys()) {
        reply->disconnect(this);
        reply->abort();
    }
}

QString QtFlickrPrivate::md5(const QString& text) const
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

int QtFlickrPrivate::remember(QNetworkReply* reply, const QtfRequest& request, void* userData)
{
    // The size limit is attached before the reply is stored, so it covers the reply from its first
    // byte.
    lumi::online::LimitReplySize(reply, lumi::online::kMaxFlickrReplyBytes);
    RequestData data;
    data.userData = userData;
    data.elements = request.elements;
    // Ids start at 1 for a client's first call and rise by one per call, whatever its kind.
    data.requestId = ++requestCounter;
    requestMap.insert(reply, data);
    return data.requestId;
}

int QtFlickrPrivate::request(const QtfMethod& method, const QtfRequest& wanted, bool get, void* userData)
{
    // Caller arguments are copied, then "method" and "api_key" overwrite any caller values of the
    // same name.
    Arguments args = method.arguments;
    args.insert(QStringLiteral("method"), method.methodName);
    args.insert(QStringLiteral("api_key"), apiKey);
    // Without a token, a caller's own "auth_token" is removed, so a call never carries a token
    // that setToken did not set.
    if (!token.isEmpty())
        args.insert(QStringLiteral("auth_token"), token);
    else
        args.remove(QStringLiteral("auth_token"));
    // The signature covers every argument above but not "api_sig", which is appended after it and
    // so comes last in the query.
    const QString signature = QtFlickr::Signature(apiSecret, args);

    QList<QPair<QString, QString>> items;
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        items.append({it.key(), it.value()});
    items.append({QStringLiteral("api_sig"), signature});
    const QByteArray query = encodeQuery(items);

    QNetworkReply* reply = nullptr;
    // A GET puts the signed query in the address; a POST sends the same bytes as a form body to
    // the bare REST address.
    if (get) {
        reply = networkManager->get(makeRequest(withQuery(addresses.rest, query), transferTimeoutMs));
    } else {
        QNetworkRequest request = makeRequest(addresses.rest, transferTimeoutMs);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        reply = networkManager->post(request, query);
    }
    return remember(reply, wanted, userData);
}

QUrl QtFlickrPrivate::authorizationUrl(const QString& frob, const QString& perms)
{
    // The signed text lists api_key, frob and perms in ascending name order, while the query below
    // has another order; the order of query pairs does not change the signature.
    const QString signature =
        md5(apiSecret + QStringLiteral("api_key") + apiKey + QStringLiteral("frob") + frob + QStringLiteral("perms") + perms);
    const QByteArray query = encodeQuery({{QStringLiteral("api_key"), apiKey},
                                          {QStringLiteral("perms"), perms},
                                          {QStringLiteral("frob"), frob},
                                          {QStringLiteral("api_sig"), signature}});
    return withQuery(addresses.authorization, query);
}

int QtFlickrPrivate::upload(const QtfPhoto& photo, const QtfRequest& wanted, void* userData)
{
    // Upload arguments carry no "method"; "photo_id" is present only when a photo is replaced.
    Arguments args = photo.arguments;
    args.insert(QStringLiteral("api_key"), apiKey);
    if (!token.isEmpty())
        args.insert(QStringLiteral("auth_token"), token);
    else
        args.remove(QStringLiteral("auth_token"));
    if (!photo.photoId.isEmpty())
        args.insert(QStringLiteral("photo_id"), photo.photoId);
    else
        args.remove(QStringLiteral("photo_id"));

    QByteArray fileBytes;
    QFile file(photo.filePath);
    // A path that is empty or cannot be opened leaves the file bytes empty; the call is still
    // sent.
    if (!photo.filePath.isEmpty() && file.open(QIODevice::ReadOnly))
        fileBytes = file.readAll();

    // A boundary must not occur in what it separates; 40 random characters practically never do,
    // and a new one is drawn when they do.
    QByteArray texts = QtFlickr::UploadFileName(photo.filePath).toUtf8();
    // The texts checked hold every argument name and value and the file name; the "api_sig" value
    // is 32 hex digits, shorter than the 40-character boundary, so it cannot contain it.
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        texts += it.key().toUtf8() + '\n' + it.value().toUtf8() + '\n';
    QByteArray boundary;
    do
        boundary = QtFlickr::GenerateBoundary();
    while (texts.contains(boundary) || fileBytes.contains(boundary));

    QByteArray body;
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        body += QtFlickr::ConstructField(it.key(), it.value(), boundary);
    // The signature is taken over the same arguments written as fields above, so every signed
    // value is also sent.
    body += QtFlickr::ConstructField(QStringLiteral("api_sig"), QtFlickr::Signature(apiSecret, args), boundary);
    body += QtFlickr::ConstructField(QStringLiteral("photo"), QString(), boundary,
                                     QtFlickr::UploadFileName(photo.filePath));
    body += fileBytes;
    // The file part has no line end of its own, so this one ends the file bytes before the closing
    // boundary.
    body += "\r\n--" + boundary + "--\r\n\r\n";

    QUrl address = addresses.upload;
    // The endpoint name is appended to the base path as it stands; for a base path "/x/" this
    // gives "/x/upload/" or "/x/replace/".
    address.setPath(address.path() + (photo.photoId.isEmpty() ? QStringLiteral("upload/") : QStringLiteral("replace/")));
    QNetworkRequest request = makeRequest(address, transferTimeoutMs);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // The Host header is taken from uploadHost, whatever the host in the upload address is.
    request.setRawHeader("Host", addresses.uploadHost.toUtf8());
    QNetworkReply* reply = networkManager->post(request, body);
    // Progress is wired only for uploads; the slot does not tell one upload from another, so
    // concurrent uploads report into the same signal.
    connect(reply, &QNetworkReply::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    return remember(reply, wanted, userData);
}

void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // The percent follows UploadPercent, so -1 reaches the owner when the total is unknown.
    emit owner->uploadProgress(QtFlickr::UploadPercent(bytesSent, bytesTotal));
}

QString QtFlickrPrivate::withoutSecrets(QString text, const QUrl& address) const
{
    // The network layer names the whole address, query included, in some of its texts.
    QUrl bare = address;
    // The bare address keeps the scheme, host and path but not the query, which holds the key, the
    // token and the signature.
    bare.setQuery(QString());
    // Each of these forms may appear in an error text; all four are replaced so that any spelling
    // of the query is removed.
    for (const QString& form : {address.toString(), QString::fromLatin1(address.toEncoded()), address.toDisplayString(),
                                address.toString(QUrl::FullyDecoded)})
        text.replace(form, bare.toString());
    // The token is replaced after the address forms, because replacing it first would change those
    // forms so that they no longer match.
    if (!token.isEmpty())
        text.replace(token, QStringLiteral("(token)"));
    return text;
}

void QtFlickrPrivate::replyFinished(QNetworkReply* reply)
{
    const auto found = requestMap.find(reply);
    // Replies not in the map are ignored.
    if (found == requestMap.end())
        return;
    const QByteArray data = lumi::online::TakeReplyBody(reply);
    // Response and error are members shared by all replies, so they are reset before this reply
    // fills them.
    response = QtfResponse();
    error = QtfError();
    // The size check comes first, so a reply cut off at its bound gets the size message rather
    // than the cancel or network text.
    if (lumi::online::ReplyTooLarge(reply)) {
        error.code = 1001;
        error.message = QCoreApplication::translate("QtFlickr", "The service's reply is larger than %1 MB.")
                            .arg(lumi::online::kMaxFlickrReplyBytes >> 20);
    } else if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
        // The client aborts its calls only at their deadline (at its end no signal follows).
        error.code = 1001;
        // The deadline is rounded up to whole seconds: 30000 ms gives 30 and 1500 ms gives 2.
        error.message = QCoreApplication::translate("QtFlickr", "The service did not answer within %1 s.")
                            .arg((transferTimeoutMs + 999) / 1000);
    } else if (reply->error() != QNetworkReply::NoError) {
        error.code = 1001;
        // The error text is stripped of the request's query and token before it reaches the
        // caller.
        error.message = withoutSecrets(reply->errorString(), reply->request().url());
    } else {
        parse(data, QStringLiteral("rsp"), found->elements);
    }
    // The entry is copied before erase, which invalidates the iterator.
    const RequestData request = *found;
    requestMap.erase(found);
    // The reply is deleted later because this slot runs inside its finished signal.
    reply->deleteLater();
    // The map is updated before the signal, so a handler that starts a new call finds a consistent
    // map.
    emit owner->requestFinished(request.requestId, response, error, request.userData);
}

void QtFlickrPrivate::parse(const QByteArray& data, const QString& rootName, const QMap<QString, QString>& elements)
{
    // The reader is cleared so text from an earlier reply does not carry over.
    xmlReader.clear();
    xmlReader.addData(data);
    bool failed = false;
    while (!xmlReader.atEnd()) {
        xmlReader.readNext();
        if (!xmlReader.isStartElement())
            continue;
        // Only the first start element is checked: any name other than rootName ends parsing with
        // a reader error, which becomes code 1002 below.
        if (xmlReader.name() != rootName) {
            xmlReader.raiseError(QCoreApplication::translate("QtFlickr", "The file is not an RSP file."));
            break;
        }
        if (xmlReader.attributes().value(QStringLiteral("stat")) == QLatin1String("ok")) {
            // Flat scan: every element of the document, at any depth.
            while (!xmlReader.atEnd()) {
                xmlReader.readNext();
                if (xmlReader.isStartElement())
                    readData(elements);
            }
        } else {
            failed = true;
            readErrorElement(rootName);
        }
        break;
    }
    // A reader error takes precedence, so a truncated reply is 1002 even if an err element was
    // read before the break.
    if (xmlReader.hasError()) {
        error.code = 1002;
        error.message = xmlReader.errorString();
    } else if (failed && error.code == 0) {
        // A failure without an "err" element (or with code 0) must not read as success.
        error.code = 1002;
        error.message = QCoreApplication::translate("QtFlickr", "The service reported a failure without a reason.");
    }
}

void QtFlickrPrivate::readData(const QMap<QString, QString>& elements)
{
    // Elements not named in the request are passed over; the flat scan visits their children on
    // its own.
    const QString name = xmlReader.name().toString();
    const auto wanted = elements.constFind(name);
    if (wanted == elements.cend())
        return;
    QtfTag tag;
    const QXmlStreamAttributes attributes = xmlReader.attributes();
    // "id,title" asks for both attributes; an attribute the element lacks is stored as "".
    if (!wanted->isEmpty()) {
        for (const QString& attribute : wanted->split(QLatin1Char(',')))
            tag.attributes.insert(attribute, attributes.value(attribute).toString());
    }
    // Only a character token right after the start tag counts as text, so an element that opens
    // with a child gets empty text.
    xmlReader.readNext();
    if (xmlReader.isCharacters())
        tag.text = xmlReader.text().toString();
    response.tags.insert(name, tag);
}

void QtFlickrPrivate::readErrorElement(const QString& rootName)
{
    while (!xmlReader.atEnd()) {
        xmlReader.readNext();
        // The scan ends at the closing root tag.
        if (xmlReader.isEndElement() && xmlReader.name() == rootName)
            break;
        if (xmlReader.isStartElement()) {
            if (xmlReader.name() == QLatin1String("err"))
                readError();
            else
                readUnknownElement();
        }
    }
}

void QtFlickrPrivate::readUnknownElement()
{
    xmlReader.skipCurrentElement();
}

void QtFlickrPrivate::readError()
{
    const QXmlStreamAttributes attributes = xmlReader.attributes();
    // A code attribute that is missing or not numeric gives 0, and parse then reports a 1002
    // failure without a reason.
    error.code = attributes.value(QStringLiteral("code")).toString().toInt();
    error.message = attributes.value(QStringLiteral("msg")).toString();
    // Skipping to the end tag keeps readErrorElement's loop at the err element's level.
    xmlReader.skipCurrentElement();
}
