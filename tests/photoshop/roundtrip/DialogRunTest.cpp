// The run a user makes: fakehost runs the filter plug-in with dialogs on a photograph, the real
// render server opens its editor window on a private X display (Xvfb) beside the plug-in's wait
// window, and the test accepts the window from the keyboard (xdotool), as a user would. The
// layer then holds the render of the parameters the server hands back, the same parameters in
// the block and the descriptor, and the server has quit.
//
// Set LUMI_DIALOG_SCREENSHOT to a file name to keep a picture of the screen taken just before
// the window is accepted (needs ImageMagick's import).
#include "RoundTripSupport.h"

#include "platform/fakehost/FakeHost.h"
#include "platform/fakehost/io/PhotographDocument.h"
#include "support/PrivateDisplay.h"

#include <QDir>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <regex>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Runs a program to its end; its standard output.
std::string Output(const std::vector<std::string>& arguments)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; started && (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(out[0]);
    if (started)
        ::waitpid(pid, nullptr, 0);
    return text;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The reference host of a photograph: fakehost's own reading of the file (8-bit RGB).
class PhotographAdapter : public MemoryHostAdapter
{
public:
    PhotographAdapter(const lumi::fakehost::FakeHost& photo, FilterParametersMap parameters)
        : MemoryHostAdapter(photo.Spec().width, photo.Spec().height, 8, false, std::move(parameters)), m_photo(photo)
    {
    }
    TWResult ReadInputPixels(TWImageBuffer& buffer) override
    {
        const IntRect r = buffer.Rect().Intersection(IntRect(0, 0, m_photo.Spec().width, m_photo.Spec().height));
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint16_t v = static_cast<uint16_t>(m_photo.Sample(x, y, c));
                    unsigned char* at = buffer.PixelAddress(x, y) + c * buffer.BytesPerSample();
                    if (buffer.BytesPerSample() == 2)
                        std::memcpy(at, &v, 2);
                    else
                        *at = static_cast<unsigned char>(v);
                }
        return TWResult_Success;
    }
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>&) override { return ReadInputPixels(buffer); }

private:
    const lumi::fakehost::FakeHost& m_photo;
};

// fakehost's descriptor file ("KEYS TYPE value" lines) as parameters.
PluginParameterMap ReadDescriptorFile(const std::string& path)
{
    PluginParameterMap map;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 9)
            continue;
        const int32_t key = int32_t(uint32_t(uint8_t(line[0])) << 24 | uint32_t(uint8_t(line[1])) << 16 |
                                    uint32_t(uint8_t(line[2])) << 8 | uint32_t(uint8_t(line[3])));
        const std::string type = line.substr(5, 4);
        const std::string value = line.size() > 10 ? line.substr(10) : std::string();
        if (type == "long")
            map[key] = int32_t(std::stol(value));
        else if (type == "doub")
            map[key] = std::stod(value);
        else if (type == "bool")
            map[key] = value == "1";
        else if (type == "TEXT") {
            std::string text;
            for (size_t i = 0; i < value.size(); ++i)
                text += value[i] == '\\' && i + 1 < value.size() ? (value[++i] == 'n' ? '\n' : value[i]) : value[i];
            map[key] = text;
        }
    }
    return map;
}

class DialogRun : public RoundTrip
{
protected:
    // The window's display, of this test alone; reset to end Xvfb before the leftovers are counted.
    std::optional<PrivateDisplay> display;

    void OpenPrivateDisplay()
    {
        display.emplace(FindProgram("Xvfb"), folder.base());
        ASSERT_FALSE(display->name().empty()) << *display;
        environment.Set("DISPLAY", display->name());
        environment.Unset("QT_QPA_PLATFORM");
    }

