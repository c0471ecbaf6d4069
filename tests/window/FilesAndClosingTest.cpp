// Opening and dropping files, OK by launch mode, the unsaved question and closing.
#include "WindowTestSupport.h"
#include "FakeControl.h"

#include "app/StandaloneHostAdapter.h"
#include "app/EditorWindowLink.h"
#include "filter/presets/SettingsManager.h"
#include "controls/SliderControl.h"
#include "filter/UIUsage.h"
#include "filter/params/ParameterTable.h"
#include "window/EditorWindowRegistration.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using windowtest::WindowRig;

namespace {

// ASSERT_TRUE inside a void helper returns only from this helper on failure, so the calling test
// goes on with a missing file; the solid 48×32 image is just enough for the real decoder and
// renderer to read and write.
void WriteJpeg(const QString& path)
{
    QImage image(48, 32, QImage::Format_RGB888);
    image.fill(QColor(90, 140, 60));
    ASSERT_TRUE(image.save(path, "JPG"));
}

bool Unsaved(IHostAdapter& adapter, int id)
{
    // A missing FUsC key counts as unsaved, so only an explicit false reads as saved; every
    // expectation on marks below goes through this rule.
    const FilterParametersMap map = adapter.GetParametersMap(id);
    return !map.contains(Keys::FUsC) || map.value(Keys::FUsC).toBool();
}

// A change made through a control: it reaches the current image and the selected ones.
void ChangeSaturation(FilterWindow& window, int value)
{
    auto* control = new windowtest::FakeControl({Keys::CFsb});
    window.RegisterParameterControl(control);
    // The control is registered before the edit so the window receives the change; the tests then
    // expect Unsaved to hold for the images the edit reached.
    control->Edit(Keys::CFsb, value);
}

// The real stand-alone adapter over files in a temporary folder, the real window and renderer;
// the save dialog answers as scripted.
struct StandaloneRig
{
    // filter takes the address of adapter, which is safe only because adapter is declared before
    // filter and so is built first; reordering the fields would hand it an unbuilt adapter.
    explicit StandaloneRig(int images) : filter(&adapter, 0)
    {
        // Default-constructed QSettings in the tests use these names, so the tests read the same
        // store the window writes; the fixed locale keeps the compared message texts stable.
        QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
        QCoreApplication::setApplicationName(QStringLiteral("lumivane5-window-tests"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        RegisterLumivaneRenderPipelines();
        QStringList files;
        // For images = 2 the sources are photo0.jpg and photo1.jpg, which is why the expected
        // outputs read photo0_look.jpg and photo1_look.jpg.
        for (int i = 0; i < images; ++i) {
            files << folder.filePath(QStringLiteral("photo%1.jpg").arg(i));
            WriteJpeg(files.last());
        }
        adapter.addFiles(files);
        FilterWindow::Environment& environment = FilterWindow::DefaultEnvironment();
        // The environment is a process-wide default: it is reset before the prompts are set so
        // hooks from an earlier test cannot leak in, and the destructor resets it again.
        environment = FilterWindow::Environment();
        // Every ask is counted and answered with discard, so a close is never held open; tests
        // compare questions to see whether the question came up at all.
        environment.prompts.discardUnsavedChanges = [this](QWidget*) {
            ++questions;
            return true;
        };
        // The fields are read when the dialog is answered, not when the hook is set, so a test can
        // change all, target or save between two OK presses; returning false plays the dialog's
        // cancel.
        environment.prompts.saveToFolder = [this](QWidget*, const QList<int>&, bool& allImages, QString& outFolder,
                                                  QString& suffix) {
            allImages = all;
            outFolder = target; // empty: beside each source
            suffix = QStringLiteral("_look");
            return save;
        };
        window = std::make_unique<FilterWindow>();
        window->Init();
        // Lets work queued during Init run before the test acts on the window.
        QCoreApplication::processEvents();
    }
    ~StandaloneRig()
    {
        // The window goes first, then the environment is reset, because the prompt lambdas capture
        // this rig and a later window must never call them after the rig is gone.
        window.reset();
        FilterWindow::DefaultEnvironment() = FilterWindow::Environment();
    }
    QStringList Written() const
    {
        // Only outputs with the _look suffix directly in the temporary folder, sorted by name;
        // files written into another target folder do not appear here.
        return QDir(folder.path()).entryList({QStringLiteral("*_look.jpg")}, QDir::Files, QDir::Name);
    }
    QTemporaryDir folder;
    StandaloneHostAdapter adapter;
    GeneralFilter filter;
    // all chooses every image over the selection; save is the dialog's answer; an empty target
    // writes beside each source; questions counts unsaved questions.
    bool all = false;
    bool save = true;
    QString target;
    int questions = 0;
    std::unique_ptr<FilterWindow> window;
};

// Closes the batch's error list once it shows, keeping what it says and how it reads.
struct ErrorListCloser
{
    ErrorListCloser()
    {
        // The error list runs modally inside OkAndWait's loop, so this 10 ms timer keeps firing
        // there; it does nothing until a dialog holding both the OK button and a text list is
        // active, leaving other modals alone.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("OKButton")) : nullptr;
            auto* text = dialog ? dialog->findChild<QPlainTextEdit*>() : nullptr;
            auto* heading = dialog ? dialog->findChild<QLabel*>(QStringLiteral("errorListHeading")) : nullptr;
            if (!ok || !text)
                return;
            // Clicking OK closes the box, so a later tick finds no dialog and shown counts each
            // box once.
            ++shown;
            errors = text->toPlainText();
            headingText = heading ? heading->text() : QString();
            // Each widget's origin is mapped into its own window so the heights compare in one
            // coordinate system; readsDown needs heading above list above OK, with OK the default
            // button.
            const auto top = [](QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); };
            readsDown = heading && top(heading) < top(text) && top(text) < top(ok) && ok->isDefault();
            ok->click();
        });
        timer.start(10);
    }
    QTimer timer;
    int shown = 0;
    QString errors;
    QString headingText;
    bool readsDown = false;
};

