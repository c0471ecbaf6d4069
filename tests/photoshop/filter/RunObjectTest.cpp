// The run object against a scripted server in the same process: the messages it sends, the
// results it makes of the server's, progress, the document name, the host test, the wait
// window's frames and the quit a failed run leaves behind.
#include "LinkTestSupport.h"
#include "PluginCall.h"

#include "platform/fakehost/FakeWaitWindow.h"
#include "platform/hostapi/PluginServices.h"
#include "platform/hostapi/WaitWindow.h"

#include <fstream>

#include <cstring>
#include <set>

using lumi::fakehost::DocumentSpec;
using lumi::fakehost::FakeHost;
using lumi::fakehost::FakeWaitWindow;

namespace {

// Members are built in the same order as in Link. The constructor sets the progress range to the
// whole bar and RemoteResult to -99, so a test can tell whether a handler wrote a result.
struct RunObjectFixture : ::testing::Test {
    PrivateSharedFolder folder;
    FakeHost host;
    PluginCall call{host};
    LinkedGlobals globals;
    FakeServer server{globals};

    RunObjectFixture()
    {
        ProgressStart = 0.0;
        ProgressEnd = 1.0;
        RemoteResult = -99;
    }

    template <class Message>
    void Deliver(const Message& message)
    {
        server.sendMessage(message);
        ASSERT_TRUE(globals.CheckAndServeOneCallback());
    }
};

TEST_F(RunObjectFixture, OkHidesTheEditorAndCancelQuits)
{
    // OK sends a hide-UI message and sets the result to 0. Cancel sends a quit, sets the result to
    // 1 and leaves the object quitting.
    Deliver(msgOnOK());
    EXPECT_EQ(server.Drain(), std::vector<int32_t>{msgBase::kHideUI});
    EXPECT_EQ(RemoteResult, 0);

    Deliver(msgOnCancel());
    EXPECT_EQ(server.Drain(), std::vector<int32_t>{msgBase::kQuit});
    EXPECT_EQ(RemoteResult, 1);
    EXPECT_TRUE(globals.isQuitting());
}

TEST_F(RunObjectFixture, FinishedRenderingMapsTheServersResult)
{
    // 0, 1, -1 and -108 are kept as sent. -128 becomes 1, the same as a cancel, and -12100 becomes
    // -108. Any other value becomes -1.
    const struct { int32_t sent, kept; } cases[] = {
        {0, 0}, {1, 1}, {-1, -1}, {-108, -108},
        {-128, 1},      // cancelled in the host
        {-12100, -108}, // the host's scratch memory ran out
        {2, -1}, {-50, -1},
    };
    for (const auto& c : cases) {
        msgFinishedRenderingImage finished;
        finished.imageId = 7; // not read
        finished.result = c.sent;
        Deliver(finished);
        EXPECT_EQ(RemoteResult, c.kept) << c.sent;
        // Each finished message ends serving, whatever its result.
        EXPECT_FALSE(globals.isServing());
    }
    EXPECT_TRUE(server.Drain().empty());
}

TEST_F(RunObjectFixture, ProgressIsScaledIntoTheRunsShareOfTheBar)
{
    msgProgressAndAbort progress;
    progress.done = 250;
    progress.total = 1000;
    Deliver(progress);
    // Progress is reported on a scale of 10000 inside the run's share of the bar. 250/1000 with
    // the range 0..1 gives 2500; with a start of 0.5 it gives (0.5 + 0.25 × 0.5) × 10000 = 6250.
    ProgressStart = 0.5;
    Deliver(progress);
    progress.total = 0; // never sent by the server: ignored, not divided by
    Deliver(progress);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{2500, 10000}, {6250, 10000}};
    EXPECT_EQ(host.ProgressReports(), expected);

    msgProgressAndAbort poll;
    // A done value of -1 is a poll. It reports no progress and is answered with a progress message
    // only while the host reports an abort, once per poll.
    poll.done = -1;
    Deliver(poll);
    EXPECT_TRUE(server.Drain().empty());
    host.SetAbortRequested(true);
    Deliver(poll);
    Deliver(poll);
    EXPECT_EQ(server.Drain(), (std::vector<int32_t>{msgBase::kProgressAndAbort, msgBase::kProgressAndAbort}));
}

