#pragma once
// The application object of every run of the program: reads the command line, starts the run as
// the Photoshop plug-in's render server, as a stand-alone application or external editor over
// image files, or as a window-less batch, and ends it with its usage report.
//
// Start. The constructor parses the command line (CommandLine::Parse) and schedules one of three
// first events: startAsServer() (plug-in server mode), startAsStandAlone(), or the end of the
// run when the command line is unusable. A stand-alone start opens the editor window (RunUI) or,
// without a user interface, runs the command-line batch (doCommandLineProcessing).
//
// Roads by launch mode (IHostAdapter::launchMode):
//   1 (started by the user): the window's cancel ends the run, reporting "OK" when nothing is
//     left unsaved and "Canceled" otherwise; its OK leaves saving to the window.
//   2 (external editor): OK renders every image over its source file and ends the run.
//   3 (plug-in server): the window opens on the adapter's showUI(); renders go back to the host;
//     the plug-in's quit message ends the run.
//   No user interface: "-no-ui" with exactly one "-s:kind|category|name" preset renders every
//     image with that preset over its source file and ends the run; any other "-no-ui" start
//     does its start-up work (host adapter, filter object) and ends.
//
// Exit status (the event loop's, returned by main):
//   kExitSuccess          the run ended normally
//   kExitBatchFailed      the preset of a window-less batch could not be found or read, or an
//                         image of a batch could not be read, rendered or written
//   kExitUnusableCommand  the command line was unusable, or named no usable image
//   kExitMissingPart      the run needs the editor window or the plug-in server link, which this
//                         build does not have, or a display it does not have
//   kExitStartFailed (-1) an exception escaped; main has shown its alert. A plug-in server whose
//                         link cannot be set up ends so too, with a console line naming the cause
//
// Messages go to message boxes titled with the product name while the user can see them, and to
// the console in a run without user interface or without a visible display (a modal box there
// would wait for a click that never comes).
//
// Threads: everything on the GUI thread. TWAssertFailed is the one entry used by other threads,
// through a blocking queued call. The renders to disk and back to the plug-in's host run on their
// renderer's driver thread (app/Renderer.h); the host's result (onFinishedRendering) goes back
// when the render has ended, and a quit asked for meanwhile waits for that.

#include "app/BaseGraphicsApplication.h"
#include "app/CommandLine.h"
#include "app/EditorWindowLink.h"
#include "app/RunAnalytics.h"
#include "filter/UIUsage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class ImageIO;

class IGeneralFilter;
class IHostAdapter;

// Records one "Screen_<i>" fact (width "x" height in points) and, where the platform reports
// scale factors, one "ScreenScale_<i>" fact (one decimal) per screen, under category.
void ReportScreensToAnalytics(const QString& category, IAnalytics& analytics);
void ReportScreensToAnalytics(const QString& category);

class StandaloneHostApplication : public BaseGraphicsApplication
{
    Q_OBJECT
public:
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitBatchFailed = 1;
    static constexpr int kExitUnusableCommand = 2;
    static constexpr int kExitMissingPart = 3;
    static constexpr int kExitStartFailed = -1;

    // What the application object takes from its surroundings; empty members take the real ones.
    struct Environment {
        CommandLine::Environment commandLine;           // clock, TMPDIR, user id
        std::shared_ptr<IRunAnalytics> analytics;       // IRunAnalytics::ProcessCollector()
        // The stand-alone adapter (StandaloneHostAdapter).
        std::function<std::unique_ptr<IHostAdapter>()> createStandaloneAdapter;
        RemoteHostAdapterFactory createRemoteAdapter;   // RegisteredRemoteHostAdapterFactory()
        EditorWindowOpener openEditorWindow;            // RegisteredEditorWindowOpener()
        // A critical message titled with the product name (a message box or a console line, see
        // above); parent is the window to put it over, may be null.
        std::function<void(const QString& text, QWidget* parent)> showCritical;
        std::function<void(const QString& line)> writeConsole; // TW_WriteToConsole
        // False when no display exists (see ChooseDisplayPlatform): a start that would open a
        // window says so and ends with kExitMissingPart.
        bool displayAvailable = true;
    };

    StandaloneHostApplication(int& argc, char** argv);
    StandaloneHostApplication(int& argc, char** argv, Environment environment);
    ~StandaloneHostApplication() override;

    QWidget* getMainWindow() const override;
    std::shared_ptr<FilterWindow> getFilterWindow() override;

