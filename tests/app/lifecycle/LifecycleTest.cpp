// Start modes, window roads, exit paths and the run's usage report, with fakes of the host
// adapter, the editor window and the usage-report collector.
#include "LifecycleSupport.h"

#include "app/AboutBox.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/UIUsage.h"
#include "imaging/qt/Console.h"
#include "imaging/qt/widgets/Alert.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

using App = StandaloneHostApplication;

// A stand-alone environment whose adapter is a fake of the given launch mode.
App::Environment WithStandaloneFake(App::Environment environment, FakeHostAdapter*& adapter, int mode,
                                    std::function<void(FakeHostAdapter&)> prepare = {})
{
    // The lambda captures the caller's pointer by reference, so that pointer is filled only when
    // the run asks for a stand-alone adapter. If the run never makes one, it stays as the caller
    // left it. The prepare callback runs on the fake before the run receives it.
    environment.createStandaloneAdapter = [&adapter, mode, prepare]() -> std::unique_ptr<IHostAdapter> {
        auto fake = std::make_unique<FakeHostAdapter>(mode);
        if (prepare)
            prepare(*fake);
        // The raw pointer is taken before the return moves ownership out. It still names the same
        // object afterwards, but it does not own it.
        adapter = fake.get();
        return fake;
    };
    return environment;
}

// An editor window opener that hands out fake windows and keeps the last one.
EditorWindowOpener FakeOpener(FakeEditorWindow*& window, FakeWindowLink*& link,
                              std::function<void(FakeWindowLink&)> prepare = {})
{
    // Each call makes a new window with plain new and passes only its raw pointer to the link. The
    // test never deletes windows itself, and the captured pointers always name the most recent
    // window and link.
    return [&window, &link, prepare](BaseGraphicsApplication&) -> std::unique_ptr<EditorWindowLink> {
        window = new FakeEditorWindow;
        auto made = std::make_unique<FakeWindowLink>(window);
        link = made.get();
        // Both window and link are already set when prepare runs. A prepare callback can therefore
        // schedule work that reaches the window through the captured pointer.
        if (prepare)
            prepare(*made);
        return made;
    };
}

// The usage tables _UIUsage and _UIUsageStates live outside the fixture. They are emptied before
// and after every test so counts from one test cannot appear in another run's report.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        _UIUsage.clear();
        _UIUsageStates.clear();
        // Each test starts with a new collector. Tests that loop over cases replace it again for
        // each case, because counters such as exited and the events list keep growing across runs.
        analytics = std::make_shared<FakeRunAnalytics>();
    }
    void TearDown() override
    {
        _UIUsage.clear();
        _UIUsageStates.clear();
    }

    // Tests call this again after replacing analytics, so each run reports into the collector the
    // test then inspects.
    App::Environment Quiet() { return QuietEnvironment(collected, analytics); }

    std::shared_ptr<FakeRunAnalytics> analytics;
    Collected collected;
};

} // namespace

// --- starts that end at once --------------------------------------------------------------------

TEST_F(Lifecycle, AnUnusableCommandLineEndsWithoutAdapterOrReport)
{
    // This flag shows that the path check comes before any adapter is made. A command line naming
    // a missing file must fail before the host side starts.
    bool adapterMade = false;
    App::Environment environment = Quiet();
    environment.createStandaloneAdapter = [&]() -> std::unique_ptr<IHostAdapter> {
        adapterMade = true;
        return std::make_unique<FakeHostAdapter>(1);
    };
    const int status = RunApplication({"/no/such/image.jpg"}, environment);
    EXPECT_EQ(status, App::kExitUnusableCommand);
    EXPECT_FALSE(adapterMade);
    // Neither events nor an exit notice reach the collector. A start rejected at the command line
    // therefore produces no usage report at all, unlike the preset failures checked later.
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(analytics->exited, 0);
    ASSERT_EQ(collected.console.size(), 1);
    EXPECT_TRUE(collected.console[0].contains(QStringLiteral("'/no/such/image.jpg' does not exist")));
}

