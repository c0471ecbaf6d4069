/*
 * Runs a command through the privilege tool by spawning it directly, with each word of the command
 * as its own argument, and waits for it. The child's end becomes the result: its exit code, 128
 * plus the signal when killed, 127 when it cannot be spawned or waited for, 2 for an empty command
 * and 1 otherwise.
 */
#include "installer/privrun/Privrun.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace lumi::privrun {

std::string LogLineFor(const std::string& program)
{
    return "Tesselwick Installer sent command \"" + program + "\" to Privrun";
}

int RunThroughSudo(const std::string& sudoProgram, const std::vector<std::string>& command, const LogLine& log)
{
    if (command.empty()) {
        if (log)
            log("usage: Privrun <program> [arguments...]");
        return 2;
    }
    if (log)
        log(LogLineFor(command.front()));

    std::vector<char*> argv;
    // argv[0] is the privilege tool itself; the command's words follow unchanged, then the
    // terminating null the spawn call needs.
    argv.push_back(const_cast<char*>(sudoProgram.c_str()));
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    if (::posix_spawn(&child, sudoProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 127;
    int status = 0;
    // A wait interrupted by a signal (EINTR) is retried; any other wait failure gives 127.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

} // namespace lumi::privrun
