// Pictures of the upload dialog signed in and while uploading, written only when
// LUMI_SCREENSHOT_DIR names a folder (run under a real display server, e.g.
//   xvfb-run -a env QT_QPA_PLATFORM=xcb LUMI_SCREENSHOT_DIR=/tmp/shots online_upload_tests --gtest_filter='FlickrScreenshot*').
#include "FlickrTestSupport.h"

#include "WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace batchtest;
using namespace flickrtest;

namespace {

// Turns the event loop thirty times with a 10 ms pause between turns, about 300 ms in all, so
// queued paints and replies reach the widget before the grab. The file goes into the
// LUMI_SCREENSHOT_DIR folder under name, and a failed save is reported as a failed expectation
// rather than ending the test.
void Save(QWidget& widget, const QString& name)
{
    for (int i = 0; i < 30; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    const QString file = qEnvironmentVariable("LUMI_SCREENSHOT_DIR") + QLatin1Char('/') + name;
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

TEST(FlickrScreenshot, SignedInAndUploading)
{
    // Without the variable the test is skipped rather than failed, so ordinary runs pass over it;
    // mkpath below then creates the folder if it is absent.
    if (qEnvironmentVariable("LUMI_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "LUMI_SCREENSHOT_DIR is not set";
    QDir().mkpath(qEnvironmentVariable("LUMI_SCREENSHOT_DIR"));
    QSettings().clear();
    LoopbackServer server;
    ASSERT_TRUE(server.Listen());
    FakeFlickr service;
    // With holdUploads set, the first upload is left unanswered, which keeps the dialog in its
    // uploading state for the second picture.
    service.holdUploads = true;
    server.SetHandler([&](const HttpRequest& r) { return service.Handle(r); });
    QTemporaryDir dir;
    auto store = std::make_shared<FileTokenStore>(dir.path() + QStringLiteral("/flickr-token"));
    store->Write(kToken);
    QSettings().setValue(QStringLiteral("Flickr/username"), QStringLiteral("ann.lens"));
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Summer"));
    BatchEnvironment env;
    RecordingAnalytics analytics;
    QList<int> ids;
    // Uses the first two photographs in LUMI_PHOTOS_DIR when there are enough. Any position
    // without one gets a plain 800×600 JPEG written into the temporary folder instead; with one
    // real photograph, for example, p1.jpg is generated.
    const QStringList photos = QDir(QStringLiteral(LUMI_PHOTOS_DIR)).entryList({"*.jpg", "*.JPG"}, QDir::Files);
    for (int i = 0; i < 2; ++i) {
        QString path = photos.size() > i ? QStringLiteral(LUMI_PHOTOS_DIR) + QLatin1Char('/') + photos[i]
                                         : dir.path() + QStringLiteral("/p%1.jpg").arg(i);
        if (photos.size() <= i)
            WritePhoto(path, QColor(90, 140, 200), 800, 600);
        ids.append(env.Fake().Add(path));
    }

    ToFlickrDialog::Services s;
    s.apiKey = kKey;
    s.apiSecret = kSecret;
    s.groupId = kGroup;
    s.addresses = lumi::online::FlickrAddresses::ForServer(server.BaseUrl());
    s.tokenStore = store;
    s.presenter = std::make_shared<ScriptedPresenter>();
    s.adapter = env.adapter.get();
    s.renderer = std::make_shared<FlickrUploadRenderer>(s.adapter);
    ToFlickrDialog d(nullptr, ids, s);
    d.show();
    LUMI_ASSERT_SOON(d.findChild<QPushButton*>("uploadButton")->isEnabled() &&
                     d.findChild<QComboBox*>("photosetBox")->count() == 2);
    QTest::qWait(200);
    d.findChild<QLineEdit*>("tagsEdit")->setText(QStringLiteral("harbour evening"));
    Save(d, QStringLiteral("flickr-signed-in.png"));

    // The click is queued rather than made directly, so it runs from the event loop that the wait
    // below turns. HeldCount reaching 1 means the first upload is sitting unanswered at the
    // server.
    QTimer::singleShot(0, d.findChild<QPushButton*>("uploadButton"), &QPushButton::click);
    LUMI_ASSERT_SOON(server.HeldCount() == 1);
    Save(d, QStringLiteral("flickr-uploading.png"));
    // Cancelling ends the held run before the dialog and server are destroyed. Settings are
    // cleared again so the stored user and set do not reach other tests.
    d.cancelUpload();
    QSettings().clear();
}

} // namespace