// The same line always reaches the console. A message box is added only when the start would have
// opened a window.
TEST_F(Lifecycle, AMissingPathOnAWindowStartIsShownInABox)
{
    const QString line = QStringLiteral("Cannot start: '/no/such/image.jpg' does not exist.");
    struct Case {
        const char* label;
        QStringList arguments;
        bool box;
    };
    // The last two cases put the switch before and after the path, showing that -no-ui is
    // recognized at any position in the list.
    const std::vector<Case> cases = {
        {"a window start (as from a launcher)", {"/no/such/image.jpg"}, true},
        {"a window start with a preset", {"-s:factory|Neutral|Neutral", "/no/such/image.jpg"}, true},
        {"a run without window", {"-no-ui", "/no/such/image.jpg"}, false},
        {"a run without window, the switch after the path", {"/no/such/image.jpg", "-no-ui"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset so that each case's console and messages are checked on their own.
        collected = {};
        EXPECT_EQ(RunApplication(c.arguments, Quiet()), App::kExitUnusableCommand);
        EXPECT_EQ(collected.console, QStringList{line}); // the console has it either way
        EXPECT_EQ(collected.messages, c.box ? QStringList{line} : QStringList{});
    }
}

TEST_F(Lifecycle, WrongFileTypesAreNamedAndTheStartGoesOnOnlyWithAnImage)
{
    QTemporaryDir dir;
    // Both files are empty, so accepting a.jpg and rejecting x.png cannot depend on their
    // contents.
    QFile(dir.filePath("x.png")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("a.jpg")).open(QIODevice::WriteOnly);
    // The message names only the file name, not its temporary directory.
    const QString message = QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nx.png\n");

    // A command line whose only image is of the wrong type fails with the same code as a missing
    // path.
    EXPECT_EQ(RunApplication({dir.filePath("x.png")}, Quiet()), App::kExitUnusableCommand);
    EXPECT_EQ(collected.messages, QStringList{message});

    collected = {};
    FakeHostAdapter* adapter = nullptr;
    QStringList handedOver;
    // With one good image beside the bad one, the wrong-format message still appears but the run
    // goes on. value(0) yields an empty list if the adapter was never asked to add files, so a
    // missing call fails the comparison rather than crashing.
    const int status = RunApplication({"-no-ui", dir.filePath("x.png"), dir.filePath("a.jpg")},
                                      WithStandaloneFake(Quiet(), adapter, 1), {},
                                      [&](App&) { handedOver = adapter->addCalls.value(0); });
    EXPECT_EQ(status, App::kExitSuccess);
    EXPECT_EQ(collected.messages, QStringList{message});
    EXPECT_EQ(handedOver, QStringList{dir.filePath("a.jpg")});
}

TEST_F(Lifecycle, StartsThatNeedAMissingPartSaySoAndFail)
{
    struct Case {
        const char* label;
        QStringList arguments;
        bool display;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"plug-in server without the server link", {"-server:42", "-clientpid:5"}, true, "plug-in server link"},
        {"window start without the window", {}, true, "editor window: it is not part of this build"},
        {"window start without a display", {}, false, "no display is available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        collected = {};
        // Replaced for each case, because each case's check that no events were recorded must not
        // see an earlier case's run.
        analytics = std::make_shared<FakeRunAnalytics>();
        FakeHostAdapter* adapter = nullptr;
        App::Environment environment = WithStandaloneFake(Quiet(), adapter, 1);
        environment.displayAvailable = c.display;
        FakeEditorWindow* window = nullptr;
        FakeWindowLink* link = nullptr;
        // Only the no-display case gets an opener. That shows the missing display ends the start
        // even when a window could be made; the second case has a display but no opener.
        if (!c.display)
            environment.openEditorWindow = FakeOpener(window, link);
        EXPECT_EQ(RunApplication(c.arguments, environment), App::kExitMissingPart);
        ASSERT_EQ(collected.console.size(), 1);
        EXPECT_TRUE(collected.console[0].contains(QLatin1String(c.line))) << collected.console[0].toStdString();
        // The window pointer stays null in every case, so the opener is never called once a part
        // is missing.
        EXPECT_EQ(window, nullptr);
        EXPECT_TRUE(analytics->events.empty());
    }
}

// The opener throws after the collector has been enabled once. The run ends with kExitStartFailed
// and only the generic message, and no events are sent.
TEST_F(Lifecycle, AWindowThatCannotBeMadeEndsAStandAloneRun)
{
    FakeHostAdapter* adapter = nullptr;
    App::Environment environment = WithStandaloneFake(Quiet(), adapter, 1);
    environment.openEditorWindow = [](BaseGraphicsApplication&) -> std::unique_ptr<EditorWindowLink> {
        throw std::runtime_error("no window today");
    };
    EXPECT_EQ(RunApplication({}, environment), App::kExitStartFailed);
    EXPECT_EQ(collected.messages, QStringList{QStringLiteral("The operation failed.")});
    EXPECT_EQ(analytics->enabled, 1);
    EXPECT_TRUE(analytics->events.empty());
}

// --- plug-in server -----------------------------------------------------------------------------

TEST_F(Lifecycle, APlugInRunWithoutWindowOrRenderIsNotReported)
{
    FakeHostAdapter* adapter = nullptr;
    QString channel;
    int client = 0;
    App::Environment environment = Quiet();
    // The remote factory receives the text after -server: as the channel name and the -clientpid
    // number as an int. For example, "-server:42" and "-clientpid:4711" arrive as "42" and 4711.
    environment.createRemoteAdapter = [&](const QString& name, int pid) -> std::unique_ptr<IHostAdapter> {
        channel = name;
        client = pid;
        auto fake = std::make_unique<FakeHostAdapter>(3);
        // With reportSession off, no events are recorded, yet the collector is still told about
        // the exit once.
        fake->reportSession = false;
        adapter = fake.get();
        // A zero-delay timer fires only after the event loop has started, so the exit reaches the
        // run from inside the loop. The timer is parented to the fake, so it cannot fire after the
        // fake is gone.
        QTimer::singleShot(0, fake.get(), [fake = fake.get()] { fake->EmitExit(); });
        return fake;
    };
    EXPECT_EQ(RunApplication({"-server:42", "-clientpid:4711"}, environment), App::kExitSuccess);
    EXPECT_EQ(channel, QStringLiteral("42"));
    EXPECT_EQ(client, 4711);
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_EQ(analytics->exited, 1) << "the collector is still told that the application exits";
}

TEST_F(Lifecycle, APlugInRunOpensTheWindowOnRequestAndReportsItsHost)
{
    FakeHostAdapter* adapter = nullptr;
    FakeEditorWindow* window = nullptr;
    FakeWindowLink* link = nullptr;
    int accepted = 0;
    int canceled = 0;
    App::Environment environment = Quiet();
    environment.openEditorWindow = FakeOpener(window, link);
    environment.createRemoteAdapter = [&](const QString&, int) -> std::unique_ptr<IHostAdapter> {
        auto fake = std::make_unique<FakeHostAdapter>(3);
        fake->hostVersion = QStringLiteral("PS 24.1");
        fake->smartLayer = true;
        fake->playedBack = true;
        fake->files = {{3, "doc"}};
        adapter = fake.get();
        return fake;
    };
    // Only -clientpid is given here, and the remote factory is still the one used.
    const int status = RunApplication(
        {"-clientpid:99"}, environment,
        [&](App& app) {
            QObject::connect(&app, &App::filterDialogAccepted, [&] { ++accepted; });
            QObject::connect(&app, &App::filterDialogCanceled, [&] { ++canceled; });
            // The plug-in asks for the window; the user accepts it; the plug-in asks for the
            // render and then quits.
            QTimer::singleShot(0, &app, [&] {
                // The window is opened only on the adapter's request. It must be visible and be
                // the application's main window before the test closes it with true, which leads
                // to filterDialogAccepted.
                adapter->EmitShowUI();
                ASSERT_NE(window, nullptr);
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(app.getMainWindow(), window);
                window->Close(true, 2);
            });
            // The connection is queued so the render and exit run after the acceptance handling
            // has returned, not inside the signal emission.
            QObject::connect(&app, &App::filterDialogAccepted, &app, [&] {
                adapter->EmitRenderFiles({3});
                adapter->EmitExit();
            }, Qt::QueuedConnection);
        },
        [&](App& app) {
            // After the loop the run remembers the acceptance and no longer points at a main
            // window.
            EXPECT_TRUE(app.Accepted());
            EXPECT_EQ(app.getMainWindow(), nullptr);
        });
    EXPECT_EQ(status, App::kExitSuccess);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(canceled, 0);
    EXPECT_EQ(analytics->enabled, 1);
    // InSmartLayer and playedBackInAction sit between SessionLength and ExitPath. The external run
    // below lacks both, even though its fake also sets smartLayer.
    EXPECT_EQ(analytics->Keys("Session"),
              (QStringList{"HostVersion", "LaunchedAs", "Version", "SessionLength", "InSmartLayer",
                           "playedBackInAction", "ExitPath"}));
    EXPECT_EQ(analytics->Values("Session", "HostVersion"), QStringList{"PS 24.1"});
    EXPECT_EQ(analytics->Values("Session", "LaunchedAs"), QStringList{"Plugin"});
    EXPECT_EQ(analytics->Values("Session", "InSmartLayer"), QStringList{"YES"});
    // "OK" follows an accepted window. The render-only test below gets "Exited" when the plug-in
    // quits without a window.
    EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{"OK"});
    EXPECT_EQ(analytics->exited, 1);
}

TEST_F(Lifecycle, APlugInRenderReportsItsResultForTheFirstImage)
{
    FakeHostAdapter* adapter = nullptr;
    QList<std::pair<int, int>> finished;
    // Starts at -1 so that a 0 afterwards shows the callback really read the adapter.
    int okCalls = -1;
    App::Environment environment = Quiet();
    environment.createRemoteAdapter = [&](const QString&, int) -> std::unique_ptr<IHostAdapter> {
        auto fake = std::make_unique<FakeHostAdapter>(3);
        fake->files = {{3, "doc"}, {5, "doc 2"}};
        adapter = fake.get();
        // The render of both images and the exit are queued together in one timer callback.
        QTimer::singleShot(0, fake.get(), [fake = fake.get()] {
            fake->EmitRenderFiles({3, 5});
            fake->EmitExit();
        });
        return fake;
    };
    EXPECT_EQ(RunApplication({"-server:7"}, environment, {},
                             [&](App&) {
                                 finished = adapter->finished;
                                 okCalls = adapter->okCalls;
                             }),
              App::kExitSuccess);
    // One result for the render, under its first image; the run goes on until the plug-in quits.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].first, 3);
    // The result arrives through the finished list, with no ok call.
    EXPECT_EQ(okCalls, 0);
    EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{"Exited"});
}

