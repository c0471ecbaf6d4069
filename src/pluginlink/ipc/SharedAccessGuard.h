#pragma once
// Reads and writes of shared buffers that a peer may shrink under them.
//
// A mapping of a file that another process truncated raises SIGBUS on the first touch of a page
// past the new end. RunGuardedSharedAccess runs one access with a recovery point: such a bus
// error on the calling thread ends the access (the answer is false) instead of the process.
// While a guarded access runs, a SIGBUS handler is installed; it passes every bus error that no
// guarded access on its own thread is waiting for to the handler that was there before (or to
// the default action), and the previous handler is put back when the last guarded access ends.
// SIGBUS is unblocked on the calling thread for the time of the access (a blocked bus error
// would end the process whatever handler is installed) and its mask is put back afterwards.
// The plug-in runs inside a host's process, so nothing of this stays installed between accesses.
//
// The access must only copy or compute: no allocation, lock, exception or call into other
// programs' code, since an interrupted access does not unwind (what it wrote before stays).
// Copy what a host should read into private memory first.

#include <functional>

bool RunGuardedSharedAccess(const std::function<void()>& access);
