#pragma once
// An X display of one test alone (Xvfb, which picks a free display number and tells it through
// -displayfd), and the lookup of a helper program on PATH. Tests that need a display where
// windows and message boxes really show use it; they skip when Xvfb is not installed.
//
// A display is handed to the test only once it accepts an X connection and the socket a client
// reaches first is this Xvfb's own (the listener's pid, from the socket's credentials); a start
// that does not get there is ended and tried again, up to three starts. Each Xvfb's error output
// is kept in the test's folder. Report() (or streaming the display) tells the display's name, its
// server's state (running, or how it ended) and its error output, with the reasons of any failed
// start: a test streams it into its failure messages. A server that ended before its test did
// fails the test: nothing passes on a display that is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The program's path when it is found on PATH, else empty.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Opens an X connection to display number as a client library does (the abstract socket first,
// the socket file when that one is absent or refuses) and closes it again: true when the process
// listening there is listener and it accepted the connection within seconds, else false with why.
inline bool XConnectionAccepted(int number, pid_t listener, int seconds, std::string& why)
{
    const std::string display = ":" + std::to_string(number);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    int socket = -1;
    std::string tried;
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), length) == 0)
            break;
        const int error = errno;
        tried += std::string(abstract ? "@" : "") + path + ": " + std::strerror(error) + "; ";
        if (socket >= 0)
            ::close(socket);
        socket = -1;
        if (abstract && error != ENOENT && error != ECONNREFUSED)
            break;
    }
    if (socket < 0) {
        why = "the display " + display + " took no connection (" + tried + ")";
        return false;
    }
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.pid != listener) {
        ::close(socket);
        why = "the display " + display + " belongs to pid " + std::to_string(peer.pid) + ", not to this Xvfb";
        return false;
    }
    // The connection set-up of X11: byte order, protocol 11.0, no authorization; the answer's
    // first byte is 1 when the connection is accepted.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char answer = 0xff;
    ssize_t got = -1;
    if (::send(socket, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup)) {
        pollfd readable{socket, POLLIN, 0};
        for (int r; (r = ::poll(&readable, 1, seconds * 1000)) < 0 && errno == EINTR;)
            ;
        if (readable.revents & (POLLIN | POLLHUP | POLLERR))
            got = ::recv(socket, &answer, 1, 0);
        else
            errno = ETIMEDOUT;
    }
    const int error = errno;
    ::close(socket);
    if (got == 1 && answer == 1)
        return true;
    if (got == 1)
        why = "the display " + display + " refused a connection (answer " + std::to_string(answer) + ")";
    else if (got == 0)
        why = "the display " + display + " closed a connection before its answer";
    else
        why = "the display " + display + " did not answer a connection (" + std::strerror(error) + ")";
    return false;
}

class PrivateDisplay
{
public:
    static constexpr int kStarts = 3;
    // Seconds one start may take to report its number, and a connection to be answered; generous,
    // for a machine busy with other tests (a start takes well under a second when idle).
    static constexpr int kStartSeconds = 60;

