// The link under real conditions: fakehost with the filter plug-in and the real server, one of
// them killed (SIGKILL) in a chosen phase of the run, or one of the link's shared files cut short
// under both. The other side must end, or report, within a couple of seconds (it tests its peer
// every half second, a queue lock's holder included), and nothing of the session may stay in the
// per-user folder. A cut file fails the run on both sides, neither dies of a signal, and the
// host's alert names the cut file rather than the server's end that followed it. A
// request with a selector nobody knows, written into the queues from outside, is refused without
// ending the run.
#include "RoundTripSupport.h"

#include "pluginlink/ipc/LeftoverFiles.h"
#include "pluginlink/ipc/MessageQueue.h"
#include "pluginlink/ipc/Messages.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

class PeerDeath : public RoundTrip
{
protected:
    PeerDeath()
    {
        // The server's settings in folders of this test; no window system: the editor window
        // opens off screen.
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::string place = Path(std::string("home/") + variable);
            std::filesystem::create_directories(place);
            environment.Set(variable, place);
        }
        std::filesystem::create_directories(Path("home/XDG_CONFIG_HOME/Tesselwick"));
        std::ofstream(Path("home/XDG_CONFIG_HOME/Tesselwick/lumivane5.conf"))
            << "[FilterDialog]\nAnalyticsEnabled=false\nUser%20Settings%20Imported=true\n";
        environment.Unset("DISPLAY");
        environment.Unset("WAYLAND_DISPLAY");
        environment.Set("QT_QPA_PLATFORM", "offscreen");
    }

    // A document large enough that its transfer and its render take a while; without dialogs,
    // the host runs the filter with the last look and opens no editor window.
    static std::vector<std::string> LargeDocument(bool dialogs)
    {
        std::vector<std::string> arguments = {"--width", "6000", "--height", "4000", "--depth", "16"};
        if (!dialogs)
            arguments.push_back("--no-dialogs");
        return arguments;
    }

    // Polls every 10 ms until done() holds; false after seconds.
    static bool Within(double seconds, const std::function<bool()>& done)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The name of a file of the shared folder that starts with stem, or empty.
    std::string SharedFile(const std::string& stem) const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.folder(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(stem, 0) == 0)
                return name;
        }
        return {};
    }

    // The server the host started (its only child).
    static int ServerOf(int host)
    {
        return std::atoi(
            ReadProcFile("/proc/" + std::to_string(host) + "/task/" + std::to_string(host) + "/children").c_str());
    }

    static bool Ended(int pid) { return ReapKeepingStatus(pid) == pid || !IPCProcessIsAlive(pid); }

    // Waits for the image transfer (the server's "In" buffer) to start, and with finished also
    // for it to end; the server's pid, 0 when the phase was not reached.
    int ReachTransfer(const StartedHost& host, bool finished)
    {
        if (!Within(60, [&] { return !SharedFile("In").empty() || Ended(host.pid); }) || Ended(host.pid))
            return 0;
        if (finished && !Within(60, [&] { return SharedFile("In").empty(); }))
            return 0;
        return ServerOf(host.pid);
    }

    // Kills victim and tells how long the survivor took to notice: it removes the session's
    // files and semaphores as soon as it finds its peer gone (seconds; 99 when that did not
    // happen within 30 s). The survivor must then end (or finish its run) too; it is killed
    // when it has not after 20 s more, and the test fails.
    double KillAndTimeTheSurvivor(int victim, int survivor)
    {
        ::kill(victim, SIGKILL);
        const auto start = Clock::now();
        const bool noticed = Within(30, [&] { return folder.FileCount() == 0 && folder.SemaphoreCount() == 0; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool ended = Within(20, [&] { return Ended(survivor); });
        EXPECT_TRUE(ended) << "the survivor ended";
        if (!ended)
            ::kill(survivor, SIGKILL);
        return noticed ? seconds : 99;
    }

    // The phases of a traced run (LUMIVANE_LINK_TRACE, the host's standard error in a file):
    // set-up (the server serves the host's first set-up message), the image transfer (the "In"
    // buffer exists), output (the host serves the server's first tile write) and finish (the
    // host's output call has ended). The server's pid, 0 when the phase was not reached.
    enum class Phase { SetUp, Transfer, Output, Finish };
    int ReachPhase(const StartedHost& host, Phase phase)
    {
        int server = 0;
        if (!Within(60, [&] { return (server = ServerOf(host.pid)) > 0 || Ended(host.pid); }) || server <= 0)
            return 0;
        const std::string tail = phase == Phase::SetUp   ? "^link-trace " + std::to_string(server) + " [0-9]+ serve 2$"
                                 : phase == Phase::Output ? "^link-trace " + std::to_string(host.pid) + " [0-9]+ serve 20$"
                                                          : "^link-trace [0-9]+ [0-9]+ selector 4 end$";
        const std::regex line(tail);
        const auto reached = [&] {
            if (phase == Phase::Transfer)
                return !SharedFile("In").empty();
            std::istringstream text(ReadText(host.err));
            for (std::string l; std::getline(text, l);)
                if (std::regex_search(l, line))
                    return true;
            return false;
        };
        if (!Within(120, [&] { return reached() || Ended(host.pid); }) || Ended(host.pid) || Ended(server))
            return 0;
        return server;
    }

    // Whether a run whose phase was not seen ended whole: on a busy machine the rest of the run
    // (the finish, above all, and the link's end with it) can overtake the poll that looks for the
    // phase. Such a run has nothing left to kill or cut; it is tried again.
    static bool Overtaken(const HostRun& run) { return run.status == 0 && Succeeded(run); }

    // Whether the run's start, render and finish (selectors 3 to 5) all reported success.
    static bool Succeeded(const HostRun& run)
    {
        return run.Result(3) == 0 && run.Result(4) == 0 && run.Result(5) == 0;
    }

    // How the server ended: its wait status when it could be seen (a zombie's exit code in
    // /proc, or reaped here once its host ended and it became ours), -1 when not (it runs, or
    // its host reaped it meanwhile).
    static int ServerStatus(int server)
    {
        const std::string text = ReadProcFile("/proc/" + std::to_string(server) + "/stat");
        const size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 52 && fields >> field; ++i)
                if (i == 52)
                    return std::atoi(field.c_str());
        }
        int status = 0;
        if (::waitpid(server, &status, WNOHANG) == server)
            return status;
        return -1;
    }

    // Makes the stopped victim the holder of every queue lock of the session, as if it had been
    // killed between taking one and letting it go: each lock word names it (or names another
    // process, as when the dead holder's pid was reused). (A lock is held for microseconds, so
    // stopping the victim at random moments catches a real hold too rarely.)
    void PlantLockHolds(int holder)
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.folder(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("twipc", 0) != 0 || name.size() < 6 || name.compare(name.size() - 6, 6, "_mutex") != 0)
                continue;
            const int fd = ::open(entry.path().c_str(), O_WRONLY);
            const int32_t word = holder;
            EXPECT_EQ(::pwrite(fd, &word, sizeof word, 4), 4) << name;
            ::close(fd);
        }
    }

    struct CutCase;
    HostRun CutAndExpectAFailedRun(const CutCase& c);
    HostRun CutOnce(const CutCase& c, bool& missed);

    // A host killed in its finish after its quit was taken can die before it removes its own
    // channel, which it does right after the quit: the server, whose end comes as it takes the
    // quit, left that channel to a host that still ran. Nothing holds those files then, and the
    // next start's sweep of abandoned link files removes them. Whether that is what happened (the
    // host's trace has its quit sent and no quit wait, which begins once its channel is gone, the
    // server's has the link's files removed, and every file left is of the host's channel); they
    // are then swept here as that start would. Anything else left stays for the test to report.
    bool HostChannelLeftToTheSweep(const StartedHost& host, int server)
    {
        const std::string trace = ReadText(host.err);
        const std::string hostTrace = "link-trace " + std::to_string(host.pid) + " [0-9]+ ";
        const std::string quit = std::to_string(msgBase::kQuit) + "\n";
        if (!std::regex_search(trace, std::regex(hostTrace + "send " + quit)) ||
            std::regex_search(trace, std::regex(hostTrace + "quit wait: ")) ||
            !std::regex_search(trace,
                               std::regex("link-trace " + std::to_string(server) + " [0-9]+ link files removed\n")))
            return false;
        const std::regex hostChannel("twipcr(eq|sp)[0-9]*" + std::to_string(host.pid) +
                                     "(_mutex|_sentCond|_receivedCond)?");
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder.folder(), error)) {
            if (!std::regex_match(entry.path().filename().string(), hostChannel))
                return false;
        }
        IPCRemoveAbandonedLinkFiles(0);
        return folder.FileCount() == 0;
    }

    // context: what a failure prints besides the files left (a run's report, say).
    void ExpectNothingLeft(const std::string& context = std::string())
    {
        EXPECT_TRUE(OrphansEnded(20)) << context;
        EXPECT_EQ(folder.FileCount(), 0) << folder.FileNames() << context;
        EXPECT_EQ(folder.SemaphoreCount(), 0);
    }
};

