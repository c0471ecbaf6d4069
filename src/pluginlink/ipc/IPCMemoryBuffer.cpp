/*
 * Keeps one shared buffer file mapped. An owner creates the file itself. An opener maps a file a
 * peer made, but only after checking it. Either way the descriptor stays open, so Intact can fstat
 * it later. newBuffer picks create or open by ownership, openExisting turns the holder into an
 * opener first, and ResizeIfNeeded swaps an owner's file for a larger one.
 */
#include "pluginlink/ipc/IPCMemoryBuffer.h"

#include "pluginlink/ipc/IPCTypes.h"
#include "pluginlink/ipc/SharedAccessGuard.h"
#include "pluginlink/ipc/SharedMemoryDir.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names are single path components of the shared folder.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Closes the descriptor it holds when destroyed, unless release ran first; -1 means nothing is
// held, so every early throw in create and open closes the new descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Hands the descriptor over to the caller.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace

IPCMemoryBuffer::IPCMemoryBuffer(const std::string& name, const std::string& suffix, int32_t payloadSize,
                                 bool appendCounter)
    : m_appendCounter(appendCounter)
    , m_baseName(name)
    , m_size(payloadSize)
    , m_owner(true)
    , m_suffix(suffix)
{
    newBuffer();
}

// The caller must give it a name (setFileName then newBuffer, or openExisting) before anything is
// mapped.
IPCMemoryBuffer::IPCMemoryBuffer(bool appendCounter) : m_appendCounter(appendCounter) {}

IPCMemoryBuffer::~IPCMemoryBuffer()
{
    unmap();
    // Only an owner unlinks; an opener leaves the name to its creator.
    if (m_owner)
        removeFile();
}

std::string IPCMemoryBuffer::path() const
{
    return IPCGetSharedMemoryDir() + "/" + m_fileName;
}

