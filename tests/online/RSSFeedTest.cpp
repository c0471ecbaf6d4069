// The news feed against a feed served on 127.0.0.1.
#include "online/RSSFeed.h"

#include "LoopbackServer.h"
#include "UrlSpy.h"
#include "WaitFor.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The last view in the fixtures: 10 Jan 2026, 12:00 UTC.
const QDateTime kLastView(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);

QByteArray item(const QByteArray& title, const QByteArray& date)
{
    return "<item><title>" + title + "</title><link>https://news.example/" + title +
           "</link><description>about " + title + "</description><pubDate>" + date + "</pubDate></item>\n";
}

QByteArray feed(const QByteArray& items)
{
    // The channel's title, link and description come before any item, so a parser that let an
    // item's description overwrite the channel's would fail the check in
    // ChannelFieldsItemsAndDates.
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel>\n<title>Tesselwick News</title>\n"
           "<link>https://news.example/</link>\n<description>What is new</description>\n" +
           items + "</channel></rss>\n";
}

class RSSFeedTest : public ::testing::Test {
protected:
    // Each test starts with a listening loopback server and a stored view time of kLastView, so
    // counts are judged against 10 Jan 2026 12:00 UTC.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Listen());
        // Clearing first removes keys an earlier test left behind, such as the network switch set
        // to false.
        QSettings().clear();
        QSettings().setValue(QStringLiteral("RSSFeed/Last Message View Time"), kLastView);
    }
    void TearDown() override { QSettings().clear(); }

    void serve(const QByteArray& body, int status = 200)
    {
        // Body and status are captured by value; every request gets this same reply until serve is
        // called again.
        m_server.SetHandler([body, status](const HttpRequest&) -> std::optional<HttpReply> {
            HttpReply r = HttpReply::Xml(body);
            r.status = status;
            return r;
        });
    }
    QUrl address() const { return m_server.BaseUrl().resolved(QUrl(QStringLiteral("/news/feed.xml"))); }

    // A feed that has finished (or failed) its download.
    std::unique_ptr<RSSFeed> loaded(bool expectReady = true)
    {
        auto f = std::make_unique<RSSFeed>(address());
        QSignalSpy ready(f.get(), &RSSFeed::ReadyForInteraction);
        if (expectReady) {
            EXPECT_TRUE(ready.wait(10000));
        } else {
            // With no ready signal expected, the helper waits until the request has reached the
            // server, then waits 100 ms more so that a late signal would still be counted.
            EXPECT_TRUE(m_server.WaitForRequests(1));
            QTest::qWait(100);
            EXPECT_EQ(ready.count(), 0);
        }
        return f;
    }

    LoopbackServer m_server;
};

TEST_F(RSSFeedTest, CountsAndToolTipsFollowTheFirstItemAndTheLiteralOffset)
{
    struct Case
    {
        const char* why;
        QByteArray items;
        int count;
        QString tip;
    };
    const QString generic = QStringLiteral("Click here to see new messages from Tesselwick");
    // Case one: only a's +0000 date parses, 12 Jan is after 10 Jan, so the count is 1; b (+0100)
    // and c (GMT) get null dates. Case two: counting goes past the older "old" item, giving 3.
    // Case three: a first item exactly at kLastView is not newer, so the count is 0.
    const Case cases[] = {
        {"one newer item with +0000; another offset never counts",
         item("a", "Mon, 12 Jan 2026 09:30:00 +0000") + item("b", "Tue, 13 Jan 2026 09:30:00 +0100") +
             item("c", "Tue, 13 Jan 2026 09:30:00 GMT"),
         1, QStringLiteral("1 new message available. Click to view.")},
        {"three newer items, an older one between them",
         item("a", "Thu, 15 Jan 2026 08:00:00 +0000") + item("b", "Wed, 14 Jan 2026 08:00:00 +0000") +
             item("old", "Fri, 2 Jan 2026 08:00:00 +0000") + item("c", "Sun, 11 Jan 2026 08:00:00 +0000"),
         3, QStringLiteral("3 new messages available. Click to view.")},
        {"a first item that is not newer hides later newer ones",
         item("old", "Sat, 10 Jan 2026 12:00:00 +0000") + item("a", "Thu, 15 Jan 2026 08:00:00 +0000"), 0, generic},
        {"a first item with an unreadable date", item("a", "Thu, 15 Jan 2026 08:00:00 +0200"), 0, generic},
        {"no items", QByteArray(), 0, generic},
    };
    // The handler is replaced for each case, and a fresh feed then downloads from the same
    // address.
    for (const Case& c : cases) {
        serve(feed(c.items));
        auto f = loaded();
        EXPECT_EQ(f->GetNumberOfMessagesAvailable(), c.count) << c.why;
        EXPECT_EQ(f->AreNewMessagesAvailable(), c.count > 0) << c.why;
        EXPECT_EQ(f->GetMessageString(), c.tip) << c.why;
    }
}

