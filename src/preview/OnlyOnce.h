#pragma once
// Re-entrancy guard around the host pixel reads of the preview and the navigator. A host read can
// run a nested event loop (the plug-in host waits for the plug-in while events are handled); a
// paint or timer inside that loop must not start a second read. One count for the process, used
// on the GUI thread only (it guards against re-entry, not against threads).
//
//     bool done = OnlyOnce::Run([&] { read(); });   // false: skipped, another read is running
//
// The count is restored on every path, also when the read throws.

#include <functional>

class OnlyOnce
{
public:
    OnlyOnce() { ++s_count; }
    ~OnlyOnce() { --s_count; }
    OnlyOnce(const OnlyOnce&) = delete;
    OnlyOnce& operator=(const OnlyOnce&) = delete;

    // True when this guard is the outermost one: the guarded read may run.
    bool First() const { return s_count == 1; }

    // Runs read when no other guarded read is in progress; false when it was skipped.
    static bool Run(const std::function<void()>& read)
    {
        OnlyOnce guard;
        if (!guard.First())
            return false;
        read();
        return true;
    }

    // Guarded reads in progress on the stack (tests).
    static int Count() { return s_count; }

private:
    static inline int s_count = 0;
};