// --- stand-alone window -------------------------------------------------------------------------

TEST_F(Lifecycle, AClosingWindowIsPolledUntilHiddenAndTheRunReportsWhatIsUnsaved)
{
    struct Case {
        const char* label;
        bool saved; // every image's 'FUsC' is false
        const char* exitPath;
    };
    // Each case gets its own collector, adapter and window pointers. Only the saved state of the
    // images differs, and with it the ExitPath.
    for (const Case& c : {Case{"unsaved changes", false, "Canceled"}, Case{"everything saved", true, "OK"}}) {
        SCOPED_TRACE(c.label);
        analytics = std::make_shared<FakeRunAnalytics>();
        FakeHostAdapter* adapter = nullptr;
        FakeEditorWindow* window = nullptr;
        FakeWindowLink* link = nullptr;
        int accepted = 0, canceled = 0, cancelCalls = -1;
        // In the unsaved case image 1 has no FUsC entry at all, and the run still reports
        // Canceled. A missing entry therefore does not count as saved.
        App::Environment environment = WithStandaloneFake(Quiet(), adapter, 1, [&](FakeHostAdapter& fake) {
            fake.files = {{0, "/p/a.jpg"}, {1, "/p/b.jpg"}};
            if (c.saved) {
                for (int id : {0, 1})
                    fake.parameters[id].insert(Keys::FUsC, false);
            } else {
                fake.parameters[0].insert(Keys::FUsC, false);
            }
        });
        environment.openEditorWindow = FakeOpener(window, link, [&](FakeWindowLink&) {
            // The 3 passed to Close is the value lastPolls is compared with after the run.
            QTimer::singleShot(0, [&] {
                window->Close(false, 3);
                // A second close report while the first is pending adds no second signal.
                emit window->mainWindowClosed();
            });
        });
        const int status = RunApplication(
            {}, environment,
            [&](App& app) {
                QObject::connect(&app, &App::filterDialogAccepted, [&] { ++accepted; });
                QObject::connect(&app, &App::filterDialogCanceled, [&] { ++canceled; });
            },
            [&](App&) { cancelCalls = adapter->cancelCalls; });
        EXPECT_EQ(status, App::kExitSuccess);
        EXPECT_EQ(FakeWindowLink::lastPolls, 3) << "asked until hidden";
        EXPECT_EQ(canceled, 1);
        EXPECT_EQ(accepted, 0);
        // Two close reports yield one cancel signal and one cancel call to the adapter.
        EXPECT_EQ(cancelCalls, 1);
        EXPECT_EQ(analytics->Values("Session", "LaunchedAs"), QStringList{"Standalone"});
        EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{c.exitPath});
        // A stand-alone run reports no HostVersion.
        EXPECT_TRUE(analytics->Values("Session", "HostVersion").isEmpty());
    }
}

