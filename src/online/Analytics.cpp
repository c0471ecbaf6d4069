/*
 * Collects usage values in memory, writes each flushed batch as a base64 report file and uploads
 * waiting files to the report service. One process-wide instance is created lazily under a mutex;
 * Collector() prefers a collector installed by ReplaceCollector. The constructor decides whether
 * recording starts: it needs a readable client identifier, no stored refusal and fewer than
 * kReportLimit waiting files. Sending begins only after EnableSendingifAllowed and a successful
 * probe; each successful reply then queues sendPendingReports, which keeps at most five uploads in
 * flight, and any failed reply sets m_sendingBlocked until another reply succeeds.
 */
#include "online/Analytics.h"

#include "imaging/qt/SettingsKeys.h"
#include "platform/BuildInfo.h"
#include "platform/DataFolders.h"
#include "online/ReplyLimit.h"
#include "online/ServiceAddresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QCoreApplication>
#include <QTimer>

#include <mutex>

#ifndef LUMI_INSTALL_DATAROOT
#define LUMI_INSTALL_DATAROOT "/usr/local/share"
#endif

namespace {

const QString kCompanyFolder = QStringLiteral("Tesselwick");
const QString kProductFolder = QStringLiteral("Lumivane 5");
const QString kClientIdentifierFileName = QStringLiteral("DevuduVedadado.guid");
const QString kReportPattern = QStringLiteral("*.txt");

// Both the entry check and the loop in sendPendingReports test this cap on m_pendingReplies.
constexpr int kMaxUploadsInFlight = 5;

// Guards the creation of s_instance and the stored configuration.
std::mutex s_instanceMutex;
std::unique_ptr<Analytics> s_instance;
std::unique_ptr<Analytics::Configuration> s_configuration;
// Not owned; when set, Collector() returns it instead of the instance.
IAnalytics* s_replacement = nullptr;

} // namespace

QString Analytics::InstalledClientIdentifierFile(const QString& programFolder)
{
    // The installation the program belongs to, wherever it went: its company folder beside the
    // program's bin/ folder, as the factory data is found. The configured prefix serves a
    // program that was not installed with its data (the build tree).
    if (!programFolder.isEmpty()) {
        // cleanPath folds the "..", e.g. programFolder "/opt/x/bin" gives "/opt/x/share/" plus
        // kCompanyFolder.
        const QString company = QDir::cleanPath(programFolder + QStringLiteral("/../share/") + kCompanyFolder);
        // Only the product folder's presence is checked; a missing identifier file there later
        // leaves the collector off.
        if (QFileInfo(company + QLatin1Char('/') + kProductFolder).isDir())
            return company + QLatin1Char('/') + kClientIdentifierFileName;
    }
    return QStringLiteral(LUMI_INSTALL_DATAROOT) + QLatin1Char('/') + kCompanyFolder + QLatin1Char('/') +
           kClientIdentifierFileName;
}

