/*
 * Implements the loopback HTTP server. Each accepted socket gets a Connection entry holding a byte
 * buffer: readyRead appends to it, and processBuffered cuts out complete requests (the header
 * block, then as many body bytes as Content-Length says), records them and asks the handler for a
 * reply. A handler that returns no reply puts the connection on hold, so no later request on it is
 * parsed until AnswerHeld replies and resumes parsing. Streamed bodies and endless headers are
 * written in blocks, topped up on bytesWritten, so the socket's write queue stays bounded.
 */
#include "LoopbackServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Statuses not listed still get a phrase, so the status line always has all three parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray headerParameter(const QByteArray& header, const QByteArray& name)
{
    // name="value" or name=value within a header line.
    const int at = header.indexOf(name + '=');
    if (at < 0)
        return {};
    int start = at + name.size() + 1;
    if (start < header.size() && header[start] == '"') {
        const int end = header.indexOf('"', start + 1);
        return header.mid(start + 1, end - start - 1);
    }
    int end = start;
    while (end < header.size() && header[end] != ';' && header[end] != ' ' && header[end] != '\r')
        ++end;
    return header.mid(start, end - start);
}

} // namespace

// Pairs without '=' get an empty value, and a later pair replaces an earlier one of the same name.
// For example, "a=1+2&b=%26&a" gives a → "" and b → "&".
QMap<QString, QString> HttpRequest::DecodeForm(const QByteArray& text)
{
    QMap<QString, QString> values;
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        values.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return values;
}

QList<HttpRequest::Part> HttpRequest::MultipartParts() const
{
    QList<Part> parts;
    const QByteArray type = Header("content-type");
    if (!type.startsWith("multipart/form-data"))
        return parts;
    const QByteArray delimiter = "--" + headerParameter(type, "boundary");
    // The walk alternates between two points. After a delimiter, "--" means the closing delimiter.
    // Otherwise the CR LF is skipped, the part's headers run to the blank line, and its data runs
    // to the CR LF before the next delimiter. A malformed part stops the walk and keeps the parts
    // found so far.
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        pos += 2; // CR LF
        const int headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            break;
        Part part;
        part.headers = body.mid(pos, headersEnd - pos);
        const int next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            break;
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        part.name = QString::fromUtf8(headerParameter(part.headers, "name"));
        part.fileName = QString::fromUtf8(headerParameter(part.headers, "filename"));
        parts.append(part);
        // Skipping only the CR LF leaves pos on the next delimiter, which the loop then steps
        // over.
        pos = next + 2;
    }
    return parts;
}

QMap<QString, QString> HttpRequest::Values() const
{
    // Precedence comes from the order of inserts: url-encoded body values override query values of
    // the same name, and multipart text fields override both.
    QMap<QString, QString> values = DecodeForm(query);
    if (Header("content-type").startsWith("application/x-www-form-urlencoded")) {
        const QMap<QString, QString> form = DecodeForm(body);
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            values.insert(it.key(), it.value());
    }
    for (const Part& part : MultipartParts())
        if (part.fileName.isEmpty())
            values.insert(part.name, QString::fromUtf8(part.data));
    return values;
}

HttpReply HttpReply::RspOk(const QByteArray& inner)
{
    return Xml("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">" + inner + "</rsp>\n");
}

HttpReply HttpReply::RspFail(int code, const QByteArray& message)
{
    return Xml("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" +
               QByteArray::number(code) + "\" msg=\"" + message + "\" />\n</rsp>\n");
}

LoopbackServer::LoopbackServer() : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackServer::onNewConnection);
    // Until SetHandler is called, every request is answered with an empty 200 XML reply.
    m_handler = [](const HttpRequest&) { return std::optional<HttpReply>(HttpReply()); };
}

LoopbackServer::~LoopbackServer()
{
    // The sockets are children of this server and are deleted after this body runs. Cutting their
    // signal connections first means no disconnected or readyRead slot runs against members that
    // are being torn down.
    for (auto& connection : m_connections)
        connection.socket->disconnect(this);
}

bool LoopbackServer::Listen(const QString& address, quint16 port)
{
    return m_server->listen(QHostAddress(address), port);
}

quint16 LoopbackServer::Port() const
{
    return m_server->serverPort();
}

QUrl LoopbackServer::BaseUrl() const
{
    return QUrl(QStringLiteral("http://%1:%2").arg(m_server->serverAddress().toString()).arg(Port()));
}

QList<HttpRequest> LoopbackServer::RequestsTo(const QByteArray& path) const
{
    QList<HttpRequest> found;
    for (const HttpRequest& r : m_requests)
        if (r.path == path)
            found.append(r);
    return found;
}

bool LoopbackServer::WaitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

bool LoopbackServer::AnswerHeld(const HttpReply& reply)
{
    // Sockets whose client has left are dropped, and at most one held request is answered per
    // call. Clearing holding and calling processBuffered lets requests that queued up on that
    // connection meanwhile be parsed and answered.
    while (!m_held.isEmpty()) {
        QTcpSocket* socket = m_held.takeFirst();
        auto found = m_connections.find(socket);
        if (found == m_connections.end())
            continue; // the client went away
        found->holding = false;
        send(socket, reply);
        processBuffered(*found);
        return true;
    }
    return false;
}

