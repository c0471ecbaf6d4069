#pragma once
// What the round-trip tests share: fakehost runs (LUMI_FAKEHOST with the filter plug-in), files in
// the test's private shared folder, the test peer's pattern as a raw layer and factory looks
// without grain, so that renders through the link compare with renders made in this process.
#include "FakehostDescriptor.h"
#include "IpcTestSupport.h"
#include "MemoryHostAdapter.h"
#include "PeerImage.h"

#include "app/RemoteRenderDelegate.h"
#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/RenderPipelineFactory.h"
#include "pluginlink/ParameterRecordStream.h"
#include "pluginlink/ipc/ParameterStream.h"
#include "pluginlink/ipc/ProcessLiveness.h"
#include "render/LumivaneRenderPipeline.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <fstream>
#include <map>
#include <ostream>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int32_t PluginKey4(const char (&c)[5])
{
    return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                   uint32_t(uint8_t(c[3])));
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Sets environment variables for the fixture's lifetime.
class Environment
{
public:
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name.c_str());
    }
    ~Environment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A process's /proc file (stat, status, task/…/children), read without streams: the process can
// end and be reaped while it is read, and a read that fails then (ESRCH) is an empty text, as for
// a process that is gone, never an exception.
inline std::string ReadProcFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// The wait statuses of children reaped by a poll (a test's "has it ended?"), so that whoever
// finishes the run later still learns how the process ended.
inline std::map<pid_t, int>& ReapedStatuses()
{
    static std::map<pid_t, int> statuses;
    return statuses;
}

// waitpid(pid, WNOHANG) that keeps the status of what it reaped (pid -1: any child); what it
// reaped, 0 when nothing, -1 on error (errno).
inline pid_t ReapKeepingStatus(pid_t pid)
{
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got > 0)
        ReapedStatuses()[got] = status;
    return got;
}

struct HostRun {
    int status = -1;     // its exit status, 128 + the signal it died of, -1 when its end was not seen
    int waitStatus = -1; // as waitpid gave it, -1 when not seen
    std::string output;
    std::string errors; // its standard error
    int Result(int selector) const
    {
        const std::string tag = "selector " + std::to_string(selector) + " result ";
        const size_t at = output.find(tag);
        return at == std::string::npos ? -999 : std::atoi(output.c_str() + at + tag.size());
    }
    // How it ended, its standard output and its error output, for a failure's message. A long
    // error output (a traced run's) keeps its start and its end, where a crash's report is.
    std::string Report() const
    {
        std::ostringstream text;
        if (waitStatus == -1)
            text << "the host's end was not seen";
        else if (WIFSIGNALED(waitStatus))
            text << "the host died of signal " << WTERMSIG(waitStatus) << " (" << strsignal(WTERMSIG(waitStatus)) << ")"
                 << (WCOREDUMP(waitStatus) ? ", core dumped" : "");
        else
            text << "the host exited with status " << WEXITSTATUS(waitStatus);
        text << "\n--- its standard output ---\n" << output;
        constexpr size_t kHead = 2048, kTail = 16384;
        text << "\n--- its error output ---\n";
        if (errors.size() <= kHead + kTail)
            text << errors;
        else
            text << errors.substr(0, kHead) << "\n[… " << errors.size() - kHead - kTail << " bytes left out …]\n"
                 << errors.substr(errors.size() - kTail);
        text << "\n--- end of the host's output ---";
        return text.str();
    }
};

inline std::ostream& operator<<(std::ostream& out, const HostRun& run) { return out << run.Report(); }

// The reference host for a run with a selection: the test peer's soft mask as the host holds it
// (8 bits), widened to 16 bits as the plug-in's mask copy does.
class HostMaskAdapter : public MemoryHostAdapter
{
public:
    HostMaskAdapter(int width, int height, int depth, FilterParametersMap parameters)
        : MemoryHostAdapter(width, height, depth, true, std::move(parameters)), m_width(width), m_height(height),
          m_depth(depth)
    {
    }
    TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& buffer) override
    {
        const IntRect r = area.Intersection(buffer.Rect()).Intersection(IntRect(0, 0, m_width, m_height));
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t v8 = PeerMask(x, y, 0, 0, m_width, m_height, 8);
                const uint16_t v = m_depth == 8 ? uint16_t(v8) : uint16_t((v8 * 32768 + 128) / 255);
                unsigned char* at = buffer.PixelAddress(x, y);
                if (buffer.BytesPerSample() == 2)
                    std::memcpy(at, &v, 2);
                else
                    *at = m_depth == 8 ? static_cast<unsigned char>(v) : static_cast<unsigned char>((v * 255 + 16384) >> 15);
            }
        return TWResult_Success;
    }

private:
    int m_width, m_height, m_depth;
};

