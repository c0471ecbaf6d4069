#pragma once
// The installer's main window and controller: owns the steps, the state machine and the
// values the steps share (found and selected hosts, the custom-install flags, the copy result).

#include "installer/HostModels.h"
#include "installer/PlugInFilesModel.h"
#include "installer/PrivilegedRunner.h"
#include "installer/WizardFrame.h"
#include "platform/ProcessFacts.h"

#include <QMainWindow>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPushButton;

namespace lumi::installer {

class InstallFilesController;

struct AlertSpec {
    QString title;
    QString message;
    QString informative;
    QStringList buttons; // first is the default
};

// Everything the installer takes from outside; tests replace each part.
struct SetupEnvironment {
    QString payloadRoot; // the staged prefix the deliverables come from
    QString prefix;      // where they go
    HostSearchConfig hosts = HostSearchConfig::ForUser();
    RetryWait retryWait = WaitKeepingEventsTurning;
    std::shared_ptr<IPrivilegedRunner> runner;
    std::shared_ptr<platform::IProcessFacts> processFacts;
    std::function<bool(const QString&)> userMayWrite; // default: the file system's answer
    std::function<bool(const QUrl&)> openUrl;         // default: the desktop's browser
    std::function<int(const AlertSpec&)> alert;       // index of the button; default: a message box
    std::function<QString(const QString&)> chooseFolder; // start folder -> chosen, empty on cancel
    int runningPollMs = 500;
    int apertureQuitDelayMs = 2000;

    // The running installer's defaults: payload and prefix from the build's configured prefix
    // (or the folder the installer runs from), pkexec, the real process table.
    static SetupEnvironment ForThisSystem();
};

class SetupController : public QMainWindow {
    Q_OBJECT
public:
    explicit SetupController(SetupEnvironment env, QWidget* parent = nullptr);
    ~SetupController() override;

    // Enters the licence step.
    void start();

    // Actions.
    void nextView();
    void previousView();
    void subViewButtonPress();
    void customInstallMenu() { setCustomInstallAllowed(true); }

    // Shared values.
    HostList foundHosts() const;
    HostList selectedHosts() const;
    void customHostAdded(HostPtr host);
    bool isCustomInstallAllowed() const { return m_customInstallAllowed; }
    void setCustomInstallAllowed(bool on) { m_customInstallAllowed = on; }
    bool isCustomInstallChosen() const { return m_customInstallChosen; }
    void setCustomInstallChosen(bool on) { m_customInstallChosen = on; }
    bool apertureInstalled() const { return m_apertureInstalled; }
    void setApertureInstalled(bool on) { m_apertureInstalled = on; }
    bool launchHelpURL() const { return m_launchHelpURL; }
    // store: also keep it as the installer's preference for the next installation.
    void setLaunchHelpURL(bool on, bool store = true);
    bool successfulInstall() const;
    QStringList failureCauses() const; // of the last copy
    QString mainLabelText() const;
    QString informativeText() const;
    int currentState() const { return m_state.currentState(); }

    // Re-reads every shown value (labels, buttons) from the current step.
    void refresh();
    int alert(const AlertSpec& spec);

    QWidget* getViewForStep(int step) const;
    IStepController* getControllerForStep(int step) const;
    IStepModel* getModelForStep(int step) const;
    StepIndicator* getIndicatorForStep(int step) const;
    QPushButton* forwardButton() const { return m_forwardButton; }
    QPushButton* backwardButton() const { return m_backwardButton; }

    const SetupEnvironment& environment() const { return m_env; }
    HostsModel& hostsModel() { return *m_hostsModel; }
    const PlugInFilesModel& plugInFiles() const { return *m_files; }
    InstallerSettings& settings() { return m_settings; }

private:
    void stateDidChange(int oldState);
    void registerStep(int step, QWidget* view, IStepController* controller, IStepModel* model);

    struct Step {
        QWidget* view = nullptr;
        IStepController* controller = nullptr;
        IStepModel* model = nullptr;
        StepIndicator* indicator = nullptr;
    };

    SetupEnvironment m_env;
    InstallStateController m_state;
    SetupViewModel m_viewModel;
    InstallerSettings m_settings;
    std::unique_ptr<HostsModel> m_hostsModel;
    std::unique_ptr<PlugInFilesModel> m_files;
    std::vector<std::unique_ptr<IStepController>> m_controllers;
    std::vector<std::unique_ptr<IStepModel>> m_models;
    std::map<int, Step> m_steps;
    InstallFilesController* m_installFiles = nullptr;

    QWidget* m_stepIndicatorView = nullptr;
    QWidget* m_dynamicView = nullptr;
    QLabel* m_mainLabel = nullptr;
    QLabel* m_informativeLabel = nullptr;
    QPushButton* m_forwardButton = nullptr;
    QPushButton* m_backwardButton = nullptr;

    bool m_customInstallAllowed = false;
    bool m_customInstallChosen = false;
    bool m_apertureInstalled = false;
    bool m_launchHelpURL = true;
};

} // namespace lumi::installer
