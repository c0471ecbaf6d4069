// The wizard offscreen: state walks, button words, the licence, the host and custom screens,
// the running-host wait with a real process, the Aperture start, the final step and the guide.
#include "InstallerTestSupport.h"

#include "installer/InstallerTexts.h"
#include "installer/SetupController.h"
#include "installer/Steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// posix_spawn takes the child's environment explicitly, so the parent's environ is passed on.
extern char** environ;

using namespace lumi::installer;

namespace {

// Turns the event loop until done() or maxMs have passed; an upper bound, not a timing check.
bool WaitUntil(const std::function<bool()>& done, int maxMs = 20000)
{
    // Each round lets queued events, timers included, run for up to 20 ms and then sleeps 5 ms.
    // This lets the wizard's polls and process signals be handled while the test waits.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < maxMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The condition is checked once more after the loop, so a condition met right at the deadline
    // still counts.
    return done();
}

// Gives each test a temporary folder holding a staged payload, a prefix path, and the fakes a
// wizard is built with. environment() wires these into a new SetupEnvironment, and opened and
// alerts collect what the wizard asked for.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lives in tmp, so each test starts from an empty folder that is removed
        // after it.
        ASSERT_TRUE(tmp.isValid());
        payload = tmp.filePath("stage");
        prefix = tmp.filePath("prefix");
        // The application records its arguments and the SIGTERM it is asked to quit with.
        WriteFile(payload + "/bin/lumivane5",
                  "#!/bin/sh\n"
                  "d=\"$(dirname \"$0\")\"\n"
                  "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                  "trap 'echo term > \"$d/term\"; exit 0' TERM\n"
                  "while :; do sleep 0.05; done\n");
        // In Qt's flags, 0x7755 gives the owner read, write and execute and gives group and others
        // read and execute, so the script can be run.
        QFile::setPermissions(payload + "/bin/lumivane5", QFileDevice::Permissions(0x7755));
        WriteFile(payload + "/bin/lumivane5.version", "5.0.0\n");
        WriteFile(payload + "/share/Tesselwick/Lumivane 5/Lumivane/Look.f1s", "preset");
        // Both bundles carry VERSION 5.0.0; the plug-in bundle is the one the custom-folder test
        // later finds in the chosen folder.
        MakeBundle(payload + "/lib/Tesselwick/Lumivane 5 Installer/Aperture/Lumivane 5.ApertureExport", "5.0.0");
        MakeBundle(payload + "/lib/Tesselwick/Lumivane 5 Installer/PlugIn/Lumivane Filter.plugin", "5.0.0");
        // InstallerSettings keeps its values beyond one wizard, as the custom-folder test shows by
        // reading one back after its wizard is gone. Each test therefore starts with no custom
        // path and the guide choice on.
        InstallerSettings().setCustomPath({});
        InstallerSettings().setLaunchHelpUrl(true);
    }

    // Each call makes a fresh environment over the same shared runner and process facts. Tests
    // change their copy (hosts, runner, userMayWrite) before building a wizard from it.
    SetupEnvironment environment()
    {
        SetupEnvironment env;
        env.payloadRoot = payload;
        env.prefix = prefix;
        env.hosts = HostSearchConfig{};
        // All host folders point inside tmp; a test offers one of these hosts by creating its
        // folder.
        env.hosts.lightroomPresetDir = tmp.filePath("home/lightroom");
        env.hosts.apertureSupportDir = tmp.filePath("home/aperture");
        env.hosts.apertureUserPluginDir = tmp.filePath("home/aperture/Plug-Ins");
        // Retries happen without any pause.
        env.retryWait = [](int) {};
        env.runner = runner;
        env.processFacts = processes;
        // These lambdas record every URL and alert message and answer at once: opening succeeds,
        // each alert gets 0 (Agree on the licence), and the folder dialog gives back whatever
        // chosenFolder holds.
        env.openUrl = [this](const QUrl& url) { opened << url.toString(); return true; };
        env.alert = [this](const AlertSpec& spec) { alerts << spec.message; return 0; };
        env.chooseFolder = [this](const QString&) { return chosenFolder; };
        // Running hosts are polled every 20 ms, so a host that ends is noticed within a few
        // WaitUntil rounds.
        env.runningPollMs = 20;
        return env;
    }

    QTemporaryDir tmp;
    QString payload, prefix, chosenFolder;
    // This runner expects every absolute path in a privileged run to lie in the system temp
    // folder, where QTemporaryDir puts tmp.
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>(QDir::tempPath());
    // The list starts with no pids, so other programs on the machine never count as running; a
    // test adds the pids of its own children.
    std::shared_ptr<OnlyTheseProcesses> processes = std::make_shared<OnlyTheseProcesses>();
    QStringList opened, alerts;
};

