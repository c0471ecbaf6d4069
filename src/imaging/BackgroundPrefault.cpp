/*
 * Populates the whole pages of a large buffer on a helper thread in 2 MB steps, checking a stop
 * flag between steps; the destructor sets that flag and joins the thread.
 */
#include "imaging/BackgroundPrefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

BackgroundPrefault::BackgroundPrefault(unsigned char* data, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    constexpr size_t kMinimum = size_t(8) << 20;
    const long page = sysconf(_SC_PAGESIZE);
    if (!data || size < kMinimum || page <= 0)
        return;
    // Rounded inward to page boundaries so only pages wholly inside the buffer are advised: with
    // 4096-byte pages, data at 0x1010 and size 0x3000 give 0x2000 to 0x4000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + uintptr_t(page) - 1) / uintptr_t(page) * uintptr_t(page);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / uintptr_t(page) * uintptr_t(page);
    if (end <= begin)
        return;
    try {
        m_thread = std::thread([this, begin, end] {
            constexpr uintptr_t kChunk = uintptr_t(2) << 20;
            // Any madvise failure ends the thread; the remaining pages are then faulted in by the
            // filling thread.
            for (uintptr_t at = begin; at < end && !m_stop.load(std::memory_order_relaxed); at += kChunk)
                if (madvise(reinterpret_cast<void*>(at), std::min(kChunk, end - at), MADV_POPULATE_WRITE) != 0)
                    return;
        });
    } catch (const std::system_error&) {
        // No thread: the filling thread touches its pages itself.
    }
#else
    (void)data;
    (void)size;
#endif
}

BackgroundPrefault::~BackgroundPrefault()
{
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}
