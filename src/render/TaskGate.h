#pragma once
// A gate that lets at most a given number of tasks of one stage run at once. The tasks of a
// stage run as one mapped job on the global thread pool, every pool thread taking the next task;
// a task that holds a large working image (its square grown by a wide tiling margin) passes the
// gate first, so a render with strong blurs or halation on a large image keeps only as many
// working images alive as the gate allows. The squares themselves are unchanged, so the result
// is the same as without the gate; only the number of tasks working at the same time drops.
//
// Thread rule: Pass may be constructed on any thread; a thread waiting at the gate holds nothing
// that another task needs, so waiting cannot deadlock.

#include "imaging/IntRect.h"

#include <condition_variable>
#include <mutex>
#include <vector>

class TaskGate
{
public:
    // permits < 1 counts as 1.
    explicit TaskGate(int permits) : m_free(permits < 1 ? 1 : permits), m_permits(m_free) {}

    TaskGate(const TaskGate&) = delete;
    TaskGate& operator=(const TaskGate&) = delete;

    int Permits() const { return m_permits; }

    // Holds one permit for its lifetime (waits for one to become free); a null gate lets every
    // task through.
    class Pass
    {
    public:
        explicit Pass(TaskGate* gate) : m_gate(gate)
        {
            if (m_gate)
                m_gate->Acquire();
        }
        ~Pass()
        {
            if (m_gate)
                m_gate->Release();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        TaskGate* m_gate;
    };

    // The working areas of the tasks at work together stay within this many times the stage's
    // input area. A task's working image is one float image of its area (its blurs stream their
    // rows through small rings), so three input areas of them stay below what the input and
    // output blocks take in bytes.
    static constexpr double kWorkingAreaBudget = 3.0;

    // How many tasks of one stage run may work at the same time when each works on its square
    // grown by margin (within inputArea, the pixels read for the stage): all of them while the
    // working areas together stay within kWorkingAreaBudget times the input area (margins small
    // against the squares), otherwise as many of the largest working areas as fit into that, at
    // least one. Empty squares count for nothing.
    static int ConcurrentTaskLimit(const std::vector<IntRect>& squares, int margin, const IntRect& inputArea);

private:
    void Acquire()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_free > 0; });
        --m_free;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_free;
        }
        m_changed.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_free;
    const int m_permits;
};
