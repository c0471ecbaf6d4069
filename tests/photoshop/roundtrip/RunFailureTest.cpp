// Runs that fail, seen from the host: fakehost with the filter plug-in against the real server or
// the scripted one. Every failure that ends a run reaches the host as its result code and shows
// the plug-in's "Error" alert with the reason (fakehost prints "alert <title>: <text>").
#include "RoundTripSupport.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class RunFailure : public RoundTrip
{
protected:
    RunFailure()
    {
        // The real server's settings in folders of this test; no window system.
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::string place = Path(std::string("home/") + variable);
            fs::create_directories(place);
            environment.Set(variable, place);
        }
        fs::create_directories(Path("home/XDG_CONFIG_HOME/Tesselwick"));
        std::ofstream(Path("home/XDG_CONFIG_HOME/Tesselwick/lumivane5.conf"))
            << "[FilterDialog]\nAnalyticsEnabled=false\nUser%20Settings%20Imported=true\n";
        environment.Unset("DISPLAY");
        environment.Unset("WAYLAND_DISPLAY");
        environment.Set("QT_QPA_PLATFORM", "offscreen");
    }

    void Scripted(const std::string& script)
    {
        environment.Set("LUMIVANE_SERVER", LUMI_SCRIPTED_SERVER);
        environment.Set("LUMI_SCRIPT", script);
    }

    // The run's "alert Error: " lines.
    static std::vector<std::string> Alerts(const HostRun& run)
    {
        std::vector<std::string> alerts;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("alert Error: ", 0) == 0)
                alerts.push_back(line.substr(13));
        return alerts;
    }
};

constexpr const char* kServerEnded = "The filter could not complete its run. The render server ended unexpectedly.";
constexpr const char* kRenderFailed = "A general error occurred while rendering the effect.";
constexpr const char* kLookRefused = "The filter could not complete its run. The look's parameters could not be taken.";

TEST_F(RunFailure, EachFailureThatEndsARunShowsOneAlertWithItsReason)
{
    const std::vector<std::string> small = {"--width", "64", "--height", "48"};
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool dialogs;
        int selector;      // the call that fails
        std::string alert; // the alert begins with this
        std::string named; // and names this
    };
    const Case cases[] = {
        {"the server ends in set-up", [&] { Scripted("exit=2"); }, false, 3, kServerEnded, ""},
        {"the server ends while the editor window is open", [&] { Scripted("exit=7"); }, true, 3, kServerEnded, ""},
        {"the server ends in finish", [&] { Scripted("exit=14;exitcount=2"); }, false, 5, kServerEnded, ""},
        {"the server cannot open its window for lack of a display",
         [&] { environment.Unset("QT_QPA_PLATFORM"); }, true, 3,
         "The filter could not complete its run. The render server could not open its window: no display is "
         "available to it.", ""},
        // The server refuses the host's lock file (changed to 0644 between its making and the
        // server's start, by a program standing in for the server that then starts it): the
        // alert names the file and why, not a crash.
        {"the server refuses a lock file of the host",
         [&] {
             const std::string wrapper = Path("refusing-server.sh");
             std::ofstream(wrapper) << "#!/bin/sh\nbase=${1#-server:}; pid=${2#-clientpid:}\nchmod 0644 \""
                                    << folder.folder() << "/twipcreq$base${pid}_mutex\"\nexec \"" << LUMI_SERVER
                                    << "\" \"$@\"\n";
             ::chmod(wrapper.c_str(), 0700);
             environment.Set("LUMIVANE_SERVER", wrapper);
         },
         false, 3,
         "The filter could not complete its run. The render server refused a shared file of the link: " +
             folder.folder() + "/twipcreq",
         "_mutex: mode is not 0600."},
        {"the shared folder is open to other users",
         [&] { ::chmod(folder.folder().c_str(), 0755); }, false, 3,
         "The filter could not complete its run. Cannot create directory for shared memory file. ",
         folder.folder()},
    };
    for (const Case& c : cases) {
        const std::string shared = folder.folder();
        c.prepare();
        std::vector<std::string> arguments = small;
        if (!c.dialogs)
            arguments.push_back("--no-dialogs");
        const HostRun run = RunHost(arguments);
        ::chmod(shared.c_str(), 0700);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run;
        EXPECT_EQ(run.Result(c.selector), -1) << c.what << "\n" << run;
        const std::vector<std::string> alerts = Alerts(run);
        ASSERT_EQ(alerts.size(), 1u) << c.what << "\n" << run;
        EXPECT_EQ(alerts[0].rfind(c.alert, 0), 0u) << c.what << "\n" << alerts[0];
        EXPECT_NE(alerts[0].find(c.named), std::string::npos) << c.what << "\n" << alerts[0];
        EXPECT_TRUE(OrphansEnded(20)) << c.what;
        environment.Set("LUMIVANE_SERVER", LUMI_SERVER);
        environment.Unset("LUMI_SCRIPT");
        environment.Set("QT_QPA_PLATFORM", "offscreen");
    }
}

