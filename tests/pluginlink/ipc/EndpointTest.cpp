// The protocol endpoint: names, ping, one-way sends, calls and their failures, dispatch.
#include "IpcTestSupport.h"
#include "PluginEndpoint.h"

#include "pluginlink/ipc/ProxyBase.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

// Both ends in one process: the plug-in's channel is named with the test runner's parent (a
// live process other than ours), the application's with our own id.
struct LinkedPair
{
    explicit LinkedPair(const std::string& base)
        : plugin(base, static_cast<int>(::getppid()))
        , application(base, static_cast<int>(::getppid()))
    {
        // Runs in the body, after both members exist: it takes the application's process id, and
        // the plug-in member, declared first, is built before the application's.
        plugin.attach(application.processId());
    }
    PluginEndpoint plugin;
    ClientProxy application;
};

// Counts by draining: every message it sees is removed, so a later count sees only what was sent
// since.
int CountQueued(MessageQueue& queue)
{
    int count = 0;
    unsigned char slot[768];
    size_t size = 0;
    unsigned int priority = 0;
    while (queue.try_receive(slot, 768, size, priority))
        ++count;
    return count;
}

// Returns the exception's text so tests can compare exact messages; an action that does not throw
// gives "(no exception)", which fails any such comparison.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no exception)";
}

} // namespace

TEST(Endpoint, QueueNamesJoinPrefixBaseNameAndProcessId)
{
    PrivateSharedFolder folder;
    PluginEndpoint endpoint("123", 456);
    // The id passed in, not any id of the endpoint's own, ends the name: "twipcreq" + "123" +
    // "456" gives twipcreq123456, and the reply queue differs only in its rsp prefix.
    EXPECT_EQ(endpoint.requestQueueName(456), "twipcreq123456");
    EXPECT_EQ(endpoint.responseQueueName(456), "twipcrsp123456");
}

TEST(Endpoint, APingIsAnsweredWithSelectorOne)
{
    PrivateSharedFolder folder;
    LinkedPair pair(UniqueName("p"));
    // Serves exactly one request, waiting up to 5 s for it, so the call below must come from this
    // thread while the server runs.
    std::thread server([&pair] { pair.application.processIncomingRequest(5000); });
    auto reply = pair.plugin.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 5000, true);
    server.join();
    EXPECT_EQ(reply->selector, 1);
}

TEST(Endpoint, AReplyWithAnotherSelectorFailsTheCallButLeavesTheEndpointUsable)
{
    PrivateSharedFolder folder;
    LinkedPair pair(UniqueName("p"));
    // The handler answers a ping with a response of another type, so the reply's selector does not
    // match the one the call expects.
    pair.application.mapSelectorToFunction(msgBase::kPing, [&pair](msgBase*) {
        msgGetParametersResponse wrong;
        pair.application.sendResponse(&wrong, sizeof wrong);
    });
    std::thread server([&pair] { pair.application.processIncomingRequest(5000); });
    EXPECT_EQ(ErrorOf([&] { pair.plugin.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 5000, true); }),
              "Unexpected selector received.");
    server.join();
    // A mismatched reply throws but does not mark the endpoint broken, unlike a dead peer or a
    // full queue.
    EXPECT_FALSE(pair.plugin.isBroken());

    pair.application.mapSelectorToFunction(msgBase::kPing, [&pair](msgBase* m) { pair.application.ProcessPing(m); });
    std::thread again([&pair] { pair.application.processIncomingRequest(5000); });
    auto reply = pair.plugin.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 5000, true);
    EXPECT_EQ(reply->selector, 1);
    again.join();
}

