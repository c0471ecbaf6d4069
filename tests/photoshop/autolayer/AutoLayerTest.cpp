// The automation plug-in in the test process against the simulator's automation host: its
// registration, the event filter's tests and the replay's layer actions, one history step each.
#include "photoshop/autolayer/AutoLayerPlugin.h"
#include "platform/fakehost/FakeAutomationHost.h"
#include "platform/hostapi/PluginServices.h"
#include "platform/hostapi/Utf16Text.h"

#include <gtest/gtest.h>

using namespace lumi::fakehost;

namespace {

// Drives the auto-layer plug-in through its `AutoPluginMain` entry point against a
// `FakeAutomationHost`, checking what the plug-in leaves in the host's registry, which actions it
// plays and how it re-runs the filter. `Session` owns one host and one message block and installs
// service hooks that collect alerts. It also installs a filter runner that records each re-run's
// descriptor and whether the marker key was present during it. The tests check start-up and
// shut-down registration, which notified events lead to a replay, and the layer actions and single
// history step of a replay. Further tests cover host errors during a replay, smart objects and the
// UTF-16 helpers.
constexpr uint32_t K(const char (&c)[5]) { return LUMI_FOURCC(c[0], c[1], c[2], c[3]); }
const std::string kFilterEvent = "Tesselwick Lumivane 5 Filter";

// One loaded plug-in in one host; alerts collected; the filter's re-runs recorded with whether
// the marker was present while they ran.
struct Session {
    FakeAutomationHost host;
    // Every selector is sent with this same block, so whatever the plug-in stores in it on one
    // call is seen by the next; `basic` is filled in by the constructor.
    SPMessageData data{reinterpret_cast<SPPluginRef>(0x1), nullptr, nullptr};
    std::vector<std::string> alerts;
    std::vector<HostDescriptor> reruns;
    std::vector<bool> markedReruns;
    SPErr filterResult = 0;

    Session()
    {
        data.basic = host.Basic();
        LumiPluginServiceHooks hooks{};
        hooks.context = this;
        hooks.showAlert = [](void* c, const char* title, const char* text) {
            static_cast<Session*>(c)->alerts.push_back(std::string(title) + ": " + text);
        };
        // The hooks are process-wide and point at this `Session`, so only one `Session` may exist
        // at a time; the destructor clears them.
        LumiPlugin_SetServiceHooks(&hooks);
        host.SetFilterRunner(kFilterEvent, [this](const HostDescriptor& d) {
            reruns.push_back(d);
            // The presence of the marker is recorded at the moment of the re-run, because once the
            // replay is over the marker is gone again.
            markedReruns.push_back(host.Registry().count(kAutoLayerMarker) > 0);
            return filterResult;
        });
    }
    ~Session()
    {
        // Unload is sent before the hooks are cleared, so any alert it raises still lands in
        // `alerts`.
        Send(kSPAccessCaller, "Unload");
        LumiPlugin_SetServiceHooks(nullptr);
    }
    SPErr Send(const char* caller, const char* selector) { return AutoPluginMain(caller, selector, &data); }
    SPErr Start() { return Send(kSPInterfaceCaller, "Startup"); }

