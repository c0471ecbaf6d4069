#include "photoshop/filter/ServerProxy.h"

#include "platform/hostapi/PluginServices.h"
#include "platform/hostapi/WaitWindow.h"
#include "pluginlink/ipc/LeftoverFiles.h"
#include "pluginlink/ipc/LinkTrace.h"
#include "pluginlink/ipc/ProcessLiveness.h"
#include "pluginlink/ipc/SharedMemoryDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <set>
#include <spawn.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef LUMI_INSTALLED_SERVER
#define LUMI_INSTALLED_SERVER "/usr/local/bin/lumivane5"
#endif

bool show_dialogs = false;

const char* const ServerProxy::kWaitWindowKey =
    "The Tesselwick plug-in is running in a different window.\nTo return to Photoshop, please go to the Tesselwick "
    "Window\nand press OK or cancel.";

namespace {

constexpr int kServeWaitMs = 250;
constexpr int kDetachSeconds = 600;
constexpr int kWaitContentWidth = 380;
constexpr int kWaitContentHeight = 65;
constexpr int kWaitShownHeight = 90;
constexpr int kWaitTickMs = 1;
// How long the session's end waits for a server that is exiting (killed, say) to be gone.
constexpr int kExitingPeerWaitMs = 2000;
// How long the session's end waits for a server told to quit to remove the link's files.
constexpr int kQuittingPeerWaitMs = 5000;

// The exit status the server's program gives when the part a run needs (the editor window, for
// lack of a display) is missing.
constexpr int kServerExitMissingPart = 3;

// Servers this process started; each is reaped as soon as it has ended.
std::set<int>& SpawnedServers()
{
    static std::set<int> servers;
    return servers;
}

// The wait statuses of the servers reaped last (a few: only the current run's is asked for).
std::map<int, int>& EndedServers()
{
    static std::map<int, int> ended;
    return ended;
}

void Reaped(int pid, int status)
{
    SpawnedServers().erase(pid);
    auto& ended = EndedServers();
    if (ended.size() > 16)
        ended.clear();
    ended[pid] = status;
}

void ReapEndedServers()
{
    auto& servers = SpawnedServers();
    for (auto it = servers.begin(); it != servers.end();) {
        int status = 0;
        const int pid = *it++;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            Reaped(pid, status);
        else if (got < 0 && errno == ECHILD)
            servers.erase(pid);
    }
}

// The server counts as running while it exists and is no zombie; a child of ours that ended is
// reaped on the way.
bool ServerIsAlive(int pid)
{
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
        Reaped(pid, status);
    return IPCProcessIsAlive(pid);
}

// Waits until the server has ended or has removed every file of the session (it does so as soon
// as it takes the quit), for at most milliseconds; whether it has ended.
bool ServerEndsBeforeTheLink(int pid, const std::string& baseName, int ownPid, int milliseconds)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (ServerIsAlive(pid)) {
        if (!IPCSessionFilesRemain(baseName, ownPid, pid)) {
            LinkTrace("quit wait: link ended");
            return false;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            LinkTrace("quit wait: gave up");
            return false;
        }
        ::usleep(5000);
    }
    LinkTrace("quit wait: server ended");
    return true;
}

// The file this code was loaded from: the plug-in's shared object (or a program that links it).
std::string OwnObjectFile()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnObjectFile), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

} // namespace