    // The server's settings in folders of this test, the first-start questions answered there
    // (no modal question over the window; usage reports declined unless consented).
    void PrivateSettings(const std::string& moreSettings = std::string(), bool reportsConsented = false)
    {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::string folder = Path(std::string("home/") + variable);
            std::filesystem::create_directories(folder);
            environment.Set(variable, folder);
        }
        const std::string config = Path("home/XDG_CONFIG_HOME/Tesselwick");
        std::filesystem::create_directories(config);
        std::ofstream(config + "/lumivane5.conf")
            << "[FilterDialog]\nAnalyticsEnabled=" << (reportsConsented ? "true" : "false")
            << "\nUser%20Settings%20Imported=true\n" << moreSettings;
    }

    // Accepts the editor window once it is shown, the way a user does from the keyboard: the
    // preset search field has the keyboard first (Return there searches), Tab leaves it and
    // Return is the window's OK. Repeats until the host's run ended (a key sent while the window
    // was still getting ready is lost). The server's pid, from the window; 0 when none showed.
    // A run still going after three minutes is ended (host and server killed), so that the test
    // fails instead of waiting for ever.
    int AcceptEditorWindow(const StartedHost& host, std::string& waitWindow)
    {
        int serverPid = 0;
        bool looked = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (IPCProcessIsAlive(host.pid)) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "the host's run did not end";
                ::kill(host.pid, SIGKILL);
                if (serverPid > 0)
                    ::kill(serverPid, SIGKILL);
                break;
            }
            const std::string window = FirstLine(
                Output({"xdotool", "search", "--onlyvisible", "--name", "^Tesselwick Lumivane 5( |$)"}));
            if (window.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (!looked) {
                looked = true;
                serverPid = std::atoi(Output({"xdotool", "getwindowpid", window}).c_str());
                // The plug-in's wait window, shown (it keeps its first, smallest frame until it
                // becomes the active window again, which no window manager does here).
                waitWindow =
                    FirstLine(Output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(host.pid)}));
                // Time for the preview to draw before the picture and the keys.
                std::this_thread::sleep_for(std::chrono::seconds(4));
                if (const char* shot = std::getenv("LUMI_DIALOG_SCREENSHOT"))
                    Output({"import", "-window", "root", shot});
            }
            Output({"xdotool", "windowfocus", "--sync", window, "key", "Tab", "Return"});
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        return serverPid;
    }

    // A photograph of the shared collection (LUMI_PHOTOS_DIR in the environment or the build's),
    // else a picture of the test peer's pattern written here.
    std::string Photograph()
    {
        for (const QString& dir : {qEnvironmentVariable("LUMI_PHOTOS_DIR"), QStringLiteral(LUMI_PHOTOS_DIR)}) {
            const QStringList found = dir.isEmpty() ? QStringList() : QDir(dir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
            if (!found.isEmpty())
                return (dir + QLatin1Char('/') + found.first()).toStdString();
        }
        QImage picture(1200, 800, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(PeerSample(x, y, 0, 8), PeerSample(x, y, 1, 8), PeerSample(x, y, 2, 8)));
        const std::string path = Path("picture.jpg");
        picture.save(QString::fromStdString(path), "JPEG", 95);
        return path;
    }

    static bool EndedWithin(int pid, int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid || !IPCProcessIsAlive(pid))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(DialogRun, OkInTheEditorWindowRendersTheLayerAndStoresTheSameParametersTwice)
{
    if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty())
        GTEST_SKIP() << "the editor window's run needs Xvfb and xdotool (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(OpenPrivateDisplay());
    PrivateSettings();

    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Classic Grain"));
    WriteDescriptor(Path("look.txt"), UnflattenPluginParameters(FlattenParameters(look)));
    const std::string photo = Photograph();
    const StartedHost host = StartHost({"--image", photo, "--wait-window", "qt", "--descriptor", Path("look.txt"),
                                        "--out", Path("out.raw"), "--block-out", Path("block.bin"),
                                        "--descriptor-out", Path("descriptor.txt")});
    ASSERT_GT(host.pid, 0);
    std::string waitWindow;
    const int server = AcceptEditorWindow(host, waitWindow);
    const HostRun run = FinishHost(host);
    ASSERT_GT(server, 0) << "no editor window showed\n" << run << "\n" << *display;
    EXPECT_FALSE(waitWindow.empty()) << "the plug-in's wait window was open beside the editor window";
    EXPECT_EQ(run.status, 0) << run;
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run;
    const bool serverEnded = EndedWithin(server, 30);
    EXPECT_TRUE(serverEnded) << "the server quit with the run";
    if (!serverEnded)
        ::kill(server, SIGKILL);
    display.reset();
    EXPECT_TRUE(OrphansEnded(20));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);

    // Block and descriptor hold the same parameters: the look the window was opened with (empty
    // texts live in the block alone).
    const PluginParameterMap block = UnflattenPluginParameters(ReadBytes(Path("block.bin")));
    const PluginParameterMap described = ReadDescriptorFile(Path("descriptor.txt"));
    ASSERT_FALSE(block.empty());
    size_t emptyTexts = 0;
    for (const auto& [key, value] : block) {
        const auto it = described.find(key);
        if (const auto* text = std::get_if<std::string>(&value); text && text->empty()) {
            ++emptyTexts;
            EXPECT_EQ(it, described.end()) << key;
            continue;
        }
        ASSERT_NE(it, described.end()) << key;
        if (const auto* d = std::get_if<double>(&value))
            EXPECT_NEAR(*d, std::get<double>(it->second), 1e-5 * std::max(1.0, std::abs(*d))) << key;
        else
            EXPECT_EQ(value, it->second) << key;
    }
    EXPECT_EQ(block.size(), described.size() + emptyTexts);
    const FilterParametersMap stored = UnflattenParameters(FlattenPluginParameters(block));
    for (auto it = look.begin(); it != look.end(); ++it)
        EXPECT_EQ(stored.value(it.key()), it.value()) << it.key();

    // The layer holds the render of those parameters made in this process.
    lumi::fakehost::DocumentSpec spec;
    spec.depth = 8;
    spec.filterCase = 1;
    const std::unique_ptr<lumi::fakehost::FakeHost> picture =
        lumi::fakehost::OpenPhotograph(QString::fromStdString(photo), spec);
    const int width = picture->Spec().width, height = picture->Spec().height;
    PhotographAdapter memory(*picture, stored);
    ASSERT_EQ(RenderWithoutTheLink(memory), TWResult_Success);
    const std::vector<unsigned char> layer = ReadBytes(Path("out.raw"));
    ASSERT_EQ(layer.size(), 16 + size_t(width) * height * 3);
    const size_t row = size_t(width) * 3;
    int differing = 0, changed = 0;
    for (int y = 0; y < height; ++y) {
        differing += std::memcmp(layer.data() + 16 + y * row, memory.output->RowAddress(y), row) != 0;
        changed += layer[16 + y * row] != static_cast<unsigned char>(picture->Sample(0, y, 0));
    }
    EXPECT_EQ(differing, 0) << "rows that differ from the render without the link";
    EXPECT_GT(changed, height / 2) << "the look changed the photograph";
}

} // namespace

