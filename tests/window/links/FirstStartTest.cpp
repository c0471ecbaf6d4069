// The first start of the editor window where a previous version left presets: the usage-consent
// question and the import report open one after the other, each read top to bottom.
#include "LinksTestSupport.h"

#include "../WindowTestSupport.h"

#include "window/PreferencesDialog.h"
#include "window/WindowLinks.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>

namespace {

void Write(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QList<QDialog*> VisibleDialogs()
{
    QList<QDialog*> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialogs.append(dialog);
    return dialogs;
}

// Top of a widget in its window's coordinates.
int TopIn(QWidget* widget)
{
    return widget->mapTo(widget->window(), QPoint(0, 0)).y();
}

}  // namespace

TEST_F(LinksFixture, FirstStartAsksThenReportsOneDialogAtATime)
{
    Write(m_info.userData + "/Tesselwick/Lumivane 4/Lumivane/a.f1s",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"Warm\" category=\"Portrait\">\n"
          "<languages></languages>\n<parameters>\n</parameters>\n</setting>\n");
    m_general.reset();
    const QString applicationName = QCoreApplication::applicationName();
    QStringList seen;       // the dialogs in the order they were answered
    int together = 0;       // polls that found two dialogs open at once
    bool reportReadsDown = false;
    {
        windowtest::WindowRig rig(1, 1, false);
        QSettings().clear(); // the rig's store: neither question answered yet
        rig.window->Init();
        rig.window->show();
        // The question stays open a while, as for a person reading it: long enough for the
        // import's own timer to come due meanwhile.
        QElapsedTimer sinceInit;
        sinceInit.start();

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QList<QDialog*> open = VisibleDialogs();
            if (open.size() >= 2)
                ++together;
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            if (auto* consent = qobject_cast<WindowLinks::ConsentDialog*>(modal)) {
                if (sinceInit.elapsed() < 1000)
                    return;
                seen << "consent";
                consent->acceptButton->click();
            } else if (auto* text = modal->findChild<QTextBrowser*>()) {
                seen << "report";
                auto* ok = modal->findChild<QPushButton*>("OKButton");
                ASSERT_TRUE(ok);
                reportReadsDown = TopIn(text) < TopIn(ok) && ok->isDefault() &&
                                  text->toPlainText().contains("a.f1s");
                ok->click();
            }
        });
        poll.start(5);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (seen.size() >= 2)
                loop.quit();
        });
        check.start(10);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a guard, not a measure
        loop.exec();
        poll.stop();
    }
    QCoreApplication::setApplicationName(applicationName);

    EXPECT_EQ(seen, QStringList({"consent", "report"}));
    EXPECT_EQ(together, 0) << "the report opened over the question";
    EXPECT_TRUE(reportReadsDown) << "the report's text comes first, its default OK button last";
}