// Whether a recently used preset of the given time is among the user's presets.
bool RecentPresetOf(const QDateTime& time)
{
    const QString folder = pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString();
    // The preset is named after the time to the second plus .f1s, so the clock the test fixes
    // decides the name searched for.
    const QString name = time.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) + QStringLiteral(".f1s");
    // The search runs through subfolders and returns on the first match, so it tests only that
    // such a file exists.
    for (QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        return true;
    }
    return false;
}

// OK in the stand-alone mode starts the render and returns; the main loop then turns (as the
// application's would) until the render's end has been handled.
void OkAndWait(FilterWindow& window)
{
    window.OnOk();
    // Each turn waits up to 50 ms for events; the render's end must arrive through these turns, so
    // a render that never ends would keep the test here.
    while (window.FinalRenderRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

TEST(StandaloneOk, SavesTheSelectionOrAllAndKeepsTheWindowOpen)
{
    windowtest::ClearSettings();
    // Five sources, of which ids 1, 2 and 4 are selected, so exactly three files must be written.
    StandaloneRig rig(5);
    const QList<int> ids = rig.adapter.GetAllIDs();
    ASSERT_EQ(ids.size(), 5);
    rig.window->show();
    ChangeSaturation(*rig.window, 33);
    rig.window->SetSelectedImages({ids[1], ids[2], ids[4]});
    OkAndWait(*rig.window);
    EXPECT_EQ(rig.Written(), QStringList({"photo1_look.jpg", "photo2_look.jpg", "photo4_look.jpg"}));
    for (int id : ids)
        EXPECT_EQ(Unsaved(rig.adapter, id), !(id == ids[1] || id == ids[2] || id == ids[4])) << id;
    EXPECT_TRUE(rig.window->isVisible());
    // CloseResult 0 after a stand-alone OK that saved, while the window stays open for more work.
    EXPECT_EQ(rig.window->CloseResult(), 0);

    // Read by the save prompt on the next OK; the two remaining images are added, making five
    // outputs, and every mark is cleared.
    rig.all = true;
    OkAndWait(*rig.window);
    EXPECT_EQ(rig.Written().size(), 5);
    for (int id : ids)
        EXPECT_FALSE(Unsaved(rig.adapter, id));
}

TEST(StandaloneOk, CancelledSaveDialogChangesNothing)
{
    windowtest::ClearSettings();
    StandaloneRig rig(2);
    ChangeSaturation(*rig.window, 33);
    // The prompt now answers cancel: no file, every mark kept and CloseResult 1.
    rig.save = false;
    OkAndWait(*rig.window);
    EXPECT_TRUE(rig.Written().isEmpty());
    for (int id : rig.adapter.GetAllIDs())
        EXPECT_TRUE(Unsaved(rig.adapter, id));
    EXPECT_EQ(rig.window->CloseResult(), 1);
}

TEST(StandaloneOk, OnlyASaveThatWroteAFileCountsAsUsed)
{
    windowtest::ClearSettings();
    QSettings settings;
    const QString lastUsed = QStringLiteral("FilterDialog/Lumivane/last used");
    StandaloneRig rig(2);
    rig.window->show();
    ChangeSaturation(*rig.window, 33);
    const QDateTime now(QDate(2031, 5, 6), QTime(7, 8, 9)); // the recently used preset's name
    // Any fixed time works; it only has to match what RecentPresetOf searches for. The Restore
    // guard resets the clock on every exit, including a failed assertion.
    SettingsManager::SetClock([now] { return now; });
    struct Restore {
        ~Restore() { SettingsManager::SetClock(nullptr); }
    } restore;

    // Every write fails: the output folder is missing.
    rig.target = rig.folder.filePath(QStringLiteral("gone"));
    {
        ErrorListCloser closer;
        OkAndWait(*rig.window);
        EXPECT_EQ(closer.shown, 1);
        EXPECT_EQ(closer.headingText, QStringLiteral("These images could not be saved:"));
        EXPECT_TRUE(closer.readsDown) << "heading, list, then the default OK button";
        // Each line names the file it could not write and the missing folder, not the source.
        EXPECT_EQ(closer.errors, QStringLiteral("Unable to save '%1/photo0_look.jpg': The folder '%1' does not exist.\n"
                                                "Unable to save '%1/photo1_look.jpg': The folder '%1' does not exist.\n")
                                     .arg(rig.target));
    }
    // Neither the last-used entry nor a recent preset is stored when every write failed.
    EXPECT_FALSE(settings.contains(lastUsed));
    EXPECT_FALSE(RecentPresetOf(now)) << "no recently used preset";
    EXPECT_EQ(rig.window->CloseResult(), 1);
    for (int id : rig.adapter.GetAllIDs())
        EXPECT_TRUE(Unsaved(rig.adapter, id));

    // A save that wrote its files stores both.
    rig.target.clear();
    // An empty target writes beside the sources, so both files land in the temporary folder and
    // both records appear.
    OkAndWait(*rig.window);
    EXPECT_EQ(rig.Written().size(), 2);
    EXPECT_TRUE(settings.contains(lastUsed));
    EXPECT_TRUE(RecentPresetOf(now));
    EXPECT_EQ(rig.window->CloseResult(), 0);
}

// A save that wrote nothing leaves the choices of the next Save To Folder dialog as they were; a
// read-only folder is named as such. A save that wrote its files stores its folder.
TEST(StandaloneOk, OnlyASaveThatWroteAFileStoresItsFolder)
{
    windowtest::ClearSettings();
    QSettings settings;
    StandaloneRig rig(2);
    rig.window->show();
    const QString readOnly = rig.folder.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Owner read and list only, so the folder exists but cannot be written, giving the "is not
    // writable" case.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    const struct {
        QString folder;
        const char* reason;
    } failures[] = {{rig.folder.filePath(QStringLiteral("gone")), "does not exist"}, {readOnly, "is not writable"}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.reason);
        rig.target = failure.folder;
        ErrorListCloser closer;
        OkAndWait(*rig.window);
        EXPECT_EQ(closer.shown, 1);
        EXPECT_EQ(closer.errors, QStringLiteral("Unable to save '%1/photo0_look.jpg': The folder '%1' %2.\n"
                                                "Unable to save '%1/photo1_look.jpg': The folder '%1' %2.\n")
                                     .arg(failure.folder, QLatin1String(failure.reason)));
        // Flushes and reloads the store before the window's keys are checked.
        settings.sync();
        // A failed save must leave all four choices of the save dialog unstored.
        for (const char* key : {"Save Folder", "Save File Suffix", "Save To Original Folder", "Process Selection"})
            EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Lumivane/") + key)) << key;
    }
    // Write permission is given back so QTemporaryDir can remove the folder when the test ends.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    rig.target = rig.folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(rig.target));
    OkAndWait(*rig.window);
    EXPECT_TRUE(QFile::exists(rig.target + QStringLiteral("/photo0_look.jpg")));
    // The stored folder ends with a slash, while the written file sits directly in target.
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Lumivane/Save Folder")).toString(), rig.target + "/");
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Lumivane/Save File Suffix")).toString(), "_look");
    // A folder was chosen, so the original-folder choice is stored as false.
    EXPECT_FALSE(settings.value(QStringLiteral("FilterDialog/Lumivane/Save To Original Folder")).toBool());
}