// The survivor tests its peer at least once a second and ends within 2 s of its death; the tests
// print what they saw, and bench/pluginlink/kill_trials.sh measures the bound. The checks leave ten
// times that: a sanitizer build is several times slower, and a machine at three times its cores'
// load slows it again (a server with its editor window open under both took 8.4 s). They tell an
// end from a survivor that never notices. (Its end may come later than its notice: a server tears
// its editor window down first.)
constexpr double kSurvivorBoundSeconds = 2.0;
constexpr double kLoadMargin = 10.0;
constexpr double kNoticeSeconds = kSurvivorBoundSeconds * kLoadMargin;

TEST_F(PeerDeath, TheServerEndsSoonAfterItsHostIsKilledInEachPhase)
{
    struct Phase {
        const char* name;
        bool dialogs;
        bool transferDone;
    };
    const Phase phases[] = {
        {"image transfer", false, false},
        {"render", false, true},
        {"open editor window", true, true},
    };
    environment.Set("LUMIVANE_LINK_TRACE", "1");
    for (const Phase& phase : phases) {
        const StartedHost host = StartHost(LargeDocument(phase.dialogs));
        ASSERT_GT(host.pid, 0);
        const int server = ReachTransfer(host, phase.transferDone);
        ASSERT_GT(server, 0) << phase.name << ": phase not reached\n" << FinishHost(host);
        if (phase.dialogs) {
            // The window is up once the server has served the host's request to show it. Until
            // then its GUI thread builds the window and looks at nothing else, its host included
            // (a sanitizer build on a busy machine takes tens of seconds there).
            const std::regex shown("link-trace " + std::to_string(server) + " [0-9]+ served " +
                                   std::to_string(msgBase::kShowUI) + "\n");
            const bool up = Within(120, [&] { return std::regex_search(ReadText(host.err), shown) || Ended(server); });
            ASSERT_TRUE(up && !Ended(server)) << phase.name << ": the window never showed\n" << FinishHost(host);
        }
        const double seconds = KillAndTimeTheSurvivor(host.pid, server);
        ::waitpid(host.pid, nullptr, 0);
        EXPECT_LT(seconds, kNoticeSeconds) << phase.name;
        std::printf("%s: the server noticed its host's end after %.3f s\n", phase.name, seconds);
        ExpectNothingLeft();
    }
}

