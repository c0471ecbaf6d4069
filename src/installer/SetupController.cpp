/*
 * The installer's main window: it builds the step views around a shared InstallStateController and
 * redraws whenever that state changes. The constructor fills any environment hook left empty,
 * creates the host and payload models, lays out the indicator column, labels and buttons, and
 * registers six steps keyed by state number. The forward and back buttons hand the current step's
 * controller to the state's advance or retreat; stateDidChange then moves the indicator highlight,
 * tells the old and new controllers, and calls refresh to update buttons and labels. States -1 and
 * 6 close the window.
 */
#include "installer/SetupController.h"

#include "installer/InstallerTexts.h"
#include "installer/Steps.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#ifndef LUMI_INSTALL_PREFIX
// Without a build-time definition the installer targets /usr/local.
#define LUMI_INSTALL_PREFIX "/usr/local"
#endif

namespace lumi::installer {

SetupEnvironment SetupEnvironment::ForThisSystem()
{
    SetupEnvironment env;
    // The installer sits in <payload>/lib/<company>/<product> Installer/.
    env.payloadRoot = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../.."));
    env.prefix = QStringLiteral(LUMI_INSTALL_PREFIX);
    env.runner = std::make_shared<SystemPrivilegedRunner>();
    env.processFacts = platform::ProcessFacts();
    return env;
}

SetupController::SetupController(SetupEnvironment env, QWidget* parent)
    : QMainWindow(parent)
    , m_env(std::move(env))
    , m_viewModel(m_state)
{
    // Hooks the caller supplied are kept; only empty ones get the defaults below.
    if (!m_env.processFacts)
        m_env.processFacts = platform::ProcessFacts();
    if (!m_env.openUrl)
        m_env.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_env.chooseFolder) {
        m_env.chooseFolder = [this](const QString& start) {
            QFileDialog dialog(this, Text(QStringLiteral("browse_path_title")), start);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, Text(QStringLiteral("browse_path_prompt")));
            dialog.setLabelText(QFileDialog::LookIn, Text(QStringLiteral("browse_path_msg")));
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return QString();
            const QString chosen = dialog.selectedFiles().first();
            // A folder rejected by IsChoosableCustomFolder comes back as an empty string, the same
            // as a cancelled dialog.
            return IsChoosableCustomFolder(chosen) ? chosen : QString();
        };
    }
    if (!m_env.alert) {
        m_env.alert = [this](const AlertSpec& spec) {
            QMessageBox box(QMessageBox::Information, spec.title, spec.message, QMessageBox::NoButton, this);
            box.setInformativeText(spec.informative);
            QList<QAbstractButton*> buttons;
            for (const QString& b : spec.buttons)
                buttons << box.addButton(b, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
            if (!buttons.isEmpty())
                box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
            box.exec();
            return static_cast<int>(buttons.indexOf(box.clickedButton()));
        };
    }

    m_hostsModel = std::make_unique<HostsModel>(m_env.hosts, m_env.retryWait);
    m_files = std::make_unique<PlugInFilesModel>(m_env.payloadRoot, m_env.prefix, CompanyName(), ProductName());

    setWindowTitle(Text(QStringLiteral("main_wnd_title_fmt")).arg(ProductName()));
    auto* fileMenu = menuBar()->addMenu(ProductName());
    fileMenu->addAction(Text(QStringLiteral("allow_custom")), this, [this] { customInstallMenu(); });
    fileMenu->addSeparator();
    fileMenu->addAction(Text(QStringLiteral("quit_menu_fmt")).arg(ProductName()), QKeySequence::Quit, this,
                        [this] { close(); });

    // Window: the step indicator down the left, the step on the right, the buttons below it.
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    m_stepIndicatorView = new QWidget(central);
    m_stepIndicatorView->setObjectName(QStringLiteral("stepIndicatorView"));
    // Tall enough for six indicator rows, one per registered step.
    m_stepIndicatorView->setFixedSize(170, 6 * StepIndicator::kRowHeight);
    auto* left = new QVBoxLayout;
    left->addSpacing(40);
    left->addWidget(m_stepIndicatorView);
    left->addStretch(1);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    m_mainLabel = new QLabel(central);
    QFont bold = QApplication::font();
    bold.setBold(true);
    bold.setPointSize(14);
    m_mainLabel->setFont(bold);
    m_informativeLabel = new QLabel(central);
    m_informativeLabel->setWordWrap(true);
    m_informativeLabel->setTextFormat(Qt::AutoText);
    m_dynamicView = new QWidget(central);
    m_dynamicView->setObjectName(QStringLiteral("dynamicView"));
    auto* dynamicLayout = new QVBoxLayout(m_dynamicView);
    dynamicLayout->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_mainLabel);
    right->addWidget(m_informativeLabel);
    right->addWidget(m_dynamicView, 1);
    auto* buttons = new QHBoxLayout;
    m_backwardButton = new QPushButton(central);
    m_forwardButton = new QPushButton(central);
    m_forwardButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(m_backwardButton);
    buttons->addWidget(m_forwardButton);
    right->addLayout(buttons);
    columns->addLayout(right, 1);
    setCentralWidget(central);
    resize(760, 500);

    connect(m_forwardButton, &QPushButton::clicked, this, &SetupController::nextView);
    // Return is Continue on every step (a main window has no default button of its own).
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_forwardButton->isEnabled())
                m_forwardButton->click();
        });
    }
    connect(m_backwardButton, &QPushButton::clicked, this, &SetupController::previousView);
    connect(&m_state, &InstallStateController::stateDidChange, this, &SetupController::stateDidChange);

    // The steps, registered in the order 0, 3, 1, 2, 4, 5.
    auto* licenseModel = new TextStepModel(Text(QStringLiteral("license_instructions")),
                                           Text(QStringLiteral("license_blue_dot")));
    auto* license = new LicenseController;
    auto* copyModel = new TextStepModel(Text(QStringLiteral("copy_files_title")).arg(CompanyName()),
                                        Text(QStringLiteral("copy_files_blue_dot")),
                                        Text(QStringLiteral("copy_files_text")));
    auto* copy = new InstallFilesController(copyModel);
    m_installFiles = copy;
    auto* hostsModel = new TextStepModel(Text(QStringLiteral("select_host")), Text(QStringLiteral("host_selection")),
                                         Text(QStringLiteral("select_host_instructions")));
    auto* hosts = new HostsController;
    auto* runningModel = new RunningHostViewModel;
    auto* running = new RunningHostViewController(runningModel);
    auto* apertureModel = new TextStepModel(Text(QStringLiteral("aperture_title")), Text(QStringLiteral("aperture_blue_dot")),
                                            RichText(QStringLiteral("aperture")));
    auto* aperture = new ApertureRunController;
    auto* finishModel = new TextStepModel(Text(QStringLiteral("thank_you")), Text(QStringLiteral("finish_blue_dot")));
    auto* finish = new FinishController(finishModel);

    // The map is keyed by step number, so lookups and indicator placement follow the number;
    // registration order only sets the order in which the views, each starting hidden, join the
    // dynamic layout.
    registerStep(0, license->createView(), license, licenseModel);
    registerStep(3, copy->createView(), copy, copyModel);
    registerStep(1, hosts->createView(), hosts, hostsModel);
    registerStep(2, running->createView(), running, runningModel);
    registerStep(4, aperture->createView(), aperture, apertureModel);
    registerStep(5, finish->createView(), finish, finishModel);

    // m_launchHelpURL starts from the stored setting and is passed back through setLaunchHelpURL.
    m_launchHelpURL = m_settings.launchHelpUrl();
    setLaunchHelpURL(m_launchHelpURL);
    m_forwardButton->setText(Text(QStringLiteral("continue")));
    // The back button starts as Quit; refresh later takes both texts from the view model.
    m_backwardButton->setText(Text(QStringLiteral("quit")));
}

