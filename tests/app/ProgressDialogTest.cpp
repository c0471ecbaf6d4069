/*
 * Exercises the standalone progress dialog on its own: its window flags and fonts, the batch line
 * that exists only when the dialog is built for several files, the "Image N of M" text and
 * percentage, elision of long paths, and the abort flag set by Cancel or Escape. It also checks
 * that the dialog casts to its ProgressAbortDelegate base through the meta-object system. Updates
 * made from another thread only reach the widgets once the dialog's event loop turns.
 */
#include "app/StandAloneProgressAbort.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(ProgressDialog, SingleFileHasNoBatchLine)
{
    // Built with false there is no batch line at all, so both file widgets are null and
    // UpdateFileProgress has to cope with that.
    StandAloneProgressAbort dialog(false, nullptr);
    EXPECT_EQ(dialog.FileProgressBar(), nullptr);
    EXPECT_EQ(dialog.FileLabel(), nullptr);
    dialog.UpdateFileProgress(0, 3); // nothing to show it in
    EXPECT_FALSE(dialog.CheckAbort());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.minimumSize(), QSize(250, 50));
    // The window keeps a custom title bar but has no close button.
    EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog.ImageLabel()->styleSheet(), QStringLiteral("QLabel { font-size:12pt; }"));
    EXPECT_FALSE(dialog.ImageProgressBar()->isTextVisible());
}

TEST(ProgressDialog, BatchLineCountsFromOneAndKeepsTheLastImage)
{
    StandAloneProgressAbort dialog(true, nullptr);
    ASSERT_NE(dialog.FileProgressBar(), nullptr);
    ASSERT_NE(dialog.FileLabel(), nullptr);
    struct Step
    {
        int finished, count;
        const char* text;
        int percent;
    };
    // Each label shows finished + 1, and each bar value is the integer part of 100 × finished /
    // count: 1/3 gives 33 and 2/3 gives 66. The last two steps (3 of 3 finished, then a zero
    // count) leave the label and bar exactly as the step before set them, so the label never reads
    // past "Image 3 of 3".
    for (const Step& s : {Step{0, 3, "Image 1 of 3", 0}, Step{1, 3, "Image 2 of 3", 33}, Step{2, 3, "Image 3 of 3", 66},
                          Step{3, 3, "Image 3 of 3", 66}, Step{0, 0, "Image 3 of 3", 66}}) {
        dialog.UpdateFileProgress(s.finished, s.count);
        EXPECT_EQ(dialog.FileLabel()->text(), QString::fromUtf8(s.text)) << s.finished << "/" << s.count;
        EXPECT_EQ(dialog.FileProgressBar()->value(), s.percent) << s.finished << "/" << s.count;
    }
    EXPECT_EQ(dialog.FileLabel()->styleSheet(), QStringLiteral("QLabel { font-size:12pt; }"));
}

TEST(ProgressDialog, ImageLineTruncatesAndElidesTheBeginningOfLongPaths)
{
    StandAloneProgressAbort dialog(true, nullptr);
    // The dialog is sized and shown so the label has a real width to elide against; processEvents
    // lets that layout take effect.
    dialog.resize(300, 120);
    dialog.show();
    QApplication::processEvents();

    // 0.999 shows as 99, so the fraction is truncated rather than rounded.
    dialog.UpdateProgress(0.999, QStringLiteral("/a.tif"));
    EXPECT_EQ(dialog.ImageProgressBar()->value(), 99);
    EXPECT_EQ(dialog.ImageLabel()->text(), QStringLiteral("/a.tif"));

    // Forty folder levels make the path far wider than a 300-pixel dialog.
    QString longPath = QStringLiteral("/very");
    for (int i = 0; i < 40; ++i)
        longPath += QStringLiteral("/folder%1").arg(i);
    longPath += QStringLiteral("/final-photo.tif");
    dialog.UpdateProgress(0.5, longPath);
    EXPECT_EQ(dialog.ImageProgressBar()->value(), 50);
    const QString shown = dialog.ImageLabel()->text();
    // U+2026 is the ellipsis: the beginning of the path is dropped, and the file name at its end
    // is kept.
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("final-photo.tif"))) << shown.toStdString();
    EXPECT_LT(shown.size(), longPath.size());

    // An empty text still moves the bar, here to 100.
    dialog.UpdateProgress(1.0, QString());
    EXPECT_EQ(dialog.ImageProgressBar()->value(), 100);
}

