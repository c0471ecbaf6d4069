// The shared-memory transport: queue file layout, order across the wrap between two processes,
// the wait of a send into a full queue, buffer growth, and ownership moving between processes.
#include "IpcTestSupport.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageQueue.h"
#include "pluginlink/ipc/ProxyChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Returns the file's bytes. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a 32-bit word in host byte order, so offset + 4 must lie within bytes.
int32_t WordAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// lstat does not follow links, so a dangling link still counts as existing.
bool Exists(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A message of the given sequence number: its length varies from 4 to 768 bytes and every byte
// after the number is derived from it, so a receiver can tell a torn or misplaced message.
std::vector<unsigned char> SequencedMessage(int32_t number)
{
    // (number * 37) % 765 is 0..764, so lengths run from 4 to 768. For example, 0 gives 4, 20
    // gives 744, and 21 wraps round to 16. Each byte keeps only the low 8 bits of number + i.
    const size_t length = 4 + static_cast<size_t>((number * 37) % 765);
    std::vector<unsigned char> message(length);
    std::memcpy(message.data(), &number, 4);
    for (size_t i = 4; i < length; ++i)
        message[i] = static_cast<unsigned char>(number + i);
    return message;
}

} // namespace

TEST(Transport, FreshProtocolQueueFileHasTheHeaderAndIs7737Bytes)
{
    PrivateSharedFolder folder;
    // Created with true, the queue has 10 slots of 768 bytes, as the header words below show.
    ProxyQueue queue(UniqueName("q"), true);
    const std::vector<unsigned char> bytes = ReadFile(queue.queue().filePath());
    ASSERT_EQ(bytes.size(), 7737u);
    // Word 0 holds the payload size of 7732, and the file is 5 bytes longer.
    EXPECT_EQ(WordAt(bytes, 0), 7732);
    EXPECT_EQ(WordAt(bytes, 4), 10);
    EXPECT_EQ(WordAt(bytes, 8), 768);
    // The read index starts at 0, and every byte after the 16 header bytes is zero.
    EXPECT_EQ(WordAt(bytes, 12), 0);
    for (size_t i = 16; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << "at " << i;
    struct stat info = {};
    ASSERT_EQ(::stat(queue.queue().filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(Transport, AThousandMessagesOfVaryingLengthCrossProcessesInOrderAcrossTheWrap)
{
    PrivateSharedFolder folder;
    const std::string name = UniqueName("order");
    // Ten slots carry 1000 messages, so the ring wraps 100 times while both processes run.
    MessageQueue queue(Create_Only(), name, 10, 768);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            MessageQueue reader(Open_Only(), name);
            // status is checked in the loop condition, so reading stops at the first mismatch.
            for (int32_t n = 0; n < 1000 && status == 0; ++n) {
                unsigned char slot[768];
                size_t size = 0;
                unsigned int priority = 0;
                if (!reader.timed_receive(slot, 768, size, priority, 10000)) {
                    status = 2;
                    break;
                }
                const std::vector<unsigned char> expected = SequencedMessage(n);
                // Only the message's own length is compared, because the bytes after it in the
                // slot may be left from an earlier message.
                if (std::memcmp(slot, expected.data(), expected.size()) != 0)
                    status = 3;
            }
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    for (int32_t n = 0; n < 1000; ++n) {
        const std::vector<unsigned char> message = SequencedMessage(n);
        // A send may wait up to 10 s for the child to free a slot.
        ASSERT_TRUE(queue.timed_send(message.data(), message.size(), 0, 10000)) << "message " << n;
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 time-out, 3 wrong order or content, 4 open failed";
}

TEST(Transport, TenMessagesFitTheEleventhWaitsOnceThenFails)
{
    PrivateSharedFolder folder;
    MessageQueue queue(Create_Only(), UniqueName("full"), 10, 768);
    int32_t n = 0;
    // Sends 0..9, leaving n at 10 for the eleventh send.
    for (n = 0; n < 10; ++n)
        ASSERT_TRUE(queue.timed_send(&n, 4, 0, 10));
    // The queue is full, so this send waits its 30 ms and fails.
    EXPECT_FALSE(queue.timed_send(&n, 4, 0, 30));

    // A receive during the wait frees a slot and the same send goes in.
    std::thread receiver([&queue] {
        // The receiver starts after 50 ms, so the send below is already waiting. It takes out
        // message 0, which makes room for 10.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unsigned char slot[768];
        size_t size = 0;
        unsigned int priority = 0;
        queue.try_receive(slot, 768, size, priority);
    });
    // Waits up to 10 s but ends as soon as the receive frees a slot.
    EXPECT_TRUE(queue.timed_send(&n, 4, 0, 10000));
    receiver.join();

    // Taking them out gives 1..10 in order.
    for (int32_t expected = 1; expected <= 10; ++expected) {
        int32_t got = -1;
        size_t size = 0;
        unsigned int priority = 0;
        unsigned char slot[768];
        ASSERT_TRUE(queue.try_receive(slot, 768, size, priority));
        std::memcpy(&got, slot, 4);
        EXPECT_EQ(got, expected);
    }
    unsigned char slot[768];
    size_t size = 0;
    unsigned int priority = 0;
    // With the queue empty, both the immediate receive and the 20 ms one fail.
    EXPECT_FALSE(queue.try_receive(slot, 768, size, priority));
    EXPECT_FALSE(queue.timed_receive(slot, 768, size, priority, 20));
}

TEST(Transport, AShortMessageLeavesTheRestOfItsSlotAsAnEarlierMessageLeftIt)
{
    PrivateSharedFolder folder;
    // With one slot, both messages use the same 768 bytes.
    MessageQueue queue(Create_Only(), UniqueName("rest"), 1, 768);
    std::vector<unsigned char> longMessage(768, 0xAB);
    ASSERT_TRUE(queue.timed_send(longMessage.data(), longMessage.size(), 0, 10));
    unsigned char slot[768];
    size_t size = 0;
    unsigned int priority = 0;
    ASSERT_TRUE(queue.try_receive(slot, 768, size, priority));
    const int32_t shortMessage = 1;
    ASSERT_TRUE(queue.timed_send(&shortMessage, 4, 0, 10));
    ASSERT_TRUE(queue.try_receive(slot, 768, size, priority));
    // Only the 4 sent bytes change. 0xAB at both ends of the rest shows the slot is not cleared
    // between messages.
    EXPECT_EQ(slot[4], 0xAB);
    EXPECT_EQ(slot[767], 0xAB);
}

TEST(Transport, OpeningAQueueThatWasNeverCreatedFailsOnItsLock)
{
    PrivateSharedFolder folder;
    // No creator ran under this name, so the open finds no lock and throws.
    EXPECT_THROW(MessageQueue(Open_Only(), UniqueName("none")), InterProcessException);
}

TEST(Transport, ResizeIfNeededReplacesOnlyAnOwnersTooSmallBufferUnderTheNextCounter)
{
    PrivateSharedFolder folder;
    // With the counter on, the file name is prefix, suffix and a counter from 0: 'OutData' + '77'
    // + '0'.
    IPCMemoryBuffer buffer("OutData", "77", 1024, true);
    EXPECT_EQ(buffer.fileName(), "OutData770");
    EXPECT_EQ(buffer.GetSize(), 1024);
    const std::string firstPath = buffer.path();
    // The file is the 1024 payload bytes plus 5.
    EXPECT_EQ(ReadFile(firstPath).size(), 1024u + 5);

    // An equal or smaller size keeps the buffer and returns false.
    EXPECT_FALSE(buffer.ResizeIfNeeded(1024));
    EXPECT_FALSE(buffer.ResizeIfNeeded(10));
    EXPECT_EQ(buffer.fileName(), "OutData770");

    IPCMemoryBuffer opened(false);
    opened.openExisting("OutData770");
    EXPECT_EQ(opened.GetSize(), 1024);
    // An opener never resizes, even when asked for more.
    EXPECT_FALSE(opened.ResizeIfNeeded(4096));

    // The owner makes a new file under counter 1 and removes the old one.
    EXPECT_TRUE(buffer.ResizeIfNeeded(4096));
    EXPECT_EQ(buffer.fileName(), "OutData771");
    EXPECT_EQ(buffer.GetSize(), 4096);
    EXPECT_FALSE(Exists(firstPath));
    EXPECT_EQ(ReadFile(buffer.path()).size(), 4096u + 5);

    // Without the counter the name stays.
    IPCMemoryBuffer plain("In", "77", 8, false);
    // Without the counter, growing still returns true, but the name stays 'In' + '77'.
    EXPECT_TRUE(plain.ResizeIfNeeded(16));
    EXPECT_EQ(plain.fileName(), "In77");
}

TEST(Transport, WritesThroughOneMappingAreSeenThroughAnother)
{
    PrivateSharedFolder folder;
    IPCMemoryBuffer owner("GetParams", "1", 16, false);
    // The 8 bytes include the terminating NUL, so the opener's string ends there.
    std::memcpy(owner.GetAddress(), "payload", 8);
    IPCMemoryBuffer reader(false);
    reader.openExisting(owner.fileName());
    EXPECT_STREQ(static_cast<const char*>(reader.GetAddress()), "payload");
    const std::string path = owner.path();
    { IPCMemoryBuffer other(false); other.openExisting(owner.fileName()); }
    EXPECT_TRUE(Exists(path)) << "an opener never deletes";
}

TEST(Transport, PrefaultingKeepsWhatTheBufferHoldsAndPassesOverAShrunkFile)
{
    PrivateSharedFolder folder;
    // 12388 bytes, which reach into a fourth 4096-byte page.
    const int32_t size = 3 * 4096 + 100;
    IPCMemoryBuffer owner("OutData", "5", size, true);
    auto* bytes = static_cast<unsigned char*>(owner.GetAddress());
    bytes[0] = 11;
    bytes[5000] = 22;
    owner.Prefault(4096); // part of it, then more than all of it
    owner.Prefault(int64_t(size) * 10);
    IPCMemoryBuffer reader(false);
    reader.openExisting(owner.fileName());
    reader.Prefault(size);
    const auto* seen = static_cast<const unsigned char*>(reader.GetAddress());
    EXPECT_EQ(seen[0], 11);
    EXPECT_EQ(seen[5000], 22);
    // The last byte was never written, so it reads as zero.
    EXPECT_EQ(seen[size - 1], 0);
    EXPECT_EQ(WordAt(ReadFile(owner.path()), 0), size) << "the size word stays";

    // The peer cut the file short: prefaulting does nothing (no bus error), the guard decides.
    ASSERT_EQ(::truncate(owner.path().c_str(), 4), 0);
    // Once the file is cut to its size word, prefaulting on either side returns without a bus
    // error, and Intact reports the cut.
    reader.Prefault(size);
    owner.Prefault(size);
    EXPECT_FALSE(reader.Intact());
}

TEST(Transport, ChannelOwnershipMovesToTheOpenerAndItsFilesOutliveTheCreator)
{
    PrivateSharedFolder folder;
    const std::string request = UniqueName("twipcreq");
    const std::string response = UniqueName("twipcrsp");
    // ready tells the parent the child's channel exists. done tells the child the parent has
    // opened the channel and taken ownership.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            ProxyChannel channel(request, response, true);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(done[0], &byte, 1);
            // The child gives up ownership before its channel is destroyed at the end of the try
            // block, so its ending leaves the files in place.
            channel.setOwnership(false);
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::vector<std::string> paths;
    {
        ProxyChannel channel(request, response, false);
        channel.setOwnership(true);
        // Each queue has four files: the queue file, its two condition files and its lock.
        for (MessageQueue* queue : {&channel.requestQueue(), &channel.responseQueue()}) {
            paths.push_back(queue->filePath());
            paths.push_back(queue->filePath() + "_sentCond");
            paths.push_back(queue->filePath() + "_receivedCond");
            paths.push_back(queue->mutexPath());
        }
        ASSERT_EQ(::write(done[1], &byte, 1), 1);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The creator has ended and its channel is gone, yet every file is still there.
        for (const std::string& path : paths)
            EXPECT_TRUE(Exists(path)) << path;
    }
    // Leaving the scope destroyed the parent's channel, which as owner removed every file.
    for (const std::string& path : paths)
        EXPECT_FALSE(Exists(path)) << path;
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(Transport, AQueueOwnerRemovesEverythingAndAFailedCreationLeavesNothing)
{
    PrivateSharedFolder folder;
    { ProxyChannel channel(UniqueName("a"), UniqueName("b"), true); EXPECT_EQ(folder.FileCount(), 8); EXPECT_EQ(folder.SemaphoreCount(), 0); }
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
    // A name with a slash fails creation, and no partial file is left behind.
    EXPECT_THROW(MessageQueue(Create_Only(), "bad/name", 10, 768), std::exception);
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}