void IPCMemoryBuffer::unmap()
{
    if (m_mapping) {
        ::munmap(m_mapping, static_cast<size_t>(m_size) + 4);
        m_mapping = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void IPCMemoryBuffer::removeFile()
{
    if (m_fileName.empty())
        return;
    // path() is inside the try because looking up the folder can throw.
    try {
        ::unlink(path().c_str());
    } catch (...) {
        // The folder is gone or unsafe: nothing of ours left to remove there.
    }
}

void IPCMemoryBuffer::newBuffer()
{
    unmap();
    if (m_owner)
        create();
    else
        open(0);
}

void IPCMemoryBuffer::openExisting(const std::string& fileName, int32_t minimumPayload)
{
    unmap();
    m_owner = false;
    m_fileName = fileName;
    open(minimumPayload);
}

void IPCMemoryBuffer::create()
{
    if (m_size < 0)
        throw InterProcessException("IPC cannot create file mapping");
    std::string name = m_baseName + m_suffix;
    // For example, with base "A", suffix "x" and counter 0 the name is "Ax0" and the counter
    // becomes 1, so the next create makes "Ax1".
    if (m_appendCounter)
        name += std::to_string(m_counter++);
    if (!IsPlainName(name))
        throw InterProcessException("IPC cannot create file mapping");
    m_fileName = name;
    const std::string filePath = path();
    // A file of that name can only be a stale one of ours (the folder is private): replace it.
    ::unlink(filePath.c_str());
    // O_EXCL fails if some other file took the name after the unlink, and O_NOFOLLOW refuses a
    // symbolic link there.
    Descriptor fd(::open(filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw InterProcessException("IPC cannot create file mapping");
    ::fchmod(fd.get(), 0600);
    // The size word goes in through the descriptor, not the mapping: a peer may cut the file as
    // soon as its name exists, and nothing here touches the mapping (only guarded accesses do).
    if (::pwrite(fd.get(), &m_size, 4, 0) != 4) {
        ::unlink(filePath.c_str());
        throw InterProcessException("IPC cannot initialize file contents");
    }
    // For N = 100 this seeks to 104 and writes one byte there, making the file 105 bytes, while
    // the mapping covers 104.
    const off_t end = static_cast<off_t>(m_size) + 4;
    if (::lseek(fd.get(), end, SEEK_SET) != end) {
        ::unlink(filePath.c_str());
        throw InterProcessException("IPC cannot seek to end of file");
    }
    const char zero = 0;
    if (::write(fd.get(), &zero, 1) != 1) {
        ::unlink(filePath.c_str());
        throw InterProcessException("IPC cannot initialize file contents");
    }
    void* mapping = ::mmap(nullptr, static_cast<size_t>(end), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mapping == MAP_FAILED) {
        ::unlink(filePath.c_str());
        throw InterProcessException("IPC cannot map view of file");
    }
    m_mapping = static_cast<unsigned char*>(mapping);
    // Releasing keeps the Descriptor destructor from closing the descriptor the holder now owns.
    m_fd = fd.release();
}

void IPCMemoryBuffer::open(int32_t minimumPayload)
{
    if (!IsPlainName(m_fileName))
        throw InterProcessException("IPC cannot create file mapping");
    const std::string filePath = path();
    // Without O_CREAT, an opener never makes a file, only maps one that exists.
    Descriptor fd(::open(filePath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        throw InterProcessException("IPC cannot create file mapping");
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": not a regular file");
    if (info.st_uid != ::getuid())
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": owned by another user");
    if ((info.st_mode & 07777) != 0600)
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": mode is not 0600");
    if (info.st_nlink != 1)
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": it has more than one link");
    if (info.st_size < 4)
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": too short");
    int32_t size = 0;
    if (::pread(fd.get(), &size, 4, 0) != 4)
        throw InterProcessException("IPC cannot map view of file");
    // In 64 bits, size + 4 cannot overflow. For example, with a 105-byte file a word of 100 passes
    // (104 ≤ 105), but 200 is refused.
    if (size < 0 || static_cast<int64_t>(size) + 4 > static_cast<int64_t>(info.st_size))
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": size word past the end");
    if (size < minimumPayload)
        throw InterProcessException("IPC refuses the shared file " + m_fileName + ": smaller than expected");
    void* mapping = ::mmap(nullptr, static_cast<size_t>(size) + 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mapping == MAP_FAILED)
        throw InterProcessException("IPC cannot map view of file");
    m_mapping = static_cast<unsigned char*>(mapping);
    m_fd = fd.release();
    // The payload size comes from the file's word, not from the holder's former value.
    m_size = size;
}

void* IPCMemoryBuffer::GetAddress() const
{
    // The payload begins after the 4-byte size word.
    return m_mapping ? m_mapping + 4 : nullptr;
}

int32_t IPCMemoryBuffer::GetSize() const
{
    return m_mapping ? m_size : 0;
}

bool IPCMemoryBuffer::Intact() const
{
    if (!m_mapping || m_fd < 0)
        return false;
    struct stat info = {};
    // This uses fstat on the kept descriptor, so a peer that truncated the same file is seen even
    // if the name was removed.
    return ::fstat(m_fd, &info) == 0 && static_cast<int64_t>(info.st_size) >= static_cast<int64_t>(m_size) + 4;
}

bool IPCMemoryBuffer::GuardedAccess(const std::function<void()>& access) const
{
    // The guard runs only when Intact already holds.
    return Intact() && RunGuardedSharedAccess(access);
}

void IPCMemoryBuffer::Prefault(int64_t payloadBytes) const
{
#ifdef MADV_POPULATE_WRITE
    if (!m_mapping || payloadBytes <= 0)
        return;
    // The mapping starts at a page; the kernel rounds the length up to whole pages of it.
    const int64_t length = 4 + std::min<int64_t>(payloadBytes, m_size);
    (void)::madvise(m_mapping, static_cast<size_t>(length), MADV_POPULATE_WRITE);
#else
    (void)payloadBytes;
#endif
}

bool IPCMemoryBuffer::ResizeIfNeeded(int32_t newSize)
{
    // A holder that is not the owner never resizes, and an equal size also answers false.
    if (!m_owner || m_size >= newSize)
        return false;
    // Unmapping must come before m_size changes, because unmap's length is read from m_size.
    unmap();
    removeFile();
    m_size = newSize;
    create();
    return true;
}
