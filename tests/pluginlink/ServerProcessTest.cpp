// The render server as a process of its own: lumivane5 started by the test peer (ipcpeer), which
// plays the plug-in. The test becomes the sub-reaper of what it starts, so a server left behind
// by a killed or detached peer is still reaped here.
#include "ServerTestSupport.h"

#include "MemoryHostAdapter.h"

#include "app/RemoteRenderDelegate.h"
#include "app/Renderer.h"
#include "filter/params/ParameterKeys.h"
#include "pluginlink/ParameterRecordStream.h"
#include "support/EnvironmentGuard.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <QDir>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// One started peer: its stdout lines as they come.
class PeerProcess
{
public:
    explicit PeerProcess(std::vector<std::string> arguments)
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        arguments.insert(arguments.begin(), LUMI_IPCPEER);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, LUMI_IPCPEER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = ::fdopen(out[0], "r");
    }
    ~PeerProcess()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            std::fclose(m_out);
    }
    // The next line of its standard output, empty at its end.
    std::string line()
    {
        char text[256];
        if (!m_out || !std::fgets(text, sizeof text, m_out))
            return {};
        std::string s(text);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        lines.push_back(s);
        return s;
    }
    // Reads lines until one begins with prefix; its rest.
    std::string until(const std::string& prefix)
    {
        for (std::string l = line(); !l.empty() || !std::feof(m_out); l = line()) {
            if (l.rfind(prefix, 0) == 0)
                return l.substr(prefix.size());
        }
        return "(none)";
    }
    int wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    std::vector<std::string> lines;

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    FILE* m_out = nullptr;
};