TEST(ProgressDialog, CancelAndEscapeStopForGood)
{
    {
        StandAloneProgressAbort dialog(true, nullptr);
        dialog.show();
        dialog.CancelButton()->click();
        EXPECT_TRUE(dialog.CheckAbort());
        EXPECT_TRUE(dialog.isVisible()) << "Cancel only sets the flag";
        // A second read still answers true, so reading the flag does not clear it.
        EXPECT_TRUE(dialog.CheckAbort());
    }
    {
        StandAloneProgressAbort dialog(true, nullptr);
        dialog.show();
        QApplication::processEvents();
        // Escape, unlike Cancel, also hides the dialog, and it sets the same abort flag.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.CheckAbort());
    }
}

TEST(ProgressDialog, MetaObjectFindsTheDelegatePart)
{
    StandAloneProgressAbort dialog(false, nullptr);
    ProgressAbortDelegate* part = &dialog;
    // qt_metacast with the base's name returns the address of the ProgressAbortDelegate subobject,
    // which need not equal the dialog's own address.
    EXPECT_EQ(dialog.qt_metacast("StandAloneProgressAbort"), static_cast<void*>(&dialog));
    EXPECT_EQ(dialog.qt_metacast("ProgressAbortDelegate"), static_cast<void*>(part));
    QObject* object = &dialog;
    EXPECT_EQ(qobject_cast<ProgressAbortDelegate*>(object), part);
}

} // namespace

// The render's driver thread reports through the dialog: its progress is shown by the dialog's own
// thread once its event loop turns, in the order given; a cancel is seen by the other thread.
TEST(ProgressDialogThreads, ProgressFromAnotherThreadArrivesInOrderThroughTheEventLoop)
{
    StandAloneProgressAbort dialog(true, nullptr);
    // The bar's value before any update, used to show that the driver thread's calls do not touch
    // the widgets directly.
    const int untouched = dialog.ImageProgressBar()->value();
    bool cancelSeen = false;
    std::thread driver([&] {
        dialog.UpdateFileProgress(0, 2);
        dialog.UpdateProgress(0.25, QStringLiteral("/a.tif"));
        dialog.UpdateFileProgress(1, 2);
        dialog.UpdateProgress(0.5, QStringLiteral("/b.tif"));
        // CheckAbort answers at once from the driver thread; it does not wait for the dialog's
        // thread.
        cancelSeen = dialog.CheckAbort();
    });
    // All four updates are posted before any of them is handled, so one turn of the loop applies
    // them in order and the last ones win: 0.5 with "/b.tif", and 1 of 2 finished shown as "Image
    // 2 of 2".
    driver.join();
    EXPECT_FALSE(cancelSeen);
    EXPECT_EQ(dialog.ImageProgressBar()->value(), untouched) << "nothing shown before the loop turns";
    QApplication::processEvents();
    EXPECT_EQ(dialog.ImageProgressBar()->value(), 50);
    EXPECT_EQ(dialog.ImageLabel()->text(), QStringLiteral("/b.tif"));
    EXPECT_EQ(dialog.FileLabel()->text(), QStringLiteral("Image 2 of 2"));

    dialog.CancelButton()->click();
    // The cancel set on the GUI thread is read on a fresh thread.
    std::thread([&] { cancelSeen = dialog.CheckAbort(); }).join();
    EXPECT_TRUE(cancelSeen);
}

