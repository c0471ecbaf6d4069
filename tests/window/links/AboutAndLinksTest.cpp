// The about box, help and news through a URL handler, the news button's state, the Flickr
// choice, the usage-report consent and the machine description.
#include "LinksTestSupport.h"

#include "app/AboutBox.h"
#include "filter/UIUsage.h"
#include "online/Analytics.h"
#include "online/RSSFeed.h"
#include "window/PreferencesDialog.h"
#include "window/WindowLinks.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace {

// Registered as a URL handler, it takes each URL the desktop services would open and keeps them in
// order, so no browser starts.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Gives WindowLinks a plain widget as parent and logs each pending flag in call order.
class FakeLinkHost : public WindowLinkHost
{
public:
    QWidget widget;
    QList<bool> pending;
    QWidget* LinkWindow() override { return &widget; }
    void SetExternalActionPending(bool p) override { pending << p; }
};

// Turns each call into one string, so tests can compare the exact sequence that was sent, flushes
// included.
class RecordingAnalytics : public IAnalytics
{
public:
    QStringList events;  // "category/key=value", "flush"
    void sendEvent(const QString& category, const QString& key, const QString& value) override
    {
        events << category + "/" + key + "=" + value;
    }
    void flush() override { events << "flush"; }
};

}  // namespace

TEST_F(LinksFixture, AboutBoxShowsVersionAndClosesOnLeftClickOnly)
{
    AboutBox box;
    EXPECT_EQ(box.objectName(), "AboutBox");
    EXPECT_EQ(box.versionLabel->text(), "Product Version: <b>" + AboutBox::GetVersion() + " x64 Release</b>");
    EXPECT_EQ(AboutBox::GetVersion(), "5.0.0");
    EXPECT_EQ(box.qtLabel->text(), QString("Qt Version: <b>%1</b>").arg(qVersion()));
    EXPECT_TRUE(box.creditsLabel->text().contains(":/About.png"));
    EXPECT_FALSE(box.productLogo->pixmap().isNull());

    box.show();
    // A right click leaves the box open, while a left click on a label or on the box itself
    // accepts it.
    QTest::mouseClick(box.creditsLabel, Qt::RightButton);
    EXPECT_TRUE(box.isVisible()) << "a right click does not close it";
    QTest::mouseClick(box.qtLabel, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(box.isVisible());

    // An installed credits file replaces the built-in one.
    QDir().mkpath(m_info.factoryData + "/AboutBox");
    QFile credits(m_info.factoryData + "/AboutBox/Credits.txt");
    ASSERT_TRUE(credits.open(QIODevice::WriteOnly));
    credits.write("Installed credits");
    credits.close();
    // A new box is built so that the file written just above is the one read.
    EXPECT_EQ(AboutBox().creditsLabel->text(), "Installed credits");
}

TEST_F(LinksFixture, HelpAndNewsOpenThroughTheDesktopOrWarnVerbatim)
{
    FakeLinkHost host;
    UrlRecorder recorder;
    // The slot name "open" routes every https URL to the recorder instead of the desktop.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    const int helps = _UIUsage.value("HelpInvoked");
    WindowLinks::Help(host, "https://example.invalid/manual/");
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl("https://example.invalid/manual/")});
    // The host sees pending set to true around the open and cleared after it.
    EXPECT_EQ(host.pending, (QList<bool>{true, false}));
    // Checked against the counter's earlier value, so the test does not depend on where the
    // counter started.
    EXPECT_EQ(_UIUsage.value("HelpInvoked"), helps + 1);
    // Without the handler, later opens go to the offscreen desktop, which fails and shows a
    // warning instead.
    QDesktopServices::unsetUrlHandler("https");

    // Without a handler the offscreen desktop opens nothing: the warnings.
    QStringList warnings;
    // Logs "title|text" of a message box and accepts it, so the modal call returns.
    auto answer = [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            warnings << box->windowTitle() + "|" + box->text();
            box->accept();
        }
    };
    // Armed before each call, since each call raises one modal box.
    OnNextModal(answer);
    WindowLinks::Help(host, "https://example.invalid/manual/");
    RSSFeed feed(QUrl("http://127.0.0.1:9/none.xml"));
    OnNextModal(answer);
    WindowLinks::ShowNews(host, feed, "https://example.invalid/news/");
    EXPECT_EQ(warnings, (QStringList{"Lumivane|Unable to open 'https://example.invalid/manual/'.",
                                     "Lumivane|Unable to open web browser to show messages."}));
}

TEST(NewsButton, BadgeAndCheckableFollowTheCount)
{
    QToolButton button;
    QString badge;
    // The same button is reused, so the call with zero must undo the checked and checkable state
    // set by the call with three.
    WindowLinks::ShowNewsState(&button, badge, 3, "Three new messages");
    EXPECT_EQ(badge, "3");
    EXPECT_TRUE(button.isCheckable());
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(button.toolTip(), "Three new messages");
    WindowLinks::ShowNewsState(&button, badge, 0, "");
    EXPECT_TRUE(badge.isEmpty());
    EXPECT_FALSE(button.isCheckable());
    EXPECT_FALSE(button.isChecked());
}

