// The Flickr upload dialog on the offscreen platform, against a Flickr service played by a
// server on 127.0.0.1; the browser is a URL-handler spy and message boxes answer from a script.
#include "FlickrTestSupport.h"

#include "UrlSpy.h"
#include "WaitFor.h"
#include "support/EnvironmentGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace batchtest;
using namespace flickrtest;

namespace {

// Each test gets a fresh temporary folder, a loopback server answered by the fixture's FakeFlickr,
// a file token store and a scripted presenter; services() binds them to the dialog.
class ToFlickrDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are cleared in both SetUp and TearDown, so a user, set, tags or token stored by
        // one test never reaches the next.
        QSettings().clear();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(server.Listen());
        // The handler forwards every request to the fixture's service, so tests steer the replies
        // through its fields (member, tokenValid, holdUploads, failUploads). A test may also
        // replace the handler to wrap the service or bypass it.
        server.SetHandler([this](const HttpRequest& r) { return service.Handle(r); });
        // The token file sits in config subfolders of the temporary folder that do not exist yet;
        // the store's Write creates them.
        store = std::make_shared<FileTokenStore>(m_dir.path() + QStringLiteral("/config/Tesselwick/flickr-token"));
        presenter = std::make_shared<ScriptedPresenter>();
    }
    void TearDown() override { QSettings().clear(); }

    // Points the dialog's addresses at the loopback server's base URL. A renderer set by the test
    // is used as given; otherwise each call makes a new FlickrUploadRenderer over env's adapter.
    ToFlickrDialog::Services services() const
    {
        ToFlickrDialog::Services s;
        s.apiKey = kKey;
        s.apiSecret = kSecret;
        s.groupId = kGroup;
        s.addresses = lumi::online::FlickrAddresses::ForServer(server.BaseUrl());
        s.tokenStore = store;
        s.presenter = presenter;
        s.adapter = env.adapter.get();
        s.renderer = renderer ? renderer : std::make_shared<FlickrUploadRenderer>(s.adapter);
        return s;
    }
    std::unique_ptr<ToFlickrDialog> open(const QList<int>& ids = {})
    {
        return std::make_unique<ToFlickrDialog>(nullptr, ids, services());
    }
    // A dialog whose stored token checked out, with the set and group lists answered.
    std::unique_ptr<ToFlickrDialog> signedIn(const QList<int>& ids = {})
    {
        // Storing the token and user first makes the dialog begin by checking that token instead
        // of asking to sign in through the browser.
        store->Write(kToken);
        QSettings().setValue(QStringLiteral("Flickr/username"), QStringLiteral("ann.lens"));
        auto d = open(ids);
        // The first wait needs the upload button enabled, exactly one getGroups call and both sets
        // listed. A wait that times out is only an EXPECT, so the dialog is returned even then.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return button(*d, "uploadButton")->isEnabled() && service.Count("flickr.groups.pools.getGroups") == 1 &&
                   !service.calls.isEmpty() && d->findChild<QComboBox*>("photosetBox")->count() == 2;
        }, kSoonMs));
        // The group reply handled: one of the two group lines shows.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !d->findChild<QCheckBox*>("groupBox")->isHidden() || !d->findChild<QLabel*>("joinGroupLabel")->isHidden();
        }, kSoonMs));
        return d;
    }
    // Photographs on disk added to the fake adapter; their ids.
    QList<int> photos(const QStringList& relativePaths, const QList<QColor>& colours = {})
    {
        QList<int> ids;
        for (int i = 0; i < relativePaths.size(); ++i) {
            // Each photograph goes to src/<relative path> under the temporary folder, with nested
            // folders such as one/ made first. When fewer colours than paths are given, the rest
            // default to orange.
            const QString path = m_dir.path() + QStringLiteral("/src/") + relativePaths[i];
            QDir().mkpath(QFileInfo(path).absolutePath());
            EXPECT_TRUE(WritePhoto(path, colours.value(i, QColor(200, 120, 40))));
            // The ids are the ones the fake adapter hands out, in the order the paths were given.
            ids.append(env.Fake().Add(path));
        }
        return ids;
    }
    static QPushButton* button(ToFlickrDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }
    static QProgressBar* bar(ToFlickrDialog& d) { return d.findChild<QProgressBar*>("progressBar"); }
    // The end of a run is recognised by the Cancel button's text having become Close.
    static bool done(ToFlickrDialog& d) { return button(d, "cancelButton")->text() == QStringLiteral("Close"); }

    QTemporaryDir m_dir;
    LoopbackServer server;
    FakeFlickr service;
    std::shared_ptr<FileTokenStore> store;
    std::shared_ptr<ScriptedPresenter> presenter;
    BatchEnvironment env;
    RecordingAnalytics analytics;
    // The spy takes every http and https open while the fixture lives, so the sign-in and join
    // links are recorded instead of reaching a browser.
    UrlSpy browser;
    std::shared_ptr<IUploadRenderer> renderer; // the window's over env when null
};

// --- sign-in ------------------------------------------------------------------------------------

TEST_F(ToFlickrDialogTest, FirstUseSignsInThroughTheBrowserAndEndsReady)
{
    presenter->answers = {QMessageBox::Ok, QMessageBox::Ok}; // the first question, the browser box
    auto d = open();
    ASSERT_EQ(presenter->shown.size(), 1) << "asked before the dialog shows";
    EXPECT_EQ(presenter->shown[0].title, QStringLiteral("Authorize for Flickr Access"));
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("You need to authorize this product on Flickr so it can upload "
                                                       "your photos.\nPress OK to launch the authorization or Cancel to go back."));
    EXPECT_EQ(presenter->shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);

    LUMI_ASSERT_SOON(button(*d, "uploadButton")->isEnabled());
    // Sign-in order: a frob, a token for it, then a check of that token. FakeFlickr grants a token
    // only for FROB-1.
    EXPECT_EQ(service.calls.mid(0, 3), QStringList({"flickr.auth.getFrob", "flickr.auth.getToken", "flickr.auth.checkToken"}));
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl auth = browser.opened[0];
    EXPECT_EQ(auth.path(), QStringLiteral("/services/auth/"));
    // The browser receives the service's auth page carrying write permission, the frob and a
    // signature, in that order within the query.
    EXPECT_TRUE(auth.query().contains(QStringLiteral("perms=write&frob=FROB-1&api_sig="))) << auth.query().toStdString();
    EXPECT_EQ(presenter->shown[1].text, QStringLiteral("Press Ok button when you have completed authorization through web browser"));

    // The token lives only in the store; settings get the user name but no Flickr/token key.
    EXPECT_EQ(store->Read(), kToken);
    EXPECT_EQ(QSettings().value("Flickr/username").toString(), QStringLiteral("ann.lens"));
    EXPECT_FALSE(QSettings().contains("Flickr/token"));
    EXPECT_EQ(d->findChild<QLabel*>("userLabel")->text(), QStringLiteral("ann.lens"));
    EXPECT_TRUE(button(*d, "uploadButton")->isDefault());

    auto* sets = d->findChild<QComboBox*>("photosetBox");
    LUMI_ASSERT_SOON(sets->count() == 2);
    EXPECT_EQ(sets->itemText(0), QStringLiteral("Summer"));
    EXPECT_EQ(sets->itemData(1).toString(), QStringLiteral("22"));
    LUMI_EXPECT_SOON(!d->findChild<QCheckBox*>("groupBox")->isHidden());
    EXPECT_TRUE(d->findChild<QLabel*>("joinGroupLabel")->isHidden());
    // allSigned stays true only while every request so far carried a valid signature and the
    // expected api_key.
    EXPECT_TRUE(service.allSigned);
}

