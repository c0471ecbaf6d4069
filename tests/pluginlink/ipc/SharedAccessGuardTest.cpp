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
    // The wait ends when its time is up at the latest; the next operation fails at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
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
    // Three operations in a row, each of which would otherwise wait the full lock time (10 s).
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 1000));
    EXPECT_FALSE(created.try_receive(slot, sizeof slot, size, priority));
    EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 1000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    NamedMutex lock(Open_Only(), name + "_mutex");
    try {
        lock.lock();
        FAIL() << "locked";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot lock mutex: its holder ended");
    }
}