TEST_F(Lifecycle, AUserStartWithoutImagesOffersTheFileDialog)
{
    FakeHostAdapter* adapter = nullptr;
    FakeEditorWindow* window = nullptr;
    FakeWindowLink* link = nullptr;
    // The static counters are read first and the checks below compare against them, because other
    // tests also raise them.
    const int inits = FakeWindowLink::inits;
    const int dialogs = FakeWindowLink::fileDialogs;
    App::Environment environment = WithStandaloneFake(Quiet(), adapter, 1);
    environment.openEditorWindow = FakeOpener(window, link, [&](FakeWindowLink& made) {
        // The fake file dialog ends the run by closing the window without accepting it.
        made.onFileOpen = [&] { window->Close(false); };
    });
    EXPECT_EQ(RunApplication({}, environment), App::kExitSuccess);
    EXPECT_EQ(FakeWindowLink::inits, inits + 1);
    EXPECT_EQ(FakeWindowLink::fileDialogs, dialogs + 1);
    // With no images loaded, nothing is unsaved, so the window closed without acceptance still
    // reports OK.
    EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{"OK"}) << "no images, nothing unsaved";
}

// A box the start opened (the usage-report question, the reason the only photo could not be
// loaded) is still open when the Open dialog would come: the Open dialog waits until it is
// answered, rather than opening over it and hiding it.
TEST_F(Lifecycle, TheFileDialogWaitsForAnOpenBoxOfTheStart)
{
    FakeHostAdapter* adapter = nullptr;
    FakeEditorWindow* window = nullptr;
    FakeWindowLink* link = nullptr;
    bool answered = false;
    QStringList modalWhenOffered;
    App::Environment environment = WithStandaloneFake(Quiet(), adapter, 1);
    environment.openEditorWindow = FakeOpener(window, link, [&](FakeWindowLink& made) {
        made.onFileOpen = [&] {
            // Records whether any modal widget is active at the moment the file dialog is offered.
            modalWhenOffered << (QApplication::activeModalWidget() ? QStringLiteral("a box is open")
                                                                   : QStringLiteral("no box"));
            window->Close(false);
        };
    });
    const int dialogs = FakeWindowLink::fileDialogs;
    const auto beforeLoop = [&](App&) {
        // Opened as the window shows, answered well after the file dialog's own time (a second).
        QTimer::singleShot(0, [&] {
            // The box runs a nested event loop through exec, so the start's own queued work keeps
            // running while it is open. The timer is parented to the box, so it cannot fire after
            // the box is gone.
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumivane"), QStringLiteral("Unable to load 'a.jpg'"));
            QTimer::singleShot(1600, &box, [&] {
                answered = true;
                box.accept();
            });
            box.exec();
        });
    };
    EXPECT_EQ(RunApplication({}, environment, beforeLoop), App::kExitSuccess);
    EXPECT_TRUE(answered);
    EXPECT_EQ(FakeWindowLink::fileDialogs, dialogs + 1);
    // Exactly one entry, and "no box": the dialog was offered once, only after the box had been
    // answered.
    EXPECT_EQ(modalWhenOffered, QStringList{QStringLiteral("no box")});
}