std::string ServerProxy::RecordedServerProgram(const std::string& pluginFile, std::string& refused)
{
    refused.clear();
    if (pluginFile.empty())
        return {};
    const size_t slash = pluginFile.rfind('/');
    const std::string record =
        (slash == std::string::npos ? std::string(".") : pluginFile.substr(0, slash)) + "/" + kServerRecordName;
    // Read as it is: no link followed, a regular file of the plug-in's own owner.
    const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            refused = record + ": a symbolic link, which is not followed";
        else if (errno != ENOENT)
            refused = record + ": " + std::strerror(errno);
        return {};
    }
    struct stat recordInfo {}, pluginInfo {};
    std::string line;
    if (::fstat(fd, &recordInfo) != 0 || !S_ISREG(recordInfo.st_mode)) {
        refused = record + ": not a regular file";
    } else if (::stat(pluginFile.c_str(), &pluginInfo) != 0 || pluginInfo.st_uid != recordInfo.st_uid) {
        refused = record + ": not owned by the plug-in's owner";
    } else {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            line.assign(buffer, static_cast<size_t>(n));
        const size_t end = line.find('\n');
        if (end != std::string::npos)
            line.resize(end);
        if (line.empty())
            refused = record + ": empty";
    }
    ::close(fd);
    return refused.empty() ? line : std::string();
}

std::string ServerProxy::ServerProgramFor(const std::string& pluginFile, std::string& problem,
                                          std::string* refusedRecord)
{
    const char* fromEnvironment = std::getenv(kServerProgramVariable);
    std::string path;
    std::string refused;
    if (fromEnvironment && *fromEnvironment) {
        path = fromEnvironment;
    } else {
        path = RecordedServerProgram(pluginFile, refused);
        if (!refused.empty())
            LumiPlugin_Log(LOG_WARNING, ("server record ignored: " + refused).c_str());
        if (path.empty())
            path = LUMI_INSTALLED_SERVER;
    }
    if (refusedRecord)
        *refusedRecord = refused;
    struct stat info {};
    if (path.empty() || path[0] != '/')
        problem = "not an absolute path";
    else if (::stat(path.c_str(), &info) != 0)
        problem = "not found";
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (::access(path.c_str(), X_OK) != 0)
        problem = "not executable";
    else
        problem.clear();
    return path;
}

std::string ServerProxy::ServerProgram(std::string& problem, std::string* refusedRecord)
{
    return ServerProgramFor(OwnObjectFile(), problem, refusedRecord);
}

namespace {

// The alert names what stood in the way: the refused record when the program it would have
// named was replaced by an unusable one, else the program.
[[noreturn]] void FailLaunch(const std::string& path, const std::string& problem, const std::string& refusedRecord)
{
    const std::string what = refusedRecord.empty() ? path + ": " + problem : refusedRecord;
    lumi::plugin::DisplayAlert("Error", "Unable to launch server. " + what + ".");
    throw LaunchFailure("Unable to launch server.");
}

} // namespace

std::string ServerProxy::endOfServer()
{
    if (m_peerPid <= 0 || ServerIsAlive(m_peerPid))
        return {};
    const auto ended = EndedServers().find(m_peerPid);
    if (ended != EndedServers().end()) {
        const int status = ended->second;
        if (WIFEXITED(status) && WEXITSTATUS(status) == kServerExitMissingPart)
            return "The render server could not open its window: no display is available to it.";
        if (WIFSIGNALED(status))
            return "The render server ended unexpectedly (signal " + std::to_string(WTERMSIG(status)) + ").";
    }
    // A server that refuses a file of our channel says so on its console and ends: the file is
    // named here as well (as the server found it, before the session's files were removed).
    if (!m_sessionFilesRemoved)
        m_refusedFile = refusedOwnFile();
    if (!m_refusedFile.empty())
        return "The render server refused a shared file of the link: " + m_refusedFile + ".";
    return "The render server ended unexpectedly.";
}

std::string ServerProxy::refusedOwnFile() const
{
    try {
        const std::string folder = IPCGetSharedMemoryDir();
        for (const std::string& queue : {requestQueueName(processId()), responseQueueName(processId())}) {
            for (const char* companion : {"_mutex", "_sentCond", "_receivedCond", ""}) {
                const std::string path = folder + "/" + queue + companion;
                const std::string problem = IPCPrivateFileProblem(path);
                if (!problem.empty() && problem.rfind("missing", 0) != 0)
                    return path + ": " + problem;
            }
        }
    } catch (...) {
        // No usable folder: no file of ours to name.
    }
    return {};
}

