#include "app/StandaloneHostApplication.h"

#include "app/BatchSaveDelegate.h"
#include "app/RemoteRenderDelegate.h"
#include "app/Renderer.h"
#include "app/StandAloneProgressAbort.h"
#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "filter/IGeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/qt/Console.h"
#include "imaging/qt/widgets/DebugUtil.h"
#include "render/ProgressAbortDelegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <new>

namespace {

// How often a start without images looks again whether the boxes before its Open dialog are
// answered.
constexpr int kFileOpenRetryMs = 100;

// Platforms whose windows nobody sees: a modal message box there would never be answered.
bool IsInvisiblePlatform(const QString& platform)
{
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Whether the command line asks for the editor window: no switch of a window-less run appears
// anywhere in it (the examination may have stopped before reaching one).
bool IsWindowStart(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1String("-no-ui")) || argument.startsWith(QLatin1String("-server:")) ||
            argument.startsWith(QLatin1String("-clientpid:")))
            return false;
    }
    return true;
}

QString WithoutTrailingLineEnds(QString text)
{
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv)
    : StandaloneHostApplication(argc, argv, Environment())
{
}

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv, Environment environment)
    : BaseGraphicsApplication(argc, argv)
    , m_environment(std::move(environment))
{
    if (!m_environment.analytics)
        m_environment.analytics = IRunAnalytics::ProcessCollector();
    // The bytes of the arguments the toolkit left (a name that is not UTF-8 loses its bytes in
    // arguments()).
    if (m_environment.commandLine.rawArguments.isEmpty()) {
        for (int i = 0; i < argc; ++i)
            m_environment.commandLine.rawArguments.append(QByteArray(argv[i]));
    }
    if (!m_environment.createStandaloneAdapter) {
        m_environment.createStandaloneAdapter = [this]() -> std::unique_ptr<IHostAdapter> {
            StandaloneHostAdapter::Environment adapterEnvironment;
            adapterEnvironment.showWarning = [this](const QString&, const QString& text) { showCritical(text); };
            // The adapter ends an external-editor run whose images all failed to load; the run
            // still ends (and is reported) once, through onQuitApp.
            adapterEnvironment.quitApplication = [this] { QTimer::singleShot(0, this, SLOT(onQuitApp())); };
            return std::make_unique<StandaloneHostAdapter>(std::move(adapterEnvironment));
        };
    }
    if (!m_environment.createRemoteAdapter)
        m_environment.createRemoteAdapter = RegisteredRemoteHostAdapterFactory();
    if (!m_environment.openEditorWindow)
        m_environment.openEditorWindow = RegisteredEditorWindowOpener();

    if (!parseCommands())
        QTimer::singleShot(0, this, SLOT(endUnusableStart()));
    else if (m_commands.serverMode)
        QTimer::singleShot(0, this, SLOT(startAsServer()));
    else
        QTimer::singleShot(0, this, SLOT(startAsStandAlone()));

    // Closing windows never ends the run by itself; only onQuitApp and quit() do.
    setQuitOnLastWindowClosed(false);

    m_startTime = m_environment.commandLine.now ? m_environment.commandLine.now() : QDateTime::currentDateTime();
    m_accepted = false;
    m_cancelled = false;
}

// The progress dialog, the delegate and the renderer of one batch to disk.
struct StandaloneHostApplication::DiskRender
{
    DiskRender(bool multipleFiles, bool userInterface, std::function<void(const QString&)> console)
        : progress(multipleFiles, nullptr), delegate(&progress, userInterface, std::move(console))
    {
    }
    StandAloneProgressAbort progress;
    BatchSaveDelegate delegate;
    Renderer renderer; // last: waits for its driver before the others go
    QList<int> ids;
};

// The delegate and the renderer of one render back to the plug-in's host.
struct StandaloneHostApplication::HostRender
{
    explicit HostRender(ProgressAbortDelegate* progress) : delegate(progress, QString(), QString()) {}
    RemoteRenderDelegate delegate;
    Renderer renderer; // last: stops its driver's calls and waits for it before the delegate goes
};

