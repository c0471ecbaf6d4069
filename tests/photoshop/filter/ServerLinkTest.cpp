// The plug-in's endpoint against the real render server (lumivane5), which each test starts
// through the endpoint and ends again; a private shared folder per test keeps the names apart
// from other runs on the machine.
#include "LinkTestSupport.h"
#include "PluginCall.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

using lumi::fakehost::DocumentSpec;
using lumi::fakehost::FakeHost;

#ifdef LUMI_SERVER

namespace {

constexpr int32_t Key(const char (&code)[5])
{
    return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
                   uint32_t(uint8_t(code[3])));
}

std::vector<std::string> CommandLine(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

// Waits until our child pid has ended and reaps it; false when it still runs after seconds.
bool Ended(int pid, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void KillIfRunning(int pid)
{
    if (pid > 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// The plug-in channel's files (four per queue: the queue, its lock and its two conditions).
int ChannelFiles(const PrivateSharedFolder& folder, const std::string& base, int pid)
{
    int count = 0;
    for (const char* queue : {"twipcreq", "twipcrsp"})
        for (const char* part : {"", "_mutex", "_sentCond", "_receivedCond"})
            count += std::filesystem::exists(folder.folder() + "/" + queue + base + std::to_string(pid) + part);
    return count;
}

struct ServerLink : ::testing::Test {
    PrivateSharedFolder folder;
    ServerEnvironment server{LUMI_SERVER};
    FakeHost host;
    PluginCall call{host};
    int serverPid = 0;
    ~ServerLink() override { KillIfRunning(serverPid); }
};

TEST_F(ServerLink, TheServerGetsTheChannelAndHandsParametersBack)
{
    auto globals = std::make_unique<FilterGlobals>();
    globals->connect();
    serverPid = globals->peerProcessId();
    const std::vector<std::string> arguments = CommandLine(serverPid);
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0], LUMI_SERVER);
    EXPECT_EQ(arguments[1], "-server:" + globals->baseName());
    EXPECT_EQ(arguments[1].find_first_not_of("0123456789", 8), std::string::npos);
    EXPECT_EQ(arguments[2], "-clientpid:" + std::to_string(::getpid()));

    globals->SendEnvironment();
    const IntRect area(0, 0, host.Spec().width, host.Spec().height);
    globals->SendImage(area, area, msgBase::kSendOneImage);
    const PluginParameterMap sent = {{Key("CGst"), 0.25}, {Key("FiMO"), int32_t(1)}};
    EXPECT_TRUE(globals->SetParameters(sent));
    const PluginParameterMap back = globals->GetParameters();
    for (const auto& [key, value] : sent) {
        ASSERT_TRUE(back.count(key)) << key;
        EXPECT_EQ(back.at(key), value) << key;
    }
    EXPECT_GT(back.size(), sent.size()); // the filter's whole parameter set
    EXPECT_EQ(folder.FileCount() >= 12, true);

    globals->disconnect();
    const std::string base = globals->baseName();
    globals.reset();
    EXPECT_EQ(ChannelFiles(folder, base, ::getpid()), 0) << "the connected endpoint removes its channel";
    EXPECT_TRUE(Ended(serverPid, 20));
}

TEST_F(ServerLink, AServerKilledWhileServingEndsTheLoopWithoutAZombie)
{
    FilterGlobals globals;
    globals.connect();
    serverPid = globals.peerProcessId();
    std::thread killer([pid = serverPid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGKILL);
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        globals.serveCallbacksUntilDone();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The remote process is not running.");
    }
    killer.join();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // Noticed after about three silent seconds; the bound leaves room for a busy machine and only
    // tells that from the long idle period.
    EXPECT_LE(seconds.count(), 20);
    // The liveness test reaped it: no zombie left for us.
    int status = 0;
    EXPECT_EQ(::waitpid(serverPid, &status, WNOHANG), -1);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(serverPid)));
    serverPid = 0;
}