TEST_F(ToFlickrDialogTest, CancelAtTheFirstQuestionSendsNothing)
{
    // With no stored token, the first question comes while the dialog is built; Cancel makes exec
    // return Rejected at once. The 50 ms wait lets any queued request reach the server before
    // checking that none did.
    presenter->answers = {QMessageBox::Cancel};
    auto d = open();
    EXPECT_EQ(d->exec(), QDialog::Rejected);
    QTest::qWait(50);
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ToFlickrDialogTest, ARevokedTokenAsksAgainAndYesForgetsTokenAndUser)
{
    // With tokenValid false, checkToken fails with code 98. The dialog asks whether to try again;
    // Yes clears the store and the user name and starts a new frob, and Cancel then leaves the
    // browser box.
    store->Write(kToken);
    QSettings().setValue(QStringLiteral("Flickr/username"), QStringLiteral("ann.lens"));
    service.tokenValid = false;
    presenter->answers = {QMessageBox::Yes, QMessageBox::Cancel}; // try again; then leave the browser box
    auto d = open();
    LUMI_ASSERT_SOON(service.Count("flickr.auth.getFrob") == 1);
    ASSERT_GE(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].title, QStringLiteral("Lumivane 5"));
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Failed to authenticate with Flickr.\n\n Message From Flickr: "
                                                       "Invalid auth token\nDo you want to try again?"));
    EXPECT_EQ(presenter->shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(store->Read().isEmpty());
    EXPECT_FALSE(QSettings().contains("Flickr/username"));
    EXPECT_FALSE(service.callValues.last().contains("auth_token")) << "the frob request carries no old token";
}

TEST_F(ToFlickrDialogTest, APermissionWithoutWriteFailsAndNoClosesTheDialog)
{
    store->Write(kToken);
    // A token with read permission passes checkToken but is refused for lacking write. No rejects
    // the dialog and leaves the token stored.
    service.perms = QStringLiteral("read");
    presenter->answers = {QMessageBox::No};
    auto d = open();
    QSignalSpy rejected(d.get(), &QDialog::rejected);
    LUMI_ASSERT_SOON(rejected.count() == 1);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("Message From Flickr: Not authorized to write.\n")));
    EXPECT_FALSE(button(*d, "uploadButton")->isEnabled());
    EXPECT_EQ(store->Read(), kToken) << "No keeps the token";
}

TEST_F(ToFlickrDialogTest, AnUnconfirmedBrowserBoxLeavesTheDialogIdle)
{
    // Ok starts the browser flow and Cancel at the confirmation box stops it after getFrob: no
    // token request and no rejection follow.
    presenter->answers = {QMessageBox::Ok, QMessageBox::Cancel};
    auto d = open();
    QSignalSpy rejected(d.get(), &QDialog::rejected);
    LUMI_ASSERT_SOON(presenter->shown.size() == 2);
    // The 100 ms pause gives any call made after the box time to be recorded.
    QTest::qWait(100);
    EXPECT_EQ(service.calls, QStringList({"flickr.auth.getFrob"}));
    EXPECT_FALSE(button(*d, "uploadButton")->isEnabled());
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_TRUE(store->Read().isEmpty());

    // "Change" starts again.
    presenter->answers = {QMessageBox::Ok};
    // Change restarts sign-in. The presenter has one Ok queued and answers Ok once its queue is
    // empty, so both boxes are confirmed.
    button(*d, "changeButton")->click();
    LUMI_EXPECT_SOON(button(*d, "uploadButton")->isEnabled());
}

TEST_F(ToFlickrDialogTest, FrobAndTokenErrorsEndTheDialogAfterAnErrorBox)
{
    // Every request fails with code 105, so getFrob already fails. The second box is the error
    // box, after which the dialog rejects.
    server.SetHandler([](const HttpRequest&) { return std::optional<HttpReply>(HttpReply::RspFail(105, "Service currently unavailable")); });
    presenter->answers = {QMessageBox::Ok, QMessageBox::Ok};
    auto d = open();
    QSignalSpy rejected(d.get(), &QDialog::rejected);
    LUMI_ASSERT_SOON(rejected.count() == 1);
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[1].icon, QMessageBox::Critical);
    EXPECT_EQ(presenter->shown[1].title, QStringLiteral("Error in Flickr Upload"));
    // The dialog's text has 66 blanks between its two sentences.
    EXPECT_EQ(presenter->shown[1].text, QStringLiteral("There has been an error connecting to the Flickr servers.") +
                                            QString(66, QLatin1Char(' ')) +
                                            QStringLiteral("Error from Flickr : Service currently unavailable.\n Please try "
                                                           "again and contact support if the problem persists.\n"));
}