StandaloneHostApplication::~StandaloneHostApplication()
{
    // A render for the host still running stops here, while the adapter it asks exists.
    m_hostRender.reset();
    // A batch still being written ends first (its files are finished), while what it reads exists.
    m_diskRender.reset();
    // The window goes first: while it closes it may still read the filter object and adapter.
    m_editorWindow.reset();
    DeleteGeneralFilter(m_filterObject);
    m_filterObject = nullptr;
    m_hostAdapter.reset();
}

// --- messages -----------------------------------------------------------------------------------

bool StandaloneHostApplication::CanShowDialogs() const
{
    const bool wantsWindows = m_commands.userInterface || m_commands.serverMode;
    return wantsWindows && !IsInvisiblePlatform(QGuiApplication::platformName());
}

void StandaloneHostApplication::showCritical(const QString& text, QWidget* parent)
{
    if (m_environment.showCritical) {
        m_environment.showCritical(text, parent);
    } else if (CanShowDialogs()) {
        QMessageBox::critical(parent, GetProductName(), text, QMessageBox::Ok);
    } else {
        writeConsole(WithoutTrailingLineEnds(text));
    }
}

void StandaloneHostApplication::showStartMessage(const QString& text)
{
    if (m_environment.showCritical)
        m_environment.showCritical(text, nullptr);
    else if (!IsInvisiblePlatform(QGuiApplication::platformName()))
        QMessageBox::critical(nullptr, GetProductName(), text, QMessageBox::Ok);
}

void StandaloneHostApplication::writeConsole(const QString& line)
{
    if (m_environment.writeConsole)
        m_environment.writeConsole(line);
    else
        TW_WriteToConsole(line);
}

IRunAnalytics& StandaloneHostApplication::analytics()
{
    return *m_environment.analytics;
}

// --- start --------------------------------------------------------------------------------------

bool StandaloneHostApplication::parseCommands()
{
    const bool mayStart =
        CommandLine::Parse(arguments(), AllowedExtensions(), m_environment.commandLine, m_commands);
    if (!m_commands.unusableReason.isEmpty()) {
        const QString line = QStringLiteral("Cannot start: %1").arg(m_commands.unusableReason);
        writeConsole(line);
        // Started from a launcher nobody reads the console: a start that would have opened the
        // window says it in a box as well.
        if (IsWindowStart(arguments()))
            showStartMessage(line);
        return false;
    }
    if (!m_commands.rejectedNames.isEmpty())
        showCritical(tr("Cannot process these files, they are in the wrong file format:\n\n%1").arg(m_commands.rejectedNames));
    // What a searched folder left out is named; the others are taken. A window-less batch ends
    // with a failure for it (doCommandLineProcessing).
    if (!m_commands.leftOut.isEmpty() && !m_commands.serverMode) {
        if (m_commands.userInterface)
            showCritical(m_commands.leftOut.join(QLatin1Char('\n')));
        else
            for (const QString& line : m_commands.leftOut)
                writeConsole(line);
    }
    return mayStart;
}

void StandaloneHostApplication::endUnusableStart()
{
    // Nothing was started, so nothing is reported.
    exit(kExitUnusableCommand);
}

void StandaloneHostApplication::endForMissingPart(const QString& line)
{
    writeConsole(line);
    exit(kExitMissingPart);
}

void StandaloneHostApplication::endFailedStandAloneStart()
{
    // A stand-alone run without its window has nothing left that could end it: no adapter
    // will ask to quit, and the user has nothing to close.
    exit(kExitStartFailed);
}

