// scriptedserver: a stand-in for the render server that answers the filter plug-in as a test
// scripts it, for the paths the real server cannot take yet (its editor window) and for
// results it does not give on its own. Started by the plug-in like the real one
// (LUMIVANE_SERVER), with "-server:<base>" and "-clientpid:<pid>".
//
// The script is the environment variable LUMI_SCRIPT: ';'-separated settings
//   ui=ok|cancel        the answer to the window request (7)
//   result=<code>       the result of the render (24), default 0
//   newlayer=1          the parameters report output on a new layer ('NLnl' 1)
//   intn=<n>            the parameters hold 'Intn' = n
//   linger=<ms>         after a detach, how long to wait for the next attach (default 600 s)
//   shrinkout=1         the render sends two output tiles of the default 64 x 48 RGB layer and
//                       cuts its output buffer down to the size word between them; the
//                       plug-in's acknowledgements are logged ("ack <result>") and the render
//                       ends with -1 when one was not 0
//   exit=<selector>     on that message (its exitcount=<n>-th, default the first) the server
//                       ends at once (status 1; exitcode=<n> sets it), without an answer: a
//                       server that dies in that step of the run
//   log=<file>          one line per message received: "got <selector>", and "end"
// It keeps the parameters it was given and hands them back; it renders no pixels.

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/ParameterStream.h"
#include "pluginlink/ipc/ProxyBase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::map<std::string, std::string> Script()
{
    std::map<std::string, std::string> script;
    const char* text = std::getenv("LUMI_SCRIPT");
    std::string s = text ? text : "";
    size_t at = 0;
    while (at <= s.size()) {
        const size_t end = s.find(';', at);
        const std::string item = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t eq = item.find('=');
        if (eq != std::string::npos)
            script[item.substr(0, eq)] = item.substr(eq + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return script;
}

constexpr int32_t Key(const char (&c)[5])
{
    return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                   uint32_t(uint8_t(c[3])));
}

class ScriptedServer : public ClientProxy
{
public:
    ScriptedServer(const std::string& base, int pid, std::map<std::string, std::string> script)
        : ClientProxy(base, pid), m_script(std::move(script))
    {
        if (m_script.count("log"))
            m_log = std::fopen(m_script["log"].c_str(), "a");
        Log("pid " + std::to_string(::getpid()));
        // A ping after a detach is the next run re-attaching.
        mapSelectorToFunction(msgBase::kPing, [this](msgBase* m) {
            Log("got 0");
            detached = false;
            ProcessPing(m);
        });
        mapSelectorToFunction(msgBase::kWriteOutputPixelsResponse, [this](msgBase* m) {
            m_ack = static_cast<msgWriteOutputPixelsResponse*>(m)->value;
            Log("ack " + std::to_string(m_ack));
        });
        for (int s : {2, 3, 4, 7, 8, 9, 10, 12, 14, 22, 23, 25, 27, 28})
            mapSelectorToFunction(s, [this](msgBase* m) { Handle(m); });
        if (m_script.count("newlayer"))
            m_parameters[Key("NLnl")] = int32_t(std::atoi(m_script["newlayer"].c_str()));
        if (m_script.count("intn"))
            m_parameters[Key("Intn")] = int32_t(std::atoi(m_script["intn"].c_str()));
    }
    ~ScriptedServer() override
    {
        Log("end");
        if (m_log)
            std::fclose(m_log);
    }

    bool done = false;
    bool detached = false;
    std::chrono::steady_clock::time_point detachedAt;

    int lingerMs() const
    {
        const auto it = m_script.find("linger");
        return it == m_script.end() ? 600000 : std::atoi(it->second.c_str());
    }

private:
    void Log(const std::string& line)
    {
        if (m_log) {
            std::fprintf(m_log, "%s\n", line.c_str());
            std::fflush(m_log);
        }
    }

    void Handle(msgBase* m)
    {
        Log("got " + std::to_string(m->selector));
        if (m_script.count("exit") && std::atoi(m_script["exit"].c_str()) == m->selector &&
            ++m_exitSeen >= (m_script.count("exitcount") ? std::atoi(m_script["exitcount"].c_str()) : 1)) {
            Log("exit");
            ::_exit(m_script.count("exitcode") ? std::atoi(m_script["exitcode"].c_str()) : 1);
        }
        switch (m->selector) {
        case msgBase::kShowUI:
            if (m_script["ui"] == "cancel")
                sendMessage(msgOnCancel());
            else
                sendMessage(msgOnOK());
            break;
        case msgBase::kSetParameters: {
            const auto& request = *reinterpret_cast<msgSetParameters*>(m);
            if (const auto name = CheckedBufferName(request.bufferName, "SetParams")) {
                IPCMemoryBuffer buffer(false);
                buffer.openExisting(*name);
                const PluginParameterMap given = UnflattenPluginParameters(
                    static_cast<const unsigned char*>(buffer.GetAddress()), static_cast<size_t>(buffer.GetSize()));
                for (const auto& [key, value] : given)
                    m_parameters[key] = value;
            }
            msgSetParametersResponse reply;
            sendResponse(&reply, sizeof reply);
            break;
        }
        case msgBase::kGetParametersSize: {
            msgGetParametersSizeResponse reply;
            reply.value = static_cast<int32_t>(FlattenPluginParameters(m_parameters).size());
            sendResponse(&reply, sizeof reply);
            break;
        }
        case msgBase::kGetParameters: {
            const auto& request = *reinterpret_cast<msgGetParameters*>(m);
            msgGetParametersResponse reply;
            reply.value = -1;
            if (const auto name = CheckedBufferName(request.bufferName, "GetParams")) {
                IPCMemoryBuffer buffer(false);
                buffer.openExisting(*name);
                const auto stream = FlattenPluginParameters(m_parameters);
                if (stream.size() <= static_cast<size_t>(buffer.GetSize())) {
                    std::memcpy(buffer.GetAddress(), stream.data(), stream.size());
                    reply.value = 0;
                }
            }
            sendResponse(&reply, sizeof reply);
            break;
        }
        case msgBase::kGetNewLayerParameters: {
            msgGetNewLayerParametersResponse reply;
            PutBufferName(reply.filterName, "Lumivane 5");
            PutBufferName(reply.filterIdentifier, "Tesselwick Lumivane 5");
            reply.supportIsNot2 = 1;
            reply.supportIs3 = 1;
            reply.supportIs4 = 0;
            const char16_t name[] = u"Lumivane 5 Layer";
            std::memcpy(reply.layerName, name, sizeof name);
            sendResponse(&reply, sizeof reply);
            break;
        }
        case msgBase::kRenderAll: {
            msgFinishedRenderingImage finished;
            finished.imageId = 1;
            finished.result = std::atoi(m_script.count("result") ? m_script["result"].c_str() : "0");
            if (m_script.count("shrinkout") && !ShrinkOutputBetweenTiles())
                finished.result = -1;
            sendMessage(finished);
            break;
        }
        case msgBase::kQuit:
            // A second quit may follow at once (cancel, then finish): take it too.
            done = true;
            break;
        case msgBase::kDetaching:
            peerChannel()->setOwnership(true);
            detached = true;
            detachedAt = std::chrono::steady_clock::now();
            break;
        default:
            break;
        }
    }

    // Two output tiles (rows 0-23, then 24-47) through one buffer that is cut down to its size
    // word after the first; true when both were acknowledged with 0.
    bool ShrinkOutputBetweenTiles()
    {
        const int32_t rowBytes = 64 * 3;
        IPCMemoryBuffer out("OutData", baseName(), rowBytes * 24, true);
        std::memset(out.GetAddress(), 200, static_cast<size_t>(rowBytes) * 24);
        bool allDone = true;
        for (int tile = 0; tile < 2; ++tile) {
            msgWriteOutputPixels message;
            const int32_t rect[4] = {0, 64, 24 * tile, 24 * tile + 24};
            std::memcpy(message.rect, rect, sizeof rect);
            message.rowBytes = rowBytes;
            message.bytesPerSample = 1;
            message.samplesPerPixel = 3;
            message.channels = 3;
            message.reopen = tile == 0 ? 1 : 0;
            PutBufferName(message.bufferName, out.fileName());
            if (tile == 1)
                Log("shrank " + std::to_string(::truncate(out.path().c_str(), 4)));
            m_ack = -999;
            sendMessage(message);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (m_ack == -999 && std::chrono::steady_clock::now() < until)
                processIncomingRequest(10);
            allDone = allDone && m_ack == 0;
        }
        return allDone;
    }

    std::map<std::string, std::string> m_script;
    PluginParameterMap m_parameters;
    int32_t m_ack = -999;
    int m_exitSeen = 0;
    FILE* m_log = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    std::string base;
    int pid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-server:", 0) == 0)
            base = a.substr(8);
        else if (a.rfind("-clientpid:", 0) == 0)
            pid = std::atoi(a.c_str() + 11);
    }
    try {
        ScriptedServer server(base, pid, Script());
        for (;;) {
            server.processIncomingRequest(10);
            if (server.done) {
                // Take what is still queued (a second quit), then end.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (std::chrono::steady_clock::now() < until)
                    server.processIncomingRequest(10);
                break;
            }
            if (server.detached && std::chrono::steady_clock::now() - server.detachedAt >
                                       std::chrono::milliseconds(server.lingerMs()))
                break;
            if (!server.detached && !server.isRemoteProcessRunning()) {
                // What the host sent before it ended (its detach, say) is still taken: a host
                // that leaves at once must not lose its last messages to a busy machine.
                while (server.processIncomingRequest(0)) {
                }
                if (!server.detached)
                    break;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scriptedserver: %s\n", error.what());
        return 1;
    }
    return 0;
}
