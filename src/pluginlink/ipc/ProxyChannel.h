#pragma once
// A protocol queue (ProxyQueue: 10 slots of 768 bytes) and a channel of two of them
// (ProxyChannel: request queue, then response queue, both created or both opened).
// Which side sends on which queue is ProxyBase's business.

#include "pluginlink/ipc/MessageQueue.h"

#include <cstddef>
#include <memory>
#include <string>

class ProxyQueue
{
public:
    static constexpr int32_t kSlotCount = 10;
    static constexpr int32_t kMessageSize = 768;

    // Creates the queue when create is true, otherwise opens it; an opened queue must have the
    // protocol's geometry (InterProcessException otherwise).
    ProxyQueue(const std::string& name, bool create);
    MessageQueue& queue() const { return *m_queue; }

private:
    std::shared_ptr<MessageQueue> m_queue;
};

class ProxyChannel
{
public:
    ProxyChannel(const std::string& requestQueueName, const std::string& responseQueueName, bool create);

    bool tryReceiveRequest(void* buffer, size_t length, size_t& receivedSize);
    bool timedReceiveRequest(void* buffer, size_t length, size_t& receivedSize, int milliseconds);
    bool timedSendRequest(const void* message, size_t length, int milliseconds);
    bool timedReceiveResponse(void* buffer, size_t length, size_t& receivedSize, int milliseconds);
    // Puts a reply into the response queue.
    bool timedSendResponse(const void* message, size_t length, int milliseconds);

    // Whether both queues (and their companions) are intact: false once a peer cut a file short.
    bool intact() const;

    // Moves the duty to remove both queues' files and semaphores (see MessageQueue).
    void setOwnership(bool owner);
    bool isOwner() const { return m_owner; }
    // The process at the other end of the link, for both queues' lock waits (see MessageQueue).
    void setPeerProcess(int pid);
    const std::string& requestQueueName() const { return m_requestName; }
    const std::string& responseQueueName() const { return m_responseName; }
    MessageQueue& requestQueue() const { return m_request->queue(); }
    MessageQueue& responseQueue() const { return m_response->queue(); }

private:
    bool m_owner;
    std::string m_requestName;
    std::string m_responseName;
    std::shared_ptr<ProxyQueue> m_request;
    std::shared_ptr<ProxyQueue> m_response;
};