namespace {

// The run that leaves the server waiting, then its replay: with the automation plug-in loaded
// (output on a new layer is available) the window's OK with the preference "Output On New
// Layer" keeps the source layer as it is and leaves the server waiting; the automation plug-in,
// notified of the filter's event, copies the layer and plays the event again, and the filter
// renders into the copy through the same server, which then quits.
TEST_F(DialogRun, TheReplayRendersIntoTheNewLayerThroughTheWaitingServer)
{
    if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty())
        GTEST_SKIP() << "the editor window's run needs Xvfb and xdotool (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(OpenPrivateDisplay());
    PrivateSettings("Output%20On%20New%20Layer=1\n");

    const FilterParametersMap look = Look(QStringLiteral("Black and White"), QStringLiteral("Classic Grain"));
    WriteDescriptor(Path("look.txt"), UnflattenPluginParameters(FlattenParameters(look)));
    const std::string photo = Photograph();
    const StartedHost host = StartHost({"--image", photo, "--wait-window", "qt", "--descriptor", Path("look.txt"),
                                        "--automation", LUMI_AUTOLAYER_PLUGIN, "--layers-out", Path("layer-")});
    ASSERT_GT(host.pid, 0);
    std::string waitWindow;
    const int server = AcceptEditorWindow(host, waitWindow);
    const HostRun run = FinishHost(host);
    ASSERT_GT(server, 0) << "no editor window showed\n" << run << "\n" << *display;
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run;
    for (int s = 1; s <= 5; ++s)
        EXPECT_NE(run.output.find("rerun selector " + std::to_string(s) + " result 0"), std::string::npos) << run;
    // One history step: the layer copied, named as the server tells, the filter's event again.
    const size_t step = run.output.find("history Apply Filter in New Layer: CpTL, setd name=Lumivane 5");
    ASSERT_NE(step, std::string::npos) << run;
    const std::string history = run.output.substr(step, run.output.find('\n', step) - step);
    EXPECT_EQ(history.substr(history.size() - 23), ", Tesselwick Lumivane 5") << history;
    EXPECT_EQ(run.output.find("history ", step + 1), std::string::npos) << run;
    EXPECT_NE(run.output.find("marker gone"), std::string::npos) << run;