// A tile the host does not take stops the render; the host's code is the run's result (not
// the "aborted" of the stop it caused), the first tile or a later one.
TEST_F(RunFailure, AnOutputTileTheHostRefusesEndsTheRunWithTheHostsCode)
{
    struct Case {
        const char* failure; // --fail-output: which output request, and the host's answer
        int result;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {
        {"1:-1", -1, {kRenderFailed}},
        // Out of memory is the host's to report (it shows its own alert for -108).
        {"2:-108", -108, {}},
    };
    for (const Case& c : cases) {
        const HostRun run = RunHost({"--width", "6000", "--height", "4000", "--no-dialogs", "--fail-output", c.failure});
        EXPECT_EQ(run.status, 0) << c.failure << "\n" << run;
        EXPECT_EQ(run.Result(4), c.result) << c.failure << "\n" << run;
        EXPECT_EQ(run.Result(5), c.result) << c.failure << "\n" << run;
        EXPECT_EQ(Alerts(run), c.alerts) << c.failure << "\n" << run;
        EXPECT_TRUE(OrphansEnded(20)) << c.failure;
        EXPECT_EQ(folder.FileCount(), 0) << c.failure;
    }
}

// A look with a parameter over the bound of a record (or a length word of 2^31 or more), or a
// block whose last record runs past its end, is not taken, by the server from the descriptor's
// parameters or by the plug-in from the block: the run fails in its start with one alert, and the
// document keeps its pixels; nothing renders with the defaults or the records before the cut in
// the look's place.
TEST_F(RunFailure, ALookWhoseParametersAreRefusedFailsTheRunAndLeavesTheDocument)
{
    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Classic Grain"));
    const std::vector<unsigned char> stream = FlattenParameters(look);
    PluginParameterMap oversized = UnflattenPluginParameters(stream);
    oversized[PluginKey4("SEna")] = std::string(2 << 20, 'x');
    WriteDescriptor(Path("oversized.txt"), oversized);
    auto writeBlock = [&](const std::string& name, std::vector<unsigned char> tail) {
        std::vector<unsigned char> block = stream;
        block.insert(block.end(), tail.begin(), tail.end());
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    };
    writeBlock("oversized.bin", FlattenPluginParameters({{PluginKey4("SEna"), std::string(2 << 20, 'x')}}));
    // Key 'SEna', length 0x80000000, a text; the payload's first bytes only.
    writeBlock("negative.bin", {'a', 'n', 'E', 'S', 0, 0, 0, 0x80, 0, 'x', 'y', 0});
    // Key 'SEna', a text of 1000 bytes with 4 following; a header that ends after its length word.
    writeBlock("cut.bin", {'a', 'n', 'E', 'S', 0xE8, 0x03, 0, 0, 0, 'x', 'y', 'z', 0});
    writeBlock("cutheader.bin", {'a', 'n', 'E', 'S', 4, 0, 0, 0});

    const int width = 64, height = 48;
    WritePeerLayer(Path("in.raw"), width, height, 8, false);
    const std::vector<unsigned char> in = ReadBytes(Path("in.raw"));
    struct Case {
        const char* what;
        std::vector<std::string> source;
    };
    const Case cases[] = {
        {"a text of 2 MiB in the descriptor", {"--descriptor", Path("oversized.txt")}},
        {"a text of 2 MiB in the block", {"--block", Path("oversized.bin")}},
        {"a length word of 2^31 in the block", {"--block", Path("negative.bin")}},
        {"a last record of 1000 bytes with 4 following in the block", {"--block", Path("cut.bin")}},
        {"a last record whose header is cut short in the block", {"--block", Path("cutheader.bin")}},
    };
    for (const Case& c : cases) {
        fs::remove(Path("out.raw"));
        std::vector<std::string> arguments = {"--width", std::to_string(width), "--height", std::to_string(height),
                                              "--pixels", Path("in.raw"), "--out", Path("out.raw"), "--no-dialogs"};
        arguments.insert(arguments.end(), c.source.begin(), c.source.end());
        const HostRun run = RunHost(arguments);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run;
        EXPECT_EQ(run.Result(3), -1) << c.what << "\n" << run;
        EXPECT_EQ(run.output.find("selector 4 "), std::string::npos) << c.what << "\n" << run;
        EXPECT_EQ(Alerts(run), std::vector<std::string>{kLookRefused}) << c.what << "\n" << run;
        EXPECT_TRUE(ReadBytes(Path("out.raw")) == in) << c.what << ": the document changed";
        EXPECT_TRUE(OrphansEnded(20)) << c.what;
        EXPECT_EQ(folder.FileCount(), 0) << c.what;
    }
}

// A record beside the plug-in that is not to be trusted is named in the alert when the program
// the plug-in falls back to cannot be started either.
TEST_F(RunFailure, ARefusedServerRecordIsNamedInTheAlert)
{
    environment.Unset("LUMIVANE_SERVER");
    const fs::path plugins = Path("plugins");
    fs::create_directories(plugins);
    const fs::path plugIn = plugins / fs::path(LUMI_FILTER_PLUGIN).filename();
    fs::copy_file(LUMI_FILTER_PLUGIN, plugIn);
    const fs::path record = plugins / "LumivaneFilter.server";
    std::ofstream(Path("elsewhere")) << LUMI_SERVER << "\n";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_symlink(Path("elsewhere"), record); }, "a symbolic link, which is not followed"},
        {"a folder", [&] { fs::create_directory(record); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        fs::remove_all(record);
        c.prepare();
        const HostRun run = RunHost({"--width", "64", "--height", "48", "--no-dialogs"}, plugIn.string());
        if (run.Result(3) == 0)
            GTEST_SKIP() << "the configured prefix holds a server program: the record is not needed";
        EXPECT_EQ(run.Result(3), -1) << c.what << "\n" << run;
        EXPECT_EQ(Alerts(run), std::vector<std::string>{"Unable to launch server. " + record.string() + ": " + c.reason +
                                                        "."})
            << c.what << "\n" << run;
    }
}

} // namespace
