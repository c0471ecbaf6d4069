#pragma once
// An HTTP/1.1 server on 127.0.0.1 (or another loopback address; a free port unless one is asked
// for) for the online services' tests: it records every
// request, answers through a scripted handler, can hold requests unanswered, and recomputes
// Flickr signatures. It lives on the test's thread; replies flow while the test spins the event
// loop (QSignalSpy::wait, QTRY_*, a nested loop of the code under test).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest
{
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QByteArray path;    // without the query
    QByteArray query;   // raw, without "?"
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    quint16 peerPort = 0; // the client's port

    QByteArray Header(const QByteArray& name) const { return headers.value(name.toLower()); }

    struct Part
    {
        QString name;
        QString fileName;
        QByteArray headers; // the part's header block as sent
        QByteArray data;
    };
    // The parts of a multipart/form-data body, in order; empty for other bodies.
    QList<Part> MultipartParts() const;
    // The values a form handler sees: the query, then a url-encoded body or the multipart text
    // fields (file parts left out); "+" reads as a blank, %XX as bytes, all as UTF-8.
    QMap<QString, QString> Values() const;

    static QMap<QString, QString> DecodeForm(const QByteArray& text);
};

struct HttpReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/xml; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    // When positive: after the body this many more bytes of blanks, written as the client takes
    // them (never much more than 1 MB ahead), then the connection closes. The length is announced
    // (the whole body) only with announceStream; otherwise the close ends the body.
    qint64 streamBytes = 0;
    bool announceStream = false;
    // When positive: only the status line and then header lines, never the blank line that ends
    // them, written as the client takes them, for this long; then the connection closes.
    int endlessHeadersMs = 0;

    static HttpReply Xml(const QByteArray& xml) { HttpReply r; r.body = xml; return r; }
    // <rsp stat="ok">inner</rsp>
    static HttpReply RspOk(const QByteArray& inner);
    // <rsp stat="fail"><err code="code" msg="message"/></rsp>
    static HttpReply RspFail(int code, const QByteArray& message);
};

class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    // What to do with one request: a reply, or nothing to hold it unanswered (AnswerHeld).
    using Handler = std::function<std::optional<HttpReply>(const HttpRequest&)>;

    LoopbackServer();
    ~LoopbackServer() override;

    // Listens on address (127.0.0.1 unless given) and port (0: one the system chooses).
    bool Listen(const QString& address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    QUrl BaseUrl() const; // http://<address>:<port>
    quint16 Port() const;

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<HttpRequest>& Requests() const { return m_requests; }
    QList<HttpRequest> RequestsTo(const QByteArray& path) const;
    // Spins the event loop until count requests arrived or timeoutMs passed.
    bool WaitForRequests(int count, int timeoutMs = 10000);
    int HeldCount() const { return static_cast<int>(m_held.size()); }
    // Blanks of streamed replies handed to the sockets so far, and the connections still open.
    qint64 StreamedBytes() const { return m_streamed; }
    int OpenConnections() const { return static_cast<int>(m_connections.size()); }
    // Header lines of endless headers handed to the sockets so far, and the connections that
    // stopped sending them because their time ran out (not because the client went away).
    qint64 HeaderBytes() const { return m_headerBytes; }
    int HeadersRanOut() const { return m_headersRanOut; }
    // Answers the oldest held request; false when none is held.
    bool AnswerHeld(const HttpReply& reply);

    // Flickr's signature rule, recomputed: md5 of secret + names and values in name order
    // (UTF-8); every value but "api_sig" takes part.
    static QString FlickrSignature(const QMap<QString, QString>& values, const QString& secret);
    static bool FlickrSignatureValid(const QMap<QString, QString>& values, const QString& secret);

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
        bool holding = false;
    };
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void processBuffered(Connection& connection);
    void send(QTcpSocket* socket, const HttpReply& reply);
    void sendEndlessHeaders(QTcpSocket* socket, int forMs);

    QTcpServer* m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QMap<QTcpSocket*, Connection> m_connections;
    QList<QTcpSocket*> m_held;
    qint64 m_streamed = 0;
    qint64 m_headerBytes = 0;
    int m_headersRanOut = 0;
};
