#pragma once
// An application-side adapter and a scripted plug-in in one test process: the plug-in's channel
// is named with the test runner's parent (a live process), the adapter's with our own id. The
// plug-in serves the adapter's requests on a thread of its own while a test drives the adapter
// on the GUI thread.

#include "IpcTestSupport.h"
#include "ScriptedPeer.h"

#include "filter/GeneralFilter.h"
#include "filter/RenderPipelineFactory.h"
#include "pluginlink/RemoteHostAdapter.h"
#include "render/LumivaneRenderPipeline.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <atomic>
#include <thread>

inline std::string UniqueDigits()
{
    static int counter = 0;
    return std::to_string(1000 + ::getpid() % 100000) + std::to_string(++counter);
}

class ServerFixture
{
public:
    explicit ServerFixture(PeerOptions options = PeerOptions(), bool withFilter = true)
        : m_base(UniqueDigits())
        , peer(options, m_base, static_cast<int>(::getppid()))
    {
        {
            std::lock_guard<std::mutex> hold(g_logLock);
            g_logLines.clear();
        }
        RemoteHostAdapter::Environment environment;
        environment.showCritical = [this](const QString& text) { criticals.append(text); };
        environment.writeConsole = [this](const QString& text) { consoleLines.append(text); };
        environment.quitEventLoop = [this] { ++quits; };
        environment.exitProcess = [this] { ++exits; };
        environment.pluginAlive = [this](int) { return pluginAlive.load(); };
        environment.outputOnNewLayerSetting = [this] { return newLayerSetting; };
        adapter = std::make_unique<RemoteHostAdapter>(QString::fromStdString(m_base), ::getppid(), environment);
        peer.attach(adapter->processId());
        if (withFilter) {
            m_previous = RenderPipelineFactory::Registered();
            m_hadFilter = true;
            RegisterLumivaneRenderPipelines();
            filter = std::make_unique<GeneralFilter>(adapter.get(), 0);
        }
    }
    ~ServerFixture()
    {
        stopServing();
        filter.reset();
        adapter.reset();
        if (m_hadFilter)
            RenderPipelineFactory::Register(m_previous);
    }

    // The plug-in serves the adapter's requests until stopServing.
    void startServing()
    {
        m_stop = false;
        m_server = std::thread([this] {
            while (!m_stop) {
                try {
                    peer.serveOne(5);
                } catch (const std::exception& error) {
                    Log("peer: %s", error.what());
                }
            }
        });
    }
    void stopServing()
    {
        m_stop = true;
        if (m_server.joinable())
            m_server.join();
    }

    // One poll tick of the adapter.
    void tick() { QMetaObject::invokeMethod(adapter.get(), "processClientMessage", Qt::DirectConnection); }

    // A one-way message of the plug-in, then one tick that serves it.
    template <class Message>
    void deliver(const Message& message)
    {
        peer.sendMessage(message);
        tick();
    }

    // A call of the plug-in answered within one tick of the adapter.
    template <class Request, class Response>
    Response call(const Request& request)
    {
        EXPECT_TRUE(peer.ownChannel()->timedSendRequest(&request, sizeof request, 1000));
        tick();
        unsigned char reply[768] = {};
        size_t size = 0;
        EXPECT_TRUE(peer.ownChannel()->timedReceiveResponse(reply, 768, size, 1000));
        Response response;
        std::memcpy(static_cast<void*>(&response), reply, sizeof response);
        return response;
    }

    void sendImage(int width, int height, int depth, bool mask = false, int id = 1)
    {
        msgSendOneImage image;
        image.imageId = id;
        image.bytesPerChannel = static_cast<uint8_t>(depth / 8);
        image.maskCopyExists = mask;
        image.selectionExists = mask;
        const char16_t name[] = u"Ba\u0308ume.psd";
        std::memcpy(image.documentName, name, sizeof name);
        const int32_t area[4] = {0, width, 0, height};
        std::memcpy(image.layerArea, area, sizeof area);
        std::memcpy(image.documentArea, area, sizeof area);
        std::memcpy(image.selectionBox, area, sizeof area);
        image.channels = 3;
        deliver(image);
    }

    // Requests the plug-in received, in order, that begin with prefix.
    static std::vector<std::string> Logged(const std::string& prefix)
    {
        std::lock_guard<std::mutex> hold(g_logLock);
        std::vector<std::string> lines;
        for (const std::string& line : g_logLines)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Messages the adapter sent on its own channel that the plug-in has not taken, by selector.
    std::vector<int32_t> DrainApplicationMessages()
    {
        std::vector<int32_t> selectors;
        unsigned char slot[768];
        size_t size = 0;
        while (peer.peerChannel()->tryReceiveRequest(slot, 768, size))
            selectors.push_back(reinterpret_cast<msgBase*>(slot)->selector);
        return selectors;
    }

    PrivateSharedFolder folder; // first: everything below lives in it
private:
    std::string m_base;

public:
    ScriptedPeer peer;
    std::unique_ptr<RemoteHostAdapter> adapter;
    std::unique_ptr<GeneralFilter> filter;
    QStringList criticals;
    QStringList consoleLines;
    int quits = 0;
    int exits = 0;
    std::atomic<bool> pluginAlive{true};
    int newLayerSetting = 1;
    const std::string& base() const { return m_base; }

private:
    std::shared_ptr<RenderPipelineFactory> m_previous;
    bool m_hadFilter = false;
    std::thread m_server;
    std::atomic<bool> m_stop{false};
};
