// Privrun: see Privrun.h.
#include "installer/privrun/Privrun.h"

#include <syslog.h>

#ifndef LUMI_PRIVRUN_SUDO
// The build may set the privilege tool's path; otherwise this default is used.
#define LUMI_PRIVRUN_SUDO "/usr/bin/sudo"
#endif

int main(int argc, char** argv)
{
    ::openlog("Privrun", LOG_PID | LOG_PERROR, LOG_USER);
    // Every argument after the program name becomes one word of the command, in order.
    std::vector<std::string> command(argv + 1, argv + argc);
    const int status = lumi::privrun::RunThroughSudo(LUMI_PRIVRUN_SUDO, command, [](const std::string& line) {
        ::syslog(LOG_NOTICE, "%s", line.c_str());
    });
    ::closelog();
    return status;
}
