/*
 * Holds the state behind each QtFlickr: credentials, addresses, the deadline, one access manager,
 * one XML reader and the table of pending replies. Calls from the owner create replies that are
 * stored in requestMap through remember; replyFinished later removes them, resets response and
 * error, fills them from the reply, and emits on owner. The reader, response and error are shared
 * by all replies, so they are valid only during the handling of one finished reply.
 */
#pragma once
// The state behind QtFlickr (see QtFlickr.h). Not for use outside the client.

#include "online/QtFlickr.h"

#include <QMap>
#include <QObject>
#include <QXmlStreamReader>

class QNetworkAccessManager;
class QNetworkReply;

class QtFlickrPrivate : public QObject
{
    Q_OBJECT
public:
    QtFlickrPrivate(QtFlickr* owner, const QString& apiKey, const QString& apiSecret,
                    const lumi::online::FlickrAddresses& addresses);
    ~QtFlickrPrivate() override;

    // What a pending reply needs when it finishes: the caller's opaque pointer, returned
    // untouched, the elements to collect, and the id returned to the caller.
    struct RequestData
    {
        void* userData = nullptr;
        QMap<QString, QString> elements;
        int requestId = 0;
    };

    int request(const QtfMethod& method, const QtfRequest& request, bool get, void* userData);
    int upload(const QtfPhoto& photo, const QtfRequest& request, void* userData);
    QUrl authorizationUrl(const QString& frob, const QString& perms);
    QString md5(const QString& text) const;

    void parse(const QByteArray& data, const QString& rootName, const QMap<QString, QString>& elements);
    void readData(const QMap<QString, QString>& elements);
    void readErrorElement(const QString& rootName);
    void readUnknownElement();
    void readError();

    // An empty token means calls carry no "auth_token".
    QString token;
    QString apiKey;
    QString apiSecret;
    lumi::online::FlickrAddresses addresses;
    int transferTimeoutMs = 0; // every call's deadline (lumi::online::FlickrTimeoutMs)
    QNetworkAccessManager* networkManager = nullptr;
    QXmlStreamReader xmlReader;
    QtfResponse response;
    // Keyed by the reply pointer; an entry exists from remember until replyFinished handles that
    // reply.
    QMap<QNetworkReply*, RequestData> requestMap;
    QtfError error;
    QtFlickr* owner = nullptr;
    // Last id handed out; pre-incremented, so the first id is 1.
    int requestCounter = 0;

public slots:
    void replyFinished(QNetworkReply* reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    int remember(QNetworkReply* reply, const QtfRequest& request, void* userData);
    QString withoutSecrets(QString text, const QUrl& address) const;
};