Analytics::Configuration Analytics::Configuration::Default()
{
    Configuration c;
    // Without an application object there is no program folder, so the configured data root is
    // used.
    c.clientIdentifierFile = InstalledClientIdentifierFile(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    // Without a usable home there is no user data folder: no reports, rather than a folder below
    // the file-system root.
    const QString userData = lumi::platform::UserDataFolder();
    if (!userData.isEmpty())
        c.reportsFolder = userData + QLatin1Char('/') + kCompanyFolder + QLatin1Char('/') + kProductFolder +
                          QStringLiteral("/reports");
    c.productName = kProductFolder;
    c.version = lumi::platform::ApplicationShortVersion();
    c.endpoint = lumi::online::ReportServiceAddress(c.version).toString();
    c.transferTimeoutMs = lumi::online::ReportServiceTimeoutMs();
    return c;
}

Analytics::Analytics(const Configuration& configuration) : QObject(nullptr)
{
    QFile idFile(configuration.clientIdentifierFile);
    // Returning here leaves m_clientId null and both flags false, so nothing is recorded or sent
    // in this process.
    if (configuration.clientIdentifierFile.isEmpty() || !idFile.open(QIODevice::ReadOnly))
        return; // off for the whole process
    // At most 4096 bytes are read; the identifier must stand at the start of the file, after any
    // white space.
    m_clientId = ParseClientIdentifier(idFile.read(4096));
    if (m_clientId.isNull())
        return;

    m_startTime = QDateTime::currentDateTimeUtc();
    m_productName = configuration.productName;
    m_version = configuration.version;
    m_endpoint = configuration.endpoint;
    m_exitWaitMs = configuration.exitWaitMs;
    m_transferTimeoutMs = configuration.transferTimeoutMs;
    m_reportsFolder = configuration.reportsFolder;
    if (!m_reportsFolder.isEmpty())
        QDir().mkpath(m_reportsFolder);
    // Only the millisecond part of the clock seeds the name generator, so the seed lies in 0..999.
    m_random.seed(static_cast<std::minstd_rand::result_type>(QTime::currentTime().msec()));

    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    const QVariant consent = settings.value(QLatin1String(ANALYTICS_ENABLED_STR));
    // An absent consent value does not count as declined; only a stored false stops recording
    // here.
    if (consent.isValid() && !consent.toBool())
        return; // declined
    // E.g. with 499 files waiting recording starts; with 500 it stays off and the stored counter
    // grows by one for this start.
    if (CountReportFiles() < kReportLimit) {
        m_recordingEnabled = true;
    } else {
        const int reached = settings.value(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR), 0).toInt();
        settings.setValue(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR), reached + 1);
    }
}

Analytics::~Analytics()
{
    // Replies still running go now, not when the access manager's network thread gets round to
    // them: a reply that never ends would hold up the process's exit.
    if (!m_networkManager)
        return;
    // Disconnected first, because abort() emits finished and would otherwise reach replyFinished
    // on an object being destroyed.
    m_networkManager->disconnect(this);
    if (m_probe)
        m_probe->abort();
    // keys() is a copy, so the loop is unaffected by anything that changes m_pendingReplies
    // meanwhile.
    for (QNetworkReply* reply : m_pendingReplies.keys())
        reply->abort();
}

Analytics* Analytics::Instance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance) {
        // The stored configuration is read only here; SetConfiguration after this point changes
        // nothing.
        s_instance = std::make_unique<Analytics>(s_configuration ? *s_configuration : Configuration::Default());
        // The collector's network objects must go before the application object does.
        qAddPostRoutine([] { s_instance.reset(); });
    }
    return s_instance.get();
}

void Analytics::SetConfiguration(const Configuration& configuration)
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_configuration = std::make_unique<Configuration>(configuration);
}

IAnalytics& Analytics::Collector()
{
    if (s_replacement)
        return *s_replacement;
    return *Instance();
}

IAnalytics* Analytics::ReplaceCollector(IAnalytics* collector)
{
    IAnalytics* previous = s_replacement;
    // Passing nullptr makes Collector() fall back to Instance().
    s_replacement = collector;
    return previous;
}

void Analytics::EnableSendingifAllowed()
{
    if (m_clientId.isNull())
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    const QVariant consent = settings.value(QLatin1String(ANALYTICS_ENABLED_STR));
    // Unlike the constructor, an absent value counts as no here: sending needs a stored true.
    if (!consent.isValid() || !consent.toBool())
        return;
    // Recording is switched on even when the constructor left it off because of the report limit.
    m_recordingEnabled = true;
    m_sendingEnabled = true;
    // A second call keeps the existing manager and sends no second probe.
    if (m_networkManager)
        return;
    m_networkManager = new QNetworkAccessManager(this);
    // A report goes only where it was addressed.
    m_networkManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_networkManager, &QNetworkAccessManager::finished, this, &Analytics::replyFinished);
    // The probe: uploads wait until the service has answered it (or an upload) successfully.
    QNetworkRequest probe{QUrl(m_endpoint)};
    probe.setTransferTimeout(m_transferTimeoutMs);
    // The probe is not in m_pendingReplies; its success alone can clear m_sendingBlocked before
    // any upload.
    m_probe = m_networkManager->get(probe);
    lumi::online::LimitReplySize(m_probe, lumi::online::kMaxReportReplyBytes);
}

