// Shared buffers and queues that the other side shrinks after they were mapped: the holder
// notices it, and a guarded copy fails instead of ending the process with a bus error; bus
// errors that are not ours still reach the handler the process had, which is back once the
// copies are done.
#include "IpcTestSupport.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageQueue.h"
#include "pluginlink/ipc/Mutex.h"
#include "pluginlink/ipc/SharedAccessGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> g_passedOn{0};

void CountingHandler(int, siginfo_t*, void*)
{
    ++g_passedOn;
}

// Makes the lock time limit long for a test's lifetime: a wait that ends early is then told
// apart from one that timed out by a wide margin, however busy the machine.
struct LongLockTime
{
    static constexpr int kSeconds = 60;
    int saved = ProtocolTimings::Current().lockTimeoutMs;
    LongLockTime() { ProtocolTimings::Current().lockTimeoutMs = kSeconds * 1000; }
    ~LongLockTime() { ProtocolTimings::Current().lockTimeoutMs = saved; }
};

} // namespace

TEST(SharedAccessGuard, CopiesFromAndIntoAShrunkBufferFailAndTheProcessGoesOn)
{
    PrivateSharedFolder folder;
    const int32_t size = 4 * 4096;
    IPCMemoryBuffer owner("Shrunk", UniqueName("g"), size, false);
    IPCMemoryBuffer opener(false);
    opener.openExisting(owner.fileName());
    std::vector<unsigned char> copy(static_cast<size_t>(size));
    auto* payload = static_cast<unsigned char*>(opener.GetAddress());
    EXPECT_TRUE(opener.Intact());
    EXPECT_TRUE(RunGuardedSharedAccess([&] { std::memcpy(copy.data(), payload, copy.size()); }));

    ASSERT_EQ(::truncate(owner.path().c_str(), 4), 0); // the other side keeps only the size word
    for (IPCMemoryBuffer* holder : {&owner, &opener}) {
        EXPECT_FALSE(holder->Intact());
        auto* bytes = static_cast<unsigned char*>(holder->GetAddress());
        EXPECT_FALSE(RunGuardedSharedAccess([&] { std::memcpy(copy.data(), bytes, copy.size()); })) << "read";
        EXPECT_FALSE(RunGuardedSharedAccess([&] { std::memset(bytes + size - 1, 1, 1); })) << "write";
    }
    // Guarded copies still work afterwards, nested ones included.
    IPCMemoryBuffer whole("Whole", UniqueName("g"), size, false);
    auto* bytes = static_cast<unsigned char*>(whole.GetAddress());
    bool inner = false;
    EXPECT_TRUE(RunGuardedSharedAccess([&] {
        inner = RunGuardedSharedAccess([&] { std::memset(bytes, 7, static_cast<size_t>(size)); });
    }));
    EXPECT_TRUE(inner);
    EXPECT_EQ(bytes[size - 1], 7);
}

// A host may block SIGBUS on its threads; a blocked bus error would end the process whatever
// handler is installed. In a child of its own, so that a failure is a signal seen here.
TEST(SharedAccessGuard, AThreadThatBlocksBusErrorsStillRecoversAndKeepsItsMask)
{
    PrivateSharedFolder folder;
    const int32_t size = 4 * 4096;
    IPCMemoryBuffer owner("Blocked", UniqueName("g"), size, false);
    ASSERT_EQ(::truncate(owner.path().c_str(), 4), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        ::pthread_sigmask(SIG_BLOCK, &bus, nullptr);
        auto* bytes = static_cast<unsigned char*>(owner.GetAddress());
        unsigned char copy[64];
        const bool read = RunGuardedSharedAccess([&] { std::memcpy(copy, bytes + size - sizeof copy, sizeof copy); });
        const bool threw = [&] {
            try {
                RunGuardedSharedAccess([] { throw std::runtime_error("no"); });
            } catch (const std::runtime_error&) {
                return true;
            }
            return false;
        }();
        sigset_t now;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
        ::_exit(!read && threw && sigismember(&now, SIGBUS) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the access did not fail, or the mask changed";
}

TEST(SharedAccessGuard, OtherBusErrorsReachTheProcesssHandlerWhichIsBackAfterwards)
{
    struct sigaction mine = {}, saved = {};
    mine.sa_sigaction = CountingHandler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGBUS, &mine, &saved), 0);
    g_passedOn = 0;

    // While one thread's guarded access runs, a bus error of another thread is not ours.
    std::atomic<bool> started{false}, release{false};
    bool completed = false;
    std::thread guarded([&] {
        completed = RunGuardedSharedAccess([&] {
            started = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    while (!started)
        std::this_thread::yield();
    ::pthread_kill(::pthread_self(), SIGBUS);
    release = true;
    guarded.join();
    EXPECT_TRUE(completed);
    EXPECT_EQ(g_passedOn.load(), 1);

    // An access that throws leaves the handler as it was, too.
    EXPECT_THROW(RunGuardedSharedAccess([] { throw std::runtime_error("no"); }), std::runtime_error);
    struct sigaction now = {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &now), 0);
    EXPECT_EQ(now.sa_sigaction, &CountingHandler);
    ::sigaction(SIGBUS, &saved, nullptr);
}

TEST(SharedAccessGuard, AQueueWhoseFileOrCompanionWasCutShortRefusesEveryOperation)
{
    // The queue's own file, its conditions and its lock: each a mapping of its own.
    const struct {
        const char* ending;
        off_t keep;
    } cases[] = {{"", 4}, {"", 0}, {"_sentCond", 0}, {"_receivedCond", 0}, {"_mutex", 0}, {"_mutex", 4}};
    for (const auto& c : cases) {
        PrivateSharedFolder folder;
        const std::string name = UniqueName("cutq");
        MessageQueue created(Create_Only(), name, 10, 768);
        MessageQueue opened(Open_Only(), name);
        const unsigned char message[768] = {1, 2, 3};
        ASSERT_TRUE(created.timed_send(message, sizeof message, 0, 0));
        ASSERT_EQ(::truncate((created.filePath() + c.ending).c_str(), c.keep), 0);
        const std::string what = std::string("cut") + c.ending + " to " + std::to_string(c.keep);
        unsigned char slot[768];
        size_t size = 0;
        unsigned int priority = 0;
        EXPECT_FALSE(opened.intact()) << what;
        EXPECT_FALSE(opened.try_receive(slot, sizeof slot, size, priority)) << what;
        EXPECT_FALSE(opened.timed_receive(slot, sizeof slot, size, priority, 0)) << what;
        EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 0)) << what;
        // A full queue's sender waits for a receive: the cut file ends the wait too.
        EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 200)) << what;
    }
}

