// ipcpeer: a Qt-free stand-in for the filter plug-in's side of the link, for tests and benches.
//
// It creates the plug-in channel, starts the application as its render server (posix_spawn
// with "-server:<name>" and "-clientpid:<own pid>"), pings it, opens its channel, sends the
// environment (2), one image (3) from an in-memory pattern (PeerImage.h) and the stored
// parameters (10), then asks for the window (7) or the final render (23), and serves the
// application's requests (16, 18, 20, 24, 31, 32, 34, 36, 5, 6) until the run ends, after
// which it sends the quit (25), detaches (27) or vanishes as told.
//
// Options:
//   --server <path>        the program to start (required)
//   --name <digits>        channel base name (default: derived from the process id)
//   --width W --height H   layer size (default 640 x 480); --depth 8|16 (default 8)
//   --mask none|soft       selection mask (default none: "no mask data")
//   --params <file>        parameter record stream to send with 10 (default: none sent)
//   --show-ui | --render-all
//   --end quit|detach:<s>|vanish|wait   after the render's 24 (or --run-ms), default quit
//   --run-ms N             with --show-ui: serve this long, then end (default 3000)
//   --tile-result K:CODE   answer the K-th (1-based) 16 with CODE
//   --ack-result CODE      acknowledge output tiles with CODE; --no-ack: never acknowledge
//   --ack-from K           the output tiles before the K-th (1-based) are acknowledged with 0
//   --color-space N --channels N   the image's colour space and channel count (default 0, 3)
//   --layer-area l,t,r,b   the layer, document and selection rectangles message 3 gives (default
//                          the layer's size from the origin); the pixels served keep --width/--height
//   --truncate In|OutData  shrink the input buffer to its size word after the first tile through it,
//                          or the application's first output buffer before the render
//   --params-bytes N       send 10 with a buffer of N bytes holding one text record
//   --params-length L      that record's length word (default N - 9, the rest of the buffer)
//   --link-params symlink|hardlink --link-target <file>
//                          send 10 and 12 naming a link to the file ("set-params <reply>",
//                          "get-params <reply>" on standard output)
//   --output <file>        write the collected output (int32 w, h, bytes per sample, samples;
//                          then rows of w × samples samples)
//   --log <file>           one line per request served, and the lines below
// Standard output: "server <pid>" once started, "ready" once the image and parameters went,
// "finished <result>" on 24, "end" when done. Exit status 0, or 1 on a failure of the link.

#include "ScriptedPeer.h"

#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/MessageChecks.h"
#include "pluginlink/ipc/SharedMemoryDir.h"

#include <chrono>
#include <cstdarg>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

