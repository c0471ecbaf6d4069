// Round trip of one call over the link between two processes (a forked child answers pings),
// as the plug-in and the application exchange them: median and 99th percentile in microseconds,
// and the CPU the answering side spends while it waits (its polling every 250 microseconds).
// Reported, not asserted.
#include "pluginlink/ipc/ProxyBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class Endpoint : public ProxyBase
{
public:
    Endpoint(const std::string& base, int ownChannelPid)
    {
        m_baseName = base;
        m_ownChannel = std::make_shared<ProxyChannel>(requestQueueName(ownChannelPid), responseQueueName(ownChannelPid), true);
    }
};

double CpuSeconds(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void BM_PingPongRoundTrip(benchmark::State& state)
{
    char pattern[] = "/tmp/lumi-ipc-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    ::setenv("TMPDIR", folder.c_str(), 1);
    const std::string base = "bench" + std::to_string(::getpid());
    auto owned = std::make_unique<Endpoint>(base, ::getpid());
    Endpoint& caller = *owned;
    int ready[2];
    (void)!::pipe(ready);
    const pid_t child = ::fork();
    if (child == 0) {
        // The answering side: opens the caller's channel and answers every ping on it.
        ProxyChannel channel(caller.requestQueueName(::getppid()), caller.responseQueueName(::getppid()), false);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;) {
            unsigned char slot[768];
            size_t size = 0;
            if (channel.timedReceiveRequest(slot, 768, size, 60000)) {
                msgPingResponse reply;
                channel.timedSendResponse(&reply, sizeof reply, 10000);
            }
        }
    }
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);

    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = caller.callRemoteFunction<msgPing, msgPingResponse>(msgPing(), 60000, true);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(reply);
    }

    // The idle cost: one second in which the answering side only waits.
    ::sleep(1);
    ::kill(child, SIGKILL);
    int status = 0;
    rusage usage = {};
    ::wait4(child, &status, 0, &usage);

    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.counters["waiting_side_cpu_s"] = CpuSeconds(usage);
    owned.reset(); // removes the channel's files and semaphores
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

BENCHMARK(BM_PingPongRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