TEST_F(ToFlickrDialogTest, TheStoredSetTitleSelectsOnlyAnExactMatch)
{
    // Each case stores a set title, signs in afresh and checks the selection. -1 means no list
    // item is chosen while the stored text stays in the editable box; the lowercase "winter" does
    // not select "Winter".
    struct Case
    {
        const char* stored;
        int index;
    };
    for (const Case& c : {Case{"Winter", 1}, Case{"winter", -1}, Case{"New trip", -1}}) {
        QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString::fromUtf8(c.stored));
        // The service outlives every dialog in the loop. Clearing its calls keeps signedIn's
        // requirement of exactly one getGroups call true in each round.
        service.calls.clear();
        auto d = signedIn();
        auto* sets = d->findChild<QComboBox*>("photosetBox");
        EXPECT_EQ(sets->currentIndex(), c.index) << c.stored;
        EXPECT_EQ(sets->currentText(), QString::fromUtf8(c.stored));
    }
    // Titles and ids of different counts add no items.
    service.setsXml = "<photosets><photoset id=\"1\"><title>Glued</title></photoset>"
                      "<photoset id=\"2\">\n<title>Fine</title></photoset></photosets>";
    // The stored title lets the wait below tell when the list reply has been handled.
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Fine"));
    store->Write(kToken);
    // Uses open rather than signedIn, because signedIn waits for two list items and this reply
    // gives none.
    auto d = open();
    // The stored title is put back once the list reply is handled; only then is the count final.
    LUMI_ASSERT_SOON(d->findChild<QComboBox*>("photosetBox")->currentText() == QStringLiteral("Fine"));
    EXPECT_GE(service.Count("flickr.photosets.getList"), 1);
    EXPECT_EQ(d->findChild<QComboBox*>("photosetBox")->count(), 0);
}

TEST_F(ToFlickrDialogTest, JoiningTheGroupIsNoticedByPolling)
{
    // As a non-member, the join label shows a link to the group's page and the group checkbox
    // stays hidden.
    service.member = false;
    auto d = signedIn();
    auto* join = d->findChild<QLabel*>("joinGroupLabel");
    EXPECT_FALSE(join->isHidden());
    EXPECT_TRUE(d->findChild<QCheckBox*>("groupBox")->isHidden());
    EXPECT_TRUE(join->text().contains(QStringLiteral("/groups/%1/").arg(kGroup)));

    // The service turns member before the link is activated. Activating opens the link through the
    // browser spy and sets off the repeated getGroups calls.
    service.member = true;
    emit join->linkActivated(server.BaseUrl().toString() + QStringLiteral("/groups/%1/").arg(kGroup));
    ASSERT_EQ(browser.opened.size(), 1);
    LUMI_ASSERT_SOON(service.Count("flickr.groups.pools.getGroups") == 2);
    LUMI_ASSERT_SOON(!d->findChild<QCheckBox*>("groupBox")->isHidden());
    EXPECT_TRUE(join->isHidden());
    // After membership is found, 2.5 s without another getGroups call shows the repeats have
    // stopped.
    QTest::qWait(2500);
    EXPECT_EQ(service.Count("flickr.groups.pools.getGroups"), 2) << "found: the polling stops";
}

TEST_F(ToFlickrDialogTest, WithoutKeyAndSecretTheDialogOnlyCloses)
{
    ToFlickrDialog::Services s = services();
    // A blank secret leaves the dialog unconfigured: a single Close button, no sign-in box and no
    // request.
    s.apiSecret.clear();
    ToFlickrDialog d(nullptr, {}, s);
    EXPECT_FALSE(d.IsConfigured());
    EXPECT_EQ(d.findChild<QLabel*>("notConfiguredLabel")->text(),
              QStringLiteral("Flickr uploads are not configured for this installation."));
    EXPECT_EQ(d.findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(button(d, "cancelButton")->text(), QStringLiteral("Close"));
    EXPECT_TRUE(presenter->shown.isEmpty());
    // The click is queued so it runs inside exec's event loop; a direct click before exec would
    // leave exec waiting with nothing to end it.
    QTimer::singleShot(0, button(d, "cancelButton"), &QPushButton::click);
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    QTest::qWait(50);
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ToFlickrDialogTest, FormTextsSizesAndSettings)
{
    // Stored Public, Family and tags values prefill the form.
    QSettings().setValue(QStringLiteral("Flickr/Public"), false);
    QSettings().setValue(QStringLiteral("Flickr/Family"), true);
    QSettings().setValue(QStringLiteral("Flickr/tags"), QStringLiteral("holiday"));
    auto d = signedIn();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Lumivane: Upload to Flickr"));
    auto* sizes = d->findChild<QComboBox*>("sizeBox");
    ASSERT_EQ(sizes->count(), 4);
    // The default is index 2, Medium at 640. Original reports -1 as its length.
    EXPECT_EQ(sizes->currentIndex(), 2);
    EXPECT_EQ(d->GetOutputLength(), 640);
    const QList<QPair<QString, int>> expected = {{"Original", -1}, {"Large (1600 pixels long)", 1600},
                                                 {"Medium (640 pixels long)", 640}, {"Small (320 pixels long)", 320}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sizes->itemText(i), expected[i].first);
        sizes->setCurrentIndex(i);
        EXPECT_EQ(d->GetOutputLength(), expected[i].second);
    }
    EXPECT_FALSE(d->findChild<QCheckBox*>("publicBox")->isChecked());
    EXPECT_TRUE(d->findChild<QCheckBox*>("familyBox")->isChecked());
    EXPECT_EQ(d->findChild<QLineEdit*>("tagsEdit")->text(), QStringLiteral("holiday"));
    EXPECT_EQ(d->findChild<QCheckBox*>("autoTagBox")->toolTip(), QStringLiteral("Tag your pictures with \"Lumivane\""));
    EXPECT_EQ(d->findChild<QCheckBox*>("groupBox")->text(), QStringLiteral("Add to Lumivane group pool"));
    // Friends, the size left by the loop (index 3, Small) and the typed set title are saved when
    // d.reset() destroys the dialog.
    d->findChild<QCheckBox*>("friendsBox")->setChecked(true);
    d->findChild<QComboBox*>("photosetBox")->setEditText(QStringLiteral("Autumn"));
    d.reset();
    QSettings s;
    EXPECT_TRUE(s.value("Flickr/Friends").toBool());
    EXPECT_EQ(s.value("Flickr/resizeIndex").toInt(), 3);
    EXPECT_EQ(s.value("Flickr/Photoset").toString(), QStringLiteral("Autumn"));
    EXPECT_FALSE(s.contains("Flickr/token"));
}