// The server killed once the image went over: the kill lands in the render, unless the render
// was over by then (a busy machine can get there first). Such a kill is met in the finish, whose
// alert says so (or, past the finish's last call, by no call at all), and the run is tried again:
// one of a few tries must meet the render.
TEST_F(PeerDeath, TheHostReportsAServerKilledDuringTheRender)
{
    constexpr int kTries = 6;
    bool metTheRender = false;
    for (int attempt = 0; attempt < kTries && !metTheRender && !HasFailure(); ++attempt) {
        const StartedHost host = StartHost(LargeDocument(false));
        ASSERT_GT(host.pid, 0);
        const int server = ReachTransfer(host, true);
        ASSERT_GT(server, 0) << FinishHost(host);
        const double seconds = KillAndTimeTheSurvivor(server, host.pid);
        const HostRun run = FinishHost(host);
        EXPECT_LT(seconds, kNoticeSeconds);
        metTheRender = run.Result(4) == -1;
        if (metTheRender) {
            EXPECT_NE(run.output.find("alert Error: A general error occurred while rendering the effect."),
                      std::string::npos)
                << run;
        } else {
            EXPECT_EQ(run.Result(4), 0) << run;
            if (run.Result(5) == -1) {
                EXPECT_NE(run.output.find("alert Error: The filter could not complete its run. The render server ended "
                                          "unexpectedly (signal 9)."),
                          std::string::npos)
                    << run;
            } else {
                EXPECT_EQ(run.Result(5), 0) << run;
                EXPECT_EQ(run.output.find("alert "), std::string::npos) << run;
            }
        }
        ExpectNothingLeft();
    }
    EXPECT_TRUE(metTheRender) << "no kill met the render in " << kTries << " tries";
}

