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

bool NamedCondition::load(int32_t& value) const
{
    return m_buffer->GuardedAccess([&] { value = std::atomic_ref<int32_t>(*m_counter).load(std::memory_order_acquire); });
}

bool NamedCondition::intact() const
{
    return m_buffer->Intact();
}

namespace {

// The counter lives in a shared file mapping, so the futex is the process-shared kind (no
// FUTEX_PRIVATE_FLAG): the kernel keys it by the file and offset, for every process that maps it.
long Futex(int32_t* word, int operation, int32_t value, const timespec* timeout)
{
    return ::syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

} // namespace

bool NamedCondition::notify_one()
{
    const bool counted = m_buffer->GuardedAccess([&] {
        std::atomic_ref<int32_t> counter(*m_counter);
        // Wrapping is meant: compute in unsigned arithmetic.
        const uint32_t next = static_cast<uint32_t>(counter.load(std::memory_order_relaxed)) + 1u;
        counter.store(static_cast<int32_t>(next), std::memory_order_release);
    });
    // Every waiter looks again (a waiter that finds nothing for it waits on). On a page that is
    // gone the kernel answers EFAULT.
    if (counted)
        Futex(m_counter, FUTEX_WAKE, INT32_MAX, nullptr);
    return counted;
}

bool NamedCondition::timed_wait(int milliseconds, NamedMutex& lock)
{
    timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int32_t seen = 0;
    if (!load(seen))
        return false; // cut short: the lock is still held, the caller finds out
    lock.unlock();
    const int64_t limit = static_cast<int64_t>(milliseconds < 0 ? 0 : milliseconds) * 1000000;
    for (;;) {
        int32_t now = seen;
        if (!load(now)) {
            lock.lock();
            return false;
        }
        if (now != seen) {
            lock.lock();
            return true;
        }
        timespec clock = {};
        clock_gettime(CLOCK_MONOTONIC, &clock);
        const int64_t elapsed =
            (static_cast<int64_t>(clock.tv_sec) - start.tv_sec) * 1000000000 + (clock.tv_nsec - start.tv_nsec);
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