TEST_F(ToFlickrDialogTest, CloseEscapeAndCancelAllCancel)
{
    auto d = signedIn();
    d->show();
    QSignalSpy rejected(d.get(), &QDialog::rejected);
    // Escape rejects once. After the dialog is shown again, close() rejects a second time and
    // hides it.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    d->show();
    d->close();
    EXPECT_EQ(rejected.count(), 2);
    EXPECT_FALSE(d->isVisible());
}

// --- the run ------------------------------------------------------------------------------------

TEST_F(ToFlickrDialogTest, ThreeImagesIntoAnExistingSetAndTheGroupPool)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg", "c.jpg"});
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Summer"));
    auto d = signedIn(ids);
    d->findChild<QLineEdit*>("tagsEdit")->setText(QStringLiteral("beach"));
    QList<int> maxima;
    QStringList formats;
    // Runs as each upload reaches the service, recording the bar's maximum and format at that
    // moment.
    service.onUpload = [&] {
        maxima.append(bar(*d)->maximum());
        formats.append(bar(*d)->format());
    };
    service.calls.clear();
    service.callValues.clear();
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));

    // While uploading, the bar runs to 600 for three images, 200 per image. Afterwards it is
    // rescaled to 6, one step per set or pool call (3 addPhoto plus 3 pools.add), and it ends full
    // showing Done.
    EXPECT_EQ(maxima, QList<int>({600, 600, 600}));
    EXPECT_EQ(formats, QStringList({"Uploading : %p%", "Uploading : %p%", "Uploading : %p%"}));
    // The set and the pool take the photos side by side, one request each at a time: how their
    // requests interleave is the network's, not the dialog's.
    EXPECT_EQ(service.calls.mid(0, 3), QStringList({"upload a.jpg", "upload b.jpg", "upload c.jpg"}));
    // Nine calls: three uploads, three addPhoto and three pools.add.
    EXPECT_EQ(service.calls.size(), 9);
    EXPECT_EQ(bar(*d)->maximum(), 6);
    EXPECT_EQ(bar(*d)->value(), 6);
    EXPECT_EQ(bar(*d)->format(), QStringLiteral("Done"));
    QStringList added;
    for (const auto& v : service.ValuesOf("flickr.photosets.addPhoto")) {
        EXPECT_EQ(v.value("photoset_id"), QStringLiteral("11"));
        added << v.value("photo_id");
    }
    // Photo ids come from FakeFlickr's counter, which starts at 100, in upload order.
    EXPECT_EQ(added, QStringList({"100", "101", "102"}));
    QStringList pooled;
    for (const auto& v : service.ValuesOf("flickr.groups.pools.add")) {
        EXPECT_EQ(v.value("group_id"), kGroup);
        pooled << v.value("photo_id");
    }
    EXPECT_EQ(pooled, QStringList({"100", "101", "102"}));
    for (const FakeFlickr::Upload& u : service.uploads) {
        // The typed tags are followed by a blank and the quoted auto tag. With settings cleared,
        // only is_public is set.
        EXPECT_EQ(u.values.value("tags"), QStringLiteral("beach \"Lumivane\""));
        EXPECT_EQ(u.values.value("is_public"), QStringLiteral("1"));
        EXPECT_EQ(u.values.value("is_family"), QStringLiteral("0"));
        EXPECT_EQ(u.values.value("is_friend"), QStringLiteral("0"));
        EXPECT_TRUE(u.data.startsWith("\xff\xd8")) << "a JPEG";
    }
    EXPECT_TRUE(service.allSigned);
    EXPECT_FALSE(d->findChild<QLabel*>("doneLinkLabel")->isHidden());
    // After a successful run the run folder is cleared and no upload error was collected.
    EXPECT_TRUE(d->RunFolder().isEmpty());
    EXPECT_TRUE(d->UploadErrors().isEmpty());

    QSignalSpy accepted(d.get(), &QDialog::accepted);
    // Once the run is done, the Close button accepts the dialog rather than rejecting it.
    button(*d, "cancelButton")->click();
    EXPECT_EQ(accepted.count(), 1) << "\"Close\" accepts";
}

TEST_F(ToFlickrDialogTest, ANewSetIsCreatedWithTheFirstPhotoAsPrimary)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg", "c.jpg"});
    // A new title padded with blanks, and not a member, so no pool calls are made.
    service.member = false;
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("  Road trip "));
    auto d = signedIn(ids);
    QList<int> organizingMaxima;
    service.calls.clear();
    service.callValues.clear();
    // The wrapping handler records the bar's maximum when the create request arrives, then answers
    // through the service as before.
    server.SetHandler([&](const HttpRequest& r) {
        if (r.path == "/services/rest/" && r.Values().value("method") == "flickr.photosets.create")
            organizingMaxima.append(bar(*d)->maximum());
        return service.Handle(r);
    });
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));
    // Set work starts only after all uploads. The first photo, 100, becomes the set's primary
    // through create, so only the other two need addPhoto.
    EXPECT_EQ(service.calls, QStringList({"upload a.jpg", "upload b.jpg", "upload c.jpg", "flickr.photosets.create",
                                          "flickr.photosets.addPhoto", "flickr.photosets.addPhoto"}));
    const auto create = service.ValuesOf("flickr.photosets.create").value(0);
    EXPECT_EQ(create.value("title"), QStringLiteral("Road trip")) << "trimmed";
    EXPECT_EQ(create.value("primary_photo_id"), QStringLiteral("100"));
    for (const auto& v : service.ValuesOf("flickr.photosets.addPhoto"))
        EXPECT_EQ(v.value("photoset_id"), QStringLiteral("SET9"));
    // The organising bar counts 3 steps (create plus two addPhoto), and the create reply counts as
    // one of them.
    EXPECT_EQ(organizingMaxima, QList<int>({3}));
    EXPECT_EQ(bar(*d)->value(), 3) << "the create reply counts one";
}

TEST_F(ToFlickrDialogTest, AnEmptyTitleAndANonMemberMeanNoSetAndNoPoolCalls)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg"});
    service.member = false;
    // An empty title means no set. AddToOurGroup is ignored for a non-member. The bar ends at 400,
    // two images at 200 each.
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString());
    QSettings().setValue(QStringLiteral("Flickr/AddToOurGroup"), true);
    auto d = signedIn(ids);
    d->findChild<QCheckBox*>("autoTagBox")->setChecked(true);
    service.calls.clear();
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));
    EXPECT_EQ(service.calls, QStringList({"upload a.jpg", "upload b.jpg"}));
    EXPECT_EQ(bar(*d)->value(), 400);
    EXPECT_EQ(service.uploads.value(0).values.value("tags"), QStringLiteral(" \"Lumivane\"")) << "an empty field begins with the blank";
}

