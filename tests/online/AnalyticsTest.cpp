/*
 * Checks the usage-report collector against a temporary folder. Before and after each test the
 * fixture clears QSettings, and before each test it writes a client identifier file. Each test
 * builds an Analytics from a Configuration that points into that folder. The tests call sendEvent
 * and flush, then read the base64 report files back to check the JSON text and its member order,
 * the timestamp shared across batches, the report-count limit and its settings counter, consent
 * handling, identifier parsing, JSON string escaping, the replaceable collector and how the
 * installation's identifier file is found.
 */
#include "online/Analytics.h"

#include "imaging/qt/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// SetUp writes this upper-cased, in braces and with a newline. The report must still carry it in
// this exact lower-case, brace-free form.
const char* kClientId = "5f1c2b7e-0a4d-4c3e-9b8a-1234567890ab";

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Settings are cleared before the identifier file is written, so consent or a limit
        // counter left by another run cannot change IsRecording here.
        QSettings().clear();
        writeClientId(QByteArray("{") + QByteArray(kClientId).toUpper() + "}\n");
    }
    // Consent values set by a test live in the default QSettings, so clearing them keeps them from
    // reaching later tests.
    void TearDown() override { QSettings().clear(); }

    // The file is truncated, so a shorter text fully replaces a longer one, and an empty
    // QByteArray leaves an empty file.
    void writeClientId(const QByteArray& text)
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Tesselwick"));
        QFile f(idFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QString idFile() const { return m_dir.path() + QStringLiteral("/Tesselwick/DevuduVedadado.guid"); }
    // The fixture never creates this folder itself, so a test can check whether Analytics made it.
    QString reports() const { return m_dir.path() + QStringLiteral("/user/Tesselwick/Lumivane 5/reports"); }

    // Product name and version appear verbatim in the report text. No endpoint is set, so these
    // tests only exercise writing to disk.
    Analytics::Configuration config() const
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Tesselwick"));
        Analytics::Configuration c;
        c.clientIdentifierFile = idFile();
        c.reportsFolder = reports();
        c.productName = QStringLiteral("Lumivane 5");
        c.version = QStringLiteral("5.0.0");
        return c;
    }

    // Only *.txt files count, so the keep.dat file in the disabling test stays outside this list.
    QStringList reportFiles() const { return QDir(reports()).entryList({QStringLiteral("*.txt")}, QDir::Files); }

    // Files are named old0.txt, old1.txt and so on, so a second call overwrites the first call's
    // files. For example, 499 files followed by 500 files gives 500 files, not 999.
    void fillReports(int count) const
    {
        QDir().mkpath(reports());
        for (int i = 0; i < count; ++i) {
            QFile f(reports() + QStringLiteral("/old%1.txt").arg(i));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("e30=");
        }
    }

    // The JSON of a report file (base64 of UTF-8 text).
    QJsonObject readReport(const QString& name) const
    {
        QFile f(reports() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // With AbortOnBase64DecodingErrors an invalid character yields an empty array, and the
        // JSON check below then fails on that.
        const QByteArray text = QByteArray::fromBase64(f.readAll(), QByteArray::AbortOnBase64DecodingErrors);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        // The decoded text is streamed into the failure message so a malformed report can be read
        // in the test output.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
        return doc.object();
    }

    // Analytics is expected to raise this counter on each start with the reports folder at its
    // limit. The counter reads 0 when it was never written.
    static int limitCounter()
    {
        QSettings s;
        return s.value(QStringLiteral("FilterDialog/ReportCountLimitReached"), 0).toInt();
    }

    // Each test gets a fresh folder, which QTemporaryDir deletes when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Events arrive as FinalRender, then Alpha, but the report lists categories and keys sorted (Alpha
// before FinalRender, Area before Result). Values under one key keep their arrival order ("0" then
// "-108").
TEST_F(AnalyticsTest, ABatchBecomesOneBase64ReportWithOrderedCategoriesKeysAndValues)
{
    Analytics analytics(config());
    ASSERT_TRUE(analytics.HasClientIdentifier());
    ASSERT_TRUE(analytics.IsRecording());
    analytics.sendEvent("FinalRender", "Result", "0");
    analytics.sendEvent("FinalRender", "Area", "640x480");
    analytics.sendEvent("FinalRender", "Result", "-108");
    analytics.sendEvent("Alpha", "Quote", "say \"hi\" \\ tab\t");
    analytics.flush();

    const QStringList files = reportFiles();
    // One flush of one batch must produce exactly one file, named with digits only.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.txt$")).match(files[0]).hasMatch()) << files[0].toStdString();

    // The text itself: no blanks or line breaks outside values, members in the fixed order.
    QFile f(reports() + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(QByteArray::fromBase64(f.readAll()));
    // The identifier file held the braced upper-case form, yet the report carries the plain
    // lower-case one.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"Session\":{\"client\":\"%1\",\"timestamp\":\"").arg(kClientId)))
        << text.toStdString();
    // The quote, backslash and tab in the value must appear as JSON escapes, with no blanks
    // between members.
    EXPECT_TRUE(text.contains(QStringLiteral("\"product\":\"Lumivane 5\",\"version\":\"5.0.0\",\"entries\":{"
                                             "\"Alpha\":{\"Quote\":[\"say \\\"hi\\\" \\\\ tab\\t\"]},"
                                             "\"FinalRender\":{\"Area\":[\"640x480\"],\"Result\":[\"0\",\"-108\"]}}}}")))
        << text.toStdString();

    // Parsing the file back checks that those escapes decode to the original value.
    const QJsonObject session = readReport(files[0]).value("Session").toObject();
    EXPECT_EQ(session.value("entries").toObject().value("Alpha").toObject().value("Quote").toArray().at(0).toString(),
              QStringLiteral("say \"hi\" \\ tab\t"));
}

TEST_F(AnalyticsTest, BatchesOfOneProcessShareTheTimestampAndAnEmptyBatchWritesNothing)
{
    Analytics analytics(config());
    // A flush with no events must not create a file, or even the folder.
    analytics.flush();
    EXPECT_TRUE(reportFiles().isEmpty());

    analytics.sendEvent("A", "k", "1");
    analytics.flush();
    analytics.flush(); // emptied by the first
    analytics.sendEvent("B", "k", "2");
    analytics.flush();
    const QStringList files = reportFiles();
    ASSERT_EQ(files.size(), 2);
    // Three flushes with two batches give two files. Both carry the same non-empty timestamp from
    // the one Analytics instance.
    const QString t0 = readReport(files[0]).value("Session").toObject().value("timestamp").toString();
    const QString t1 = readReport(files[1]).value("Session").toObject().value("timestamp").toString();
    // This check keeps the equality below from passing on two empty strings.
    EXPECT_FALSE(t0.isEmpty());
    EXPECT_EQ(t0, t1);
}

TEST_F(AnalyticsTest, ReportLimitSwitchesRecordingOffAndCountsEachStart)
{
    // At 499 waiting files recording stays on and the counter stays 0.
    fillReports(499);
    {
        Analytics analytics(config());
        EXPECT_TRUE(analytics.IsRecording());
        EXPECT_EQ(limitCounter(), 0);
    }
    // This rewrites old0 to old498 and adds old499, so 500 files now wait: the limit.
    fillReports(500);
    for (int start = 1; start <= 2; ++start) {
        Analytics analytics(config());
        EXPECT_FALSE(analytics.IsRecording());
        // Each construction at the limit raises the counter by one (1, then 2), and flushing while
        // not recording adds no file.
        EXPECT_EQ(limitCounter(), start);
        analytics.sendEvent("A", "k", "v");
        analytics.flush();
        EXPECT_EQ(reportFiles().size(), 500);
    }
    // Consent given: recording goes on past the limit.
    QSettings().setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), true);
    Analytics analytics(config());
    // Consent alone does not restart recording at construction. Only EnableSendingifAllowed turns
    // recording and sending on.
    EXPECT_FALSE(analytics.IsRecording());
    analytics.EnableSendingifAllowed();
    EXPECT_TRUE(analytics.IsRecording());
    EXPECT_TRUE(analytics.IsSending());
}

