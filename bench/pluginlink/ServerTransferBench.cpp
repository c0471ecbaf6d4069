// The cost of the plug-in link against the render it serves: a 24-megapixel RGB image (16 and
// 8 bits) read from a scripted plug-in by the server's adapter, rendered with a factory look,
// and written back tile by tile. Reports transfer in, render, transfer out, the transport's
// share of the render time and the tile path's throughput; then the idle CPU of a server and a
// test peer (ipcpeer) over a quiet period. Reported, not asserted.
//
//   server_transfer_bench [--width W --height H] [--idle-seconds S] [--ipcpeer P --server S]
#include "ServerTestSupport.h"

#include "app/RemoteRenderDelegate.h"
#include "app/Renderer.h"
#include "filter/params/ParameterKeys.h"

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

// The process environment, handed to posix_spawn so the peer inherits it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The server's adapter with its output writes timed.
class TimedAdapter : public RemoteHostAdapter
{
public:
    using RemoteHostAdapter::RemoteHostAdapter;
    // Times and counts every write the render makes, so RunTransfer can split the render's time
    // into output transfer and the rest.
    TWResult WriteOutputPixels(const TWImageBuffer& buffer) override
    {
        const auto start = Clock::now();
        const TWResult result = RemoteHostAdapter::WriteOutputPixels(buffer);
        writeTime += Clock::now() - start;
        // Bytes are width × height × PixelBytes of each written buffer; the int64_t cast keeps the
        // product in 64 bits.
        bytesOut += buffer.Rect().Width() * int64_t(buffer.Rect().Height()) * buffer.PixelBytes();
        return result;
    }
    Clock::duration writeTime{};
    int64_t bytesOut = 0;
};

// One measurement at the given depth: the scripted peer stands in for the plug-in side, the
// adapter is the server's, and the peer is served on its own thread while this thread drives the
// adapter.
void RunTransfer(int width, int height, int depth)
{
    PrivateSharedFolder folder;
    PeerOptions options;
    options.width = width;
    options.height = height;
    options.depth = depth;
    options.preload = true;
    const std::string base = UniqueDigits();
    ScriptedPeer peer(options, base, static_cast<int>(::getppid()));
    RemoteHostAdapter::Environment environment;
    environment.showCritical = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    TimedAdapter adapter(QString::fromStdString(base), ::getppid(), environment);
    peer.attach(adapter.processId());
    // The registered pipeline factory is saved and restored at the end, so the second run starts
    // from the same registration.
    std::shared_ptr<RenderPipelineFactory> previous = RenderPipelineFactory::Registered();
    RegisterLumivaneRenderPipelines();
    GeneralFilter filter(&adapter, 0);

    std::atomic<bool> stop{false};
    // The peer answers on this thread until stop is set; exceptions from serveOne are swallowed so
    // one failed request does not end the loop. It is joined before peer and adapter go out of
    // scope.
    std::thread server([&] {
        while (!stop) {
            try {
                peer.serveOne(5);
            } catch (...) {
            }
        }
    });

    msgSendOneImage image;
    image.imageId = 1;
    // 16 bits gives 2 bytes per channel, 8 bits gives 1.
    image.bytesPerChannel = static_cast<uint8_t>(depth / 8);
    const int32_t area[4] = {0, width, 0, height};
    std::memcpy(image.layerArea, area, sizeof area);
    std::memcpy(image.documentArea, area, sizeof area);
    std::memcpy(image.selectionBox, area, sizeof area);
    image.channels = 3;
    peer.sendMessage(image);
    // Spins until the adapter has handled the image message, so the filter below works on that
    // image.
    while (!adapter.processIncomingRequest(10)) {
    }
    filter.UseThisSetting(true, QStringLiteral("Color Film"), QStringLiteral("Everyday Color"));
    FilterParametersMap parameters;
    filter.GetCurrentParameters(parameters);
    // If the first look leaves the parameter under Keys::FiMO at 0, the second look is taken
    // instead.
    if (parameters.value(Keys::FiMO).toInt() == 0) {
        filter.UseThisSetting(true, QStringLiteral("Black and White"), QStringLiteral("Classic Grain"));
        filter.GetCurrentParameters(parameters);
    }
    adapter.SetParametersMap(1, parameters);

    // Prime the peer's copy of its layer so that the read measures the link, not the pattern.
    {
        TWImageBuffer one(IntRect(0, 0, 1, 1), depth / 8, 3);
        // A one-pixel read before the timed read, so the peer's layer already exists when the
        // whole image is fetched.
        adapter.ReadInputPixelsAdvanceState(one, 1);
    }
    const auto readStart = Clock::now();
    const TWResult read = adapter.GetWholeImage();
    const double in = Seconds(Clock::now() - readStart);

    const auto renderStart = Clock::now();
    // The delegate's construction falls inside the render time.
    RemoteRenderDelegate delegate(&adapter, QString(), QString());
    const TWResult rendered = Renderer().RemoteRenderImagesWithDelegate(&delegate, {1});
    const double total = Seconds(Clock::now() - renderStart);
    // The output writes happen inside the render call, so they are part of total and are
    // subtracted from it to give render.
    const double out = Seconds(adapter.writeTime);
    stop = true;
    server.join();
    RenderPipelineFactory::Register(previous);

    // Example: 6000 × 4000 × 3 × 2 bytes = 144 MB at 16 bits, 72 MB at 8.
    const double megabytes = double(width) * height * 3 * (depth / 8) / 1e6;
    const double render = total - out;
    std::printf("%2d-bit %dx%d (%.1f MB): read %d, render %d\n", depth, width, height, megabytes, int(read), int(rendered));
    std::printf("  transfer in   %7.3f s  (%6.0f MB/s)\n", in, megabytes / in);
    std::printf("  render        %7.3f s  (without output writes)\n", render);
    std::printf("  transfer out  %7.3f s  (%6.0f MB/s, %lld bytes)\n", out, double(adapter.bytesOut) / 1e6 / out,
                static_cast<long long>(adapter.bytesOut));
    // Example: 0.2 s in and 0.3 s out against 2.0 s of render gives 25.0 %.
    std::printf("  transport share of the render: %.1f %%\n", 100.0 * (in + out) / render);
    std::fflush(stdout);
}

