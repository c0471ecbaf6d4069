// Left-overs of killed processes: which names belong to the link and to one session, and that
// only files nobody maps any more are removed.
#include "IpcTestSupport.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/LeftoverFiles.h"
#include "pluginlink/ipc/ProxyChannel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sys/wait.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A child that makes a channel and a buffer of the session, reports through the pipe and waits.
pid_t StartMaker(const std::string& base, int channelPid)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ProxyChannel channel("twipcreq" + base + std::to_string(channelPid), "twipcrsp" + base + std::to_string(channelPid),
                             true);
        IPCMemoryBuffer buffer("OutData", base, 64, true);
        const char c = 'r';
        (void)::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
    return child;
}

std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

} // namespace

TEST(LeftoverFiles, NamesOfTheLinkAndOfOneSession)
{
    struct Case {
        const char* name;
        bool link;
        bool session; // of base "77", pids 100 and 200
    };
    const Case cases[] = {
        {"twipcreq77100", true, true},
        {"twipcrsp77200_sentCond", true, true},
        {"twipcreq77200_mutex", true, true},
        {"twipcrsp77100_receivedCond", true, true},
        {"twipcreq77300", true, false},
        {"OutData770", true, true},
        {"CCInBuffer771", true, true},
        {"imagecnvcolor77", true, true},
        {"In7712", true, true},
        {"GetParams1000", true, true},
        {"SetParams2003", true, true},
        {"GetParams3000", true, false},
        {"OutData880", true, false},
        {"semprefix", false, false},
        {"twipcreq", false, false},
        {"twipcreq77100x", false, false},
        {"OutData77_sentCond", false, false},
        {"notes.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IPCIsLinkFileName(c.name), c.link) << c.name;
        EXPECT_EQ(IPCIsSessionFileName(c.name, "77", 100, 200), c.session) << c.name;
    }
}

TEST(LeftoverFiles, OnlyFilesNobodyMapsAreRemoved)
{
    PrivateSharedFolder folder;
    const std::string dir = folder.folder();
    const pid_t killed = StartMaker("41", 111);
    const pid_t living = StartMaker("42", 222);
    ASSERT_GT(killed, 0);
    ASSERT_GT(living, 0);
    std::ofstream(dir + "/notes.txt") << "not the link's";
    const int filesBefore = folder.FileCount();
    const int semaphoresBefore = folder.SemaphoreCount();
    EXPECT_EQ(filesBefore, 2 * (2 * 4 + 1) + 1); // per maker: 2 queues with a lock and 2 conditions each, 1 buffer
    EXPECT_EQ(semaphoresBefore, 0);

    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    EXPECT_EQ(IPCRemoveLeftovers(IPCIsLinkFileName, 0, false), 9);
    EXPECT_FALSE(Exists(dir + "/twipcreq41111"));
    EXPECT_FALSE(Exists(dir + "/OutData410"));
    EXPECT_TRUE(Exists(dir + "/twipcreq42222")) << "a live process maps it";
    EXPECT_TRUE(Exists(dir + "/OutData420"));
    EXPECT_TRUE(Exists(dir + "/notes.txt"));

    // Young files are left alone (their maker may not have mapped them yet).
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
    EXPECT_EQ(IPCRemoveAbandonedLinkFiles(), 0);
    EXPECT_TRUE(Exists(dir + "/twipcreq42222"));
    const std::set<std::string> before = Listing(dir);
    EXPECT_EQ(IPCRemoveSessionLeftovers("42", 222, 0), 9) << Joined(before);
    EXPECT_EQ(folder.FileCount(), 1);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}
