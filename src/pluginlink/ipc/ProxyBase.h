#pragma once
// The protocol endpoint both programs build on: two channels (the own one, created by this
// side and named with its process id; the peer's, opened), a table from request selectors to
// handlers, one send lock, and the rules for sending, calling, answering and dispatching.
//
//  - sendMessage: one-way message on the own channel's request queue, waiting up to
//    sendWaitMs for room; failure breaks the endpoint.
//  - trySendMessage: one-way message that never waits for room; dropped when the queue is full.
//  - callRemoteFunction: sends the request and waits for the reply on the own channel's
//    response queue in periods of the given length (keepWaiting: again while the peer runs). The
//    wait blocks in steps of at most kLivenessStepMs and tests after each whether the peer still
//    runs, so a dead peer ends the call within about half a second in every phase. A reply is matched
//    by its selector (one call at a time per endpoint: the send lock); a refusal
//    (msgRequestRefused) naming the call's selector fails it, one naming another selector (the
//    answer to a one-way message the peer did not know) is skipped.
//  - Sends that wait for room in a queue wait in the same steps and end early when the peer is
//    gone.
//  - sendResponse: a reply on the peer channel's response queue.
//  - routeIncomingRequest: calls the handler of the message's selector.
//  - serveIncomingRequest: the same for a request taken from the peer; a selector without
//    handler is logged and answered with msgRequestRefused, and the session goes on.
//  - A shared file of either channel cut short (truncated by somebody) breaks the endpoint: a
//    call waiting for its reply, a send waiting for room and a wait for requests end with an
//    exception instead of waiting out their time.
// Once broken (a failed send, a dead peer or a cut file), every send and call throws without touching the
// queues; nothing clears the flag.
//
// Queue names: "twipcreq" / "twipcrsp" + base name + decimal process id of the creating side.
//
// Threads: sends and calls of one endpoint are serialised by the send lock, so a progress
// message from a render worker waits while another thread's call waits for its reply. Handlers
// run on the thread that receives. The endpoint catches nothing; callers decide.

#include "pluginlink/ipc/IPCTypes.h"
#include "pluginlink/ipc/Messages.h"
#include "pluginlink/ipc/Mutex.h"
#include "pluginlink/ipc/ProxyChannel.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

void TW_WriteToConsoleIPC(const std::string& line);

class ProxyBase
{
public:
    // The longest single block of a wait on the peer: its liveness is tested after each.
    static constexpr int kLivenessStepMs = kIPCLivenessStepMs;

    ProxyBase();
    virtual ~ProxyBase();
    ProxyBase(const ProxyBase&) = delete;
    ProxyBase& operator=(const ProxyBase&) = delete;

    std::string requestQueueName(int processId) const;
    std::string responseQueueName(int processId) const;

    template <class Message>
    void sendMessage(const Message& message)
    {
        sendBytes(&message, sizeof(Message));
    }

    template <class Message>
    void trySendMessage(const Message& message)
    {
        trySendBytes(&message, sizeof(Message));
    }

    template <class Request, class Response>
    std::shared_ptr<Response> callRemoteFunction(const Request& request, int milliseconds, bool keepWaiting)
    {
        unsigned char reply[kMessageSlotBytes] = {};
        callBytes(&request, sizeof(Request), reply, milliseconds, keepWaiting, Response::kSelector);
        auto response = std::make_shared<Response>();
        std::memcpy(static_cast<void*>(response.get()), reply, sizeof(Response));
        return response;
    }

    // Answers the peer's current request; throws std::runtime_error "Unable to send response".
    void sendResponse(const msgBase* message, unsigned long length);
    // Throws std::runtime_error "Unknown selector in handleRequest." for a selector without handler.
    void routeIncomingRequest(msgBase* message);
    // Routes a request taken from the peer; one without handler is logged and refused
    // (msgRequestRefused on the peer channel's response queue) instead of ending the session.
    void serveIncomingRequest(msgBase* message);
    void mapSelectorToFunction(int selector, std::function<void(msgBase*)> handler);

    // This process's id (-1 when it cannot be read).
    int processId() const;
    // Whether the peer still runs (a peer id of 0 always counts as running). The test can be
    // replaced (setLivenessTest), e.g. to add a check of the peer's queue files.
    bool isRemoteProcessRunning();
    void setLivenessTest(std::function<bool(int pid)> test) { m_livenessTest = std::move(test); }

    // The time limits of this endpoint (a copy of ProtocolTimings::Current at construction).
    ProtocolTimings& timings() { return m_timings; }
    bool isBroken() const { return m_broken.load(); }
    // Whether the endpoint broke because a shared file of a channel was found cut short (as
    // against a failed send or a dead peer): the cause to name when the run fails.
    bool brokenByCut() const { return m_cut.load(); }
    int peerProcessId() const { return m_peerPid; }
    const std::string& baseName() const { return m_baseName; }
    const std::shared_ptr<ProxyChannel>& ownChannel() const { return m_ownChannel; }
    const std::shared_ptr<ProxyChannel>& peerChannel() const { return m_peerChannel; }

protected:
    void sendBytes(const void* message, size_t length);
    void trySendBytes(const void* message, size_t length);
    void callBytes(const void* request, size_t length, unsigned char* reply, int milliseconds, bool keepWaiting,
                   int32_t expectedSelector);
    // Sends through send (one queue attempt with a wait in milliseconds) for up to milliseconds
    // in all, in steps of kLivenessStepMs; false when there was no room or the peer is gone.
    bool sendWithinSteps(const std::function<bool(int)>& send, int milliseconds);
    // Whether a file of either channel was cut short (a peer truncated it); breaks the endpoint
    // when so, since every queue operation fails from then on.
    bool linkIsCut();
    // Tells both channels' queue locks which process the peer is (m_peerPid): a lock wait ends
    // once it has ended, whatever pid the lock's word names. Called whenever a channel or the
    // peer changes.
    void watchPeer();

    int m_peerPid = 0;
    std::string m_baseName;
    std::shared_ptr<ProxyChannel> m_ownChannel;
    std::shared_ptr<ProxyChannel> m_peerChannel;
    std::map<int, std::function<void(msgBase*)>> m_selectorTable;
    std::shared_ptr<IMutex> m_sendLock;
    // Read by every thread that sends (render workers convert colours through calls).
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_cut{false};
    ProtocolTimings m_timings;
    std::function<bool(int)> m_livenessTest;
};

// The application's endpoint: opens the plug-in's channel, creates its own, answers pings.
class ClientProxy : public ProxyBase
{
public:
    ClientProxy(const std::string& baseName, int pluginProcessId);
    // Takes one request from the peer channel (waiting up to milliseconds when none is there and
    // milliseconds >= 1) and routes it; true when one was dispatched. Exceptions of the routing
    // and of the handler pass to the caller.
    bool processIncomingRequest(int milliseconds);
    void ProcessPing(msgBase* message);
};