QString LoopbackServer::FlickrSignature(const QMap<QString, QString>& values, const QString& secret)
{
    QString text = secret;
    // QMap iterates in key order, which gives the name order. For example, secret "s" with {b:"2",
    // a:"1", api_sig:"x"} hashes "sa1b2".
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key() != QLatin1String("api_sig"))
            text += it.key() + it.value();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool LoopbackServer::FlickrSignatureValid(const QMap<QString, QString>& values, const QString& secret)
{
    return values.value(QStringLiteral("api_sig")) == FlickrSignature(values, secret);
}

void LoopbackServer::onNewConnection()
{
    // A single newConnection signal can stand for several pending sockets, so all of them are
    // drained.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        Connection connection;
        connection.socket = socket;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            m_held.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackServer::onReadyRead(QTcpSocket* socket)
{
    auto found = m_connections.find(socket);
    // readyRead can still arrive for a socket that was already removed on disconnect.
    if (found == m_connections.end())
        return;
    found->buffer += socket->readAll();
    processBuffered(*found);
}

void LoopbackServer::processBuffered(Connection& connection)
{
    // Pipelined requests are handled in a loop until the buffer holds no complete request or the
    // connection is put on hold. Nothing parsed is kept between calls: an incomplete request is
    // parsed again from the buffer on the next readyRead.
    while (!connection.holding) {
        const int headersEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headersEnd < 0)
            return;
        HttpRequest request;
        const QList<QByteArray> lines = connection.buffer.left(headersEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const int q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0, so such a request has no body.
        const qsizetype length = request.Header("content-length").toLongLong();
        if (connection.buffer.size() < headersEnd + 4 + length)
            return; // the body is still coming
        request.body = connection.buffer.mid(headersEnd + 4, length);
        request.peerPort = connection.socket->peerPort();
        connection.buffer.remove(0, headersEnd + 4 + length);
        m_requests.append(request);
        const std::optional<HttpReply> reply = m_handler(request);
        if (!reply) {
            // The held request has already been removed from the buffer, but anything after it
            // stays there until AnswerHeld.
            connection.holding = true;
            m_held.append(connection.socket);
            return;
        }
        send(connection.socket, *reply);
    }
}

void LoopbackServer::sendEndlessHeaders(QTcpSocket* socket, int forMs)
{
    socket->write("HTTP/1.1 200 OK\r\n");
    // Each block is 64 lines of 1012 bytes, 64768 bytes in all. The pump keeps fewer than four
    // blocks queued and is called again on every bytesWritten.
    static const QByteArray kLines = QByteArray("X-Filler: " + QByteArray(1000, 'a') + "\r\n").repeated(64);
    const QPointer<QTcpSocket> guarded(socket);
    // The shared flag lets the timer stop every copy of the pump. QPointer guards against the
    // socket being deleted after the client disconnects.
    auto done = std::make_shared<bool>(false);
    const auto pump = [this, guarded, done] {
        while (!*done && guarded && guarded->state() == QAbstractSocket::ConnectedState &&
               guarded->bytesToWrite() < 4 * kLines.size()) {
            if (guarded->write(kLines) != kLines.size())
                return;
            m_headerBytes += kLines.size();
        }
    };
    QTimer::singleShot(forMs, this, [this, guarded, done] {
        *done = true;
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return; // the client went away before
        ++m_headersRanOut;
        // Only a connection that is still open at the deadline counts as having run out, and it is
        // aborted rather than closed gracefully.
        guarded->abort();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, pump);
    pump();
}

void LoopbackServer::send(QTcpSocket* socket, const HttpReply& reply)
{
    if (reply.endlessHeadersMs > 0) {
        sendEndlessHeaders(socket, reply.endlessHeadersMs);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    // A streamed reply announces a length only with announceStream, as the body plus streamBytes.
    // Otherwise Connection: close and the close itself end the body.
    if (reply.streamBytes <= 0 || reply.announceStream)
        out += "Content-Length: " + QByteArray::number(reply.body.size() + std::max<qint64>(reply.streamBytes, 0)) + "\r\n";
    if (reply.streamBytes > 0)
        out += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n" + reply.body;
    socket->write(out);
    if (reply.streamBytes <= 0)
        return;
    static constexpr qint64 kChunk = 256 * 1024;
    // Blanks are written in 256 KiB blocks, at most about 1 MiB queued ahead. The shared counter
    // lets every bytesWritten call continue where the last one stopped, and a short write waits
    // for the next bytesWritten.
    auto remaining = std::make_shared<qint64>(reply.streamBytes);
    const auto pump = [this, socket, remaining] {
        while (*remaining > 0 && socket->bytesToWrite() < 4 * kChunk) {
            const qint64 n = std::min(*remaining, kChunk);
            if (socket->write(QByteArray(n, ' ')) != n)
                return;
            *remaining -= n;
            m_streamed += n;
        }
        // The socket is closed only once everything is flushed. Until then, every bytesWritten
        // runs this check again.
        if (*remaining == 0 && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, pump);
    pump();
}
