#pragma once
// Stands in for the web browser: QDesktopServices hands http and https addresses to it.
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class UrlSpy : public QObject
{
    Q_OBJECT
public:
    UrlSpy()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlSpy() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};