// A host that ignores hangups and broken pipes (started with nohup, its terminal then closed)
// keeps its server through a hangup of the terminal's group: the server has the host's ignored
// actions, and only SIGBUS back at its default (the bus-error guard needs it).
TEST_F(PeerDeath, AHostThatIgnoresHangupsKeepsItsServerThroughAHangup)
{
    hostIgnoredSignals = {SIGHUP, SIGPIPE, SIGBUS};
    const StartedHost host = StartHost(LargeDocument(false));
    ASSERT_GT(host.pid, 0);
    const int server = ReachTransfer(host, true);
    ASSERT_GT(server, 0) << FinishHost(host);
    // Stopped, the server cannot end before the hangup reaches it: it comes when it goes on.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(Within(30, [&] {
        const std::string text = ReadProcFile("/proc/" + std::to_string(server) + "/stat");
        const size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
    }));
    std::istringstream status(ReadProcFile("/proc/" + std::to_string(server) + "/status"));
    unsigned long long ignored = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0)
            ignored = std::stoull(line.substr(7), nullptr, 16);
    }
    EXPECT_NE(ignored & (1ull << (SIGHUP - 1)), 0u) << std::hex << ignored;
    EXPECT_NE(ignored & (1ull << (SIGPIPE - 1)), 0u) << std::hex << ignored;
    EXPECT_EQ(ignored & (1ull << (SIGBUS - 1)), 0u) << std::hex << ignored;
    ::kill(host.pid, SIGHUP);
    ::kill(server, SIGHUP);
    ::kill(server, SIGCONT);
    int serverStatus = -1;
    EXPECT_TRUE(Within(120, [&] {
        if (serverStatus == -1)
            serverStatus = ServerStatus(server);
        return Ended(host.pid) && (serverStatus != -1 || Ended(server));
    }));
    const HostRun run = FinishHost(host);
    EXPECT_EQ(run.status, 0) << run;
    for (int s = 3; s <= 5; ++s)
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run;
    EXPECT_EQ(run.output.find("alert "), std::string::npos) << run;
    if (serverStatus != -1) {
        EXPECT_FALSE(WIFSIGNALED(serverStatus)) << "the server died of signal " << WTERMSIG(serverStatus);
    }
    ExpectNothingLeft();
}

