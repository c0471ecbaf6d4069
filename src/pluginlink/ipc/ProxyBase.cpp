/*
 * Implements the protocol endpoint. Each send or call takes the shared send lock and pushes bytes
 * into the own channel's request queue through sendWithinSteps. A call then waits on that
 * channel's response queue for a reply whose leading selector matches. Every blocking wait is
 * split into steps, so a cut shared file or a dead peer is noticed between them and sets the
 * broken flag. Requests taken from the peer channel go through the selector table, and unknown
 * ones are refused without blocking.
 */
#include "pluginlink/ipc/ProxyBase.h"

#include "pluginlink/ipc/LinkTrace.h"
#include "pluginlink/ipc/ProcessLiveness.h"

#include <algorithm>
#include <chrono>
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

// Copies the leading four bytes, the selector, so the message needs no particular alignment.
int32_t SelectorOf(const void* message)
{
    int32_t selector = -1;
    std::memcpy(&selector, message, sizeof selector);
    return selector;
}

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

// Base name x and pid 42 give twipcreqx42; the response queue differs only in its prefix.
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
    // An empty test, which setLivenessTest can install, falls back to the /proc check.
    return m_livenessTest ? m_livenessTest(m_peerPid) : IPCProcessIsAlive(m_peerPid);
}

bool ProxyBase::linkIsCut()
{
    const auto own = m_ownChannel;
    const auto peer = m_peerChannel;
    if ((own && !own->intact()) || (peer && !peer->intact())) {
        m_cut = true;
        // The exchange logs only on the first break, so a link already broken by a failed send
        // stays quiet here.
        if (!m_broken.exchange(true))
            TW_WriteToConsoleIPC("A shared file of the link was cut short.");
        return true;
    }
    return false;
}

void ProxyBase::watchPeer()
{
    for (const auto& channel : {m_ownChannel, m_peerChannel}) {
        if (channel)
            channel->setPeerProcess(m_peerPid);
    }
}

bool ProxyBase::sendWithinSteps(const std::function<bool(int)>& send, int milliseconds)
{
    // A negative limit becomes 0. Each step is the time left, capped at kLivenessStepMs, so a 0 ms
    // limit makes one non-blocking attempt and then returns false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int step = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kLivenessStepMs));
        if (send(step))
            return true;
        if (step <= 0 || std::chrono::steady_clock::now() >= deadline || linkIsCut() || !isRemoteProcessRunning())
            return false;
    }
}

void ProxyBase::sendBytes(const void* message, size_t length)
{
    if (m_broken)
        throw std::runtime_error("Coms are broken in sendMessage.");
    SendLockHolder hold(*m_sendLock);
    const auto channel = m_ownChannel;
    if (!channel || !sendWithinSteps([&](int ms) { return channel->timedSendRequest(message, length, ms); },
                                     m_timings.sendWaitMs)) {
        // A send that finds no room within sendWaitMs breaks the endpoint for good; later sends
        // throw at the flag check.
        m_broken = true;
        TW_WriteToConsoleIPC("Unable to send message on outgoing channel.");
        throw std::runtime_error("Unable to send message on outgoing channel.");
    }
    if (LinkTraceOn())
        LinkTrace("send %d", SelectorOf(message));
}

void ProxyBase::trySendBytes(const void* message, size_t length)
{
    if (m_broken)
        throw std::runtime_error("Coms are broken");
    SendLockHolder hold(*m_sendLock);
    // The result is ignored and the endpoint is not marked broken: a full queue just drops the
    // message.
    if (m_ownChannel)
        (void)m_ownChannel->timedSendRequest(message, length, 0);
}

