#pragma once
// Removal of the shared files and semaphores that processes of the link left behind when they
// ended without removing them (killed, crashed).
//
// A file or semaphore counts as left behind when no live process of this user maps it: every
// queue, condition, buffer and semaphore of the link is mapped for as long as some process uses
// it (a semaphore's /dev/shm file as well, by sem_open), so the mappings listed in
// /proc/<pid>/maps of this user's processes are the uses that remain. Only this user's per-user
// folder and this user's semaphores (those with the per-user prefix) are looked at, and only
// names of the link's own naming.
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

// The start-up sweep: every left-behind file of the link's naming at least two seconds old.
int IPCRemoveAbandonedLinkFiles();

// What a survivor does when its peer died: removes every file of the session that no other
// live process maps (its own mappings are ignored: the survivor is ending the session).
int IPCRemoveSessionLeftovers(const std::string& baseName, int pidA, int pidB);