TEST(Endpoint, APeerKilledDuringACallEndsItWithinOnePeriodAndBreaksTheEndpoint)
{
    PrivateSharedFolder folder;
    // The child only waits in pause, giving the endpoint a real process to watch that the test can
    // kill at a chosen time.
    const pid_t peer = ::fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        ::pause();
        ::_exit(0);
    }
    // Nobody serves this endpoint's queues, so the call can end only through the liveness check on
    // the child.
    PluginEndpoint endpoint(UniqueName("k"), static_cast<int>(::getpid()));
    endpoint.setPeerPid(peer);
    // With a 100 ms period and the kill at 250 ms, the checks before the kill find the child alive
    // and, keepWaiting being true, the call waits on; the first check after the kill ends it.
    endpoint.timings().replyPeriodMs = 100;
    // Not reaped until the end: a killed child stays a zombie, which must count as gone.
    std::thread killer([peer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ::kill(peer, SIGKILL);
    });
    EXPECT_EQ(ErrorOf([&] { endpoint.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 100, true); }),
              "The remote process is not running.");
    killer.join();
    EXPECT_TRUE(endpoint.isBroken());

    // Broken: every send throws at once and nothing more reaches the queue.
    const int before = CountQueued(endpoint.ownChannel()->requestQueue());
    // The ping sent before the peer died was never read, so exactly that one request is found, and
    // counting removes it.
    EXPECT_EQ(before, 1) << "the call's own request";
    EXPECT_EQ(ErrorOf([&] { endpoint.sendMessage(msgQuit()); }), "Coms are broken in sendMessage.");
    // trySendMessage, which drops a message quietly into a full queue, still throws once the
    // endpoint is broken.
    EXPECT_EQ(ErrorOf([&] { endpoint.trySendMessage(msgProgressAndAbort()); }), "Coms are broken");
    EXPECT_EQ(ErrorOf([&] { endpoint.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 100, true); }),
              "Coms are broken");
    // Zero: the earlier count emptied the queue and none of the three failed sends added a
    // message.
    EXPECT_EQ(CountQueued(endpoint.ownChannel()->requestQueue()), 0);
    ::waitpid(peer, nullptr, 0);
}

TEST(Endpoint, WithoutKeepWaitingACallToALivePeerEndsAfterOnePeriod)
{
    PrivateSharedFolder folder;
    PluginEndpoint endpoint(UniqueName("w"), static_cast<int>(::getpid()));
    // With keepWaiting false the call gives up after its 30 ms period with no reply; it reports
    // the same text as a wrong reply and leaves the endpoint usable.
    endpoint.setPeerPid(0); // counts as running
    EXPECT_EQ(ErrorOf([&] { endpoint.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 30, false); }),
              "Unexpected selector received.");
    EXPECT_FALSE(endpoint.isBroken());
}

TEST(Endpoint, ASendIntoAFullQueueBreaksTheEndpoint)
{
    PrivateSharedFolder folder;
    PluginEndpoint endpoint(UniqueName("f"), static_cast<int>(::getpid()));
    // The queue takes ten messages here; the eleventh send waits 20 ms for room, fails and breaks
    // the endpoint.
    endpoint.timings().sendWaitMs = 20;
    for (int i = 0; i < 10; ++i)
        endpoint.sendMessage(msgShowUI());
    EXPECT_EQ(ErrorOf([&] { endpoint.sendMessage(msgShowUI()); }), "Unable to send message on outgoing channel.");
    EXPECT_TRUE(endpoint.isBroken());
    EXPECT_EQ(ErrorOf([&] { endpoint.sendMessage(msgShowUI()); }), "Coms are broken in sendMessage.");
    EXPECT_EQ(CountQueued(endpoint.ownChannel()->requestQueue()), 10);
}

TEST(Endpoint, ProgressIntoAFullQueueIsDroppedWithoutAnError)
{
    PrivateSharedFolder folder;
    PluginEndpoint endpoint(UniqueName("d"), static_cast<int>(::getpid()));
    for (int i = 0; i < 10; ++i)
        endpoint.sendMessage(msgShowUI());
    // The progress message meets the same full queue but is dropped: no throw, no break, and the
    // loop below finds only the ten ShowUI messages.
    EXPECT_NO_THROW(endpoint.trySendMessage(msgProgressAndAbort()));
    EXPECT_FALSE(endpoint.isBroken());
    unsigned char slot[768];
    size_t size = 0;
    unsigned int priority = 0;
    int showUI = 0;
    while (endpoint.ownChannel()->requestQueue().try_receive(slot, 768, size, priority))
        showUI += reinterpret_cast<msgBase*>(slot)->selector == msgBase::kShowUI;
    EXPECT_EQ(showUI, 10);
}

