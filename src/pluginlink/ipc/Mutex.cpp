#include "pluginlink/ipc/Mutex.h"

#include "pluginlink/ipc/SharedMemoryDir.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>

namespace {

std::string ErrorText(int error)
{
    return std::to_string(error) + " " + std::strerror(error);
}

} // namespace

Mutex::Mutex()
{
    if (pthread_mutex_init(&m_mutex, nullptr) != 0)
        throw std::runtime_error("Cannot create Mutex");
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void Mutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

NamedMutex::NamedMutex(Create_Only, const std::string& name) : m_owner(true)
{
    m_posixName = IPCSemaphoreName(name);
    m_semaphore = sem_open(m_posixName.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (m_semaphore == SEM_FAILED && errno == EEXIST &&
        IPCPrivateFileProblem(IPCSemaphoreFile(m_posixName)).empty()) {
        // Our own leftover (nobody else can make a name with our prefix): replace it.
        sem_unlink(m_posixName.c_str());
        m_semaphore = sem_open(m_posixName.c_str(), O_CREAT | O_EXCL, 0600, 1);
    }
    if (m_semaphore == SEM_FAILED) {
        const int error = errno;
        if (error != EEXIST)
            sem_unlink(m_posixName.c_str());
        throw std::runtime_error("Cannot create mutex " + ErrorText(error));
    }
}

NamedMutex::NamedMutex(Open_Only, const std::string& name)
{
    m_posixName = IPCSemaphoreName(name);
    const std::string problem = IPCPrivateFileProblem(IPCSemaphoreFile(m_posixName));
    if (!problem.empty()) {
        // A missing semaphore reports as the system would; one of another user or with open
        // permissions is refused as not accessible.
        const int error = problem.rfind("missing", 0) == 0 ? ENOENT : EACCES;
        throw std::runtime_error("Cannot open mutex " + ErrorText(error));
    }
    m_semaphore = sem_open(m_posixName.c_str(), 0);
    if (m_semaphore == SEM_FAILED)
        throw std::runtime_error("Cannot open mutex " + ErrorText(errno));
}

NamedMutex::~NamedMutex()
{
    if (m_owner)
        sem_unlink(m_posixName.c_str());
    if (m_semaphore != SEM_FAILED)
        sem_close(m_semaphore);
}

bool NamedMutex::tryLockFor(int milliseconds)
{
    timespec deadline = {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const int64_t nanos = deadline.tv_nsec + static_cast<int64_t>(milliseconds < 0 ? 0 : milliseconds) * 1000000;
    deadline.tv_sec += static_cast<time_t>(nanos / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
    for (;;) {
        if (sem_timedwait(m_semaphore, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void NamedMutex::lock()
{
    if (!tryLockFor(ProtocolTimings::Current().lockTimeoutMs))
        throw std::runtime_error("Cannot lock mutex: timed out");
}

void NamedMutex::unlock()
{
    sem_post(m_semaphore);
}
