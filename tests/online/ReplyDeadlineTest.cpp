// Replies whose headers never end: the news feed, the usage reports' probe and a Flickr call drop
// such a reply at their transfer deadline, and the connection is let go at once, both then and when
// the service goes away before its deadline (as at quit). The server runs on a thread of its own,
// so that it keeps sending while the test's thread waits in a destructor; it sends header lines
// for a minute at most and then closes by itself: a client that kept reading would hold the
// connection open until then. The cut that lets such a connection go reaches the stalled reply's
// server only: a reply from another server on the same port arrives whole, and one from the same
// server is whole or fails.
#include "online/Analytics.h"
#include "online/QtFlickr.h"
#include "online/RSSFeed.h"
#include "online/ReplyLimit.h"
#include "online/ServiceAddresses.h"

#include "ServerThread.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

constexpr int kHeadersForMs = 60000;
constexpr int kShortDeadlineMs = 1500;
// Longer than the client's watch for resent requests goes on after the last connection it cut.
constexpr int kIdleMs = 700;

HttpReply EndlessHeaders()
{
    HttpReply endless;
    endless.endlessHeadersMs = kHeadersForMs;
    return endless;
}

class ReplyDeadlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings().clear();
        QSettings().setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), true);
        QFile id(m_dir.filePath(QStringLiteral("DevuduVedadado.guid")));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        id.write("5f1c2b7e-0a4d-4c3e-9b8a-1234567890ab\n");
    }
    void TearDown() override { QSettings().clear(); }

    // One service making its request to the server; finished() tells whether the request ended.
    struct Service
    {
        std::shared_ptr<QObject> object;
        std::function<bool()> finished;
    };

    // No reply left below object: finished replies are deleted, running ones are its children.
    static bool NoReplyLeft(const QObject* object) { return object->findChildren<QNetworkReply*>().isEmpty(); }

    void startServer()
    {
        m_server = std::make_unique<ServerThread>(EndlessHeaders());
        ASSERT_TRUE(m_server->Listening());
    }

    Service feed() const
    {
        auto f = std::make_shared<RSSFeed>(m_server->BaseUrl().resolved(QUrl(QStringLiteral("/feed.xml"))));
        auto ready = std::make_shared<QSignalSpy>(f.get(), &RSSFeed::ReadyForInteraction);
        return {f, [f, ready] { return NoReplyLeft(f.get()) && ready->isEmpty() && !f->IsLoaded(); }};
    }
    Service reports(int deadlineMs) const
    {
        Analytics::Configuration c;
        c.clientIdentifierFile = m_dir.filePath(QStringLiteral("DevuduVedadado.guid"));
        c.reportsFolder = m_dir.filePath(QStringLiteral("reports"));
        c.productName = QStringLiteral("Lumivane 5");
        c.version = QStringLiteral("5.0.0");
        c.endpoint = m_server->BaseUrl().toString() + QStringLiteral("/api/json");
        c.transferTimeoutMs = deadlineMs;
        auto a = std::make_shared<Analytics>(c);
        a->EnableSendingifAllowed();
        return {a, [a] { return NoReplyLeft(a.get()) && a->IsSendingBlocked(); }};
    }
    Service flickr() const
    {
        auto f = std::make_shared<QtFlickr>(QStringLiteral("key"), QStringLiteral("secret"),
                                            lumi::online::FlickrAddresses::ForServer(m_server->BaseUrl()));
        auto done = std::make_shared<QSignalSpy>(f.get(), &QtFlickr::requestFinished);
        f->get(QtfMethod(QStringLiteral("flickr.test.echo")), QtfRequest());
        return {f, [done] {
                    if (done->size() != 1)
                        return false;
                    const QtfError error = done->at(0).at(2).value<QtfError>();
                    return error.code == 1001 && error.message.contains(QLatin1String("did not answer"));
                }};
    }

    // The client let every connection go (the server did not have to end them) and takes no more.
    // The network thread may send the request again, on a new connection, after its connection was
    // cut (a resent request can reach the server after the first connection has gone): the server
    // is watched until it has had no connection, request or header byte for longer than the
    // client goes on watching for such connections.
    void expectConnectionsLetGo()
    {
        const auto idle = [&] {
            if (openConnections() != 0)
                return false;
            const qint64 sent = headerBytes();
            const int asked = requests();
            QTest::qWait(kIdleMs);
            return openConnections() == 0 && headerBytes() == sent && requests() == asked;
        };
        EXPECT_TRUE(QTest::qWaitFor(idle, kHeadersForMs / 2)) << "still reading header lines";
        EXPECT_EQ(headersRanOut(), 0);
    }

    int requests() { return m_server->Ask([](const LoopbackServer& s) { return int(s.Requests().size()); }); }
    int openConnections() { return m_server->Ask([](const LoopbackServer& s) { return s.OpenConnections(); }); }
    int headersRanOut() { return m_server->Ask([](const LoopbackServer& s) { return s.HeadersRanOut(); }); }
    qint64 headerBytes() { return m_server->Ask([](const LoopbackServer& s) { return s.HeaderBytes(); }); }

    QTemporaryDir m_dir;
    // A server of its own for each case: connections cut for one case are not the next one's.
    std::unique_ptr<ServerThread> m_server;
};

