#pragma once
// The filter plug-in's end of the link to the render server (the application started as
// "lumivane5 -server:<base> -clientpid:<host pid>").
//
//  - connect: creates the plug-in channel (owned: its files go with this object), starts a new
//    server, waits for its answer to a ping, opens the server's channel;
//  - attach: adopts a server an earlier run of this host process left waiting (its base name
//    and pid), opens the plug-in channel it took over, pings it, opens its channel;
//  - detach: hands the plug-in channel's files over to the server and tells it to wait 600 s
//    for the next attach; disconnect: tells it to quit (the session's end then waits up to 5 s for
//    it to remove the link's files, which it does as it takes the quit, or to be gone, and then
//    removes whatever of the session it left, killed during its quit too);
//  - serving: CheckAndServeOneCallback (one request, waiting up to 250 ms),
//    serveCallbacksUntilDone (a plain loop while the server renders) and
//    ShowWindowAndServeCallbacks (the host's modal wait window while the editor window is
//    open). Both loops end when a handler clears the serving flag (or closes the window); both
//    throw "The remote process is not running." when, after a silent second, the server is
//    found gone. Waits block on the queue (no polling), so an idle wait costs no processor
//    time. A request with an unknown selector is refused and logged; serving goes on.
//  - a server found gone: the session's files (its channel and buffers, and ours) are removed.
//
// The server's program, the first of: $LUMIVANE_SERVER when set (tests and runs from the build
// tree); the program named by the record beside the plug-in's shared object ("LumivaneFilter.server",
// written by the installation that put the plug-in there: the program's absolute path and a line
// feed; read only when it is a regular file, no link, owned by the plug-in file's owner); the
// configured prefix's program. It must be an absolute path to a regular executable file; when it
// is not, or cannot be started, the plug-in's "Error" alert says so (naming the record when it
// was refused and the configured program is unusable) and the run ends with "Unable to launch
// server." (a LaunchFailure: its alert was shown). It is started with posix_spawn and an argument vector, never a shell, with an empty
// signal mask and SIGBUS at its default action; every other action is the host's (an ignored
// SIGHUP or SIGPIPE stays ignored). The server is this process's
// child (also after a re-attach within the same host process): every liveness test reaps it
// (waitpid with WNOHANG), so a server that ended never lingers as a zombie.
//
// Host's main thread only; the wait window is one at a time per process.
//
// A server that ended is reaped with its exit status kept: endOfServer() then tells the user why
// the run failed ("The render server ended unexpectedly.", that it could not open its window, or
// the file of our channel it refused, named with why),
// unless linkWasCut(): a cut file, not the server's end, was the cause then.

#include "pluginlink/ipc/ProxyBase.h"

#include <exception>
#include <stdexcept>
#include <string>

// The filter shows its user interface in this run (set by the start step); only logged with
// the launch.
extern bool show_dialogs;

// The end of a launch that failed: its alert has been shown.
class LaunchFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The environment variable that names the server program.
inline constexpr const char* kServerProgramVariable = "LUMIVANE_SERVER";
// The record beside the plug-in that names its installation's program.
inline constexpr const char* kServerRecordName = "LumivaneFilter.server";

class ServerProxy : public ProxyBase
{
public:
    ServerProxy();
    ~ServerProxy() override;

    void connect();
    void launchServer();
    bool attach(const std::string& baseName, int serverPid);
    void detach();
    void disconnect();
    void BringServerToFront();

    bool CheckAndServeOneCallback();
    virtual void serveCallbacksUntilDone();
    virtual void ShowWindowAndServeCallbacks(long hostWindowId);
    virtual void CloseWindow();
    virtual void HideWindow();
    virtual void ShowWindow();
    virtual void ProcessHostEvents() {}

    // The server program to start, or why there is none usable (problem empty when it is);
    // refusedRecord, when given, receives why the record beside the plug-in was not used (empty
    // when it was, or there is none).
    static std::string ServerProgram(std::string& problem, std::string* refusedRecord = nullptr);
    // The same for a plug-in loaded from pluginFile.
    static std::string ServerProgramFor(const std::string& pluginFile, std::string& problem,
                                        std::string* refusedRecord = nullptr);
    // The program the record beside pluginFile names; empty when there is none or it is not to
    // be trusted (refused then says why).
    static std::string RecordedServerProgram(const std::string& pluginFile, std::string& refused);
    // A fresh base name: the decimal text of a non-negative random int (getrandom; the host's
    // process-wide rand() is left alone).
    static std::string NewBaseName();

    // The wait window's text (localised from the table beside the shared object).
    static const char* const kWaitWindowKey;

    // Why the server is gone, for the user, once it is found gone: how it ended (its window
    // could not open, a signal, another end); empty while it runs or before one was started.
    std::string endOfServer();
    // Whether a shared file of the link was found cut short, then or now: a server that meets a
    // cut file ends its session, so its end is not the cause to name.
    bool linkWasCut();

    bool isServing() const { return m_serving; }
    bool isConnected() const { return m_connected; }
    bool isDetached() const { return m_detached; }
    bool isQuitting() const { return m_quitting; }

protected:
    void setServing(bool serving) { m_serving = serving; }
    void markConnected() { m_connected = true; }
    void markQuitting() { m_quitting = true; }

private:
    friend struct WaitWindowState;
    void openPeerChannel();
    void ping();

    bool m_serving = false;
    bool m_connected = false;
    bool m_detached = false;
    bool m_quitting = false;
    bool m_sessionFilesRemoved = false;
    // The file of our channel the server refused, with why (found when the server was found gone).
    std::string m_refusedFile;

    // The first file of our channel that is not as a peer accepts it (another user's, another
    // mode than 0600, no regular file), with why; empty when there is none.
    std::string refusedOwnFile() const;
};

// Activities that keep the host from sleeping while it serves: Linux needs none (no-ops).
void BeginActivity();
void EndActivity();
