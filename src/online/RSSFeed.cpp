/*
 * Fetches a news feed once, parses its channel and items, and says how many items are newer than
 * the last time the user opened the messages. The constructor reads the last view time and the
 * network switch from the settings and starts the download if allowed; NetworkFinished feeds the
 * body to the reader, runs Parse and emits ReadyForInteraction on success. ReadDocument parses
 * given bytes the same way without the network. ShowAllMessages opens a link, moves the last view
 * time to now and saves it.
 */
#include "online/RSSFeed.h"

#include "imaging/qt/SettingsKeys.h"
#include "online/ReplyLimit.h"
#include "online/ServiceAddresses.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QXmlStreamReader>

RSSFeed::RSSFeed(QObject* parent) : RSSFeed(lumi::online::MessageFeedAddress(), parent) {}

RSSFeed::RSSFeed(const QUrl& feedAddress, QObject* parent) : QObject(parent), m_feedAddress(feedAddress)
{
    // The access manager is a child of the feed; the shared pointer must not delete it a second
    // time, so it only watches.
    m_networkManager = std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager(this), [](QNetworkAccessManager*) {});
    m_xmlReader = std::make_shared<QXmlStreamReader>();

    QSettings settings;
    settings.beginGroup(QLatin1String(RSS_FEED_GROUP));
    // The last view time is kept in the settings group shared by the feed's keys.
    m_lastViewTime = settings.value(QLatin1String(LAST_MESSAGE_VIEW_TIME_STR)).toDateTime();
    if (m_lastViewTime.isNull()) {
        // With no stored time, one month before now is stored and read back, so the first run
        // counts the past month's items as new and later runs read the same value.
        settings.setValue(QLatin1String(LAST_MESSAGE_VIEW_TIME_STR), QDateTime::currentDateTime().addMonths(-1));
        m_lastViewTime = settings.value(QLatin1String(LAST_MESSAGE_VIEW_TIME_STR)).toDateTime();
    }
    // The network switch defaults to on when nothing is stored.
    m_allowNetwork = settings.value(QLatin1String(ALLOW_NETWORK_CONNECTION_STR), true).toBool();
    if (m_allowNetwork)
        StartDownload();
}

RSSFeed::~RSSFeed()
{
    if (m_reply) {
        // Disconnecting before the abort keeps NetworkFinished from running on a feed that is
        // being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void RSSFeed::StartDownload()
{
    // The reader is emptied so a new download does not parse after old data.
    m_xmlReader->clear();
    QNetworkRequest request(m_feedAddress);
    // The feed is read from the address given, never from wherever a redirect points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A server that stalls, or sends header lines without end, loses the download at its deadline.
    request.setTransferTimeout(lumi::online::NewsFeedTimeoutMs());
    m_reply = m_networkManager->get(request);
    // The limit gathers the feed as it arrives; a feed beyond its bound ends the download
    // (unloaded) at once.
    lumi::online::LimitReplySize(m_reply, lumi::online::kMaxFeedBytes);
    // The finished connection is made after the limit is attached, so a reply cut off at its bound
    // still reaches NetworkFinished.
    connect(m_reply, &QNetworkReply::finished, this, &RSSFeed::NetworkFinished);
}

void RSSFeed::NetworkFinished()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means no HTTP status was reported, which is accepted; any HTTP status outside
    // 200 to 299 fails the download.
    bool ok = m_reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300));
    if (ok)
        ok = !lumi::online::ReplyTooLarge(m_reply);
    if (ok && m_xmlReader) {
        m_xmlReader->addData(lumi::online::TakeReplyBody(m_reply));
        Parse();
        // The feed counts as loaded only after a successful parse step; a failed download leaves
        // earlier items and the loaded flag as they were.
        m_loaded = true;
    }
    m_reply->deleteLater();
    m_reply = nullptr;
    // The reader is released after one download, and the finished signal is emitted only on
    // success.
    m_xmlReader.reset();
    if (ok)
        emit ReadyForInteraction();
}

QDateTime RSSFeed::ParsePubDate(const QString& text)
{
    // English names whatever the user's locale; the offset is part of the format, literally.
    QDateTime date = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("ddd, d MMM yyyy hh:mm:ss +0000"));
    if (!date.isValid())
        return QDateTime();
    // The clock fields were read as local time; setting the spec to UTC keeps them as they are and
    // marks them UTC.
    date.setTimeSpec(Qt::UTC);
    return date;
}