// Puts both button labels in one string, forward first, so a step's words are checked in one
// comparison.
QString Words(const SetupController& w)
{
    return w.forwardButton()->text() + "|" + w.backwardButton()->text();
}

} // namespace

TEST_F(WizardTest, WalksLicenceHostsCopyAndFinalStepWithTheirButtonWords)
{
    QDir().mkpath(tmp.filePath("home/lightroom"));
    SetupController w(environment());
    w.show();
    w.start();
    EXPECT_EQ(w.currentState(), 0);
    EXPECT_EQ(Words(w), Text("continue") + "|" + Text("quit"));

    w.forwardButton()->click(); // the agreement alert answers Agree
    // Exactly one alert, the agreement, so nothing else was asked on the way.
    ASSERT_EQ(alerts, QStringList{Text("agree_message")});
    EXPECT_EQ(w.currentState(), 1);
    EXPECT_EQ(Words(w), Text("continue") + "|" + Text("go_back"));
    EXPECT_TRUE(w.forwardButton()->isEnabled());

    // Unticking the only host disables Continue.
    auto* list = w.findChild<QListWidget*>("hostList");
    // Only home/lightroom was created, so the list holds that one host.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "Adobe Lightroom");
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.forwardButton()->isEnabled());
    // The host is ticked again so the next Continue goes on with it.
    list->item(0)->setCheckState(Qt::Checked);

    // Nothing runs: the running-host step passes, the copy runs and ends on the final step.
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 5);
    EXPECT_TRUE(w.successfulInstall());
    // The program in the prefix and the template in the host folder both show that the copy
    // covered the payload and the ticked host.
    EXPECT_TRUE(QFileInfo::exists(prefix + "/bin/lumivane5"));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("home/lightroom/Lumivane 5.lrtemplate")));
    EXPECT_EQ(Words(w), Text("finish") + "|" + Text("install_again"));
    EXPECT_EQ(w.mainLabelText(), Text("thank_you"));
    EXPECT_TRUE(runner->runs.empty()) << "a per-user install needs no rights";

    // Back on the final step: the host step again.
    w.backwardButton()->click();
    // Back from the final step skips the copy and running-host steps, which pass on by themselves
    // here, and lands on the host step.
    EXPECT_EQ(w.currentState(), 1);
    EXPECT_EQ(Words(w), Text("continue") + "|" + Text("go_back"));

    // Indicator rows stack from the top in step order; only the current one is marked.
    for (int step = 0; step <= 5; ++step) {
        ASSERT_NE(w.getIndicatorForStep(step), nullptr);
        // Step n sits n rows down; for example, step 3 is at 3 * kRowHeight.
        EXPECT_EQ(w.getIndicatorForStep(step)->y(), step * StepIndicator::kRowHeight);
        EXPECT_EQ(w.getIndicatorForStep(step)->isCurrent(), step == 1);
    }
}

TEST_F(WizardTest, BackOnTheLicenceClosesWithoutTheGuideFinishOpensIt)
{
    {
        // This first wizard never agrees: Back on the licence closes it at state -1 and opens no
        // URL.
        SetupController w(environment());
        w.show();
        w.start();
        w.backwardButton()->click();
        EXPECT_EQ(w.currentState(), -1);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(opened.isEmpty());
    }
    // Each pass chooses on the final step whether to open the guide, and the stored setting read
    // afterwards must equal that choice.
    for (const bool launch : {true, false}) {
        opened.clear();
        SetupController w(environment());
        w.show();
        w.start();
        w.forwardButton()->click(); // agree; no host, no custom install: straight to the copy
        ASSERT_EQ(w.currentState(), 5);
        w.setLaunchHelpURL(launch);
        w.forwardButton()->click();
        // State 6 means Finish closed the window.
        EXPECT_EQ(w.currentState(), 6);
        EXPECT_FALSE(w.isVisible());
        if (launch) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_TRUE(opened[0].contains("lumivane5")) << opened[0].toStdString();
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        EXPECT_EQ(InstallerSettings().launchHelpUrl(), launch);
    }
}

