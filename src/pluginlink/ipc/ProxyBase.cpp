#include "pluginlink/ipc/ProxyBase.h"

#include "pluginlink/ipc/ProcessLiveness.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Unlocks the send lock on every way out.
class SendLockHolder
{
public:
    explicit SendLockHolder(IMutex& lock) : m_lock(lock) { m_lock.lock(); }
    ~SendLockHolder() { m_lock.unlock(); }

private:
    IMutex& m_lock;
};

} // namespace

void TW_WriteToConsoleIPC(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

ProxyBase::ProxyBase()
    : m_sendLock(std::make_shared<Mutex>())
    , m_timings(ProtocolTimings::Current())
    , m_livenessTest(IPCProcessIsAlive)
{
}

ProxyBase::~ProxyBase() = default;

std::string ProxyBase::requestQueueName(int processId) const
{
    return "twipcreq" + m_baseName + std::to_string(processId);
}

std::string ProxyBase::responseQueueName(int processId) const
{
    return "twipcrsp" + m_baseName + std::to_string(processId);
}

int ProxyBase::processId() const
{
    const pid_t pid = ::getpid();
    return pid > 0 ? static_cast<int>(pid) : -1;
}

bool ProxyBase::isRemoteProcessRunning()
{
    if (m_peerPid == 0)
        return true;
    return m_livenessTest ? m_livenessTest(m_peerPid) : IPCProcessIsAlive(m_peerPid);
}

void ProxyBase::sendBytes(const void* message, size_t length)
{
    if (m_broken)
        throw std::runtime_error("Coms are broken in sendMessage.");
    SendLockHolder hold(*m_sendLock);
    if (!m_ownChannel || !m_ownChannel->timedSendRequest(message, length, m_timings.sendWaitMs)) {
        m_broken = true;
        TW_WriteToConsoleIPC("Unable to send message on outgoing channel.");
        throw std::runtime_error("Unable to send message on outgoing channel.");
    }
}

void ProxyBase::trySendBytes(const void* message, size_t length)
{
    if (m_broken)
        throw std::runtime_error("Coms are broken");
    SendLockHolder hold(*m_sendLock);
    if (m_ownChannel)
        (void)m_ownChannel->timedSendRequest(message, length, 0);
}

void ProxyBase::callBytes(const void* request, size_t length, unsigned char* reply, int milliseconds, bool keepWaiting,
                          int32_t expectedSelector)
{
    if (m_broken)
        throw std::runtime_error("Coms are broken");
    SendLockHolder hold(*m_sendLock);
    if (!m_ownChannel || !m_ownChannel->timedSendRequest(request, length, m_timings.sendWaitMs)) {
        m_broken = true;
        TW_WriteToConsoleIPC("Unable to post message on outgoing channel.");
        throw std::runtime_error("Unable to post message on outgoing channel.");
    }
    bool received = false;
    for (;;) {
        size_t size = 0;
        if (m_ownChannel->timedReceiveResponse(reply, kMessageSlotBytes, size, milliseconds)) {
            received = true;
            break;
        }
        if (!isRemoteProcessRunning()) {
            m_broken = true;
            TW_WriteToConsoleIPC("The remote process is not running.");
            throw std::runtime_error("The remote process is not running.");
        }
        TW_WriteToConsoleIPC("The remote process is running but is not responding.");
        if (!keepWaiting)
            break;
    }
    int32_t selector = -1;
    std::memcpy(&selector, reply, sizeof selector);
    if (!received || selector != expectedSelector)
        throw std::runtime_error("Unexpected selector received.");
}

void ProxyBase::sendResponse(const msgBase* message, unsigned long length)
{
    if (!m_peerChannel || length > kMessageSlotBytes ||
        !m_peerChannel->timedSendResponse(message, length, m_timings.sendWaitMs))
        throw std::runtime_error("Unable to send response");
}

void ProxyBase::routeIncomingRequest(msgBase* message)
{
    const auto found = m_selectorTable.find(message->selector);
    if (found == m_selectorTable.end())
        throw std::runtime_error("Unknown selector in handleRequest.");
    if (!found->second)
        throw std::bad_function_call();
    found->second(message);
}

void ProxyBase::mapSelectorToFunction(int selector, std::function<void(msgBase*)> handler)
{
    m_selectorTable[selector] = std::move(handler);
}

ClientProxy::ClientProxy(const std::string& baseName, int pluginProcessId)
{
    m_peerPid = pluginProcessId;
    m_baseName = baseName;
    m_peerChannel = std::make_shared<ProxyChannel>(requestQueueName(pluginProcessId), responseQueueName(pluginProcessId), false);
    m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(processId()), responseQueueName(processId()), true);
    mapSelectorToFunction(msgBase::kPing, [this](msgBase* message) { ProcessPing(message); });
}

void ClientProxy::ProcessPing(msgBase*)
{
    msgPingResponse response;
    sendResponse(&response, sizeof response);
}

bool ClientProxy::processIncomingRequest(int milliseconds)
{
    alignas(8) unsigned char buffer[kMessageSlotBytes] = {};
    size_t size = 0;
    if (!m_peerChannel) // released at the end of a run
        return false;
    if (!m_peerChannel->tryReceiveRequest(buffer, kMessageSlotBytes, size)) {
        if (milliseconds < 1 || !m_peerChannel->timedReceiveRequest(buffer, kMessageSlotBytes, size, milliseconds))
            return false;
    }
    routeIncomingRequest(reinterpret_cast<msgBase*>(buffer));
    return true;
}
