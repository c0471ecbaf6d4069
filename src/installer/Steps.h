/*
 * Declares the wizard's step controllers and their models. Each controller implements
 * IStepController: canProceed decides whether the step may be left in a direction, enableForward
 * and enableBackward give the button state, and didEnter and didProceed mark entering and leaving.
 * Models implement IStepModel and give the label texts. TextStepModel holds texts that the copy
 * and final steps rewrite, while RunningHostViewModel switches its text on the running flag.
 * Controllers that need signals, timers or event filters derive from QObject as well.
 */
#pragma once
// The wizard's steps: licence (0), hosts (1), running hosts (2), copying (3), Aperture start
// (4) and the final step (5). Each controller builds its own view.

#include "installer/InstallFiles.h"
#include "installer/RunningHosts.h"
#include "installer/WizardFrame.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace lumi::installer {

class SetupController;

// A model of fixed texts.
class TextStepModel : public IStepModel {
public:
    // The informative text is optional and starts empty.
    TextStepModel(QString main, QString indicator, QString informative = {})
        : m_main(std::move(main)), m_indicator(std::move(indicator)), m_informative(std::move(informative)) {}
    QString mainLabelText() const override { return m_main; }
    QString stepIndicatorLabelText() const override { return m_indicator; }
    QString informativeText() const override { return m_informative; }
    // The copy and final steps use these setters to change their texts after construction.
    void setMainLabelText(const QString& t) { m_main = t; }
    void setInformativeText(const QString& t) { m_informative = t; }

private:
    QString m_main, m_indicator, m_informative;
};

// It is a QObject so that it can act as the licence text's event filter.
class LicenseController : public QObject, public IStepController {
    Q_OBJECT
public:
    LicenseController() = default;
    QWidget* createView();
    bool canProceed(int direction) override;
    void didEnter(IStepModel*, QWidget* view, SetupController* main, int) override;
    void didProceed(int) override;
    // Continue is always enabled; agreement is checked in canProceed, which can refuse.
    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }
    bool agreed() const { return m_agreed; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SetupController* m_main = nullptr;
    QWidget* m_view = nullptr;
    // Once set it stays true, so the agree alert is answered only once.
    bool m_agreed = false;
};

class HostsController : public QObject, public IStepController {
    Q_OBJECT
public:
    QWidget* createView();
    bool canProceed(int) override { return true; }
    void didEnter(IStepModel*, QWidget* view, SetupController* main, int direction) override;
    void didProceed(int direction) override;
    bool enableForward() const override;
    bool enableBackward() const override { return true; }
    // The main window's sub-view button leads to the same custom screen as the step's own button.
    void buttonPressed() override { goToCustomScreen(); }

    void goToCustomScreen();
    void proceedInBranch(int direction);
    void browseButtonPressed();
    QString customPath() const;
    void setInstallPluginForCustomInstall(bool on);
    bool onCustomScreen() const;
    HostPtr customHost() const { return m_customHost; }
    QListWidget* hostList() const { return m_list; }
    QWidget* customScreen() const { return m_customView; }
    QPushButton* customInstallButton() const { return m_customButton; }

private:
    void fillHostList();
    SetupController* m_main = nullptr;
    QWidget* m_view = nullptr;
    QWidget* m_listView = nullptr;
    // Built lazily by proceedInBranch and kept afterwards; null until the custom screen is first
    // needed.
    QWidget* m_customView = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_customButton = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QCheckBox* m_pluginBox = nullptr;
    QPushButton* m_listButton = nullptr;
    // Replaced on each goToCustomScreen; null until then, and browsing does nothing without it.
    HostPtr m_customHost;
    bool m_installScriptsAndPanelsChosen = false;
    // True by default, so the plug-in box starts ticked and a folder must be chosen before
    // Continue.
    bool m_installPluginForCustomInstall = true;
    bool m_installPlugin64ForCustomInstall = false;
};