    // A finished filter run that asked for output on a new layer.
    static HostDescriptor Run(bool below, bool isolate, bool copy, bool duplicate)
    {
        // Every field a replay needs is set; the events test below drops fields one at a time from
        // this list to show that each listed one is required.
        return {TextEntry(K("NLav"), u"6"),         BooleanEntry(K("NLab"), below),
                BooleanEntry(K("NLdu"), copy),      BooleanEntry(K("NLde"), duplicate),
                BooleanEntry(K("NLis"), isolate),   IntegerEntry(K("NLlo"), 70),
                TextEntry(K("NLfn"), u"Lumivane 5"), TextEntry(K("NLfi"), std::u16string(kFilterEvent.begin(), kFilterEvent.end())),
                TextEntry(K("NLln"), u"Film look"), IntegerEntry(K("Intn"), 70)};
    }
    void Notify(const HostDescriptor& d, DescriptorEventID event = 0)
    {
        // An event of 0 selects the filter's own string ID, which is the case most tests want.
        host.NotifyEvent(event ? event : host.StringID(kFilterEvent), d);
    }
    // The played events other than the filter's, as summaries.
    std::vector<std::string> Actions() const
    {
        std::vector<std::string> out;
        // The filter's own event is removed from the summaries, so only the plug-in's layer
        // actions remain.
        for (const std::string& s : host.Summaries())
            if (s != kFilterEvent)
                out.push_back(s);
        return out;
    }
};

TEST(AutoLayerRegistration, StartUpRegistersOnceAndShutDownErases)
{
    Session s;
    EXPECT_EQ(s.Start(), 0);
    ASSERT_TRUE(s.host.Registry().count(kAutoLayerKey));
    // The registry entry holds exactly one boolean, set to true, under `NLal`.
    const HostDescriptor& entry = s.host.Registry()[kAutoLayerKey];
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].key, K("NLal"));
    EXPECT_TRUE(entry[0].boolean);
    EXPECT_EQ(s.host.Registry().count(kAutoLayerElementsKey), 0u);
    EXPECT_EQ(s.host.Notifiers(), 2); // 'Idle' and 'All '
    EXPECT_EQ(s.Start(), 0);
    EXPECT_EQ(s.host.Notifiers(), 2) << "a second start-up registers nothing";
    EXPECT_TRUE(s.alerts.empty());
    EXPECT_EQ(s.Send(kSPInterfaceCaller, "Shutdown"), 0);
    EXPECT_EQ(s.host.Registry().count(kAutoLayerKey), 0u);
}

TEST(AutoLayerRegistration, ASecondCopyIsRefused)
{
    Session s;
    // Seeding the key beforehand makes the registry look as if another copy were already loaded,
    // so start-up fails with -1 and raises one alert.
    s.host.Registry()[kAutoLayerKey] = {BooleanEntry(K("NLal"), true)};
    EXPECT_EQ(s.Start(), -1);
    EXPECT_EQ(s.alerts, std::vector<std::string>{"Lumivane 5 Revurarad: Error loading autolayer"});
}

TEST(AutoLayerRegistration, ElementsGetsBothKeysAndKeepsTheSecond)
{
    // Each row gives the host facts and whether the Elements key must exist. For example, {true,
    // true, 13, true} expects the second key both after start-up and after shut-down, while the
    // plain key is always erased.
    const struct { bool known, limited; int major; bool elements; } cases[] = {
        {true, true, 13, true}, {true, false, 2, false}, {false, false, 2, true}, {false, false, 1, true},
        {false, false, 13, false},
    };
    for (const auto& c : cases) {
        Session s;
        s.host.SetHostFacts(c.known, c.limited, c.major);
        EXPECT_EQ(s.Start(), 0);
        EXPECT_EQ(s.host.Registry().count(kAutoLayerElementsKey), c.elements ? 1u : 0u) << c.known << c.limited << c.major;
        s.Send(kSPInterfaceCaller, "Shutdown");
        EXPECT_EQ(s.host.Registry().count(kAutoLayerKey), 0u);
        EXPECT_EQ(s.host.Registry().count(kAutoLayerElementsKey), c.elements ? 1u : 0u);
    }
}

TEST(AutoLayerRegistration, InvokedDirectlyItOnlyTellsSo)
{
    Session s;
    // The first call is made with `playInfo` 1 and the second with 0. Both return 0, yet only one
    // alert is expected across the two calls.
    PIActionParameters parameters{1, 0, nullptr};
    PSActionsPlugInMessage message{s.data, &parameters};
    EXPECT_EQ(AutoPluginMain(kPSPhotoshopCaller, "Do It", &message), 0);
    parameters.playInfo = 0;
    EXPECT_EQ(AutoPluginMain(kPSPhotoshopCaller, "Do It", &message), 0);
    EXPECT_EQ(s.alerts, std::vector<std::string>{"Lumivane 5 Revurarad: Error plug-in invoked directly"});
    // `message` was built from a copy of `s.data`, so its globals are copied back for the
    // destructor's Unload to receive.
    s.data.globals = message.d.globals;
}