bool ServerProxy::linkWasCut() { return brokenByCut() || linkIsCut(); }

// ---- construction ----------------------------------------------------------------------------

std::string ServerProxy::NewBaseName()
{
    uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // No entropy source: the clock and our pid still make concurrent runs differ.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        value = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 2654435761u ^
                static_cast<uint32_t>(::getpid());
    }
    return std::to_string(value & 0x7fffffffu);
}

ServerProxy::ServerProxy()
{
    m_baseName = NewBaseName();
    // The survivor of a dead server removes what the session left in the shared folder (the
    // server's channel and buffers, and ours): nobody else would.
    setLivenessTest([this](int pid) {
        if (ServerIsAlive(pid))
            return true;
        if (!m_sessionFilesRemoved) {
            m_sessionFilesRemoved = true;
            m_refusedFile = refusedOwnFile();
            IPCRemoveSessionLeftovers(m_baseName, processId(), pid);
        }
        return false;
    });
    ReapEndedServers();
}

ServerProxy::~ServerProxy()
{
    // A server killed after its last reply is noticed by no call of ours: when it is gone by the
    // session's end (one that is still exiting is given a moment), its files (and ours) are
    // removed here. A server told to quit is waited for until it has removed the link's files,
    // which it does as soon as it takes the quit (not until its end: uploads may hold that for
    // seconds), for a bounded time, so that one killed (or crashing) before that leaves nothing
    // either: nobody would remove its files once we have ended. Our channel goes before that
    // wait, as it would without it, so that nothing of ours stays when this process is killed
    // meanwhile. A detached channel stays for the server that took it over.
    if (m_peerPid > 0 && !m_detached && !m_sessionFilesRemoved) {
        bool gone = false;
        // A peer that is this very process (a stand-in server in the same program) cannot end
        // while we wait for it.
        if (m_quitting && m_peerPid != static_cast<int>(::getpid())) {
            m_ownChannel.reset();
            m_peerChannel.reset();
            gone = ServerEndsBeforeTheLink(m_peerPid, m_baseName, processId(), kQuittingPeerWaitMs);
        } else {
            gone = !IPCProcessRunsAfterItsExit(m_peerPid, kExitingPeerWaitMs, ServerIsAlive);
        }
        if (gone) {
            m_sessionFilesRemoved = true;
            IPCRemoveSessionLeftovers(m_baseName, processId(), m_peerPid);
        }
    }
    ReapEndedServers();
}

// ---- launching and attaching -------------------------------------------------------------------

void ServerProxy::launchServer()
{
    std::string problem;
    std::string refusedRecord;
    const std::string path = ServerProgram(problem, &refusedRecord);
    char line[4200];
    std::snprintf(line, sizeof line, "using release path for bundle id %s: %s\n", kIPCApplicationId, path.c_str());
    LumiPlugin_Log(LOG_NOTICE, line);
    if (!problem.empty()) {
        LumiPlugin_Log(LOG_ERR, ("server program " + path + ": " + problem).c_str());
        m_ownChannel.reset();
        FailLaunch(path, problem, refusedRecord);
    }
    // The launch flags of a desktop launcher (a new instance; hidden and not activated without
    // dialogs) have no counterpart here: the server decides about its window itself.
    std::snprintf(line, sizeof line, "launch flags 0x%x", show_dialogs ? 0x80000 : 0x180200);
    LumiPlugin_Log(LOG_INFO, line);

    std::string program = path;
    std::string serverArgument = "-server:" + m_baseName;
    std::string pidArgument = "-clientpid:" + std::to_string(processId());
    char* argv[] = {program.data(), serverArgument.data(), pidArgument.data(), nullptr};
    pid_t pid = 0;
    LinkTrace("spawn");
    // The server starts with an empty signal mask and SIGBUS at its default action: a host that
    // blocks or ignores SIGBUS would otherwise hand that on, and a bus error of a cut shared file
    // could no longer be recovered in the server. Every other action stays as the host left it
    // (a host that ignores SIGHUP or SIGPIPE keeps its server through a hangup or a closed pipe).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, bus;
    sigemptyset(&none);
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &bus);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0 || pid <= 0) {
        LumiPlugin_Log(LOG_ERR, ("cannot start " + path + ": " + std::to_string(error)).c_str());
        m_ownChannel.reset();
        FailLaunch(path, std::string("cannot be started (") + std::strerror(error) + ")", std::string());
    }
    SpawnedServers().insert(pid);
    m_peerPid = pid;
    watchPeer();
}

