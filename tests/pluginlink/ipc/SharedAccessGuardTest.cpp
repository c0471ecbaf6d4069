// Shared buffers and queues that the other side shrinks after they were mapped: the holder
// notices it, and a guarded copy fails instead of ending the process with a bus error; bus
// errors that are not ours still reach the handler the process had, which is back once the
// copies are done.
#include "IpcTestSupport.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageQueue.h"
#include "pluginlink/ipc/SharedAccessGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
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

TEST(SharedAccessGuard, AQueueWhoseFileWasCutShortRefusesEveryOperation)
{
    for (const off_t keep : {off_t(4), off_t(0)}) {
        PrivateSharedFolder folder;
        const std::string name = UniqueName("cutq");
        MessageQueue created(Create_Only(), name, 10, 768);
        MessageQueue opened(Open_Only(), name);
        const unsigned char message[768] = {1, 2, 3};
        ASSERT_TRUE(created.timed_send(message, sizeof message, 0, 0));
        ASSERT_EQ(::truncate(created.filePath().c_str(), keep), 0);
        unsigned char slot[768];
        size_t size = 0;
        unsigned int priority = 0;
        EXPECT_FALSE(opened.try_receive(slot, sizeof slot, size, priority)) << keep;
        EXPECT_FALSE(opened.timed_receive(slot, sizeof slot, size, priority, 0)) << keep;
        EXPECT_FALSE(created.timed_send(message, sizeof message, 0, 0)) << keep;
    }
}
