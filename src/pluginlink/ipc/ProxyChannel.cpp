/*
 * Wraps message queues for the protocol. A ProxyQueue either creates a queue of 10 slots of 768
 * bytes or opens one and checks that geometry. A ProxyChannel pairs a request queue with a
 * response queue and forwards sends, receives, ownership and the peer pid to both.
 */
#include "pluginlink/ipc/ProxyChannel.h"

ProxyQueue::ProxyQueue(const std::string& name, bool create)
{
    if (create) {
        m_queue = std::make_shared<MessageQueue>(Create_Only(), name, kSlotCount, kMessageSize);
    } else {
        m_queue = std::make_shared<MessageQueue>(Open_Only(), name);
        // An opened queue whose slot count or message size differs is refused before any message
        // passes.
        if (m_queue->slotCount() != kSlotCount || m_queue->messageSize() != kMessageSize)
            throw InterProcessException("IPC refuses the queue " + name + ": not a protocol queue");
    }
}

// Members initialise in declaration order, so the request queue is made before the response queue.
ProxyChannel::ProxyChannel(const std::string& requestQueueName, const std::string& responseQueueName, bool create)
    : m_owner(create)
    , m_requestName(requestQueueName)
    , m_responseName(responseQueueName)
    , m_request(std::make_shared<ProxyQueue>(requestQueueName, create))
    , m_response(std::make_shared<ProxyQueue>(responseQueueName, create))
{
}

bool ProxyChannel::tryReceiveRequest(void* buffer, size_t length, size_t& receivedSize)
{
    unsigned int priority = 0;
    // The priority received is discarded; sends below always use priority 0.
    return m_request->queue().try_receive(buffer, length, receivedSize, priority);
}

bool ProxyChannel::timedReceiveRequest(void* buffer, size_t length, size_t& receivedSize, int milliseconds)
{
    unsigned int priority = 0;
    return m_request->queue().timed_receive(buffer, length, receivedSize, priority, milliseconds);
}

bool ProxyChannel::timedSendRequest(const void* message, size_t length, int milliseconds)
{
    return m_request->queue().timed_send(message, length, 0, milliseconds);
}

bool ProxyChannel::timedReceiveResponse(void* buffer, size_t length, size_t& receivedSize, int milliseconds)
{
    unsigned int priority = 0;
    return m_response->queue().timed_receive(buffer, length, receivedSize, priority, milliseconds);
}

bool ProxyChannel::timedSendResponse(const void* message, size_t length, int milliseconds)
{
    return m_response->queue().timed_send(message, length, 0, milliseconds);
}

void ProxyChannel::setOwnership(bool owner)
{
    m_owner = owner;
    m_request->queue().setOwnership(owner);
    m_response->queue().setOwnership(owner);
}

void ProxyChannel::setPeerProcess(int pid)
{
    m_request->queue().setPeerProcess(pid);
    m_response->queue().setPeerProcess(pid);
}

// One cut queue makes the whole channel count as cut.
bool ProxyChannel::intact() const
{
    return m_request->queue().intact() && m_response->queue().intact();
}