TEST_F(ReplyDeadlineTest, ARequestWhoseHeadersNeverEndFailsAtItsDeadlineAndLetsTheConnectionGo)
{
    QSettings().setValue(QStringLiteral("OnlineServices/NewsFeedTimeout"), kShortDeadlineMs);
    QSettings().setValue(QStringLiteral("OnlineServices/FlickrTimeout"), kShortDeadlineMs);
    const std::pair<const char*, std::function<Service()>> cases[] = {
        {"news feed", [&] { return feed(); }},
        {"usage reports' probe", [&] { return reports(kShortDeadlineMs); }},
        {"Flickr call", [&] { return flickr(); }},
    };
    for (const auto& [what, start] : cases) {
        SCOPED_TRACE(what);
        startServer();
        const int before = requests();
        const Service service = start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests() > before; }, 10000));
        // Failed, not still waiting: the deadline is far below the server's minute.
        EXPECT_TRUE(QTest::qWaitFor(service.finished, kHeadersForMs / 2));
        expectConnectionsLetGo();
    }
}

TEST_F(ReplyDeadlineTest, AServiceThatGoesWhileHeadersKeepComingLetsTheConnectionGo)
{
    // The deadlines as shipped: the services go long before them, as at quit.
    EXPECT_GE(lumi::online::NewsFeedTimeoutMs(), 10000);
    EXPECT_GE(lumi::online::FlickrTimeoutMs(), 10000);
    const std::pair<const char*, std::function<Service()>> cases[] = {
        {"news feed", [&] { return feed(); }},
        {"usage reports", [&] { return reports(lumi::online::ReportServiceTimeoutMs()); }},
        {"Flickr client", [&] { return flickr(); }},
    };
    for (const auto& [what, start] : cases) {
        SCOPED_TRACE(what);
        startServer();
        Service service = start();
        const qint64 before = headerBytes();
        // Well into the header lines: the client's network thread is reading them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return headerBytes() - before > (qint64(1) << 20); }, 20000));
        if (auto* analytics = dynamic_cast<Analytics*>(service.object.get()))
            analytics->exiting(); // the probe has not succeeded: nothing to wait for
        service = Service();
        expectConnectionsLetGo();
    }
}