TEST_F(WizardTest, ReturnInTheLicenceTextMeansContinue)
{
    SetupController w(environment());
    w.show();
    w.start();
    auto* text = w.findChild<QPlainTextEdit*>("licenseText");
    ASSERT_NE(text, nullptr);
    const QString before = text->toPlainText();
    // The key is sent straight to the licence text as if typed there. It must not change the text;
    // it acts as Continue and raises the one agreement alert.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\n");
    QApplication::sendEvent(text, &press);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_NE(w.currentState(), 0);
    EXPECT_EQ(text->toPlainText(), before);
}

TEST_F(WizardTest, CustomFolderNeedsAFolderAndIsRemembered)
{
    // chooseFolder gives this folder when Browse is pressed.
    chosenFolder = tmp.filePath("home/plugins");
    QDir().mkpath(chosenFolder);
    {
        SetupController w(environment());
        // Called before start; step 1 then shows the custom screen, as the lines below check.
        w.customInstallMenu();
        w.show();
        w.start();
        w.forwardButton()->click();
        ASSERT_EQ(w.currentState(), 1);
        // The cast relies on step 1's controller being a HostsController.
        auto* hosts = static_cast<HostsController*>(w.getControllerForStep(1));
        ASSERT_TRUE(hosts->onCustomScreen());
        EXPECT_FALSE(w.forwardButton()->isEnabled()) << "plug-ins ticked, no folder";
        hosts->setInstallPluginForCustomInstall(false);
        EXPECT_FALSE(w.forwardButton()->isEnabled()) << "nothing ticked";
        hosts->setInstallPluginForCustomInstall(true);
        // Browse asks chooseFolder, which gives chosenFolder, so a folder is now set.
        w.findChild<QPushButton*>("browseButton")->click();
        EXPECT_TRUE(w.forwardButton()->isEnabled());
        w.forwardButton()->click();
        EXPECT_EQ(w.currentState(), 5);
        // The plug-in bundle lands under Tesselwick/Lumivane 5 in the chosen folder, with its
        // VERSION file.
        EXPECT_TRUE(QFileInfo::exists(chosenFolder + "/Tesselwick/Lumivane 5/Lumivane Filter.plugin/VERSION"));
    }
    // The chosen folder is still in the settings after the wizard is gone.
    EXPECT_EQ(InstallerSettings().customPath(), chosenFolder);
    SetupController again(environment());
    // A second wizard on the custom screen starts with the remembered folder, so Continue is
    // enabled without Browse.
    again.customInstallMenu();
    again.show();
    again.start();
    again.forwardButton()->click();
    auto* hosts = static_cast<HostsController*>(again.getControllerForStep(1));
    EXPECT_EQ(hosts->customPath(), chosenFolder);
    EXPECT_TRUE(again.forwardButton()->isEnabled());
}

TEST_F(WizardTest, RunningElementsKeepsContinueDisabledUntilItEnds)
{
    // The paths file holds 140 filler bytes of value 1, then the path /Apps/PSE9 ended by a NUL
    // byte; the host search reads it through pathsFileRoots.
    QByteArray paths(140, '\1');
    paths += QByteArray("/Apps/PSE9") + '\0';
    WriteFile(tmp.filePath("prefs/Adobe Photoshop Elements 9 Paths"), paths);
    auto env = environment();
    env.hosts.pathsFileRoots = {tmp.filePath("prefs")};

    // sleep runs under the name the running-host check looks for.
    char* argv[] = {const_cast<char*>("Photoshop Elements"), const_cast<char*>("300"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // Only this child is added, so it is the one process the wizard can see.
    processes->pids << pid;
    lumi::platform::LinuxProcessFacts facts;
    // The wizard is built only once the child's command line shows the new name, so its first
    // check cannot miss the child.
    ASSERT_TRUE(WaitUntil([&] { return facts.CommandLine(pid).value(0) == "Photoshop Elements"; }));

    SetupController w(env);
    w.show();
    w.start();
    w.forwardButton()->click(); // agree
    ASSERT_EQ(w.currentState(), 1);
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 2);
    EXPECT_FALSE(w.forwardButton()->isEnabled());
    EXPECT_EQ(w.mainLabelText(), Text("host_running_title"));
    EXPECT_TRUE(w.informativeText().contains("Elements"));
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 2) << "cannot proceed while it runs";

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The wizard's 20 ms poll notices the end and enables Continue again.
    EXPECT_TRUE(WaitUntil([&] { return w.forwardButton()->isEnabled(); }));
    EXPECT_EQ(w.mainLabelText(), Text("thank_you"));
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 5);
}