void StandaloneHostApplication::startAsServer()
{
    if (!m_environment.createRemoteAdapter) {
        endForMissingPart(QStringLiteral("Cannot start as the plug-in's render server: the plug-in server link is not "
                                         "part of this build."));
        return;
    }
    try {
        m_hostAdapter = m_environment.createRemoteAdapter(m_commands.serverName, m_commands.clientPid);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // The link could not be set up (a shared file missing or refused, the shared folder
        // unusable): say which, not a general error that sends the user to reinstall.
        writeConsole(QStringLiteral("Cannot start as the plug-in's render server: %1").arg(QString::fromLocal8Bit(error.what())));
        exit(kExitStartFailed);
        return;
    }
    m_filterObject = CreateGeneralFilter(m_hostAdapter.get(), 0);

    IHostAdapter* adapter = m_hostAdapter.get();
    connect(adapter, &IHostAdapter::exitApplication, this, &StandaloneHostApplication::onQuitApp);
    connect(adapter, &IHostAdapter::showUI, this, &StandaloneHostApplication::RunUI);
    connect(this, &StandaloneHostApplication::filterDialogCanceled, this, &StandaloneHostApplication::onCancel);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, this, &StandaloneHostApplication::onOK);
    connect(this, &StandaloneHostApplication::filterDialogCanceled, adapter, &IHostAdapter::onCancel);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, adapter, &IHostAdapter::onOK);
    connect(adapter, &IHostAdapter::RenderFiles, this, &StandaloneHostApplication::RenderFilesToHost);
}

void StandaloneHostApplication::startAsStandAlone()
{
    m_hostAdapter = m_environment.createStandaloneAdapter();
    m_filterObject = CreateGeneralFilter(m_hostAdapter.get(), 0);
    m_hostAdapter->addFiles(m_commands.files);

    // Slots of one signal run in the order of connection: a cancelled window sets the flag,
    // ends the run, then tells the adapter.
    IHostAdapter* adapter = m_hostAdapter.get();
    connect(this, &StandaloneHostApplication::filterDialogCanceled, this, &StandaloneHostApplication::onCancel);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, this, &StandaloneHostApplication::onOK);
    connect(this, &StandaloneHostApplication::filterDialogCanceled, this, &StandaloneHostApplication::onQuitApp);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, adapter, &IHostAdapter::onOK);
    connect(this, &StandaloneHostApplication::filterDialogCanceled, adapter, &IHostAdapter::onCancel);
    connect(adapter, &IHostAdapter::exitApplication, this, &StandaloneHostApplication::onQuitApp);
    connect(adapter, &IHostAdapter::RenderFiles, this, &StandaloneHostApplication::RenderFilesToDisk);
    connect(this, &StandaloneHostApplication::filterDialogFailed, this,
            &StandaloneHostApplication::endFailedStandAloneStart, Qt::QueuedConnection);

    if (m_commands.userInterface)
        QTimer::singleShot(0, this, SLOT(RunUI()));
    else
        QTimer::singleShot(0, this, SLOT(doCommandLineProcessing()));
}

void StandaloneHostApplication::RunUI()
{
    if (!m_filterObject) {
        showCritical(tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        emit filterDialogFailed();
        return;
    }
    if (!m_environment.displayAvailable) {
        endForMissingPart(QStringLiteral(
            "Cannot open the editor window: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set). To "
            "render without a window: lumivane5 -no-ui '-s:factory|<category>|<name>' <images>"));
        return;
    }
    if (!m_environment.openEditorWindow) {
        endForMissingPart(QStringLiteral(
            "Cannot open the editor window: it is not part of this build. To render without a window, start with "
            "-no-ui and one preset: lumivane5 -no-ui '-s:factory|<category>|<name>' <images>"));
        return;
    }
    try {
        analytics().EnableSendingifAllowed();
        m_editorWindow = m_environment.openEditorWindow(*this);
        if (!m_editorWindow || !m_editorWindow->Widget())
            throw std::runtime_error("no editor window");
        // Queued: the window may be released in answer, which must not happen inside its own
        // signal.
        connect(m_editorWindow->Widget(), SIGNAL(mainWindowClosed()), this, SLOT(onMainWindowClose()),
                Qt::QueuedConnection);
        m_editorWindow->Init();
        m_editorWindow->Widget()->show();
        QTimer::singleShot(1000, this, SLOT(ShowFileOpenIfNeeded()));
    } catch (...) {
        m_editorWindow.reset();
        showCritical(tr("The operation failed."));
        emit filterDialogFailed();
    }
}

void StandaloneHostApplication::ShowFileOpenIfNeeded()
{
    IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    if (!adapter || adapter->launchMode() != 1 || !adapter->GetAllIDs().isEmpty() || !m_editorWindow)
        return;
    // A box of the start that is still open (the usage-report question, the reason a photo could
    // not be loaded) is answered first: the Open dialog would cover it. Asked again while one is.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kFileOpenRetryMs, this, SLOT(ShowFileOpenIfNeeded()));
        return;
    }
    m_editorWindow->showFileOpen();
}