// The process's user plus system CPU in clock ticks, read from /proc, or -1 when the file cannot
// be opened.
long long CpuTicks(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    char text[1024] = {};
    std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // The name field sits in parentheses and may itself hold spaces or parentheses, so fields are
    // counted from the last ')'; two characters on is the state field.
    const char* after = std::strrchr(text, ')');
    long long utime = 0, stime = 0;
    // Fields after the name: state is 3; utime 14, stime 15.
    std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime);
    return utime + stime;
}

// Spawns the test peer with its standard output on a pipe, learns the server's process ID from it,
// then samples both processes' CPU over a quiet period.
void RunIdle(const std::string& ipcpeer, const std::string& serverProgram, int seconds)
{
    PrivateSharedFolder folder;
    int out[2];
    (void)!::pipe(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> arguments = {ipcpeer, "--server", serverProgram, "--end", "wait"};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t peer = 0;
    posix_spawn(&peer, ipcpeer.c_str(), &actions, nullptr, argv.data(), environ);
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    pid_t server = 0;
    char line[256];
    // A line "server <pid>" gives the server's ID; "ready" ends the wait.
    while (std::fgets(line, sizeof line, lines)) {
        if (std::strncmp(line, "server ", 7) == 0)
            server = std::atoi(line + 7);
        if (std::strncmp(line, "ready", 5) == 0)
            break;
    }
    // One second to settle before the first sample.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long peerStart = CpuTicks(peer), serverStart = CpuTicks(server);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long peerEnd = CpuTicks(peer), serverEnd = CpuTicks(server);
    // Example: 3 ticks at 100 ticks per second over 30 s are 0.03 s of CPU, 0.10 %.
    const double tick = double(::sysconf(_SC_CLK_TCK));
    std::printf("idle over %d s: server %.2f s CPU (%.2f %%), peer %.2f s CPU (%.2f %%)\n", seconds,
                (serverEnd - serverStart) / tick, 100.0 * (serverEnd - serverStart) / tick / seconds,
                (peerEnd - peerStart) / tick, 100.0 * (peerEnd - peerStart) / tick / seconds);
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
    ::kill(server, SIGKILL);
    std::fclose(lines);
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int width = 6000, height = 4000, idle = 30;
    // Defaults from LUMI_IPCPEER and LUMI_SERVER, replaced by --ipcpeer and --server.
    std::string ipcpeer = LUMI_IPCPEER, server = LUMI_SERVER;
    // Options come in name and value pairs; an unknown name or a last unpaired word is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--width") width = std::atoi(argv[i + 1]);
        else if (a == "--height") height = std::atoi(argv[i + 1]);
        else if (a == "--idle-seconds") idle = std::atoi(argv[i + 1]);
        else if (a == "--ipcpeer") ipcpeer = argv[i + 1];
        else if (a == "--server") server = argv[i + 1];
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The child subreaper setting above makes orphaned descendants become children of this process
    // rather than of init; the 16-bit run comes first, then the 8-bit one.
    RunTransfer(width, height, 16);
    RunTransfer(width, height, 8);
    // An idle time of 0 or less skips the idle measurement.
    if (idle > 0)
        RunIdle(ipcpeer, server, idle);
    return 0;
}