TEST(SharedAccessGuard, AReceiverWaitingOnAConditionThatIsCutShortFailsWithoutASignal)
{
    PrivateSharedFolder folder;
    const std::string name = UniqueName("cutw");
    MessageQueue created(Create_Only(), name, 10, 768);
    MessageQueue opened(Open_Only(), name);
    std::thread cutter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::truncate((created.filePath() + "_sentCond").c_str(), 0);
    });
    unsigned char slot[768];
    size_t size = 0;
    unsigned int priority = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(opened.timed_receive(slot, sizeof slot, size, priority, 1000));
    cutter.join();
    // The wait ends when its time is up at the latest (not stuck on the cut word; the bound is
    // loose for a busy machine); the next operation fails at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(opened.try_receive(slot, sizeof slot, size, priority));
}

TEST(SharedAccessGuard, ALockWhoseHolderEndedFailsAtOnceInsteadOfWaitingItsTimeOut)
{
    PrivateSharedFolder folder;
    const std::string name = UniqueName("deadlock");
    MessageQueue created(Create_Only(), name, 10, 768);
    // A process that takes the queue's lock and ends without letting it go.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        try {
            NamedMutex lock(Open_Only(), name + "_mutex");
            lock.lock();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const unsigned char message[768] = {};
    unsigned char slot[768];
    size_t size = 0;
    unsigned int priority = 0;
    // Three operations in a row, each of which would otherwise wait the full lock time: made
    // long, so that failing at once and waiting it out cannot be mistaken on a busy machine.
    LongLockTime longLocks;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 1000));
    EXPECT_FALSE(created.try_receive(slot, sizeof slot, size, priority));
    EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(LongLockTime::kSeconds));
    NamedMutex lock(Open_Only(), name + "_mutex");
    try {
        lock.lock();
        FAIL() << "locked";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot lock mutex: its holder ended");
    }
}

// The lock word's pid now names a living process that is not the peer (the holder's pid was
// reused, or names another user's process): the wait ends once the link's peer has ended.
TEST(SharedAccessGuard, ALockWordNamingALivingStrangerEndsTheWaitOnceThePeerEnded)
{
    PrivateSharedFolder folder;
    const std::string name = UniqueName("strange");
    MessageQueue created(Create_Only(), name, 10, 768);
    const auto pausedChild = [] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        return child;
    };
    const pid_t stranger = pausedChild();
    const pid_t peer = pausedChild();
    ASSERT_GT(stranger, 0);
    ASSERT_GT(peer, 0);
    {
        const int fd = ::open(created.mutexPath().c_str(), O_WRONLY);
        const int32_t word = stranger;
        EXPECT_EQ(::pwrite(fd, &word, sizeof word, 4), 4);
        ::close(fd);
    }
    LongLockTime longLocks;
    NamedMutex lock(Open_Only(), name + "_mutex");
    lock.setPeerProcess(peer);
    // While the peer lives, the stranger's word holds the lock.
    EXPECT_FALSE(lock.tryLockFor(600));
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    try {
        lock.lock();
    } catch (const std::runtime_error& error) {
        why = error.what();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::testing::Test::RecordProperty("wait_after_peer_end_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(why, "Cannot lock mutex: the link's peer ended") << "after " << seconds << " s";
    // The queue's own lock wait ends the same way.
    created.setPeerProcess(peer);
    const unsigned char message[768] = {};
    EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(LongLockTime::kSeconds));
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}
