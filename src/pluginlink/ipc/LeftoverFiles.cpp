#include "pluginlink/ipc/LeftoverFiles.h"

#include "pluginlink/ipc/SharedMemoryDir.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kQueueStems[] = {"twipcreq", "twipcrsp"};
const char* const kBufferStems[] = {"OutData", "CCOutBuffer", "CCInBuffer", "In", "MaskBuffer", "imagecnvcolor",
                                    "GetParams", "SetParams"};
const char* const kCompanions[] = {"", "_mutex", "_sentCond", "_receivedCond"};

bool AllDigits(const std::string& text, size_t from)
{
    if (from >= text.size())
        return false;
    for (size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The name without a queue companion's ending.
std::string WithoutCompanion(const std::string& name)
{
    for (const char* companion : kCompanions) {
        const std::string ending = companion;
        if (!ending.empty() && name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return name.substr(0, name.size() - ending.size());
    }
    return name;
}

// Every file (device and inode) some live process of this user maps, optionally not counting
// this process. Inodes, not paths: a semaphore's creator maps it under the temporary name the C
// library made it with before linking it into place.
std::set<std::pair<dev_t, ino_t>> MappedFiles(bool ignoreOwn)
{
    std::set<std::pair<dev_t, ino_t>> files;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return files;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (!AllDigits(pid, 0) || (ignoreOwn && std::stoi(pid) == self))
            continue;
        struct stat info = {};
        if (::stat(("/proc/" + pid).c_str(), &info) != 0 || info.st_uid != me)
            continue;
        std::ifstream maps("/proc/" + pid + "/maps");
        // "start-end perms offset major:minor inode path"
        for (std::string line; std::getline(maps, line);) {
            unsigned int major = 0, minor = 0;
            unsigned long long inode = 0;
            if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0)
                files.emplace(makedev(major, minor), static_cast<ino_t>(inode));
        }
    }
    ::closedir(proc);
    return files;
}

// The regular files of this user in directory whose names start with namePrefix and match
// after it, with what lstat says of each; none when the directory cannot be read.
std::vector<std::pair<std::string, struct stat>> OwnRegularFiles(const std::string& directory,
                                                                  const std::string& namePrefix,
                                                                  const std::function<bool(const std::string&)>& matches)
{
    std::vector<std::pair<std::string, struct stat>> files;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (!StartsWith(file, namePrefix) || !matches(file.substr(namePrefix.size())))
            continue;
        const std::string path = directory + "/" + file;
        struct stat info = {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid())
            files.emplace_back(path, info);
    }
    ::closedir(dir);
    return files;
}

bool OldEnough(const struct stat& info, int minimumAgeSeconds)
{
    return minimumAgeSeconds <= 0 || info.st_mtime + minimumAgeSeconds <= std::time(nullptr);
}

} // namespace

bool IPCIsLinkFileName(const std::string& raw)
{
    const std::string name = WithoutCompanion(raw);
    for (const char* stem : kQueueStems) {
        if (StartsWith(name, stem) && AllDigits(name, std::string(stem).size()))
            return true;
    }
    if (name != raw)
        return false; // only queues have companions
    for (const char* stem : kBufferStems) {
        if (StartsWith(name, stem) && AllDigits(name, std::string(stem).size()))
            return true;
    }
    return false;
}

bool IPCIsSessionFileName(const std::string& raw, const std::string& baseName, int pidA, int pidB)
{
    if (!IPCIsLinkFileName(raw))
        return false;
    const std::string name = WithoutCompanion(raw);
    for (const char* stem : kQueueStems) {
        for (int pid : {pidA, pidB}) {
            if (pid > 0 && name == stem + baseName + std::to_string(pid))
                return true;
        }
    }
    if (name != raw)
        return false;
    for (const char* stem : kBufferStems) {
        const std::string s = stem;
        const bool perProcess = s == "GetParams" || s == "SetParams";
        if (!perProcess && StartsWith(name, s + baseName) &&
            (name.size() == s.size() + baseName.size() || AllDigits(name, s.size() + baseName.size())))
            return true;
        for (int pid : {pidA, pidB}) {
            const std::string start = s + std::to_string(pid);
            if (perProcess && pid > 0 && StartsWith(name, start) && AllDigits(name, start.size()))
                return true;
        }
    }
    return false;
}

