// The filter plug-in as a host runs it: fakehost loads LumivaneFilter.so and calls its
// selectors; the plug-in starts the render server (the real lumivane5, or the scripted stand-in
// where a test scripts the window's answer) and the test compares what the host keeps. The runs
// through the real server's editor window are in DialogRunTest.cpp.
#include "RoundTripSupport.h"

namespace {

// Two output routes, the text descriptor and the binary block, are checked against each other at
// each size, depth and mask. The block's render is then checked byte for byte against an
// in-process render without the link.
TEST_F(RoundTrip, WithoutDialogsTheLayerHoldsTheRenderMadeWithoutTheLink)
{
    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Classic Grain"));
    // The look goes through the flat stream once, so the descriptor and the block below come from
    // the same plug-in map. A difference between the two runs then comes from the route, not from
    // the parameters.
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
    // Each case rewrites in.raw and, when masked, mask.png. The files of the previous case are
    // overwritten, never removed.
    for (const auto& c : cases) {
        const int width = c.width, height = c.height, depth = c.depth;
        const bool masked = c.masked;
        if (masked) {
            // The mask has one byte per pixel. PeerMask is asked for an 8-bit value and cast to
            // uchar.
            QImage mask(width, height, QImage::Format_Grayscale8);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    mask.scanLine(y)[x] = static_cast<uchar>(PeerMask(x, y, 0, 0, width, height, 8));
            ASSERT_TRUE(mask.save(QString::fromStdString(Path("mask.png"))));
        }
        // The last argument false writes the layer without a transparency plane, so the output has
        // three samples per pixel, as the size check below expects.
        WritePeerLayer(Path("in.raw"), width, height, depth, false);
        std::vector<std::string> common = {"--width", std::to_string(width), "--height", std::to_string(height),
                                           "--depth", std::to_string(depth), "--pixels", Path("in.raw"),
                                           "--no-dialogs"};
        if (masked) {
            common.push_back("--mask");
            common.push_back(Path("mask.png"));
        }
        // Every run copies the common arguments and appends its own. Both runs therefore see the
        // same document, depth, pixels and mask.
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> all = common;
            all.insert(all.end(), extra.begin(), extra.end());
            return all;
        };
        // The descriptor run is the full check: status 0 and selectors 0 to 5 each report 0. The
        // block run that follows is checked only for its render (selector 4).
        const HostRun scripted = RunHost(with({"--descriptor", Path("look.txt"), "--out", Path("a.raw")}));
        ASSERT_EQ(scripted.status, 0) << scripted;
        for (int s = 0; s <= 5; ++s)
            EXPECT_EQ(scripted.Result(s), 0) << s << "\n" << scripted;
        const HostRun stored = RunHost(with({"--block", Path("look.bin"), "--out", Path("b.raw")}));
        EXPECT_EQ(stored.Result(4), 0) << stored;
        const std::vector<unsigned char> a = ReadBytes(Path("a.raw"));
        // The whole files are compared, the 16-byte header included.
        EXPECT_EQ(a, ReadBytes(Path("b.raw"))) << "descriptor and block give the same render at " << depth;

        // The same pixels, parameters and seed in this process.
        HostMaskAdapter masking(width, height, depth, look);
        MemoryHostAdapter plain(width, height, depth, false, look);
        // Both adapters are built on every pass, but only one renders. The mask adapter is used
        // through its MemoryHostAdapter base, so `output` is read the same way in either case.
        MemoryHostAdapter& memory = masked ? static_cast<MemoryHostAdapter&>(masking) : plain;
        ASSERT_EQ(RenderWithoutTheLink(memory), TWResult_Success);
        // Expected size is a 16-byte header plus three samples per pixel. Example: 620 × 540 at 16
        // bits gives 16 + 620·540·3·2 = 2,008,816 bytes.
        ASSERT_EQ(a.size(), 16 + size_t(width) * height * 3 * (depth / 8));
        // One row's bytes: 620·3·2 = 3720 at 16 bits, or 1860 at 8 bits.
        const size_t row = size_t(width) * 3 * (depth / 8);
        int differing = 0, changed = 0;
        for (int y = 0; y < height; ++y)
            differing += std::memcmp(a.data() + 16 + y * row, memory.output->RowAddress(y), row) != 0;
        for (int x = 0; x < width; ++x) {
            uint16_t v = 0;
            // This reads the first sample of each pixel in the second-to-last row. At 8 bits only
            // one byte is copied into the zeroed word.
            std::memcpy(&v, a.data() + 16 + (height - 2) * row + x * 3 * (depth / 8), depth / 8);
            // The sample is compared with the input's value at the same place, to catch a render
            // that left the layer as it was.
            changed += v != PeerSample(x, height - 2, 0, depth);
        }
        EXPECT_EQ(differing, 0) << "rows that differ at " << depth << " bits" << (masked ? " with a mask" : "");
        // More than half the row must change, for example more than 310 of 620 pixels.
        EXPECT_GT(changed, width / 2) << depth;
    }
    // This is checked once, after all five cases. No process of the runs may remain, and the
    // shared folder must hold no file or semaphore.
    EXPECT_TRUE(OrphansEnded(20));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

// A descriptor that cannot be parsed must end the host with status 2. The refusal names the file
// and the 1-based line, and no selector may run.
TEST_F(RoundTrip, ADescriptorLineThatCannotBeReadIsRefusedByNumber)
{
    struct Case {
        const char* text;
        const char* refusal;
    };
    const Case cases[] = {
        {"CGst doub 0\nFiMO long\n", "line 2: no 32-bit integer"},
        {"FiMO long 2x\n", "line 1: no 32-bit integer"},
        {"FiMO long 4294967296\n", "line 1: no 32-bit integer"},
        {"CGst doub 0.25\n\nCGst doub abc\n", "line 3: no number"},
        {"NLnl bool yes\n", "line 1: no 0, 1, true or false"},
        {"FiMO enum 1\n", "line 1: an unknown type"},
        {"FiMO\n", "line 1: not \"CODE TYPE VALUE\""},
    };
    for (const Case& c : cases) {
        // Opening the file truncates it, so each case's text replaces the last one.
        std::ofstream(Path("bad.txt")) << c.text;
        // There is no --pixels or --out here. The refusal must come before any image is needed.
        const HostRun run = RunHost({"--width", "64", "--height", "48", "--no-dialogs", "--descriptor", Path("bad.txt")});
        EXPECT_EQ(run.status, 2) << c.text << "\n" << run;
        EXPECT_NE(run.errors.find(Path("bad.txt") + " " + c.refusal), std::string::npos) << c.text << "\n" << run;
        EXPECT_EQ(run.output.find("selector"), std::string::npos) << "no selector runs: " << run;
    }
}

TEST_F(RoundTrip, TheTransparencyPlaneIsUnchanged)
{
    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Matte Grey"));
    // The block is written from FlattenParameters directly. The first test shows this same stream
    // unflattens into the plug-in map.
    const std::vector<unsigned char> stream = FlattenParameters(look);
    std::ofstream(Path("look.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    for (const int depth : {8, 16}) {
        const int width = 300, height = 200;
        // With transparency the layer holds four samples per pixel. The fourth, at index 3, is the
        // alpha that must survive.
        WritePeerLayer(Path("in.raw"), width, height, depth, true);
        const HostRun run = RunHost({"--width", std::to_string(width), "--height", std::to_string(height), "--depth",
                                     std::to_string(depth), "--pixels", Path("in.raw"), "--transparency",
                                     "--no-dialogs", "--block", Path("look.bin"), "--out", Path("out.raw")});
        ASSERT_EQ(run.Result(4), 0) << run;
        const std::vector<unsigned char> in = ReadBytes(Path("in.raw"));
        const std::vector<unsigned char> out = ReadBytes(Path("out.raw"));
        ASSERT_EQ(in.size(), out.size());
        const int bytes = depth / 8;
        int alphaDiffers = 0, colourDiffers = 0;
        for (size_t p = 0; p < size_t(width) * height; ++p)
            for (int c = 0; c < 4; ++c) {
                // Offset of sample c of pixel p after the header. Example: pixel 10, alpha, 16
                // bits gives 16 + (40 + 3)·2 = 102.
                const size_t at = 16 + (p * 4 + c) * bytes;
                const bool differs = std::memcmp(&in[at], &out[at], bytes) != 0;
                (c == 3 ? alphaDiffers : colourDiffers) += differs;
            }
        EXPECT_EQ(alphaDiffers, 0) << depth;
        // The bound is width·height = 60000. That is more than one changed colour sample per pixel
        // on average across the three channels.
        EXPECT_GT(colourDiffers, width * height) << depth;
    }
}

// The paths through the editor window with the scripted server, without a display: it answers
// the window request with OK or Cancel as told, and logs what the plug-in sent.
class ScriptedRun : public RoundTrip
{
protected:
    // Every run of this fixture starts the scripted server instead of the real one.
    ScriptedRun() { environment.Set("LUMIVANE_SERVER", LUMI_SCRIPTED_SERVER); }
    // The log path is appended to every script, so Log can read back what the server received.
    void Script(const std::string& script) { environment.Set("LUMI_SCRIPT", script + ";log=" + Path("server.log")); }
    // The log is read again on each call. Count and ServerPid therefore see lines the server wrote
    // after an earlier call.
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
        // The first line starting with "pid " wins. The value is 0 when none was logged, which the
        // tests reject with ASSERT_GT.
        for (const std::string& line : Log())
            if (line.rfind("pid ", 0) == 0)
                return std::atoi(line.c_str() + 4);
        return 0;
    }
    // Waits for the server's end (it is ours to reap once its host ended).
    static bool EndedWithin(int pid, int milliseconds)
    {
        // This polls in 10 ms steps, so 20000 ms allows 2000 tries. waitpid reaps the server once
        // it is this process's child. Otherwise the liveness check decides.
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
    // Cancel makes start (selector 3) report 1. The block and descriptor outputs are then expected
    // to stay empty.
    EXPECT_EQ(run.Result(3), 1) << run;
    EXPECT_EQ(run.output.find("selector 4"), std::string::npos) << "start finished the run\n" << run;
    EXPECT_TRUE(ReadText(Path("block.bin")).empty());
    EXPECT_TRUE(ReadText(Path("descriptor.txt")).empty());
    const int pid = ServerPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(EndedWithin(pid, 20000));
    // Request numbers as the server logged them: 7 arrives once, and 25 twice.
    EXPECT_EQ(Count("got 7"), 1);
    EXPECT_EQ(Count("got 25"), 2) << "the cancel's quit and the finish's";
    EXPECT_EQ(Count("got 12"), 0) << "no parameters fetched";
    EXPECT_TRUE(OrphansEnded(10));
    EXPECT_EQ(folder.FileCount(), 0);
}

TEST_F(ScriptedRun, AnOutputBufferTheServerCutsShortFailsTheTileNotTheHost)
{
    // The server cuts its output buffer after the first tile; the host must live on.
    Script("shrinkout=1");
    // The status is 0: the cut buffer fails only the render's result, not the host process.
    const HostRun run = RunHost({"--width", "64", "--height", "48", "--no-dialogs"});
    EXPECT_EQ(run.status, 0) << run;
    // The first tile is acknowledged with 0. The tile through the shortened buffer gets -1.
    EXPECT_EQ(Count("ack 0"), 1) << ReadText(Path("server.log"));
    EXPECT_EQ(Count("ack -1"), 1) << "the tile through the cut buffer is refused";
    EXPECT_NE(run.Result(4), 0) << "the failed render is reported\n" << run;
    const int pid = ServerPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(EndedWithin(pid, 20000));
    EXPECT_TRUE(OrphansEnded(10));
    EXPECT_EQ(folder.FileCount(), 0);
}

TEST_F(ScriptedRun, OkWithOutputOnANewLayerLeavesTheServerWaiting)
{
    // The script answers OK and asks for a new layer with intensity 70. It lingers 1500 ms, long
    // enough to be seen alive after the host ends.
    Script("ui=ok;newlayer=1;intn=70;linger=1500");
    const HostRun run = RunHost({"--width", "64", "--height", "48", "--transparency", "--new-layer-available",
                                 "--block-out", Path("block.bin"), "--descriptor-out", Path("descriptor.txt"),
                                 "--out", Path("out.raw")});
    EXPECT_EQ(run.Result(3), 0) << run;
    EXPECT_EQ(run.Result(4), 0) << run;
    EXPECT_EQ(run.Result(5), 0) << run;

    const std::string descriptor = ReadText(Path("descriptor.txt"));
    for (const char* line : {"NLav TEXT 6\n", "NLab bool 1\n", "NLdu bool 1\n", "NLde bool 0\n", "NLis bool 1\n",
                             "NLlo long 70\n", "NLfn TEXT Lumivane 5\n", "NLfi TEXT Tesselwick Lumivane 5\n",
                             "NLln TEXT Lumivane 5 Layer\n", "Intn long 70\n"})
        EXPECT_NE(descriptor.find(line), std::string::npos) << line << descriptor;
    // Only the first offsets are compared: the first NLav line must come before the first Intn
    // line.
    EXPECT_LT(descriptor.find("NLav"), descriptor.find("Intn")) << "the new-layer keys come first";

    const PluginParameterMap block = UnflattenPluginParameters(ReadBytes(Path("block.bin")));
    const int pid = ServerPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(block.count(PluginKey4("NLrt")));
    // NLrt must be a non-empty string of digits only. NLri must equal the pid the server logged.
    const std::string name = std::get<std::string>(block.at(PluginKey4("NLrt")));
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(std::get<int32_t>(block.at(PluginKey4("NLri"))), pid);
    EXPECT_EQ(block.count(PluginKey4("NLav")), 0u) << "only the descriptor carries the new-layer keys";

    // The server outlives the host's run, then ends at its deadline and leaves nothing. Its log
    // is whole once it ended (it may take the detach after the host's end).
    EXPECT_TRUE(IPCProcessIsAlive(pid));
    // The wait allows 10000 ms, well past the 1500 ms linger, for the server to end on its own.
    EXPECT_TRUE(EndedWithin(pid, 10000));
    EXPECT_EQ(Count("got 23"), 0) << "nothing rendered";
    EXPECT_EQ(Count("got 27"), 1) << "detached";
    EXPECT_EQ(Count("got 25"), 0);
    EXPECT_TRUE(OrphansEnded(10));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

TEST_F(ScriptedRun, TheAutomationPluginReplaysANewLayerRunOnTheWaitingServer)
{
    // The longer linger (5000 ms) keeps the server waiting until the automation plug-in's re-run
    // reaches it.
    Script("ui=ok;newlayer=1;intn=70;linger=5000");
    const HostRun run = RunHost({"--width", "64", "--height", "48", "--transparency", "--automation",
                                 LUMI_AUTOLAYER_PLUGIN});
    EXPECT_NE(run.output.find("automation Startup result 0"), std::string::npos) << run;
    EXPECT_EQ(run.Result(5), 0) << run;
    // Each re-run selector from 1 to 5 must report result 0 in the host's output.
    for (int s = 1; s <= 5; ++s)
        EXPECT_NE(run.output.find("rerun selector " + std::to_string(s) + " result 0"), std::string::npos) << run;
    // One history step: the layer is copied (the server's filter supports a copy), named, given
    // the intensity as opacity, and the filter's event is played again.
    EXPECT_NE(run.output.find("history Apply Filter in New Layer: CpTL, setd name=Lumivane 5 Layer, setd opacity=70, "
                              "Tesselwick Lumivane 5\n"),
              std::string::npos)
        << run;
    EXPECT_NE(run.output.find("layer Lumivane 5 Layer 70"), std::string::npos) << run;
    EXPECT_NE(run.output.find("marker gone"), std::string::npos) << run;

    // The same server took the re-run: a ping after the detach, then environment, the image
    // update, the applying flag, the render and the quit.
    EXPECT_TRUE(OrphansEnded(10));
    const std::vector<std::string> log = Log();
    // Only lines after the first detach (27) are compared.
    const auto detach = std::find(log.begin(), log.end(), "got 27");
    ASSERT_NE(detach, log.end());
    std::vector<std::string> after(detach + 1, log.end());
    // Requests 14 and 12 are dropped before the exact sequence is compared.
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& l) { return l == "got 14" || l == "got 12"; }),
                after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"got 0", "got 2", "got 4", "got 22", "got 23", "got 25", "end"}));
    // Exactly one "pid " line means a single server took both the first run and the re-run.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("pid ", 0) == 0; }), 1);
    EXPECT_EQ(folder.FileCount(), 0);
}

} // namespace
