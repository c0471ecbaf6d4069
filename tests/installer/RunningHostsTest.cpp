// Running hosts: the matching rules over a table, and a real process whose first argument names
// a host, found through the process table and seen to end.
#include "InstallerTestSupport.h"

#include "installer/RunningHosts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the child's environment explicitly, so the parent's environ is passed on.
extern char** environ;

using namespace lumi::installer;

namespace {

// Builds a HostModel with only hostName set; every other field keeps its default.
HostPtr Photoshop(const char* name)
{
    auto h = std::make_shared<HostModel>();
    h->hostName = name;
    return h;
}

// A process running /bin/sleep under another first argument.
class Dummy {
public:
    // Spawns /bin/sleep 300 with argv0 as its first argument, so the process table shows that name
    // while the program is sleep. A spawn failure is reported as a test failure.
    explicit Dummy(const char* argv0)
    {
        char* argv[] = {const_cast<char*>(argv0), const_cast<char*>("300"), nullptr};
        EXPECT_EQ(::posix_spawn(&m_pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    }
    // Ending in the destructor means a failed assertion leaves no sleeping child behind.
    ~Dummy() { End(); }
    // Kills the child with SIGKILL and reaps it. Setting m_pid back to 0 makes a second call do
    // nothing, such as the destructor running after an explicit End.
    void End()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }
    int pid() const { return m_pid; }

private:
    pid_t m_pid = 0;
};

} // namespace

TEST(RunningHostRules, WhichRunningNamesHoldUpWhichHosts)
{
    // Each case pairs a host's search word with one running name and says whether FindRunningHost
    // should count it; why is printed on a mismatch.
    struct Case { QString word; QString running; bool counts; const char* why; };
    const Case cases[] = {
        {"Elements", "Photoshop Elements", true, "the selected Elements host runs"},
        {"Elements", "Photoshop Elements Installer", false, "installers do not count"},
        {"Photoshop", "Adobe Photoshop", false, "Photoshop only when the name begins with it"},
        {"Photoshop", "Photoshop CS5", true, "Photoshop itself"},
        {"Lightroom", "Lightroom Installer", false, "an installer does not hold up Lightroom"},
        {"Lightroom", "Adobe Lightroom 4", true, "Lightroom itself"},
        {"lumivane5", "lumivane5", true, "the product's own application"},
        {"Aperture", "aperture", false, "names match in their letter case"},
    };
    // Each name is offered alone, as a one-entry table under the made-up pid 42; only whether a
    // match comes back is checked.
    for (const Case& c : cases)
        EXPECT_EQ(FindRunningHost(c.word, {{42, c.running}}) != nullptr, c.counts) << c.why;

    // A custom host is searched for under the same word as the general host, whatever its path.
    auto custom = CustomHost("/x");
    EXPECT_EQ(HostAppSearchString(*custom), "Photoshop");
    // A host name containing Elements yields the narrower word Elements.
    EXPECT_EQ(HostAppSearchString(*Photoshop("Adobe Photoshop Elements 9")), "Elements");
    EXPECT_EQ(HostAppSearchString(*LightroomHost({})), "Lightroom");
}

TEST(RunningHostRules, SelectedHostsFirstThenTheProductsOwnApplication)
{
    // The name at pid 7 does not begin with the host's search word, so by the rules above it does
    // not count. The match must therefore come from the product's own name at pid 8.
    const QList<RunningApplication> running = {{7, "Adobe Photoshop"}, {8, "lumivane5"}};
    const RunningCheck check = CheckForRunningHosts({Photoshop("Adobe Photoshop CS5")}, {"lumivane5"}, running);
    EXPECT_TRUE(check.running);
    EXPECT_EQ(check.hostName, "lumivane5");
    EXPECT_EQ(check.pid, 8);
    // Without the product's own name in the list, nothing in the table counts.
    EXPECT_FALSE(CheckForRunningHosts({Photoshop("Adobe Photoshop CS5")}, {}, running).running);
}

TEST(RunningHostProcesses, ARealProcessIsFoundByItsFirstArgumentUntilItEnds)
{
    // The name is longer than the 15 characters the kernel keeps as the command name.
    const char* name = "Photoshop Elements 11 Editor";
    Dummy dummy(name);
    // Only this test's process counts, whatever else runs on the machine.
    OnlyTheseProcesses facts;
    // The real per-process lookups are kept, but the pid list is cut down to this child.
    facts.pids << dummy.pid();
    const HostList selected{Photoshop("Adobe Photoshop Elements 11")};
    RunningCheck check;
    // The child shows its own argument vector once exec has happened.
    for (int i = 0; i < 400 && !check.running; ++i) {
        // 400 tries with 5 ms sleeps bound the waiting to about two seconds of sleep. The loop
        // leaves as soon as one check finds the host.
        check = CheckForRunningHosts(selected, {}, RunningApplications(facts));
        if (!check.running)
            QThread::msleep(5);
    }
    ASSERT_TRUE(check.running);
    EXPECT_EQ(check.pid, dummy.pid());
    dummy.End();
    // Once End has killed and reaped the child, its pid is neither alive nor listed, so a fresh
    // check finds nothing.
    EXPECT_FALSE(facts.IsAlive(check.pid));
    EXPECT_FALSE(CheckForRunningHosts(selected, {}, RunningApplications(facts)).running);
}

namespace {

// A process table of given programs and owners; this process (pid 1) runs as user 1000.
class UsersProcesses : public lumi::platform::IProcessFacts {
public:
    // owner is a user id, with -1 for an owner that cannot be read; program becomes the whole
    // command line.
    struct Process { int pid; long long owner; QString program; };
    QList<Process> table;
    // Pid 1 is this process. ProcessOwner gives it user 1000, so only table rows owned by 1000
    // share its user.
    int CurrentPid() const override { return 1; }
    int ParentPid(int) const override { return 0; }
    QString ExecutablePath(int) const override { return {}; }
    QStringList CommandLine(int pid) const override
    {
        for (const Process& p : table)
            if (p.pid == pid)
                return {p.program};
        return {};
    }
    QString ApplicationVersion(int) const override { return {}; }
    // A pid counts as alive just when the table gives it a command line. Pid 1 has none, so it
    // reads as not alive here.
    bool IsAlive(int pid) const override { return !CommandLine(pid).isEmpty(); }
    QList<int> ProcessIds() const override
    {
        // Pid 1 always leads the list, followed by the table's pids in order.
        QList<int> pids{1};
        for (const Process& p : table)
            pids << p.pid;
        return pids;
    }
    long long ProcessOwner(int pid) const override
    {
        if (pid == 1)
            return 1000;
        for (const Process& p : table)
            if (p.pid == pid)
                return p.owner;
        // A pid that is neither 1 nor in the table gets owner -1, the same as an unreadable owner.
        return -1;
    }
};

} // namespace

TEST(RunningHostProcesses, OnlyTheInstallingUsersProgramsHoldUpTheInstallation)
{
    UsersProcesses facts;
    // The rows are owned by root, by another user and by an unknown owner. None of them matches
    // user 1000, whatever its path or name.
    facts.table = {{20, 0, "/usr/local/bin/lumivane5"},
                   {21, 1001, "/home/other/bin/lumivane5"},
                   {22, -1, "lumivane5"}, // an owner that cannot be read
                   {23, 1001, "Photoshop Elements"}};
    const HostList elements{Photoshop("Adobe Photoshop Elements 11")};
    EXPECT_TRUE(RunningApplications(facts).isEmpty()) << "other users' programs are not ours to wait for";
    EXPECT_FALSE(CheckForRunningHosts(elements, {"lumivane5"}, RunningApplications(facts)).running);

    // A row owned by user 1000, carrying the product's name at any path, now counts and is found
    // at pid 30.
    facts.table.append({30, 1000, "/opt/x/lumivane5"});
    const RunningCheck check = CheckForRunningHosts(elements, {"lumivane5"}, RunningApplications(facts));
    EXPECT_TRUE(check.running);
    EXPECT_EQ(check.pid, 30);

    // The system's answer: a child of ours runs as our user; a process that is gone has none.
    Dummy dummy("lumivane5");
    const int pid = dummy.pid();
    // The real process facts are checked against the real user id.
    lumi::platform::LinuxProcessFacts system;
    EXPECT_EQ(system.ProcessOwner(pid), static_cast<long long>(::getuid()));
    EXPECT_EQ(system.ProcessOwner(system.CurrentPid()), static_cast<long long>(::getuid()));
    dummy.End();
    // Once the child is killed and reaped, its owner reads as -1.
    EXPECT_EQ(system.ProcessOwner(pid), -1);
}
