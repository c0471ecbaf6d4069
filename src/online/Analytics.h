#pragma once
// The application's usage-report collector.
//
// Other parts of the application hand it usage values as triples of texts (category, key,
// value) with sendEvent and end a batch with flush; each batch with values becomes one report
// file in the user's data folder ("<user data>/Tesselwick/Lumivane 5/reports/<n>.txt"), whose
// content is the base64 form of the UTF-8 report text:
//
//   {"Session":{"client":"<uuid>","timestamp":"<ms>","product":"Lumivane 5","version":"5.0.0",
//    "entries":{"<category>":{"<key>":["<value>","<value>"]}}}}
//
// (one line, no blanks; categories and keys in QString order, values in recording order; every
// name and value a JSON string). Every report carries the installation's client identifier,
// read once at creation from "DevuduVedadado.guid" in the company folder of the program's own
// installation (InstalledClientIdentifierFile); without it nothing is ever written.
//
// Recording is on while the user has not declined reports ("FilterDialog" / "AnalyticsEnabled"
// absent or true) and fewer than 500 reports wait; with 500 or more waiting at creation it is off
// and "FilterDialog" / "ReportCountLimitReached" grows by one. Values are kept in memory whatever
// the recording state; flush writes them only while recording and always empties the batch.
//
// Uploading: with "AnalyticsEnabled" stored as true, EnableSendingifAllowed makes the HTTP access
// manager and sends one GET to the report service as a probe. Sending stays blocked until a reply
// succeeds; then the waiting reports are posted (Content-Type "text/plain", the file's text as the
// body) in QDir's modification-time order, at most 5 in flight; an empty file is deleted unsent;
// a sent file is deleted on success. A failed reply (network error or a status other than 2xx;
// redirects are not followed; a body beyond lumi::online::kMaxReportReplyBytes is aborted, and so
// is a reply that runs past transferTimeoutMs) blocks sending again and keeps its file for a later run; a later
// success among the uploads in flight resumes. exiting() waits at most exitWaitMs (5000 ms) for
// the uploads in flight in a nested event loop; files not sent wait for the next run. Replies still
// outstanding when the collector goes are aborted.
//
// Code that records events goes through Analytics::Collector() (an IAnalytics), so that tests can
// put a recording fake in the collector's place.
//
// Threads: GUI thread only, like every caller. Instance() may be called concurrently the first
// time (the creation is guarded); nothing else may.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QUuid>

#include <memory>
#include <random>

// What the application does with the collector: record values and end batches.
class IAnalytics
{
public:
    virtual ~IAnalytics() = default;
    // Appends value to the values kept under category and key; one key may hold several values.
    virtual void sendEvent(const QString& category, const QString& key, const QString& value) = 0;
    // Ends the batch: writes it as one report when recording and events exist; empties it always.
    virtual void flush() = 0;
};

class QNetworkAccessManager;
class QNetworkReply;

class Analytics : public QObject, public IAnalytics
{
    Q_OBJECT
public:
    // Where the collector's files live and what its reports carry. Default() gives the
    // installed layout; tests and the application may give their own before the first Instance().
    struct Configuration
    {
        QString clientIdentifierFile; // InstalledClientIdentifierFile of the program's folder
        QString reportsFolder;        // <user data>/Tesselwick/Lumivane 5/reports; empty: no user data
        QString productName;          // "Lumivane 5"
        QString version;              // the application's short version text
        QString endpoint;             // the report service (settings "OnlineServices" / "ReportService")
        int exitWaitMs = 5000;        // the longest wait of exiting() for uploads in flight
        int transferTimeoutMs = 30000; // the deadline of the probe and of each upload (settings
                                       // "OnlineServices" / "ReportServiceTimeout")

        static Configuration Default();
    };

    static constexpr int kReportLimit = 500;

    // The installation's client identifier for a program in programFolder:
    // "<programFolder>/../share/Tesselwick/DevuduVedadado.guid" when the product's data folder is
    // installed there ("<programFolder>/../share/Tesselwick/Lumivane 5"), so that an install into
    // any prefix reads its own identifier; otherwise the one of the configured prefix.
    static QString InstalledClientIdentifierFile(const QString& programFolder);

    explicit Analytics(const Configuration& configuration);
    ~Analytics() override;

    // The process-wide collector, created on first call with the configuration given to
    // SetConfiguration (Configuration::Default() otherwise) and destroyed at process exit.
    static Analytics* Instance();
    // The configuration the first Instance() uses; no effect once it exists.
    static void SetConfiguration(const Configuration& configuration);

    // Where recording code sends its events: the collector installed by ReplaceCollector, else
    // Instance().
    static IAnalytics& Collector();
    // Puts collector in place of Instance() for Collector() (null puts Instance() back); returns
    // the one installed before. For tests.
    static IAnalytics* ReplaceCollector(IAnalytics* collector);

    // Called once when the user interface starts: with "AnalyticsEnabled" stored as true,
    // recording (also past the report limit) and sending are switched on.
    void EnableSendingifAllowed();
    void sendEvent(const QString& category, const QString& key, const QString& value) override;
    void flush() override;
    // At application exit: ends the last batch and waits at most exitWaitMs for its upload.
    void exiting();
    // The user declined or withdrew consent: recording and sending off, waiting reports deleted.
    void AnalyticsIsBeingDisabled();

    bool IsRecording() const { return m_recordingEnabled; }
    bool IsSending() const { return m_sendingEnabled; }
    bool HasClientIdentifier() const { return !m_clientId.isNull(); }
    const QString& ReportsFolder() const { return m_reportsFolder; }
    // The report text of the values recorded so far (what flush would write, before base64).
    QString ReportText() const;

    // A text as a JSON string: between quotation marks, with quotation marks, backslashes and
    // control characters escaped.
    static QString JsonString(const QString& text);
    // Reads a client identifier text: a UUID with or without braces at its start (leading white
    // space skipped, anything after it ignored); a null UUID when there is none.
    static QUuid ParseClientIdentifier(const QByteArray& text);

    int UploadsInFlight() const { return static_cast<int>(m_pendingReplies.size()); }
    bool IsSendingBlocked() const { return m_sendingBlocked; }

public slots:
    // The end of one upload or of the probe.
    void replyFinished(QNetworkReply* reply);
    // Starts uploads of waiting reports (see above).
    void sendPendingReports();

private:
    int CountReportFiles() const;
    QString FreeReportFileName();

    QNetworkAccessManager* m_networkManager = nullptr; // child of the collector
    QMap<QString, QMap<QString, QStringList>> m_events; // values already as JSON strings
    QMap<QNetworkReply*, QString> m_pendingReplies;     // upload -> its report file
    QString m_reportsFolder;
    bool m_sendingEnabled = false;
    bool m_recordingEnabled = false;
    QDateTime m_startTime;
    QUuid m_clientId;
    QString m_productName;
    QString m_version;
    QString m_endpoint;
    bool m_sendingBlocked = true;
    bool m_exitingNow = false;
    int m_exitWaitMs = 5000;
    int m_transferTimeoutMs = 30000;
    QNetworkReply* m_probe = nullptr; // until it finishes
    std::minstd_rand m_random;
};