// Waits for a process we reap (our child or an orphan handed to us); its exit status, or -1
// when it had not ended within seconds.
int WaitForEnd(pid_t pid, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ServerProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server's settings and data in folders of this test; TMPDIR (the shared folder)
        // comes from PrivateSharedFolder.
        m_home = folder.base() + "/home";
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const char* old = std::getenv(variable);
            m_saved.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(variable, (m_home + "/" + variable).c_str(), 1);
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // A factory look as a parameter stream file for the peer; map receives its parameters.
    std::string ParametersFile(const QString& category, const QString& name, FilterParametersMap* parameters = nullptr,
                               bool withoutTextures = false)
    {
        ServerFixture f;
        EXPECT_EQ(f.filter->UseThisSetting(true, category, name), 0);
        FilterParametersMap map;
        f.filter->GetCurrentParameters(map);
        // The grain's seed is drawn when a pipeline is built: renders of two processes compare
        // only without grain.
        map.insert(Keys::CGst, 0.0);
        if (withoutTextures) {
            for (auto it = map.begin(); it != map.end(); ++it)
                if (it.value().typeId() == QMetaType::QString && it.value().toString().contains(QLatin1String("*^*")))
                    it.value() = QString();
        }
        if (parameters)
            *parameters = UnflattenParameters(FlattenParameters(map));
        const std::vector<unsigned char> stream = FlattenParameters(map);
        const std::string path = folder.base() + "/params.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
        return path;
    }

    std::vector<std::string> Arguments(std::initializer_list<std::string> extra)
    {
        std::vector<std::string> arguments = {"--server", LUMI_SERVER, "--server-log", serverLog(), "--log", peerLog()};
        arguments.insert(arguments.end(), extra);
        return arguments;
    }
    std::string serverLog() const { return folder.base() + "/server.log"; }
    std::string peerLog() const { return folder.base() + "/peer.log"; }

    // What is left in the shared folder besides the semaphore prefix, and the run's semaphores.
    void ExpectNothingLeft()
    {
        EXPECT_EQ(folder.FileCount(), 0);
        EXPECT_EQ(folder.SemaphoreCount(), 0);
    }

    PrivateSharedFolder folder;

private:
    std::string m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace

TEST_F(ServerProcess, RenderAllReportsSuccessAndQuitEndsTheServerWithNothingLeft)
{
    const std::string params = ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    PeerProcess peer(Arguments({"--render-all", "--params", params, "--width", "300", "--height", "200"}));
    EXPECT_EQ(peer.until("finished "), "0");
    EXPECT_EQ(peer.until("server-exit "), "0");
    EXPECT_EQ(peer.wait(), 0);
    const std::string log = ReadText(peerLog());
    EXPECT_NE(log.find("16 0,0,300,200 reopen=1"), std::string::npos) << log;
    EXPECT_NE(log.find("20 "), std::string::npos) << "output tiles came back";
    ExpectNothingLeft();
}

TEST_F(ServerProcess, ShowUIOpensTheEditorWindowWhichDrawsThroughTheLink)
{
    // The window's preview asks the plug-in for display colours (34) only once it is shown; the
    // peer waits for the first such request, then quits the server.
    PeerProcess peer(Arguments({"--show-ui", "--until-drawn", "--run-ms", "120000", "--width", "300", "--height",
                                "200"}));
    EXPECT_EQ(peer.until("drawn "), "1");
    EXPECT_EQ(peer.until("server-exit "), "0");
    EXPECT_EQ(peer.wait(), 0);
    const std::string log = ReadText(peerLog());
    EXPECT_EQ(log.find("\n6"), std::string::npos) << "the window was not cancelled: " << log;
    EXPECT_EQ(ReadText(serverLog()).find("Cannot open the editor window"), std::string::npos) << ReadText(serverLog());
    ExpectNothingLeft();
}

TEST_F(ServerProcess, AKilledPluginEndsTheServerWithTheMessage)
{
    PeerProcess peer(Arguments({"--end", "wait"}));
    const pid_t server = std::atoi(peer.until("server ").c_str());
    ASSERT_GT(server, 0);
    ASSERT_EQ(peer.until("ready"), "");
    peer.kill();
    // About 3 s of silence, then the message and the end (6 s on a busy machine).
    EXPECT_EQ(WaitForEnd(server, 20), 0);
    EXPECT_NE(ReadText(serverLog()).find("An unexpected error has occurred.  The filter will now exit."),
              std::string::npos)
        << ReadText(serverLog());
}

// A tile the plug-in's host refuses stops the render (its acknowledgement asks to stop), and the
// host's code is the render's result, not the "aborted" of the stop it caused: on the first tile
// or on a later one.
TEST_F(ServerProcess, AnOutputTileTheHostRefusesEndsTheRenderWithTheHostsCode)
{
    const std::string params = ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    for (const auto& [code, from] : {std::pair<std::string, std::string>{"-1", "1"}, {"-108", "2"}}) {
        PeerProcess peer(Arguments({"--render-all", "--params", params, "--ack-result", code, "--ack-from", from,
                                    "--width", "6000", "--height", "4000"}));
        EXPECT_EQ(peer.until("finished "), code) << code;
        EXPECT_EQ(peer.until("server-exit "), "0") << code;
        EXPECT_EQ(peer.wait(), 0) << code;
        ExpectNothingLeft();
    }
}

// A run that never showed a window has nobody to close a message box: when its plug-in dies in
// set-up, during the output or before its end, the server writes the message and ends, also on
// a display where the box would show (and stay up until someone pressed OK).
TEST_F(ServerProcess, AWindowLessRunWhosePlugInDiesEndsWithoutABoxEvenOnADisplay)
{
    if (FindProgram("Xvfb").empty())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateDisplay display(FindProgram("Xvfb"), folder.base());
    ASSERT_FALSE(display.name().empty()) << display;
    EnvironmentGuard environment;
    environment.Set("DISPLAY", display.name());
    environment.Set("QT_QPA_PLATFORM", std::nullopt);
    const std::string params = ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    struct Phase {
        const char* name;
        std::vector<std::string> arguments;
        std::function<bool(PeerProcess&)> reached;
    };
    const Phase phases[] = {
        {"set-up", {"--end", "wait"}, [](PeerProcess& peer) { return peer.until("ready") == ""; }},
        // The peer never acknowledges a tile: the server waits in its output.
        {"output", {"--render-all", "--params", params, "--no-ack", "--width", "1200", "--height", "900"},
         [this](PeerProcess&) {
             for (int i = 0; i < 12000; ++i) {
                 if (ReadText(peerLog()).find("\n20 ") != std::string::npos)
                     return true;
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             return false;
         }},
        {"finish", {"--render-all", "--params", params, "--end", "wait"},
         [](PeerProcess& peer) { return peer.until("finished ") == "0"; }},
    };
    for (const Phase& phase : phases) {
        std::remove(serverLog().c_str());
        std::remove(peerLog().c_str());
        std::vector<std::string> arguments = {"--server", LUMI_SERVER, "--server-log", serverLog(), "--log", peerLog()};
        arguments.insert(arguments.end(), phase.arguments.begin(), phase.arguments.end());
        PeerProcess peer(arguments);
        const pid_t server = std::atoi(peer.until("server ").c_str());
        ASSERT_GT(server, 0) << phase.name;
        ASSERT_TRUE(phase.reached(peer)) << phase.name << "\n" << ReadText(serverLog());
        peer.kill();
        // A silence of about 3 s, then the message and the end; a box would hold it for ever.
        EXPECT_EQ(WaitForEnd(server, 30), 0) << phase.name;
        EXPECT_NE(ReadText(serverLog()).find("An unexpected error has occurred.  The filter will now exit."),
                  std::string::npos)
            << phase.name << "\n" << ReadText(serverLog());
        ExpectNothingLeft();
    }
}

TEST_F(ServerProcess, ADetachedServerNotResumedInTimeEndsByItselfAndLeavesNothing)
{
    PeerProcess peer(Arguments({"--end", "detach:1"}));
    const pid_t server = std::atoi(peer.until("server ").c_str());
    ASSERT_GT(server, 0);
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_EQ(WaitForEnd(server, 20), 0);
    EXPECT_EQ(ReadText(serverLog()).find("unexpected error"), std::string::npos) << "no message";
    ExpectNothingLeft();
}

TEST_F(ServerProcess, UnusableServerNamesAreRefused)
{
    for (const char* name : {"-server:12a", "-server:../x"}) {
        const std::string argument = name;
        std::vector<char*> argv = {const_cast<char*>(LUMI_SERVER), const_cast<char*>(argument.c_str()),
                                   const_cast<char*>("-clientpid:1"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, LUMI_SERVER, nullptr, nullptr, argv.data(), environ), 0);
        EXPECT_EQ(WaitForEnd(pid, 20), 2) << name;
    }
    // A usable name without a plug-in channel, or whose lock file is refused: the start fails,
    // says why (not a general error that sends the user to reinstall) and leaves nothing behind
    // but the refused file.
    const std::string own = "-clientpid:" + std::to_string(::getpid());
    const std::string lockFile = folder.folder() + "/twipcreq123" + std::to_string(::getpid()) + "_mutex";
    for (const bool refusedLock : {false, true}) {
        if (refusedLock) {
            std::ofstream(lockFile, std::ios::binary) << std::string(9, '\0');
            ::chmod(lockFile.c_str(), 0644);
        }
        std::vector<char*> argv = {const_cast<char*>(LUMI_SERVER), const_cast<char*>("-server:123"),
                                   const_cast<char*>(own.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, serverLog().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, LUMI_SERVER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(WaitForEnd(pid, 20), 255) << refusedLock;
        const std::string log = ReadText(serverLog());
        EXPECT_NE(log.find("Cannot start as the plug-in's render server: IPC "), std::string::npos) << log;
        if (refusedLock) {
            EXPECT_NE(log.find("_mutex: mode is not 0600"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("Reinstalling"), std::string::npos) << log;
        std::remove(lockFile.c_str());
        ExpectNothingLeft();
    }
}

TEST_F(ServerProcess, ARenderThroughTheLinkEqualsTheSameRenderWithoutIt)
{
    for (int depth : {8, 16}) {
        const int width = 620, height = 540; // two bands of squares, several output blocks
        FilterParametersMap parameters;
        const std::string params =
            ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Classic Grain"), &parameters);
        const std::string output = folder.base() + "/output.raw";
        PeerProcess peer(Arguments({"--render-all", "--params", params, "--depth", std::to_string(depth), "--mask",
                                    "soft", "--width", std::to_string(width), "--height", std::to_string(height),
                                    "--output", output}));
        ASSERT_EQ(peer.until("finished "), "0") << depth;
        EXPECT_EQ(peer.wait(), 0);

        // The same pixels, mask, parameters and seed in this process.
        MemoryHostAdapter memory(width, height, depth, true, parameters);
        ASSERT_EQ(RenderWithoutTheLink(memory), TWResult_Success);

        std::ifstream in(output, std::ios::binary);
        int32_t header[4] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        ASSERT_EQ(header[0], width);
        ASSERT_EQ(header[2], depth / 8);
        const size_t row = size_t(width) * 3 * (depth / 8);
        std::vector<unsigned char> linked(row * height);
        in.read(reinterpret_cast<char*>(linked.data()), static_cast<std::streamsize>(linked.size()));
        int differing = 0;
        for (int y = 0; y < height; ++y)
            differing += std::memcmp(linked.data() + y * row, memory.output->RowAddress(y), row) != 0;
        EXPECT_EQ(differing, 0) << "rows that differ at " << depth << " bits";
        // The look changed the selected pixels (a render, not a copy of the source).
        int changed = 0;
        for (int x = 0; x < width; ++x) {
            uint16_t v = 0;
            std::memcpy(&v, linked.data() + (height - 2) * row + x * 3 * (depth / 8), depth / 8);
            changed += v != PeerSample(x, height - 2, 0, depth);
        }
        EXPECT_GT(changed, width / 2) << depth;
    }
    ExpectNothingLeft();
}

TEST_F(ServerProcess, DocumentsItCannotRenderAreRefusedWithoutReadingAPixel)
{
    struct Case {
        const char* why;
        int colorSpace, channels, depth;
    };
    const Case cases[] = {{"grey", 4, 1, 8}, {"grey, 16 bits", 4, 1, 16}, {"two channels", 0, 2, 8},
                          {"255 channels", 0, 255, 8}};
    for (const Case& c : cases) {
        PeerProcess peer(Arguments({"--render-all", "--color-space", std::to_string(c.colorSpace), "--channels",
                                    std::to_string(c.channels), "--depth", std::to_string(c.depth), "--width", "300",
                                    "--height", "200"}));
        EXPECT_EQ(peer.until("finished "), "-1") << c.why;
        EXPECT_EQ(peer.until("server-exit "), "0") << c.why;
        EXPECT_EQ(peer.wait(), 0) << c.why;
        EXPECT_EQ(ReadText(peerLog()).find("16 "), std::string::npos) << c.why << ": no pixels were asked for";
        ExpectNothingLeft();
    }
    // Rectangles that no layer has: right of left or bottom above top, or a side past any image.
    const struct {
        const char* why;
        const char* area;
    } areas[] = {{"right < left", "300,0,0,200"}, {"bottom < top", "0,200,300,0"}, {"a side over 2^30", "-2000000000,0,2000000000,200"}};
    for (const auto& c : areas) {
        PeerProcess peer(Arguments({"--render-all", "--layer-area", c.area, "--width", "300", "--height", "200"}));
        EXPECT_EQ(peer.until("finished "), "-1") << c.why;
        EXPECT_EQ(peer.until("server-exit "), "0") << c.why;
        EXPECT_EQ(peer.wait(), 0) << c.why;
        EXPECT_EQ(ReadText(peerLog()).find("16 "), std::string::npos) << c.why << ": no pixels were asked for";
        ExpectNothingLeft();
    }
    const std::string log = ReadText(serverLog());
    EXPECT_NE(log.find("Refused the host's image 1: colour space 4 is not RGB"), std::string::npos) << log;
    EXPECT_NE(log.find("Refused the host's image 1: 255 colour channels instead of 3"), std::string::npos) << log;
    EXPECT_NE(log.find("Refused the host's image 1: the layer's rectangle (300, 0)-(0, 200) is inverted"),
              std::string::npos) << log;

    // The window is not opened for such a document: the user is told, the plug-in's wait ends.
    PeerProcess peer(Arguments({"--show-ui", "--run-ms", "60000", "--color-space", "4", "--channels", "1"}));
    EXPECT_EQ(peer.until("server-exit "), "0");
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_NE(("\n" + ReadText(peerLog())).find("\n6\n"), std::string::npos) << "cancelled: " << ReadText(peerLog());
    EXPECT_NE(ReadText(serverLog()).find("This image cannot be edited"), std::string::npos) << ReadText(serverLog());
    ExpectNothingLeft();
}

TEST_F(ServerProcess, AnInputOrOutputBufferShrunkByThePlugInFailsTheRenderNotTheServer)
{
    const std::string params = ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    for (const std::string which : {"In", "OutData"}) {
        // Two bands of input squares, the second one meets the cut file; the output buffer is cut
        // before the render.
        PeerProcess peer(Arguments({"--render-all", "--params", params, "--truncate", which, "--width", "620",
                                    "--height", "540"}));
        EXPECT_EQ(peer.until("finished "), "-1") << which;
        EXPECT_EQ(peer.until("server-exit "), "0") << which;
        EXPECT_EQ(peer.wait(), 0) << which;
        EXPECT_NE(ReadText(peerLog()).find("shrank " + which), std::string::npos) << ReadText(peerLog());
        ExpectNothingLeft();
    }
}

TEST_F(ServerProcess, AnOversizedParameterStreamOrRecordIsRefusedAndTheRunGoesOn)
{
    // One text record filling the buffer: 64 MiB is past any parameter set; 2 MiB is a stream of
    // an allowed size whose one record is past any parameter. A record that says 1000 bytes with
    // 4 following runs past the stream's end. Each is refused whole, with a line saying why; the
    // look sent before it stays in force.
    const std::string params = ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    struct Case {
        int bytes;
        int length; // the record's length word; -1: the rest of the buffer
        const char* logged;
    };
    for (const Case& c : {Case{64 << 20, -1, "more than any parameter set"},
                          Case{2 << 20, -1, "more than any parameter (over 1 MiB)"},
                          Case{13, 1000, "holds 1000 bytes, but only 4 follow it"}}) {
        std::ofstream(serverLog(), std::ios::trunc).close();
        PeerProcess peer(Arguments({"--params", params, "--params-bytes", std::to_string(c.bytes), "--params-length",
                                    std::to_string(c.length), "--render-all", "--width", "300", "--height", "200"}));
        EXPECT_EQ(peer.until("set-params "), "-1") << c.bytes;
        EXPECT_EQ(peer.until("finished "), "0") << c.bytes;
        EXPECT_EQ(peer.until("server-exit "), "0") << c.bytes;
        EXPECT_EQ(peer.wait(), 0) << c.bytes;
        const std::string log = ReadText(serverLog());
        EXPECT_NE(log.find("The plug-in's parameters were not taken: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        ExpectNothingLeft();
    }
}

TEST_F(ServerProcess, ParameterBufferNamesThatAreLinksAreRefusedAndNothingIsWrittenThroughThem)
{
    // Another private file of the user's, shaped like a buffer large enough for the parameters.
    const std::string target = folder.base() + "/private.bin";
    std::vector<char> original(4 + 65536 + 1, 'k');
    const int32_t size = 65536;
    std::memcpy(original.data(), &size, 4);
    {
        std::ofstream out(target, std::ios::binary);
        out.write(original.data(), static_cast<std::streamsize>(original.size()));
    }
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string params = ParametersFile(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    for (const char* kind : {"symlink", "hardlink"}) {
        PeerProcess peer(Arguments({"--params", params, "--link-params", kind, "--link-target", target,
                                    "--render-all", "--width", "300", "--height", "200"}));
        EXPECT_EQ(peer.until("set-params "), "-1") << kind;
        EXPECT_EQ(peer.until("get-params "), "-1") << kind;
        EXPECT_EQ(peer.until("finished "), "0") << kind << ": the run goes on";
        EXPECT_EQ(peer.until("server-exit "), "0") << kind;
        EXPECT_EQ(peer.wait(), 0) << kind;
        EXPECT_EQ(ReadText(target), std::string(original.begin(), original.end())) << kind;
        ExpectNothingLeft();
    }
}