// Whether this process holds a TCP connection to address:port (from localPort, when given) with
// bytes it has not read yet.
bool HoldsUnreadBytesFrom(const QHostAddress& address, quint16 port, quint16 localPort = 0)
{
    QFile table(QStringLiteral("/proc/self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // sl local rem st tx_queue:rx_queue ...; an address is the 32-bit word as the machine stores it
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        const QList<QByteArray> remote = fields[2].split(':');
        const QList<QByteArray> queues = fields[4].split(':');
        if (local.size() == 2 && remote.size() == 2 && queues.size() == 2 && remote[1].toUInt(nullptr, 16) == port &&
            (localPort == 0 || local[1].toUInt(nullptr, 16) == localPort) &&
            QHostAddress(ntohl(remote[0].toUInt(nullptr, 16))) == address && queues[1].toULongLong(nullptr, 16) > 0)
            return true;
    }
    return false;
}

// The stalled reply names its server by address or by host name; the healthy reply, held unread as
// the cut comes, announces its length or ends at the close.
TEST(StalledConnectionCut, AHealthyReplyFromAnotherServerOnTheSamePortArrivesWhole)
{
    constexpr qint64 kBodyBytes = qint64(900) << 10;
    const QByteArray start = "<?xml version=\"1.0\"?>\n<rss>";
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    struct Case
    {
        const char* what;
        const char* stalledHost; // how the stalled reply names its server (127.0.0.1)
        bool announced;          // whether the healthy reply announces its length
    };
    for (const Case& c : {Case{"by address, length announced", "127.0.0.1", true},
                          Case{"by address, ends at close", "127.0.0.1", false},
                          Case{"by name, length announced", "localhost", true},
                          Case{"by name, ends at close", "localhost", false}}) {
        SCOPED_TRACE(c.what);
        ServerThread stalled(EndlessHeaders());
        ASSERT_TRUE(stalled.Listening());
        const quint16 port = stalled.BaseUrl().port();
        HttpReply whole = HttpReply::Xml(start);
        whole.streamBytes = kBodyBytes - start.size();
        whole.announceStream = c.announced;
        ServerThread healthy(whole, other.toString(), port);
        ASSERT_TRUE(healthy.Listening());

        // Two services, each with its manager: the healthy reply is not read until the other has
        // been cut, so the rest of it waits in its socket as the cut comes.
        QNetworkAccessManager healthyManager;
        QNetworkAccessManager stalledManager;
        std::unique_ptr<QNetworkReply> reply(
            healthyManager.get(QNetworkRequest(healthy.BaseUrl().resolved(QUrl(QStringLiteral("/feed.xml"))))));
        reply->setReadBufferSize(lumi::online::kReplyReadBufferBytes);
        QUrl stalledUrl = stalled.BaseUrl().resolved(QUrl(QStringLiteral("/feed.xml")));
        stalledUrl.setHost(QString::fromLatin1(c.stalledHost));
        std::unique_ptr<QNetworkReply> stalledReply(stalledManager.get(QNetworkRequest(stalledUrl)));
        lumi::online::LimitReplySize(stalledReply.get(), lumi::online::kMaxFeedBytes);
        // The healthy reply's body waits unread, and the stalled one's header lines are being read.
        const auto headerBytes = [&] { return stalled.Ask([](const LoopbackServer& s) { return s.HeaderBytes(); }); };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return HoldsUnreadBytesFrom(other, port) && headerBytes() > (qint64(1) << 20); }, kHeadersForMs / 2));

        stalledReply->abort(); // before its headers ended: its connection is cut
        QByteArray body;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                body += reply->readAll();
                return reply->isFinished();
            },
            30000));
        body += reply->readAll();
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(body.size(), kBodyBytes);
        EXPECT_TRUE(body.startsWith(start));
        // The stalled reply's own connection was let go.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return stalled.Ask([](const LoopbackServer& s) { return s.OpenConnections(); }) == 0; },
            kHeadersForMs / 2));
    }
}

