#pragma once
// Whether another process still runs: kill(pid, 0) succeeds (or fails with EPERM: it exists but
// is another user's) and /proc/<pid>/stat does not show a zombie. Qt-free, for both programs.

bool IPCProcessIsAlive(int pid);