class RunningHostViewModel : public IStepModel {
public:
    RunningHostViewModel();
    QString mainLabelText() const override;
    QString stepIndicatorLabelText() const override { return m_indicator; }
    // Shows the running text while a host runs and the proceed text otherwise; both are refilled
    // by setHostName.
    QString informativeText() const override { return m_hostRunning ? m_runningText : m_notRunningText; }
    void setHostName(const QString& name);
    bool hostIsRunning() const { return m_hostRunning; }
    void setHostIsRunning(bool on) { m_hostRunning = on; }

private:
    bool m_hostRunning = false;
    // The formats keep the unfilled templates so that each new host name is filled into a fresh
    // copy.
    QString m_indicator, m_runningFormat, m_notRunningFormat, m_runningText, m_notRunningText;
};

class RunningHostViewController : public QObject, public IStepController {
    Q_OBJECT
public:
    explicit RunningHostViewController(RunningHostViewModel* model);
    QWidget* createView();
    // Back is always allowed; forward only when no selected host or bundled program is running.
    bool canProceed(int direction) override { return direction < 0 || !m_hostsRunning; }
    void didEnter(IStepModel*, QWidget* view, SetupController* main, int direction) override;
    void didProceed(int) override;
    bool enableForward() const override { return !m_hostsRunning; }
    bool enableBackward() const override { return true; }
    bool checkForRunningHosts();

private:
    void poll();
    RunningHostViewModel* m_model;
    SetupController* m_main = nullptr;
    QWidget* m_view = nullptr;
    // Runs only while a host is found running and is stopped on leaving.
    QTimer m_watch;
    bool m_hostsRunning = false;
    // The process poll watches; it is replaced on every check.
    int m_runningPid = 0;
    QString m_runningName;
};

class InstallFilesController : public QObject, public IStepController {
    Q_OBJECT
public:
    explicit InstallFilesController(TextStepModel* model);
    QWidget* createView();
    // While a copy runs, the step can be left in neither direction, and it stays that way if the
    // installation could not get rights.
    bool canProceed(int) override { return !m_copyInProgress; }
    void didEnter(IStepModel*, QWidget* view, SetupController* main, int direction) override;
    void didProceed(int direction) override;
    bool enableForward() const override { return !m_copyInProgress; }
    bool enableBackward() const override { return !m_copyInProgress; }
    bool successfulInstall() const;
    bool copyInProgress() const { return m_copyInProgress; }
    // Why the last installation failed (InstallFiles::failureCauses).
    QStringList failureCauses() const { return m_failureCauses; }

private:
    void setInProgress(bool on);
    void setUIText(const QString& text);
    TextStepModel* m_model;
    SetupController* m_main = nullptr;
    QWidget* m_view = nullptr;
    bool m_copyInProgress = false;
    // Set only by a forward entry whose copy had no file errors; leaving backwards clears it.
    bool m_installComplete = false;
    bool m_authDenied = false;
    QStringList m_failureCauses;
};

class ApertureRunController : public QObject, public IStepController {
    Q_OBJECT
public:
    QWidget* createView();
    bool canProceed(int) override { return true; }
    void didEnter(IStepModel*, QWidget* view, SetupController* main, int) override;
    void didProceed(int) override;
    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }
    // The program started on leaving the step, for as long as it runs.
    QProcess* launched() const { return m_process; }

private:
    SetupController* m_main = nullptr;
    QWidget* m_view = nullptr;
    // Becomes null once the process object is deleted after it finishes or fails to start.
    QPointer<QProcess> m_process;
};

class FinishController : public QObject, public IStepController {
    Q_OBJECT
public:
    explicit FinishController(TextStepModel* model);
    // The failure page's text: "install_failed" and below it the causes (HTML).
    static QString FailureText(const QStringList& causes);
    QWidget* createView();
    bool canProceed(int) override { return true; }
    void didEnter(IStepModel*, QWidget* view, SetupController* main, int) override;
    void didProceed(int) override;
    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }

private:
    TextStepModel* m_model;
    SetupController* m_main = nullptr;
    QWidget* m_view = nullptr;
    // Shows the success or failure icon at 96×96.
    QLabel* m_image = nullptr;
    QCheckBox* m_helpBox = nullptr;
};

} // namespace lumi::installer
