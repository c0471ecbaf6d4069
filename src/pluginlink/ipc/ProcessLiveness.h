#pragma once
#include <functional>

// Whether another process still runs: kill(pid, 0) succeeds (or fails with EPERM: it exists but
// is another user's) and /proc/<pid>/stat does not show a zombie. Qt-free, for both programs.

bool IPCProcessIsAlive(int pid);

// Whether the process is on its way out (the kernel's "exiting" flag in /proc/<pid>/stat): it
// still counts as alive, and still maps its files, until its end is complete. A killed process
// with large mappings may take a noticeable while there on a busy machine.
bool IPCProcessIsExiting(int pid);

// Waits while pid is exiting, for at most milliseconds, testing its life with isAlive (which may
// also reap it); whether it still runs afterwards.
bool IPCProcessRunsAfterItsExit(int pid, int milliseconds, const std::function<bool(int)>& isAlive);