// A document whose phases are long enough to be reached by polling, on a loaded machine too.
std::vector<std::string> TracedDocument()
{
    return {"--width", "2000", "--height", "1500", "--depth", "16", "--no-dialogs"};
}

TEST_F(PeerDeath, TheSurvivorEndsWithinTwoSecondsInEveryPhaseALockHolderIncluded)
{
    environment.Set("LUMIVANE_LINK_TRACE", "1");
    enum class Locks { Untouched, VictimHolds, StrangerHolds };
    struct Case {
        const char* name;
        Phase phase;
        Locks locks;
    };
    // A stranger: the lock words name a living process that is not the peer (this one), as when
    // the dead holder's pid was taken by another process.
    const Case cases[] = {
        {"set-up", Phase::SetUp, Locks::Untouched},
        {"output", Phase::Output, Locks::Untouched},
        {"finish", Phase::Finish, Locks::Untouched},
        {"lock holder during the transfer", Phase::Transfer, Locks::VictimHolds},
        {"lock word naming a living stranger during the transfer", Phase::Transfer, Locks::StrangerHolds},
    };
    for (const Case& c : cases) {
        for (const bool killHost : {true, false}) {
            const std::string what = std::string(c.name) + (killHost ? ", host killed" : ", server killed");
            constexpr int kTries = 6;
            StartedHost host;
            int server = 0;
            for (int attempt = 0; attempt < kTries && server <= 0; ++attempt) {
                host = StartHost(TracedDocument());
                ASSERT_GT(host.pid, 0);
                server = ReachPhase(host, c.phase);
                if (server <= 0) {
                    const HostRun run = FinishHost(host);
                    ASSERT_TRUE(Overtaken(run)) << what << ": phase not reached\n" << run;
                    std::printf("%s: the run ended before its phase was seen\n", what.c_str());
                    ASSERT_TRUE(OrphansEnded(20)) << what;
                }
            }
            ASSERT_GT(server, 0) << what << ": every run of " << kTries << " ended before its phase was seen";
            const int victim = killHost ? host.pid : server;
            const int survivor = killHost ? server : host.pid;
            if (c.locks != Locks::Untouched) {
                ::kill(victim, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a lock the survivor holds goes
                PlantLockHolds(c.locks == Locks::VictimHolds ? victim : ::getpid());
            }
            ::kill(victim, SIGKILL);
            const auto start = Clock::now();
            const bool ended = Within(30, [&] { return Ended(survivor); });
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            EXPECT_TRUE(ended) << what;
            EXPECT_LT(seconds, kSurvivorBoundSeconds * kLoadMargin) << what;
            std::printf("%s: the survivor ended after %.3f s\n", what.c_str(), seconds);
            if (!ended)
                ::kill(survivor, SIGKILL);
            const HostRun run = FinishHost(host);
            if (!killHost) {
                EXPECT_LT(run.status, 128) << what << ": the host died of a signal\n" << run;
                // A kill in the finish can come after its last call to the server: the run is
                // whole then. Before the finish, the run fails.
                if (c.phase != Phase::Finish) {
                    EXPECT_FALSE(Succeeded(run))
                        << what << "\n" << run;
                }
            }
            // The sweep runs only once the server has ended; one that has not is reported below.
            if (killHost && c.phase == Phase::Finish && OrphansEnded(20) && folder.FileCount() > 0 &&
                HostChannelLeftToTheSweep(host, server))
                std::printf("%s: the host died after its quit was taken; its channel went to the sweep\n",
                            what.c_str());
            ExpectNothingLeft(what + ", server " + std::to_string(server) + "\n" + run.Report());
        }
    }
}

// A run whose shared files of one kind are cut short (to 0 bytes) in a phase: both sides end,
// neither by a signal, and the run does not report success.
struct PeerDeath::CutCase {
    const char* kind;
    Phase phase;
    std::function<bool(const std::string&)> matches;
    bool linkFile = true; // a file of a channel (queue, lock, condition), not a pixel buffer
};

// A cut can come too late to meet any request: the server may have read the whole image buffer
// before both sides stood still, which a busy machine makes likelier, or the link may have ended
// (the server removes its files as it takes the quit) or the run finished. Such a run ends whole,
// and is tried again; one of a few tries must meet the cut. A try that failed ends the case's
// tries, and only its own: the next case has all of its own.
HostRun PeerDeath::CutAndExpectAFailedRun(const CutCase& c)
{
    constexpr int kTries = 6;
    const auto failures = [] {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            count += result->GetTestPartResult(i).failed();
        return count;
    };
    const int failedBefore = failures();
    HostRun run;
    bool missed = true;
    int attempt = 0;
    for (; attempt < kTries && missed && failures() == failedBefore; ++attempt)
        run = CutOnce(c, missed);
    EXPECT_FALSE(missed) << c.kind << ": no cut met a request in " << attempt << " tries\n" << run;
    return run;
}

// One traced run whose files of the case's kind are cut in its phase; missed tells that the run
// succeeded all the same (its requests were over before the cut).
HostRun PeerDeath::CutOnce(const CutCase& c, bool& missed)
{
    missed = false;
    const char* const phaseNames[] = {"set-up", "transfer", "output", "finish"};
    const std::string what = std::string(c.kind) + " cut in " + phaseNames[static_cast<int>(c.phase)];
    const StartedHost host = StartHost(TracedDocument());
    EXPECT_GT(host.pid, 0) << what;
    if (host.pid <= 0)
        return {};
    const int server = ReachPhase(host, c.phase);
    if (server <= 0) {
        HostRun run = FinishHost(host);
        missed = Overtaken(run);
        if (missed)
            std::printf("%s: missed (the run ended before its phase was seen)\n", what.c_str());
        else
            ADD_FAILURE() << what << ": phase not reached\n" << run;
        EXPECT_TRUE(OrphansEnded(20)) << what;
        return run;
    }
    // Both stand still while the files are cut, so that the cut meets the phase's requests.
    ::kill(host.pid, SIGSTOP);
    ::kill(server, SIGSTOP);
    // Where the run stands: its finish over, or the link ended (the server traces the quit before
    // it removes the link's files, so a file already gone shows here). Neither leaves a request to
    // meet the cut.
    const std::string trace = ReadText(host.err);
    const bool finishedBefore = trace.find(" selector 5 end") != std::string::npos;
    const bool linkEnded = std::regex_search(trace, std::regex("link-trace " + std::to_string(server) + " [0-9]+ serve " +
                                                                std::to_string(msgBase::kQuit) + "\n"));
    int cut = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.folder(), error)) {
        if (c.matches(entry.path().filename().string()) && ::truncate(entry.path().c_str(), 0) == 0)
            ++cut;
    }
    ::kill(server, SIGCONT);
    ::kill(host.pid, SIGCONT);
    EXPECT_TRUE(cut > 0 || finishedBefore || linkEnded) << what << ": no file to cut while the link lasted";
    // Both sides end, and neither by a signal.
    int serverStatus = -1;
    const bool ended = Within(30, [&] {
        if (serverStatus == -1)
            serverStatus = ServerStatus(server);
        return Ended(host.pid) && (serverStatus != -1 || Ended(server));
    });
    EXPECT_TRUE(ended) << what;
    if (!ended)
        ::kill(server, SIGKILL);
    const HostRun run = FinishHost(host);
    EXPECT_LT(run.status, 128) << what << ": the host died of a signal\n" << run;
    if (serverStatus != -1) {
        EXPECT_FALSE(WIFSIGNALED(serverStatus)) << what << ": the server died of signal " << WTERMSIG(serverStatus);
    }
    // The request that met the cut file failed: the run does not report success. A run that
    // succeeded all the same was missed (on a slow machine the finish may be over before the cut,
    // or the link ended): it is tried again.
    missed = Succeeded(run);
    if (missed)
        std::printf("%s: missed%s\n", what.c_str(),
                    finishedBefore ? " (the run had finished)" : linkEnded ? " (the link had ended)" : "");
    EXPECT_TRUE(OrphansEnded(20)) << what;
    // The server ends its session when it meets the cut file: the alert names the cut, not that end.
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("alert", 0) != 0)
            continue;
        EXPECT_EQ(line.find("ended unexpectedly"), std::string::npos) << what << "\n" << line;
        if (c.linkFile) {
            EXPECT_NE(line.find("A shared file of the link was cut short or damaged."), std::string::npos)
                << what << "\n" << line;
        }
    }
    return run;
}