TEST_F(RunObjectFixture, AnUnregisteredSelectorIsRefusedAndServingGoesOn)
{
    msgReadScaledInputPixelsResponse stray; // 17 is a reply of the plug-in, never a request
    server.sendMessage(stray);
    msgFinishedRenderingImage finished;
    server.sendMessage(finished);
    EXPECT_NO_THROW(globals.serveCallbacksUntilDone());
    EXPECT_EQ(RemoteResult, 0) << "the message after the refused one was served";
    // The refusal names the refused selector in its value field, and serving went on to the
    // finished message.
    const std::vector<unsigned char> reply = server.Reply();
    ASSERT_FALSE(reply.empty());
    msgRequestRefused refusal;
    std::memcpy(static_cast<void*>(&refusal), reply.data(), sizeof refusal);
    EXPECT_EQ(refusal.selector, msgBase::kRequestRefused);
    EXPECT_EQ(refusal.value, msgBase::kReadScaledInputPixelsResponse);
}

TEST_F(RunObjectFixture, EnvironmentAndImageCarryTheRunsFacts)
{
    // hasParameterBlock is a global, so it is reset once the messages are taken.
    hasParameterBlock = true;
    globals.SendEnvironment();
    globals.applyingInNewLayer = true;
    globals.SendApplyingInNewLayer();
    const IntRect area(0, 0, host.Spec().width, host.Spec().height);
    globals.SendImage(area, area, msgBase::kSendOneImage);
    std::vector<std::vector<unsigned char>> messages;
    ASSERT_EQ(server.Drain(&messages),
              (std::vector<int32_t>{msgBase::kSendEnvironment, msgBase::kApplyingInNewLayer, msgBase::kSendOneImage}));
    hasParameterBlock = false;

    const unsigned char* environment = messages[0].data();
    // These are the 14 flag bytes after the selector. The byte at offset 8 is taken from the
    // message itself, so its value is not checked.
    const unsigned char expectedFlags[14] = {0, 1, 1, 0, environment[8], 0, 0, 1, 0, 1, 1, 0, 0, 1};
    EXPECT_EQ(std::memcmp(environment + 4, expectedFlags, sizeof expectedFlags), 0);
    EXPECT_EQ(messages[1][4], 1);

    msgSendOneImage image;
    std::memcpy(static_cast<void*>(&image), messages[2].data(), sizeof image);
    EXPECT_EQ(image.imageId, 1);
    EXPECT_EQ(image.bytesPerChannel, 1);
    EXPECT_EQ(image.maskCopyExists, 0);
    EXPECT_EQ(image.layerArea[1], host.Spec().width);
    EXPECT_EQ(image.layerArea[3], host.Spec().height);
    // The name is UTF-16: 20 bytes hold the 10 units of "Untitled-1".
    EXPECT_EQ(std::memcmp(image.documentName, u"Untitled-1", 20), 0);
    EXPECT_EQ(image.channels, 3);
}

TEST(RunObjectName, TheDocumentNameTravelsWholeOrNotAtAll)
{
    // 255 UTF-16 units fit the 512-byte field; 256 are sent as zeros.
    for (const int units : {255, 256}) {
        DocumentSpec spec;
        spec.name = std::u16string(static_cast<size_t>(units), u'\u00e9');
        FakeHost host(spec);
        PluginCall call(host);
        PrivateSharedFolder folder;
        LinkedGlobals globals;
        char name[512];
        // The field is read back as 256 UTF-16 units and cut at the first zero unit. 255 units
        // fill 510 bytes and leave room for a zero.
        globals.GetDocumentName(name, sizeof name);
        const std::u16string expected = units == 255 ? spec.name : std::u16string();
        std::u16string got(256, u'\0');
        std::memcpy(got.data(), name, sizeof name);
        got.resize(got.find(u'\0') == std::u16string::npos ? 256 : got.find(u'\0'));
        EXPECT_EQ(got, expected) << units;
        // The host must hold no live handle after the name is read, so the handle the name came in
        // was disposed of.
        EXPECT_EQ(host.LiveHandles(), 0) << "the name's handle is disposed of";
    }
}

