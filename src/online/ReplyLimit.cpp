#include "online/ReplyLimit.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumi::online {

namespace {

constexpr char kBodyProperty[] = "lumiLimitedReplyBody";

// The body of a limited reply gathered so far; a child of the reply, so it goes with it.
class GatheredBody : public QObject
{
public:
    GatheredBody(QNetworkReply* reply, qint64 maxBytes) : QObject(reply), maxBytes(maxBytes) {}

    const qint64 maxBytes;
    QByteArray bytes;
    bool tooLarge = false;
    quint64 cutsBefore = 0; // how many connections had been cut when the reply began
};

GatheredBody* Gathered(const QNetworkReply* reply)
{
    return static_cast<GatheredBody*>(reply->property(kBodyProperty).value<QObject*>());
}

// Marks reply too large, drops what it gathered and aborts it unless it has already finished.
void AbortTooLarge(QNetworkReply* reply, GatheredBody& body)
{
    if (body.tooLarge)
        return;
    body.tooLarge = true;
    body.bytes = QByteArray();
    if (!reply->isFinished())
        reply->abort();
}

void CheckAnnouncedLength(QNetworkReply* reply)
{
    GatheredBody* body = Gathered(reply);
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (body && announced.isValid() && announced.toLongLong() > body->maxBytes)
        AbortTooLarge(reply, *body);
}

// Moves what the reply holds into its gathered body, at most one read buffer at a time.
void Gather(QNetworkReply* reply)
{
    GatheredBody* body = Gathered(reply);
    if (!body)
        return;
    while (!body->tooLarge && reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->read(kReplyReadBufferBytes);
        if (piece.isEmpty())
            break;
        if (body->bytes.size() + piece.size() > body->maxBytes)
            AbortTooLarge(reply, *body);
        else
            body->bytes += piece;
    }
}

// The port of url's server.
int ServerPort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The connections cut lately, in order: the server each went to, by the host its stalled reply named
// and by address. Never destroyed: the watch below may still run while the process ends.
struct CutConnection
{
    quint64 serial;
    QString host;
    QHostAddress address;
    int port;
};
struct CutLog
{
    std::mutex mutex;
    quint64 serial = 0;
    std::deque<CutConnection> latest;
};

CutLog& Cuts()
{
    static CutLog* const log = new CutLog;
    return *log;
}

quint64 CutsSoFar()
{
    CutLog& log = Cuts();
    const std::lock_guard lock(log.mutex);
    return log.serial;
}

void NoteCut(const QString& host, const QHostAddress& address, int port)
{
    CutLog& log = Cuts();
    const std::lock_guard lock(log.mutex);
    log.latest.push_back({++log.serial, host, address, port});
    if (log.latest.size() > 64)
        log.latest.pop_front();
}

// Whether a connection to url's server (as named, or at its address) has been cut since serial.
bool CutSince(quint64 serial, const QUrl& url)
{
    QHostAddress literal;
    const bool isAddress = literal.setAddress(url.host());
    const int port = ServerPort(url);
    CutLog& log = Cuts();
    const std::lock_guard lock(log.mutex);
    if (!log.latest.empty() && log.latest.front().serial > serial + 1)
        return true; // those since serial are no longer all known
    return std::any_of(log.latest.cbegin(), log.latest.cend(), [&](const CutConnection& cut) {
        return cut.serial > serial && cut.port == port &&
               (cut.host.compare(url.host(), Qt::CaseInsensitive) == 0 ||
                (isAddress && cut.address.isEqual(literal, QHostAddress::ConvertV4MappedToIPv4)));
    });
}

// QNetworkReply lets only its own kind set its error.
struct ReplyError : QNetworkReply
{
    static void Set(QNetworkReply* reply, NetworkError code, const QString& text)
    {
        (reply->*&ReplyError::setError)(code, text);
    }
};

// A reply whose body ended at the close of its connection after a connection to its server was
// cut (see CutStalledConnectionsForAWhile) may have lost the rest of its body to the cut: it fails
// as it would have had it announced its length, and is never taken as whole.
void FailIfEndedByACut(QNetworkReply* reply)
{
    const GatheredBody* body = Gathered(reply);
    if (!body || reply->error() != QNetworkReply::NoError || reply->hasRawHeader("Content-Length") ||
        reply->rawHeader("Transfer-Encoding").toLower().contains("chunked") ||
        !CutSince(body->cutsBefore, reply->url()))
        return;
    ReplyError::Set(reply, QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

// The text of a file, read without Qt's file machinery: the watch below may still run while the
// process ends.
QByteArray WholeFile(const char* path)
{
    QByteArray text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16384];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    close(fd);
    return text;
}

// The socket inodes of this process's descriptors: inode -> descriptor.
QHash<quint64, int> SocketDescriptors()
{
    QHash<quint64, int> sockets;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return sockets;
    while (const dirent* entry = readdir(folder)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        if (!number || fd == dirfd(folder))
            continue;
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
        const QByteArray text(target, length > 0 ? length : 0);
        if (text.startsWith("socket:[") && text.endsWith(']'))
            sockets.insert(text.mid(8, text.size() - 9).toULongLong(), fd);
    }
    closedir(folder);
    return sockets;
}

// An address of /proc/net/tcp or tcp6: 32-bit words in hexadecimal, each as the machine stores it.
QHostAddress ProcAddress(const QByteArray& hex)
{
    if (hex.size() != 8 && hex.size() != 32)
        return QHostAddress();
    quint8 bytes[16] = {};
    for (int word = 0; word < hex.size() / 8; ++word) {
        const quint32 value = hex.mid(word * 8, 8).toUInt(nullptr, 16);
        std::memcpy(bytes + 4 * word, &value, 4);
    }
    if (hex.size() == 8) {
        quint32 v4;
        std::memcpy(&v4, bytes, 4);
        return QHostAddress(ntohl(v4));
    }
    return QHostAddress(bytes);
}

// Shuts the connection of socket inode (open as fd a moment ago) both ways and drops what it holds
// unread, so that its next read finds the end, and the sender a reset. Works on a descriptor of its
// own: should fd have been closed and its number taken since, nothing else is touched.
bool CutSocket(int fd, quint64 inode)
{
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    struct stat status;
    const bool same = fstat(own, &status) == 0 && S_ISSOCK(status.st_mode) && quint64(status.st_ino) == inode;
    if (same) {
        shutdown(own, SHUT_RDWR);
        while (recv(own, nullptr, 1 << 20, MSG_TRUNC | MSG_DONTWAIT) > 0) {
        }
    }
    close(own);
    return same;
}

// The addresses of host: the host itself when it is an address, what its name resolves to otherwise
// (none when it does not). May wait for the name's lookup.
QList<QHostAddress> HostAddresses(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    QList<QHostAddress> addresses;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(QUrl::toAce(host).constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            addresses.append(QHostAddress(entry->ai_addr));
    freeaddrinfo(found);
    return addresses;
}

// Cuts this process's TCP connections to port at one of addresses (host's) that hold bytes not read
// yet.
int CutStalledConnections(const QString& host, const QList<QHostAddress>& addresses, int port)
{
    const QHash<quint64, int> sockets = SocketDescriptors();
    int cut = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        const QList<QByteArray> lines = WholeFile(table).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // sl local rem st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ...
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 10)
                continue;
            const QList<QByteArray> remote = fields[2].split(':');
            const QList<QByteArray> queues = fields[4].split(':');
            if (remote.size() != 2 || queues.size() != 2 || remote[1].toInt(nullptr, 16) != port ||
                queues[1].toULongLong(nullptr, 16) == 0)
                continue;
            const QHostAddress peer = ProcAddress(remote[0]);
            if (std::none_of(addresses.cbegin(), addresses.cend(), [&](const QHostAddress& address) {
                    return peer.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
                }))
                continue;
            const auto socket = sockets.constFind(fields[9].toULongLong());
            if (socket == sockets.cend())
                continue;
            NoteCut(host, peer, port); // before its reader can find the end
            if (CutSocket(*socket, socket.key()))
                ++cut;
        }
    }
    return cut;
}

} // namespace

