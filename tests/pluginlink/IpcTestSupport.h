#pragma once
// A private shared folder for one test process: TMPDIR points at a fresh folder of its own, so
// the per-user folder and every queue name are this run's alone; the destructor removes the
// folder and every semaphore that carries a prefix planted there (as an earlier version made).

#include "pluginlink/ipc/SharedMemoryDir.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class PrivateSharedFolder
{
public:
    explicit PrivateSharedFolder(mode_t baseMode = 0700)
    {
        char pattern[] = "/tmp/lumi-ipc-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_base = made ? made : "";
        ::chmod(m_base.c_str(), baseMode);
        const char* old = std::getenv("TMPDIR");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("TMPDIR", m_base.c_str(), 1);
        // The runtime folder would take precedence over TMPDIR.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        m_hadRuntime = runtime != nullptr;
        if (runtime)
            m_runtime = runtime;
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~PrivateSharedFolder()
    {
        RemoveSemaphores();
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
        if (m_hadOld)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        if (m_hadRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    PrivateSharedFolder(const PrivateSharedFolder&) = delete;
    PrivateSharedFolder& operator=(const PrivateSharedFolder&) = delete;

    const std::string& base() const { return m_base; }
    std::string folder() const { return IPCGetSharedMemoryDir(); }

    // Semaphores of this run's prefix (if one was planted) still present (their /dev/shm files).
    int SemaphoreCount() const { return CountOrRemove(false); }
    // Files in the per-user folder.
    int FileCount() const
    {
        int count = 0;
        std::error_code error;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder(), error))
            ++count;
        return count;
    }

    // The names of the files in the per-user folder, one a line with its size, for a message.
    std::string FileNames() const
    {
        std::string names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
            std::error_code sizeError;
            const auto size = entry.file_size(sizeError);
            names += entry.path().filename().string() + " (" + (sizeError ? "?" : std::to_string(size)) + " bytes)\n";
        }
        return names;
    }

private:
    void RemoveSemaphores() const { CountOrRemove(true); }
    int CountOrRemove(bool remove) const
    {
        std::string prefix;
        try {
            prefix = IPCStaleSemaphorePrefix();
        } catch (...) {
            return 0;
        }
        if (prefix.empty())
            return 0;
        prefix = "sem." + prefix + ".";
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                ++count;
                if (remove)
                    ::unlink(entry.path().c_str());
            }
        }
        return count;
    }

    std::string m_base;
    std::string m_old;
    bool m_hadOld = false;
    std::string m_runtime;
    bool m_hadRuntime = false;
};

// A name unique to this process and call, for queues and buffers.
inline std::string UniqueName(const char* stem)
{
    static int counter = 0;
    return std::string(stem) + std::to_string(::getpid()) + "x" + std::to_string(++counter);
}