TEST(AutoLayerEvents, OnlyTheFiltersNewLayerRunsAreReplayed)
{
    Session s;
    ASSERT_EQ(s.Start(), 0);
    auto replays = [&](const HostDescriptor& d, DescriptorEventID event) {
        const size_t before = s.reruns.size();
        s.host.NotifyEvent(event, d);
        return s.reruns.size() - before;
    };
    const HostDescriptor run = Session::Run(true, true, false, false);
    s.host.MapStringID("Tesselwick!", 0x2020201F);
    s.host.MapStringID("Tesselwick?", 0x20202020);
    // The two mapped IDs sit on either side of the boundary named in the messages, and only the
    // lower one leads to a replay.
    EXPECT_EQ(replays(run, 0x2020201F), 1u) << "the highest string-identified event is examined";
    EXPECT_EQ(replays(run, 0x20202020), 0u) << "four-character codes are not";
    EXPECT_EQ(replays(run, s.host.StringID("Tesselwick")), 0u) << "ten characters are not enough";
    EXPECT_EQ(replays(run, s.host.StringID("Other Filter")), 0u);
    // Only the exact version text that `Run` uses leads to a replay; near matches are refused.
    for (const std::u16string version : {u"6.0", u"06", u""}) {
        HostDescriptor other = run;
        other[0].text = version;
        EXPECT_EQ(replays(other, s.host.StringID(kFilterEvent)), 0u);
    }
    // Dropping any single one of these keys is enough to stop the replay.
    for (const uint32_t missing : {K("NLav"), K("NLab"), K("NLis"), K("NLfn"), K("NLfi")}) {
        HostDescriptor other;
        for (const auto& e : run)
            if (e.key != missing)
                other.push_back(e);
        EXPECT_EQ(replays(other, s.host.StringID(kFilterEvent)), 0u) << FourCC(missing);
    }
    // A run that is not replayed never sets the marker.
    EXPECT_EQ(s.host.Registry().count(kAutoLayerMarker), 0u);
}

TEST(AutoLayerReplay, OneHistoryStepMakesTheLayerAndRerunsTheFilter)
{
    // Layer cases on an ordinary layer above the background, and on the background itself.
    const struct {
        const char* why;
        bool onBackground, below, isolate, copy, duplicate;
        std::vector<std::string> actions;
    } cases[] = {
        {"background, all false", true, false, false, false, false,
         {"CpTL", "setd selection=transparency", "Mk   below=1", "setd name=Film look", "setd opacity=70",
          "setd selection=none"}},
        {"above with transparency", false, true, true, false, false,
         {"setd selection=transparency", "Mk   below=0", "setd name=Film look", "setd opacity=70", "setd selection=none"}},
        {"copy wins over duplicate", false, true, true, true, true,
         {"CpTL", "setd name=Film look", "setd opacity=70"}},
        {"duplicate", false, true, false, false, true, {"Dplc", "setd name=Film look", "setd opacity=70"}},
    };
    for (const auto& c : cases) {
        Session s;
        if (!c.onBackground) {
            s.host.Layers().push_back(FakeLayer{"Layer 1"});
            s.host.Current() = 1;
        }
        ASSERT_EQ(s.Start(), 0);
        s.Notify(Session::Run(c.below, c.isolate, c.copy, c.duplicate));
        EXPECT_EQ(s.Actions(), c.actions) << c.why;
        // Each replay re-runs the filter exactly once, with a single `NLap` entry set to true.
        ASSERT_EQ(s.reruns.size(), 1u) << c.why;
        EXPECT_TRUE(s.markedReruns[0]) << "the marker is there while the filter runs again";
        const HostDescriptor& rerun = s.reruns[0];
        ASSERT_EQ(rerun.size(), 1u);
        EXPECT_EQ(rerun[0].key, K("NLap"));
        EXPECT_TRUE(rerun[0].boolean);
        ASSERT_EQ(s.host.History().size(), 1u);
        EXPECT_EQ(s.host.History()[0].name, "Apply Filter in New Layer");
        // The history step holds the layer actions plus the filter's re-run. For the background
        // row that is 6 + 1 = 7 events.
        EXPECT_EQ(s.host.History()[0].events.size(), c.actions.size() + 1);
        EXPECT_EQ(s.host.Registry().count(kAutoLayerMarker), 0u);
        // Whatever layer is current after the replay must carry the name and opacity taken from
        // the run.
        const FakeLayer& target = s.host.Layers()[static_cast<size_t>(s.host.Current())];
        EXPECT_EQ(target.name, "Film look") << c.why;
        EXPECT_EQ(target.opacity, 70) << c.why;
    }
}

