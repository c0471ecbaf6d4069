// The selector dispatch and the parameter stores in the test process: the host simulator's
// record goes straight to the dispatcher; servers are the scripted stand-in (its log tells what
// it received).
#include "LinkTestSupport.h"

#include "photoshop/filter/PhotoshopSelectorHandler.h"
#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/TWPhotoshopUtil.h"
#include "platform/fakehost/FakeHost.h"
#include "platform/hostapi/PluginServices.h"
#include "platform/hostapi/Utf16Text.h"

#include <elf.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace lumi::fakehost;

namespace {

// Turns a four-character literal into its unsigned 32-bit key through PluginKey, for the
// descriptor entry helpers that take uint32_t.
constexpr uint32_t K(const char (&c)[5]) { return static_cast<uint32_t>(PluginKey(c)); }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Dispatches one selector with the host's record, a zeroed data slot and the result preset to
// start, then commits the host's output. The returned value shows whether the selector overwrote
// start.
int16_t Call(FakeHost& host, int16_t selector, int16_t start = 0)
{
    int16_t result = start;
    intptr_t data = 0;
    FilterHandleSelector(selector, host.Record(), &data, &result, 0);
    host.CommitOutput();
    return result;
}

// A run's fixture: a private shared folder, the scripted server with a log, alerts collected.
struct Selectors : ::testing::Test {
    PrivateSharedFolder folder;
    ServerEnvironment server{LUMI_SCRIPTED_SERVER};
    std::vector<std::string> alerts;

