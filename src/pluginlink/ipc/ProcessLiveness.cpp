#include "pluginlink/ipc/ProcessLiveness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

bool IPCProcessIsAlive(int pid)
{
    if (pid <= 0)
        return false;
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