TEST_F(Lifecycle, AnExternalEditorsAcceptedWindowHandsTheImagesToTheAdapter)
{
    FakeHostAdapter* adapter = nullptr;
    FakeEditorWindow* window = nullptr;
    FakeWindowLink* link = nullptr;
    int okCalls = -1;
    // With this launch mode the report gives LaunchedAs as External and carries the adapter's host
    // version.
    App::Environment environment = WithStandaloneFake(Quiet(), adapter, 2, [](FakeHostAdapter& fake) {
        fake.hostVersion = QStringLiteral("LR 4.1");
        fake.smartLayer = true; // not asked for outside plug-in runs
    });
    environment.openEditorWindow = FakeOpener(window, link, [&](FakeWindowLink&) {
        // Close with a single argument accepts the window; the second argument is left at its
        // default.
        QTimer::singleShot(0, [&] { window->Close(true); });
    });
    const int status = RunApplication(
        {}, environment,
        [&](App& app) {
            // The fake adapter does not render: the test ends the run as the adapter would.
            QObject::connect(&app, &App::filterDialogAccepted, &app, [&] { adapter->EmitExit(); },
                             Qt::QueuedConnection);
        },
        [&](App& app) {
            okCalls = adapter->okCalls;
            EXPECT_TRUE(app.Accepted());
        });
    EXPECT_EQ(status, App::kExitSuccess);
    // An accepted window in this mode gives the adapter exactly one ok call.
    EXPECT_EQ(okCalls, 1);
    EXPECT_EQ(analytics->Keys("Session"),
              (QStringList{"HostVersion", "LaunchedAs", "Version", "SessionLength", "ExitPath"}));
    EXPECT_EQ(analytics->Values("Session", "HostVersion"), QStringList{"LR 4.1"});
    EXPECT_EQ(analytics->Values("Session", "LaunchedAs"), QStringList{"External"});
    EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{"OK"});
}

// --- window-less starts -------------------------------------------------------------------------