TEST_F(PeerDeath, ACutSharedFileFailsTheRunOnBothSidesWithoutASignal)
{
    environment.Set("LUMIVANE_LINK_TRACE", "1");
    const auto ending = [](const char* end) {
        return [end = std::string(end)](const std::string& name) {
            return name.rfind("twipc", 0) == 0 && name.size() > end.size() &&
                   name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
    };
    const auto queue = [](const std::string& name) {
        return name.rfind("twipc", 0) == 0 && name.find('_') == std::string::npos;
    };
    const auto stem = [](const char* start) {
        return [start = std::string(start)](const std::string& name) { return name.rfind(start, 0) == 0; };
    };
    std::vector<CutCase> cases;
    for (const Phase phase : {Phase::SetUp, Phase::Output, Phase::Finish}) {
        cases.push_back({"sent conditions", phase, ending("_sentCond")});
        cases.push_back({"received conditions", phase, ending("_receivedCond")});
        cases.push_back({"queue locks", phase, ending("_mutex")});
        cases.push_back({"queues", phase, queue});
    }
    cases.push_back({"output buffer", Phase::Output, stem("OutData"), false});
    for (const CutCase& c : cases)
        CutAndExpectAFailedRun(c);
}

// The image buffer cut as soon as it appears: the server meets the cut file while it is still
// making it (its size word once went in through the mapping, a bus error), or in a band's copy.
TEST_F(PeerDeath, AnImageBufferCutDuringTheTransferFailsTheRunWithoutASignal)
{
    environment.Set("LUMIVANE_LINK_TRACE", "1");
    const HostRun run = CutAndExpectAFailedRun(
        {"image buffer", Phase::Transfer, [](const std::string& name) { return name.rfind("In", 0) == 0; }, false});
    // The render's failure reaches the host with the plug-in's alert.
    EXPECT_EQ(run.Result(4), -1) << run;
    EXPECT_NE(run.output.find("alert Error: A general error occurred while rendering the effect."), std::string::npos)
        << run;
}

// The same with SIGBUS blocked in the host (as some hosts have it): neither the host nor the
// server it starts dies of the cut, and the server does not start with the host's mask.
TEST_F(PeerDeath, AHostThatBlocksBusErrorsSurvivesACutImageBufferAndSoDoesItsServer)
{
    environment.Set("LUMIVANE_LINK_TRACE", "1");
    hostBlockedSignals = {SIGBUS, SIGUSR1};
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const HostRun result = CutAndExpectAFailedRun(
            {"image buffer", Phase::Transfer, [](const std::string& name) { return name.rfind("In", 0) == 0; }, false});
        EXPECT_EQ(result.Result(4), -1) << result;
    }
    // The server's own mask: nothing of the host's.
    const StartedHost host = StartHost(TracedDocument());
    ASSERT_GT(host.pid, 0);
    const int server = ReachPhase(host, Phase::SetUp);
    ASSERT_GT(server, 0) << FinishHost(host);
    std::istringstream status(ReadProcFile("/proc/" + std::to_string(server) + "/status"));
    unsigned long long blocked = ~0ull;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    EXPECT_EQ(blocked & (1ull << (SIGBUS - 1)), 0u) << std::hex << blocked;
    EXPECT_EQ(blocked & (1ull << (SIGUSR1 - 1)), 0u) << std::hex << blocked;
    const HostRun run = FinishHost(host);
    EXPECT_EQ(run.Result(4), 0) << run;
    ExpectNothingLeft();
}