void ServerProxy::ping()
{
    callRemoteFunction<msgPing, msgPingResponse>(msgPing(), m_timings.replyPeriodMs, true);
}

void ServerProxy::openPeerChannel()
{
    m_peerChannel = std::make_shared<ProxyChannel>(requestQueueName(m_peerPid), responseQueueName(m_peerPid), false);
    watchPeer();
}

void ServerProxy::connect()
{
    m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(processId()), responseQueueName(processId()), true);
    launchServer();
    ping();
    openPeerChannel();
    m_connected = true;
}

bool ServerProxy::attach(const std::string& baseName, int serverPid)
{
    m_baseName = baseName;
    m_peerPid = serverPid;
    m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(processId()), responseQueueName(processId()), false);
    watchPeer();
    ping();
    openPeerChannel();
    m_connected = true;
    return true;
}

void ServerProxy::detach()
{
    if (m_ownChannel)
        m_ownChannel->setOwnership(false);
    m_detached = true;
    msgDetaching message;
    message.value = kDetachSeconds;
    sendMessage(message);
}

void ServerProxy::disconnect()
{
    m_quitting = true;
    sendMessage(msgQuit());
}

void ServerProxy::BringServerToFront() { sendMessage(msgBringToFront()); }

// ---- serving -----------------------------------------------------------------------------------

bool ServerProxy::CheckAndServeOneCallback()
{
    if (!m_peerChannel)
        return false;
    std::vector<unsigned char> buffer(kMessageSlotBytes + 8);
    size_t size = 0;
    if (!m_peerChannel->timedReceiveRequest(buffer.data(), kMessageSlotBytes, size, kServeWaitMs)) {
        // A cut file fails every receive at once: no request can come.
        if (linkIsCut())
            throw std::runtime_error("A shared file of the link was cut short.");
        return false;
    }
    serveIncomingRequest(reinterpret_cast<msgBase*>(buffer.data()));
    return true;
}

void ServerProxy::serveCallbacksUntilDone()
{
    BeginActivity();
    auto last = std::chrono::steady_clock::now();
    m_serving = true;
    try {
        for (;;) {
            const bool served = CheckAndServeOneCallback();
            const auto now = std::chrono::steady_clock::now();
            if (served) {
                last = now;
            } else if (now - last >= std::chrono::milliseconds(kLivenessStepMs)) {
                last = now;
                if (!isRemoteProcessRunning())
                    break;
            }
            if (!m_serving) {
                EndActivity();
                return;
            }
        }
    } catch (...) {
        EndActivity();
        throw;
    }
    EndActivity();
    throw std::runtime_error("The remote process is not running.");
}

// The wait window's state: one window at a time per process.
struct WaitWindowState {
    bool open = false;
    ServerProxy* theServer = nullptr;
    bool remoteCrash = false;
    bool attentionRequested = true;
    std::chrono::steady_clock::time_point lastTimeChecked;
    int wasKeyOnce = 0;
    std::exception_ptr failure;

    static WaitWindowState& Get()
    {
        static WaitWindowState state;
        return state;
    }

    // A failure inside a tick or a window event ends the modal loop; it is reported when the
    // loop has returned.
    template <class Step>
    static void Guarded(Step step)
    {
        WaitWindowState& s = Get();
        try {
            step(s);
        } catch (...) {
            if (!s.failure)
                s.failure = std::current_exception();
            if (s.theServer)
                s.theServer->CloseWindow();
        }
    }