TEST_F(Lifecycle, AWindowLessStartWithNothingToRenderEndsInsteadOfWaiting)
{
    struct Case {
        const char* label;
        QStringList arguments;
        int status;
    };
    // A window-less start ends either way without rendering. The two cases show that a preset
    // reference must have exactly three '|' parts; three parts are accepted elsewhere.
    const std::vector<Case> cases = {
        {"no preset: start-up work only", {"-no-ui"}, App::kExitSuccess},
        {"two presets for two images", {"-no-ui", "-s:a", "-s:b", "-f:/p/1.jpg", "-f:/p/2.jpg"}, App::kExitUnusableCommand},
        {"a reference of two parts", {"-no-ui", "-s:factory|Neutral"}, App::kExitUnusableCommand},
        {"a reference of four parts", {"-no-ui", "-s:factory|Neutral|Neutral|x"}, App::kExitUnusableCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        collected = {};
        analytics = std::make_shared<FakeRunAnalytics>();
        FakeHostAdapter* adapter = nullptr;
        bool rendered = false;
        // Any RenderFiles emission from the fake marks the run as having rendered.
        App::Environment environment = WithStandaloneFake(Quiet(), adapter, 1, [&](FakeHostAdapter& fake) {
            QObject::connect(&fake, &IHostAdapter::RenderFiles, [&] { rendered = true; });
        });
        EXPECT_EQ(RunApplication(c.arguments, environment), c.status);
        EXPECT_FALSE(rendered);
        // Only failing cases write a console line.
        EXPECT_EQ(collected.console.size(), c.status == App::kExitSuccess ? 0 : 1);
        // Unlike a missing path, these rejected presets still produce a report and an exit notice,
        // so they are checked after the report has started.
        EXPECT_EQ(analytics->Values("Session", "LaunchedAs"), QStringList{"Standalone"});
        EXPECT_EQ(analytics->exited, 1);
    }
}

TEST_F(Lifecycle, AMissingPresetRendersNothingAndFails)
{
    FakeHostAdapter* adapter = nullptr;
    // The quoted category is stored without its quotes, and an upper-case FACTORY prefix is
    // accepted.
    const int status = RunApplication({"-no-ui", "-s:FACTORY|\"No Such\"|Preset", "-f:/p/a.jpg"},
                                      WithStandaloneFake(Quiet(), adapter, 1, [](FakeHostAdapter& fake) {
                                          fake.files = {{0, "/p/a.jpg"}};
                                      }),
                                      {}, [&](App& app) {
                                          EXPECT_EQ(app.Commands().presets, QStringList{"FACTORY|No Such|Preset"});
                                          // No parameters were applied to the image before the
                                          // failure.
                                          EXPECT_TRUE(adapter->parameters.isEmpty());
                                      });
    // An unreadable preset gives kExitBatchFailed, not the unusable-command code.
    EXPECT_EQ(status, App::kExitBatchFailed);
    ASSERT_EQ(collected.console.size(), 1);
    EXPECT_EQ(collected.console[0],
              QStringLiteral("Cannot find or read the factory preset 'Preset' in the category 'No Such'; nothing was rendered."));
}

// --- the run's usage report ---------------------------------------------------------------------

TEST_F(Lifecycle, InterfaceUseIsFilteredReportedAndFlushedBeforeTheRunFacts)
{
    // Of these seven counts, SplitMode-NO_SPLIT, UndoStackSize and WindowResized (at 2) are not
    // reported. The other four are reported and the keys come back in sorted order.
    _UIUsage = {{"SplitMode-NO_SPLIT", 1}, {"HandDragSet", 2}, {"UndoStackSize", 1}, {"VisualBrowser-NewSize", 3},
                {"WindowResized", 2}, {"ZoomedIn", 5}, {"Setting Saved", 1}};
    _UIUsageStates = {{"Presets RollUp state", "On"}, {"Browser", "Docked"}};

    // The run lasts 12 345 ms by its clock.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000);
    int clockCalls = 0;
    App::Environment environment = Quiet();
    // The first clock call gives the start time and every later call gives 12345 ms later.
    // SessionLength is then 12345 ms shown in seconds with one decimal, "12.3".
    environment.commandLine.now = [&] { return clockCalls++ == 0 ? start : start.addMSecs(12345); };
    FakeHostAdapter* adapter = nullptr;
    EXPECT_EQ(RunApplication({"-no-ui"}, WithStandaloneFake(environment, adapter, 1)), App::kExitSuccess);

    EXPECT_EQ(analytics->Keys("UIUsage"), (QStringList{"HandDragSet", "Setting Saved", "VisualBrowser-NewSize", "ZoomedIn"}));
    EXPECT_EQ(analytics->Values("UIUsage", "HandDragSet"), QStringList{"2"});
    EXPECT_EQ(analytics->Keys("UIState"), (QStringList{"Browser", "Presets RollUp state"}));
    ASSERT_EQ(analytics->flushedAt.size(), 1u);
    // Four usage counts plus two states make six events, then the flush, and the Session facts
    // come after it.
    EXPECT_EQ(analytics->flushedAt[0], 6u) << "the run facts follow the flush";
    EXPECT_EQ(analytics->Values("Session", "SessionLength"), QStringList{"12.3"});
    EXPECT_EQ(analytics->Values("Session", "Version"), QStringList{AboutBox::GetVersion()});
    EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{"OK"});
    // The removals change the tables themselves.
    EXPECT_FALSE(_UIUsage.contains("SplitMode-NO_SPLIT"));
    EXPECT_FALSE(_UIUsage.contains("WindowResized"));
    EXPECT_EQ(_UIUsage.value("VisualBrowser-NewSize"), 3);

    // A resize count of 3 is worth reporting; without counts and states nothing is flushed.
    analytics = std::make_shared<FakeRunAnalytics>();
    // A WindowResized count of 3 is reported, while the same key at 2 in the first run was
    // removed.
    _UIUsage = {{"WindowResized", 3}};
    _UIUsageStates.clear();
    EXPECT_EQ(RunApplication({"-no-ui"}, WithStandaloneFake(Quiet(), adapter, 1)), App::kExitSuccess);
    EXPECT_EQ(analytics->Values("UIUsage", "WindowResized"), QStringList{"3"});

    analytics = std::make_shared<FakeRunAnalytics>();
    _UIUsage.clear();
    EXPECT_EQ(RunApplication({"-no-ui"}, WithStandaloneFake(Quiet(), adapter, 1)), App::kExitSuccess);
    // With both tables empty nothing is flushed, and the Session keys lack HostVersion.
    EXPECT_TRUE(analytics->flushedAt.empty());
    EXPECT_EQ(analytics->Keys("Session"), (QStringList{"LaunchedAs", "Version", "SessionLength", "ExitPath"}));
}