TEST(FlickrChoice, SelectedImagesExceptInPlugInMode)
{
    // The first argument is the launch mode: modes 1 and 2 use only the selected ids, while mode 3
    // uses every id.
    EXPECT_EQ(WindowLinks::FlickrImageIds(1, {2}, {1, 2, 3}), QList<int>{2});
    EXPECT_EQ(WindowLinks::FlickrImageIds(2, {2, 3}, {1, 2, 3}), (QList<int>{2, 3}));
    EXPECT_EQ(WindowLinks::FlickrImageIds(3, {2}, {1, 2, 3}), (QList<int>{1, 2, 3}));
}

TEST_F(LinksFixture, ConsentDialogIsFixedAndOnlyItsButtonsCloseIt)
{
    WindowLinks::ConsentDialog dialog(nullptr);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    EXPECT_EQ(dialog.acceptButton->text(), "Accept");
    EXPECT_EQ(dialog.declineButton->text(), "Decline");
    EXPECT_TRUE(dialog.text->text().contains("Would you like to participate in our Product Improvement Program?"));
    // Locales are given in order of preference and the first one with a page is used; with none,
    // the English page is used.
    EXPECT_TRUE(WindowLinks::ConsentDialog::PageText({"ja-JP", "en-US"}).contains("製品改善プログラム"));
    EXPECT_EQ(WindowLinks::ConsentDialog::PageText({"de-DE", "C"}), WindowLinks::ConsentDialog::PageText({"en-US"}))
        << "a language without a page reads the English one, never an empty question";
    dialog.show();
    // Escape must not reject the dialog, while Space on the accept button clicks it and accepts.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << "Escape is inert";
    QTest::keyClick(dialog.acceptButton, Qt::Key_Space);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Consent is a click: the question has no default button, and Return, Enter and Escape (typed
// where the question puts the focus, and on either button) leave it open with nothing stored.
TEST_F(LinksFixture, ReturnAndEscapeOnTheConsentQuestionStoreNothing)
{
    QStringList seen;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<WindowLinks::ConsentDialog*>(modal);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        const QPushButton* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        seen << QStringLiteral("focus %1").arg(focused ? focused->text() : QStringLiteral("none"));
        // Each key goes first to whatever holds focus and then to each button in turn; the decline
        // button gets Return and Escape only.
        const QList<QPair<QWidget*, int>> keys = {
            {QApplication::focusWidget(), Qt::Key_Return}, {QApplication::focusWidget(), Qt::Key_Enter},
            {QApplication::focusWidget(), Qt::Key_Escape}, {dialog->acceptButton, Qt::Key_Return},
            {dialog->acceptButton, Qt::Key_Enter},         {dialog->acceptButton, Qt::Key_Escape},
            {dialog->declineButton, Qt::Key_Return},       {dialog->declineButton, Qt::Key_Escape}};
        for (const auto& [target, key] : keys) {
            // Focus is moved only when the target lacks it, and the wait lets the change take
            // effect before the key is sent.
            if (target != QApplication::focusWidget()) {
                target->setFocus();
                QTest::qWaitFor([target = target] { return target->hasFocus(); });
            }
            QTest::keyClick(target, Qt::Key(key));
            // Any close caused by a key is logged, so an expected list holding only the focus
            // entry shows that no key closed the dialog and that no button was default.
            if (!dialog->isVisible())
                seen << QStringLiteral("closed by key %1 on %2").arg(key).arg(target->metaObject()->className());
        }
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->isDefault())
                seen << QStringLiteral("default %1").arg(button->text());
        EXPECT_FALSE(QSettings().contains(QStringLiteral("FilterDialog/AnalyticsEnabled")))
            << "nothing is stored while the question is open";
        // Declines if the dialog is still open, so the request returns and stores false.
        if (dialog->isVisible())
            dialog->declineButton->click();
    });
    // Blocks in the dialog's modal loop until the callback above closes it.
    WindowLinks::RequestPermissionForAnalytics(nullptr, {});
    EXPECT_EQ(seen, QStringList{QStringLiteral("focus Decline")});
    EXPECT_EQ(QSettings().value(QStringLiteral("FilterDialog/AnalyticsEnabled")), QVariant(false));
}

