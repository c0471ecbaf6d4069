// The filter plug-in as a host runs it: fakehost loads LumivaneFilter.so and calls its
// selectors; the plug-in starts the render server (the real lumivane5, or the scripted stand-in
// for the paths the real one cannot take yet) and the test compares what the host keeps.
#include "IpcTestSupport.h"
#include "MemoryHostAdapter.h"
#include "PeerImage.h"

#include "app/RemoteRenderDelegate.h"
#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/ParameterKeys.h"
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
#include <fcntl.h>
#include <sstream>
#include <fstream>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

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

struct HostRun {
    int status = -1;
    std::string output;
    int Result(int selector) const
    {
        const std::string tag = "selector " + std::to_string(selector) + " result ";
        const size_t at = output.find(tag);
        return at == std::string::npos ? -999 : std::atoi(output.c_str() + at + tag.size());
    }
};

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
            const pid_t got = ::waitpid(-1, nullptr, WNOHANG);
            if (got < 0 && errno == ECHILD)
                return true;
            if (got == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string Path(const std::string& name) const { return folder.base() + "/" + name; }

    HostRun RunHost(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {LUMI_FAKEHOST, "--plugin", LUMI_FILTER_PLUGIN});
        const std::string out = Path("host-" + std::to_string(++m_runs) + ".txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        HostRun run;
        if (posix_spawn(&pid, LUMI_FAKEHOST, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.output = ReadText(out);
        return run;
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
        std::ofstream out(path);
        for (const auto& [key, value] : map) {
            const char code[5] = {char(uint32_t(key) >> 24), char(uint32_t(key) >> 16), char(uint32_t(key) >> 8),
                                  char(key), 0};
            out << code << ' ';
            if (const auto* text = std::get_if<std::string>(&value)) {
                std::string escaped;
                for (char c : *text)
                    escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
                out << "TEXT " << escaped;
            } else if (const auto* i = std::get_if<int32_t>(&value)) {
                out << "long " << *i;
            } else if (const auto* d = std::get_if<double>(&value)) {
                char number[64];
                std::snprintf(number, sizeof number, "%.17g", *d);
                out << "doub " << number;
            } else if (const auto* b = std::get_if<bool>(&value)) {
                out << "bool " << (*b ? 1 : 0);
            }
            out << '\n';
        }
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

private:
    int m_runs = 0;
};

TEST_F(RoundTrip, WithoutDialogsTheLayerHoldsTheRenderMadeWithoutTheLink)
{
    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Classic Grain"));
    const PluginParameterMap parameters = UnflattenPluginParameters(FlattenParameters(look));
    WriteDescriptor(Path("look.txt"), parameters);
    {
        const std::vector<unsigned char> stream = FlattenPluginParameters(parameters);
        std::ofstream(Path("look.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    // Two bands of squares and several output blocks; one photograph-sized document.
    const struct { int width, height, depth; bool masked; } cases[] = {
        {620, 540, 8, false}, {620, 540, 16, false}, {620, 540, 8, true}, {620, 540, 16, true}, {3000, 2000, 16, true},
    };
    for (const auto& c : cases) {
        const int width = c.width, height = c.height, depth = c.depth;
        const bool masked = c.masked;
        if (masked) {
            QImage mask(width, height, QImage::Format_Grayscale8);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    mask.scanLine(y)[x] = static_cast<uchar>(PeerMask(x, y, 0, 0, width, height, 8));
            ASSERT_TRUE(mask.save(QString::fromStdString(Path("mask.png"))));
        }
        WritePeerLayer(Path("in.raw"), width, height, depth, false);
        std::vector<std::string> common = {"--width", std::to_string(width), "--height", std::to_string(height),
                                           "--depth", std::to_string(depth), "--pixels", Path("in.raw"),
                                           "--no-dialogs"};
        if (masked) {
            common.push_back("--mask");
            common.push_back(Path("mask.png"));
        }
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> all = common;
            all.insert(all.end(), extra.begin(), extra.end());
            return all;
        };
        const HostRun scripted = RunHost(with({"--descriptor", Path("look.txt"), "--out", Path("a.raw")}));
        ASSERT_EQ(scripted.status, 0) << scripted.output;
        for (int s = 0; s <= 5; ++s)
            EXPECT_EQ(scripted.Result(s), 0) << s << "\n" << scripted.output;
        const HostRun stored = RunHost(with({"--block", Path("look.bin"), "--out", Path("b.raw")}));
        EXPECT_EQ(stored.Result(4), 0) << stored.output;
        const std::vector<unsigned char> a = ReadBytes(Path("a.raw"));
        EXPECT_EQ(a, ReadBytes(Path("b.raw"))) << "descriptor and block give the same render at " << depth;

        // The same pixels, parameters and seed in this process.
        std::shared_ptr<RenderPipelineFactory> previous = RenderPipelineFactory::Registered();
        RegisterLumivaneRenderPipelines();
        HostMaskAdapter masking(width, height, depth, look);
        MemoryHostAdapter plain(width, height, depth, false, look);
        MemoryHostAdapter& memory = masked ? static_cast<MemoryHostAdapter&>(masking) : plain;
        TWResult result = TWResult_Failure;
        {
            GeneralFilter filter(&memory, 0);
            RemoteRenderDelegate delegate(&memory, QString(), QString());
            result = Renderer().RemoteRenderImagesWithDelegate(&delegate, {1});
        }
        RenderPipelineFactory::Register(previous);
        ASSERT_EQ(result, TWResult_Success);
        ASSERT_EQ(a.size(), 16 + size_t(width) * height * 3 * (depth / 8));
        const size_t row = size_t(width) * 3 * (depth / 8);
        int differing = 0, changed = 0;
        for (int y = 0; y < height; ++y)
            differing += std::memcmp(a.data() + 16 + y * row, memory.output->RowAddress(y), row) != 0;
        for (int x = 0; x < width; ++x) {
            uint16_t v = 0;
            std::memcpy(&v, a.data() + 16 + (height - 2) * row + x * 3 * (depth / 8), depth / 8);
            changed += v != PeerSample(x, height - 2, 0, depth);
        }
        EXPECT_EQ(differing, 0) << "rows that differ at " << depth << " bits" << (masked ? " with a mask" : "");
        EXPECT_GT(changed, width / 2) << depth;
    }
    EXPECT_TRUE(OrphansEnded(20));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

TEST_F(RoundTrip, TheTransparencyPlaneIsUnchanged)
{
    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    const std::vector<unsigned char> stream = FlattenParameters(look);
    std::ofstream(Path("look.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    for (const int depth : {8, 16}) {
        const int width = 300, height = 200;
        WritePeerLayer(Path("in.raw"), width, height, depth, true);
        const HostRun run = RunHost({"--width", std::to_string(width), "--height", std::to_string(height), "--depth",
                                     std::to_string(depth), "--pixels", Path("in.raw"), "--transparency",
                                     "--no-dialogs", "--block", Path("look.bin"), "--out", Path("out.raw")});
        ASSERT_EQ(run.Result(4), 0) << run.output;
        const std::vector<unsigned char> in = ReadBytes(Path("in.raw"));
        const std::vector<unsigned char> out = ReadBytes(Path("out.raw"));
        ASSERT_EQ(in.size(), out.size());
        const int bytes = depth / 8;
        int alphaDiffers = 0, colourDiffers = 0;
        for (size_t p = 0; p < size_t(width) * height; ++p)
            for (int c = 0; c < 4; ++c) {
                const size_t at = 16 + (p * 4 + c) * bytes;
                const bool differs = std::memcmp(&in[at], &out[at], bytes) != 0;
                (c == 3 ? alphaDiffers : colourDiffers) += differs;
            }
        EXPECT_EQ(alphaDiffers, 0) << depth;
        EXPECT_GT(colourDiffers, width * height) << depth;
    }
}

// The paths through the editor window, with the scripted server (the real one has no editor
// window yet): it answers the window request with OK or Cancel as told.
class ScriptedRun : public RoundTrip
{
protected:
    ScriptedRun() { environment.Set("LUMIVANE_SERVER", LUMI_SCRIPTED_SERVER); }
    void Script(const std::string& script) { environment.Set("LUMI_SCRIPT", script + ";log=" + Path("server.log")); }
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(Path("server.log")));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int Count(const std::string& line) const
    {
        const auto lines = Log();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    int ServerPid() const
    {
        for (const std::string& line : Log())
            if (line.rfind("pid ", 0) == 0)
                return std::atoi(line.c_str() + 4);
        return 0;
    }
    // Waits for the server's end (it is ours to reap once its host ended).
    static bool EndedWithin(int pid, int milliseconds)
    {
        for (int i = 0; i < milliseconds / 10; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid || !IPCProcessIsAlive(pid))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(ScriptedRun, CancelInTheEditorWindowStoresNothingAndQuitsTwice)
{
    Script("ui=cancel");
    std::ofstream(Path("old.bin"), std::ios::binary) << "";
    const HostRun run = RunHost({"--width", "64", "--height", "48", "--block-out", Path("block.bin"),
                                 "--descriptor-out", Path("descriptor.txt")});
    EXPECT_EQ(run.Result(3), 1) << run.output;
    EXPECT_EQ(run.output.find("selector 4"), std::string::npos) << "start finished the run";
    EXPECT_TRUE(ReadText(Path("block.bin")).empty());
    EXPECT_TRUE(ReadText(Path("descriptor.txt")).empty());
    const int pid = ServerPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(EndedWithin(pid, 3000));
    EXPECT_EQ(Count("got 7"), 1);
    EXPECT_EQ(Count("got 25"), 2) << "the cancel's quit and the finish's";
    EXPECT_EQ(Count("got 12"), 0) << "no parameters fetched";
    EXPECT_TRUE(OrphansEnded(10));
    EXPECT_EQ(folder.FileCount(), 0);
}

TEST_F(ScriptedRun, OkWithOutputOnANewLayerLeavesTheServerWaiting)
{
    Script("ui=ok;newlayer=1;intn=70;linger=1500");
    const HostRun run = RunHost({"--width", "64", "--height", "48", "--transparency", "--new-layer-available",
                                 "--block-out", Path("block.bin"), "--descriptor-out", Path("descriptor.txt"),
                                 "--out", Path("out.raw")});
    EXPECT_EQ(run.Result(3), 0) << run.output;
    EXPECT_EQ(run.Result(4), 0) << run.output;
    EXPECT_EQ(run.Result(5), 0) << run.output;
    EXPECT_EQ(Count("got 23"), 0) << "nothing rendered";
    EXPECT_EQ(Count("got 27"), 1) << "detached";
    EXPECT_EQ(Count("got 25"), 0);

    const std::string descriptor = ReadText(Path("descriptor.txt"));
    for (const char* line : {"NLav TEXT 6\n", "NLab bool 1\n", "NLdu bool 1\n", "NLde bool 0\n", "NLis bool 1\n",
                             "NLlo long 70\n", "NLfn TEXT Lumivane 5\n", "NLfi TEXT Tesselwick Lumivane 5\n",
                             "NLln TEXT Lumivane 5 Layer\n", "Intn long 70\n"})
        EXPECT_NE(descriptor.find(line), std::string::npos) << line << descriptor;
    EXPECT_LT(descriptor.find("NLav"), descriptor.find("Intn")) << "the new-layer keys come first";

    const PluginParameterMap block = UnflattenPluginParameters(ReadBytes(Path("block.bin")));
    const int pid = ServerPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(block.count(PluginKey4("NLrt")));
    const std::string name = std::get<std::string>(block.at(PluginKey4("NLrt")));
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(std::get<int32_t>(block.at(PluginKey4("NLri"))), pid);
    EXPECT_EQ(block.count(PluginKey4("NLav")), 0u) << "only the descriptor carries the new-layer keys";

    // The server outlives the host's run, then ends at its deadline and leaves nothing.
    EXPECT_TRUE(IPCProcessIsAlive(pid));
    EXPECT_TRUE(EndedWithin(pid, 10000));
    EXPECT_TRUE(OrphansEnded(10));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

TEST_F(ScriptedRun, TheAutomationPluginReplaysANewLayerRunOnTheWaitingServer)
{
    Script("ui=ok;newlayer=1;intn=70;linger=5000");
    const HostRun run = RunHost({"--width", "64", "--height", "48", "--transparency", "--automation",
                                 LUMI_AUTOLAYER_PLUGIN});
    EXPECT_NE(run.output.find("automation Startup result 0"), std::string::npos) << run.output;
    EXPECT_EQ(run.Result(5), 0) << run.output;
    for (int s = 1; s <= 5; ++s)
        EXPECT_NE(run.output.find("rerun selector " + std::to_string(s) + " result 0"), std::string::npos) << run.output;
    // One history step: the layer is copied (the server's filter supports a copy), named, given
    // the intensity as opacity, and the filter's event is played again.
    EXPECT_NE(run.output.find("history Apply Filter in New Layer: CpTL, setd name=Lumivane 5 Layer, setd opacity=70, "
                              "Tesselwick Lumivane 5\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("layer Lumivane 5 Layer 70"), std::string::npos);
    EXPECT_NE(run.output.find("marker gone"), std::string::npos);

    // The same server took the re-run: a ping after the detach, then environment, the image
    // update, the applying flag, the render and the quit.
    EXPECT_TRUE(OrphansEnded(10));
    const std::vector<std::string> log = Log();
    const auto detach = std::find(log.begin(), log.end(), "got 27");
    ASSERT_NE(detach, log.end());
    std::vector<std::string> after(detach + 1, log.end());
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& l) { return l == "got 14" || l == "got 12"; }),
                after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"got 0", "got 2", "got 4", "got 22", "got 23", "got 25", "end"}));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("pid ", 0) == 0; }), 1);
    EXPECT_EQ(folder.FileCount(), 0);
}

} // namespace
