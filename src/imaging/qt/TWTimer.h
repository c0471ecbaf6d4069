#pragma once
// A stopwatch with microsecond resolution on a monotonic clock. Not thread-safe: each user
// owns its own.
#include <cstdint>

class TWTimer
{
public:
    // Microseconds of a monotonic clock.
    using Clock = std::uint64_t (*)();
    static std::uint64_t SteadyMicroseconds();

    // Stopped, nothing accumulated. A clock may be given (tests use a hand-driven one).
    explicit TWTimer(Clock clock = &SteadyMicroseconds);

    // A running timer restarts from 0; a stopped one resumes adding to what it accumulated.
    void Start();
    // Adds the time since the last Start to the accumulated time.
    void Stop();
    // Forgets the accumulated time; a running timer counts on from now.
    void Reset();
    // Accumulated time plus, when running, the time since Start, in whole milliseconds
    // (truncated).
    std::uint64_t TimeElapsed() const;

    bool IsRunning() const { return running; }

private:
    bool running = false;
    std::uint64_t startTime = 0;
    std::uint64_t accumulated = 0;
    Clock clock;
};
