// Left-overs of killed processes: which names belong to the link and to one session, and that
// only files nobody maps any more are removed.
#include "IpcTestSupport.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/LeftoverFiles.h"
#include "pluginlink/ipc/ProxyChannel.h"
#include "pluginlink/ipc/SharedMemoryDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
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

    // Young files are left alone (their maker may not have mapped them yet): with an age limit
    // that the test's own steps cannot reach, however slow the machine.
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
    EXPECT_EQ(IPCRemoveAbandonedLinkFiles(3600), 0);
    EXPECT_TRUE(Exists(dir + "/twipcreq42222"));
    const std::set<std::string> before = Listing(dir);
    EXPECT_EQ(IPCRemoveSessionLeftovers("42", 222, 0), 9) << Joined(before);
    EXPECT_EQ(folder.FileCount(), 1);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

// The start-up sweep's own age limit, on files whose times the test sets: one changed an hour
// ago goes, one changed "in an hour" stays. An earlier version's semaphore prefix file goes with
// the last of its semaphores, and stays while one of them is mapped by a live process.
TEST(LeftoverFiles, TheStartUpSweepTakesOldFilesAndAStaleSemaphorePrefix)
{
    PrivateSharedFolder folder;
    const std::string dir = folder.folder();
    const auto plant = [](const std::string& path, time_t shift) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::write(fd, "0123456789abcdef", 16), 16);
        const timespec times[2] = {{std::time(nullptr) + shift, 0}, {std::time(nullptr) + shift, 0}};
        EXPECT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    };
    plant(dir + "/OutData51", -3600);
    plant(dir + "/OutData52", 3600);
    const std::string prefix = "0123456789abcdef";
    plant(dir + "/semprefix", -3600);
    const std::string semaphore = "/dev/shm/sem." + prefix + ".twipcreq5199_mutex";
    ::unlink(semaphore.c_str());
    plant(semaphore, -3600);
    ASSERT_EQ(IPCStaleSemaphorePrefix(), prefix);
    EXPECT_EQ(folder.SemaphoreCount(), 1);

    // A semaphore a live process maps keeps itself and the prefix.
    const int fd = ::open(semaphore.c_str(), O_RDWR);
    void* mapped = ::mmap(nullptr, 16, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_EQ(IPCRemoveAbandonedLinkFiles(), 1);
    EXPECT_FALSE(Exists(dir + "/OutData51"));
    EXPECT_TRUE(Exists(dir + "/OutData52"));
    EXPECT_TRUE(Exists(semaphore));
    EXPECT_TRUE(Exists(dir + "/semprefix"));

    ::munmap(mapped, 16);
    EXPECT_EQ(IPCRemoveAbandonedLinkFiles(), 1);
    EXPECT_FALSE(Exists(semaphore));
    EXPECT_FALSE(Exists(dir + "/semprefix"));
    EXPECT_TRUE(Exists(dir + "/OutData52"));
}