TEST(StandaloneOk, AFailedSaveThenCloseStoresNoLastUsed)
{
    windowtest::ClearSettings();
    QSettings settings;
    StandaloneRig rig(1);
    rig.window->show();
    rig.target = rig.folder.filePath(QStringLiteral("gone"));
    {
        ErrorListCloser closer;
        OkAndWait(*rig.window);
        EXPECT_EQ(closer.shown, 1);
    }
    // The failed save left marks set, so the rig's prompt is asked and answers discard.
    rig.window->close(); // the window's close button, the unsaved question answered "Discard"
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Lumivane/last used")));
}

TEST(StandaloneOk, CloseAfterOkSavesFinalSettingsQuitDoesNot)
{
    windowtest::ClearSettings();
    QSettings settings;
    {
        StandaloneRig rig(1);
        rig.window->show();
        QSignalSpy closed(rig.window.get(), &FilterWindow::mainWindowClosed);
        OkAndWait(*rig.window);
        // The entry is removed so the check below can only pass if the close writes it again.
        settings.remove(QStringLiteral("FilterDialog/Lumivane/last used")); // OK wrote it once
        rig.window->close();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/Lumivane/last used")));
        EXPECT_EQ(rig.window->CloseResult(), 1); // the stand-alone window always ends cancelled
        // OK cleared every mark, so the close needs no question.
        EXPECT_EQ(rig.questions, 0);              // everything was saved
    }
    settings.remove(QStringLiteral("FilterDialog/Lumivane/last used"));
    StandaloneRig rig(1);
    rig.window->show();
    ChangeSaturation(*rig.window, 33);
    // The saturation change is unsaved, so Quit asks once; it stores no last-used entry but does
    // store the split mode.
    rig.window->OnCancel(); // Quit
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(rig.questions, 1);
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Lumivane/last used")));
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/Lumivane/split mode")));
}

