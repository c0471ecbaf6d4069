/*
 * Implements the stopwatch: accumulated keeps finished intervals in microseconds and startTime the
 * clock reading at Start; TimeElapsed adds any open interval and truncates to milliseconds, so
 * 2500 µs reads as 2.
 */
#include "imaging/qt/TWTimer.h"

#include <chrono>

std::uint64_t TWTimer::SteadyMicroseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A null clock falls back to SteadyMicroseconds.
TWTimer::TWTimer(Clock c) : clock(c ? c : &SteadyMicroseconds) {}

void TWTimer::Start()
{
    if (running)
        accumulated = 0;
    startTime = clock();
    running = true;
}

void TWTimer::Stop()
{
    // A second Stop adds nothing: the time since Start was already counted.
    if (!running)
        return;
    running = false;
    accumulated += clock() - startTime;
}

void TWTimer::Reset()
{
    accumulated = 0;
    if (running)
        startTime = clock();
}

std::uint64_t TWTimer::TimeElapsed() const
{
    std::uint64_t total = accumulated;
    if (running)
        total += clock() - startTime;
    return total / 1000;
}
