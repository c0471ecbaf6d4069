/*
 * Writes trace lines to standard error when the environment asks for them. Each line carries the
 * process id and a monotonic microsecond stamp, and the environment is read once per process.
 */
#include "pluginlink/ipc/LinkTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

bool LinkTraceOn()
{
    // A function-local static, so the environment is read once, at the first call, and a later
    // change to the variable has no effect.
    static const bool on = [] {
        const char* value = std::getenv("LUMIVANE_LINK_TRACE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

int64_t LinkTraceNowUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds times a million plus whole microseconds of the nanoseconds: 2 s and 1 500 999 ns
    // give 2 001 500.
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void LinkTrace(const char* format, ...)
{
    if (!LinkTraceOn())
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf truncates the formatted text to 255 characters plus its terminator.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // One write a line, so that lines of both processes and of several threads never mix.
    char line[320];
    const int length = std::snprintf(line, sizeof line, "link-trace %d %lld %s\n", static_cast<int>(::getpid()),
                                     static_cast<long long>(LinkTraceNowUs()), text);
    if (length > 0)
        (void)!::write(STDERR_FILENO, line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}