void Analytics::sendEvent(const QString& category, const QString& key, const QString& value)
{
    // Values are escaped when recorded, so ReportText joins them as they stand.
    m_events[category][key].append(JsonString(value));
}

void Analytics::flush()
{
    if (m_recordingEnabled && !m_events.isEmpty() && !m_reportsFolder.isEmpty()) {
        // Each flush picks a new random name that no file in the folder has yet.
        const QString path = FreeReportFileName();
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            // QSaveFile writes to a temporary file and commit() moves it into place, so a report
            // file appears only complete.
            file.write(ReportText().toUtf8().toBase64());
            if (file.commit())
                QTimer::singleShot(0, this, &Analytics::sendPendingReports);
        }
    }
    // A batch whose file could not be written is lost, not carried into the next report.
    m_events.clear();
}

void Analytics::exiting()
{
    // Set before flush so replyFinished stops queuing new rounds while the process shuts down.
    m_exitingNow = true;
    flush();
    // While blocked the probe has not succeeded, so nothing is sent and exit is not delayed.
    if (!m_sendingEnabled || m_sendingBlocked)
        return;
    sendPendingReports();
    if (m_pendingReplies.isEmpty())
        return;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(m_exitWaitMs);
    // Each nested loop ends at one finished reply or at the deadline, then the condition is
    // checked again; e.g. with 5000 ms and three uploads it waits until all three end or 5 s pass.
    while (deadline.isActive() && !m_pendingReplies.isEmpty()) {
        QEventLoop loop;
        // These connections go with the loop object each round, so they do not pile up.
        connect(m_networkManager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void Analytics::AnalyticsIsBeingDisabled()
{
    m_recordingEnabled = false;
    m_sendingEnabled = false;
    if (m_reportsFolder.isEmpty())
        return;
    QDir folder(m_reportsFolder);
    if (!folder.exists())
        return;
    // Only *.txt files are removed; the folder itself stays.
    for (const QString& name : folder.entryList({kReportPattern}, QDir::Files))
        folder.remove(name);
}

void Analytics::sendPendingReports()
{
    if (m_pendingReplies.size() >= kMaxUploadsInFlight || !m_sendingEnabled || m_sendingBlocked || !m_networkManager ||
        m_reportsFolder.isEmpty())
        return;
    const QFileInfoList files = QDir(m_reportsFolder).entryInfoList({kReportPattern}, QDir::Files, QDir::Time);
    // Files already being uploaded are skipped by path, so repeated calls never post one file
    // twice.
    const QList<QString> inFlight = m_pendingReplies.values();
    for (const QFileInfo& file : files) {
        if (m_pendingReplies.size() >= kMaxUploadsInFlight)
            break;
        const QString path = file.filePath();
        if (inFlight.contains(path))
            continue;
        QFile report(path);
        if (!report.open(QIODevice::ReadOnly))
            continue; // unreadable: skipped
        const QByteArray body = report.readAll();
        report.close();
        if (body.isEmpty()) {
            // An empty file is deleted without an upload, and another round is queued.
            QFile::remove(path);
            QTimer::singleShot(0, this, &Analytics::sendPendingReports);
            continue;
        }
        QNetworkRequest request{QUrl(m_endpoint)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
        request.setTransferTimeout(m_transferTimeoutMs);
        QNetworkReply* reply = m_networkManager->post(request, body);
        // Only the status counts; a body beyond the bound fails the upload.
        lumi::online::LimitReplySize(reply, lumi::online::kMaxReportReplyBytes);
        // The reply is keyed to its file so replyFinished knows which file to delete on success.
        m_pendingReplies.insert(reply, path);
    }
}

void Analytics::replyFinished(QNetworkReply* reply)
{
    // Deleted later because the reply is still in use while the finished signal is delivered.
    reply->deleteLater();
    if (reply == m_probe)
        m_probe = nullptr;
    // A reply with no HTTP status, such as a network failure, reads as 0 and counts as failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = reply->error() != QNetworkReply::NoError || status < 200 || status >= 300;
    const auto upload = m_pendingReplies.find(reply);
    if (failed) {
        if (upload != m_pendingReplies.end())
            m_pendingReplies.erase(upload); // its file waits for a later run
        // One failure, of the probe or of an upload, blocks new uploads; uploads already in flight
        // continue.
        m_sendingBlocked = true;
        return;
    }
    if (upload != m_pendingReplies.end()) {
        QFile::remove(upload.value());
        m_pendingReplies.erase(upload);
    }
    // During exit no new round starts; exiting() waits only for uploads already started.
    if (!m_exitingNow)
        QTimer::singleShot(0, this, &Analytics::sendPendingReports);
    m_sendingBlocked = false;
}

QString Analytics::ReportText() const
{
    QString text;
    text += QStringLiteral("{\"Session\":{");
    text += JsonString(QStringLiteral("client")) + QLatin1Char(':') +
            JsonString(m_clientId.toString(QUuid::WithoutBraces).toLower()) + QLatin1Char(',');
    text += JsonString(QStringLiteral("timestamp")) + QLatin1Char(':') +
            JsonString(QString::number(m_startTime.toMSecsSinceEpoch())) + QLatin1Char(',');
    text += JsonString(QStringLiteral("product")) + QLatin1Char(':') + JsonString(m_productName) + QLatin1Char(',');
    text += JsonString(QStringLiteral("version")) + QLatin1Char(':') + JsonString(m_version) + QLatin1Char(',');
    text += JsonString(QStringLiteral("entries")) + QLatin1Char(':');
    text += QLatin1Char('{');
    bool firstCategory = true;
    for (auto category = m_events.cbegin(); category != m_events.cend(); ++category) {
        if (!firstCategory)
            text += QLatin1Char(',');
        firstCategory = false;
        text += JsonString(category.key()) + QStringLiteral(":{");
        bool firstKey = true;
        for (auto key = category->cbegin(); key != category->cend(); ++key) {
            if (!firstKey)
                text += QLatin1Char(',');
            firstKey = false;
            // QMap iteration gives categories and keys in sorted order; values keep the order they
            // were recorded in.
            text += JsonString(key.key()) + QStringLiteral(":[") + key->join(QLatin1Char(',')) + QLatin1Char(']');
        }
        text += QLatin1Char('}');
    }
    text += QStringLiteral("}}}");
    return text;
}

QString Analytics::JsonString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QUuid Analytics::ParseClientIdentifier(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed();
    // 36 characters of the 8-4-4-4-12 form, 38 with braces.
    const int length = trimmed.startsWith('{') ? 38 : 36;
    if (trimmed.size() < length)
        return QUuid();
    return QUuid::fromString(QLatin1String(trimmed.constData(), length));
}

int Analytics::CountReportFiles() const
{
    if (m_reportsFolder.isEmpty())
        return 0;
    // Only the *.txt files in the reports folder count towards kReportLimit.
    return static_cast<int>(QDir(m_reportsFolder).entryList({kReportPattern}, QDir::Files).size());
}

QString Analytics::FreeReportFileName()
{
    QString path;
    do {
        const auto n = m_random() & 0x7fffffff; // non-negative
        path = QStringLiteral("%1/%2.txt").arg(m_reportsFolder).arg(n);
    } while (QFileInfo::exists(path));
    return path;
}