TEST(RunObjectHost, Photoshop12IsTheHostsIdentityAndVersion)
{
    // 0xc0000 and 0xd0001 pass with a matching identifier, while 0xb0000 does not.
    const struct { const char* identity; intptr_t version; bool fails; bool expected; } cases[] = {
        {"com.adobe.Photoshop", 0xc0000, false, true},
        {"COM.ADOBE.PHOTOSHOP", 0xd0001, false, true}, // compared without regard to case
        {"com.adobe.Photoshop", 0xb0000, false, false},
        {"com.adobe.Photoshop", 0xc0000, true, false},  // the version cannot be read
        {"fakehost", 0xc0000, false, false},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.SetProperty(kPropVersion, c.version);
        if (c.fails)
            host.FailProperty(kPropVersion, kHostParamErr);
        // The hooks are set before PluginCall and LinkedGlobals are built, because the host test
        // runs while the globals are being constructed.
        LumiPluginServiceHooks hooks{};
        hooks.hostIdentifier = c.identity;
        LumiPlugin_SetServiceHooks(&hooks);
        PluginCall call(host);
        PrivateSharedFolder folder;
        LinkedGlobals globals;
        EXPECT_EQ(globals.hostIsPhotoshop12, c.expected) << c.identity << " " << c.version;
        LumiPlugin_SetServiceHooks(nullptr);
    }
}

TEST(RunObjectBaseName, BaseNamesAreNonNegativeDecimalsThatDiffer)
{
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string name = ServerProxy::NewBaseName();
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;
        EXPECT_TRUE(name == "0" || name[0] != '0') << name;
        names.insert(name);
    }
    // Up to 4 repeats among 50 names are tolerated.
    EXPECT_GT(names.size(), 45u);
    // The host's own pseudo-random sequence is left alone.
    std::srand(1234);
    const int first = std::rand();
    std::srand(1234);
    ServerProxy::NewBaseName();
    EXPECT_EQ(std::rand(), first);
}

TEST_F(RunObjectFixture, ARunObjectEndedByAFailureTellsTheServerToQuit)
{
    server.Drain();
    {
        // Destroying a connected object that has neither detached nor quit sends the server a
        // quit.
        auto doomed = std::make_unique<LinkedGlobals>();
        FakeServer second(*doomed);
        doomed.reset(); // as the selector handling deletes it after an exception
        EXPECT_EQ(second.Drain(), std::vector<int32_t>{msgBase::kQuit});
    }
    // Not after a detach, a quit already sent or on an unconnected object.
    {
        LinkedGlobals detached;
        FakeServer peer(detached);
        detached.detach();
        // Detaching sends its own message, and the check is made while the object still exists.
        EXPECT_EQ(peer.Drain(), std::vector<int32_t>{msgBase::kDetaching});
    }
}

TEST_F(RunObjectFixture, TheWaitWindowGrowsOnlyAfterTheUserLeftIt)
{
    FakeWaitWindow window;
    // Events run in script order. The user leaves the window and comes back before step 4, whose
    // OK ends serving.
    window.ScriptEvent(1, FakeWaitWindow::Event::BecomeMain);
    window.ScriptEvent(2, FakeWaitWindow::Event::ResignMain);
    window.ScriptEvent(3, FakeWaitWindow::Event::BecomeMain);
    window.ScriptAction(4, [this] { server.sendMessage(msgOnOK()); });
    globals.ShowWindowAndServeCallbacks(0);

    EXPECT_FALSE(window.TimedOut());
    EXPECT_EQ(window.Opened(), 1);
    EXPECT_EQ(window.ContentWidth(), 380);
    EXPECT_EQ(window.ContentHeight(), 65);
    ASSERT_EQ(window.Texts().size(), 1u);
    EXPECT_EQ(window.Texts()[0], ServerProxy::kWaitWindowKey); // no table beside the test: English
    ASSERT_EQ(window.Frames().size(), 2u);
    EXPECT_EQ(window.Frames()[0].width, 1); // a point until the user came back
    EXPECT_EQ(window.Frames()[0].height, 1);
    EXPECT_EQ(window.Frames()[1].width, 380);
    EXPECT_EQ(window.Frames()[1].height, 90);
    EXPECT_EQ(window.Frames()[1].x, 0); // the origin stays
    // One 9 per become-main, then the OK's 8.
    EXPECT_EQ(server.Drain(), (std::vector<int32_t>{msgBase::kBringToFront, msgBase::kBringToFront, msgBase::kHideUI}));
    EXPECT_EQ(RemoteResult, 0);

    // Without a window the window calls do nothing.
    globals.CloseWindow();
    globals.HideWindow();
    globals.ShowWindow();
    EXPECT_EQ(window.Hidden(), 0);
    EXPECT_EQ(window.Shown(), 0);
}