// A reply from the stalled reply's own server may lose its connection to the cut; then it fails
// (at once, or at its transfer deadline when the network thread does not notice the end), and never
// ends as success with part of its body, also when the close ends its body. It is read as the
// services read theirs (limited), and is held unread while the other is cut.
TEST(StalledConnectionCut, AReplyFromTheSameServerIsWholeOrFails)
{
    constexpr qint64 kBodyBytes = qint64(900) << 10;
    const QByteArray start = "<?xml version=\"1.0\"?>\n<rss>";
    const QHostAddress server(QStringLiteral("127.0.0.1"));
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "ends at close");
        HttpReply whole = HttpReply::Xml(start);
        whole.streamBytes = kBodyBytes - start.size();
        whole.announceStream = announced;
        // The healthy request is held until the event loop has stopped.
        ServerThread both([](const HttpRequest& request) {
            return request.path == "/stall" ? std::optional<HttpReply>(EndlessHeaders()) : std::nullopt;
        });
        ASSERT_TRUE(both.Listening());
        const quint16 port = both.BaseUrl().port();

        QNetworkAccessManager healthyManager;
        QNetworkAccessManager stalledManager;
        // As the services' requests, with a transfer deadline: a reply whose connection was cut
        // under it may also end there.
        QNetworkRequest request(both.BaseUrl().resolved(QUrl(QStringLiteral("/whole"))));
        request.setTransferTimeout(kShortDeadlineMs);
        std::unique_ptr<QNetworkReply> reply(healthyManager.get(request));
        lumi::online::LimitReplySize(reply.get(), kBodyBytes);
        // What the services see when they are told the reply has finished.
        std::optional<std::pair<QNetworkReply::NetworkError, qint64>> seen;
        QObject::connect(&healthyManager, &QNetworkAccessManager::finished, &healthyManager, [&](QNetworkReply* r) {
            seen.emplace(r->error(), lumi::online::TakeReplyBody(r).size());
        });
        std::unique_ptr<QNetworkReply> stalledReply(
            stalledManager.get(QNetworkRequest(both.BaseUrl().resolved(QUrl(QStringLiteral("/stall"))))));
        lumi::online::LimitReplySize(stalledReply.get(), lumi::online::kMaxFeedBytes);
        const auto requests = [&] {
            return both.Ask([](const LoopbackServer& s) { return int(s.Requests().size()); });
        };
        const auto headerBytes = [&] { return both.Ask([](const LoopbackServer& s) { return s.HeaderBytes(); }); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests() == 2 && headerBytes() > (qint64(1) << 20); },
                                    kHeadersForMs / 2));
        const quint16 healthyPort =
            both.Ask([](const LoopbackServer& s) { return s.RequestsTo("/whole").value(0).peerPort; });
        // The event loop stops: the healthy reply is answered, but no more of it than a read buffer
        // is taken, and the rest waits in its socket.
        both.Do([&](LoopbackServer& s) { s.AnswerHeld(whole); });
        bool ready = false;
        for (int poll = 0; poll < 3000 && !ready; ++poll) {
            ready = HoldsUnreadBytesFrom(server, port, healthyPort);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(ready);

        stalledReply->abort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 30000));
        if (seen->first == QNetworkReply::NoError)
            EXPECT_EQ(seen->second, kBodyBytes);
        std::cout << (announced ? "length announced: " : "ends at close: ") << "error " << seen->first << ", "
                  << seen->second << " bytes\n";
    }
}

TEST(ServiceDeadlines, SettingsOverrideTheDefaultsAndOddValuesAreRefused)
{
    QSettings().clear();
    EXPECT_EQ(lumi::online::NewsFeedTimeoutMs(), 30000);
    EXPECT_EQ(lumi::online::ReportServiceTimeoutMs(), 30000);
    EXPECT_EQ(lumi::online::FlickrTimeoutMs(), 60000);
    const std::pair<QVariant, int> cases[] = {{2500, 2500}, {QStringLiteral("4000"), 4000}, {0, 30000},
                                              {-5, 30000}, {QStringLiteral("soon"), 30000}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        QSettings().setValue(QStringLiteral("OnlineServices/NewsFeedTimeout"), value);
        EXPECT_EQ(lumi::online::NewsFeedTimeoutMs(), expected);
    }
    QSettings().clear();
}

} // namespace