TEST_F(WizardTest, ApertureStepStartsTheApplicationWithNoUiAndEndsIt)
{
    // Only the aperture folder exists, which makes it the one host.
    QDir().mkpath(tmp.filePath("home/aperture"));
    SetupController w(environment());
    w.show();
    w.start();
    w.forwardButton()->click(); // agree
    w.forwardButton()->click(); // Aperture is the one host
    ASSERT_EQ(w.currentState(), 4);
    // By the time step 4 shows, the export bundle is linked into the plug-in folder rather than
    // copied.
    EXPECT_TRUE(QFileInfo(tmp.filePath("home/aperture/Plug-Ins/Lumivane 5.ApertureExport")).isSymLink());
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 5);
    auto* aperture = static_cast<ApertureRunController*>(w.getControllerForStep(4));
    // QPointer turns null when the QProcess object is deleted; the last wait below relies on this
    // to see the ended process reaped.
    QPointer<QProcess> process = aperture->launched();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->arguments(), QStringList{"-no-ui"});
    // The script writes args when it starts and term when SIGTERM arrives, so term in the prefix's
    // bin folder shows the wizard asked it to quit.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(prefix + "/bin/term"); }));
    EXPECT_EQ(ReadFile(prefix + "/bin/args"), "-no-ui\n");
    EXPECT_TRUE(WaitUntil([&] { return process.isNull(); })) << "the ended process is reaped";

    // A failed copy goes to the final step even with Aperture installed.
    QDir(prefix).removeRecursively();
    auto env = environment();
    // userMayWrite refuses everything under the prefix, so the copy there goes through the runner.
    env.userMayWrite = [this](const QString& p) { return !p.startsWith(prefix); };
    // The runner answers 1 for /bin/cp and runs every other tool, since INT_MIN tells FakeRunner
    // to run the tool itself.
    runner->answer = [](const QString& tool, const QStringList&) { return tool == "/bin/cp" ? 1 : INT_MIN; };
    SetupController failing(env);
    failing.show();
    failing.start();
    failing.forwardButton()->click();
    // This wizard has no host folder, so one click agrees and the next starts the copy.
    failing.forwardButton()->click();
    EXPECT_EQ(failing.currentState(), 5);
    EXPECT_FALSE(failing.successfulInstall());
    // The page says why: the first file that failed (the plan ends there) and the tool's answer,
    // below the general words.
    const QString page = failing.informativeText();
    EXPECT_TRUE(page.contains(Text("install_failed").arg("Tesselwick").toHtmlEscaped())) << page.toStdString();
    ASSERT_EQ(failing.failureCauses().size(), 1) << failing.failureCauses().join('\n').toStdString();
    EXPECT_TRUE(failing.failureCauses().first().contains(prefix + "/")) << page.toStdString();
    EXPECT_TRUE(page.contains("/bin/cp ended with status 1.")) << page.toStdString();
}

TEST_F(WizardTest, RefusedRightsLeaveTheCopyStepBusyWithAuthError)
{
    // With Authorize answering false, the wizard gets no rights for the copy and stays on it.
    runner->authorize = false;
    SetupController w(environment());
    w.show();
    w.start();
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 3);
    EXPECT_EQ(w.informativeText(), Text("auth_error"));
    EXPECT_FALSE(w.forwardButton()->isEnabled());
    EXPECT_FALSE(w.backwardButton()->isEnabled());
}

