// The link under real conditions: fakehost with the filter plug-in and the real server, one of
// them killed (SIGKILL) in a chosen phase of the run. The other side must end, or report, within
// a couple of seconds (it tests its peer once a second), and nothing of the session may stay in
// the per-user folder or among the semaphores. A request with a selector nobody knows, written
// into the queues from outside, is refused without ending the run.
#include "RoundTripSupport.h"

#include "pluginlink/ipc/MessageQueue.h"
#include "pluginlink/ipc/Messages.h"

#include <filesystem>
#include <functional>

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

    // A document large enough that its transfer and its render take a while.
    static std::vector<std::string> LargeDocument()
    {
        return {"--width", "6000", "--height", "4000", "--depth", "16"};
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
        std::ifstream children("/proc/" + std::to_string(host) + "/task/" + std::to_string(host) + "/children");
        int pid = 0;
        children >> pid;
        return pid;
    }

    static bool Ended(int pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid || !IPCProcessIsAlive(pid); }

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
    // happen within 20 s). The survivor must then end (or finish its run) too; it is killed
    // when it has not after 20 s more, and the test fails.
    double KillAndTimeTheSurvivor(int victim, int survivor)
    {
        ::kill(victim, SIGKILL);
        const auto start = Clock::now();
        const bool noticed = Within(20, [&] { return folder.FileCount() == 0 && folder.SemaphoreCount() == 0; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool ended = Within(20, [&] { return Ended(survivor); });
        EXPECT_TRUE(ended) << "the survivor ended";
        if (!ended)
            ::kill(survivor, SIGKILL);
        return noticed ? seconds : 99;
    }

    void ExpectNothingLeft()
    {
        EXPECT_TRUE(OrphansEnded(20));
        EXPECT_EQ(folder.FileCount(), 0);
        EXPECT_EQ(folder.SemaphoreCount(), 0);
    }
};

// The survivor tests its peer at least once a second; the bound leaves room for a loaded machine.
// (Its end may come later: a server tears its editor window down first.)
constexpr double kNoticeSeconds = 4.0;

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
    for (const Phase& phase : phases) {
        std::vector<std::string> arguments = LargeDocument();
        if (!phase.dialogs)
            arguments.push_back("--no-dialogs");
        const StartedHost host = StartHost(arguments);
        ASSERT_GT(host.pid, 0);
        const int server = ReachTransfer(host, phase.transferDone);
        ASSERT_GT(server, 0) << phase.name << ": phase not reached\n" << FinishHost(host).output;
        if (phase.dialogs)
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the window is up
        const double seconds = KillAndTimeTheSurvivor(host.pid, server);
        ::waitpid(host.pid, nullptr, 0);
        EXPECT_LT(seconds, kNoticeSeconds) << phase.name;
        ExpectNothingLeft();
    }
}

TEST_F(PeerDeath, TheHostReportsAServerKilledDuringTheRender)
{
    std::vector<std::string> arguments = LargeDocument();
    arguments.push_back("--no-dialogs");
    const StartedHost host = StartHost(arguments);
    ASSERT_GT(host.pid, 0);
    const int server = ReachTransfer(host, true);
    ASSERT_GT(server, 0) << FinishHost(host).output;
    const double seconds = KillAndTimeTheSurvivor(server, host.pid);
    const HostRun run = FinishHost(host);
    EXPECT_LT(seconds, kNoticeSeconds);
    EXPECT_EQ(run.Result(4), -1) << run.output;
    EXPECT_NE(run.output.find("alert Error: A general error occurred while rendering the effect."), std::string::npos)
        << run.output;
    ExpectNothingLeft();
}

TEST_F(PeerDeath, AnUnknownSelectorInEitherQueueIsRefusedAndTheRunCompletes)
{
    std::vector<std::string> arguments = {"--width", "3000", "--height", "2000", "--depth", "16", "--no-dialogs"};
    const StartedHost host = StartHost(arguments);
    ASSERT_GT(host.pid, 0);
    const int server = ReachTransfer(host, false);
    ASSERT_GT(server, 0) << FinishHost(host).output;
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
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run.output;
    ExpectNothingLeft();
}

} // namespace
