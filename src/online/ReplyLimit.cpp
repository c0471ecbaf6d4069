#include "online/ReplyLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

#include <utility>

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

} // namespace

void LimitReplySize(QNetworkReply* reply, qint64 maxBytes)
{
    auto* body = new GatheredBody(reply, maxBytes);
    reply->setProperty(kBodyProperty, QVariant::fromValue<QObject*>(body));
    // The network thread hands over at most this much until the reply is read; reading it at
    // every readyRead keeps the transfer going while the body stays within its bound.
    reply->setReadBufferSize(kReplyReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] { CheckAnnouncedLength(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        CheckAnnouncedLength(reply);
        Gather(reply);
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