    // xvfb: the program; folder: where each start's error output is kept ("xvfb-N.log").
    PrivateDisplay(const std::string& xvfb, const std::string& folder)
    {
        for (int start = 1; start <= kStarts && m_name.empty(); ++start) {
            m_log = folder + "/xvfb-" + std::to_string(start) + ".log";
            std::string why;
            const std::string number = Start(xvfb, why);
            if (!number.empty() && Verify(std::stoi(number), why)) {
                m_name = ":" + number;
                break;
            }
            // Not usable: its reason and state kept with its error output, and ended when it runs.
            // A server that closed its report is ending: its status is waited for a while.
            for (int i = 0; i < 1000 && m_closedReport && (Poll(), !m_status); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ostringstream failed;
            failed << "start " << start << ": " << why << "; " << State() << (m_status ? "" : " (ended now)")
                   << "\n";
            End(true);
            failed << ErrorOutput();
            m_failedStarts.push_back(failed.str());
            std::printf("private display: %s", failed.str().c_str());
            m_pid = -1;
            m_status.reset();
            m_closedReport = false;
        }
    }
    ~PrivateDisplay()
    {
        if (!m_name.empty()) {
            Poll();
            if (m_status)
                ADD_FAILURE() << "the display " << m_name << " was gone before its test ended\n" << Report();
            else if (::testing::Test::HasFailure())
                std::cout << "the failed test's display, at the test's end:\n" << Report() << std::flush;
        }
        End(false);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", empty when no start gave a usable display (Report() says why).
    const std::string& name() const { return m_name; }
    pid_t pid() const { return m_pid; }

    // The display, its server's state and error output, and the failed starts before it.
    std::string Report() const
    {
        Poll();
        std::ostringstream text;
        if (!m_name.empty())
            text << "the display " << m_name << " (Xvfb pid " << m_pid << "): " << State() << "\n" << ErrorOutput();
        else
            text << "no display could be had in " << kStarts << " starts\n";
        for (const std::string& failed : m_failedStarts)
            text << "failed " << failed;
        return text.str();
    }
    friend std::ostream& operator<<(std::ostream& out, const PrivateDisplay& display)
    {
        return out << display.Report();
    }

private:
    // Starts Xvfb; the number it reported (digits only, ended by a newline), or empty with why.
    std::string Start(const std::string& xvfb, std::string& why)
    {
        int ready[2];
        if (xvfb.empty() || ::pipe(ready) != 0) {
            why = xvfb.empty() ? "no Xvfb" : std::string("no pipe: ") + std::strerror(errno);
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string fd = std::to_string(ready[1]);
        // -noreset: by default the server resets when its last client leaves, and a client whose
        // connection arrives during that reset is dropped (a program starting while a short-lived
        // client such as xdotool ends could not open the display).
        std::vector<std::string> arguments = {xvfb, "-displayfd", fd, "-screen", "0", "1600x1000x24",
                                              "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            m_pid = -1;
            ::close(ready[0]);
            why = std::string("Xvfb did not start: ") + std::strerror(spawned);
            return {};
        }
        // The number and its newline, however the reads split them; a signal's interruption is
        // not the end of the report.
        std::string report;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
        while (report.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                why = "no display number within " + std::to_string(kStartSeconds) + " s";
                break;
            }
            pollfd readable{ready[0], POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[32];
            const ssize_t n = ::read(ready[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_closedReport = true;
                why = "Xvfb closed its report after \"" + report + "\"" +
                      (n < 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
                break;
            }
            report.append(chunk, static_cast<size_t>(n));
        }
        ::close(ready[0]);
        const size_t newline = report.find('\n');
        if (newline == std::string::npos)
            return {};
        const std::string number = report.substr(0, newline);
        if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos) {
            why = "Xvfb reported \"" + report + "\", not a display number";
            return {};
        }
        return number;
    }

    bool Verify(int number, std::string& why) const
    {
        return XConnectionAccepted(number, m_pid, kStartSeconds, why);
    }

    // Reaps the server when it has ended; its status then stays known.
    void Poll() const
    {
        int status = 0;
        if (m_pid > 0 && !m_status && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
    }

    // Ends a server still running (at once when kill, else asked first) and reaps it. A server
    // found gone already keeps the status it ended with.
    void End(bool kill)
    {
        Poll();
        if (m_pid <= 0 || m_status)
            return;
        ::kill(m_pid, kill ? SIGKILL : SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_status = status;
    }

    std::string State() const
    {
        if (m_pid <= 0)
            return "no server";
        if (!m_status)
            return "the server is still running";
        if (WIFEXITED(*m_status))
            return "the server exited with status " + std::to_string(WEXITSTATUS(*m_status));
        if (WIFSIGNALED(*m_status))
            return "the server was killed by signal " + std::to_string(WTERMSIG(*m_status)) + " (" +
                   ::strsignal(WTERMSIG(*m_status)) + ")";
        return "the server's end is not known";
    }

    std::string ErrorOutput() const
    {
        std::string text;
        if (FILE* file = std::fopen(m_log.c_str(), "rb")) {
            char chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
                text.append(chunk, n);
            std::fclose(file);
        }
        // A long output keeps its start and its end, where a fatal error lands.
        if (text.size() > 12288)
            text = text.substr(0, 4096) + "\n[…]\n" + text.substr(text.size() - 8192);
        const bool ended = text.empty() || text.back() == '\n';
        return "--- its error output (" + m_log + ") ---\n" + text + (ended ? "" : "\n");
    }

    pid_t m_pid = -1;
    mutable std::optional<int> m_status; // the wait status, once reaped
    bool m_closedReport = false;         // the start's pipe ended before a number and its newline
    std::string m_name;
    std::string m_log;
    std::vector<std::string> m_failedStarts;
};
