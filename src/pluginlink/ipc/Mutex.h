#pragma once
// Locks of the transport: IMutex, the in-process Mutex and the inter-process NamedMutex.
//
// NamedMutex is a lock word in a shared file of its own (IPCMemoryBuffer: payload 4 bytes, file
// 9 bytes, in the per-user folder under the given name). The word is 0 when the lock is free and
// otherwise the holder's process id, with bit 30 set while somebody may wait (a Linux futex on
// the shared mapping, so a waiter sleeps in the kernel). Because the word names its holder, a
// waiter tests whether the holder still runs: first after a short wait (a holder keeps the lock
// for microseconds), then every ProxyBase liveness step (half a second); a lock whose holder
// ended is never taken (the queue it guards may be half written) and the wait fails at once.
// The word's pid may have been reused by an unrelated process (or name another user's), so at
// the same steps the waiter tests the link's peer process as well (setPeerProcess): once the
// peer ended, the wait fails whatever the word says. Otherwise lock() waits at most
// ProtocolTimings::lockTimeoutMs. Every touch of the word goes
// through the file's size check and bus-error recovery (IPCMemoryBuffer::GuardedAccess), so a
// peer that cuts the file short fails the lock instead of ending the process. The creating side
// (the owner) removes the file when it is destroyed.
#include "pluginlink/ipc/IPCTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <string>

class IMutex
{
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~IMutex() = default;
};

// One pthread mutex with default attributes.
class Mutex : public IMutex
{
public:
    Mutex(); // throws std::runtime_error "Cannot create Mutex"
    ~Mutex() override;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() override;
    void unlock() override;

private:
    pthread_mutex_t m_mutex;
};

class IPCMemoryBuffer;

class NamedMutex : public IMutex
{
public:
    // Throws InterProcessException when the file cannot be made.
    NamedMutex(Create_Only, const std::string& name);
    // Throws InterProcessException when the file is missing, is not this user's with mode 0600,
    // or is not a lock (a payload of exactly 4 bytes).
    NamedMutex(Open_Only, const std::string& name);
    ~NamedMutex() override;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Throws std::runtime_error "Cannot lock mutex: <why>" (timed out, its holder ended, the
    // link's peer ended, the file was cut short).
    void lock() override;
    // Like lock, but answers false instead of throwing.
    bool tryLockFor(int milliseconds);
    void unlock() override;

    void setOwnership(bool owner);
    bool isOwner() const { return m_owner; }
    // The process at the other end of the link (0: none); a wait ends once it has ended. May be
    // set while another thread waits.
    void setPeerProcess(int pid) { m_peerPid.store(pid, std::memory_order_relaxed); }
    // The path of the lock's file.
    std::string path() const;
    // Whether the file still covers the lock word.
    bool intact() const;

private:
    enum class Outcome { Locked, TimedOut, HolderEnded, PeerEnded, FileCut };
    Outcome acquire(int milliseconds);

    std::unique_ptr<IPCMemoryBuffer> m_buffer;
    int32_t* m_word = nullptr;
    bool m_owner = false;
    std::atomic<int> m_peerPid{0};
};
