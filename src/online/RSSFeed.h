#pragma once
// The maker's news feed (RSS 2.0), read once when the editor window opens.
//
// It remembers when the user last opened the news ("RSSFeed" / "Last Message View Time"; one
// month before the first start) and tells the window how many items are newer, with a tool-tip:
//
//   "1 new message available. Click to view."   "3 new messages available. Click to view."
//   "Click here to see new messages from Tesselwick"       (nothing new, not loaded, no network)
//
// Counting: nothing is new unless the feed loaded, has items, and its first item is newer than
// the last view; then every item newer than the last view counts. An item's "pubDate" must read
// "ddd, d MMM yyyy hh:mm:ss +0000" with the offset written literally (English day and month
// names); other dates stay null and never count.
//
// With "RSSFeed" / "Allow Network Connection" false nothing is downloaded. A download error, a
// feed larger than lumi::online::kMaxFeedBytes (the download is aborted there) and a download
// past its deadline (lumi::online::NewsFeedTimeoutMs, "OnlineServices" / "NewsFeedTimeout") leave
// the feed unloaded and silent; malformed XML keeps the items read before the error and
// still ends in ReadyForInteraction.
//
// Threads: GUI thread; the download's notifications arrive through the event loop.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QXmlStreamReader;

class RSSFeed : public QObject
{
    Q_OBJECT
public:
    struct MessageEntry
    {
        QString title;
        QString link;
        QDateTime pubDate; // UTC; null when absent or unreadable
        void clear() { *this = MessageEntry(); }
    };

    // The feed address from the settings (lumi::online::MessageFeedAddress).
    explicit RSSFeed(QObject* parent = nullptr);
    RSSFeed(const QUrl& feedAddress, QObject* parent = nullptr);
    ~RSSFeed() override;

    bool AreNewMessagesAvailable() const;
    int GetNumberOfMessagesAvailable() const;
    QString GetMessageString() const;
    // Opens link (the channel's link when empty) in the web browser; on success the last view
    // becomes now and both settings are written. The count is not recomputed.
    bool ShowAllMessages(const QString& link);
    void SaveSettings();

    bool IsLoaded() const { return m_loaded; }
    const QList<MessageEntry>& Items() const { return m_items; }
    const QString& ChannelTitle() const { return m_channelTitle; }
    const QString& ChannelLink() const { return m_channelLink; }
    const QString& ChannelDescription() const { return m_channelDescription; }
    const QDateTime& LastViewTime() const { return m_lastViewTime; }

    // The feed's date form; a null date-time for anything else.
    static QDateTime ParsePubDate(const QString& text);

    // Reads a whole feed document as a finished download is read: the channel and items it holds
    // replace those read before, and the feed counts as loaded. Not while a download runs.
    void ReadDocument(const QByteArray& document);

signals:
    void ReadyForInteraction();

public slots:
    void NetworkFinished();

private:
    void StartDownload();
    void Parse();

    QUrl m_feedAddress;
    QNetworkReply* m_reply = nullptr;
    std::shared_ptr<QNetworkAccessManager> m_networkManager;
    std::shared_ptr<QXmlStreamReader> m_xmlReader;
    bool m_loaded = false;
    bool m_allowNetwork = true;
    QList<MessageEntry> m_items;
    QString m_channelTitle;
    QString m_channelLink;
    QString m_channelDescription;
    QDateTime m_lastViewTime;
};