    // Catches what a slot or event handler throws: the first exception is kept, the event
    // loop ends with kExitStartFailed, and main rethrows it after exec() returns.
    bool notify(QObject* receiver, QEvent* event) override;
    // Rethrows the exception notify caught, if any.
    void RethrowPendingException();

    // --- state, for the program's end and for tests ---------------------------------------------
    const CommandLine::Commands& Commands() const { return m_commands; }
    IHostAdapter* HostAdapter() const { return m_hostAdapter.get(); }
    IGeneralFilter* FilterObject() const { return m_filterObject; }
    bool Accepted() const { return m_accepted; }
    bool Cancelled() const { return m_cancelled; }
    // The status exec() ends with when the run ends through onQuitApp.
    int ExitStatus() const { return m_exitStatus; }
    // Whether messages can be shown as boxes: a user interface on a visible display.
    bool CanShowDialogs() const;

signals:
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();

public slots:
    void TWAssertFailed(QString fileName, unsigned int lineNumber, QString function, void* answer);
    void ShowFileOpenIfNeeded();
    void startAsServer();
    void startAsStandAlone();
    void RunUI();
    void doCommandLineProcessing();
    void RenderFilesToDisk(QList<int> ids);
    void FinishedRenderingFilesToDisk();
    void RenderFilesToHost(QList<int> ids);
    void onMainWindowClose();
    void sendSessionSpecs();
    void sendUIUsage();
    void onOK();
    void onCancel();
    void onQuitApp();

protected:
    // The operating system's open-file requests (QEvent::FileOpen).
    bool event(QEvent* event) override;

private slots:
    void endUnusableStart();
    void endFailedStandAloneStart();

private:
    bool parseCommands();
    void showCritical(const QString& text, QWidget* parent = nullptr);
    // A box for a window start that ends before its window opens (nothing where no box can be seen).
    void showStartMessage(const QString& text);
    void writeConsole(const QString& line);
    void endForMissingPart(const QString& line);
    // The window-less batch's last line: written of the batch's images and the unread ones (what
    // the searched folders left out and what failed to load before the render), which it counts;
    // every image not written counts as one that could not be read.
    int UnreadCount() const;
    QString RenderedLine(qsizetype written, qsizetype batch) const;
    IRunAnalytics& analytics();

    Environment m_environment;
    CommandLine::Commands m_commands; // file list, preset list, mode flags, server name, client pid
    std::unique_ptr<IHostAdapter> m_hostAdapter;
    IGeneralFilter* m_filterObject = nullptr;
    std::unique_ptr<EditorWindowLink> m_editorWindow;
    QDateTime m_startTime;
    bool m_accepted = false;
    bool m_cancelled = false;
    bool m_runEnded = false;
    int m_exitStatus = kExitSuccess;
    int m_unreadImages = 0; // images of the window-less batch that failed to load before its render
    std::exception_ptr m_pendingException;
    // The window-less batch's first image as the adapter read it to check it, handed to the
    // batch so that the file is not decoded twice.
    QString m_firstReadPath;
    std::shared_ptr<ImageIO> m_firstRead;
    // The batch of RenderFilesToDisk while it runs (its render is off the GUI thread).
    struct DiskRender;
    std::unique_ptr<DiskRender> m_diskRender;
    // The render back to the plug-in's host while it runs (its render is off the GUI thread; the
    // host adapter's calls are made on the GUI thread), and a quit that waits for its end.
    struct HostRender;
    std::unique_ptr<HostRender> m_hostRender;
    bool m_quitAfterHostRender = false;
};

// The program: chooses the display platform (a window-less start never needs a display), builds
// the application object, runs it and answers escaped exceptions with the start-up alerts
// (titled "Tesselwick") and -1. Returns the exit status.
int LumivaneMain(int argc, char** argv, StandaloneHostApplication::Environment environment = {});

// The display platform of a start. A start with "-no-ui" among its arguments never needs a
// display: it runs on "offscreen". Without a display (neither DISPLAY nor WAYLAND_DISPLAY) any
// other start runs on "offscreen" too, so that its command line is still read and its messages
// reach the console, and says so when it would open a window. A platform named by
// QT_QPA_PLATFORM is always kept.
struct DisplayChoice {
    QString platform;             // to set as QT_QPA_PLATFORM; empty: keep the toolkit's choice
    bool displayAvailable = true; // a window would reach a display
};
DisplayChoice ChooseDisplayPlatform(const QStringList& arguments, const std::function<QByteArray(const char*)>& variable);