TEST_F(ToFlickrDialogTest, AFailedUploadLetsTheOthersGoOnAndIsShownAtClose)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg", "c.jpg"});
    // The second upload fails with code 5. The first and third still go to the set and the pool,
    // giving two addPhoto and two pools.add.
    service.failUploads = {2};
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Winter"));
    auto d = signedIn(ids);
    service.calls.clear();
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));
    EXPECT_EQ(service.Count("flickr.photosets.addPhoto"), 2);
    EXPECT_EQ(service.Count("flickr.groups.pools.add"), 2);
    EXPECT_EQ(d->UploadErrors(), QStringLiteral("Failed to upload photo b.jpg. Filetype was not recognised\n"));
    // Clearing the shown list before destroying the dialog isolates the error box that the
    // destructor raises.
    presenter->shown.clear();
    d.reset();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].title, QStringLiteral("Lumivane: Upload Errors"));
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Failed to upload photo b.jpg. Filetype was not recognised\n"));
}

// A render that fails uploads nothing in its place, still counts, and keeps its error line.
TEST_F(ToFlickrDialogTest, AnUnreadableImageIsCountedWithoutAnUpload)
{
    // Text saved as broken.jpg is inserted between a.jpg and c.jpg. Its render fails and nothing
    // is uploaded in its place, but it still counts 200, so three ids end at 600.
    QList<int> ids = photos({"a.jpg", "c.jpg"});
    const QString broken = m_dir.path() + QStringLiteral("/src/broken.jpg");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a jpeg");
    f.close();
    ids.insert(1, env.Fake().Add(broken));
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString());
    service.member = false;
    auto d = signedIn(ids);
    service.calls.clear();
    // The base shows its collected errors in a modal box at the batch's end: close it.
    QTimer closer;
    // Every 20 ms, clicks the OKButton of any active modal widget, so the box cannot block the
    // run's end.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            if (auto* ok = w->findChild<QPushButton*>("OKButton"))
                ok->click();
    });
    closer.start(20);
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));
    EXPECT_EQ(service.calls, QStringList({"upload a.jpg", "upload c.jpg"}));
    EXPECT_EQ(bar(*d)->value(), 600);
}

TEST_F(ToFlickrDialogTest, TwoSourcesWithTheSameNameEachUploadTheirOwnPixels)
{
    // Two sources share the name x.jpg in different folders, one red and one blue. Size index 0
    // (Original) keeps their 64×48.
    const QList<int> ids = photos({"one/x.jpg", "two/x.jpg"}, {QColor(250, 10, 10), QColor(10, 10, 250)});
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString());
    service.member = false;
    auto d = signedIn(ids);
    d->findChild<QComboBox*>("sizeBox")->setCurrentIndex(0);
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));
    ASSERT_EQ(service.uploads.size(), 2);
    // The toy render inverts: red becomes cyan, blue becomes yellow (JPEG tolerance).
    const QList<QColor> expected = {QColor(5, 245, 245), QColor(245, 245, 5)};
    // The middle pixel must lie within 12 per channel of the inverted colour, showing that each
    // upload carries its own source's pixels.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(service.uploads[i].fileName, QStringLiteral("x.jpg"));
        const QImage image = QImage::fromData(service.uploads[i].data, "JPEG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(64, 48));
        const QColor c = image.pixelColor(32, 24);
        EXPECT_NEAR(c.red(), expected[i].red(), 12) << i;
        EXPECT_NEAR(c.green(), expected[i].green(), 12) << i;
        EXPECT_NEAR(c.blue(), expected[i].blue(), 12) << i;
    }
}

TEST_F(ToFlickrDialogTest, TheRunFolderIsPrivateAndGoneAfterwards)
{
    // onUpload reads the run folder while it still exists. All group and other permission bits
    // must be clear, the folder is removed after the run, and the source file remains.
    const QList<int> ids = photos({"a.jpg"});
    auto d = signedIn(ids);
    QString folder;
    QFile::Permissions permissions;
    service.onUpload = [&] {
        folder = d->RunFolder();
        permissions = QFileInfo(folder).permissions();
    };
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                             QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(env.Fake().GetFileName(ids[0]))) << "the source stays";
}

TEST_F(ToFlickrDialogTest, CancelWhileRenderingStopsTheRendererAndUploadsNothing)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg", "c.jpg"});
    auto window = std::make_shared<FlickrUploadRenderer>(env.adapter.get());
    // Keeping the renderer lets the test ask that same object whether it is still rendering.
    renderer = window;
    auto d = signedIn(ids);
    std::atomic<bool> posted{false};
    std::atomic<bool> cancelSeen{false};
    QObject::connect(d.get(), &QDialog::rejected, [&] { cancelSeen = true; });
    ToFlickrDialog* dialog = d.get();
    // Inside the render hook, the first call alone queues cancelUpload on the dialog. Each call
    // then holds the render for up to 5 s until the rejection is seen, so the cancel arrives while
    // the first image renders.
    env.hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int) {
        if (!posted.exchange(true))
            QMetaObject::invokeMethod(dialog, "cancelUpload", Qt::QueuedConnection);
        for (int i = 0; i < 5000 && !cancelSeen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    service.calls.clear();
    button(*d, "uploadButton")->click(); // starts the run; the cancel arrives while it renders
    LUMI_EXPECT_SOON(cancelSeen);
    LUMI_ASSERT_SOON(!window->IsRendering());
    // Once rendering has stopped, 100 ms more lets any stray upload arrive: none did, one image
    // index was rendered, and the run folder is empty.
    QTest::qWait(100);
    EXPECT_TRUE(service.calls.isEmpty());
    EXPECT_EQ(env.hooks.imageIndices.size(), 1u) << "the renderer stopped after the first image";
    EXPECT_TRUE(d->RunFolder().isEmpty());
    // The hook captures this test's locals, so it is cleared before they go out of scope.
    env.hooks.beforeRow8 = nullptr;
}

TEST_F(ToFlickrDialogTest, LateRepliesAfterACancelChangeNothing)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg"});
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QStringLiteral("Summer"));
    // The run is let end before the cancel: the second image is written and waits behind the held
    // upload, no render writes into the folder the cancel removes, and none outlives the test.
    auto window = std::make_shared<FlickrUploadRenderer>(env.adapter.get());
    renderer = window;
    auto d = signedIn(ids);
    // Uploads are held only after signedIn, so sign-in calls are still answered; the first upload
    // then waits unanswered.
    service.holdUploads = true;
    service.calls.clear();
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(server.HeldCount() == 1 && !window->IsRendering());
    const QString folder = d->RunFolder();
    // Cancelling while the first upload is held removes the run folder at once.
    d->cancelUpload();
    EXPECT_FALSE(QFileInfo::exists(folder));
    service.holdUploads = false;
    // The spy on the dialog's QtFlickr shows when the late reply has been delivered.
    QSignalSpy replies(d->findChild<QtFlickr*>(), &QtFlickr::requestFinished);
    // AnswerHeld sends the held upload its reply with photo id 555. The dialog must neither count
    // it nor go on to upload b.jpg.
    ASSERT_TRUE(server.AnswerHeld(HttpReply::RspOk("<photoid>555</photoid>")));
    LUMI_ASSERT_SOON(replies.count() == 1); // the late reply has reached the dialog
    QTest::qWait(200); // time for an upload it wrongly started to reach the server
    EXPECT_EQ(service.calls, QStringList({"upload a.jpg"}));
    EXPECT_FALSE(done(*d));
    EXPECT_TRUE(d->UploadErrors().isEmpty());
}