TEST_F(PeerDeath, AnUnknownSelectorInEitherQueueIsRefusedAndTheRunCompletes)
{
    std::vector<std::string> arguments = {"--width", "3000", "--height", "2000", "--depth", "16", "--no-dialogs"};
    const StartedHost host = StartHost(arguments);
    ASSERT_GT(host.pid, 0);
    const int server = ReachTransfer(host, false);
    ASSERT_GT(server, 0) << FinishHost(host);
    // Both channels exist by now: "twipcreq" + base name + pid of the side that made it.
    const std::string hostTail = std::to_string(host.pid);
    std::string base;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.folder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("twipcreq", 0) == 0 && name.find('_') == std::string::npos && name.size() > 8 + hostTail.size() &&
            name.compare(name.size() - hostTail.size(), hostTail.size(), hostTail) == 0)
            base = name.substr(8, name.size() - 8 - hostTail.size());
    }
    ASSERT_FALSE(base.empty());
    for (int side : {host.pid, server}) {
        MessageQueue queue(Open_Only(), "twipcreq" + base + std::to_string(side));
        msgBase unknown{};
        unknown.selector = 999;
        EXPECT_TRUE(queue.timed_send(&unknown, sizeof unknown, 0, 2000)) << side;
    }
    const HostRun run = FinishHost(host);
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run;
    ExpectNothingLeft();
}

