/*
 * Implements the wizard's step controllers. Each one builds its view in createView, then keeps the
 * SetupController it is handed in didEnter, because createView runs without one; until then every
 * handler that needs it checks m_main for null. A step reports its button state through
 * enableForward and enableBackward, which SetupController::refresh reads again, so every change
 * that affects those buttons ends with refresh(). Steps that have nothing to show move on with
 * nextView or previousView, in the direction of travel. The copy step runs the whole installation
 * synchronously inside didEnter and then moves forward by itself.
 */
#include "installer/Steps.h"

#include "installer/InstallerTexts.h"
#include "installer/SetupController.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <csignal>

namespace lumi::installer {

namespace {

// Builds a widget with a margin-free QVBoxLayout. Callers add children through view->layout(), and
// FinishController casts that layout to QVBoxLayout, so the layout type must stay the same.
QWidget* plainView()
{
    auto* view = new QWidget;
    new QVBoxLayout(view);
    view->layout()->setContentsMargins(0, 0, 0, 0);
    return view;
}

} // namespace

// ---- Licence ---------------------------------------------------------------------------------

QWidget* LicenseController::createView()
{
    m_view = plainView();
    auto* text = new QPlainTextEdit(m_view);
    text->setObjectName(QStringLiteral("licenseText"));
    text->setReadOnly(true);
    text->setPlainText(LicenseText());
    // Return or Enter typed in the read-only text reaches eventFilter, which turns it into a
    // Continue.
    text->installEventFilter(this);
    m_view->layout()->addWidget(text);
    return m_view;
}

bool LicenseController::eventFilter(QObject* watched, QEvent* event)
{
    // The text never changes; a line feed typed into it means Continue.
    if (event->type() == QEvent::KeyPress && m_main) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_main->nextView();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Going back never asks. Going forward shows the agree alert until it has been answered with the
// first button; after that m_agreed stays true and later Continues pass without asking. Any other
// answer, or having no main window, returns false and keeps the user on this step.
bool LicenseController::canProceed(int direction)
{
    if (direction < 0 || m_agreed)
        return true;
    AlertSpec spec;
    spec.message = Text(QStringLiteral("agree_message"));
    spec.informative = Text(QStringLiteral("agree_information"));
    spec.buttons = {Text(QStringLiteral("agree_button")), Text(QStringLiteral("disagree_button"))};
    // alert returns the index of the pressed button, and index 0 is the first one listed, the
    // agree button.
    m_agreed = m_main && m_main->alert(spec) == 0;
    return m_agreed;
}

void LicenseController::didEnter(IStepModel*, QWidget* view, SetupController* main, int)
{
    m_main = main;
    view->show();
    // Focusing the text lets a Return typed at once reach the event filter.
    if (auto* text = view->findChild<QPlainTextEdit*>())
        text->setFocus();
}

void LicenseController::didProceed(int)
{
    m_view->hide();
}

// ---- Hosts -----------------------------------------------------------------------------------

QWidget* HostsController::createView()
{
    m_view = plainView();
    m_listView = new QWidget(m_view);
    auto* listLayout = new QVBoxLayout(m_listView);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(m_listView);
    m_list->setObjectName(QStringLiteral("hostList"));
    m_customButton = new QPushButton(Text(QStringLiteral("custom_install_button")), m_listView);
    listLayout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_customButton);
    row->addStretch(1);
    listLayout->addLayout(row);
    m_view->layout()->addWidget(m_listView);
    connect(m_customButton, &QPushButton::clicked, this, [this] { goToCustomScreen(); });
    // Rows match foundHosts() by index because fillHostList adds one item per found host in the
    // same order. Ticking or unticking any host while the custom install is chosen drops both the
    // chosen and the allowed custom flag.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const auto hosts = m_main ? m_main->foundHosts() : HostList();
        const int row = m_list->row(item);
        if (row >= 0 && row < static_cast<int>(hosts.size()))
            hosts[row]->hostIsSelected = item->checkState() == Qt::Checked;
        if (m_main && m_main->isCustomInstallChosen()) {
            m_main->setCustomInstallChosen(false);
            m_main->setCustomInstallAllowed(false);
        }
        if (m_main)
            m_main->refresh();
    });
    return m_view;
}