TEST_F(LinksFixture, DecliningStoresFalseDeletesReportsAndIsNotAskedAgain)
{
    Analytics::Instance();  // the collector exists before the question, as in the application
    OnNextModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<WindowLinks::ConsentDialog*>(modal))
            dialog->declineButton->click();
    });
    // The callback runs only when the stored answer is true; after declining it stays at zero.
    int scheduled = 0;
    WindowLinks::RequestPermissionForAnalytics(nullptr, [&] { ++scheduled; });
    EXPECT_EQ(QSettings().value("FilterDialog/AnalyticsEnabled"), QVariant(false));
    EXPECT_FALSE(Analytics::Instance()->IsRecording());
    // Answered: no dialog again (a dialog would block this test), and nothing is scheduled.
    WindowLinks::RequestPermissionForAnalytics(nullptr, [&] { ++scheduled; });
    EXPECT_EQ(scheduled, 0);
    // Setting the answer to true directly lets the next request schedule without asking.
    QSettings().setValue("FilterDialog/AnalyticsEnabled", true);
    WindowLinks::RequestPermissionForAnalytics(nullptr, [&] { ++scheduled; });
    EXPECT_EQ(scheduled, 1);
}

TEST_F(LinksFixture, MachineDescriptionEverySixMonthsAndForOldVersions)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        int monthsAgo;  // 0: never sent
        int version;
        bool sent;
    } cases[] = {{0, 0, true}, {5, 1, false}, {7, 1, true}, {1, 0, true}};
    WindowLinks::MachineFacts facts;
    facts.cpu = "Test CPU\n";
    facts.ram = "16";
    facts.osVersion = "6.1.0\n";
    for (const Case& c : cases) {
        QSettings settings;
        // Removed each round so that one case's stored time does not leak into the next.
        settings.remove("FilterDialog/LastTimeMachineSpecsSent");
        if (c.monthsAgo)
            settings.setValue("FilterDialog/LastTimeMachineSpecsSent", now.addMonths(-c.monthsAgo));
        settings.setValue("FilterDialog/MachineSpecVersion", c.version);
        RecordingAnalytics analytics;
        WindowLinks::SendMachineSpecs(analytics, facts, now);
        EXPECT_EQ(!analytics.events.isEmpty(), c.sent) << c.monthsAgo << " months, version " << c.version;
        if (!c.sent)
            continue;
        // A flush comes before and after the facts, and the first four facts come in fixed order.
        // The OS version loses its trailing newline while the CPU keeps its own.
        EXPECT_EQ(analytics.events.first(), "flush");
        EXPECT_EQ(analytics.events.last(), "flush");
        EXPECT_EQ(analytics.events.mid(1, 4), (QStringList{"PCSpecs/CPU=Test CPU\n", "PCSpecs/OS=Linux",
                                                          "PCSpecs/OSX Version=6.1.0", "PCSpecs/RAM=16"}));
        EXPECT_TRUE(analytics.events.contains("PCSpecs/SpecVersion=1"));
        // After sending, version 1 and the given time are stored.
        EXPECT_EQ(QSettings().value("FilterDialog/MachineSpecVersion").toInt(), 1);
        EXPECT_EQ(QSettings().value("FilterDialog/LastTimeMachineSpecsSent").toDateTime(), now);
    }
}

TEST(MachineFacts, ReadFromProcAndSys)
{
    // Builds a fake root holding cpuinfo and one graphics card's uevent; Read takes the proc and
    // sys directories as parameters, so they can point here.
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/proc");
    QDir().mkpath(root.path() + "/sys/class/drm/card0/device");
    QFile cpu(root.path() + "/proc/cpuinfo");
    ASSERT_TRUE(cpu.open(QIODevice::WriteOnly));
    cpu.write("processor\t: 0\nvendor_id\t: Test\nmodel name\t: Test Core 9 @ 3.00GHz\nflags\t: fpu\n");
    cpu.close();
    QFile uevent(root.path() + "/sys/class/drm/card0/device/uevent");
    ASSERT_TRUE(uevent.open(QIODevice::WriteOnly));
    uevent.write("DRIVER=testgpu\nPCI_ID=1234:5678\n");
    uevent.close();
    // The CPU comes from the "model name" line with its newline kept, and the GPU is written as
    // DRIVER followed by PCI_ID in brackets.
    const auto facts = WindowLinks::MachineFacts::Read(root.path() + "/proc", root.path() + "/sys");
    EXPECT_EQ(facts.cpu, "Test Core 9 @ 3.00GHz\n");
    EXPECT_EQ(facts.gpu, "testgpu (1234:5678)\n");
    // No memory file is written, yet RAM must not be empty, and the OS version is checked only as
    // three dot-separated numbers.
    EXPECT_FALSE(facts.ram.isEmpty());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(facts.osVersion).hasMatch()) << facts.osVersion.toStdString();
    // Directories that do not exist give an empty CPU and GPU rather than an error.
    const auto none = WindowLinks::MachineFacts::Read(root.path() + "/nothing", root.path() + "/nothing");
    EXPECT_TRUE(none.cpu.isEmpty());
    EXPECT_TRUE(none.gpu.isEmpty());
}

#include "AboutAndLinksTest.moc"
