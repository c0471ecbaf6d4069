/*
 * Implements the installer frame's pieces: the step state machine, the button words that follow
 * its state, the installer's stored preferences, one row of the step indicator and the help-page
 * address. InstallStateController changes state only through moveTo, which emits stateDidChange
 * with the previous state, so listeners read the new one from currentState(). SetupViewModel keeps
 * a reference to the controller and reads its state each time a word is asked for, so it must not
 * outlive the controller. Every setter of InstallerSettings writes through to the user-scope INI
 * file at once.
 */
#include "installer/WizardFrame.h"

#include "installer/InstallerTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>

namespace lumi::installer {

InstallStateController::InstallStateController(int installType, QObject* parent)
    : QObject(parent)
    , m_installType(installType)
{
}

void InstallStateController::moveTo(int state)
{
    // The new state is stored before the signal, so a slot sees currentState() already at the new
    // value and gets the old one as its argument.
    const int old = m_currentState;
    m_currentState = state;
    emit stateDidChange(old);
}

void InstallStateController::gotoStartingState()
{
    // Resetting to -1 first makes the signal report -1 as the old state, even when an earlier run
    // ended at 6.
    m_currentState = -1;
    moveTo(0);
}

void InstallStateController::advance(IStepController* step, bool apertureStep)
{
    // A null step skips the check; a step that refuses leaves the state unchanged and emits
    // nothing.
    if (step && !step->canProceed(1))
        return;
    // From the copy state 3 the forward move skips 4 unless apertureStep holds: 3 -> 4 with it, 3
    // -> 5 without.
    if (m_currentState == 3)
        moveTo(apertureStep ? 4 : 5);
    else
        moveTo(m_currentState + 1);
}

void InstallStateController::retreat(IStepController* step)
{
    if (step && !step->canProceed(-1))
        return;
    // Back from 5 jumps to 1, past the running-host and copy states; otherwise one step back, e.g.
    // 2 -> 1, 0 -> -1.
    moveTo(m_currentState == 5 ? 1 : m_currentState - 1);
}

// The five button words are fetched once here and kept; the state alone chooses among them later.
SetupViewModel::SetupViewModel(const InstallStateController& state)
    : m_state(state)
    , m_continue(Text(QStringLiteral("continue")))
    , m_quit(Text(QStringLiteral("quit")))
    , m_installAgain(Text(QStringLiteral("install_again")))
    , m_goBack(Text(QStringLiteral("go_back")))
    , m_finish(Text(QStringLiteral("finish")))
{
}

QString SetupViewModel::goForwardText() const
{
    // State 5 is the last step, where the forward button finishes.
    return m_state.currentState() == 5 ? m_finish : m_continue;
}

QString SetupViewModel::goBackwardsText() const
{
    switch (m_state.currentState()) {
    case 0:
        // Going back from the first step leaves the installer, so the button reads as quitting.
        return m_quit;
    case 5:
        return m_installAgain;
    default:
        return m_goBack;
    }
}

InstallerSettings::InstallerSettings()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tesselwick"),
                 QStringLiteral("Lumivane 5 Installer"))
{
}

bool InstallerSettings::launchHelpUrl() const
{
    return m_settings.value(QStringLiteral("launch_help_url"), true).toBool();
}

void InstallerSettings::setLaunchHelpUrl(bool on)
{
    m_settings.setValue(QStringLiteral("launch_help_url"), on);
    m_settings.sync();
}

QString InstallerSettings::customPath() const
{
    return m_settings.value(QStringLiteral("customPath")).toString();
}

void InstallerSettings::setCustomPath(const QString& path)
{
    m_settings.setValue(QStringLiteral("customPath"), path);
    m_settings.sync();
}

StepIndicator::StepIndicator(QWidget* parent)
    : QWidget(parent)
    , m_dot(new QLabel(this))
    , m_label(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->addWidget(m_dot);
    row->addWidget(m_label, 1);
    setFixedHeight(kRowHeight);
    // Builds the grey dot and normal font, so a fresh row starts as not current.
    setCurrent(false);
}

void StepIndicator::placeInParent(QWidget* parent, int step)
{
    setParent(parent);
    // Rows stack from the top in step order, whatever the order of registration.
    setGeometry(0, step * kRowHeight, parent->width(), kRowHeight);
    // Changing the parent hides a widget, so it must be shown again.
    show();
    setCurrent(false);
}

void StepIndicator::setCurrent(bool current)
{
    m_current = current;
    const QColor dot = current ? QColor(0x1e, 0x6f, 0xd9) : QColor(0xa0, 0xa0, 0xa0);
    m_dot->setText(QStringLiteral("<span style=\"color:%1; font-size:14pt\">●</span>").arg(dot.name()));
    QFont f = QApplication::font();
    f.setBold(current);
    m_label->setFont(f);
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, current ? Qt::black : QColor(0x70, 0x70, 0x70));
    m_label->setPalette(p);
}

void StepIndicator::setText(const QString& text)
{
    // A null text leaves the label as it was; an empty but non-null text clears it.
    if (!text.isNull())
        m_label->setText(text);
}

QString StepIndicator::text() const
{
    return m_label->text();
}

QString HelpPageAddress(const QString& format, const QString& productName)
{
    QString name = productName;
    // Every white-space character goes, then the name is lower-cased for %1 in format, e.g. "My
    // App 2" -> "myapp2".
    name.remove(QRegularExpression(QStringLiteral("\\s")));
    return format.arg(name.toLower());
}

} // namespace lumi::installer