void ProxyBase::callBytes(const void* request, size_t length, unsigned char* reply, int milliseconds, bool keepWaiting,
                          int32_t expectedSelector)
{
    if (m_broken)
        throw std::runtime_error("Coms are broken");
    // The lock stays held through the wait for the reply, so a second call cannot consume this
    // call's answer.
    SendLockHolder hold(*m_sendLock);
    const auto channel = m_ownChannel;
    if (!channel || !sendWithinSteps([&](int ms) { return channel->timedSendRequest(request, length, ms); },
                                     m_timings.sendWaitMs)) {
        m_broken = true;
        TW_WriteToConsoleIPC("Unable to post message on outgoing channel.");
        throw std::runtime_error("Unable to post message on outgoing channel.");
    }
    const int32_t requestSelector = SelectorOf(request);
    if (LinkTraceOn())
        LinkTrace("call %d", requestSelector);
    const auto period = std::chrono::milliseconds(std::max(0, milliseconds));
    auto periodEnd = std::chrono::steady_clock::now() + period;
    bool received = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(periodEnd - std::chrono::steady_clock::now());
        const int step = static_cast<int>(std::clamp<int64_t>(left.count(), 0, kLivenessStepMs));
        size_t size = 0;
        // Every reply is read into the caller's buffer of kMessageSlotBytes; only its selector
        // decides whether it answers this call.
        if (channel->timedReceiveResponse(reply, kMessageSlotBytes, size, step)) {
            msgRequestRefused refusal;
            std::memcpy(static_cast<void*>(&refusal), reply, sizeof refusal);
            if (refusal.selector != msgBase::kRequestRefused) {
                received = true;
                break;
            }
            // A refusal naming this request fails the call without breaking the endpoint.
            if (refusal.value == requestSelector) {
                TW_WriteToConsoleIPC("The remote process refused the request " + std::to_string(requestSelector) + ".");
                throw std::runtime_error("The remote process refused the request.");
            }
            // The refusal of a one-way message sent before: not this call's answer.
            TW_WriteToConsoleIPC("The remote process refused the message " + std::to_string(refusal.value) + ".");
            continue;
        }
        // A cut file fails every queue operation at once: no reply can come.
        if (linkIsCut())
            throw std::runtime_error("A shared file of the link was cut short.");
        // Besides a cut file, only a dead peer marks the endpoint broken here; running out of time
        // does not.
        if (!isRemoteProcessRunning()) {
            m_broken = true;
            TW_WriteToConsoleIPC("The remote process is not running.");
            throw std::runtime_error("The remote process is not running.");
        }
        if (std::chrono::steady_clock::now() < periodEnd)
            continue;
        TW_WriteToConsoleIPC("The remote process is running but is not responding.");
        // Without keepWaiting the loop ends with received false, which the selector check below
        // turns into an exception.
        if (!keepWaiting)
            break;
        // With keepWaiting, a running but silent peer gets a fresh full period: a 2000 ms period
        // restarts as another 2000 ms from now.
        periodEnd = std::chrono::steady_clock::now() + period;
    }
    int32_t selector = -1;
    std::memcpy(&selector, reply, sizeof selector);
    // A reply with another selector throws but leaves the endpoint usable.
    if (!received || selector != expectedSelector)
        throw std::runtime_error("Unexpected selector received.");
    if (LinkTraceOn())
        LinkTrace("reply %d", requestSelector);
}

void ProxyBase::sendResponse(const msgBase* message, unsigned long length)
{
    const auto channel = m_peerChannel;
    // Replies go to the peer channel's response queue without taking the send lock or checking the
    // broken flag. An oversize reply or a missing channel fails at once.
    if (!channel || length > kMessageSlotBytes ||
        !sendWithinSteps([&](int ms) { return channel->timedSendResponse(message, length, ms); },
                         m_timings.sendWaitMs))
        throw std::runtime_error("Unable to send response");
}

void ProxyBase::routeIncomingRequest(msgBase* message)
{
    const auto found = m_selectorTable.find(message->selector);
    if (found == m_selectorTable.end())
        throw std::runtime_error("Unknown selector in handleRequest.");
    // A mapped selector with an empty handler throws std::bad_function_call rather than the
    // unknown-selector error.
    if (!found->second)
        throw std::bad_function_call();
    found->second(message);
}

void ProxyBase::serveIncomingRequest(msgBase* message)
{
    if (m_selectorTable.count(message->selector)) {
        const int32_t selector = message->selector;
        if (LinkTraceOn())
            LinkTrace("serve %d", selector);
        routeIncomingRequest(message);
        if (LinkTraceOn())
            LinkTrace("served %d", selector);
        return;
    }
    TW_WriteToConsoleIPC("Refused a request with the unknown selector " + std::to_string(message->selector) + ".");
    // Never waits for room: a peer that floods the queue with such requests cannot stall us.
    msgRequestRefused refusal;
    // The refusal carries the unknown selector, which a waiting callBytes compares with its own
    // request's selector.
    refusal.value = message->selector;
    if (m_peerChannel)
        (void)m_peerChannel->timedSendResponse(&refusal, sizeof refusal, 0);
}

void ProxyBase::mapSelectorToFunction(int selector, std::function<void(msgBase*)> handler)
{
    m_selectorTable[selector] = std::move(handler);
}

ClientProxy::ClientProxy(const std::string& baseName, int pluginProcessId)
{
    m_peerPid = pluginProcessId;
    m_baseName = baseName;
    // The plug-in's channel is opened before the own one is created, so a missing or foreign peer
    // queue throws before any queue of ours exists.
    m_peerChannel = std::make_shared<ProxyChannel>(requestQueueName(pluginProcessId), responseQueueName(pluginProcessId), false);
    m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(processId()), responseQueueName(processId()), true);
    watchPeer();
    mapSelectorToFunction(msgBase::kPing, [this](msgBase* message) { ProcessPing(message); });
}

void ClientProxy::ProcessPing(msgBase*)
{
    msgPingResponse response;
    sendResponse(&response, sizeof response);
}

bool ClientProxy::processIncomingRequest(int milliseconds)
{
    // Zeroed and 8-aligned so it can be read as a msgBase; its size is one queue slot.
    alignas(8) unsigned char buffer[kMessageSlotBytes] = {};
    size_t size = 0;
    if (!m_peerChannel) // released at the end of a run
        return false;
    // A waiting request is taken first without blocking; only an empty queue leads to the cut
    // check and the timed wait.
    if (!m_peerChannel->tryReceiveRequest(buffer, kMessageSlotBytes, size)) {
        if (linkIsCut())
            throw std::runtime_error("A shared file of the link was cut short.");
        if (milliseconds < 1 || !m_peerChannel->timedReceiveRequest(buffer, kMessageSlotBytes, size, milliseconds))
            return false;
    }
    serveIncomingRequest(reinterpret_cast<msgBase*>(buffer));
    return true;
}