// A server killed during its quit, the host ending meanwhile or soon after: nothing of the
// session stays in the folder. Before the server takes the quit (held stopped from its answer to
// the finish's last call until the quit was sent) the host finds it gone and removes the files;
// once it has taken the quit (it has begun serving it) it removes its files itself.
TEST_F(PeerDeath, AServerKilledDuringItsQuitLeavesNoFile)
{
    environment.Set("LUMIVANE_LINK_TRACE", "1");
    for (const bool taken : {false, true}) {
        const std::string what = taken ? "killed after taking the quit" : "killed before taking the quit";
        const StartedHost host = StartHost(TracedDocument());
        ASSERT_GT(host.pid, 0) << what;
        int server = 0;
        ASSERT_TRUE(Within(60, [&] { return (server = ServerOf(host.pid)) > 0 || Ended(host.pid); }) && server > 0)
            << what << "\n" << FinishHost(host);
        // Whether the trace holds line, after the host's finish began.
        const auto traced = [&](const std::string& line) {
            const std::string text = ReadText(host.err);
            const size_t finish = text.find(" selector 5 begin\n");
            return finish != std::string::npos && std::regex_search(text.substr(finish), std::regex(line));
        };
        const std::string hostTrace = "\nlink-trace " + std::to_string(host.pid) + " [0-9]+ ";
        const std::string serverTrace = "\nlink-trace " + std::to_string(server) + " [0-9]+ ";
        const std::string quit = std::to_string(msgBase::kQuit) + "\n";
        bool reached = false;
        if (taken) {
            reached = Within(120, [&] { return traced(serverTrace + "serve " + quit) || Ended(server); });
        } else if (Within(120, [&] {
                       return traced(serverTrace + "served " + std::to_string(msgBase::kGetParameters) + "\n") ||
                              Ended(server);
                   })) {
            ::kill(server, SIGSTOP);
            reached = Within(30, [&] { return traced(hostTrace + "send " + quit) || Ended(host.pid); });
        }
        ::kill(server, SIGKILL);
        const HostRun run = FinishHost(host);
        ASSERT_TRUE(reached) << what << "\n" << run;
        for (int s = 3; s <= 5; ++s)
            EXPECT_EQ(run.Result(s), 0) << what << ", selector " << s << "\n" << run;
        ExpectNothingLeft();
    }
}

} // namespace