TEST_F(Lifecycle, TheReportLimitCountIsReportedAndClearedOnlyWhileRecording)
{
    struct Case {
        const char* label;
        QVariant stored;
        bool recording;
        QStringList reported;
        bool keptAfter;
    };
    // The count is reported only while recording and only when it is a whole number above zero. It
    // is removed only after being reported; an absent value stays absent.
    const std::vector<Case> cases = {
        {"recording, count 3", 3, true, {"3"}, false},
        {"not recording", 3, false, {}, true},
        {"count 0", 0, true, {}, true},
        {"not a number", QStringLiteral("12.9"), true, {}, true},
        {"absent", QVariant(), true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            // The inner block ends this QSettings object before the run reads the same group.
            QSettings settings(QStringLiteral("Tesselwick"), QStringLiteral("lumivane5"));
            settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
            if (c.stored.isValid())
                settings.setValue(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR), c.stored);
            else
                settings.remove(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR));
        }
        analytics = std::make_shared<FakeRunAnalytics>();
        analytics->recording = c.recording;
        FakeHostAdapter* adapter = nullptr;
        EXPECT_EQ(RunApplication({"-no-ui"}, WithStandaloneFake(Quiet(), adapter, 1)), App::kExitSuccess);
        EXPECT_EQ(analytics->Values("Session", "ReportCountLimitReached"), c.reported);
        // A fresh QSettings object reads what the run left behind.
        QSettings settings(QStringLiteral("Tesselwick"), QStringLiteral("lumivane5"));
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        EXPECT_EQ(settings.contains(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR)), c.keptAfter);
    }
}

TEST_F(Lifecycle, ScreensAreReportedByIndex)
{
    FakeHostAdapter* adapter = nullptr;
    FakeRunAnalytics screens;
    RunApplication({"-no-ui"}, WithStandaloneFake(Quiet(), adapter, 1),
                   [&](App&) { ReportScreensToAnalytics(QStringLiteral("PCSpecs"), screens); });
    const QStringList keys = screens.Keys("PCSpecs");
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.first(), QStringLiteral("Screen_0"));
    // Sizes must be digits x digits, and scales digits with exactly one decimal.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+x\\d+$")).match(screens.Values("PCSpecs", "Screen_0").value(0)).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d$")).match(screens.Values("PCSpecs", "ScreenScale_0").value(0)).hasMatch());
}

// --- open-file requests -------------------------------------------------------------------------

