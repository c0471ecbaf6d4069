// The sending side of the usage-report collector, against a server on 127.0.0.1.
#include "online/Analytics.h"

#include "LoopbackServer.h"
#include "WaitFor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test starts with a listening loopback server, consent stored as given, and a bare
// identifier. The request list therefore starts with the GET probe and then holds the POST
// uploads.
class AnalyticsUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.Listen());
        QSettings().clear();
        // Consent is set after clear(), so EnableSendingifAllowed can start sending in every test.
        QSettings().setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), true);
        QDir().mkpath(m_dir.path() + QStringLiteral("/Tesselwick"));
        QFile id(m_dir.path() + QStringLiteral("/Tesselwick/DevuduVedadado.guid"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        id.write("5f1c2b7e-0a4d-4c3e-9b8a-1234567890ab\n");
    }
    void TearDown() override { QSettings().clear(); }

    Analytics::Configuration config() const
    {
        Analytics::Configuration c;
        c.clientIdentifierFile = m_dir.path() + QStringLiteral("/Tesselwick/DevuduVedadado.guid");
        c.reportsFolder = reports();
        c.productName = QStringLiteral("Lumivane 5");
        c.version = QStringLiteral("5.0.0");
        // The same path serves both the probe and the uploads, and the tests compare it for each
        // request.
        c.endpoint = m_server.BaseUrl().toString() + QStringLiteral("/api/json");
        return c;
    }
    QString reports() const { return m_dir.path() + QStringLiteral("/reports"); }
    QStringList reportFiles() const { return QDir(reports()).entryList({QStringLiteral("*.txt")}, QDir::Files); }
    void writeReport(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(reports());
        QFile f(reports() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Request 0 is the probe, so this counts uploads only; it returns -1 if no request has
    // arrived.
    int posts() const { return static_cast<int>(m_server.Requests().size()) - 1; } // less the probe

    QTemporaryDir m_dir;
    LoopbackServer m_server;
};

// Probe answered, uploads held: five in flight, the sixth only after one succeeded.
TEST_F(AnalyticsUploadTest, OneProbeThenAtMostFiveUploadsAndTheSixthAfterASuccess)
{
    for (int i = 0; i < 6; ++i)
        writeReport(QStringLiteral("%1.txt").arg(i), QByteArray("cmVwb3J0") + QByteArray::number(i));
    // The handler returns nullopt for POST, so uploads stay unanswered until the test calls
    // AnswerHeld.
    m_server.SetHandler([](const HttpRequest& r) -> std::optional<HttpReply> {
        if (r.method == "GET")
            return HttpReply();
        return std::nullopt; // held
    });
    Analytics analytics(config());
    analytics.EnableSendingifAllowed();
    // Six requests means the probe plus five uploads, although six files are waiting.
    ASSERT_TRUE(m_server.WaitForRequests(6));
    QTest::qWait(200); // room for a wrong sixth upload to show
    ASSERT_EQ(m_server.Requests().size(), 6);
    EXPECT_EQ(m_server.Requests()[0].method, "GET");
    EXPECT_EQ(m_server.Requests()[0].path, "/api/json");
    QSet<QByteArray> bodies;
    for (int i = 1; i < 6; ++i) {
        const HttpRequest& r = m_server.Requests()[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/api/json");
        EXPECT_EQ(r.Header("content-type"), "text/plain");
        EXPECT_TRUE(r.body.startsWith("cmVwb3J0"));
        bodies.insert(r.body);
    }
    // Five distinct bodies show that five different files were sent, none twice.
    EXPECT_EQ(bodies.size(), 5) << "five different files";
    EXPECT_EQ(analytics.UploadsInFlight(), 5);

    // One success frees a slot. The next request must carry the sixth file, and the answered file
    // is deleted.
    ASSERT_TRUE(m_server.AnswerHeld(HttpReply()));
    ASSERT_TRUE(m_server.WaitForRequests(7));
    EXPECT_EQ(m_server.Requests()[6].method, "POST");
    EXPECT_FALSE(bodies.contains(m_server.Requests()[6].body)) << "the sixth file, not one in flight again";
    // Six files minus the one answered leaves five: four still in flight and the one just sent.
    LUMI_EXPECT_SOON(reportFiles().size() == 5); // the answered one is deleted

    // AnswerHeld returns false once nothing is held. The short wait lets uploads started by each
    // success arrive and be answered in turn.
    while (m_server.AnswerHeld(HttpReply()))
        QTest::qWait(10);
    LUMI_EXPECT_SOON(reportFiles().isEmpty());
    LUMI_EXPECT_SOON(analytics.UploadsInFlight() == 0);
    // Six uploads in all, one per file; none is sent again.
    EXPECT_EQ(posts(), 6);
}

TEST_F(AnalyticsUploadTest, AFailedProbeUploadsNothingAndReportsKeepAccumulating)
{
    for (int i = 0; i < 3; ++i)
        writeReport(QStringLiteral("%1.txt").arg(i), "cmVwb3J0");
    // Every request, the probe included, gets status 500.
    m_server.SetHandler([](const HttpRequest&) -> std::optional<HttpReply> {
        HttpReply r;
        r.status = 500;
        return r;
    });
    Analytics analytics(config());
    analytics.EnableSendingifAllowed();
    ASSERT_TRUE(m_server.WaitForRequests(1));
    LUMI_EXPECT_SOON(analytics.IsSendingBlocked());
    analytics.sendEvent("A", "k", "v");
    analytics.flush();
    QTest::qWait(200);
    // A failed probe blocks all uploads. The event still becomes a fourth file on disk (3 + 1) but
    // is not posted.
    EXPECT_EQ(m_server.Requests().size(), 1);
    EXPECT_EQ(reportFiles().size(), 4);
}

// A failed upload blocks again; a later success among those in flight resumes sending.
TEST_F(AnalyticsUploadTest, AFailedUploadKeepsItsFileAndBlocksUntilTheNextSuccess)
{
    for (int i = 0; i < 6; ++i)
        writeReport(QStringLiteral("%1.txt").arg(i), "cmVwb3J0" + QByteArray::number(i));
    m_server.SetHandler([](const HttpRequest& r) -> std::optional<HttpReply> {
        if (r.method == "GET")
            return HttpReply();
        return std::nullopt;
    });
    Analytics analytics(config());
    analytics.EnableSendingifAllowed();
    ASSERT_TRUE(m_server.WaitForRequests(6));
    HttpReply failure;
    failure.status = 500;
    // Status 500 on one held upload blocks sending. Its file stays, so all six files are still
    // present.
    ASSERT_TRUE(m_server.AnswerHeld(failure));
    LUMI_EXPECT_SOON(analytics.IsSendingBlocked());
    QTest::qWait(200);
    EXPECT_EQ(m_server.Requests().size(), 6) << "nothing new while blocked";
    EXPECT_EQ(reportFiles().size(), 6);
    // Success on another held upload lifts the block, and a seventh request follows.
    ASSERT_TRUE(m_server.AnswerHeld(HttpReply()));
    LUMI_EXPECT_SOON(!analytics.IsSendingBlocked());
    ASSERT_TRUE(m_server.WaitForRequests(7)) << "the success resumed sending";
}

TEST_F(AnalyticsUploadTest, AnEmptyReportFileIsDeletedUnsent)
{
    writeReport(QStringLiteral("empty.txt"), QByteArray());
    writeReport(QStringLiteral("full.txt"), "cmVwb3J0");
    Analytics analytics(config());
    analytics.EnableSendingifAllowed();
    LUMI_EXPECT_SOON(reportFiles().isEmpty());
    QTest::qWait(100);
    // Two requests (the probe and one upload) show the empty file was deleted without a POST.
    ASSERT_EQ(m_server.Requests().size(), 2);
    EXPECT_EQ(m_server.Requests()[1].body, "cmVwb3J0");
}

// At exit the last batch goes out as the exact report text, and a server that never answers
// holds the program for the exit wait only; the file stays for the next run.
TEST_F(AnalyticsUploadTest, ExitingSendsTheLastBatchAndWaitsAtMostTheExitWait)
{
    m_server.SetHandler([](const HttpRequest& r) -> std::optional<HttpReply> {
        if (r.method == "GET")
            return HttpReply();
        return std::nullopt; // never answered
    });
    Analytics analytics(config());
    analytics.EnableSendingifAllowed();
    // The probe must have succeeded first, otherwise exiting would have no sending to do.
    LUMI_EXPECT_SOON(!analytics.IsSendingBlocked());
    analytics.sendEvent("Session", "ExitPath", "OK \"quoted\" \u00e9");
    // The report text is taken before exiting, so the exit upload can be compared with it byte for
    // byte after base64 decoding.
    const QString text = analytics.ReportText();

    QElapsedTimer clock;
    clock.start();
    analytics.exiting();
    const qint64 waited = clock.elapsed();
    // Not a speed measure: the wait ends by its own timer rather than never.
    EXPECT_LT(waited, 5000 + 15000);

    // The probe plus the exit upload. The file stays because the upload was never answered.
    ASSERT_EQ(m_server.Requests().size(), 2);
    const QByteArray body = m_server.Requests()[1].body;
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(body, QByteArray::AbortOnBase64DecodingErrors)), text);
    EXPECT_EQ(reportFiles().size(), 1);
}

} // namespace