void RSSFeed::ReadDocument(const QByteArray& document)
{
    // Earlier results are dropped, so the document replaces whatever was loaded.
    m_items.clear();
    m_channelTitle.clear();
    m_channelLink.clear();
    m_channelDescription.clear();
    m_xmlReader = std::make_shared<QXmlStreamReader>(document);
    Parse();
    m_xmlReader.reset();
    m_loaded = true;
}

void RSSFeed::Parse()
{
    QXmlStreamReader& xml = *m_xmlReader;
    // Text before any channel or item tag counts as channel text.
    bool inChannel = true;
    QString current;
    MessageEntry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.hasError())
            break; // what was read so far stays
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("channel"))
                inChannel = true;
            else if (xml.name() == QLatin1String("item"))
                inChannel = false;
            // The name of the most recent start tag decides where the next text goes; end tags do
            // not reset it.
            current = xml.name().toString();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("item")) {
                m_items.append(entry);
                // Each closing item tag appends the pending entry and starts a new one.
                entry.clear();
            }
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            const QString text = xml.text().toString();
            if (current == QLatin1String("title")) {
                (inChannel ? m_channelTitle : entry.title) = text;
            } else if (current == QLatin1String("link")) {
                (inChannel ? m_channelLink : entry.link) = text;
            } else if (current == QLatin1String("pubDate")) {
                // Dates always go to the pending entry, whether or not an item is open.
                entry.pubDate = ParsePubDate(text);
            } else if (current == QLatin1String("description")) {
                // A description inside an item is not stored.
                if (inChannel)
                    m_channelDescription = text;
            }
        }
    }
}

bool RSSFeed::AreNewMessagesAvailable() const
{
    // The decision rests on the first item alone: its date must be valid and later than the last
    // view.
    return m_loaded && !m_items.isEmpty() && m_items.first().pubDate.isValid() &&
           m_lastViewTime < m_items.first().pubDate;
}

int RSSFeed::GetNumberOfMessagesAvailable() const
{
    if (!AreNewMessagesAvailable())
        return 0;
    int count = 0;
    // Example: with a last view at T and item dates T+2, T+1 and T-1, two items are counted; items
    // without a valid date are never counted.
    for (const MessageEntry& item : m_items)
        if (item.pubDate.isValid() && item.pubDate > m_lastViewTime)
            ++count;
    return count;
}

QString RSSFeed::GetMessageString() const
{
    if (AreNewMessagesAvailable()) {
        const int count = GetNumberOfMessagesAvailable();
        // A count of 1 takes the singular noun, and larger counts take the plural.
        const QString noun = count < 2 ? QCoreApplication::translate("RSSFeed", "message")
                                       : QCoreApplication::translate("RSSFeed", "messages");
        return QCoreApplication::translate("RSSFeed", "%1 new %2 available. Click to view.").arg(count).arg(noun);
    }
    QString company = QCoreApplication::organizationName();
    // A fixed name is used when the application sets no organization name.
    if (company.isEmpty())
        company = QStringLiteral("Tesselwick");
    return QCoreApplication::translate("RSSFeed", "Click here to see new messages from %1").arg(company);
}

bool RSSFeed::ShowAllMessages(const QString& link)
{
    // An empty link falls back to the channel link; if that is empty too, nothing opens and false
    // is returned.
    const QUrl address(link.isEmpty() ? m_channelLink : link);
    if (address.isEmpty() || !QDesktopServices::openUrl(address))
        return false;
    // The last view time moves only when the browser accepted the address, so items stay new after
    // a failed open.
    m_lastViewTime = QDateTime::currentDateTimeUtc();
    SaveSettings();
    return true;
}

void RSSFeed::SaveSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(RSS_FEED_GROUP));
    settings.setValue(QLatin1String(LAST_MESSAGE_VIEW_TIME_STR), m_lastViewTime);
    // Both settings are written together, so the network switch is stored even though this class
    // never changes it.
    settings.setValue(QLatin1String(ALLOW_NETWORK_CONNECTION_STR), m_allowNetwork);
}
