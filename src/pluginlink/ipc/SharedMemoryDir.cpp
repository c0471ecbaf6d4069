#include "pluginlink/ipc/SharedMemoryDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxFolderPathBytes = 1023;
constexpr size_t kPrefixDigits = 16;

[[noreturn]] void FolderFailure(const std::string& path, const std::string& why)
{
    throw std::runtime_error("Cannot create directory for shared memory file. " + path + " is in the way: " + why +
                             ".");
}

// A folder of this user alone: a real folder (no link), ours, no group or other permission.
std::string PrivateFolderProblem(const std::string& path)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    if (!S_ISDIR(info.st_mode))
        return "not a folder";
    if (info.st_uid != ::getuid())
        return "owned by another user";
    if ((info.st_mode & 07777) != 0700)
        return "open to other users";
    return {};
}

// $XDG_RUNTIME_DIR when it is set and usable (an absolute path to a private folder of ours, as
// the system makes it), else empty.
std::string RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime ? runtime : "";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || base[0] != '/' || !PrivateFolderProblem(base).empty())
        return {};
    return base;
}

bool IsValidPrefix(const std::string& text)
{
    if (text.size() != kPrefixDigits)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Reads the prefix from a file that passed IPCPrivateFileProblem; empty when it is unusable.
std::string ReadPrefixFile(const std::string& path)
{
    if (!IPCPrivateFileProblem(path).empty())
        return {};
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[kPrefixDigits + 1] = {};
    const ssize_t got = ::read(fd, text, kPrefixDigits);
    ::close(fd);
    if (got != static_cast<ssize_t>(kPrefixDigits))
        return {};
    std::string prefix(text, kPrefixDigits);
    return IsValidPrefix(prefix) ? prefix : std::string();
}

} // namespace

std::string IPCGetSharedMemoryDir()
{
    // The per-user runtime folder first: nobody else can create anything in it. Otherwise the
    // temporary folder, where the name holds the user id (and another user's folder there is
    // refused below).
    std::string path;
    const std::string runtime = RuntimeFolder();
    if (!runtime.empty()) {
        path = runtime + "/" + kIPCApplicationId;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp) ? tmp : "/tmp";
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        path = base + "/" + kIPCApplicationId + "-" + std::to_string(::getuid());
    }
    if (path.size() > kMaxFolderPathBytes)
        FolderFailure(path, "the path is too long");
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        FolderFailure(path, std::string("it cannot be created (") + std::strerror(errno) + ")");
    const std::string problem = PrivateFolderProblem(path);
    if (!problem.empty())
        FolderFailure(path, problem);
    return path;
}

std::string IPCPrivateFileProblem(const std::string& path)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::string("missing (") + std::strerror(errno) + ")";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (info.st_uid != ::getuid())
        return "owned by another user";
    if ((info.st_mode & 07777) != 0600)
        return "mode is not 0600";
    return {};
}

std::string IPCStaleSemaphorePrefixFile()
{
    return IPCGetSharedMemoryDir() + "/semprefix";
}

std::string IPCStaleSemaphorePrefix()
{
    return ReadPrefixFile(IPCStaleSemaphorePrefixFile());
}
