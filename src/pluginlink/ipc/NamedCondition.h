#pragma once
// An inter-process condition: an int32 counter in a shared file of its own (payload 4 bytes,
// file 9 bytes). notify_one adds one (callers hold the queue's NamedMutex) and wakes the waiters
// blocked on the counter (a Linux futex on the shared mapping); timed_wait notes the counter
// under the lock, releases it, and sleeps in the kernel until the counter differs from what it
// noted or the time is up, so a notify between noting and waiting is not lost and a waiter
// costs nothing while it waits. The counter only grows (wrapping at the int32 limit).
//
// Every touch of the counter goes through the file's size check and bus-error recovery
// (IPCMemoryBuffer::GuardedAccess): a file the peer cut short fails the notify, and ends a wait
// as if nothing changed (the caller's next check of the queue finds the file cut).

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/IPCTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class NamedMutex;

class NamedCondition
{
public:
    NamedCondition(Create_Only, const std::string& name);
    // The file must hold exactly a 4-byte payload (InterProcessException otherwise).
    NamedCondition(Open_Only, const std::string& name);

    // Called with lock held; returns with lock held. True when the counter changed, false after
    // milliseconds without a change. A lock that cannot be taken back within its own time limit
    // throws std::runtime_error from NamedMutex::lock.
    bool timed_wait(int milliseconds, NamedMutex& lock);
    // False when the file was cut short (nothing was counted).
    bool notify_one();
    // Whether the file still covers the counter.
    bool intact() const;

    void setOwnership(bool owner);
    bool isOwner() const { return m_owner; }
    const IPCMemoryBuffer& buffer() const { return *m_buffer; }

private:
    // False when the file was cut short.
    bool load(int32_t& value) const;

    std::unique_ptr<IPCMemoryBuffer> m_buffer;
    int32_t* m_counter = nullptr;
    bool m_owner = false;
};
