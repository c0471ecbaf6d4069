/*
 * A count of finished rows and a cancel flag, both guarded by one mutex. Publish and Cancel change
 * them under the lock and notify every waiter after releasing it. WaitFor sleeps until the count
 * reaches the request or a cancel arrives.
 */
#include "imaging/FinishedRows.h"

void FinishedRows::Publish(int rows)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (rows <= m_rows)
            return;
        m_rows = rows;
    }
    m_changed.notify_all();
}

void FinishedRows::Cancel()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

bool FinishedRows::WaitFor(int rows) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_rows >= rows || m_cancelled; });
    // The count is tested again after waking, so a cancel that comes after enough rows were
    // published still returns true.
    return m_rows >= rows;
}

int FinishedRows::Count() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_rows;
}

bool FinishedRows::Cancelled() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}
