#pragma once
// Privrun: hands one command to the system's privilege tool (sudo) and reports its result.
//
//   Privrun <program> [arguments…]
//
// Each of its arguments stays one argument of the command, in order; nothing goes through a
// shell. Privrun itself runs with the rights it was started with (it is never set-user-id and
// never changes its identity): whether the command gains root rights is sudo's decision.
// It logs "Tesselwick Installer sent command "<program>" to Privrun" to the system log (and
// stderr), waits for the command and exits with its status: 128 + the signal when the command
// was killed, 127 when the privilege tool cannot be started, 2 when no command is given.

#include <functional>
#include <string>
#include <vector>

namespace lumi::privrun {

using LogLine = std::function<void(const std::string&)>;

// The log line for a command whose program is program.
std::string LogLineFor(const std::string& program);

int RunThroughSudo(const std::string& sudoProgram, const std::vector<std::string>& command, const LogLine& log);

} // namespace lumi::privrun