TEST_F(AnalyticsTest, DeclinedConsentRecordsNothingAndDisablingDeletesWaitingReports)
{
    fillReports(3);
    // An explicit false means declined. Removing the key below means not yet asked.
    QSettings().setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), false);
    {
        Analytics analytics(config());
        EXPECT_FALSE(analytics.IsRecording());
        analytics.EnableSendingifAllowed(); // declined stays declined
        EXPECT_FALSE(analytics.IsRecording());
        analytics.sendEvent("A", "k", "v");
        analytics.flush();
        // While declined, a flush neither deletes nor adds reports; the three old files stay.
        EXPECT_EQ(reportFiles().size(), 3);
    }
    QSettings().remove(QStringLiteral("FilterDialog/AnalyticsEnabled"));
    Analytics analytics(config());
    EXPECT_TRUE(analytics.IsRecording());
    // When consent is unanswered, events are recorded to disk but not sent.
    EXPECT_FALSE(analytics.IsSending()); // not asked yet: reports wait on disk
    QFile other(reports() + QStringLiteral("/keep.dat"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // Disabling stops recording and deletes the waiting *.txt reports, while the other file in the
    // folder is kept.
    analytics.AnalyticsIsBeingDisabled();
    EXPECT_FALSE(analytics.IsRecording());
    EXPECT_TRUE(reportFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(reports() + QStringLiteral("/keep.dat")));
}

TEST_F(AnalyticsTest, WithoutAValidClientIdentifierNothingIsWritten)
{
    // Three unusable contents are tried: an empty file, free text, and the all-zero UUID form.
    // After the loop, a missing file is tried.
    for (const QByteArray& text : {QByteArray(), QByteArray("not a uuid at all, really not one"),
                                   QByteArray("00000000-0000-0000-0000-000000000000")}) {
        writeClientId(text);
        Analytics analytics(config());
        EXPECT_FALSE(analytics.HasClientIdentifier()) << text.constData();
        EXPECT_FALSE(analytics.IsRecording());
        analytics.sendEvent("A", "k", "v");
        analytics.flush();
        // Without an identifier even flushing must not create the reports folder.
        EXPECT_FALSE(QDir(reports()).exists()) << "no folder is created without an identifier";
    }
    QFile::remove(idFile());
    Analytics missing(config());
    EXPECT_FALSE(missing.HasClientIdentifier());
}

TEST(AnalyticsParsing, ClientIdentifierForms)
{
    const QUuid expected(QString::fromLatin1(kClientId));
    // A bare, braced, upper-case identifier, or one with leading blanks and trailing text, all
    // parse to the same QUuid.
    EXPECT_EQ(Analytics::ParseClientIdentifier(kClientId), expected);
    EXPECT_EQ(Analytics::ParseClientIdentifier(QByteArray("{") + kClientId + "}"), expected);
    EXPECT_EQ(Analytics::ParseClientIdentifier(QByteArray("  ") + kClientId + " trailing words\n"), expected);
    EXPECT_EQ(Analytics::ParseClientIdentifier(QByteArray(kClientId).toUpper()), expected);
    // A 30-character prefix and an unclosed brace both give a null QUuid, while trailing text
    // after a complete identifier is accepted.
    EXPECT_TRUE(Analytics::ParseClientIdentifier(QByteArray(kClientId).left(30)).isNull());
    EXPECT_TRUE(Analytics::ParseClientIdentifier("{5f1c2b7e-0a4d-4c3e-9b8a-1234567890ab").isNull());
}

TEST(AnalyticsParsing, JsonStringsEscapeControlCharacters)
{
    // The result includes the surrounding quotes. Quote and backslash are escaped with a
    // backslash.
    EXPECT_EQ(Analytics::JsonString(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
    EXPECT_EQ(Analytics::JsonString(QString(QChar(0x01)) + QStringLiteral("\n\x1f")),
              QStringLiteral("\"\\u0001\\n\\u001f\""));
    // Non-ASCII characters pass through unescaped.
    EXPECT_EQ(Analytics::JsonString(QStringLiteral("Ärger")), QStringLiteral("\"Ärger\""));
}

// Recording code reaches a replacement collector through Collector().
TEST(AnalyticsCollector, ReplacementReceivesTheEvents)
{
    // Each call is recorded as text, so both the arguments and the order of sendEvent and flush
    // can be compared.
    struct Fake : IAnalytics
    {
        QStringList seen;
        void sendEvent(const QString& c, const QString& k, const QString& v) override { seen << c + "/" + k + "=" + v; }
        void flush() override { seen << QStringLiteral("flush"); }
    } fake;
    // ReplaceCollector returns the collector it displaced. Restoring it before the stack object
    // fake goes out of scope keeps Collector() from pointing at a destroyed object.
    IAnalytics* previous = Analytics::ReplaceCollector(&fake);
    Analytics::Collector().sendEvent("A", "k", "v");
    Analytics::Collector().flush();
    Analytics::ReplaceCollector(previous);
    EXPECT_EQ(fake.seen, QStringList({"A/k=v", "flush"}));
}

} // namespace

TEST(AnalyticsInstallation, TheIdentifierOfTheProgramsOwnInstallationComesFirst)
{
    QTemporaryDir root;
    // The prefix contains quotes and blanks, so the returned path must carry it unchanged.
    const QString prefix = root.filePath("my \"own\" prefix");
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
    // An empty program folder yields the identifier file under the configured installation prefix.
    const QString configured = Analytics::InstalledClientIdentifierFile(QString());
    EXPECT_TRUE(configured.endsWith("/share/Tesselwick/DevuduVedadado.guid")) << configured.toStdString();
    // Without the product's data beside the program: the configured prefix's identifier.
    EXPECT_EQ(Analytics::InstalledClientIdentifierFile(prefix + "/bin"), configured);
    // With it: the identifier of that installation, whether or not it exists yet.
    ASSERT_TRUE(QDir().mkpath(prefix + "/share/Tesselwick/Lumivane 5"));
    // Once share/Tesselwick/Lumivane 5 exists beside bin, that installation's own identifier path
    // is returned, whether or not the file exists. A trailing slash on the program folder gives
    // the same result.
    EXPECT_EQ(Analytics::InstalledClientIdentifierFile(prefix + "/bin"),
              prefix + "/share/Tesselwick/DevuduVedadado.guid");
    EXPECT_EQ(Analytics::InstalledClientIdentifierFile(prefix + "/bin/"),
              prefix + "/share/Tesselwick/DevuduVedadado.guid");
}