TEST_F(ServerLink, NoUsableProgramMeansNoLaunch)
{
    const std::string folderPath = folder.base();
    const std::string plainFile = folderPath + "/not-executable";
    std::ofstream(plainFile) << "x";
    for (const std::string& program : {std::string("/nonexistent/lumivane5"), std::string("relative/lumivane5"),
                                       folderPath, plainFile}) {
        ServerEnvironment environment(program);
        FilterGlobals globals;
        try {
            globals.connect();
            ADD_FAILURE() << program;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unable to launch server.") << program;
        }
        EXPECT_EQ(globals.ownChannel(), nullptr) << "no ping: the channel is gone";
        EXPECT_EQ(ChannelFiles(folder, globals.baseName(), ::getpid()), 0) << program;
        EXPECT_EQ(folder.SemaphoreCount(), 0) << program;
    }
}

TEST_F(ServerLink, ADetachedChannelOutlivesThePlugInUntilTheServerEnds)
{
    auto first = std::make_unique<FilterGlobals>();
    first->connect();
    serverPid = first->peerProcessId();
    const std::string base = first->baseName();
    first->detach();
    first.reset();
    EXPECT_EQ(ChannelFiles(folder, base, ::getpid()), 8);

    // The next run re-attaches; an attached endpoint never removes the files.
    auto second = std::make_unique<FilterGlobals>();
    EXPECT_TRUE(second->attach(base, serverPid));
    EXPECT_EQ(second->peerProcessId(), serverPid);
    second->detach();
    second.reset();
    EXPECT_EQ(ChannelFiles(folder, base, ::getpid()), 8);

    auto third = std::make_unique<FilterGlobals>();
    third->attach(base, serverPid);
    // Held stopped while the plug-in side lets go, so that what is left then is what the plug-in
    // left, not what the quitting server has not yet removed.
    ASSERT_EQ(::kill(serverPid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(serverPid, &status, WUNTRACED), serverPid);
    ASSERT_TRUE(WIFSTOPPED(status));
    third->disconnect();
    third.reset();
    EXPECT_EQ(ChannelFiles(folder, base, ::getpid()), 8) << "still the server's to remove";
    ASSERT_EQ(::kill(serverPid, SIGCONT), 0);
    ASSERT_TRUE(Ended(serverPid, 20));
    serverPid = 0;
    EXPECT_EQ(ChannelFiles(folder, base, ::getpid()), 0) << "the server removed what it took over";
}

} // namespace

namespace {

// The no-dialog path by hand: environment, image, render, serve until 24. Without a look the
// server has nothing to render; whatever it reports, its 24 ends the serving loop (renders with
// a look are the round-trip tests').
TEST(ServerRender, TheServersRenderEndsTheServingLoop)
{
    for (const int depth : {8, 16}) {
        PrivateSharedFolder folder;
        ServerEnvironment server{LUMI_SERVER};
        DocumentSpec spec;
        spec.depth = depth;
        spec.width = 300;
        spec.height = 200;
        spec.filterCase = 4; // a transparency plane
        FakeHost host(spec);
        host.FillPattern();
        PluginCall call(host);
        auto globals = std::make_unique<FilterGlobals>();
        gFilterGlobals = globals.get();
        globals->connect();
        const int serverPid = globals->peerProcessId();
        globals->SendEnvironment();
        const IntRect area(0, 0, spec.width, spec.height);
        globals->SendImage(area, area, msgBase::kSendOneImage);
        RemoteResult = -99;
        globals->TriggerRendering();
        globals->serveCallbacksUntilDone();
        EXPECT_NE(RemoteResult, -99) << depth << ": the server's result arrived";
        EXPECT_FALSE(globals->isServing());
        globals->disconnect();
        gFilterGlobals = nullptr;
        globals.reset();
        EXPECT_TRUE(Ended(serverPid, 20));
    }
}

} // namespace

#endif
