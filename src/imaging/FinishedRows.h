#pragma once
// Rows of an image that one thread finishes from the top down while another thread takes them as
// they come: the render of a file publishes how many rows of its output are final, and the
// writer encodes each row once it is. A cancel (render failed or aborted) wakes every waiter;
// rows already published stay final.
//
//     auto rows = std::make_shared<FinishedRows>();
//     // render thread:  rows->Publish(n);  ...  rows->Cancel();   (always, at the end)
//     // writer thread:  if (!rows->WaitFor(y + 1)) give up;  encode row y
//
// Threads: any; Publish and Cancel from one thread, WaitFor from others.

#include <condition_variable>
#include <mutex>

class FinishedRows
{
public:
    // Rows 0 .. rows − 1 are final. A count below the current one is ignored.
    void Publish(int rows);
    // No more rows will be published.
    void Cancel();
    // Waits until rows 0 .. rows − 1 are final (true) or no more will come (false).
    bool WaitFor(int rows) const;
    int Count() const;
    bool Cancelled() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_rows = 0;
    bool m_cancelled = false;
};