TEST_F(RSSFeedTest, ChannelFieldsItemsAndDates)
{
    // The second item's +0100 date does not parse, so its pubDate is checked to be null below.
    serve(feed(item("first", "Mon, 12 Jan 2026 09:30:00 +0000") + item("second", "Mon, 12 Jan 2026 09:31:00 +0100")));
    auto f = loaded();
    EXPECT_EQ(f->ChannelTitle(), QStringLiteral("Tesselwick News"));
    EXPECT_EQ(f->ChannelLink(), QStringLiteral("https://news.example/"));
    EXPECT_EQ(f->ChannelDescription(), QStringLiteral("What is new")) << "an item's description is not the channel's";
    ASSERT_EQ(f->Items().size(), 2);
    EXPECT_EQ(f->Items()[0].title, QStringLiteral("first"));
    EXPECT_EQ(f->Items()[0].link, QStringLiteral("https://news.example/first"));
    EXPECT_EQ(f->Items()[0].pubDate, QDateTime(QDate(2026, 1, 12), QTime(9, 30), Qt::UTC));
    EXPECT_TRUE(f->Items()[1].pubDate.isNull());
}

TEST_F(RSSFeedTest, MalformedXmlKeepsWhatWasReadAndIsStillReady)
{
    // The mismatched closing tag "</titel>" stops parsing; item a stays, item b after the error is
    // never read, and ReadyForInteraction is still emitted.
    serve(feed(item("a", "Mon, 12 Jan 2026 09:30:00 +0000") + "<item><title>broken</titel></item>" +
               item("b", "Mon, 12 Jan 2026 09:30:00 +0000")));
    auto f = loaded();
    ASSERT_EQ(f->Items().size(), 1);
    EXPECT_EQ(f->GetNumberOfMessagesAvailable(), 1);
}

TEST_F(RSSFeedTest, DownloadErrorsAndNetworkOffShowNoCount)
{
    // A 404 with a readable body must still leave the feed unloaded, with no ready signal and a
    // count of 0.
    serve(feed(item("a", "Mon, 12 Jan 2026 09:30:00 +0000")), 404);
    {
        auto f = loaded(false);
        EXPECT_FALSE(f->IsLoaded());
        EXPECT_EQ(f->GetNumberOfMessagesAvailable(), 0);
    }
    // Requests are counted here so the feed built with the network off can be shown to add none.
    const int before = static_cast<int>(m_server.Requests().size());
    QSettings().setValue(QStringLiteral("RSSFeed/Allow Network Connection"), false);
    RSSFeed off(address());
    QSignalSpy ready(&off, &RSSFeed::ReadyForInteraction);
    // The event loop runs for 200 ms, long enough for any request the feed might send to reach the
    // server.
    QTest::qWait(200);
    EXPECT_EQ(m_server.Requests().size(), before) << "nothing is sent with the network off";
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(off.GetMessageString(), QStringLiteral("Click here to see new messages from Tesselwick"));
}

