#pragma once
// Helpers for the run object's tests:
//  - LinkedGlobals: a run object linked to a scripted server (FakeServer) in the same test
//    process. Both ends cannot name their channels with one process id, so the plug-in's
//    channel is named with the test runner's parent (a live process), the server's with ours;
//  - FakeServer: a ClientProxy the test drives by hand: it sends the application's messages
//    and reads what the plug-in sent;
//  - ServerEnvironment: points LUMIVANE_SERVER at a program for the test's lifetime.

#include "IpcTestSupport.h"

#include "photoshop/filter/FilterGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

class LinkedGlobals : public FilterGlobals
{
public:
    LinkedGlobals()
    {
        const int channelPid = static_cast<int>(::getppid());
        m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(channelPid), responseQueueName(channelPid), true);
    }
    // Opens the fake server's channel (named with our own process id).
    void linkToServer()
    {
        m_peerPid = processId();
        m_peerChannel = std::make_shared<ProxyChannel>(requestQueueName(m_peerPid), responseQueueName(m_peerPid), false);
        markConnected();
    }
};

class FakeServer : public ClientProxy
{
public:
    explicit FakeServer(LinkedGlobals& globals) : ClientProxy(globals.baseName(), static_cast<int>(::getppid()))
    {
        globals.linkToServer();
    }
    // The selectors the plug-in sent on its channel that nobody has taken yet, in order.
    std::vector<int32_t> Drain(std::vector<std::vector<unsigned char>>* messages = nullptr)
    {
        std::vector<int32_t> selectors;
        unsigned char slot[kMessageSlotBytes];
        size_t size = 0;
        while (m_peerChannel->tryReceiveRequest(slot, sizeof slot, size)) {
            selectors.push_back(reinterpret_cast<msgBase*>(slot)->selector);
            if (messages)
                messages->emplace_back(slot, slot + sizeof slot);
        }
        return selectors;
    }
    // The plug-in's reply to a request of ours, as raw bytes (empty when none came).
    std::vector<unsigned char> Reply(int milliseconds = 1000)
    {
        unsigned char slot[kMessageSlotBytes];
        size_t size = 0;
        if (!m_ownChannel->timedReceiveResponse(slot, sizeof slot, size, milliseconds))
            return {};
        return std::vector<unsigned char>(slot, slot + sizeof slot);
    }
};

class ServerEnvironment
{
public:
    explicit ServerEnvironment(const std::string& program)
    {
        if (const char* old = std::getenv(kServerProgramVariable))
            m_old = old;
        ::setenv(kServerProgramVariable, program.c_str(), 1);
    }
    ~ServerEnvironment()
    {
        if (m_old)
            ::setenv(kServerProgramVariable, m_old->c_str(), 1);
        else
            ::unsetenv(kServerProgramVariable);
    }

private:
    std::optional<std::string> m_old;
};