TEST_F(Lifecycle, OpenFileRequestsAddImagesOutsidePlugInRuns)
{
    QTemporaryDir dir;
    // The upper-case JPG, the tif and the nested sub folder test how a directory request is
    // scanned.
    for (const char* name : {"x.png", "pics/c.JPG", "pics/d.tif", "pics/sub/e.jpeg"}) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    }
    // postEvent queues the request for the event loop; sendEvent below delivers at once.
    auto post = [](App& app, const QString& path) { QCoreApplication::postEvent(&app, new QFileOpenEvent(path)); };

    FakeHostAdapter* adapter = nullptr;
    QList<QStringList> calls;
    RunApplication({"-no-ui"}, WithStandaloneFake(Quiet(), adapter, 1),
                   [&](App& app) {
                       // Before the start there is no adapter: swallowed.
                       QFileOpenEvent early(dir.filePath("pics/c.JPG"));
                       // Delivered synchronously before the start has made an adapter, so it adds
                       // nothing.
                       QCoreApplication::sendEvent(&app, &early);
                       // Posted now, handled after the start and before the window-less end.
                       post(app, dir.filePath("pics"));
                       post(app, dir.filePath("x.png"));
                       post(app, dir.filePath("pics/d.tif"));
                   },
                   [&](App&) { calls = adapter->addCalls; });
    ASSERT_EQ(calls.size(), 4);
    EXPECT_TRUE(calls[0].isEmpty()) << "the command line's own (empty) list";
    // The folder request yields c.JPG and sub/e.jpeg but not d.tif, while d.tif requested directly
    // is added on its own.
    EXPECT_EQ(calls[1], (QStringList{dir.filePath("pics/c.JPG"), dir.filePath("pics/sub/e.jpeg")}));
    EXPECT_TRUE(calls[2].isEmpty()) << "the wrong type still reaches the adapter as an empty list";
    EXPECT_EQ(calls[3], QStringList{dir.filePath("pics/d.tif")});
    // A single wrong file gets the singular message, without the trailing newline of the
    // command-line form.
    EXPECT_EQ(collected.messages, QStringList{QStringLiteral("Cannot process this file, wrong file format:\n\nx.png")});

    collected = {};
    calls.clear();
    App::Environment environment = Quiet();
    environment.createRemoteAdapter = [&](const QString&, int) -> std::unique_ptr<IHostAdapter> {
        auto fake = std::make_unique<FakeHostAdapter>(3);
        adapter = fake.get();
        QTimer::singleShot(0, fake.get(), [fake = fake.get()] { fake->EmitExit(); });
        return fake;
    };
    RunApplication({"-server:7"}, environment, [&](App& app) { post(app, dir.filePath("pics")); },
                   [&](App&) { calls = adapter->addCalls; });
    // In a plug-in run a posted folder request reaches the adapter not even as an empty call.
    EXPECT_TRUE(calls.isEmpty()) << "a plug-in run takes no files";
}

// --- exceptions ---------------------------------------------------------------------------------

TEST_F(Lifecycle, AnExceptionFromASlotEndsTheProgramWithItsAlert)
{
    struct Case {
        const char* label;
        std::function<void()> thrower;
        const char* alert;
    };
    const std::vector<Case> cases = {
        {"runtime error", [] { throw std::runtime_error("x"); }, "A general error occurred at runtime. Please try again."},
        {"out of memory", [] { throw std::bad_alloc(); },
         "Application ran out of memory. Please reduce the size of your image or install more memory. If you are "
         "using a 32-bit OS, upgrade to a 64-bit OS."},
        {"anything else", [] { throw 42; },
         "A general error occurred while starting the application.  Reinstalling may fix the problem."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QStringList alerts;
        SetAlertPresenter([&](const QString& title, const QString& text) { alerts.append(title + "|" + text); });
        App::Environment environment = Quiet();
        // The adapter is made by the start slot, inside the event loop.
        environment.createStandaloneAdapter = [&]() -> std::unique_ptr<IHostAdapter> {
            // The adapter is made in the start slot inside the event loop, so each throw passes
            // through the loop before the program ends.
            c.thrower();
            return nullptr;
        };
        // Mutable arrays, because the entry takes char pointers that are not const. argv ends with
        // a null pointer after its two entries.
        char program[] = "lumivane5";
        char noUi[] = "-no-ui";
        char* argv[] = {program, noUi, nullptr};
        EXPECT_EQ(LumivaneMain(2, argv, environment), App::kExitStartFailed);
        // Cleared before the loop moves on. The presenter captures alerts by reference, and that
        // list ends with this iteration.
        SetAlertPresenter(nullptr);
        // Each case gives exactly one alert, with its title and text joined by '|'.
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Tesselwick|") + QLatin1String(c.alert)});
        EXPECT_TRUE(analytics->events.empty());
    }
}
