/*
 * Tells whether another process exists and is not a zombie, using kill with signal 0 and the state
 * and flags fields of its /proc stat line. The wait helper polls every 5 ms while the process
 * carries the exiting flag, so a dying peer is not mistaken for a running one.
 */
#include "pluginlink/ipc/ProcessLiveness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

bool IPCProcessIsAlive(int pid)
{
    if (pid <= 0)
        return false;
    // Success or EPERM means the pid exists; any other failure means it does not.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return true; // no /proc: trust kill
    char text[512] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = 0;
    // "pid (comm) S ...": the state follows the last ')', since comm may hold anything.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ')
        return true;
    return close[2] != 'Z' && close[2] != 'X';
}

bool IPCProcessIsExiting(int pid)
{
    if (pid <= 0)
        return false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = 0;
    // After the last ')': state, ppid, pgrp, session, tty, tpgid, flags.
    const char* close = std::strrchr(text, ')');
    if (!close)
        return false;
    unsigned long flags = 0;
    // Skips the state letter and five numbers to read the ninth field, the flags.
    if (std::sscanf(close + 1, " %*c %*d %*d %*d %*d %*d %lu", &flags) != 1)
        return false;
    constexpr unsigned long kExiting = 0x4; // PF_EXITING
    return (flags & kExiting) != 0;
}

bool IPCProcessRunsAfterItsExit(int pid, int milliseconds, const std::function<bool(int)>& isAlive)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (isAlive(pid)) {
        // A process that is alive and not exiting counts as running, and so does one still alive
        // past the limit. With milliseconds 0, any live process answers true on the first pass.
        if (!IPCProcessIsExiting(pid) || std::chrono::steady_clock::now() >= giveUp)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