TEST(AutoLayerReplay, TheFilterRendersIntoTheLayerMadeForIt)
{
    // With the document's pixels in the layers: what the re-run finds in the target layer (a
    // copy of the source, or an empty new layer) and where its render ends up.
    const struct {
        const char* why;
        bool copy;
        size_t layers, target;
        bool startsAsSource;
    } cases[] = {
        {"copy of the layer", true, 2, 1, true},
        {"empty layer below a copy", false, 3, 1, false},
    };
    for (const auto& c : cases) {
        Session s;
        DocumentSpec spec;
        spec.width = 6;
        spec.height = 4;
        FakeHost document(spec);
        document.FillPattern();
        // `source` is the patterned pixels, kept so the test can tell a copied layer from an empty
        // one.
        const std::vector<uint8_t> source = document.RawPixels();
        s.host.AttachDocument(&document);
        std::vector<uint8_t> found;
        // The runner records what the target layer held when the filter began, then renders a
        // uniform 200 into it.
        s.host.SetFilterRunner(kFilterEvent, [&](const HostDescriptor&) {
            found = document.RawPixels();
            document.SetRawPixels(std::vector<uint8_t>(source.size(), 200));
            return SPErr(0);
        });
        ASSERT_EQ(s.Start(), 0);
        // The copy run ends with 2 layers. The all-false run on the background copies the layer
        // and then makes a new layer below the copy, giving 3 layers with the target at index 1,
        // which starts out all zeros.
        s.Notify(c.copy ? Session::Run(true, true, true, true) : Session::Run(false, false, false, false));
        s.host.SyncDocument();
        const auto& layers = s.host.Layers();
        ASSERT_EQ(layers.size(), c.layers) << c.why;
        EXPECT_EQ(s.host.Current(), static_cast<int>(c.target)) << c.why;
        EXPECT_EQ(found, c.startsAsSource ? source : std::vector<uint8_t>(source.size(), 0)) << c.why;
        // Only the target layer shows the render; every other layer keeps the source pixels.
        for (size_t i = 0; i < layers.size(); ++i)
            EXPECT_EQ(layers[i].pixels, i == c.target ? std::vector<uint8_t>(source.size(), 200) : source)
                << c.why << " layer " << i;
    }
}

