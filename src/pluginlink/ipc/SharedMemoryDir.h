#pragma once
// The per-user folder of the plug-in link's shared files, and the checks every shared file
// passes before it is used.
//
// Folder: $XDG_RUNTIME_DIR + "/" + kIPCApplicationId when XDG_RUNTIME_DIR is set to an absolute
// path of a private folder of this user (a real folder, mode 0700, as the system makes it);
// otherwise $TMPDIR (or "/tmp" when TMPDIR is not set) + "/" + kIPCApplicationId + "-" + uid. It
// is created with mode 0700 when missing; an existing one is used only when lstat shows a real
// folder (no link) owned by this user with no group or other permission bits. Both the
// application and the filter plug-in run as the same user and so find the same folder; another
// user on the machine can neither list, plant nor read anything in it.
//
// Earlier versions locked the queues with POSIX semaphores (in /dev/shm as "sem.<prefix>.<name>")
// whose random prefix they kept in the folder's file "semprefix". Nothing makes either any more;
// the start-up sweep (LeftoverFiles.h) removes what of them is left.
//
// Every function here may be called from any thread; they look the folder up afresh each time.

#include <string>

inline constexpr const char* kIPCApplicationId = "com.tesselwick.lumivane5";

// The folder's path, created when missing. Throws std::runtime_error
// "Cannot create directory for shared memory file. <path> is in the way: <why>." when it cannot
// be created or is not safe.
std::string IPCGetSharedMemoryDir();

// The semaphore prefix an earlier version left in the folder's "semprefix" file (16 lower-case
// hexadecimal digits), or empty when there is none or it is not a safe file of this user's.
// Never creates anything; throws like IPCGetSharedMemoryDir.
std::string IPCStaleSemaphorePrefix();

// The path of that file.
std::string IPCStaleSemaphorePrefixFile();

// Why the file at path may not be used, or empty when it is a regular file (not a link) of this
// user with mode bits exactly 0600.
std::string IPCPrivateFileProblem(const std::string& path);