void HostsController::fillHostList()
{
    // Without the blocker, setting each check state would fire itemChanged, which writes the
    // selection back and clears the custom-install flags.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const HostPtr& host : m_main->foundHosts()) {
        // A custom host's name is looked up as a text key; other hosts show their own name.
        auto* item = new QListWidgetItem(host->kind == HostKind::Custom ? Text(host->hostName) : host->hostName, m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(host->hostIsSelected ? Qt::Checked : Qt::Unchecked);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void HostsController::didEnter(IStepModel*, QWidget* view, SetupController* main, int direction)
{
    m_main = main;
    const HostList found = main->foundHosts();
    if (found.empty() && !main->isCustomInstallAllowed()) {
        // Nothing to choose: the step passes on in the direction the user is going, so that Back
        // never turns into a Continue.
        view->hide();
        if (direction < 0)
            main->previousView();
        else
            main->nextView();
        return;
    }
    view->show();
    // Example: found holds just one custom host, so the list is skipped. If the custom view
    // already exists, proceedInBranch(1) shows it again without making another custom host;
    // otherwise goToCustomScreen makes both.
    if (found.empty() || (found.size() == 1 && found.front()->kind == HostKind::Custom)) {
        if (m_customView)
            proceedInBranch(1);
        else
            goToCustomScreen();
        return;
    }
    fillHostList();
    m_listView->show();
    m_list->setFocus();
    if (m_customView)
        m_customView->hide();
}

bool HostsController::onCustomScreen() const
{
    // isVisibleTo(m_view) judges visibility relative to the step's own view, so the answer stays
    // right even while the step's view itself is hidden.
    return m_customView && m_customView->isVisibleTo(m_view);
}

void HostsController::goToCustomScreen()
{
    if (!m_main)
        return;
    // Every call makes a new custom host, starting from the folder stored in the settings. It
    // alone is selected because every found host is deselected below, and it is handed to the main
    // window before the custom screen is shown.
    m_customHost = CustomHost(m_main->settings().customPath());
    m_customHost->hostIsSelected = true;
    for (const HostPtr& h : m_main->foundHosts())
        h->hostIsSelected = false;
    m_main->customHostAdded(m_customHost);
    m_main->setCustomInstallChosen(true);
    proceedInBranch(1);
    m_main->refresh();
}

// Builds the custom screen the first time it is called. A call with direction ≤ 0 goes back to the
// list only when the custom screen is showing, and clears the custom-install choice; any other
// call shows the custom screen.
void HostsController::proceedInBranch(int direction)
{
    if (!m_customView) {
        m_customView = new QWidget(m_view);
        m_customView->setObjectName(QStringLiteral("customInstallView"));
        auto* layout = new QVBoxLayout(m_customView);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* explanation = new QLabel(Text(QStringLiteral("custom_install_host_label")), m_customView);
        explanation->setWordWrap(true);
        layout->addWidget(explanation);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(Text(QStringLiteral("custom_install_label_path")), m_customView);
        m_pathEdit = new QLineEdit(m_customView);
        m_pathEdit->setReadOnly(true);
        label->setBuddy(m_pathEdit);
        auto* browse = new QPushButton(Text(QStringLiteral("custom_install_browse_button")), m_customView);
        browse->setObjectName(QStringLiteral("browseButton"));
        row->addWidget(label);
        row->addWidget(m_pathEdit, 1);
        row->addWidget(browse);
        layout->addLayout(row);
        m_pathEdit->setPlaceholderText(Text(QStringLiteral("custom_install_no_folder")));
        m_pluginBox = new QCheckBox(Text(QStringLiteral("custom_install_plugin_checkbox")), m_customView);
        // The box starts from m_installPluginForCustomInstall, which is true by default, and its
        // toggled signal is wired below to setInstallPluginForCustomInstall.
        m_pluginBox->setChecked(m_installPluginForCustomInstall);
        layout->addWidget(m_pluginBox);
        layout->addStretch(1);
        // Back to the list of found applications (shown only when there are some).
        m_listButton = new QPushButton(Text(QStringLiteral("custom_install_list_button")), m_customView);
        m_listButton->setObjectName(QStringLiteral("listButton"));
        auto* listRow = new QHBoxLayout;
        listRow->addWidget(m_listButton);
        listRow->addStretch(1);
        layout->addLayout(listRow);
        connect(m_listButton, &QPushButton::clicked, this, [this] {
            // Switching back only hides the custom screen; the list is then refilled so that it
            // shows the selection as it stands now.
            proceedInBranch(-1);
            fillHostList();
            m_list->setFocus();
        });
        m_view->layout()->addWidget(m_customView);
        m_installScriptsAndPanelsChosen = false; // no host takes scripts or panels
        connect(browse, &QPushButton::clicked, this, [this] { browseButtonPressed(); });
        connect(m_pluginBox, &QCheckBox::toggled, this, [this](bool on) { setInstallPluginForCustomInstall(on); });
    }
    if (direction > 0 || !onCustomScreen()) {
        m_listView->hide();
        m_customView->show();
    } else {
        m_customView->hide();
        m_listView->show();
        if (m_main)
            m_main->setCustomInstallChosen(false);
    }
    // Stays empty while the plug-in box is unticked, so the placeholder text shows instead.
    m_pathEdit->setText(customPath());
    // The list button is shown only if at least one found host is not a custom one; with only the
    // custom host there is no list to return to.
    bool otherHosts = false;
    if (m_main)
        for (const HostPtr& h : m_main->foundHosts())
            otherHosts = otherHosts || h->kind != HostKind::Custom;
    m_listButton->setVisible(otherHosts);
    if (m_main)
        m_main->refresh();
}

void HostsController::browseButtonPressed()
{
    if (!m_main || !m_customHost)
        return;
    // Browsing starts at the current custom folder, or at the home folder when none is chosen yet.
    const QString start = m_customHost->plugInPath.isEmpty() ? QDir::homePath() : m_customHost->plugInPath;
    const QString chosen = m_main->environment().chooseFolder(start);
    // chooseFolder returns empty on cancel; a cancelled or rejected folder leaves the previous
    // path untouched.
    if (chosen.isEmpty() || !IsChoosableCustomFolder(chosen))
        return;
    m_customHost->plugInPath = chosen;
    m_pathEdit->setText(customPath());
    m_main->refresh();
}

QString HostsController::customPath() const
{
    return (m_customHost && m_installPluginForCustomInstall) ? m_customHost->plugInPath : QString();
}

// Called both from the box's toggled signal and directly. The isChecked guard keeps the box in
// step without setting it when it already matches, which stops the call from running again through
// toggled.
void HostsController::setInstallPluginForCustomInstall(bool on)
{
    m_installPluginForCustomInstall = on;
    if (m_pluginBox && m_pluginBox->isChecked() != on)
        m_pluginBox->setChecked(on);
    if (m_pathEdit)
        m_pathEdit->setText(customPath());
    if (m_main)
        m_main->refresh();
}

// On the list, Continue needs at least one selected found host. On the custom screen, a ticked
// plug-in box also needs a chosen folder. The scripts-and-panels flag and the 64-bit flag are both
// false as the code stands, so unticking the box disables Continue.
bool HostsController::enableForward() const
{
    if (!onCustomScreen()) {
        if (!m_main)
            return false;
        for (const HostPtr& h : m_main->foundHosts())
            if (h->hostIsSelected)
                return true;
        return false;
    }
    if (m_installPluginForCustomInstall && (!m_customHost || m_customHost->plugInPath.isEmpty()))
        return false;
    return m_installScriptsAndPanelsChosen || m_installPluginForCustomInstall || m_installPlugin64ForCustomInstall;
}

// Runs for either direction. Custom hosts never get scripts or panels, and they get no plug-ins
// when the box is unticked. Their folder is stored as the custom path, which goToCustomScreen
// reads back next time.
void HostsController::didProceed(int)
{
    if (!m_main)
        return;
    for (const HostPtr& h : m_main->selectedHosts()) {
        if (h->kind != HostKind::Custom)
            continue;
        h->shouldInstallScripts = false;
        h->shouldInstallPanels = false;
        if (!m_installPluginForCustomInstall)
            h->shouldInstallPlugIns = false;
        m_main->settings().setCustomPath(h->plugInPath);
    }
    m_view->hide();
}

// ---- Running hosts ---------------------------------------------------------------------------

RunningHostViewModel::RunningHostViewModel()
    : m_indicator(Text(QStringLiteral("running_blue_dot")))
    , m_runningFormat(RichText(QStringLiteral("host_running")))
    , m_notRunningFormat(RichText(QStringLiteral("proceed")))
{
    // Fills both texts with an empty host name, so informativeText has a value before the first
    // check.
    setHostName(QString());
}

QString RunningHostViewModel::mainLabelText() const
{
    return Text(m_hostRunning ? QStringLiteral("host_running_title") : QStringLiteral("thank_you"));
}

void RunningHostViewModel::setHostName(const QString& name)
{
    // The template is copied so that it survives for the next name. The name is HTML-escaped
    // because the template is rich text.
    m_runningText = QString(m_runningFormat).replace(QStringLiteral("%HOSTNAME%"), name.toHtmlEscaped());
    m_notRunningText = QString(m_notRunningFormat).replace(QStringLiteral("%PRODUCTNAME%"), ProductName().toHtmlEscaped());
}

RunningHostViewController::RunningHostViewController(RunningHostViewModel* model)
    : m_model(model)
{
    // The timer is started only in didEnter, and only while a host is running; poll does the
    // waiting.
    connect(&m_watch, &QTimer::timeout, this, &RunningHostViewController::poll);
}

QWidget* RunningHostViewController::createView()
{
    m_view = plainView();
    return m_view;
}

bool RunningHostViewController::checkForRunningHosts()
{
    // Only the file names of the bundled stand-alone programs are compared with the running
    // applications, together with the selected hosts. m_main must already be set, so this runs
    // only after didEnter.
    QStringList programs;
    for (const QString& p : m_main->plugInFiles().getFullPathsOfStandAloneAppsInBundle())
        programs << QFileInfo(p).fileName();
    const RunningCheck check = CheckForRunningHosts(m_main->selectedHosts(), programs,
                                                    RunningApplications(*m_main->environment().processFacts));
    m_model->setHostName(check.hostName);
    // The pid and name found are what poll watches; they are replaced on every check.
    m_runningPid = check.pid;
    m_runningName = check.hostName;
    return check.running;
}

void RunningHostViewController::didEnter(IStepModel*, QWidget* view, SetupController* main, int direction)
{
    m_main = main;
    view->show();
    m_hostsRunning = checkForRunningHosts();
    m_model->setHostIsRunning(m_hostsRunning);
    if (m_hostsRunning) {
        // The poll interval comes from the environment and is 500 ms by default.
        m_watch.start(main->environment().runningPollMs);
    } else if (direction < 0) {
        // Nothing to wait for: the step passes on in the direction of travel. Going back it
        // goes back; only a Continue leads into the copy step.
        main->previousView();
    } else {
        main->nextView();
    }
}

// Termination watch: the process found is polled; when it has gone the check runs again.
void RunningHostViewController::poll()
{
    // Nothing happens while the recorded process lives. Once it is gone the check runs again, and
    // it may find another running host. Example: with two hosts open, the first one quitting
    // yields the second one's pid and the timer keeps going.
    if (!m_main || m_main->environment().processFacts->IsAlive(m_runningPid))
        return;
    qInfo().noquote() << QStringLiteral("terminated %1").arg(m_runningName);
    m_hostsRunning = checkForRunningHosts();
    if (!m_hostsRunning) {
        m_watch.stop();
        m_model->setHostIsRunning(false);
    }
    m_main->refresh();
}

void RunningHostViewController::didProceed(int)
{
    // Stopping the timer keeps poll from firing after the step is left in either direction.
    m_watch.stop();
    m_view->hide();
}

// ---- Copying ---------------------------------------------------------------------------------

InstallFilesController::InstallFilesController(TextStepModel* model)
    : m_model(model)
{
}

QWidget* InstallFilesController::createView()
{
    m_view = plainView();
    return m_view;
}

bool InstallFilesController::successfulInstall() const
{
    // A copy that completed still counts as a failure when authorization was denied.
    return m_installComplete && !m_authDenied;
}

void InstallFilesController::setInProgress(bool on)
{
    m_copyInProgress = on;
    if (m_main)
        m_main->refresh();
    // Events are pumped without user input, so the window repaints during the synchronous copy
    // while clicks and keys wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void InstallFilesController::setUIText(const QString& text)
{
    m_model->setInformativeText(text);
    if (m_main)
        m_main->refresh();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void InstallFilesController::didEnter(IStepModel*, QWidget* view, SetupController* main, int direction)
{
    m_main = main;
    view->show();
    // Coming back from a later step, or entering without a direction, only shows the view; a copy
    // runs only on a forward entry.
    if (direction <= 0)
        return;
    // Results of any earlier copy are reset before starting, so a failure cannot leave stale
    // causes or flags behind.
    m_installComplete = false;
    setInProgress(true);
    main->setApertureInstalled(false);
    m_authDenied = false;
    m_failureCauses.clear();

    const SetupEnvironment& env = main->environment();
    InstallEnvironment ie;
    // The runner stays owned by the environment's shared_ptr; the installation only borrows the
    // raw pointer.
    ie.runner = env.runner.get();
    ie.userMayWrite = env.userMayWrite;
    ie.lightroomPresetDir = env.hosts.lightroomPresetDir;
    ie.apertureUserPluginDir = env.hosts.apertureUserPluginDir;
    ie.showText = [this](const QString& t) { setUIText(t); };
    // Install alerts have a single button, so the index alert returns is not needed.
    ie.alert = [main](const QString& title, const QString& message, const QString& button) {
        AlertSpec spec;
        spec.title = title;
        spec.message = message;
        spec.buttons = {button};
        main->alert(spec);
    };
    InstallFiles install(main->plugInFiles(), ie);
    if (!install.RunInstallation(main->selectedHosts())) {
        // Without rights the step stays busy: the user can only quit.
        m_installComplete = false;
        return;
    }
    m_authDenied = install.authDenied();
    m_failureCauses = install.failureCauses();
    main->setApertureInstalled(install.apertureInstalled());
    // Complete means no file operation failed; a denied authorization is kept apart in
    // m_authDenied.
    m_installComplete = !install.fileOpErrorOccurred();
    setUIText(Text(QStringLiteral("done")));
    setInProgress(false);
    main->nextView();
}

void InstallFilesController::didProceed(int direction)
{
    m_view->hide();
    // Leaving backwards marks the install as incomplete, so successfulInstall is false until a
    // forward entry copies again.
    if (direction < 0)
        m_installComplete = false;
}

// ---- Aperture --------------------------------------------------------------------------------

QWidget* ApertureRunController::createView()
{
    m_view = plainView();
    return m_view;
}

void ApertureRunController::didEnter(IStepModel*, QWidget* view, SetupController* main, int)
{
    m_main = main;
    view->show();
}

void ApertureRunController::didProceed(int)
{
    m_view->hide();
    // Runs on leaving in either direction. It starts the first bundled program from the install
    // folder, and does nothing when the bundle has none.
    const QStringList apps = m_main->plugInFiles().getFullPathsOfStandAloneAppsInBundle();
    if (apps.isEmpty())
        return;
    const QString program =
        m_main->plugInFiles().standAloneAppsInstallPath() + QLatin1Char('/') + QFileInfo(apps.first()).fileName();
    // Started once without a window so that it sets itself up, asked to quit 2 s later by a
    // timer (the window keeps answering meanwhile), and reaped when it ends.
    auto* process = new QProcess(m_main);
    process->setProgram(program);
    process->setArguments({QStringLiteral("-no-ui")});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // When a program fails to start, Qt emits errorOccurred but not finished, so the FailedToStart
    // case frees the object itself.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
    // m_process is a QPointer, so launched() becomes null once the object is deleted.
    m_process = process;
    QPointer<QProcess> guard(process);
    // Using the process as the timer's context drops the timer if the object goes first; the guard
    // also skips a process that has already stopped.
    QTimer::singleShot(m_main->environment().apertureQuitDelayMs, process, [guard] {
        if (guard && guard->state() == QProcess::Running)
            guard->terminate(); // SIGTERM
    });
}

// ---- Final step ------------------------------------------------------------------------------

QString FinishController::FailureText(const QStringList& causes)
{
    // With no causes the plain text is returned, not HTML.
    const QString failed = Text(QStringLiteral("install_failed")).arg(CompanyName());
    if (causes.isEmpty())
        return failed;
    // The causes as they were found, the first few of them; the console has every line.
    constexpr int kShown = 4;
    // Example: six causes give the first four, each escaped, then an ellipsis line, all joined
    // with <br> below the escaped failure text.
    QStringList lines;
    for (const QString& cause : causes.mid(0, kShown))
        lines << cause.toHtmlEscaped();
    if (causes.size() > kShown)
        lines << QStringLiteral("…");
    return QStringLiteral("<p>%1</p><p>%2</p>").arg(failed.toHtmlEscaped(), lines.join(QStringLiteral("<br>")));
}

FinishController::FinishController(TextStepModel* model)
    : m_model(model)
{
}

QWidget* FinishController::createView()
{
    m_view = plainView();
    m_image = new QLabel(m_view);
    m_image->setAlignment(Qt::AlignCenter);
    m_helpBox = new QCheckBox(Text(QStringLiteral("launch_help_url_string")), m_view);
    m_view->layout()->addWidget(m_image);
    // This cast relies on plainView creating a QVBoxLayout.
    static_cast<QVBoxLayout*>(m_view->layout())->addStretch(1);
    m_view->layout()->addWidget(m_helpBox);
    // The user's tick passes store=true, so it is saved as the preference for the next
    // installation.
    connect(m_helpBox, &QCheckBox::toggled, this, [this](bool on) {
        if (m_main)
            m_main->setLaunchHelpURL(on);
    });
    return m_view;
}

void FinishController::didEnter(IStepModel*, QWidget* view, SetupController* main, int)
{
    m_main = main;
    view->show();
    const bool ok = main->successfulInstall();
    // The main label is always the thank-you text; the informative text is empty on success and
    // the failure list otherwise.
    m_model->setMainLabelText(Text(QStringLiteral("thank_you")));
    m_model->setInformativeText(ok ? QString() : FailureText(main->failureCauses()));
    const QIcon icon = QApplication::style()->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical);
    m_image->setPixmap(icon.pixmap(96, 96));
    // After a failure the guide opens only when the user ticks it here; the stored choice is
    // kept for the next installation.
    main->setLaunchHelpURL(ok && main->settings().launchHelpUrl(), false);
    // Blocked, because a toggled signal here would store the forced value, for example false after
    // a failure, over the saved preference.
    const QSignalBlocker block(m_helpBox);
    m_helpBox->setChecked(main->launchHelpURL());
}

void FinishController::didProceed(int)
{
    m_view->hide();
}

} // namespace lumi::installer
