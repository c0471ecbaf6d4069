#pragma once
// Makes the pages of a fresh buffer present on a thread of its own while another thread fills
// the buffer from its start: the kernel clears each new page on first touch, work that otherwise
// falls on the filling thread (a decoder, the copies of a transfer). The pages are populated
// without being written (MADV_POPULATE_WRITE), so rows already filled are never disturbed; where
// the system lacks that advice, or the buffer is under 8 MB, nothing is started. The helper stops
// early when it is destroyed, which joins it: keep the object alive no longer than the buffer.
//
// A thread of its own rather than the shared pool (Parallel.h): it runs beside the filling, long
// after the constructor returns, and must not hold a thread the render stages need.

#include <atomic>
#include <cstddef>
#include <thread>

class BackgroundPrefault
{
public:
    BackgroundPrefault(unsigned char* data, size_t size);
    ~BackgroundPrefault();
    BackgroundPrefault(const BackgroundPrefault&) = delete;
    BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