class RoundTrip : public ::testing::Test
{
protected:
    RoundTrip()
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1); // servers left by fakehost are ours to reap
        environment.Set("LUMIVANE_SERVER", LUMI_SERVER);
    }

    // Waits until every process handed to us (servers whose host ended) has ended; false when
    // one still runs after seconds.
    static bool OrphansEnded(int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            const pid_t got = ReapKeepingStatus(-1);
            if (got < 0 && errno == ECHILD)
                return true;
            if (got == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string Path(const std::string& name) const { return folder.base() + "/" + name; }

    // Starts fakehost with the filter plug-in (the build's, or a copy) and the arguments, its
    // standard output and error going to files of the run; FinishHost waits for it.
    struct StartedHost {
        pid_t pid = -1;
        std::string out;
        std::string err;
    };
    StartedHost StartHost(std::vector<std::string> arguments, const std::string& plugIn = LUMI_FILTER_PLUGIN)
    {
        arguments.insert(arguments.begin(), {LUMI_FAKEHOST, "--plugin", plugIn});
        StartedHost started;
        started.out = Path("host-" + std::to_string(++m_runs) + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started.err = started.out + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The host's signal mask (hostBlockedSignals), as a host that blocks some would have it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : hostBlockedSignals)
            sigaddset(&blocked, signal);
        posix_spawnattr_setsigmask(&attributes, &blocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        // The host's ignored signals (hostIgnoredSignals), as a host started with nohup has them:
        // an ignored action carries over a spawn, so it is set here for the spawn's time.
        std::vector<std::pair<int, struct sigaction>> restore;
        for (int signal : hostIgnoredSignals) {
            struct sigaction ignore = {}, before = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            if (::sigaction(signal, &ignore, &before) == 0)
                restore.emplace_back(signal, before);
        }
        if (posix_spawn(&started.pid, LUMI_FAKEHOST, &actions, &attributes, argv.data(), environ) != 0)
            started.pid = -1;
        for (const auto& [signal, before] : restore)
            ::sigaction(signal, &before, nullptr);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    static HostRun FinishHost(const StartedHost& started)
    {
        HostRun run;
        if (started.pid > 0) {
            int status = 0;
            if (::waitpid(started.pid, &status, 0) == started.pid) {
                run.waitStatus = status;
            } else if (const auto reaped = ReapedStatuses().find(started.pid); reaped != ReapedStatuses().end()) {
                run.waitStatus = reaped->second; // reaped by a poll of the test
                ReapedStatuses().erase(reaped);
            }
            if (run.waitStatus != -1)
                run.status = WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : 128 + WTERMSIG(run.waitStatus);
        }
        run.output = ReadText(started.out);
        run.errors = ReadText(started.err);
        return run;
    }
    HostRun RunHost(std::vector<std::string> arguments, const std::string& plugIn = LUMI_FILTER_PLUGIN)
    {
        return FinishHost(StartHost(std::move(arguments), plugIn));
    }

    // A factory look's parameters, without grain so that renders compare across processes.
    static FilterParametersMap Look(const QString& category, const QString& name)
    {
        std::shared_ptr<RenderPipelineFactory> previous = RenderPipelineFactory::Registered();
        RegisterLumivaneRenderPipelines();
        FilterParametersMap map;
        {
            MemoryHostAdapter scratch(8, 8, 8, false, {});
            GeneralFilter filter(&scratch, 0);
            EXPECT_EQ(filter.UseThisSetting(true, category, name), 0);
            filter.GetCurrentParameters(map);
        }
        map.insert(Keys::CGst, 0.0); // no grain: its seed is drawn per process
        RenderPipelineFactory::Register(previous);
        return map;
    }

    // The map as a descriptor file of fakehost.
    void WriteDescriptor(const std::string& path, const PluginParameterMap& map)
    {
        ASSERT_TRUE(WriteFakehostDescriptor(path, map)) << path;
    }

    // The test peer's pattern as a raw layer of fakehost (3 colour planes, plus an opaque-ish
    // transparency plane of its own pattern when asked).
    void WritePeerLayer(const std::string& path, int width, int height, int depth, bool transparency)
    {
        std::ofstream out(path, std::ios::binary);
        const int32_t header[4] = {width, height, transparency ? 4 : 3, depth / 8};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < header[2]; ++c) {
                    const uint16_t v = c < 3 ? PeerSample(x, y, c, depth) : uint16_t((x + y) % 2 ? (depth == 8 ? 255 : 32768) : (x * 3 + y) % 200);
                    out.write(reinterpret_cast<const char*>(&v), depth / 8);
                }
    }

    PrivateSharedFolder folder;
    Environment environment;
    // Signals blocked in the hosts StartHost starts.
    std::vector<int> hostBlockedSignals;
    // Signals the hosts StartHost starts ignore.
    std::vector<int> hostIgnoredSignals;

private:
    int m_runs = 0;
};

} // namespace