pid_t StartServer(const PeerOptions& options, const std::string& base)
{
    const std::string serverArgument = "-server:" + base;
    const std::string pidArgument = "-clientpid:" + std::to_string(::getpid());
    std::vector<char*> argv = {const_cast<char*>(options.server.c_str()), const_cast<char*>(serverArgument.c_str()),
                               const_cast<char*>(pidArgument.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.serverLog.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.serverLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    const int error = posix_spawn(&pid, options.server.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

PeerOptions Parse(int argc, char** argv)
{
    PeerOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--server") o.server = next();
        else if (a == "--name") o.name = next();
        else if (a == "--width") o.width = std::atoi(next().c_str());
        else if (a == "--height") o.height = std::atoi(next().c_str());
        else if (a == "--depth") o.depth = std::atoi(next().c_str());
        else if (a == "--mask") o.softMask = next() == "soft";
        else if (a == "--params") o.params = next();
        else if (a == "--show-ui") o.showUI = true;
        else if (a == "--until-drawn") o.untilDrawn = true;
        else if (a == "--render-all") o.renderAll = true;
        else if (a == "--end") o.end = next();
        else if (a == "--run-ms") o.runMs = std::atoi(next().c_str());
        else if (a == "--tile-result") {
            const std::string v = next();
            o.tileIndex = std::atoi(v.c_str());
            o.tileCode = std::atoi(v.substr(v.find(':') + 1).c_str());
        } else if (a == "--ack-result") o.ackResult = std::atoi(next().c_str());
        else if (a == "--ack-from") o.ackFrom = std::atoi(next().c_str());
        else if (a == "--no-ack") o.noAck = true;
        else if (a == "--output") o.output = next();
        else if (a == "--log") o.log = next();
        else if (a == "--server-log") o.serverLog = next();
        else if (a == "--color-space") o.colorSpace = std::atoi(next().c_str());
        else if (a == "--channels") o.channels = std::atoi(next().c_str());
        else if (a == "--layer-area") {
            int l = 0, t = 0, r = 0, b = 0;
            o.layerAreaGiven = std::sscanf(next().c_str(), "%d,%d,%d,%d", &l, &t, &r, &b) == 4;
            const int32_t area[4] = {l, r, t, b};
            std::memcpy(o.layerArea, area, sizeof area);
        }
        else if (a == "--truncate") o.truncate = next();
        else if (a == "--params-bytes") o.paramsBytes = std::atoll(next().c_str());
        else if (a == "--params-length") o.paramsLength = std::atoll(next().c_str());
        else if (a == "--link-params") o.linkParams = next();
        else if (a == "--link-target") o.linkTarget = next();
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const PeerOptions options = Parse(argc, argv);
    if (options.server.empty() || (options.depth != 8 && options.depth != 16)) {
        std::fprintf(stderr, "ipcpeer: --server <program> needed; --depth 8 or 16\n");
        return 2;
    }
    if (!options.log.empty())
        g_log = std::fopen(options.log.c_str(), "w");
    const std::string base = options.name.empty() ? std::to_string(100000 + ::getpid() % 900000) : options.name;
    pid_t server = -1;
    int status = 0;
    int serverStatus = 0;
    bool serverReaped = false;
    try {
        ScriptedPeer peer(options, base, static_cast<int>(::getpid()));
        server = StartServer(options, base);
        if (server <= 0)
            throw std::runtime_error("cannot start the server");
        Say("server " + std::to_string(server));
        peer.setPeerPid(server);
        peer.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 1000, true);
        peer.attach(server);

        msgSendEnvironment environment;
        environment.background[0] = environment.background[1] = environment.background[2] = 255;
        environment.background[3] = 255;
        environment.foreground[3] = 255;
        peer.sendMessage(environment);

        msgSendOneImage image;
        image.imageId = 1;
        image.bytesPerChannel = static_cast<uint8_t>(options.depth / 8);
        image.maskCopyExists = options.softMask;
        image.selectionExists = options.softMask;
        const char16_t name[] = u"peer image";
        std::memcpy(image.documentName, name, sizeof name);
        int32_t area[4] = {0, options.width, 0, options.height};
        if (options.layerAreaGiven)
            std::memcpy(area, options.layerArea, sizeof area);
        std::memcpy(image.layerArea, area, sizeof area);
        std::memcpy(image.documentArea, area, sizeof area);
        // Without a selection the host filters the whole layer: that is the selection's box.
        std::memcpy(image.selectionBox, area, sizeof area);
        image.colorSpace = static_cast<uint8_t>(options.colorSpace);
        image.channels = static_cast<uint8_t>(options.channels);
        peer.sendMessage(image);

        if (!options.params.empty()) {
            std::ifstream in(options.params, std::ios::binary);
            const std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            IPCMemoryBuffer buffer("SetParams", std::to_string(::getpid()), static_cast<int32_t>(stream.size()), true);
            if (!stream.empty())
                std::memcpy(buffer.GetAddress(), stream.data(), stream.size());
            msgSetParameters request;
            PutBufferName(request.bufferName, buffer.fileName());
            peer.callRemoteFunction<msgSetParameters, msgSetParametersResponse>(request, 60000, true);
        }
        if (options.paramsBytes > 0) {
            // One text record filling the buffer: only its header and closing zero are written.
            IPCMemoryBuffer buffer("SetParams", std::to_string(::getpid()), static_cast<int32_t>(options.paramsBytes),
                                   true);
            auto* bytes = static_cast<unsigned char*>(buffer.GetAddress());
            const uint32_t length =
                static_cast<uint32_t>(options.paramsLength >= 0 ? options.paramsLength : options.paramsBytes - 9);
            const unsigned char header[9] = {'a', 'n', 'E', 'S', static_cast<unsigned char>(length),
                                             static_cast<unsigned char>(length >> 8),
                                             static_cast<unsigned char>(length >> 16),
                                             static_cast<unsigned char>(length >> 24), 0};
            std::memcpy(bytes, header, sizeof header);
            std::memset(bytes + 9, 'x', std::min<size_t>(4096, static_cast<size_t>(options.paramsBytes - 10)));
            msgSetParameters request;
            PutBufferName(request.bufferName, buffer.fileName());
            const auto reply = peer.callRemoteFunction<msgSetParameters, msgSetParametersResponse>(request, 60000, true);
            Say("set-params " + std::to_string(reply->value));
        }
        if (!options.linkParams.empty()) {
            // Names in the shared folder that lead to another file of the user's.
            const std::string folder = IPCGetSharedMemoryDir();
            auto linkAs = [&](const std::string& name) {
                const std::string path = folder + "/" + name;
                const int made = options.linkParams == "symlink" ? ::symlink(options.linkTarget.c_str(), path.c_str())
                                                                 : ::link(options.linkTarget.c_str(), path.c_str());
                if (made != 0)
                    throw std::runtime_error("cannot make the link " + path);
                return path;
            };
            const std::string setPath = linkAs("SetParams" + std::to_string(::getpid()) + "L");
            msgSetParameters set;
            PutBufferName(set.bufferName, "SetParams" + std::to_string(::getpid()) + "L");
            Say("set-params " + std::to_string(
                                    peer.callRemoteFunction<msgSetParameters, msgSetParametersResponse>(set, 60000, true)
                                        ->value));
            ::unlink(setPath.c_str());
            peer.callRemoteFunction<msgGetParametersSize, msgGetParametersSizeResponse>(msgGetParametersSize(), 60000,
                                                                                       true);
            const std::string getPath = linkAs("GetParams" + std::to_string(::getpid()) + "L");
            msgGetParameters get;
            PutBufferName(get.bufferName, "GetParams" + std::to_string(::getpid()) + "L");
            Say("get-params " + std::to_string(
                                    peer.callRemoteFunction<msgGetParameters, msgGetParametersResponse>(get, 60000, true)
                                        ->value));
            ::unlink(getPath.c_str());
        }
        Say("ready");

        if (options.showUI) {
            peer.sendMessage(msgShowUI());
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.runMs);
            while (std::chrono::steady_clock::now() < until && !peer.closed
                   && !(options.untilDrawn && peer.colorCorrections > 0))
                peer.serveOne(20);
            if (options.untilDrawn)
                Say("drawn " + std::to_string(peer.colorCorrections > 0 ? 1 : 0));
        } else if (options.renderAll) {
            if (options.truncate == "OutData") {
                // The application's first output buffer, cut down to its size word.
                const std::string name = "OutData" + base + "0";
                Log("shrank %s to 4 bytes: %d", name.c_str(),
                    ::truncate((IPCGetSharedMemoryDir() + "/" + name).c_str(), 4));
            }
            peer.sendMessage(msgRenderAll());
            while (!peer.finished) {
                if (!peer.serveOne(1000) && !peer.isRemoteProcessRunning())
                    throw std::runtime_error("the server ended during the render");
            }
            Say("finished " + std::to_string(peer.result.load()));
            Log("progress %d", peer.progressMessages.load());
        }
        if (!options.output.empty())
            peer.writeOutput(options.output);

        if (options.end == "quit") {
            peer.sendMessage(msgQuit());
            // A shown window may still ask for display colours while it closes: answer until the
            // server has ended.
            pid_t ended = 0;
            while ((ended = ::waitpid(server, &serverStatus, WNOHANG)) == 0)
                peer.serveOne(20);
            serverReaped = ended == server;
        } else if (options.end.rfind("detach:", 0) == 0) {
            peer.giveUpOwnership();
            msgDetaching detach;
            detach.value = std::atoi(options.end.c_str() + 7);
            peer.sendMessage(detach);
        } else if (options.end == "vanish") {
            Say("end");
            ::_exit(0); // leaves everything as a crashed plug-in would
        } else if (options.end == "wait") {
            for (;;)
                ::pause();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ipcpeer: %s\n", error.what());
        status = 1;
    }
    // The server is reaped when it ends after a quit; a detached one is left running.
    if (server > 0 && options.end == "quit") {
        if (serverReaped || ::waitpid(server, &serverStatus, 0) == server)
            Say("server-exit " + std::to_string(WIFEXITED(serverStatus) ? WEXITSTATUS(serverStatus) : 128 + WTERMSIG(serverStatus)));
    }
    Say("end");
    return status;
}