// OK returns while its images are written: nothing is marked before the render's end arrives
// through the main loop. A close meanwhile shows the busy cursor and waits, and loses no file:
// once the render has ended the marks are cleared and the window closes without the unsaved
// question.
TEST(StandaloneOk, OkReturnsAtOnceAndACloseWaitsForItsFiles)
{
    windowtest::ClearSettings();
    StandaloneRig rig(3);
    const QList<int> ids = rig.adapter.GetAllIDs();
    rig.window->show();
    ChangeSaturation(*rig.window, 33);
    rig.all = true;
    // OnOk is called directly rather than through OkAndWait, so the render is still running when
    // it returns.
    rig.window->OnOk();
    EXPECT_TRUE(rig.window->FinalRenderRunning());
    for (int id : ids)
        EXPECT_TRUE(Unsaved(rig.adapter, id)) << id;

    // The close is put off, not refused: the window stays visible with a busy cursor until the
    // render has ended.
    rig.window->close();
    EXPECT_TRUE(rig.window->isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    while (rig.window->isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(rig.window->FinalRenderRunning());
    EXPECT_EQ(rig.Written(), QStringList({"photo0_look.jpg", "photo1_look.jpg", "photo2_look.jpg"}));
    for (int id : ids)
        EXPECT_FALSE(Unsaved(rig.adapter, id)) << id;
    EXPECT_EQ(rig.questions, 0);
    // No override cursor is left once the deferred close has finished.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(HostOk, OkClearsEveryMarkAndClosesAcceptedCancelClosesCancelled)
{
    // Modes 2 and 3 close on OK at once, with no stand-alone save dialog involved.
    for (int mode : {2, 3}) {
        windowtest::ClearSettings();
        {
            WindowRig rig(mode, 3);
            rig.window->show();
            QSignalSpy closed(rig.window.get(), &FilterWindow::mainWindowClosed);
            rig.window->OnOk();
            EXPECT_EQ(rig.questions, 0) << mode;
            EXPECT_FALSE(rig.window->isVisible()) << mode;
            EXPECT_EQ(closed.count(), 1) << mode;
            // OK ends accepted and clears every mark without asking; the braces end this rig
            // before the next one is made.
            EXPECT_EQ(rig.window->CloseResult(), 0) << mode;
            for (int id : rig.adapter.GetAllIDs())
                EXPECT_FALSE(Unsaved(rig.adapter, id)) << mode << " " << id;
        }
        WindowRig rig(mode, 1);
        rig.window->show();
        rig.window->OnCancel();
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_EQ(rig.window->CloseResult(), 1);
    }
}

TEST(UnsavedQuestion, TextsAnswersAndTheSwitch)
{
    std::unique_ptr<QMessageBox> box = FilterWindow::MakeUnsavedChangesBox();
    EXPECT_EQ(box->windowTitle(), "Lumivane");
    EXPECT_EQ(box->text(), "There are unsaved changes. Are you sure you want to exit? (You can turn off this warning "
                           "in the Preferences panel.)");
    // Exactly two buttons: Continue Working has the reject role and is the escape button, Discard
    // Changes the accept role.
    ASSERT_EQ(box->buttons().size(), 2);
    QStringList buttons;
    for (QAbstractButton* b : box->buttons())
        buttons << QStringLiteral("%1:%2").arg(b->text()).arg(box->buttonRole(b));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Continue Working:%1").arg(QMessageBox::RejectRole)));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Discard Changes:%1").arg(QMessageBox::AcceptRole)));
    EXPECT_EQ(box->escapeButton()->text(), "Continue Working");

    windowtest::ClearSettings();
    WindowRig rig(1);
    rig.window->show();
    ChangeSaturation(*rig.window, 33);
    // With the prompt answering Continue Working, Cancel leaves the window open and emits no close
    // signal.
    rig.discard = false; // Continue Working
    QSignalSpy closed(rig.window.get(), &FilterWindow::mainWindowClosed);
    rig.window->OnCancel();
    EXPECT_EQ(rig.questions, 1);
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(closed.count(), 0);

    // Turning this setting off makes Cancel close without asking, so questions stays at 1.
    QSettings().setValue(QStringLiteral("FilterDialog/UnavedWarningEnabled"), false);
    rig.window->OnCancel();
    EXPECT_EQ(rig.questions, 1);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST(OpenAndDrop, OpenDialogFolderAndFilter)
{
    EXPECT_EQ(FilterWindow::OpenDialogTitle(), "Open");
    EXPECT_EQ(FilterWindow::OpenDialogFilter(), "Images (*.jpg *.jpeg *.tif *.tiff)");
    windowtest::ClearSettings();
    WindowRig rig(1, 0);
    // The rig's dialog answers with no files at first, so nothing is added.
    rig.window->showFileOpen(); // cancelled: nothing happens
    EXPECT_TRUE(rig.adapter.added.isEmpty());
    rig.chosenFiles = {QStringLiteral("/photos/trip/a.jpg"), QStringLiteral("/photos/other/b.jpg")};
    rig.window->showFileOpen();
    EXPECT_EQ(rig.adapter.added, rig.chosenFiles);
    rig.window->showFileOpen();
    // Three dialogs were opened: the first starts in the home folder, the third in the folder of
    // the first file chosen in the second.
    ASSERT_EQ(rig.openFolders.size(), 3);
    EXPECT_EQ(rig.openFolders[0], QDir::homePath());
    EXPECT_EQ(rig.openFolders[2], "/photos/trip");
}

TEST(OpenAndDrop, DroppedFilesAndFolders)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath(QStringLiteral("folder/sub"));
    // Only a.JPG and b.tiff should come from the folder: c.png has no listed image extension and
    // d.jpg lies in a subfolder; y.gif is dropped on its own and skipped too.
    for (const char* name : {"folder/a.JPG", "folder/b.tiff", "folder/c.png", "folder/sub/d.jpg", "x.TIF", "y.gif"}) {
        QFile f(root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto url = [&](const char* name) { return QUrl::fromLocalFile(root.filePath(QString::fromLatin1(name))); };
    windowtest::ClearSettings();
    WindowRig rig(1, 0);
    rig.window->urlsDropped({url("folder"), url("x.TIF"), url("y.gif"), url("x.TIF")});
    QStringList names;
    for (const QString& p : rig.adapter.added)
        names << QFileInfo(p).fileName();
    // Files first in drop order, then the folders' images; the adapter keeps the same file once.
    ASSERT_GE(names.size(), 4);
    // x.TIF dropped twice reaches the adapter twice, yet NumberOfFiles below counts three, so the
    // adapter keeps one copy.
    EXPECT_EQ(names.mid(0, 2), QStringList({"x.TIF", "x.TIF"}));
    QStringList fromFolder = names.mid(2);
    fromFolder.sort();
    EXPECT_EQ(fromFolder, QStringList({"a.JPG", "b.tiff"}));
    EXPECT_EQ(rig.adapter.NumberOfFiles(), 3);

    // In modes 2 and 3 a drop adds nothing.
    for (int mode : {2, 3}) {
        WindowRig host(mode, 0);
        host.window->urlsDropped({url("x.TIF")});
        EXPECT_TRUE(host.adapter.added.isEmpty()) << mode;
    }
}

// What a dropped folder holds that looks like an image but cannot be read (a name that is not
// UTF-8, a pipe, a link that leads nowhere) is named, for all the dropped folders in one box, and
// the others are added. So is such a file dropped on its own: its URL holds the bytes of its name.
TEST(OpenAndDrop, ADroppedFolderNamesWhatItCannotReadInOneBox)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    for (const char* name : {"card/b_good.jpg", "card/keep.jpg", "more/c.TIFF", "fine/d.jpg", "solo.jpg", "dep/e.jpg"}) {
        ASSERT_TRUE(root.mkpath(QFileInfo(root.filePath(QString::fromLatin1(name))).path()));
        QFile f(root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray top = QFile::encodeName(root.path());
    const QByteArray card = QFile::encodeName(root.filePath(QStringLiteral("card")));
    const QByteArray more = QFile::encodeName(root.filePath(QStringLiteral("more")));
    // The raw POSIX calls work on byte paths because these names are not valid UTF-8 and cannot
    // pass through a QString path; e.jpg inside the renamed folder is never reached.
    ASSERT_EQ(::rename(card + "/keep.jpg", card + "/r\xe9sum\xe9.jpg"), 0);
    ASSERT_EQ(::mkfifo(card + "/pipe.jpg", 0600), 0);
    ASSERT_EQ(::symlink(more + "/gone.tif", more + "/nowhere.tif"), 0);
    ASSERT_EQ(::rename(top + "/solo.jpg", top + "/caf\xe9.jpg"), 0);
    ASSERT_EQ(::mkfifo(top + "/pipe.TIF", 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", top + "/device.jpeg"), 0);
    ASSERT_EQ(::symlink(top + "/gone.jpg", top + "/nowhere.jpg"), 0);
    ASSERT_EQ(::rename(top + "/dep", top + "/d\xe9p"), 0);
    // The temporary folder's removal lists names as text and passes over these.
    const auto removeUndecodable = qScopeGuard([&] {
        ::unlink(card + "/r\xe9sum\xe9.jpg");
        ::unlink(top + "/caf\xe9.jpg");
        ::rename(top + "/d\xe9p", top + "/dep");
    });
    // As a file manager sends a path: its bytes percent-encoded.
    auto dropped = [](const QByteArray& path) { return QUrl::fromEncoded("file://" + path.toPercentEncoding("/")); };

    windowtest::ClearSettings();
    WindowRig rig(1, 0);
    rig.window->urlsDropped({dropped(top + "/caf\xe9.jpg"), dropped(card), dropped(top + "/pipe.TIF"), dropped(more),
                             dropped(top + "/device.jpeg"), dropped(top + "/nowhere.jpg"), dropped(top + "/d\xe9p")});
    // Only the two readable images in the dropped folders are added, in folder drop order.
    EXPECT_EQ(rig.adapter.added, (QStringList{QFile::decodeName(card + "/b_good.jpg"), QFile::decodeName(more + "/c.TIFF")}));
    // Every problem from files and folders arrives in one warning.
    ASSERT_EQ(rig.warnings.size(), 1) << rig.warnings.join('\n').toStdString();
    // The text before the first " | " is skipped so only the message lines are compared.
    const QStringList lines = rig.warnings.first().section(QStringLiteral(" | "), 1).split(QLatin1Char('\n'));
    const QString topText = QFile::decodeName(top);
    // Items dropped on their own come first in drop order, then each folder's problems in the
    // order the folders were dropped; the raw bytes show as \x escapes.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("'%1/caf\\xE9.jpg' cannot be read: its name is not valid UTF-8.").arg(topText),
                         QStringLiteral("'%1/pipe.TIF' is not a regular file (a pipe, socket or device); it is not read.")
                             .arg(topText),
                         QStringLiteral("'%1/device.jpeg' is not a regular file (a pipe, socket or device); it is not read.")
                             .arg(topText),
                         QStringLiteral("'%1/nowhere.jpg' cannot be read: %2.")
                             .arg(topText, QString::fromLocal8Bit(std::strerror(ENOENT))),
                         QStringLiteral("'%1/d\\xE9p' cannot be read: its name is not valid UTF-8.").arg(topText),
                         QStringLiteral("'%1/pipe.jpg' is not a regular file (a pipe, socket or device); it is not read.")
                             .arg(QFile::decodeName(card)),
                         QStringLiteral("'%1/r\\xE9sum\\xE9.jpg' cannot be read: its name is not valid UTF-8.")
                             .arg(QFile::decodeName(card)),
                         QStringLiteral("'%1/nowhere.tif' cannot be read: %2.")
                             .arg(QFile::decodeName(more), QString::fromLocal8Bit(std::strerror(ENOENT)))}));

    // A folder whose photographs are all readable adds them without a box.
    rig.window->urlsDropped({QUrl::fromLocalFile(root.filePath(QStringLiteral("fine")))});
    // The readable folder adds its image and the warning count stays at 1, so no box was shown.
    EXPECT_EQ(rig.adapter.added.last(), root.filePath(QStringLiteral("fine/d.jpg")));
    EXPECT_EQ(rig.warnings.size(), 1);
}

TEST(Closing, PendingExternalActionKeepsTheWindowOpen)
{
    // A window whose external action still runs ignores the close instead of closing without
    // telling the application.
    class PendingWindow : public FilterWindow
    {
    public:
        // Sets the protected flag directly, as a running external action would.
        void SetPending() { m_externalActionPending = true; }
    };
    windowtest::ClearSettings();
    WindowRig rig(3, 1, false);
    PendingWindow w;
    w.Init();
    w.show();
    w.SetPending();
    QSignalSpy closed(&w, &FilterWindow::mainWindowClosed);
    // close returns false because the close event is ignored; the window stays up and
    // mainWindowClosed is not emitted.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(closed.count(), 0);
}

TEST(Registration, TheApplicationOpensTheWindowThroughTheRegisteredLink)
{
    windowtest::ClearSettings();
    RegisterEditorWindow();
    // Page builders are cleared after registration, so the window is built without them.
    FilterWindow::ClearPageBuilders();
    EXPECT_TRUE(static_cast<bool>(RegisteredEditorWindowOpener()));
    WindowRig rig(2, 1, false);
    // std::move leaves rig.window empty; the shared_ptr handed to the link now owns the window.
    std::unique_ptr<EditorWindowLink> link = MakeEditorWindowLink(std::shared_ptr<FilterWindow>(std::move(rig.window)));
    link->Init();
    EXPECT_EQ(link->Widget()->objectName(), "FilterWindow");
    EXPECT_FALSE(link->Accepted());
    link->Widget()->show();
    // OK in mode 2 closes the window and makes the link report accepted.
    link->Window()->OnOk();
    EXPECT_TRUE(link->Accepted());
    EXPECT_FALSE(link->Widget()->isVisible());
}

// The plain window's look page: every slider covers the range of its key's control in the
// parameter table (a literal range there had drifted from the table).
TEST(Registration, BasicPageSlidersTakeTheTableRanges)
{
    windowtest::ClearSettings();
    FilterWindow::ClearPageBuilders();
    // Builders are cleared first so only the basic pages are registered for this window, and
    // cleared again after it is built so later tests do not inherit them.
    RegisterBasicPages();
    WindowRig rig(2, 1);
    FilterWindow::ClearPageBuilders();
    int sliders = 0;
    for (ParameterControl* control : rig.window->ControlsByKey()) {
        auto* slider = qobject_cast<SliderControl*>(control);
        if (!slider)
            continue;
        const ParameterTable::Parameter* p = ParameterTable::Find(slider->GetKeys().value(0));
        ASSERT_TRUE(p);
        SCOPED_TRACE(p->name);
        // The minimum is checked against controlMinimum, the maximum against the table's maximum.
        EXPECT_EQ(slider->Minimum(), p->controlMinimum);
        EXPECT_EQ(slider->Maximum(), p->maximum);
        ++sliders;
    }
    // Exactly three sliders are expected among the basic page controls.
    EXPECT_EQ(sliders, 3);
}
