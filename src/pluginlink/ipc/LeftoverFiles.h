#pragma once
// Removal of the shared files and semaphores that processes of the link left behind when they
// ended without removing them (killed, crashed).
//
// A file or semaphore counts as left behind when no live process of this user maps it: every
// queue, condition, buffer and semaphore of the link is mapped for as long as some process uses
// it, so the mappings listed in /proc/<pid>/maps of this user's processes are the uses that
// remain. Only this user's per-user folder is looked at, and only names of the link's own naming;
// besides, the semaphores an earlier version made (in /dev/shm under the prefix of its
// "semprefix" file, mapped by sem_open while in use) and, once none of them is left, that file.
//
// Qt-free: both programs link it.

#include <functional>
#include <string>

// Whether name (a file name of the per-user folder, or a semaphore name after the prefix and
// its dot) is one the link makes: the queues "twipcreq"/"twipcrsp" and their companions, the
// buffers "OutData", "CCOutBuffer", "CCInBuffer", "In", "MaskBuffer", "imagecnvcolor",
// "GetParams", "SetParams", each followed by decimal digits.
bool IPCIsLinkFileName(const std::string& name);

// Whether name belongs to the session of baseName between the processes pidA and pidB: their
// channels (base name + pid), the server's buffers (stem + base name + digits) and the
// plug-in's parameter buffers (stem + pid + digits).
bool IPCIsSessionFileName(const std::string& name, const std::string& baseName, int pidA, int pidB);

// Removes the link's files and semaphores that match and that no live process maps (this one's
// own mappings count too unless ignoreOwnMappings), leaving those changed within the last
// minimumAgeSeconds (a process that is creating one has not mapped it yet). The number removed.
// Never throws.
int IPCRemoveLeftovers(const std::function<bool(const std::string& name)>& matches, int minimumAgeSeconds,
                       bool ignoreOwnMappings);

// The start-up sweep: every left-behind file of the link's naming at least minimumAgeSeconds
// old, then an earlier version's semaphore prefix file when no semaphore of it is left.
inline constexpr int kIPCAbandonedFileAgeSeconds = 2;
int IPCRemoveAbandonedLinkFiles(int minimumAgeSeconds = kIPCAbandonedFileAgeSeconds);

// What a survivor does when its peer died: removes every file of the session that no other
// live process maps (its own mappings are ignored: the survivor is ending the session).
int IPCRemoveSessionLeftovers(const std::string& baseName, int pidA, int pidB);

// What a side ending the session on purpose does once its peer has said its last word (the
// server told to quit): removes every file of the session between pidA and pidB at once, mapped
// or not (a mapping outlives its name, so whatever of this process still runs keeps working).
// A pid of 0 stands for no process. The number removed. Never throws.
int IPCRemoveSessionFiles(const std::string& baseName, int pidA, int pidB);

// Whether a file of the session between pidA and pidB is still in the per-user folder.
bool IPCSessionFilesRemain(const std::string& baseName, int pidA, int pidB);