SetupController::~SetupController() = default;

void SetupController::registerStep(int step, QWidget* view, IStepController* controller, IStepModel* model)
{
    m_controllers.emplace_back(controller);
    m_models.emplace_back(model);
    Step s;
    s.view = view;
    s.controller = controller;
    s.model = model;
    view->hide();
    m_dynamicView->layout()->addWidget(view);
    // A step without a model gets no indicator, so getIndicatorForStep returns null for it and
    // stateDidChange skips it; all six steps here pass a model.
    if (model) {
        s.indicator = new StepIndicator(m_stepIndicatorView);
        s.indicator->placeInParent(m_stepIndicatorView, step);
        s.indicator->setText(model->stepIndicatorLabelText());
    }
    m_steps[step] = s;
}

void SetupController::start()
{
    m_state.gotoStartingState();
    // Centres the window on its screen's available area once the starting state is set.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget* SetupController::getViewForStep(int step) const
{
    const auto it = m_steps.find(step);
    return it == m_steps.end() ? nullptr : it->second.view;
}

IStepController* SetupController::getControllerForStep(int step) const
{
    const auto it = m_steps.find(step);
    return it == m_steps.end() ? nullptr : it->second.controller;
}

IStepModel* SetupController::getModelForStep(int step) const
{
    const auto it = m_steps.find(step);
    return it == m_steps.end() ? nullptr : it->second.model;
}

StepIndicator* SetupController::getIndicatorForStep(int step) const
{
    const auto it = m_steps.find(step);
    return it == m_steps.end() ? nullptr : it->second.indicator;
}

void SetupController::nextView()
{
    // The flag handed to advance is true only when m_apertureInstalled is set and the copy step
    // reports success.
    m_state.advance(getControllerForStep(currentState()), m_apertureInstalled && successfulInstall());
}

void SetupController::previousView()
{
    m_state.retreat(getControllerForStep(currentState()));
}

void SetupController::subViewButtonPress()
{
    // Forwards a press of a step's own button to the current controller; nothing happens for a
    // state with no registered step.
    if (IStepController* c = getControllerForStep(currentState()))
        c->buttonPressed();
}

HostList SetupController::foundHosts() const
{
    return m_hostsModel->foundHosts();
}

HostList SetupController::selectedHosts() const
{
    HostList selected;
    for (const HostPtr& h : foundHosts())
        if (h->hostIsSelected)
            selected.push_back(h);
    return selected;
}

void SetupController::customHostAdded(HostPtr host)
{
    m_hostsModel->addHostAtRuntime(host);
    // Selection becomes exclusive: hosts compare by pointer, so only the very object just added
    // stays selected and every other found host is cleared.
    for (const HostPtr& h : foundHosts())
        h->hostIsSelected = h == host;
}

void SetupController::setLaunchHelpURL(bool on, bool store)
{
    m_launchHelpURL = on;
    if (store)
        m_settings.setLaunchHelpUrl(on);
}

bool SetupController::successfulInstall() const
{
    // Falls back to false, as failureCauses falls back to an empty list, when no copy step was
    // registered.
    return m_installFiles && m_installFiles->successfulInstall();
}

QStringList SetupController::failureCauses() const
{
    return m_installFiles ? m_installFiles->failureCauses() : QStringList();
}

QString SetupController::mainLabelText() const
{
    const IStepModel* model = getModelForStep(currentState());
    if (!model)
        return QStringLiteral("???");
    const QString text = model->mainLabelText();
    return text.isNull() ? QStringLiteral("nil!!!") : text;
}

QString SetupController::informativeText() const
{
    const IStepModel* model = getModelForStep(currentState());
    return model ? model->informativeText() : QString();
}

void SetupController::refresh()
{
    const IStepController* c = getControllerForStep(currentState());
    // With no controller for the current state both buttons are disabled.
    m_forwardButton->setEnabled(c && c->enableForward());
    m_backwardButton->setEnabled(c && c->enableBackward());
    m_forwardButton->setText(m_viewModel.goForwardText());
    m_backwardButton->setText(m_viewModel.goBackwardsText());
    m_mainLabel->setText(mainLabelText());
    const QString info = informativeText();
    m_informativeLabel->setText(info);
    // The informative label is hidden when empty so it takes no space.
    m_informativeLabel->setVisible(!info.isEmpty());
}

int SetupController::alert(const AlertSpec& spec)
{
    return m_env.alert(spec);
}

void SetupController::stateDidChange(int oldState)
{
    const int newState = currentState();
    // -1 and 6 lie outside the registered steps 0 to 5; both close the window, and only 6 then
    // opens the help page, and only when the launch-help setting is on.
    if (newState == -1 || newState == 6) {
        close();
        if (newState == 6 && m_launchHelpURL)
            m_env.openUrl(QUrl(HelpPageAddress(Text(QStringLiteral("help_url_format")),
                                               InstallerTableText(QStringLiteral("product_name")))));
        return;
    }
    // direction is positive going forward and negative going back, e.g. 1 to 2 gives 1 and 3 to 1
    // gives -2; the old controller hears of the move before the new one is entered, and refresh
    // runs last so the buttons reflect the new controller.
    const int direction = newState - oldState;
    if (StepIndicator* old = getIndicatorForStep(oldState))
        old->setCurrent(false);
    if (StepIndicator* now = getIndicatorForStep(newState))
        now->setCurrent(true);
    if (IStepController* old = getControllerForStep(oldState))
        old->didProceed(direction);
    if (IStepController* now = getControllerForStep(newState))
        now->didEnter(getModelForStep(newState), getViewForStep(newState), this, direction);
    refresh();
}

} // namespace lumi::installer
