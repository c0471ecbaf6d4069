// Pictures of the save dialog and the progress dialog for looking at them, written only when
// LUMI_SCREENSHOT_DIR names a folder (run under a real display server, e.g.
//   xvfb-run -a env QT_QPA_PLATFORM=xcb LUMI_SCREENSHOT_DIR=/tmp/shots app_tests --gtest_filter='DialogScreenshot*').

#include "BatchTestSupport.h"

#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/SaveDialog.h"
#include "app/StandAloneProgressAbort.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace batchtest;

namespace {

// Read on every call, so an empty or unset variable makes each test skip before it creates or
// writes anything.
QString ShotFolder()
{
    return qEnvironmentVariable("LUMI_SCREENSHOT_DIR");
}

// Twenty rounds of event processing with 10 ms pauses, about 200 ms in all, so layout, painting
// and queued updates have landed before a widget is grabbed.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

void Save(QWidget& widget, const QString& name)
{
    Settle();
    // The image format follows the ".png" suffix; a failed save fails the test and prints the full
    // path.
    const QString file = ShotFolder() + QLatin1Char('/') + name;
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

TEST(DialogScreenshot, SaveDialogInBothStates)
{
    if (ShotFolder().isEmpty())
        GTEST_SKIP() << "LUMI_SCREENSHOT_DIR is not set";
    QDir().mkpath(ShotFolder());
    // Stored settings are cleared so the dialog opens with its defaults, not with choices kept
    // from an earlier run.
    QSettings().clear();
    QTemporaryDir dir;
    BatchEnvironment env;
    QList<int> ids;
    for (int i = 0; i < 10; ++i)
        ids.append(env.Fake().Add(dir.path() + QStringLiteral("/IMG_%1.%2").arg(4711 + i).arg(i % 3 ? "tif" : "jpg")));
    // Empty files are created at the paths the save would produce with the suffix "-Lumivane" for
    // the first two images, so saving next to the sources finds two outputs already there.
    for (int i : {0, 1})
        QFile(RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath(env.Fake().GetFileName(ids[i]), QString(),
                                                                    QStringLiteral("-Lumivane")))
            .open(QIODevice::WriteOnly);

    // Only the first three images are handed to the dialog, and two of them already have outputs.
    SaveDialog dialog(nullptr, ids.mid(0, 3));
    dialog.show();
    Save(dialog, QStringLiteral("save-dialog.png"));

    dialog.SameFolderButton()->setChecked(true);
    dialog.SaveButton()->click(); // two outputs exist: the warning
    Save(dialog, QStringLiteral("save-dialog-warned.png"));
    dialog.hide();
}

TEST(DialogScreenshot, ProgressDialogDuringABatch)
{
    if (ShotFolder().isEmpty())
        GTEST_SKIP() << "LUMI_SCREENSHOT_DIR is not set";
    QDir().mkpath(ShotFolder());
    // The batch form gets a file count of 1 of 3 below; the one built with false gets no file
    // count.
    StandAloneProgressAbort progress(true, nullptr);
    progress.show();
    Settle();
    progress.UpdateFileProgress(1, 3);
    // A deep path with spaces shows how the dialog lays out a long file name at 42 percent.
    progress.UpdateProgress(0.42, QStringLiteral("/home/someone/Pictures/Holidays 2023/Coast/Lighthouse at dusk/IMG_4712.tif"));
    Save(progress, QStringLiteral("progress-dialog.png"));

    StandAloneProgressAbort single(false, nullptr);
    single.show();
    Settle();
    single.UpdateProgress(0.8, QStringLiteral("/home/someone/Pictures/IMG_4711.jpg"));
    Save(single, QStringLiteral("progress-dialog-single.png"));
}

} // namespace
