#pragma once
// The plug-in's end of the link as tests and the test peer need it: creates the plug-in
// channel named with a given process id (its own, or another live one when both ends share a
// test process), opens the application's channel once it exists, serves the application's
// requests. The real plug-in's endpoint is the filter plug-in's own.

#include "pluginlink/ipc/ProxyBase.h"

#include <unistd.h>

class PluginEndpoint : public ProxyBase
{
public:
    PluginEndpoint(const std::string& baseName, int channelPid)
    {
        m_baseName = baseName;
        m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(channelPid), responseQueueName(channelPid), true);
    }

    // Opens the application's channel (named with its process id) and sets it as the peer.
    void attach(int applicationPid)
    {
        m_peerPid = applicationPid;
        m_peerChannel = std::make_shared<ProxyChannel>(requestQueueName(applicationPid), responseQueueName(applicationPid), false);
    }

    // Takes one request of the application (waiting up to milliseconds) and routes it.
    bool serveOne(int milliseconds)
    {
        alignas(8) unsigned char buffer[kMessageSlotBytes] = {};
        size_t size = 0;
        if (!m_peerChannel)
            return false;
        if (!m_peerChannel->tryReceiveRequest(buffer, kMessageSlotBytes, size) &&
            (milliseconds < 1 || !m_peerChannel->timedReceiveRequest(buffer, kMessageSlotBytes, size, milliseconds)))
            return false;
        routeIncomingRequest(reinterpret_cast<msgBase*>(buffer));
        return true;
    }

    void setPeerPid(int pid) { m_peerPid = pid; }
    void giveUpOwnership() { m_ownChannel->setOwnership(false); }
};
