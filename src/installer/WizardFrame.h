#pragma once
// The installer's window frame: step registry, step indicator, state machine, button words.
//
// Every step is a view (a widget, hidden while the step is not current), a step controller and
// a step model, registered under the step's number. The state machine runs from -1 (before the
// start) through 0 licence, 1 hosts, 2 running hosts, 3 copying, 4 Aperture start, 5 final step
// to 6 (finished). Continue asks the current step's controller whether it may go on; from 3 the
// next state is 4 only when the Aperture plug-in was installed and the install succeeded. Back
// from 5 goes to 1; from 0 to -1, which closes the window. Entering 6 closes the window and,
// when the user wants it, opens the online guide. A step with nothing to show (no host to
// choose, no host running) passes on in the direction of travel: Back goes on back, so the copy
// step, which copies when it is entered going forward, is only ever reached by a Continue.
//
// Everything lives on the GUI thread.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace lumi::installer {

class SetupController;

class IStepModel {
public:
    virtual ~IStepModel() = default;
    virtual QString mainLabelText() const = 0;
    virtual QString stepIndicatorLabelText() const = 0;
    virtual QString informativeText() const = 0; // plain text or HTML
};

class IStepController {
public:
    virtual ~IStepController() = default;
    virtual bool canProceed(int direction) = 0;
    virtual void didEnter(IStepModel* model, QWidget* view, SetupController* main, int direction) = 0;
    virtual void didProceed(int direction) = 0;
    virtual bool enableForward() const = 0;
    virtual bool enableBackward() const = 0;
    virtual void buttonPressed() {}
};

class InstallStateController : public QObject {
    Q_OBJECT
public:
    explicit InstallStateController(int installType = 0, QObject* parent = nullptr);
    int currentState() const { return m_currentState; }
    void gotoStartingState();
    // apertureStep: the Aperture plug-in was installed and the install succeeded.
    void advance(IStepController* step, bool apertureStep);
    void retreat(IStepController* step);

signals:
    void stateDidChange(int oldState);

private:
    void moveTo(int state);
    int m_currentState = -1;
    int m_installType = 0;
};

// The words of the two buttons in a state.
class SetupViewModel {
public:
    explicit SetupViewModel(const InstallStateController& state);
    QString goForwardText() const;
    QString goBackwardsText() const;

private:
    const InstallStateController& m_state;
    QString m_continue, m_quit, m_installAgain, m_goBack, m_finish;
};

// The installer's own preferences ("launch_help_url", default true; "customPath").
class InstallerSettings {
public:
    InstallerSettings();
    bool launchHelpUrl() const;
    void setLaunchHelpUrl(bool on);
    QString customPath() const;
    void setCustomPath(const QString& path);

private:
    mutable QSettings m_settings;
};

// One row of the step indicator: a dot and the step's label; bold and dark while current.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    explicit StepIndicator(QWidget* parent);
    void placeInParent(QWidget* parent, int step);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_dot;
    QLabel* m_label;
    bool m_current = false;
};

// The product's online guide for a product name and an address format: white space removed,
// lower case ("Lumivane 5" -> "lumivane5").
QString HelpPageAddress(const QString& format, const QString& productName);

} // namespace lumi::installer
