#include "pluginlink/ipc/NamedCondition.h"

#include "pluginlink/ipc/Mutex.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

NamedCondition::NamedCondition(Create_Only, const std::string& name)
    : m_buffer(std::make_unique<IPCMemoryBuffer>(name, std::string(), 4, false))
    , m_counter(static_cast<int32_t*>(m_buffer->GetAddress()))
    , m_owner(true)
{
}

NamedCondition::NamedCondition(Open_Only, const std::string& name) : m_buffer(std::make_unique<IPCMemoryBuffer>(false))
{
    m_buffer->openExisting(name, 4);
    if (m_buffer->GetSize() != 4)
        throw InterProcessException("IPC refuses the shared file " + name + ": not a condition");
    m_counter = static_cast<int32_t*>(m_buffer->GetAddress());
}

int32_t NamedCondition::load() const
{
    return std::atomic_ref<int32_t>(*m_counter).load(std::memory_order_acquire);
}

namespace {

// The counter lives in a shared file mapping, so the futex is the process-shared kind (no
// FUTEX_PRIVATE_FLAG): the kernel keys it by the file and offset, for every process that maps it.
long Futex(int32_t* word, int operation, int32_t value, const timespec* timeout)
{
    return ::syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

} // namespace

void NamedCondition::notify_one()
{
    std::atomic_ref<int32_t> counter(*m_counter);
    // Wrapping is meant: compute in unsigned arithmetic.
    const uint32_t next = static_cast<uint32_t>(counter.load(std::memory_order_relaxed)) + 1u;
    counter.store(static_cast<int32_t>(next), std::memory_order_release);
    // Every waiter looks again (a waiter that finds nothing for it waits on).
    Futex(m_counter, FUTEX_WAKE, INT32_MAX, nullptr);
}

bool NamedCondition::timed_wait(int milliseconds, NamedMutex& lock)
{
    timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int32_t seen = load();
    lock.unlock();
    const int64_t limit = static_cast<int64_t>(milliseconds < 0 ? 0 : milliseconds) * 1000000;
    for (;;) {
        if (load() != seen) {
            lock.lock();
            return true;
        }
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t elapsed = (static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
        if (elapsed >= limit) {
            lock.lock();
            return false;
        }
        // Sleeps until a notify, the time limit, or a signal; a notify between noting the
        // counter and this call makes it return at once (the word no longer holds seen).
        const int64_t left = limit - elapsed;
        const timespec timeout = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        Futex(m_counter, FUTEX_WAIT, seen, &timeout);
    }
}

void NamedCondition::setOwnership(bool owner)
{
    m_owner = owner;
    m_buffer->setOwnership(owner);
}