// A client that records its calls ("begin 3", "length", "file 0", "written 0.jpg", "not read")
// and whether any came off the GUI thread; it names each output <folder>/<position>.jpg.
class RecordingClient : public IUploadRenderClient
{
public:
    explicit RecordingClient(QString folder) : m_folder(std::move(folder)) {}
    // Mutable so that the const overrides can record calls. offGuiThread turns true if any call
    // comes from a thread other than the application's.
    mutable QStringList calls;
    mutable bool offGuiThread = false;
    bool cancel = false;

    void RendersBegin(const QStringList& fileNames) override { Note(QStringLiteral("begin %1").arg(fileNames.size())); }
    bool RenderCancelled() const override
    {
        offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
        return cancel;
    }
    int GetOutputLength() const override
    {
        Note(QStringLiteral("length"));
        // A length of 20 makes a 64×48 source render at 20×15, with its long side at 20.
        return 20;
    }
    QString OutputFile(const QString&, int position) override
    {
        Note(QStringLiteral("file %1").arg(position));
        // The source name is ignored: position 2 gives <folder>/2.jpg.
        return m_folder + QStringLiteral("/%1.jpg").arg(position);
    }
    void ImageNotRead() override { Note(QStringLiteral("not read")); }
    void ImageWritten(const QString& file) override { Note(QStringLiteral("written ") + QFileInfo(file).fileName()); }

private:
    void Note(const QString& call) const
    {
        offGuiThread = offGuiThread || QThread::currentThread() != qApp->thread();
        calls.append(call);
    }
    QString m_folder;
};

// The window's renderer renders off the GUI thread: RenderImages returns while the first image
// is still rendering (the render is held until it has returned), and the client hears of the run
// only on the GUI thread, in the run's order.
TEST_F(ToFlickrDialogTest, TheWindowsRendererReturnsAtOnceAndCallsTheClientOnTheGuiThread)
{
    // gone.jpg is removed after it was added, so the second image cannot be read.
    const QList<int> ids = photos({"a.jpg", "gone.jpg", "c.jpg"});
    ASSERT_TRUE(QFile::remove(m_dir.path() + QStringLiteral("/src/gone.jpg")));
    const QString out = m_dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    std::atomic<bool> returned{false};
    std::atomic<bool> heldUntilReturn{true};
    std::atomic<bool> renderedOnGuiThread{false};
    const QThread* gui = QThread::currentThread();
    // Records whether the render ran on the GUI thread and holds it for up to 5 s until
    // RenderImages has returned. Had the hold run out, heldUntilReturn would be false, showing
    // that RenderImages waited for the render.
    env.hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int) {
        if (QThread::currentThread() == gui)
            renderedOnGuiThread = true;
        for (int i = 0; i < 5000 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned)
            heldUntilReturn = false;
    };
    // The missing file's error line shows in a modal box at the run's end: close it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            if (auto* ok = w->findChild<QPushButton*>("OKButton"))
                ok->click();
    });
    closer.start(20);
    FlickrUploadRenderer window(env.adapter.get());
    RecordingClient client(out);
    // Right after return the renderer is still busy and the client has heard only "begin 3"; the
    // later calls arrive through the event loop that the waits turn.
    window.RenderImages(ids, client);
    returned = true;
    EXPECT_TRUE(window.IsRendering());
    EXPECT_EQ(client.calls, QStringList({"begin 3"}));
    LUMI_ASSERT_SOON(!window.IsRendering());
    env.hooks.beforeRow8 = nullptr;

    EXPECT_TRUE(heldUntilReturn) << "RenderImages waited for the render";
    EXPECT_FALSE(renderedOnGuiThread);
    EXPECT_FALSE(client.offGuiThread);
    // Each readable image brings length, file and written. The missing source brings length, then
    // not read, and no file.
    EXPECT_EQ(client.calls, QStringList({"begin 3", "length", "file 0", "written 0.jpg", "not read", "length", "file 2",
                                         "written 2.jpg"}));
    // The written file is the 64×48 source scaled to a long side of 20.
    EXPECT_EQ(QImage(out + QStringLiteral("/2.jpg")).size(), QSize(20, 15));
}