QWidget* StandaloneHostApplication::getMainWindow() const
{
    return m_editorWindow ? m_editorWindow->Widget() : nullptr;
}

std::shared_ptr<FilterWindow> StandaloneHostApplication::getFilterWindow()
{
    return m_editorWindow ? m_editorWindow->Window() : nullptr;
}

void StandaloneHostApplication::onMainWindowClose()
{
    if (!m_editorWindow)
        return;
    if (m_editorWindow->Widget()->isVisible()) {
        QTimer::singleShot(5, this, SLOT(onMainWindowClose()));
        return;
    }
    const bool accepted = m_editorWindow->Accepted();
    m_editorWindow.reset();
    if (accepted)
        emit filterDialogAccepted();
    else
        emit filterDialogCanceled();
}

void StandaloneHostApplication::onOK()
{
    m_accepted = true;
}

void StandaloneHostApplication::onCancel()
{
    m_cancelled = true;
}

// --- window-less batch --------------------------------------------------------------------------

void StandaloneHostApplication::doCommandLineProcessing()
{
    // A window-less start with nothing to render has done its start-up work (the installer's
    // first start) and ends; it never waits without a window for a quit that cannot come.
    if (m_commands.presets.size() != 1) {
        if (!m_commands.presets.isEmpty()) {
            writeConsole(QStringLiteral("Nothing was rendered: a run without window renders with exactly one "
                                        "\"-s:kind|category|name\" preset."));
            m_exitStatus = kExitUnusableCommand;
        }
        onQuitApp();
        return;
    }
    // Photographs of a searched folder that cannot be read were named at the start.
    if (!m_commands.leftOut.isEmpty())
        m_exitStatus = kExitBatchFailed;
    if (!m_filterObject) {
        writeConsole(tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        m_exitStatus = kExitBatchFailed;
        onQuitApp();
        return;
    }

    QString& entry = m_commands.presets.first();
    entry.remove(QLatin1Char('"'));
    const std::optional<CommandLine::PresetReference> reference = CommandLine::PresetReference::Parse(entry);
    if (!reference) {
        writeConsole(QStringLiteral("Nothing was rendered: '%1' is not a preset reference of the form "
                                    "kind|category|name.")
                         .arg(entry));
        m_exitStatus = kExitUnusableCommand;
        onQuitApp();
        return;
    }
    // A preset that cannot be read would leave the current parameters as they are, and every
    // source file would be overwritten with a render that is not the look asked for.
    if (m_filterObject->UseThisSetting(reference->factory, reference->category, reference->name) != 0) {
        writeConsole(QStringLiteral("Cannot find or read the %1 preset '%2' in the category '%3'; nothing was rendered.")
                         .arg(reference->factory ? QStringLiteral("factory") : QStringLiteral("user"),
                              reference->name, reference->category));
        m_exitStatus = kExitBatchFailed;
        onQuitApp();
        return;
    }

    FilterParametersMap parameters;
    m_filterObject->GetCurrentParameters(parameters);

    IHostAdapter* adapter = m_hostAdapter.get();
    const QList<int> before = adapter->GetAllIDs();
    if (!before.isEmpty()) {
        QMap<int, QString> names;
        for (int id : before)
            names.insert(id, adapter->GetFileName(id));
        adapter->SetCurrentImage(before.first(), false);
        if (auto* standalone = dynamic_cast<StandaloneHostAdapter*>(adapter); standalone && adapter->GetCurrentFile() >= 0) {
            m_firstReadPath = adapter->GetFileName(adapter->GetCurrentFile());
            m_firstRead = standalone->CurrentImageFile();
        }
        // Making an image current drops the unreadable ones before it without a word when it
        // is not interactive; here they are failures of the batch.
        const QList<int> after = adapter->GetAllIDs();
        for (int id : before) {
            if (!after.contains(id)) {
                writeConsole(tr("Unable to load '%1'.").arg(names.value(id)));
                m_exitStatus = kExitBatchFailed;
                ++m_unreadImages;
            }
        }
    }
    // Every image of the batch gets the preset: a render with an image's own (empty) map would
    // not give the look, while the batch writes every result over its source.
    const QList<int> ids = adapter->GetAllIDs();
    for (int id : ids)
        adapter->SetParametersMap(id, parameters);
    if (ids.isEmpty())
        writeConsole(UnreadCount() == 0 ? QStringLiteral("No images to render.") : RenderedLine(0, 0));
    RenderFilesToDisk(ids);
}

// --- renders ------------------------------------------------------------------------------------

void StandaloneHostApplication::RenderFilesToDisk(QList<int> ids)
{
    IHostAdapter* adapter = m_hostAdapter.get();
    if (!adapter || ids.isEmpty() || m_diskRender) {
        if (!m_diskRender)
            onQuitApp();
        return;
    }
    // The delegate's console lines come from the render's driver thread: they are written here,
    // in the order they were made.
    const auto console = [this](const QString& line) {
        if (QThread::currentThread() == thread())
            writeConsole(line);
        else
            QMetaObject::invokeMethod(this, [this, line] { writeConsole(line); }, Qt::QueuedConnection);
    };
    m_diskRender = std::make_unique<DiskRender>(adapter->MultipleFiles(), m_commands.userInterface, console);
    DiskRender& render = *m_diskRender;
    render.ids = ids;
    if (m_commands.userInterface)
        render.progress.show();
    if (m_firstRead)
        render.delegate.AdoptFirstRead(m_firstReadPath, std::move(m_firstRead));
    m_firstRead.reset();
    connect(&render.renderer, &Renderer::finished, this, &StandaloneHostApplication::FinishedRenderingFilesToDisk,
            Qt::QueuedConnection);
    render.renderer.StartRenderImagesWithDelegate(&render.delegate, ids);
}

void StandaloneHostApplication::FinishedRenderingFilesToDisk()
{
    if (!m_diskRender)
        return;
    const std::unique_ptr<DiskRender> render = std::move(m_diskRender);
    const QList<int>& ids = render->ids;
    IHostAdapter* adapter = m_hostAdapter.get();
    // A written image has no unsaved changes left.
    for (int position : render->delegate.WrittenPositions()) {
        if (!adapter)
            break;
        const int id = ids.value(position, -1);
        FilterParametersMap map = adapter->GetParametersMap(id);
        map.insert(Keys::FUsC, false);
        adapter->SetParametersMap(id, map);
    }
    if (!render->delegate.FailedFiles().isEmpty())
        m_exitStatus = kExitBatchFailed;
    if (!m_commands.userInterface) {
        writeConsole(RenderedLine(render->delegate.WrittenFiles().size(), ids.size()));
    }
    onQuitApp();
}

int StandaloneHostApplication::UnreadCount() const
{
    // Each line of what the searched folders left out names one thing that could not be read.
    return m_unreadImages + int(m_commands.leftOut.size());
}

QString StandaloneHostApplication::RenderedLine(qsizetype written, qsizetype batch) const
{
    // The photographs named as unreadable before the render count among the batch's images, and
    // every photograph named that was not rendered (dropped before the render, or failed to be
    // read, rendered or written in it) counts in the unread ones: the two figures add up to all.
    // A cancel would count there too, but a window-less run shows no progress box to cancel in.
    const qsizetype all = batch + UnreadCount();
    const qsizetype unread = all - written;
    const QString line = QStringLiteral("Rendered %1 of %2 images over their source files").arg(written).arg(all);
    return unread == 0 ? line + QLatin1Char('.') : line + QStringLiteral("; %1 could not be read.").arg(unread);
}

void StandaloneHostApplication::RenderFilesToHost(QList<int> ids)
{
    IHostAdapter* adapter = m_hostAdapter.get();
    if (!adapter)
        return;
    const int first = ids.value(0, -1);
    if (m_hostRender) {
        // One final render at a time: a second request while one runs is refused as cancelled.
        adapter->onFinishedRendering(first, TWResult_Aborted);
        return;
    }
    // The render runs on the renderer's driver while this thread keeps serving the plug-in; the
    // result goes back when it has ended.
    auto* progress = dynamic_cast<ProgressAbortDelegate*>(adapter);
    m_hostRender = std::make_unique<HostRender>(progress);
    connect(&m_hostRender->renderer, &Renderer::finished, this, [this, first](TWResult result) {
        const std::unique_ptr<HostRender> render = std::move(m_hostRender);
        if (IHostAdapter* host = m_hostAdapter.get())
            host->onFinishedRendering(first, result);
        if (m_quitAfterHostRender)
            onQuitApp();
    }, Qt::QueuedConnection);
    m_hostRender->renderer.StartRemoteRenderImagesWithDelegate(&m_hostRender->delegate, ids);
}

// --- end ----------------------------------------------------------------------------------------

void StandaloneHostApplication::onQuitApp()
{
    // A render for the host ends first and its result goes back before the run ends.
    if (m_hostRender) {
        m_quitAfterHostRender = true;
        return;
    }
    // The run is ended and reported once, whichever road reaches here first.
    if (m_runEnded)
        return;
    m_runEnded = true;

    IHostAdapter* adapter = m_hostAdapter.get();
    const int mode = adapter ? adapter->launchMode() : 0;
    const bool report = mode != 3 || adapter->shouldReportSession();

    if (mode == 1) {
        const bool unsaved = m_filterObject && pGenFilter && pGenFilter->ImagesHaveUnsavedChanges();
        m_cancelled = unsaved;
        m_accepted = !unsaved;
    }
    if (report) {
        sendSessionSpecs();
        const QString session = QStringLiteral("Session");
        const QString exitPath = QStringLiteral("ExitPath");
        if (m_cancelled)
            analytics().sendEvent(session, exitPath, QStringLiteral("Canceled"));
        if (m_accepted)
            analytics().sendEvent(session, exitPath, QStringLiteral("OK"));
        if (!m_cancelled && !m_accepted)
            analytics().sendEvent(session, exitPath, QStringLiteral("Exited"));
    }
    analytics().exiting();
    exit(m_exitStatus);
}

// --- open-file requests, exceptions, assertions -------------------------------------------------

bool StandaloneHostApplication::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return BaseGraphicsApplication::event(event);
    if (!m_hostAdapter) {
        event->accept();
        return true;
    }
    if (m_hostAdapter->launchMode() == 3)
        return BaseGraphicsApplication::event(event);

    auto* request = static_cast<QFileOpenEvent*>(event);
    QString path = request->file();
    if (path.isEmpty() && request->url().isLocalFile())
        path = request->url().toLocalFile();
    const QFileInfo info(path);
    QStringList files;
    QStringList leftOut;
    if (info.isDir())
        CommandLine::AddImagesInFolder(files, path, &leftOut);
    else if (AllowedExtensions().contains(info.suffix().toLower()))
        files.append(path);
    else
        showCritical(tr("Cannot process this file, wrong file format:\n\n%1").arg(info.fileName()), activeWindow());
    if (!leftOut.isEmpty())
        showCritical(leftOut.join(QLatin1Char('\n')), activeWindow());
    m_hostAdapter->addFiles(files);
    event->accept();
    return true;
}

bool StandaloneHostApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return BaseGraphicsApplication::notify(receiver, event);
    } catch (...) {
        // Exceptions must not unwind through the toolkit's event dispatch: keep the first one,
        // leave every event loop, and let main answer it after exec() returned.
        if (!m_pendingException)
            m_pendingException = std::current_exception();
        exit(kExitStartFailed);
        return false;
    }
}

void StandaloneHostApplication::RethrowPendingException()
{
    if (m_pendingException) {
        std::exception_ptr pending = m_pendingException;
        m_pendingException = nullptr;
        std::rethrow_exception(pending);
    }
}

void StandaloneHostApplication::TWAssertFailed(QString fileName, unsigned int lineNumber, QString function,
                                               void* answer)
{
    TWAssertFailedOnGuiThread(fileName, lineNumber, function, answer);
}
