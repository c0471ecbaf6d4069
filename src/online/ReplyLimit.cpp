#include "online/ReplyLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace lumi::online {

namespace {

constexpr char kMaxBytesProperty[] = "lumiMaxReplyBytes";
constexpr char kReadBytesProperty[] = "lumiReadReplyBytes";
constexpr char kTooLargeProperty[] = "lumiReplyTooLarge";

qint64 MaxBytes(const QNetworkReply* reply)
{
    return reply->property(kMaxBytesProperty).toLongLong();
}

qint64 ReadBytes(const QNetworkReply* reply)
{
    return reply->property(kReadBytesProperty).toLongLong();
}

// Marks reply too large and aborts it unless it has already finished.
void AbortTooLarge(QNetworkReply* reply)
{
    if (ReplyTooLarge(reply))
        return;
    reply->setProperty(kTooLargeProperty, true);
    if (!reply->isFinished())
        reply->abort();
}

void Check(QNetworkReply* reply)
{
    const qint64 maxBytes = MaxBytes(reply);
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((announced.isValid() && announced.toLongLong() > maxBytes) ||
        ReadBytes(reply) + reply->bytesAvailable() > maxBytes)
        AbortTooLarge(reply);
}

} // namespace

void LimitReplySize(QNetworkReply* reply, qint64 maxBytes)
{
    reply->setProperty(kMaxBytesProperty, maxBytes);
    reply->setProperty(kReadBytesProperty, qint64(0));
    // No read buffer limit: a reply that stops reading at a limit would wait there for ever
    // (nobody reads it before it finishes); the check on every piece that arrives ends it instead.
    // Connected before any slot of the caller, so the check sees the bytes before they are read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] { Check(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { Check(reply); });
}

bool CountReadBytes(QNetworkReply* reply, qint64 bytes)
{
    const qint64 total = ReadBytes(reply) + bytes;
    reply->setProperty(kReadBytesProperty, total);
    if (total > MaxBytes(reply))
        AbortTooLarge(reply);
    return !ReplyTooLarge(reply);
}

bool ReplyTooLarge(const QNetworkReply* reply)
{
    return reply->property(kTooLargeProperty).toBool();
}

} // namespace lumi::online