int CutStalledConnections(const QUrl& url)
{
    return CutStalledConnections(url.host(), HostAddresses(url.host()), ServerPort(url));
}

namespace {

// The network thread sends a request again, on a new connection, when its connection fails
// before the headers have come (twice at most), and it may do so before it sees the abort: the
// connections to the reply's server are watched, and cut, on a thread of their own (the reply's
// thread may be waiting for the network thread) until none has stalled for a while. Only the
// connections to the server's own addresses are cut; for a server named by its host name, they
// are looked up on that thread.
void CutStalledConnectionsForAWhile(const QUrl& url)
{
    const int port = ServerPort(url);
    QHostAddress literal;
    if (literal.setAddress(url.host()))
        CutStalledConnections(url.host(), {literal}, port);
    std::thread([host = url.host(), port] {
        using namespace std::chrono;
        const QList<QHostAddress> addresses = HostAddresses(host);
        if (addresses.isEmpty())
            return;
        CutStalledConnections(host, addresses, port);
        const auto end = steady_clock::now() + seconds(3);
        auto quietSince = steady_clock::now();
        while (steady_clock::now() < end && steady_clock::now() - quietSince < milliseconds(500)) {
            std::this_thread::sleep_for(milliseconds(20));
            if (CutStalledConnections(host, addresses, port) > 0)
                quietSince = steady_clock::now();
        }
    }).detach();
}

} // namespace

void LimitReplySize(QNetworkReply* reply, qint64 maxBytes)
{
    auto* body = new GatheredBody(reply, maxBytes);
    body->cutsBefore = CutsSoFar();
    reply->setProperty(kBodyProperty, QVariant::fromValue<QObject*>(body));
    // The network thread hands over at most this much until the reply is read; reading it at
    // every readyRead keeps the transfer going while the body stays within its bound.
    reply->setReadBufferSize(kReplyReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] { CheckAnnouncedLength(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        CheckAnnouncedLength(reply);
        Gather(reply);
    });
    // Told before finished, so that whoever reads the reply then finds its error.
    QObject::connect(reply, &QNetworkReply::readChannelFinished, reply, [reply] { FailIfEndedByACut(reply); });
    // Ended (aborted, or its deadline passed) while the headers were still coming: the network
    // thread may be held reading them (see above).
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError))
            CutStalledConnectionsForAWhile(reply->url());
    });
}

QByteArray TakeReplyBody(QNetworkReply* reply)
{
    GatheredBody* body = Gathered(reply);
    if (!body)
        return reply->readAll();
    Gather(reply);
    return std::exchange(body->bytes, QByteArray());
}

bool ReplyTooLarge(const QNetworkReply* reply)
{
    const GatheredBody* body = Gathered(reply);
    return body && body->tooLarge;
}

} // namespace lumi::online