// A renderer that goes while its run renders (the dialog closed) does not wait for it: the run is
// cancelled, ends by itself and neither calls the client again nor writes a file.
TEST_F(ToFlickrDialogTest, ARendererDestroyedDuringItsRunLeavesItToEndAlone)
{
    const QList<int> ids = photos({"a.jpg", "b.jpg"});
    const QString out = m_dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    std::atomic<bool> rendering{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> heldUntilDestroyed{true};
    // The render is held until the renderer has gone, for as long as the test's thread may take on
    // a loaded machine to see it render and destroy the renderer: only a destructor that waits for
    // the render lets the hold run out.
    env.hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int) {
        rendering = true;
        for (int i = 0; i < kSoonMs && !destroyed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!destroyed)
            heldUntilDestroyed = false;
    };
    RecordingClient client(out);
    auto window = std::make_unique<FlickrUploadRenderer>(env.adapter.get());
    window->RenderImages(ids, client);
    LUMI_ASSERT_SOON(rendering);
    // destroyed is set only after reset returns, so a destructor that waited for the render would
    // keep the hook looping until its limit.
    window.reset();
    destroyed = true;
    // The FinalRender/Result= analytics event marks the end of the run. The 100 ms after it give
    // any late client call or file write time to show.
    LUMI_ASSERT_SOON(!analytics.events.filter(QStringLiteral("FinalRender/Result=")).isEmpty());
    QTest::qWait(100);
    env.hooks.beforeRow8 = nullptr;

    EXPECT_TRUE(heldUntilDestroyed) << "the renderer's destructor waited for the render";
    // Only the first image's length was asked; no file was named, and nothing was written.
    EXPECT_EQ(client.calls, QStringList({"begin 2", "length"}));
    EXPECT_EQ(env.hooks.imageIndices.size(), 1u) << "the run stopped after the first image";
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// A renderer of its own in place of the window's: the dialog names the files, uploads what was
// written and counts what was not read or not written, without the batch renderer.
class ScriptedRenderer : public IUploadRenderer
{
public:
    // Sources stand for the images; the loop runs over them rather than over the ids, so each test
    // sets both lists.
    QStringList sources;  // per image; empty: the source cannot be read
    int unwritten = -1;   // the position whose render or write fails
    QList<int> images;
    QList<int> lengths;
    QStringList files;

    // Runs synchronously on the caller's thread, asking about cancellation before each image. An
    // empty source gets ImageNotRead with no file. At position unwritten the file is still
    // written, but ImageWritten is told an empty name.
    void RenderImages(const QList<int>& ids, IUploadRenderClient& client) override
    {
        images = ids;
        client.RendersBegin(sources);
        for (int i = 0; i < sources.size() && !client.RenderCancelled(); ++i) {
            lengths.append(client.GetOutputLength());
            if (sources[i].isEmpty()) {
                client.ImageNotRead();
                continue;
            }
            const QString file = client.OutputFile(sources[i], i);
            files.append(file);
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
            f.write("\xff\xd8 image " + QByteArray::number(i));
            f.close();
            client.ImageWritten(i == unwritten ? QString() : file);
        }
    }
};

TEST_F(ToFlickrDialogTest, AnyRendererServesTheRunThroughTheClientCalls)
{
    auto scripted = std::make_shared<ScriptedRenderer>();
    // Four sources: readable, unreadable, a second a.jpg from another folder, and a .tif reported
    // unwritten at position 3.
    scripted->sources = {"/pics/a.jpg", "", "/other/a.jpg", "/pics/d.tif"};
    scripted->unwritten = 3;
    renderer = scripted;
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString());
    service.member = false;
    auto d = signedIn({7, 8, 9, 10});
    // Index 3 is Small, so every length asked is 320.
    d->findChild<QComboBox*>("sizeBox")->setCurrentIndex(3);
    service.calls.clear();
    QString runFolder;
    service.onUpload = [&] { runFolder = d->RunFolder(); };
    button(*d, "uploadButton")->click();
    LUMI_ASSERT_SOON(done(*d));

    EXPECT_EQ(scripted->images, QList<int>({7, 8, 9, 10}));
    EXPECT_EQ(scripted->lengths, QList<int>({320, 320, 320, 320}));
    ASSERT_EQ(scripted->files.size(), 3);
    ASSERT_FALSE(runFolder.isEmpty());
    // Outputs are named <run folder>/<position + 1>/<source file name>, so the two a.jpg do not
    // collide and the .tif keeps its name.
    EXPECT_EQ(scripted->files, QStringList({runFolder + "/1/a.jpg", runFolder + "/3/a.jpg", runFolder + "/4/d.tif"}));
    // Only two uploads: position 1 was not read and position 3 was reported unwritten.
    EXPECT_EQ(service.calls, QStringList({"upload a.jpg", "upload a.jpg"}));
    ASSERT_EQ(service.uploads.size(), 2);
    EXPECT_EQ(service.uploads[0].data, QByteArray("\xff\xd8 image 0"));
    EXPECT_EQ(service.uploads[1].data, QByteArray("\xff\xd8 image 2"));
    // 4 images × 200 = 800. Every image counts its share even without an upload, and neither gap
    // is counted as an upload error.
    EXPECT_EQ(bar(*d)->value(), 800) << "every image counts its render and upload share";
    EXPECT_TRUE(d->UploadErrors().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(runFolder));
}

// The token travels only to the service: not into the settings file, not onto the console.
TEST_F(ToFlickrDialogTest, TheTokenIsInNoSettingsFileAndNoConsoleLine)
{
    const QList<int> ids = photos({"a.jpg"});
    // An old settings file's token moves into the store.
    QSettings().setValue(QStringLiteral("Flickr/token"), kToken);
    // Syncing writes the old key to the settings file before the dialog starts.
    QSettings().sync();

    // After a flush, file descriptor 2 is pointed at a 0600 file, so everything written to the
    // console while the dialog lives can be searched for the token; the saved descriptor is put
    // back afterwards.
    std::fflush(stderr);
    const QString log = m_dir.path() + QStringLiteral("/stderr.txt");
    const int saved = ::dup(2);
    const int file = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    {
        // Uses open rather than signedIn: the token comes from the old settings key and moves into
        // the store.
        auto d = open(ids);
        LUMI_EXPECT_SOON(button(*d, "uploadButton")->isEnabled());
        button(*d, "uploadButton")->click();
        LUMI_EXPECT_SOON(done(*d));
        // A failing call whose error text names the address.
        server.SetHandler([](const HttpRequest&) {
            HttpReply r = HttpReply::Xml("nope");
            r.status = 404;
            return std::optional<HttpReply>(r);
        });
        // Authenticate is called by name through the meta-object system. With every reply a 404,
        // it fails and shows the error box checked below.
        QMetaObject::invokeMethod(d.get(), "Authenticate");
        LUMI_EXPECT_SOON(!presenter->shown.isEmpty() && presenter->shown.last().text.contains("Failed to authenticate"));
        EXPECT_FALSE(presenter->shown.last().text.contains(kToken)) << presenter->shown.last().text.toStdString();
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    QFile captured(log);
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    EXPECT_FALSE(captured.readAll().contains(kToken.toUtf8()));
    QSettings().sync();
    EXPECT_FALSE(QSettings().contains("Flickr/token"));
    // Every file beside the settings file, in all its subfolders, is scanned for the token's
    // bytes.
    QDirIterator it(QFileInfo(QSettings().fileName()).absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(kToken.toUtf8())) << f.fileName().toStdString();
    }
    EXPECT_EQ(store->Read(), kToken);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(store->Path()).constData(), &info), 0);
    // The token store's file must be readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Plug-in mode: pixels come from the host adapter and go up as JPEG named after the document.
