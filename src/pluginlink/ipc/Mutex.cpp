#include "pluginlink/ipc/Mutex.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/ProcessLiveness.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

Mutex::Mutex()
{
    if (pthread_mutex_init(&m_mutex, nullptr) != 0)
        throw std::runtime_error("Cannot create Mutex");
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

namespace {

constexpr int32_t kWaiters = 1 << 30; // somebody may sleep on the word: the unlock wakes one
constexpr int32_t kHolder = kWaiters - 1;
// The first wait for a held lock before its holder's liveness is tested.
constexpr int kFirstWaitMs = 10;

long Futex(int32_t* word, int operation, int32_t value, const timespec* timeout)
{
    return ::syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

} // namespace

NamedMutex::NamedMutex(Create_Only, const std::string& name)
    : m_buffer(std::make_unique<IPCMemoryBuffer>(name, std::string(), 4, false))
    , m_word(static_cast<int32_t*>(m_buffer->GetAddress()))
    , m_owner(true)
{
    // The new file's payload reads 0: free.
}

NamedMutex::NamedMutex(Open_Only, const std::string& name) : m_buffer(std::make_unique<IPCMemoryBuffer>(false))
{
    m_buffer->openExisting(name, 4);
    if (m_buffer->GetSize() != 4)
        throw InterProcessException("IPC refuses the shared file " + name + ": not a lock");
    m_word = static_cast<int32_t*>(m_buffer->GetAddress());
}

NamedMutex::~NamedMutex() = default;

void NamedMutex::setOwnership(bool owner)
{
    m_owner = owner;
    m_buffer->setOwnership(owner);
}

std::string NamedMutex::path() const
{
    return m_buffer->path();
}

bool NamedMutex::intact() const
{
    return m_buffer->Intact();
}

NamedMutex::Outcome NamedMutex::acquire(int milliseconds)
{
    const int32_t me = static_cast<int32_t>(::getpid()) & kHolder;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(0, milliseconds));
    bool contended = false; // once we waited, others may wait too: take the lock with the flag
    for (int round = 0;; ++round) {
        int32_t seen = 0;
        bool taken = false;
        const int32_t mine = contended ? (me | kWaiters) : me;
        if (!m_buffer->GuardedAccess([&] {
                std::atomic_ref<int32_t> word(*m_word);
                seen = 0;
                taken = word.compare_exchange_strong(seen, mine, std::memory_order_acquire);
                // Held: note that somebody waits before sleeping, so that the unlock wakes us.
                if (!taken && !(seen & kWaiters) &&
                    word.compare_exchange_strong(seen, seen | kWaiters, std::memory_order_relaxed))
                    seen |= kWaiters;
            }))
            return Outcome::FileCut;
        if (taken)
            return Outcome::Locked;
        if (seen == 0)
            continue; // released between the two exchanges
        const int32_t holder = seen & kHolder;
        if (round > 0 && holder != me && !IPCProcessIsAlive(holder))
            return Outcome::HolderEnded;
        // The word's pid may now name an unrelated living process: the peer's end decides.
        const int peer = m_peerPid.load(std::memory_order_relaxed);
        if (round > 0 && peer > 0 && peer != holder && !IPCProcessIsAlive(peer))
            return Outcome::PeerEnded;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Outcome::TimedOut;
        const int64_t step = round == 0 ? kFirstWaitMs : kIPCLivenessStepMs;
        const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        const int64_t wait = std::min<int64_t>(left, step * 1000000);
        const timespec timeout = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        // Returns on a wake, the time limit, a signal, or at once when the word changed meanwhile;
        // EFAULT when the page is gone (the next guarded access finds the file cut).
        Futex(m_word, FUTEX_WAIT, seen, &timeout);
        contended = true;
    }
}

bool NamedMutex::tryLockFor(int milliseconds)
{
    return acquire(milliseconds) == Outcome::Locked;
}

void NamedMutex::lock()
{
    switch (acquire(ProtocolTimings::Current().lockTimeoutMs)) {
    case Outcome::Locked:
        return;
    case Outcome::TimedOut:
        throw std::runtime_error("Cannot lock mutex: timed out");
    case Outcome::HolderEnded:
        throw std::runtime_error("Cannot lock mutex: its holder ended");
    case Outcome::PeerEnded:
        throw std::runtime_error("Cannot lock mutex: the link's peer ended");
    case Outcome::FileCut:
        throw std::runtime_error("Cannot lock mutex: its file was cut short");
    }
}

void NamedMutex::unlock()
{
    int32_t was = 0;
    if (m_buffer->GuardedAccess(
            [&] { was = std::atomic_ref<int32_t>(*m_word).exchange(0, std::memory_order_release); }) &&
        (was & kWaiters))
        Futex(m_word, FUTEX_WAKE, 1, nullptr);
}