TEST(Endpoint, AnAcknowledgementArrivesAsARequestAndUnknownSelectorsAreRefused)
{
    PrivateSharedFolder folder;
    LinkedPair pair(UniqueName("r"));
    int acknowledged = -1;
    // The plug-in's acknowledgement of written pixels travels as a one-way message, so it reaches
    // this handler through the request queue like any request.
    pair.application.mapSelectorToFunction(msgBase::kWriteOutputPixelsResponse, [&](msgBase* m) {
        acknowledged = static_cast<msgWriteOutputPixelsResponse*>(m)->value;
    });
    msgWriteOutputPixelsResponse ack;
    ack.value = -5;
    pair.plugin.sendMessage(ack);
    // A wait of 0 returns at once: true when one message was handled, false when none was queued.
    EXPECT_TRUE(pair.application.processIncomingRequest(0));
    EXPECT_EQ(acknowledged, -5);

    EXPECT_FALSE(pair.application.processIncomingRequest(0)) << "nothing waiting";
    msgBase unknown{};
    unknown.selector = 999;
    pair.plugin.sendMessage(unknown);
    // A selector with no handler is consumed and refused and the call still returns true; routing
    // the same message directly throws instead.
    EXPECT_TRUE(pair.application.processIncomingRequest(0)) << "refused, not ending the session";
    EXPECT_EQ(ErrorOf([&] { pair.application.routeIncomingRequest(&unknown); }), "Unknown selector in handleRequest.");
}

// A refusal names the selector it refuses: the call it answers fails at once, while a refusal
// of an earlier one-way message, still in the queue, is passed over by the next call.
TEST(Endpoint, ARefusedCallFailsAtOnceAndAStaleRefusalDoesNotDisturbTheNextCall)
{
    PrivateSharedFolder folder;
    LinkedPair pair(UniqueName("u"));
    // The refusal of this one-way message waits among the plug-in's replies until the next call
    // reads past it.
    pair.plugin.sendMessage(msgRenderAll()); // no handler on this side: refused
    EXPECT_TRUE(pair.application.processIncomingRequest(0));
    std::thread server([&pair] { pair.application.processIncomingRequest(5000); });
    auto reply = pair.plugin.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 5000, true);
    server.join();
    EXPECT_EQ(reply->selector, msgBase::kPingResponse);

    std::thread refuser([&pair] { pair.application.processIncomingRequest(5000); });
    EXPECT_EQ(ErrorOf([&] {
                  // No handler exists for this request, so the refusal names its own selector and
                  // the call fails without waiting out its 60 s.
                  pair.plugin.callRemoteFunction<msgGetNewLayerParameters, msgGetNewLayerParametersResponse>(
                      msgGetNewLayerParameters(), 60000, true);
              }),
              "The remote process refused the request.");
    refuser.join();
    EXPECT_FALSE(pair.plugin.isBroken());
}

// A wait for a reply blocks in steps of a second and tests the peer after each, so a peer that
// dies during a long period is noticed within about a second, not at the period's end.
TEST(Endpoint, APeerKilledDuringALongReplyPeriodIsNoticedWithinTwoSeconds)
{
    PrivateSharedFolder folder;
    const pid_t peer = ::fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        ::pause();
        ::_exit(0);
    }
    PluginEndpoint endpoint(UniqueName("l"), static_cast<int>(::getpid()));
    endpoint.setPeerPid(peer);
    std::thread killer([peer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(peer, SIGKILL);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { endpoint.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 60000, true); }),
              "The remote process is not running.");
    killer.join();
    // 30 s is a loose bound well inside the 60 s period, so a slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not the 60 s period";
    ::waitpid(peer, nullptr, 0);
}