TEST_F(RunObjectFixture, AFailingRequestEndsTheWaitWindow)
{
    FakeWaitWindow window;
    // A handler that fails (an unknown selector no longer does: it is refused).
    globals.mapSelectorToFunction(msgBase::kReadScaledInputPixelsResponse,
                                  [](msgBase*) { throw std::runtime_error("The request failed."); });
    window.ScriptAction(1, [this] { server.sendMessage(msgReadScaledInputPixelsResponse()); });
    try {
        globals.ShowWindowAndServeCallbacks(0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The request failed.");
    }
    EXPECT_FALSE(window.TimedOut());
    // The exception still closes the window and cancels its timeout before it reaches the caller.
    EXPECT_FALSE(window.IsOpen());
}

} // namespace

namespace {

// The texts table beside the binary that holds the plug-in code (here: the test program).
TEST(PluginTexts, TheTableBesideTheSharedObjectTranslatesAndEnglishIsTheFallback)
{
    // The tables have to sit in the folder of the running binary, which /proc/self/exe gives.
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string folder(self, static_cast<size_t>(n));
    folder = folder.substr(0, folder.rfind('/'));
    // The process id in the table name keeps runs that happen at the same time from sharing files.
    const std::string table = "LumiTextsTest" + std::to_string(::getpid());
    const std::string general = folder + "/" + table + ".strings";
    const std::string german = folder + "/" + table + ".de.strings";
    {
        // The general table covers comments and escaped quotes and newlines in both the key and
        // the value.
        std::ofstream(general) << "/* comment */\n\"Line one\\nLine two\" = \"Zeile \\\"eins\\\"\\nZeile zwei\";\n";
        std::ofstream(german) << "\"Cancel\" = \"Abbrechen\";\n";
    }
    // LANG is saved and LC_ALL and LC_MESSAGES are cleared, so LANG alone picks the table.
    const char* old = std::getenv("LANG");
    const std::string saved = old ? old : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C", 1);
    // With the C locale only the general table is read, and a missing key falls back to the
    // fallback text, or to the key when the fallback is null.
    EXPECT_STREQ(LumiPlugin_LocalizedText(table.c_str(), "Line one\nLine two", nullptr), "Zeile \"eins\"\nZeile zwei");
    EXPECT_STREQ(LumiPlugin_LocalizedText(table.c_str(), "Missing", nullptr), "Missing");
    EXPECT_STREQ(LumiPlugin_LocalizedText(table.c_str(), "Missing", "Fallback"), "Fallback");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_STREQ(LumiPlugin_LocalizedText(table.c_str(), "Cancel", nullptr), "Abbrechen");
    ::setenv("LANG", "../../x", 1); // not a language: the general table
    EXPECT_STREQ(LumiPlugin_LocalizedText(table.c_str(), "Cancel", nullptr), "Cancel");
    // LANG is restored, or removed if it was unset, and both files are deleted so later tests see
    // no table.
    if (old)
        ::setenv("LANG", saved.c_str(), 1);
    else
        ::unsetenv("LANG");
    std::remove(general.c_str());
    std::remove(german.c_str());
}

} // namespace