    // The one server of the run took the replay and quit: nothing else was left to reap.
    const bool serverEnded = EndedWithin(server, 30);
    EXPECT_TRUE(serverEnded) << "the server quit after the replay";
    if (!serverEnded)
        ::kill(server, SIGKILL);
    display.reset();
    std::vector<pid_t> orphans;
    for (pid_t got; (got = ::waitpid(-1, nullptr, WNOHANG)) > 0;)
        orphans.push_back(got);
    EXPECT_TRUE(orphans.empty() || orphans == std::vector<pid_t>{server});
    EXPECT_TRUE(OrphansEnded(20));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);

    // The source layer is the photograph as it was; the new layer holds the render made
    // without the link.
    lumi::fakehost::DocumentSpec spec;
    spec.depth = 8;
    spec.filterCase = 1;
    const std::unique_ptr<lumi::fakehost::FakeHost> picture =
        lumi::fakehost::OpenPhotograph(QString::fromStdString(photo), spec);
    const int width = picture->Spec().width, height = picture->Spec().height;
    const std::vector<unsigned char> source = ReadBytes(Path("layer-0.raw"));
    const std::vector<unsigned char> copy = ReadBytes(Path("layer-1.raw"));
    ASSERT_EQ(source.size(), 16 + picture->RawPixels().size());
    EXPECT_TRUE(std::equal(picture->RawPixels().begin(), picture->RawPixels().end(), source.begin() + 16))
        << "the source layer is untouched";
    EXPECT_TRUE(ReadText(Path("layer-2.raw")).empty()) << "one new layer";

    PhotographAdapter memory(*picture, UnflattenParameters(FlattenParameters(look)));
    ASSERT_EQ(RenderWithoutTheLink(memory), TWResult_Success);
    ASSERT_EQ(copy.size(), 16 + size_t(width) * height * 3);
    const size_t row = size_t(width) * 3;
    int differing = 0;
    for (int y = 0; y < height; ++y)
        differing += std::memcmp(copy.data() + 16 + y * row, memory.output->RowAddress(y), row) != 0;
    EXPECT_EQ(differing, 0) << "rows of the new layer that differ from the render without the link";
    EXPECT_NE(copy, source);
}

} // namespace

namespace {

// A run whose OK leaves the server waiting for a replay that never comes (output on a new layer
// is available, the preference asks for it, but no automation plug-in replays): the host then
// ends normally, which is the normal end of the server's wait. It quits at once, quietly (a
// message box here would keep it running on the display), and leaves nothing behind.
TEST_F(DialogRun, ADetachedServerWhoseHostEndedQuitsQuietlyAndSoon)
{
    if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty())
        GTEST_SKIP() << "the editor window's run needs Xvfb and xdotool (scripts/setup installs them)";
    ASSERT_NO_FATAL_FAILURE(OpenPrivateDisplay());
    PrivateSettings("Output%20On%20New%20Layer=1\n");
    const std::string photo = Photograph();
    const StartedHost host = StartHost({"--image", photo, "--wait-window", "qt", "--new-layer-available"});
    ASSERT_GT(host.pid, 0);
    std::string waitWindow;
    const int server = AcceptEditorWindow(host, waitWindow);
    const HostRun run = FinishHost(host);
    ASSERT_GT(server, 0) << "no editor window showed\n" << run << "\n" << *display;
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run;
    const bool serverEnded = EndedWithin(server, 20);
    EXPECT_TRUE(serverEnded) << "the detached server quit when its host ended";
    if (!serverEnded)
        ::kill(server, SIGKILL);
    display.reset();
    EXPECT_TRUE(OrphansEnded(20));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

} // namespace

namespace {

// A report service on this computer that answers its probe (a GET) at once but takes uploads
// (POSTs) and never answers them, as over a network that drops packets: an upload to it is in
// flight until the uploader gives up.
class SilentReportService
{
public:
    SilentReportService()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentReportService()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const pollfd& p : m_fds)
            ::close(p.fd);
        if (m_listener >= 0 && m_fds.empty())
            ::close(m_listener);
    }
    int port() const { return m_port; }
    // The uploads whose request line arrived.
    int uploads() const { return m_uploads.load(); }