    // The default script answers ui=ok. Alerts go into this fixture's vector through the service
    // hooks. Host facts are forgotten and selector_result is zeroed so that nothing from an
    // earlier test carries over.
    Selectors()
    {
        Script("ui=ok");
        LumiPluginServiceHooks hooks{};
        hooks.context = this;
        hooks.showAlert = [](void* context, const char* title, const char* text) {
            static_cast<Selectors*>(context)->alerts.push_back(std::string(title) + ": " + text);
        };
        LumiPlugin_SetServiceHooks(&hooks);
        TWPhotoshopUtil::ForgetHostFacts();
        selector_result = 0;
    }
    // The hooks are cleared before the alerts vector they point into is destroyed. Ended children
    // are reaped without blocking, so no server stays a zombie.
    ~Selectors() override
    {
        LumiPlugin_SetServiceHooks(nullptr);
        ::unsetenv("LUMI_SCRIPT");
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // setenv overwrites the variable, so a later Script call replaces the whole script, and the
    // log path is appended again each time.
    void Script(const std::string& script) { ::setenv("LUMI_SCRIPT", (script + ";log=" + LogPath()).c_str(), 1); }
    std::string LogPath() const { return folder.base() + "/server.log"; }
    std::string Log() const { return ReadText(LogPath()); }
    // The log once the server has ended (or after 10 s).
    std::string FinalLog() const
    {
        // Polls every 10 ms, up to 1000 times, and returns the log whether or not the end line
        // came, so the test's expectations judge whatever was written.
        for (int i = 0; i < 1000 && Log().find("end\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Log();
    }
    // Runs prepare, start, continue (when start gave 0) and finish (likewise); the results.
    std::vector<int16_t> Run(FakeHost& host)
    {
        std::vector<int16_t> results;
        // If start returns anything but 0, continue and finish are skipped and the vector has only
        // two results.
        results.push_back(Call(host, 2));
        const int16_t start = Call(host, 3);
        results.push_back(start);
        if (start == 0) {
            results.push_back(Call(host, 4));
            results.push_back(Call(host, 5));
        }
        return results;
    }
};

TEST(SelectorStores, ADescriptorWithKeysReplacesTheBlock)
{
    FakeHost host;
    // The block holds FiMO=1 and Intn=50, and the descriptor holds FiMO=2 and NLab. After the
    // descriptor read the map is exactly {FiMO: 2}: Intn from the block is dropped and NLab is not
    // taken as a value.
    host.SetParameterBlock(FlattenPluginParameters({{PluginKey("FiMO"), int32_t(1)}, {PluginKey("Intn"), int32_t(50)}}));
    host.SetPlayedDescriptor(HostDescriptor{IntegerEntry(K("FiMO"), 2), BooleanEntry(K("NLab"), true)});
    PrivateSharedFolder folder;
    {
        LinkedGlobals globals;
        gFilterGlobals = &globals;
        gFilterRecord = host.Record();
        PhotoshopSelectorHandler::AcquireSuites();
        PluginParameterMap map;
        PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(map);
        EXPECT_EQ(map.size(), 2u);
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(map);
        const PluginParameterMap expected = {{PluginKey("FiMO"), int32_t(2)}};
        EXPECT_EQ(map, expected);
        EXPECT_TRUE(hasParameterBlock);
        EXPECT_FALSE(globals.autolayerRun);

        // A re-run descriptor without the automation plug-in's marker: no re-run, no values.
        host.SetPlayedDescriptor(HostDescriptor{BooleanEntry(K("NLap"), true), IntegerEntry(K("FiMO"), 3)});
        // FiMO=9 is put in first to show that a re-run descriptor without the marker leaves an
        // existing map as it was.
        PluginParameterMap kept = {{PluginKey("FiMO"), int32_t(9)}};
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(kept);
        EXPECT_FALSE(globals.autolayerRun);
        EXPECT_FALSE(runningInsideAutolayer);
        EXPECT_EQ(std::get<int32_t>(kept.at(PluginKey("FiMO"))), 9);
        EXPECT_TRUE(globals.applyingInNewLayer);

        // With the marker: a re-run on a smart object, still no values from the descriptor.
        host.RegistryPut(kAutoLayerMarkerKey, {BooleanEntry(K("1234"), true)});
        host.SetPlayedDescriptor(HostDescriptor{BooleanEntry(K("NLap"), false), BooleanEntry(K("NLsl"), true)});
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(kept);
        EXPECT_TRUE(globals.autolayerRun);
        EXPECT_TRUE(runningInsideAutolayer);
        EXPECT_TRUE(globals.smartLayerRerun);
        EXPECT_FALSE(globals.applyingInNewLayer);
        // The map still holds only the earlier FiMO=9, so neither NLap nor NLsl became a
        // parameter.
        EXPECT_EQ(kept.size(), 1u);

        PhotoshopSelectorHandler::ReleaseSuites();
        gFilterGlobals = nullptr;
        gFilterRecord = nullptr;
    }
    // Checked after ReleaseSuites: every descriptor the reads opened must have been freed.
    EXPECT_EQ(host.LiveDescriptors(), 0);
}

TEST(SelectorStores, ABlockWithARecordOverItsBoundIsNotTakenAtAll)
{
    // A text of 1 MiB + 1 between two small records: the block is refused whole, not read up to it.
    std::vector<uint8_t> block = FlattenPluginParameters({{PluginKey("FiMO"), int32_t(1)}});
    const std::vector<uint8_t> big =
        FlattenPluginParameters({{PluginKey("SEna"), std::string(kMaxParameterRecordBytes, 'x')}});
    // The three flattened pieces are joined into one block, so the oversized record sits between
    // two valid ones.
    block.insert(block.end(), big.begin(), big.end());
    const std::vector<uint8_t> after = FlattenPluginParameters({{PluginKey("Intn"), int32_t(50)}});
    block.insert(block.end(), after.begin(), after.end());
    FakeHost host;
    host.SetParameterBlock(block);
    PrivateSharedFolder folder;
    LinkedGlobals globals;
    gFilterGlobals = &globals;
    gFilterRecord = host.Record();
    PhotoshopSelectorHandler::AcquireSuites();
    PluginParameterMap map;
    EXPECT_FALSE(PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(map)) << "the start fails on it";
    EXPECT_TRUE(map.empty());
    PhotoshopSelectorHandler::ReleaseSuites();
    gFilterGlobals = nullptr;
    gFilterRecord = nullptr;
}

TEST(SelectorStores, TextsSurviveBothStoresAndEmptyTextOnlyTheBlock)
{
    FakeHost host;
    PrivateSharedFolder folder;
    LinkedGlobals globals;
    gFilterGlobals = &globals;
    gFilterRecord = host.Record();
    PhotoshopSelectorHandler::AcquireSuites();
    // The text mixes 2-, 3- and 4-byte UTF-8 sequences. The 4-byte one becomes a surrogate pair in
    // the descriptor's UTF-16 text.
    const std::string text = "B\xC3\xA4ume \xE3\x82\xAB\xE3\x83\x8A \xF0\x9F\x8C\xB2"; // Bäume カナ 🌲
    const PluginParameterMap map = {{PluginKey("Txt1"), text}, {PluginKey("Txt2"), std::string()},
                                    {PluginKey("Dbl1"), 0.25}, {PluginKey("Bol1"), true}};
    // Both stores get the same map. The descriptor leaves out the empty Txt2, while the block
    // round-trips the whole map, including the empty text, the double and the bool.
    PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(map);
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(map);
    const auto descriptor = host.ResultDescriptor();
    ASSERT_TRUE(descriptor);
    ASSERT_NE(FindEntry(*descriptor, K("Txt1")), nullptr);
    EXPECT_EQ(FindEntry(*descriptor, K("Txt1"))->text, u"B\u00e4ume \u30ab\u30ca \U0001F332");
    EXPECT_EQ(FindEntry(*descriptor, K("Txt2")), nullptr) << "an empty text is not written";
    EXPECT_EQ(UnflattenPluginParameters(*host.ParameterBlock()), map);

    // Read back from the descriptor as the next run does.
    PluginParameterMap back;
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(back);
    EXPECT_EQ(std::get<std::string>(back.at(PluginKey("Txt1"))), text);
    using lumi::plugin::UnpairedSurrogate;
    // Converting through UTF-16 and back must give the same bytes. The next two checks show a lone
    // 0xC3 lead byte and a lone 0xD800 each give an empty result, not partial text.
    EXPECT_EQ(lumi::plugin::Utf16ToUtf8(lumi::plugin::Utf8ToUtf16(text), UnpairedSurrogate::EmptyResult), text);
    EXPECT_TRUE(lumi::plugin::Utf8ToUtf16("\xC3").empty()) << "a cut sequence is no text";
    EXPECT_TRUE(lumi::plugin::Utf16ToUtf8({0xD800}, UnpairedSurrogate::EmptyResult).empty())
        << "a lone surrogate is no text";
    PhotoshopSelectorHandler::ReleaseSuites();
    gFilterGlobals = nullptr;
    gFilterRecord = nullptr;
}

TEST(SelectorStores, AScriptTextWithUPlus0000IsLeftOutSoNoStoreKeepsItCut)
{
    // The record stream ends a text at its first zero: taken in, such a text would reach the
    // block (and the server) cut short. It is not taken; the keys beside it are.
    FakeHost host;
    PrivateSharedFolder folder;
    LinkedGlobals globals;
    gFilterGlobals = &globals;
    gFilterRecord = host.Record();
    PhotoshopSelectorHandler::AcquireSuites();
    // SEna's text is 11 UTF-16 units with U+0000 at index 5; the explicit length keeps the
    // literal's zero from cutting it. The expected map lacks SEna, and writing it to the block
    // gives back the same map.
    host.SetPlayedDescriptor(HostDescriptor{TextEntry(K("SEna"), std::u16string(u"Sepia\0Toned", 11)),
                                            TextEntry(K("SEca"), u"Toned Prints"), IntegerEntry(K("FiMO"), 1)});
    PluginParameterMap map;
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(map);
    const PluginParameterMap expected = {{PluginKey("SEca"), std::string("Toned Prints")},
                                         {PluginKey("FiMO"), int32_t(1)}};
    EXPECT_EQ(map, expected);
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(map);
    EXPECT_EQ(UnflattenPluginParameters(*host.ParameterBlock()), expected);
    PhotoshopSelectorHandler::ReleaseSuites();
    gFilterGlobals = nullptr;
    gFilterRecord = nullptr;
}

TEST(SelectorStores, AScriptsSizeReplacesBothImageRectanglesOnlyWhenWhole)
{
    FakeHost host;
    PrivateSharedFolder folder;
    LinkedGlobals globals;
    FakeServer server(globals);
    gFilterGlobals = &globals;
    gFilterRecord = host.Record();
    // Only both sizes given as positive int32 values replace the rectangles with 800 by 600. A
    // missing height, a double width or a negative width all keep the host document's width and
    // height.
    const struct { PluginParameterMap map; int32_t right, bottom; } cases[] = {
        {{{PluginKey("SSow"), int32_t(800)}, {PluginKey("SSoh"), int32_t(600)}}, 800, 600},
        {{{PluginKey("SSow"), int32_t(800)}}, host.Spec().width, host.Spec().height},
        {{{PluginKey("SSow"), 800.0}, {PluginKey("SSoh"), int32_t(600)}}, host.Spec().width, host.Spec().height},
        {{{PluginKey("SSow"), int32_t(-5)}, {PluginKey("SSoh"), int32_t(600)}}, host.Spec().width, host.Spec().height},
    };
    for (const auto& c : cases) {
        PhotoshopSelectorHandler::SendImageAttributes(c.map, msgBase::kSendOneImage);
        std::vector<std::vector<unsigned char>> messages;
        // Each SendImageAttributes call must produce exactly one message.
        ASSERT_EQ(server.Drain(&messages).size(), 1u);
        msgSendOneImage image;
        // The raw message bytes are copied into a msgSendOneImage to read both areas. The expected
        // array lays out 0, right, 0, bottom, so both areas must start at zero and end at the
        // chosen size.
        std::memcpy(static_cast<void*>(&image), messages[0].data(), sizeof image);
        const int32_t expected[4] = {0, c.right, 0, c.bottom};
        EXPECT_EQ(std::memcmp(image.layerArea, expected, sizeof expected), 0) << c.right;
        EXPECT_EQ(std::memcmp(image.documentArea, expected, sizeof expected), 0) << c.right;
    }
    gFilterGlobals = nullptr;
    gFilterRecord = nullptr;
}

TEST(SelectorDispatch, AboutTouchesNothingAndOtherSelectorsKeepTheResult)
{
    FakeHost host;
    // Selector 0 leaves the preset 77, acquires no suites and creates no globals.
    EXPECT_EQ(Call(host, 0, 77), 77);
    EXPECT_EQ(host.CountCalls("acquire"), 0u);
    EXPECT_EQ(gFilterGlobals, nullptr);

    PrivateSharedFolder folder;
    // Selector 7 keeps its preset 55 but creates the run object and releases the suites. Selector
    // 1 then overwrites the result with 0. The test deletes gFilterGlobals itself.
    EXPECT_EQ(Call(host, 7, 55), 55);
    EXPECT_NE(gFilterGlobals, nullptr) << "the run object is made";
    EXPECT_EQ(host.SuitesHeld(), 0) << "and the suites released";
    EXPECT_EQ(Call(host, 1, 55), 0);
    delete gFilterGlobals;
    gFilterGlobals = nullptr;
}

TEST(SelectorDispatch, PrepareCapsMaxSpaceAndChecksTheSystem)
{
    // A maxSpace above 52428800 is capped to it, so 104857600 becomes 52428800, while values at or
    // below the cap stay as given.
    const struct { int32_t given, kept; } spaces[] = {{104857600, 52428800}, {52428800, 52428800}, {10000000, 10000000}};
    PrivateSharedFolder folder;
    for (const auto& c : spaces) {
        FakeHost host;
        host.Record()->maxSpace = c.given;
        EXPECT_EQ(Call(host, 2), 0);
        EXPECT_EQ(host.Record()->maxSpace, c.kept) << c.given;
        // Selector 5 ends each prepared run before the next host is made.
        Call(host, 5);
    }

    const struct { SystemVersion system; bool atLeast; } versions[] = {
        {{10, 4, 11}, false}, {{10, 4, 20}, false}, {{10, 5, 0}, true}, {{11, 0, 0}, true}, {{10, 5, 3}, true}};
    for (const auto& v : versions)
        EXPECT_EQ(VersionNumberAtLeast(v.system, 10, 5, 0), v.atLeast) << v.system.major << "." << v.system.minor << "." << v.system.patch;

    std::vector<std::string> alerts;
    LumiPluginServiceHooks hooks{};
    hooks.context = &alerts;
    hooks.showAlert = [](void* c, const char* title, const char* text) {
        static_cast<std::vector<std::string>*>(c)->push_back(std::string(title) + ": " + text);
    };
    LumiPlugin_SetServiceHooks(&hooks);
    const auto saved = PhotoshopSelectorHandler::systemVersion;
    // systemVersion is replaced so it reports 3.16.9. Prepare then returns 1, leaves maxSpace at
    // 104857600 uncapped and raises one alert. The real function is restored afterwards for later
    // tests.
    PhotoshopSelectorHandler::systemVersion = [] { return SystemVersion{3, 16, 9}; };
    FakeHost host;
    host.Record()->maxSpace = 104857600;
    EXPECT_EQ(Call(host, 2), 1);
    EXPECT_EQ(host.Record()->maxSpace, 104857600);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], std::string("Error: ") + PhotoshopSelectorHandler::kRequirementsText);
    PhotoshopSelectorHandler::systemVersion = saved;
    LumiPlugin_SetServiceHooks(nullptr);
    Call(host, 5);
}

TEST_F(Selectors, SuppressedFinalRenderingRendersNothing)
{
    FakeHost host;
    // The played descriptor sets TWsf under kPlayDontDisplay. All four selectors still return 0
    // and the run object is gone afterwards.
    host.SetPlayInfo(kPlayDontDisplay);
    host.SetPlayedDescriptor(HostDescriptor{BooleanEntry(K("TWsf"), true), IntegerEntry(K("FiMO"), 1)});
    EXPECT_EQ(Run(host), (std::vector<int16_t>{0, 0, 0, 0}));
    const std::string log = FinalLog();
    EXPECT_EQ(log.find("got 23"), std::string::npos) << log;
    EXPECT_NE(log.find("got 12"), std::string::npos) << "the parameters are still stored";
    EXPECT_NE(log.find("got 25"), std::string::npos) << "and the server quits";
    EXPECT_EQ(gFilterGlobals, nullptr);
}

TEST_F(Selectors, ARerunWhoseBlockNamesNoUsableServerLaunchesANewOne)
{
    // Each block names no server the re-run can use: an empty name, pid 0, a name holding a path,
    // an 11-digit name, an integer instead of text, or no keys at all. Each case must launch a new
    // server.
    const struct { PluginParameterMap block; } cases[] = {
        {{{PluginKey("NLrt"), std::string()}, {PluginKey("NLri"), int32_t(4242)}}},
        {{{PluginKey("NLrt"), std::string("123")}, {PluginKey("NLri"), int32_t(0)}}},
        {{{PluginKey("NLrt"), std::string("../x")}, {PluginKey("NLri"), int32_t(4242)}}},
        {{{PluginKey("NLrt"), std::string("12345678901")}, {PluginKey("NLri"), int32_t(4242)}}},
        {{{PluginKey("NLrt"), int32_t(123)}, {PluginKey("NLri"), int32_t(4242)}}}, // another kind
        {{}},
    };
    for (const auto& c : cases) {
        // The log is removed first, so the positions found belong to this case's server alone.
        std::remove(LogPath().c_str());
        FakeHost host;
        host.RegistryPut(kAutoLayerMarkerKey, {BooleanEntry(K("1234"), true)});
        host.SetPlayedDescriptor(HostDescriptor{BooleanEntry(K("NLap"), true)});
        host.SetParameterBlock(FlattenPluginParameters(c.block));
        EXPECT_EQ(Run(host), (std::vector<int16_t>{0, 0, 0, 0}));
        const std::string log = Log();
        // A new server got the environment, the applying-in-new-layer flag and the first image.
        const size_t environment = log.find("got 2\n"), applying = log.find("got 22\n"), image = log.find("got 3\n");
        EXPECT_NE(environment, std::string::npos) << log;
        EXPECT_LT(environment, applying) << log;
        EXPECT_LT(applying, image) << log;
    }
}

TEST_F(Selectors, ARerunNamingAnEndedServerFailsWithoutALaunch)
{
    // A child that exits at once is reaped, so its pid names an ended process. The block then
    // points the re-run at that pid with the name "123".
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0); // a pid that no longer runs
    FakeHost host;
    host.RegistryPut(kAutoLayerMarkerKey, {BooleanEntry(K("1234"), true)});
    host.SetPlayedDescriptor(HostDescriptor{BooleanEntry(K("NLap"), true)});
    host.SetParameterBlock(FlattenPluginParameters({{PluginKey("NLrt"), std::string("123")},
                                                    {PluginKey("NLri"), int32_t(child)}}));
    EXPECT_EQ(Call(host, 2), 0);
    // Prepare succeeds, but start returns -1 with no launch, no globals left and exactly one
    // alert.
    EXPECT_EQ(Call(host, 3), -1);
    EXPECT_TRUE(Log().empty()) << "no server was launched";
    EXPECT_EQ(gFilterGlobals, nullptr);
    EXPECT_EQ(alerts, std::vector<std::string>{"Error: The filter could not complete its run. The render server ended "
                                               "unexpectedly."});
}

TEST_F(Selectors, AnUnusableSharedFolderFailsTheRunWithoutACrash)
{
    // A plain file is set as TMPDIR, so making the shared folder under it must fail. TMPDIR is
    // restored before the ASSERT, so a failing assert cannot leave it changed.
    const std::string file = folder.base() + "/not-a-folder";
    std::ofstream(file) << "x";
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", file.c_str(), 1);
    FakeHost host;
    host.SetPlayInfo(kPlayDontDisplay);
    EXPECT_EQ(Call(host, 2), 0);
    EXPECT_EQ(Call(host, 3), -1);
    EXPECT_EQ(gFilterGlobals, nullptr);
    ::setenv("TMPDIR", saved.c_str(), 1);
    // The user is told, and the folder in the way is named.
    ASSERT_EQ(alerts.size(), 1u);
    // The alert must contain the file's path followed by a slash, that is, the folder path under
    // it.
    EXPECT_NE(alerts[0].find(file + "/"), std::string::npos) << alerts[0];
}

// The shared object's needed libraries: no Qt among them.
TEST(SharedObject, NeedsNoQt)
{
    // Reads the built plug-in whole and walks its 64-bit ELF section headers. In each SHT_DYNAMIC
    // section, a DT_NEEDED entry's d_val is an offset into the string section named by sh_link,
    // which gives the library name.
    std::ifstream in(LUMI_FILTER_PLUGIN, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    ASSERT_EQ(std::memcmp(header->e_ident, ELFMAG, SELFMAG), 0);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    std::vector<std::string> needed;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + sections[i].sh_offset);
        for (size_t e = 0; e < sections[i].sh_size / sizeof(Elf64_Dyn); ++e)
            if (entries[e].d_tag == DT_NEEDED)
                needed.emplace_back(image.data() + strings.sh_offset + entries[e].d_un.d_val);
    }
    // A non-empty list shows the parse found dynamic entries, so the Qt check below is not passed
    // vacuously.
    EXPECT_FALSE(needed.empty());
    for (const std::string& library : needed)
        EXPECT_EQ(library.find("Qt"), std::string::npos) << library;
}

} // namespace