TEST_F(WizardTest, AFullDiskEndsOnTheFailurePageWithItsReasonNoPartFileAndNoGuide)
{
    // The prefix is a system folder written through pkexec, on a disk where files stop growing
    // long before the 4 MiB program fits.
    WriteFile(payload + "/bin/lumivane5", QByteArray(4 << 20, 'x'));
    auto env = environment();
    // The fake pkexec script in the test folder runs each privileged copy.
    env.runner = std::make_shared<SystemPrivilegedRunner>(QStringLiteral(LUMI_INSTALLER_TEST_DIR "/fake-pkexec.sh"), false);
    // Nothing under the prefix is writable by the user, so every copy there goes through the
    // runner.
    env.userMayWrite = [this](const QString& p) { return !p.startsWith(prefix); };
    qputenv("FAKE_PKEXEC_FSIZE", "1024");
    SetupController w(env);
    w.show();
    w.start();
    w.forwardButton()->click(); // agree; no host, no custom install: straight to the copy
    qunsetenv("FAKE_PKEXEC_FSIZE");
    ASSERT_EQ(w.currentState(), 5);
    EXPECT_FALSE(w.successfulInstall());
    // A second failure alert would mean the copy went on after the first failure.
    ASSERT_EQ(alerts.size(), 2) << "the agreement and one failure: " << alerts.join('\n').toStdString();
    EXPECT_TRUE(alerts[1].contains(prefix + "/bin/lumivane5")) << alerts[1].toStdString();
    // File too large is the system's text for EFBIG.
    EXPECT_TRUE(alerts[1].contains("File too large")) << alerts[1].toStdString();
    const QString page = w.informativeText();
    EXPECT_TRUE(page.contains(Text("install_failed").arg("Tesselwick").toHtmlEscaped())) << page.toStdString();
    EXPECT_TRUE(page.contains("File too large")) << page.toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix + "/bin/lumivane5")) << "no part of the program stays";

    // The guide is not offered after a failure; the stored choice stays for the next time.
    auto* guide = w.getViewForStep(5)->findChild<QCheckBox*>();
    ASSERT_NE(guide, nullptr);
    // After a failure the box is unticked, even though the stored choice is true.
    EXPECT_FALSE(guide->isChecked());
    w.forwardButton()->click();
    EXPECT_EQ(w.currentState(), 6);
    EXPECT_TRUE(opened.isEmpty());
    // The setting, true since SetUp, is left as it was.
    EXPECT_TRUE(InstallerSettings().launchHelpUrl());
}

TEST_F(WizardTest, AFolderThatCannotBeMadeEndsOnTheFailurePageWithMkdirsReasonAndAsksNoRights)
{
    // A file stands where the prefix should be, in a folder the user may write; no pkexec here.
    // Administrator rights would not help: the page gives mkdir's reason, not their absence.
    WriteFile(prefix, "a file");
    auto env = environment();
    env.runner = std::make_shared<SystemPrivilegedRunner>(QStringLiteral("/nonexistent/pkexec"), false);
    SetupController w(env);
    w.show();
    w.start();
    w.forwardButton()->click(); // agree; no host, no custom install: straight to the copy
    ASSERT_EQ(w.currentState(), 5);
    EXPECT_FALSE(w.successfulInstall());
    // The expected cause is the format string with an empty first argument and the identifier file
    // second, then the prefix, its parent and EEXIST's text, such as "… could not be created in
    // <tmp>: File exists.".
    const QString cause = Text("install_error_format_string").arg(QString(), prefix + "/share/Tesselwick/DevuduVedadado.guid") +
                          QStringLiteral(" %1 could not be created in %2: %3.")
                              .arg(prefix, QFileInfo(prefix).path(), QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(w.failureCauses().join('\n').toStdString(), cause.toStdString());
    ASSERT_EQ(alerts.size(), 2) << "the agreement and one failure: " << alerts.join('\n').toStdString();
    EXPECT_EQ(alerts[1], cause);
    const QString page = w.informativeText();
    EXPECT_TRUE(page.contains(Text("install_failed").arg("Tesselwick").toHtmlEscaped())) << page.toStdString();
    EXPECT_TRUE(page.contains(cause.toHtmlEscaped())) << page.toStdString();
    // The file standing where the prefix should be is left unchanged.
    EXPECT_EQ(ReadFile(prefix), "a file");
}