TEST(AutoLayerReplay, HostErrorsWhileMakingTheLayer)
{
    {
        Session s;
        s.host.Layers().push_back(FakeLayer{"Layer 1"});
        s.host.Current() = 1;
        // When the new-layer action fails, one alert is raised, but the filter is still re-run.
        s.host.FailEvent("Mk  ", -25920);
        ASSERT_EQ(s.Start(), 0);
        s.Notify(Session::Run(true, true, false, false));
        EXPECT_EQ(s.alerts, std::vector<std::string>{"Lumivane 5 Revurarad: Error creating new layer"});
        EXPECT_EQ(s.reruns.size(), 1u) << "the replay goes on";
    }
    {
        Session s;
        // When the copy action fails, the replay falls back to duplicating the layer without any
        // alert.
        s.host.FailEvent("CpTL", -25570);
        ASSERT_EQ(s.Start(), 0);
        s.Notify(Session::Run(false, false, false, false));
        const std::vector<std::string> actions = s.Actions();
        ASSERT_GE(actions.size(), 2u);
        EXPECT_EQ(actions[0], "CpTL failed -25570");
        EXPECT_EQ(actions[1], "Dplc") << "copied by duplicating";
        EXPECT_TRUE(s.alerts.empty());
    }
    {
        Session s;
        s.filterResult = -108; // the re-run fails
        ASSERT_EQ(s.Start(), 0);
        s.Notify(Session::Run(true, true, false, false));
        // Even when the re-run returns an error, the marker is removed and `gError` is expected to
        // stay 0.
        EXPECT_EQ(s.host.Registry().count(kAutoLayerMarker), 0u) << "the marker is gone after a failed replay";
        EXPECT_EQ(gError, 0);
    }
}

TEST(AutoLayerReplay, ASmartObjectIsFilteredInPlace)
{
    Session s;
    s.host.Layers().push_back(FakeLayer{"Smart", 100, false, true, 2});
    s.host.Current() = 1;
    s.host.Selection() = "rect";
    ASSERT_EQ(s.Start(), 0);
    // On this layer no new layer is made; it is renamed and given the opacity in place, one filter
    // effect is deleted and the selection is cleared.
    s.Notify(Session::Run(true, true, false, false));
    EXPECT_EQ(s.host.Layers().size(), 2u) << "no layer made";
    EXPECT_EQ(s.Actions(), (std::vector<std::string>{"setd name=Film look", "setd opacity=70", "Dlt  filterFX=2",
                                                     "setd selection=none"}));
    ASSERT_EQ(s.reruns.size(), 1u);
    const HostDescriptor& rerun = s.reruns[0];
    // The re-run is told `NLap` false and `NLsl` true, unlike the new-layer case.
    ASSERT_NE(FindEntry(rerun, K("NLap")), nullptr);
    EXPECT_FALSE(FindEntry(rerun, K("NLap"))->boolean);
    ASSERT_NE(FindEntry(rerun, K("NLsl")), nullptr);
    EXPECT_TRUE(FindEntry(rerun, K("NLsl"))->boolean);
    EXPECT_EQ(s.host.Layers()[1].filterFX, 1);
    EXPECT_EQ(s.host.Layers()[1].name, "Film look");
    EXPECT_TRUE(s.host.Selection().empty());
    // Every host object the replay allocated must be released by the end of it.
    EXPECT_EQ(s.host.LiveObjects(), 0) << "every descriptor, reference, list and text freed";
}

TEST(AutoLayerTexts, ConversionsAndTheTable)
{
    EXPECT_EQ(AutoLayerPlugin::GetTranslatedString(AutoLayerPlugin::HistoryName), "Apply Filter in New Layer");
    using lumi::plugin::UnpairedSurrogate;
    // A UTF-8 string containing a two-byte sequence survives the round trip through UTF-16
    // unchanged.
    EXPECT_EQ(lumi::plugin::Utf16ToUtf8(lumi::plugin::Utf8ToUtf16("B\xC3\xA4ume"), UnpairedSurrogate::Question),
              "B\xC3\xA4ume");
    // A byte that cannot begin valid UTF-8 makes the whole conversion return empty.
    EXPECT_TRUE(lumi::plugin::Utf8ToUtf16("\xFF").empty());
    // With the `Question` policy, a lone surrogate between two letters becomes a single '?'.
    EXPECT_EQ(lumi::plugin::Utf16ToUtf8({0x41, 0xD800, 0x42}, UnpairedSurrogate::Question), "A?B");
}

} // namespace