TEST_F(RSSFeedTest, AFeedBeyondItsBoundIsAbortedAndStaysUnloaded)
{
    // 256 MB of blanks after a readable start: the download ends near the bound, long before the
    // server has sent it all, with or without the length announced.
    constexpr qint64 kStream = qint64(256) << 20;
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "length announced" : "length not announced");
        const qint64 before = m_server.StreamedBytes();
        m_server.SetHandler([announced](const HttpRequest&) -> std::optional<HttpReply> {
            // The closing tags are stripped so the streamed blanks continue an unfinished document
            // instead of trailing a complete one.
            HttpReply r = HttpReply::Xml(feed(item("a", "Mon, 12 Jan 2026 09:30:00 +0000")).replace("</channel></rss>\n", ""));
            r.streamBytes = kStream;
            r.announceStream = announced;
            return r;
        });
        RSSFeed f(address());
        QSignalSpy ready(&f, &RSSFeed::ReadyForInteraction);
        // The test expects two requests to reach the server when the length is announced and one
        // when it is not.
        ASSERT_TRUE(m_server.WaitForRequests(announced ? 2 : 1));
        // The client hangs up: the server's side of the connection closes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.OpenConnections() == 0; }, 30000));
        EXPECT_FALSE(f.IsLoaded());
        EXPECT_EQ(ready.count(), 0);
        EXPECT_EQ(f.GetNumberOfMessagesAvailable(), 0);
        EXPECT_LT(m_server.StreamedBytes() - before, kStream / 4);
    }
}

TEST_F(RSSFeedTest, FirstStartStoresOneMonthBeforeNow)
{
    // With no stored view time and the network off, only the constructor's first-start path writes
    // the setting.
    QSettings().clear();
    QSettings().setValue(QStringLiteral("RSSFeed/Allow Network Connection"), false);
    const QDateTime before = QDateTime::currentDateTime().addMonths(-1);
    RSSFeed f(address());
    const QDateTime after = QDateTime::currentDateTime().addMonths(-1);
    const QDateTime stored = QSettings().value(QStringLiteral("RSSFeed/Last Message View Time")).toDateTime();
    // Times are compared in whole seconds, and the stored value must fall between the
    // one-month-back times taken just before and just after construction.
    EXPECT_GE(stored.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(stored.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    EXPECT_EQ(f.LastViewTime().toSecsSinceEpoch(), stored.toSecsSinceEpoch());
}

TEST_F(RSSFeedTest, ShowAllMessagesOpensThePageAndRemembersTheViewButKeepsTheCount)
{
    serve(feed(item("a", "Mon, 12 Jan 2026 09:30:00 +0000")));
    auto f = loaded();
    UrlSpy browser;
    ASSERT_TRUE(f->ShowAllMessages(QStringLiteral("https://news.example/page")));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://news.example/page")));
    EXPECT_GT(f->LastViewTime(), kLastView);
    EXPECT_EQ(QSettings().value(QStringLiteral("RSSFeed/Last Message View Time")).toDateTime(), f->LastViewTime());
    // The item dated 12 Jan is now older than the new view time, so the count drops to 0.
    EXPECT_EQ(f->GetNumberOfMessagesAvailable(), 0) << "the view time moved past the item";

    // An empty URL falls back to the channel's link.
    ASSERT_TRUE(f->ShowAllMessages(QString()));
    EXPECT_EQ(browser.opened.last(), QUrl(QStringLiteral("https://news.example/"))) << "the channel's link";
}

TEST(RSSFeedDates, OnlyTheLiteralZeroOffsetParses)
{
    // A day without a leading zero parses, and the next line accepts one with it; a GMT suffix,
    // other offsets, ISO 8601 text and an empty string all give a null QDateTime.
    EXPECT_EQ(RSSFeed::ParsePubDate(QStringLiteral("Fri, 2 Jan 2026 08:05:09 +0000")),
              QDateTime(QDate(2026, 1, 2), QTime(8, 5, 9), Qt::UTC));
    EXPECT_EQ(RSSFeed::ParsePubDate(QStringLiteral("Fri, 02 Jan 2026 08:05:09 +0000")).isValid(), true);
    for (const char* text : {"Fri, 2 Jan 2026 08:05:09 GMT", "Fri, 2 Jan 2026 08:05:09 -0500", "2026-01-02T08:05:09Z", ""})
        EXPECT_TRUE(RSSFeed::ParsePubDate(QString::fromLatin1(text)).isNull()) << text;
}

} // namespace
