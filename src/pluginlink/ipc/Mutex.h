#pragma once
// Locks of the transport: IMutex, the in-process Mutex and the inter-process NamedMutex.
//
// NamedMutex is a POSIX named semaphore with count 1. Its POSIX name is the per-user random
// prefix + "." + the given name (SharedMemoryDir.h). Creating is exclusive with mode 0600 (a
// stale semaphore of ours under the same name is replaced); opening takes it only when its
// backing file is this user's with mode 0600. lock() waits at most ProtocolTimings::lockTimeoutMs
// and throws std::runtime_error "Cannot lock mutex: timed out" after that, so a peer that died
// holding the lock cannot hang the survivor. The creating side (the owner) unlinks the name when
// it is destroyed; every side closes its handle.

#include "pluginlink/ipc/IPCTypes.h"

#include <pthread.h>
#include <semaphore.h>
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

class NamedMutex : public IMutex
{
public:
    // Throws std::runtime_error "Cannot create mutex <errno> <text>".
    NamedMutex(Create_Only, const std::string& name);
    // Throws std::runtime_error "Cannot open mutex <errno> <text>"; a semaphore whose file is not
    // this user's with mode 0600 is refused with EACCES.
    NamedMutex(Open_Only, const std::string& name);
    ~NamedMutex() override;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    void lock() override;
    // Like lock, but answers false on time-out instead of throwing.
    bool tryLockFor(int milliseconds);
    void unlock() override;

    void setOwnership(bool owner) { m_owner = owner; }
    bool isOwner() const { return m_owner; }
    // The POSIX name (prefix included).
    const std::string& posixName() const { return m_posixName; }

private:
    sem_t* m_semaphore = SEM_FAILED;
    std::string m_posixName;
    bool m_owner = false;
};