int IPCRemoveLeftovers(const std::function<bool(const std::string& name)>& matches, int minimumAgeSeconds,
                       bool ignoreOwnMappings)
{
    int removed = 0;
    try {
        const std::string folder = IPCGetSharedMemoryDir();
        // Semaphores only of an earlier version's prefix: nothing makes them any more.
        const std::string semaphorePrefix = IPCStaleSemaphorePrefix();
        // Candidates first, the mappings after: a file mapped only after the listing was
        // made is one that is younger than minimumAgeSeconds, or one being removed anyway.
        std::map<std::string, std::pair<dev_t, ino_t>> candidates;
        auto collect = [&](const std::string& directory, const std::string& namePrefix) {
            for (const auto& [path, info] : OwnRegularFiles(directory, namePrefix, matches)) {
                if (OldEnough(info, minimumAgeSeconds))
                    candidates[path] = {info.st_dev, info.st_ino};
            }
        };
        collect(folder, std::string());
        if (!semaphorePrefix.empty())
            collect("/dev/shm", "sem." + semaphorePrefix + ".");
        if (candidates.empty())
            return 0;
        const std::set<std::pair<dev_t, ino_t>> mapped = MappedFiles(ignoreOwnMappings);
        for (const auto& [path, file] : candidates) {
            if (!mapped.count(file) && ::unlink(path.c_str()) == 0)
                ++removed;
        }
    } catch (...) {
        // No usable folder: nothing of ours to remove.
    }
    return removed;
}

namespace {

// Whether a semaphore of the prefix is still in /dev/shm.
bool AnySemaphoreLeft(const std::string& prefix)
{
    DIR* dir = ::opendir("/dev/shm");
    if (!dir)
        return false;
    const std::string start = "sem." + prefix + ".";
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (StartsWith(entry->d_name, start)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

int IPCRemoveAbandonedLinkFiles(int minimumAgeSeconds)
{
    const int removed = IPCRemoveLeftovers(IPCIsLinkFileName, minimumAgeSeconds, false);
    // An earlier version's semaphore prefix goes once no semaphore of it is left (one that a
    // process of that version still maps stays, and so does the prefix that names it).
    try {
        const std::string prefix = IPCStaleSemaphorePrefix();
        if (!prefix.empty() && !AnySemaphoreLeft(prefix))
            ::unlink(IPCStaleSemaphorePrefixFile().c_str());
    } catch (...) {
        // No usable folder: nothing to remove.
    }
    return removed;
}

int IPCRemoveSessionLeftovers(const std::string& baseName, int pidA, int pidB)
{
    return IPCRemoveLeftovers(
        [&](const std::string& name) { return IPCIsSessionFileName(name, baseName, pidA, pidB); }, 0, true);
}

namespace {

// The files of the session in the per-user folder; none when there is no usable folder.
std::vector<std::pair<std::string, struct stat>> SessionFiles(const std::string& baseName, int pidA, int pidB)
{
    try {
        return OwnRegularFiles(IPCGetSharedMemoryDir(), std::string(), [&](const std::string& name) {
            return IPCIsSessionFileName(name, baseName, pidA, pidB);
        });
    } catch (...) {
        return {}; // no usable folder: no file of the session there
    }
}

} // namespace

int IPCRemoveSessionFiles(const std::string& baseName, int pidA, int pidB)
{
    int removed = 0;
    for (const auto& [path, info] : SessionFiles(baseName, pidA, pidB)) {
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

bool IPCSessionFilesRemain(const std::string& baseName, int pidA, int pidB)
{
    return !SessionFiles(baseName, pidA, pidB).empty();
}