class PluginAdapter : public FakeAdapter
{
public:
    PluginAdapter()
    {
        // Mode 3 with a 40×30 layer that serves as both the document area and the selection box.
        mode = 3;
        layer = IntRect(0, 0, 40, 30);
    }
    IntRect GetDocumentArea() override { return layer; }
    IntRect GetSelectionBoundingBox() override { return layer; }
    TWResult ReadInputPixels(TWImageBuffer& buffer) override
    {
        // Every pixel byte of every row is set to 0x30; the check below expects the inverted red
        // within 6 of 255 - 0x30.
        for (int y = 0; y < buffer.Rect().Height(); ++y)
            std::memset(buffer.Data() + y * buffer.RowBytes(), 0x30, static_cast<size_t>(buffer.Rect().Width() * buffer.PixelBytes()));
        return TWResult_Success;
    }
};

TEST(ToFlickrDialogPlugin, TheHostsPixelsUploadAsAJpegNamedAfterTheDocument)
{
    QSettings().clear();
    LoopbackServer server;
    ASSERT_TRUE(server.Listen());
    FakeFlickr service;
    service.member = false;
    server.SetHandler([&](const HttpRequest& r) { return service.Handle(r); });
    QTemporaryDir dir;
    auto store = std::make_shared<FileTokenStore>(dir.path() + QStringLiteral("/flickr-token"));
    store->Write(kToken);
    BatchEnvironment env(std::make_unique<PluginAdapter>());
    RecordingAnalytics analytics;
    // The added name ends in .psd; the upload carries the same base name with .jpg.
    const int id = env.Fake().Add(QStringLiteral("Harbour at dusk.psd"));

    ToFlickrDialog::Services s;
    s.apiKey = kKey;
    s.apiSecret = kSecret;
    s.groupId = kGroup;
    s.addresses = lumi::online::FlickrAddresses::ForServer(server.BaseUrl());
    s.tokenStore = store;
    s.presenter = std::make_shared<ScriptedPresenter>();
    s.adapter = env.adapter.get();
    s.renderer = std::make_shared<FlickrUploadRenderer>(s.adapter);
    // No set title and not a member: the run is a single upload, then done.
    QSettings().setValue(QStringLiteral("Flickr/Photoset"), QString());
    ToFlickrDialog d(nullptr, {id}, s);
    auto* upload = d.findChild<QPushButton*>("uploadButton");
    LUMI_ASSERT_SOON(upload->isEnabled());
    upload->click();
    LUMI_ASSERT_SOON(d.findChild<QPushButton*>("cancelButton")->text() == QStringLiteral("Close"));
    ASSERT_EQ(service.uploads.size(), 1);
    EXPECT_EQ(service.uploads[0].fileName, QStringLiteral("Harbour at dusk.jpg"));
    const QImage image = QImage::fromData(service.uploads[0].data, "JPEG");
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_NEAR(image.pixelColor(20, 15).red(), 255 - 0x30, 6) << "the toy render inverts the host's pixels";
    QSettings().clear();
}

TEST(ToFlickrDialogImages, TheSelectionOrThePluginsWholeList)
{
    FakeAdapter adapter;
    adapter.Add("a.jpg");
    adapter.Add("b.jpg");
    adapter.Add("c.jpg");
    // Modes 1 and 2 upload the given selection. Mode 3 uploads every image in the adapter,
    // whatever is passed. A null adapter returns the selection.
    for (int mode : {1, 2}) {
        adapter.mode = mode;
        EXPECT_EQ(ToFlickrDialog::ImagesToUpload(&adapter, {2}), QList<int>({2})) << mode;
    }
    adapter.mode = 3;
    EXPECT_EQ(ToFlickrDialog::ImagesToUpload(&adapter, {2}), QList<int>({0, 1, 2}));
    EXPECT_EQ(ToFlickrDialog::ImagesToUpload(nullptr, {1}), QList<int>({1}));
}

// --- token store --------------------------------------------------------------------------------

TEST(FlickrTokenStore, APrivateFileOnlyAndNoKeyringWithoutASessionBus)
{
    QTemporaryDir dir;
    FileTokenStore file(dir.path() + QStringLiteral("/cfg/flickr-token"));
    // Reading before any write gives an empty token. A second Write replaces the first; the file
    // is 0600 and its new folder 0700.
    EXPECT_TRUE(file.Read().isEmpty());
    ASSERT_TRUE(file.Write(QStringLiteral("first")));
    ASSERT_TRUE(file.Write(QStringLiteral("second")));
    EXPECT_EQ(file.Read(), QStringLiteral("second"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file.Path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/cfg").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(QFile::encodeName(file.Path()).constData(), 0644);
    // Read returns empty for a file that others can read.
    EXPECT_TRUE(file.Read().isEmpty()) << "others could read it: refused";
    file.Remove();
    EXPECT_FALSE(QFileInfo::exists(file.Path()));

    // A link in the token's place is not followed.
    QFile secret(dir.path() + QStringLiteral("/elsewhere"));
    // The link points at an owner-only file with other content, and Read still returns empty.
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("stolen");
    secret.close();
    ::chmod(QFile::encodeName(secret.fileName()).constData(), 0600);
    ASSERT_TRUE(QFile::link(secret.fileName(), file.Path()));
    EXPECT_TRUE(file.Read().isEmpty());

    // No keyring answers without a session bus: the private file it is.
    EnvironmentGuard env;
    // The session-bus address names a socket path that does not exist, so ChooseTokenStore settles
    // on the file store.
    env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path().toStdString() + "/no-bus");
    const auto chosen = ChooseTokenStore();
    EXPECT_EQ(chosen->Describe(), QStringLiteral("file"));
}

} // namespace
