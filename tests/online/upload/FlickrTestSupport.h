#pragma once
// The upload dialog's test fixtures: a Flickr service played by the loopback server, a message
// presenter that answers from a script, source photographs on disk, and the batch environment
// (fake host adapter and the toy invert render) of the renderer's tests, which the editor window's
// upload renderer renders through.

#include "app/BatchTestSupport.h"
#include "online/upload/ToFlickrDialog.h"
#include "online/upload/TokenStore.h"
#include "window/FlickrUploadRenderer.h"

#include "LoopbackServer.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace flickrtest {

inline const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString kSecret = QStringLiteral("fedcba9876543210");
inline const QString kGroup = QStringLiteral("12345678@N00");
inline const QString kToken = QStringLiteral("72157-TOKEN-7f3a9c-private");

// The service: answers the methods the dialog calls and records what it was asked.
struct FakeFlickr
{
    bool tokenValid = true;
    QString perms = QStringLiteral("write");
    bool member = true;
    QByteArray setsXml = "\n<photosets cancreate=\"1\">\n"
                         "<photoset id=\"11\" primary=\"5\" photos=\"4\">\n<title>Summer</title>\n<description/>\n</photoset>\n"
                         "<photoset id=\"22\" primary=\"6\" photos=\"2\">\n<title>Winter</title>\n<description/>\n</photoset>\n"
                         "</photosets>\n";
    QSet<int> failUploads;    // 1-based numbers of uploads that fail
    bool holdUploads = false; // uploads wait for LoopbackServer::AnswerHeld
    std::function<void()> onUpload;

    QStringList calls; // method names; "upload <file name>" for uploads
    QList<QMap<QString, QString>> callValues;
    struct Upload
    {
        QString fileName;
        QByteArray data;
        QMap<QString, QString> values;
    };
    QList<Upload> uploads;
    bool allSigned = true;
    int nextPhoto = 100;

    std::optional<HttpReply> Handle(const HttpRequest& r)
    {
        const QMap<QString, QString> values = r.Values();
        allSigned = allSigned && LoopbackServer::FlickrSignatureValid(values, kSecret) &&
                    values.value("api_key") == kKey;
        if (r.path == "/services/upload/") {
            Upload u;
            for (const HttpRequest::Part& part : r.MultipartParts())
                if (part.name == QLatin1String("photo")) {
                    u.fileName = part.fileName;
                    u.data = part.data;
                }
            u.values = values;
            uploads.append(u);
            calls.append(QStringLiteral("upload ") + u.fileName);
            callValues.append(values);
            if (onUpload)
                onUpload();
            if (holdUploads)
                return std::nullopt;
            if (failUploads.contains(static_cast<int>(uploads.size())))
                return HttpReply::RspFail(5, "Filetype was not recognised");
            return HttpReply::RspOk("\n<photoid>" + QByteArray::number(nextPhoto++) + "</photoid>\n");
        }
        const QString method = values.value("method");
        calls.append(method);
        callValues.append(values);
        const QByteArray auth = "<auth>\n<token>" + kToken.toUtf8() + "</token>\n<perms>" + perms.toUtf8() +
                                "</perms>\n<user nsid=\"1@N01\" username=\"ann.lens\" fullname=\"Ann Lens\" />\n</auth>";
        if (method == "flickr.auth.getFrob")
            return HttpReply::RspOk("\n<frob>FROB-1</frob>\n");
        if (method == "flickr.auth.getToken")
            return values.value("frob") == "FROB-1" ? HttpReply::RspOk(auth) : HttpReply::RspFail(108, "Invalid frob");
        if (method == "flickr.auth.checkToken") {
            if (!tokenValid || values.value("auth_token") != kToken)
                return HttpReply::RspFail(98, "Invalid auth token");
            return HttpReply::RspOk(auth);
        }
        if (method == "flickr.photosets.getList")
            return HttpReply::RspOk(setsXml);
        if (method == "flickr.groups.pools.getGroups") {
            QByteArray groups = "\n<groups>\n<group nsid=\"999@N01\" name=\"Other\" />\n";
            if (member)
                groups += "<group nsid=\"" + kGroup.toUtf8() + "\" name=\"Lumivane\" />\n";
            return HttpReply::RspOk(groups + "</groups>\n");
        }
        if (method == "flickr.photosets.create")
            return HttpReply::RspOk("\n<photoset id=\"SET9\" url=\"http://example/set\" />\n");
        if (method == "flickr.photosets.addPhoto" || method == "flickr.groups.pools.add")
            return HttpReply::RspOk("");
        return HttpReply::RspFail(112, "Method not found");
    }

    int Count(const QString& method) const { return static_cast<int>(calls.count(method)); }
    QList<QMap<QString, QString>> ValuesOf(const QString& method) const
    {
        QList<QMap<QString, QString>> found;
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i] == method)
                found.append(callValues[i]);
        return found;
    }
};

// Answers each message from a script (OK, Yes, ... in order; OK once it runs out) and records it.
class ScriptedPresenter : public IMessagePresenter
{
public:
    struct Shown
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    std::deque<QMessageBox::StandardButton> answers;
    QList<Shown> shown;
    std::function<void(const Shown&)> onShow;

    QMessageBox::StandardButton Show(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) override
    {
        shown.append({icon, title, text, buttons});
        if (onShow)
            onShow(shown.last());
        if (answers.empty())
            return QMessageBox::Ok;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A photograph of one colour, w × h, written as a JPEG at path.
inline bool WritePhoto(const QString& path, QColor colour, int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image.save(path, "JPEG", 95);
}

} // namespace flickrtest