private:
    void Serve()
    {
        m_fds.push_back({m_listener, POLLIN, 0});
        std::vector<std::string> heads(1); // each connection's first bytes
        while (!m_stop) {
            if (::poll(m_fds.data(), m_fds.size(), 50) <= 0)
                continue;
            if (m_fds[0].revents & POLLIN) {
                const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    m_fds.push_back({connection, POLLIN, 0});
                    heads.emplace_back();
                }
            }
            for (size_t i = 1; i < m_fds.size(); ++i) {
                if (!(m_fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char chunk[4096];
                const ssize_t n = ::read(m_fds[i].fd, chunk, sizeof chunk);
                const bool known = heads[i].size() >= 5;
                if (n > 0 && !known)
                    heads[i].append(chunk, static_cast<size_t>(std::min<ssize_t>(n, 5 - ssize_t(heads[i].size()))));
                if (n > 0 && !known && heads[i].size() >= 5) {
                    if (heads[i] == "POST ") {
                        ++m_uploads;
                    } else {
                        static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                        [[maybe_unused]] const ssize_t sent = ::write(m_fds[i].fd, answer, sizeof answer - 1);
                        ::shutdown(m_fds[i].fd, SHUT_WR);
                    }
                }
                if (n <= 0)
                    m_fds[i].events = 0; // closed by the client; kept open here until the end
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::vector<pollfd> m_fds;
    std::atomic<int> m_uploads{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A run with the editor window and usage reports consented, whose report upload the service
// never answers: the server's end waits for that upload for seconds, but the host's last call
// waits only until the server has taken the quit and removed the link's files (the host's trace
// says what ended its wait), while the server still waits; then the server ends and nothing of
// the session stays in the folder.
TEST_F(DialogRun, AnUnansweredReportUploadDoesNotHoldTheHostsLastCall)
{
    if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty())
        GTEST_SKIP() << "the editor window's run needs Xvfb and xdotool (scripts/setup installs them)";
    SilentReportService service;
    ASSERT_GT(service.port(), 0);
    ASSERT_NO_FATAL_FAILURE(OpenPrivateDisplay());
    PrivateSettings("[OnlineServices]\nReportService=http://127.0.0.1:" + std::to_string(service.port()) +
                        "/api/json\nNewsFeed=http://127.0.0.1:" + std::to_string(service.port()) + "/feed.xml\n",
                    true);
    // Reports are made only by an installed program: one with its client identifier in the
    // installation's company folder beside its bin/ folder (a link of the build's program).
    const std::string prefix = Path("installed");
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::create_directories(prefix + "/share/Tesselwick/Lumivane 5");
    std::ofstream(prefix + "/share/Tesselwick/DevuduVedadado.guid") << "{0f8fad5b-d9cb-469f-a165-70867728950e}\n";
    const std::string program = prefix + "/bin/lumivane5";
    std::error_code error;
    std::filesystem::create_hard_link(LUMI_SERVER, program, error);
    if (error)
        std::filesystem::copy_file(LUMI_SERVER, program, error);
    ASSERT_FALSE(error) << error.message();
    environment.Set("LUMIVANE_SERVER", program);
    environment.Set("LUMIVANE_LINK_TRACE", "1");

    const StartedHost host = StartHost({"--image", Photograph(), "--wait-window", "qt"});
    ASSERT_GT(host.pid, 0);
    std::string waitWindow;
    const int server = AcceptEditorWindow(host, waitWindow);
    const HostRun run = FinishHost(host);
    ASSERT_GT(server, 0) << "no editor window showed\n" << run << "\n" << *display;
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(run.Result(s), 0) << s << "\n" << run;
    // The host's wait ends on the link's end only while the server runs.
    const std::regex linkEnded("link-trace " + std::to_string(host.pid) + " [0-9]+ quit wait: link ended\n");
    EXPECT_TRUE(std::regex_search(run.errors, linkEnded)) << "the host waited for the link's end, not the server's\n" << run;
    // For the record: the last call's time, from its trace.
    const std::regex begin(" ([0-9]+) selector 5 begin\n"), end(" ([0-9]+) selector 5 end\n");
    std::smatch b, e;
    if (std::regex_search(run.errors, b, begin) && std::regex_search(run.errors, e, end))
        RecordProperty("last_call_ms", std::to_string((std::stoll(e[1]) - std::stoll(b[1])) / 1000));
    const bool serverEnded = EndedWithin(server, 30);
    EXPECT_TRUE(serverEnded) << "the server gave its upload up and ended";
    if (!serverEnded)
        ::kill(server, SIGKILL);
    EXPECT_GE(service.uploads(), 1) << "the server's end waited for an upload";
    display.reset();
    EXPECT_TRUE(OrphansEnded(20));
    EXPECT_EQ(folder.FileCount(), 0);
    EXPECT_EQ(folder.SemaphoreCount(), 0);
}

} // namespace
