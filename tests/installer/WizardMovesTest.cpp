// Every Back and Continue from every page of the wizard, with and without hosts and with and
// without the product's program running: where each press leads, and that files are copied
// only when a Continue leads into the copy step.
#include "InstallerTestSupport.h"

#include "installer/SetupController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

using namespace lumi::installer;

namespace {

// A process table holding this process and, while `running`, one "lumivane5".
class OneProgram : public lumi::platform::IProcessFacts {
public:
    static constexpr int kPid = 4242;
    bool running = false;
    int CurrentPid() const override { return 1; }
    int ParentPid(int) const override { return 0; }
    QString ExecutablePath(int) const override { return {}; }
    QStringList CommandLine(int pid) const override
    {
        return pid == kPid && running ? QStringList{"/usr/local/bin/lumivane5"} : QStringList();
    }
    QString ApplicationVersion(int) const override { return {}; }
    bool IsAlive(int pid) const override { return pid == 1 || (pid == kPid && running); }
    QList<int> ProcessIds() const override { return running ? QList<int>{1, kPid} : QList<int>{1}; }
};

enum class Hosts { None, Lightroom, Aperture };

struct Move {
    Hosts hosts;
    bool running;      // the program runs when the wizard starts
    const char* path;  // presses that reach the page: C Continue, B Back, E the program ends
    char press;        // the press under test
    int state;         // where it leads (-1 and 6: the window closed)
    bool copies;
};

const char* Name(Hosts h)
{
    return h == Hosts::None ? "no host" : h == Hosts::Lightroom ? "Lightroom" : "Aperture";
}

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

} // namespace

TEST(WizardMoves, FilesAreCopiedOnlyByAContinueIntoTheCopyStep)
{
    // Pages: 0 licence, 1 hosts, 2 running program, 3 copy (reached back from 4), 4 Aperture,
    // 5 final. Without a host, page 1 passes on; with nothing running, page 2 does.
    const Move moves[] = {
        // No host, nothing running: Continue on the licence copies.
        {Hosts::None, false, "", 'C', 5, true},
        {Hosts::None, false, "", 'B', -1, false},
        {Hosts::None, false, "C", 'C', 6, false},
        {Hosts::None, false, "C", 'B', 0, false}, // back from the final step passes the empty steps
        // No host, the program runs: the wait, then the case of the report (end it, Back).
        {Hosts::None, true, "", 'C', 2, false},
        {Hosts::None, true, "C", 'C', 2, false},
        {Hosts::None, true, "C", 'B', 0, false},
        {Hosts::None, true, "CE", 'C', 5, true},
        {Hosts::None, true, "CE", 'B', 0, false},
        {Hosts::None, true, "CEC", 'C', 6, false},
        {Hosts::None, true, "CEC", 'B', 0, false},
        // A host, nothing running.
        {Hosts::Lightroom, false, "", 'C', 1, false},
        {Hosts::Lightroom, false, "C", 'C', 5, true},
        {Hosts::Lightroom, false, "C", 'B', 0, false},
        {Hosts::Lightroom, false, "CC", 'C', 6, false},
        {Hosts::Lightroom, false, "CC", 'B', 1, false},
        {Hosts::Lightroom, false, "CCB", 'C', 5, true}, // install again
        // A host, the program runs.
        {Hosts::Lightroom, true, "C", 'C', 2, false},
        {Hosts::Lightroom, true, "CC", 'C', 2, false},
        {Hosts::Lightroom, true, "CC", 'B', 1, false},
        {Hosts::Lightroom, true, "CCE", 'C', 5, true},
        {Hosts::Lightroom, true, "CCE", 'B', 1, false},
        {Hosts::Lightroom, true, "CCEB", 'B', 0, false},
        {Hosts::Lightroom, true, "CCEC", 'B', 1, false},
        // Aperture: the Aperture page, and the copy page reached going back.
        {Hosts::Aperture, false, "C", 'C', 4, true},
        {Hosts::Aperture, false, "CC", 'C', 5, false},
        {Hosts::Aperture, false, "CC", 'B', 3, false},
        {Hosts::Aperture, false, "CCB", 'C', 4, false},
        {Hosts::Aperture, false, "CCB", 'B', 1, false},
        {Hosts::Aperture, false, "CCC", 'B', 1, false},
        {Hosts::Aperture, true, "CC", 'B', 1, false},
        {Hosts::Aperture, true, "CCE", 'C', 4, true},
        {Hosts::Aperture, true, "CCEC", 'B', 3, false},
        {Hosts::Aperture, true, "CCECB", 'B', 1, false},
    };

    for (const Move& m : moves) {
        const std::string what = std::string(Name(m.hosts)) + (m.running ? ", running" : "") + ", after \"" +
                                 m.path + "\" press " + m.press;
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString payload = tmp.filePath("stage");
        const QString prefix = tmp.filePath("prefix");
        WriteFile(payload + "/bin/lumivane5", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(payload + "/bin/lumivane5", QFileDevice::Permissions(0x7755));
        WriteFile(payload + "/share/Tesselwick/Lumivane 5/Lumivane/Look.f1s", "preset");
        MakeBundle(payload + "/lib/Tesselwick/Lumivane 5 Installer/Aperture/Lumivane 5.ApertureExport", "5.0.0");
        if (m.hosts == Hosts::Lightroom)
            QDir().mkpath(tmp.filePath("home/lightroom"));
        if (m.hosts == Hosts::Aperture)
            QDir().mkpath(tmp.filePath("home/aperture"));
        InstallerSettings().setLaunchHelpUrl(false);

        auto processes = std::make_shared<OneProgram>();
        processes->running = m.running;
        SetupEnvironment env;
        env.payloadRoot = payload;
        env.prefix = prefix;
        env.hosts = HostSearchConfig{};
        env.hosts.lightroomPresetDir = tmp.filePath("home/lightroom");
        env.hosts.apertureSupportDir = tmp.filePath("home/aperture");
        env.hosts.apertureUserPluginDir = tmp.filePath("home/aperture/Plug-Ins");
        env.retryWait = [](int) {};
        env.runner = std::make_shared<FakeRunner>(tmp.path());
        env.processFacts = processes;
        env.openUrl = [](const QUrl&) { return true; };
        env.alert = [](const AlertSpec&) { return 0; }; // Agree
        env.runningPollMs = 10;
        env.apertureQuitDelayMs = 10;

        SetupController w(env);
        w.show();
        w.start();
        for (const char* p = m.path; *p; ++p) {
            if (*p == 'E') {
                processes->running = false;
                ASSERT_TRUE(WaitUntil([&] { return w.forwardButton()->isEnabled(); })) << what;
            } else {
                (*p == 'C' ? w.forwardButton() : w.backwardButton())->click();
            }
        }
        QDir(prefix).removeRecursively();
        (m.press == 'C' ? w.forwardButton() : w.backwardButton())->click();
        EXPECT_EQ(w.currentState(), m.state) << what;
        EXPECT_EQ(QFileInfo::exists(prefix), m.copies) << what;
    }
}