    static void Opened(void*)
    {
        const LumiWaitWindowService* service = LumiPlugin_WaitWindowService();
        // A single point until the user has left the window once and comes back.
        if (service->setFrame)
            service->setFrame(service->context, 0, 0, 1, 1, 0);
    }

    static void Tick(void*)
    {
        Guarded([](WaitWindowState& s) {
            if (!s.theServer || !s.open)
                return;
            s.attentionRequested = false;
            const bool served = s.theServer->CheckAndServeOneCallback();
            const auto now = std::chrono::steady_clock::now();
            const auto second = std::chrono::milliseconds(ProxyBase::kLivenessStepMs);
            if (served) {
                s.lastTimeChecked = now;
                // A burst of requests is served in one tick until a second passes without one
                // (or a handler closed the window).
                while (s.open && std::chrono::steady_clock::now() - s.lastTimeChecked < second) {
                    if (s.theServer->CheckAndServeOneCallback())
                        s.lastTimeChecked = std::chrono::steady_clock::now();
                }
            } else if (now - s.lastTimeChecked >= second) {
                s.lastTimeChecked = now;
                if (!s.theServer->isRemoteProcessRunning()) {
                    s.remoteCrash = true;
                    s.theServer->CloseWindow();
                }
            }
        });
    }

    static void BecameMain(void*)
    {
        Guarded([](WaitWindowState& s) {
            const LumiWaitWindowService* service = LumiPlugin_WaitWindowService();
            if (s.wasKeyOnce && service->getFrame && service->setFrame) {
                int x = 0, y = 0, w = 0, h = 0;
                service->getFrame(service->context, &x, &y, &w, &h);
                service->setFrame(service->context, x, y, kWaitContentWidth, kWaitShownHeight, 1);
            }
            if (s.theServer)
                s.theServer->BringServerToFront();
        });
    }

    static void ResignedMain(void*) { Get().wasKeyOnce = 1; }
};

void ServerProxy::ShowWindowAndServeCallbacks(long)
{
    BeginActivity();
    WaitWindowState& s = WaitWindowState::Get();
    s.theServer = this;
    s.remoteCrash = false;
    s.attentionRequested = true;
    s.wasKeyOnce = 0;
    s.failure = nullptr;
    const char* text = LumiPlugin_LocalizedText("LumivaneFilter", kWaitWindowKey, nullptr);
    const std::string shown = text ? text : kWaitWindowKey;
    const LumiWaitWindowEvents events = {nullptr, WaitWindowState::Opened, WaitWindowState::Tick,
                                         WaitWindowState::BecameMain, WaitWindowState::ResignedMain};
    const LumiWaitWindowService* service = LumiPlugin_WaitWindowService();
    s.open = true;
    service->runModal(service->context, shown.c_str(), kWaitContentWidth, kWaitContentHeight, kWaitTickMs, &events);
    s.open = false;
    s.theServer = nullptr;
    EndActivity();
    if (s.failure) {
        std::exception_ptr failure = s.failure;
        s.failure = nullptr;
        std::rethrow_exception(failure);
    }
    if (s.remoteCrash)
        throw std::runtime_error("The remote process is not running.");
}

void ServerProxy::CloseWindow()
{
    WaitWindowState& s = WaitWindowState::Get();
    if (!s.open)
        return;
    const LumiWaitWindowService* service = LumiPlugin_WaitWindowService();
    if (service->endModal)
        service->endModal(service->context);
    s.open = false;
}

void ServerProxy::HideWindow()
{
    const LumiWaitWindowService* service = LumiPlugin_WaitWindowService();
    if (WaitWindowState::Get().open && service->orderOut)
        service->orderOut(service->context);
}

void ServerProxy::ShowWindow()
{
    const LumiWaitWindowService* service = LumiPlugin_WaitWindowService();
    if (WaitWindowState::Get().open && service->orderFront)
        service->orderFront(service->context);
}

void BeginActivity() {}
void EndActivity() {}
