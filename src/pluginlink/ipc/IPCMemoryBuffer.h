#pragma once
// A named shared buffer: one memory-mapped file in the per-user folder (SharedMemoryDir.h).
//
// File layout (native byte order): int32 payload size N at offset 0, N payload bytes from offset
// 4, one zero byte at 4 + N. The file is N + 5 bytes long; the mapping covers the first N + 4.
//
// Creating (the naming constructor, or newBuffer on an owner): file name = base name + suffix
// (+ the decimal counter when the append-counter flag is set, after which the counter goes up).
// A stale file of that name is removed first; the new file is made exclusively, mode 0600,
// without following links, and its size word and end byte are written through the descriptor:
// creating never touches the mapping, which a peer may cut as soon as the name exists.
//
// Opening (an empty holder whose file name the caller set, then newBuffer): the file must be a
// regular file of this user with mode 0600 and a single link (opened with O_NOFOLLOW; a second
// name could be a file of the user's that a message would then write into), at least 4 bytes long, with
// a payload size word that is not negative and whose N + 4 bytes lie inside the file; and, when
// the opener asks for one, at least a minimum payload size. Anything else throws
// InterProcessException before anything is mapped, so a short or lying file never turns into a
// bus error later. An opener never deletes the file.
//
// A peer can still shrink a file once it is mapped: the holder keeps the file open, Intact says
// whether the file still covers the mapping, and copies to and from the payload run through
// RunGuardedSharedAccess (SharedAccessGuard.h), so that a file shrunk meanwhile fails them.
//
// Threads: one holder is used by one thread at a time.

#include <cstdint>
#include <functional>
#include <string>

class IPCMemoryBuffer
{
public:
    // Creates a new owned buffer of payloadSize bytes and maps it. Throws InterProcessException
    // (or std::runtime_error for the folder) on failure.
    IPCMemoryBuffer(const std::string& name, const std::string& suffix, int32_t payloadSize, bool appendCounter);
    // An empty holder: no names, not owner, nothing mapped.
    explicit IPCMemoryBuffer(bool appendCounter = false);
    ~IPCMemoryBuffer();
    IPCMemoryBuffer(const IPCMemoryBuffer&) = delete;
    IPCMemoryBuffer& operator=(const IPCMemoryBuffer&) = delete;

    // Unmaps the current mapping, then creates a new file (owner) or maps the named existing
    // file (not owner).
    void newBuffer();
    // Opens the existing file called fileName (a name in the shared folder, not a path); the
    // payload must be at least minimumPayload bytes.
    void openExisting(const std::string& fileName, int32_t minimumPayload = 0);

    // First payload byte, or null when nothing is mapped.
    void* GetAddress() const;
    // Payload size, or 0 when nothing is mapped.
    int32_t GetSize() const;
    // Whether something is mapped and the file still holds every mapped byte (fstat of the open
    // file, so a renamed or replaced name does not matter).
    bool Intact() const;
    // Runs access, which may touch the mapping, when the file is intact, with the bus-error
    // recovery of RunGuardedSharedAccess (see there for what access may do); false when the file
    // no longer covers the mapping or a bus error ended the access. Every touch of a small shared
    // file (a queue's header and flags, a condition, a lock) goes through here.
    bool GuardedAccess(const std::function<void()>& access) const;

    // Makes the first payloadBytes of the payload (at most all of it) present in this process's
    // mapping before a copy touches them all: one call of the kernel (MADV_POPULATE_WRITE) where
    // each page would fault on its own, which on a fresh file also allocates and clears them.
    // Contents are not changed. Only a speed-up: where the system lacks the advice, or the file
    // no longer covers the range (a peer shrank it), nothing happens and the copy's own guard
    // decides.
    void Prefault(int64_t payloadBytes) const;

    // An owner whose payload is smaller than newSize replaces its file by a new one of newSize
    // (a new name when the counter applies) and answers true; otherwise nothing changes and the
    // answer is false. Contents are not carried over.
    bool ResizeIfNeeded(int32_t newSize);

    const std::string& fileName() const { return m_fileName; }
    void setFileName(const std::string& name) { m_fileName = name; }
    bool isOwner() const { return m_owner; }
    void setOwnership(bool owner) { m_owner = owner; }
    // The full path of the current file.
    std::string path() const;

private:
    void unmap();
    void create();
    void open(int32_t minimumPayload);
    void removeFile();

    bool m_appendCounter = false;
    std::string m_fileName;
    std::string m_baseName;
    int32_t m_size = 0;
    bool m_owner = false;
    std::string m_suffix;
    int32_t m_counter = 0;
    unsigned char* m_mapping = nullptr;
    int m_fd = -1; // the mapped file, open while it is mapped
};
