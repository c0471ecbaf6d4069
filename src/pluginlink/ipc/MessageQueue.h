#pragma once
// A fixed-slot message queue in a named shared buffer, guarded across processes by a
// NamedMutex (queue name + "_mutex"), with two NamedConditions counting sends (+ "_sentCond")
// and receives (+ "_receivedCond").
//
// Payload layout (after the buffer's size word): int32 slot count, int32 message size, int32
// read index, one int32 full flag per slot, then the slots. The full slots form one run from the
// read index, wrapping at the end, so messages come out in the order they went in. A protocol
// queue (ProxyQueue) has 10 slots of 768 bytes: payload 7732, file 7737 bytes.
//
// The opener checks the header before it trusts it (payload = 12 + slots × (4 + size), slots and
// size positive, read index inside) and every operation checks the read index again, since the
// peer writes it: a queue that does not hold together makes the operation fail (false), never
// read or write outside the mapping; nor may a file the peer cut short after it was mapped
// (every touch of the queue's file and of its companions, the lock and both conditions, goes
// through IPCMemoryBuffer::GuardedAccess: a size check and bus-error recovery). Operations never
// throw; a full or empty queue, a file cut short, or a lock that cannot be had within its time
// limit (or whose holder ended) is a false result.
//
// The creating side owns the file, the lock and the condition files and removes them when
// destroyed; setOwnership moves that duty.

#include "pluginlink/ipc/IPCTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IPCMemoryBuffer;
class NamedMutex;
class NamedCondition;

class MessageQueue
{
public:
    MessageQueue(Create_Only, const std::string& name, int32_t slotCount, int32_t messageSize);
    MessageQueue(Open_Only, const std::string& name);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Copies length bytes (at most the message size) into the first free slot after the run of
    // full ones. Without a free slot it waits once, up to milliseconds, for a receive, and looks
    // once more. priority is ignored.
    bool timed_send(const void* message, size_t length, unsigned int priority, int milliseconds);
    // Takes the oldest message (length bytes, at most the message size) without waiting.
    // receivedSize and priority are left untouched: a receiver knows the size from the selector.
    bool try_receive(void* buffer, size_t length, size_t& receivedSize, unsigned int& priority);
    // As try_receive, but an empty queue is waited on once for up to milliseconds.
    bool timed_receive(void* buffer, size_t length, size_t& receivedSize, unsigned int& priority, int milliseconds);

    // Whether the queue's file and its companions' files still cover their mappings: false once
    // a peer cut one short (every operation fails from then on).
    bool intact() const;

    void setOwnership(bool owner);
    bool isOwner() const { return m_owner; }
    // The process at the other end of the link: a wait for the queue's lock ends once it ended
    // (NamedMutex::setPeerProcess).
    void setPeerProcess(int pid);
    const std::string& name() const { return m_name; }
    int32_t slotCount() const { return m_slotCount; }
    int32_t messageSize() const { return m_messageSize; }
    // The paths of the queue's file and of its lock's file.
    std::string filePath() const;
    std::string mutexPath() const;

private:
    bool lock();
    void unlock();
    bool headerIsSound() const;
    bool takeOne(void* buffer, size_t length);
    enum class Put { Done, Full, Failed };
    Put putOne(const void* message, size_t length);

    int32_t* m_header = nullptr; // slot count, message size, read index
    int32_t* m_fullFlags = nullptr;
    unsigned char* m_slots = nullptr;
    int32_t m_slotCount = 0;     // as validated when created or opened
    int32_t m_messageSize = 0;
    bool m_owner = false;
    std::shared_ptr<NamedMutex> m_mutex;
    std::shared_ptr<NamedCondition> m_sent;
    std::shared_ptr<NamedCondition> m_received;
    std::shared_ptr<IPCMemoryBuffer> m_buffer;
    std::string m_name;
};
