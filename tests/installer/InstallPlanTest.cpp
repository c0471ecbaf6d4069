// The install plan and its copying routine, run with a recording privileged runner under a test
// root: system folders (the prefix, a Photoshop plug-in folder) are not the user's to write, so
// everything there goes through the runner; the user's home is written with the user's rights.
#include "InstallerTestSupport.h"

#include "installer/InstallFiles.h"
#include "installer/InstallerTexts.h"
#include "support/FolderLock.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

using namespace lumi::installer;

namespace {

class InstallPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        payload = root + "/stage/usr";
        prefix = root + "/usr";
        home = root + "/home";
        psPlugins = root + "/opt/ps/Plug-Ins";
        QDir().mkpath(home);
        QDir().mkpath(psPlugins);
        const QDateTime old = QDateTime::currentDateTime().addDays(-10);
        WriteFile(payload + "/bin/lumivane5", "#!/bin/sh\n", old);
        QFile::setPermissions(payload + "/bin/lumivane5", QFileDevice::Permissions(0x7755));
        WriteFile(payload + "/bin/lumivane5.version", "5.0.1\n");
        WriteFile(payload + "/share/Tesselwick/Lumivane 5/Lumivane/Look.f1s", "preset", old);
        WriteFile(payload + "/share/Tesselwick/Lumivane 5/Lumivane 5_de.qm", "translation", old);
        WriteFile(payload + "/share/applications/lumivane5.desktop",
                  "[Desktop Entry]\nType=Application\nName=Lumivane 5\nExec=/usr/local/bin/lumivane5 %F\n");
        const QString bundles = payload + "/lib/Tesselwick/Lumivane 5 Installer";
        MakeBundle(bundles + "/PlugIn/Lumivane Filter.plugin", "5.0.1");
        MakeBundle(bundles + "/PlugIn/Zed Filter.plugin", "5.0.1");
        MakeBundle(bundles + "/AutoLayer/Lumivane 5 Revurarad.plugin", "5.0.1");
        MakeBundle(bundles + "/Aperture/Lumivane 5.ApertureExport", "5.0.1");
        files = std::make_unique<PlugInFilesModel>(payload, prefix, "Tesselwick", "Lumivane 5");
    }

    InstallEnvironment environment()
    {
        InstallEnvironment env;
        env.runner = &runner;
        env.homeFolder = home;
        env.userMayWrite = [this](const QString& p) { return !p.startsWith(prefix) && !p.startsWith(root + "/opt"); };
        env.alert = [this](const QString& title, const QString& message, const QString&) { alerts << title + ": " + message; };
        env.lightroomPresetDir = home + "/Adobe/Lightroom/External Editor Presets";
        env.apertureUserPluginDir = home + "/Aperture/Plug-Ins";
        return env;
    }

    HostPtr photoshopHost()
    {
        auto h = std::make_shared<HostModel>();
        h->kind = HostKind::Photoshop;
        h->hostName = "Adobe Photoshop CS5";
        h->plugInPath = psPlugins;
        h->hostIsInstalled = true;
        return h;
    }

    QTemporaryDir tmp;
    QString root, payload, prefix, home, psPlugins;
    std::unique_ptr<PlugInFilesModel> files;
    FakeRunner runner{QDir::cleanPath(QDir::tempPath())};
    QStringList alerts;
};

} // namespace

TEST(PrivilegedRunnerCodes, StatusesReduceToSixteenBitsAndOnlyAuthorisationCodesAreFatal)
{
    struct Case { qint64 status; int code; bool fatal; const char* why; };
    const Case cases[] = {
        {-60006, 5530, true, "cancelled authorisation"},
        {-59996, 5540, true, "last fatal status"},
        {-60007, 5529, false, "just outside the fatal range"},
        {0, 0, false, "success"},
        {1, 1, false, "an ordinary failure of one command"},
        {65536 + 3, 3, false, "only the low 16 bits count"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReduceStatus(c.status), c.code) << c.why;
        EXPECT_EQ(IsFatalAuthCode(ReduceStatus(c.status)), c.fatal) << c.why;
    }
}

TEST(PrivilegedRunnerCodes, PkexecRunsTheToolItselfWithTheArgumentVector)
{
    SystemPrivilegedRunner runner(QStringLiteral("/usr/bin/pkexec"));
    const QStringList command = runner.CommandFor("/bin/chmod", {"-R", "u=rwX,go=rX", "/opt/a b"});
    if (::geteuid() == 0)
        EXPECT_EQ(command, (QStringList{"/bin/chmod", "-R", "u=rwX,go=rX", "/opt/a b"}));
    else
        EXPECT_EQ(command, (QStringList{"/usr/bin/pkexec", "/bin/chmod", "-R", "u=rwX,go=rX", "/opt/a b"}));
    // A relative tool or a shell line is never run.
    EXPECT_EQ(runner.Run("chmod", {"0644", "/tmp/x"}, true), kToolDidNotStart);
}

TEST(PrivilegedRunnerCodes, PkexecRefusalsAreFatalTheToolsOwnFailuresAreNot)
{
    SystemPrivilegedRunner runner(QStringLiteral(LUMI_INSTALLER_TEST_DIR "/fake-pkexec.sh"), false);
    struct Case { const char* pkexecExit; QStringList command; int code; bool fatal; const char* why; };
    const Case cases[] = {
        {"126", {"/bin/true"}, 5530, true, "the user dismissed the prompt"},
        {"127", {"/bin/true"}, 5531, true, "not authorised"},
        {"", {"/bin/sh", "-c", "exit 3"}, 3, false, "the tool's own failure"},
        {"", {"/bin/true"}, 0, false, "success"},
    };
    for (const Case& c : cases) {
        qputenv("FAKE_PKEXEC_EXIT", c.pkexecExit);
        const int code = runner.Run(c.command.first(), c.command.mid(1), true);
        EXPECT_EQ(code, c.code) << c.why;
        EXPECT_EQ(IsFatalAuthCode(code), c.fatal) << c.why;
    }
    qunsetenv("FAKE_PKEXEC_EXIT");
    // Without pkexec a run that needs rights is refused fatally.
    SystemPrivilegedRunner missing(QStringLiteral("/nonexistent/pkexec"), false);
    EXPECT_TRUE(IsFatalAuthCode(missing.Run("/bin/true", {}, true)));
}

TEST(InstallerTexts, MissingKeysFallBackToTheKeyAndContinueToCantFind)
{
    const QHash<QString, QString> table = {{"quit", "Quit"}};
    EXPECT_EQ(LookUpText(table, "quit"), "Quit");
    EXPECT_EQ(LookUpText(table, "no_such_key"), "no_such_key");
    EXPECT_EQ(LookUpText(table, "continue"), "can't find");
    EXPECT_EQ(ProductName(), "Lumivane 5");
    EXPECT_EQ(CompanyName(), "Tesselwick");
}

TEST_F(InstallPlanTest, FullInstallMatchesTheSnapshotAndKeepsTheHomeFreeOfPrivilegedRuns)
{
    auto ps = photoshopHost();
    auto lr = LightroomHost(home + "/Adobe/Lightroom/External Editor Presets");
    auto ap = ApertureHost(home + "/Aperture");
    QDir().mkpath(home + "/Adobe/Lightroom/External Editor Presets");
    InstallFiles install(*files, environment());
    ASSERT_TRUE(install.RunInstallation({ps, lr, ap}));
    EXPECT_FALSE(install.fileOpErrorOccurred());
    EXPECT_FALSE(install.authDenied());
    EXPECT_TRUE(install.apertureInstalled());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();

    QStringList snapshot = Snapshot(root, {"stage"});
    snapshot.replaceInStrings(QDir::cleanPath(root), "<root>");
    // Folders 0755, files 0644, the program 0755 (its set-id bits dropped), one link into the
    // product folder. (The tests run as root, so the user's own entries show root too.)
    const QStringList expected = {
        "d 0755 root home",
        "d 0755 root home/Adobe",
        "d 0755 root home/Adobe/Lightroom",
        "d 0755 root home/Adobe/Lightroom/External Editor Presets",
        "d 0755 root home/Aperture",
        "d 0755 root home/Aperture/Plug-Ins",
        "d 0755 root opt",
        "d 0755 root opt/ps",
        "d 0755 root opt/ps/Plug-Ins",
        "d 0755 root opt/ps/Plug-Ins/Tesselwick",
        "d 0755 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5",
        "d 0755 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5 Revurarad.plugin",
        "d 0755 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/Lumivane Filter.plugin",
        "d 0755 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/Zed Filter.plugin",
        "d 0755 root usr",
        "d 0755 root usr/bin",
        "d 0755 root usr/share",
        "d 0755 root usr/share/Tesselwick",
        "d 0755 root usr/share/Tesselwick/Lumivane 5",
        "d 0755 root usr/share/Tesselwick/Lumivane 5/Lumivane",
        "d 0755 root usr/share/Tesselwick/Lumivane 5/Lumivane 5.ApertureExport",
        "d 0755 root usr/share/applications",
        "f 0644 root home/Adobe/Lightroom/External Editor Presets/Lumivane 5.lrtemplate",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5 Revurarad.plugin/VERSION",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5 Revurarad.plugin/content",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/Lumivane Filter.plugin/VERSION",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/Lumivane Filter.plugin/content",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/LumivaneFilter.server",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/Zed Filter.plugin/VERSION",
        "f 0644 root opt/ps/Plug-Ins/Tesselwick/Lumivane 5/Zed Filter.plugin/content",
        "f 0644 root usr/bin/lumivane5.version",
        "f 0644 root usr/share/Tesselwick/DevuduVedadado.guid",
        "f 0644 root usr/share/Tesselwick/Lumivane 5/Lumivane 5.ApertureExport/VERSION",
        "f 0644 root usr/share/Tesselwick/Lumivane 5/Lumivane 5.ApertureExport/content",
        "f 0644 root usr/share/Tesselwick/Lumivane 5/Lumivane 5_de.qm",
        "f 0644 root usr/share/Tesselwick/Lumivane 5/Lumivane/Look.f1s",
        "f 0644 root usr/share/applications/lumivane5.desktop",
        "f 0755 root usr/bin/lumivane5",
        "l 0777 root home/Aperture/Plug-Ins/Lumivane 5.ApertureExport -> <root>/usr/share/Tesselwick/Lumivane 5/Lumivane 5.ApertureExport",
    };
    EXPECT_EQ(snapshot.join('\n').toStdString(), expected.join('\n').toStdString());

    // Nothing the runner was given lies in the home; the home's files were written directly.
    for (const QStringList& run : runner.runs)
        for (const QString& a : run)
            EXPECT_FALSE(a.startsWith(home)) << run.join(' ').toStdString();

    // Beside the plug-ins, the program they start: the one this installation put in place.
    EXPECT_EQ(ReadFile(psPlugins + "/Tesselwick/Lumivane 5/LumivaneFilter.server"),
              (prefix + "/bin/lumivane5\n").toUtf8());
    // The desktop entry names the program where it was installed.
    EXPECT_TRUE(ReadFile(prefix + "/share/applications/lumivane5.desktop").contains("Exec=" + (prefix + "/bin/lumivane5 %F").toUtf8()));
    // The identifier is one upper-case UUID and a line feed.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\n$")
                    .match(QString::fromUtf8(ReadFile(prefix + "/share/Tesselwick/DevuduVedadado.guid")))
                    .hasMatch());
}

TEST_F(InstallPlanTest, LightroomPresetIsElevenExactLines)
{
    const QString text = InstallFiles::templateFileText("ID", "Lumivane 5", "/usr/local/bin/lumivane5");
    EXPECT_EQ(text.toStdString(),
              "s = {   id = \"ID\",\n"
              "  internalName = \"Lumivane 5\",\n"
              "  title = \"Lumivane 5\",\n"
              "  type = \"ExternalEditor\",\n"
              "  value = {\n"
              "  externalEditingFormat = \"TIFF_None_16_sRGB\",\n"
              "  externalEditingFormat_dpi = 240,\n"
              "  externalEditorFullPath  = \"/usr/local/bin/lumivane5\",\n"
              "  },\n"
              "  version = 0,\n"
              "  }\n");
    // A quotation mark in a path cannot end the string early.
    EXPECT_TRUE(InstallFiles::templateFileText("ID", "P", "/a\"b").contains("\"/a\\\"b\""));

    QDir().mkpath(home + "/Adobe/Lightroom/External Editor Presets");
    InstallFiles install(*files, environment());
    install.installStandAloneAppsForLightroom();
    const QStringList lines =
        QString::fromUtf8(ReadFile(home + "/Adobe/Lightroom/External Editor Presets/Lumivane 5.lrtemplate")).split('\n');
    ASSERT_EQ(lines.size(), 12); // 11 lines, each ending with a line feed
    EXPECT_TRUE(lines[0].startsWith("s = {   id = \""));
    EXPECT_EQ(lines[7], "  externalEditorFullPath  = \"" + prefix + "/bin/lumivane5\",");
}

TEST_F(InstallPlanTest, SecondRunKeepsTheClientIdentifier)
{
    InstallFiles first(*files, environment());
    first.installAnalytics();
    const QByteArray id = ReadFile(prefix + "/share/Tesselwick/DevuduVedadado.guid");
    ASSERT_EQ(id.size(), 37);
    InstallFiles second(*files, environment());
    second.installAnalytics();
    EXPECT_EQ(ReadFile(prefix + "/share/Tesselwick/DevuduVedadado.guid"), id);
    // Nothing is left beside it by the rename.
    EXPECT_EQ(QDir(prefix + "/share/Tesselwick").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(InstallPlanTest, VersionTestKeepsANewerBundleAndReplacesAnOverlargeVersion)
{
    const QString dest = psPlugins + "/Tesselwick/Lumivane 5";
    MakeBundle(dest + "/Lumivane Filter.plugin", "5.0.2", "newer");
    InstallFiles install(*files, environment());
    install.installPlugin(*photoshopHost());
    EXPECT_EQ(ReadFile(dest + "/Lumivane Filter.plugin/content"), "newer");
    EXPECT_EQ(ReadFile(dest + "/Zed Filter.plugin/content"), "body") << "the next source is still copied";

    MakeBundle(dest + "/Lumivane Filter.plugin", "9.9.9.0.0.0.0.0.1", "odd");
    install.installPlugin(*photoshopHost());
    EXPECT_EQ(ReadFile(dest + "/Lumivane Filter.plugin/VERSION"), "5.0.1\n");

    struct Case { const char* source; const char* target; bool ok; const char* why; };
    const Case cases[] = {
        {"5.0.1", "5.0.1", true, "equal versions are replaced"},
        {"5.0.1", "5.0.2", false, "a newer target stays"},
        {nullptr, "5.0.0", false, "a source without a version is not installed over a bundle"},
        {"5.0.1", nullptr, true, "a target that is no bundle is replaced"},
    };
    for (const Case& c : cases) {
        const QString s = root + "/cmp/s", t = root + "/cmp/t";
        QDir(root + "/cmp").removeRecursively();
        c.source ? MakeBundle(s, c.source) : WriteFile(s + "/content", "x");
        c.target ? MakeBundle(t, c.target) : WriteFile(t + "/content", "x");
        EXPECT_EQ(InstallFiles::isFileOkToInstallByBundleVersion(s, t), c.ok) << c.why;
    }
}

TEST_F(InstallPlanTest, PresetsAlwaysReplaceTranslationsOnlyWhenNotOlder)
{
    const QDateTime future = QDateTime::currentDateTime().addDays(1);
    const QString data = prefix + "/share/Tesselwick/Lumivane 5";
    WriteFile(data + "/Lumivane/Look.f1s", "user changed", future);
    WriteFile(data + "/Lumivane 5_de.qm", "newer translation", future);
    InstallFiles install(*files, environment());
    install.installSettings();
    install.installTranslations();
    EXPECT_EQ(ReadFile(data + "/Lumivane/Look.f1s"), "preset");
    EXPECT_EQ(ReadFile(data + "/Lumivane 5_de.qm"), "newer translation");

    WriteFile(data + "/Lumivane 5_de.qm", "older translation", QDateTime::currentDateTime().addDays(-20));
    install.installTranslations();
    EXPECT_EQ(ReadFile(data + "/Lumivane 5_de.qm"), "translation");

    // An empty folder is always replaced.
    QDir().mkpath(root + "/empty");
    EXPECT_TRUE(InstallFiles::isFileOkToInstallByModificationTime(payload + "/bin/lumivane5", root + "/empty"));
}

TEST_F(InstallPlanTest, CopyFailureAlertsOnceAndEndsThePlan)
{
    // The plug-in folder refuses the filter bundle: one alert, and nothing after it is tried
    // (neither the second bundle, nor the automation plug-in, nor the next host).
    runner.answer = [](const QString& tool, const QStringList& args) {
        return tool == "/bin/cp" && args.last().endsWith("Lumivane Filter.plugin") ? 1 : INT_MIN;
    };
    const QString second = root + "/opt/ps2/Plug-Ins";
    QDir().mkpath(second);
    auto ps2 = photoshopHost();
    ps2->plugInPath = second;
    InstallFiles install(*files, environment());
    ASSERT_TRUE(install.RunInstallation({photoshopHost(), ps2}));
    EXPECT_TRUE(install.fileOpErrorOccurred());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(Text("install_error_title") + ": "));
    EXPECT_TRUE(alerts[0].contains("Lumivane Filter.plugin"));
    EXPECT_FALSE(QFileInfo::exists(psPlugins + "/Tesselwick/Lumivane 5/Zed Filter.plugin"));
    EXPECT_FALSE(QFileInfo::exists(psPlugins + "/Tesselwick/Lumivane 5 Revurarad.plugin"));
    EXPECT_FALSE(QFileInfo::exists(second + "/Tesselwick"));
}

TEST_F(InstallPlanTest, APrefixUnderAReadOnlyFolderFailsOnceNamingThatFolder)
{
    // ~/ro/prefix with ~/ro unwritable: the first folder of the plan cannot be made. One alert,
    // one cause, and both name the folder that refused (it exists), not only the missing one.
    const QString readOnly = home + "/ro";
    const QString userPrefix = readOnly + "/prefix";
    QDir().mkpath(readOnly);
    FolderLock lock(readOnly);
    if (!lock.Locked())
        GTEST_SKIP() << "no way to lock a folder here";
    PlugInFilesModel userFiles(payload, userPrefix, "Tesselwick", "Lumivane 5");
    auto env = environment();
    env.userMayWrite = nullptr; // the file system's own answer
    InstallFiles install(userFiles, env);
    ASSERT_TRUE(install.RunInstallation({photoshopHost()}));
    EXPECT_TRUE(install.fileOpErrorOccurred());
    EXPECT_FALSE(install.authDenied());
    ASSERT_EQ(alerts.size(), 1) << alerts.join('\n').toStdString();
    ASSERT_EQ(install.failureCauses().size(), 1) << install.failureCauses().join('\n').toStdString();
    const QString cause = install.failureCauses().first();
    EXPECT_TRUE(cause.contains(userPrefix + " could not be created in " + readOnly + ": ")) << cause.toStdString();
    EXPECT_TRUE(alerts.first().endsWith(cause)) << alerts.first().toStdString();
    EXPECT_TRUE(runner.runs.empty()) << "the home is never handed to the privileged runner";
    EXPECT_FALSE(QFileInfo::exists(psPlugins + "/Tesselwick")) << "the hosts are not reached";
}

TEST_F(InstallPlanTest, RefusedRightsStopEverything)
{
    std::vector<QString> texts;
    auto env = environment();
    env.showText = [&](const QString& t) { texts.push_back(t); };
    runner.authorize = false;
    InstallFiles install(*files, env);
    EXPECT_FALSE(install.RunInstallation({photoshopHost()}));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), Text("auth_error"));
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_FALSE(QFileInfo::exists(prefix));

    // A fatal code in the middle (the prompt dismissed) ends the run and every host after it.
    runner.authorize = true;
    runner.answer = [](const QString& tool, const QStringList&) { return tool == "/bin/cp" ? 5530 : INT_MIN; };
    InstallFiles again(*files, environment());
    EXPECT_TRUE(again.RunInstallation({photoshopHost()}));
    EXPECT_TRUE(again.authDenied());
    EXPECT_FALSE(QFileInfo::exists(psPlugins + "/Tesselwick"));
}

TEST_F(InstallPlanTest, RemovalSearchesOnlyARealPlugInFolderAndFollowsNoLink)
{
    // A host without a plug-in folder: nothing is searched (not the working folder either).
    const QString work = root + "/work";
    MakeBundle(work + "/Lumivane Filter.plugin", "1.0");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(work);
    InstallFiles install(*files, environment());
    install.unInstallForHost(*LightroomHost(home + "/nowhere"));
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFileInfo::exists(work + "/Lumivane Filter.plugin"));
    EXPECT_TRUE(runner.runs.empty());

    // An old copy deep in the plug-in folder goes; one behind a link to elsewhere stays.
    MakeBundle(psPlugins + "/Old/Lumivane Filter.plugin", "4.0");
    MakeBundle(root + "/elsewhere/Lumivane 5 Revurarad.plugin", "4.0");
    ASSERT_TRUE(QFile::link(root + "/elsewhere", psPlugins + "/linked"));
    install.unInstallForHost(*photoshopHost());
    EXPECT_FALSE(QFileInfo::exists(psPlugins + "/Old/Lumivane Filter.plugin"));
    EXPECT_TRUE(QFileInfo::exists(root + "/elsewhere/Lumivane 5 Revurarad.plugin"));
    EXPECT_EQ(runner.toolsRun(), QStringList{"rm"});
}

TEST_F(InstallPlanTest, CustomFolderWithPlugInsOffReceivesNothing)
{
    const QString folder = home + "/myplugins";
    QDir().mkpath(folder);
    auto custom = CustomHost(folder);
    custom->shouldInstallPlugIns = false;
    InstallFiles install(*files, environment());
    install.installFiles(*custom);
    EXPECT_TRUE(QDir(folder).isEmpty());
    custom->shouldInstallPlugIns = true;
    install.installFiles(*custom);
    EXPECT_TRUE(QFileInfo::exists(folder + "/Tesselwick/Lumivane 5/Lumivane Filter.plugin/VERSION"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Tesselwick/Lumivane 5 Revurarad.plugin/VERSION"));
    EXPECT_TRUE(runner.runs.empty()) << "the user's own folder needs no rights";
}

TEST_F(InstallPlanTest, FailuresKeepTheirCausesForTheUser)
{
    // A file the copy cannot place: its target and what the tool said.
    runner.answer = [](const QString& tool, const QStringList& args) {
        return tool == "/bin/cp" && args.last().endsWith("Lumivane Filter.plugin") ? 1 : INT_MIN;
    };
    InstallFiles copyFails(*files, environment());
    ASSERT_TRUE(copyFails.RunInstallation({photoshopHost()}));
    const QString target = psPlugins + "/Tesselwick/Lumivane 5/Lumivane Filter.plugin";
    EXPECT_EQ(copyFails.failureCauses(),
              QStringList{Text("install_error_format_string").arg(QString(), target) + " /bin/cp ended with status 1."});

    // No privilege tool for a system folder: the first refusal says which tool is missing, and
    // nothing further is tried.
    SystemPrivilegedRunner noPkexec(QStringLiteral("/nonexistent/pkexec"), false);
    auto env = environment();
    env.runner = &noPkexec;
    InstallFiles refused(*files, env);
    ASSERT_TRUE(refused.RunInstallation({photoshopHost()}));
    EXPECT_TRUE(refused.authDenied());
    EXPECT_EQ(refused.failureCauses(),
              QStringList{"Administrator rights are needed, but /nonexistent/pkexec is missing."});

    // A clean run has none.
    runner.answer = nullptr;
    InstallFiles clean(*files, environment());
    ASSERT_TRUE(clean.RunInstallation({photoshopHost()}));
    EXPECT_TRUE(clean.failureCauses().isEmpty());
}

TEST_F(InstallPlanTest, ACopyThatFailsEndsThePlanWithItsReasonAndLeavesNoPartBehind)
{
    // The item that does not fit holds a file of 4 MiB, where the "disk" takes 1 MiB a file.
    const QByteArray big(4 << 20, 'x');
    const QString textures = "/share/Tesselwick/Lumivane 5/Textures";
    WriteFile(payload + textures + "/a.jpg", "a");
    WriteFile(payload + textures + "/c.jpg", "c");
    const QString program = prefix + "/bin/lumivane5";
    SystemPrivilegedRunner fullDisk(QStringLiteral(LUMI_INSTALLER_TEST_DIR "/fake-pkexec.sh"), false);

    // What a plan run reports, one line each: the error flag, the causes, the alerts.
    auto runPlan = [this](InstallEnvironment env) {
        InstallFiles install(*files, env);
        install.RunInstallation({});
        return (QStringList{install.fileOpErrorOccurred() ? "failed" : "installed"} + install.failureCauses() + alerts)
            .join('\n')
            .toUtf8();
    };
    struct Case {
        const char* why;
        bool userRights;         // the prefix is the user's (in the home), else a system folder
        bool diskFills;          // files stop growing at 1 MiB
        QString bigTarget;       // the item that cannot be installed
        QString reason;          // what the cause says after the item
        std::function<int(const QString&, const QStringList&)> cp; // the privileged cp, or null
    };
    const Case cases[] = {
        {"a data folder cut short on a full disk, the user's rights", true, true, prefix + textures, "File too large"},
        {"the program on a full disk, the user's rights", true, true, program, "File too large"},
        {"the program on a full disk, cp with administrator rights", false, true, program, "File too large"},
        {"cp refused after writing part of the program", false, false, program, "/bin/cp ended with status 1.",
         [](const QString& tool, const QStringList& args) {
             if (tool != "/bin/cp" || !args.last().endsWith("/bin/lumivane5"))
                 return INT_MIN;
             WriteFile(args.last(), "#!/bin/sh\n");
             return 1;
         }},
        {"cp said it copied a folder one of whose files arrived short", false, false, prefix + textures,
         "holds 1024 of 4194304 bytes",
         [](const QString& tool, const QStringList& args) {
             if (tool != "/bin/cp" || !args.last().endsWith("/Textures"))
                 return INT_MIN;
             QProcess::execute(tool, args);
             QFile::resize(args.last() + "/b.jpg", 1024);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        WriteFile(payload + textures + "/b.jpg", c.bigTarget == program ? QByteArray("b") : big);
        WriteFile(payload + "/bin/lumivane5", c.bigTarget == program ? big : QByteArray("#!/bin/sh\n"));
        ASSERT_TRUE(QDir(prefix).removeRecursively());
        QDir().mkpath(home);
        alerts.clear();
        runner.runs.clear();
        runner.answer = c.cp;
        auto env = environment();
        QByteArray report;
        if (c.userRights) {
            // A prefix in the user's home, as ~/.local: no administrator rights are ever asked for.
            env.homeFolder = root;
            env.userMayWrite = [](const QString&) { return true; };
            report = RunWithFileSizeLimit(1 << 20, [&] { return runPlan(env); });
        } else if (c.diskFills) {
            env.runner = &fullDisk;
            env.systemOwner = QStringLiteral("%1:%2").arg(::getuid()).arg(::getgid());
            qputenv("FAKE_PKEXEC_FSIZE", "1024"); // 512 KiB in dash's units, 1 MiB in bash's
            report = runPlan(env);
            qunsetenv("FAKE_PKEXEC_FSIZE");
        } else {
            report = runPlan(env);
        }
        const QStringList lines = QString::fromUtf8(report).split('\n');
        ASSERT_EQ(lines.size(), 3) << report.toStdString();
        EXPECT_EQ(lines[0], "failed");
        const QString cause = lines[1];
        EXPECT_TRUE(cause.startsWith(Text("install_error_format_string").arg(QString(), c.bigTarget)))
            << cause.toStdString();
        EXPECT_TRUE(cause.contains(c.reason)) << cause.toStdString();
        EXPECT_EQ(lines[2], Text("install_error_title") + ": " + cause) << "one alert, with the cause";
        // Nothing of the item stays, and nothing after it is tried.
        EXPECT_FALSE(QFileInfo::exists(c.bigTarget));
        EXPECT_FALSE(QFileInfo::exists(prefix + "/share/applications/lumivane5.desktop"));
        if (c.bigTarget == program)
            EXPECT_FALSE(QFileInfo::exists(program + ".version"));
        else
            EXPECT_FALSE(QFileInfo::exists(program));
    }
}

TEST_F(InstallPlanTest, AFolderThatCannotBeMadeEndsThePlanWithMkdirsReasonAndAsksNoRights)
{
    // The plan's first folder, <prefix>/share/Tesselwick for the client identifier, cannot be made.
    // Administrator rights are asked for only where the user may not write (and there mkdir's
    // reason stands too, no chown follows); what they cannot lift fails with mkdir's reason.
    const QString disk = root + "/disk";
    QDir().mkpath(disk);
    const QString longName(300, 'n');
    struct Case {
        const char* why;
        std::optional<SmallDisk> disk; // the prefix lies on a small disk of its own
        QString prefix;
        QString company;
        QString folder;   // the folder that cannot be made
        int error;        // why, in the system's words
        QString tools;    // the administrator runs
    };
    const Case cases[] = {
        {"a full disk (every inode used)", SmallDisk::Full, disk + "/pfx", "Tesselwick", disk + "/pfx", ENOSPC, ""},
        {"a read-only disk", SmallDisk::ReadOnly, disk + "/pfx", "Tesselwick", disk + "/pfx", EROFS, ""},
        {"a file where the folder should be", std::nullopt, root + "/file/pfx", "Tesselwick", root + "/file/pfx/share", EEXIST, ""},
        {"a name the file system does not take", std::nullopt, root + "/" + longName, "Tesselwick", root + "/" + longName,
         ENAMETOOLONG, ""},
        {"the same in a system folder: mkdir with rights, and no chown after it", std::nullopt, prefix, longName,
         prefix + "/share/" + longName, ENAMETOOLONG, "mkdir chown mkdir"},
    };
    // The tools run as they would through pkexec, with their own reasons.
    SystemPrivilegedRunner tools(QStringLiteral(LUMI_INSTALLER_TEST_DIR "/fake-pkexec.sh"), false);
    runner.through = &tools;
    WriteFile(root + "/file/pfx/share", "a file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        alerts.clear();
        runner.runs.clear();
        PlugInFilesModel model(payload, c.prefix, c.company, "Lumivane 5");
        auto env = environment();
        env.systemOwner = QStringLiteral("%1:%2").arg(::getuid()).arg(::getgid());
        if (c.disk)
            env.userMayWrite = nullptr; // the file system's own answer
        // One line each: the error flag, the administrator runs, the causes, the alerts.
        auto runPlan = [&] {
            InstallFiles install(model, env);
            install.RunInstallation({photoshopHost()});
            return (QStringList{install.fileOpErrorOccurred() ? "failed" : "installed", runner.toolsRun().join(' ')} +
                    install.failureCauses() + alerts)
                .join('\n')
                .toUtf8();
        };
        const QByteArray report = c.disk ? RunOnSmallDisk(disk, *c.disk, [] {}, runPlan) : runPlan();
        if (report == "no mount") {
            std::cout << "[ SKIPPED  ] " << c.why << ": no disk can be mounted here\n";
            continue;
        }
        const QStringList lines = QString::fromUtf8(report).split('\n');
        ASSERT_EQ(lines.size(), 4) << report.toStdString();
        EXPECT_EQ(lines[0], "failed");
        EXPECT_EQ(lines[1].toStdString(), c.tools.toStdString()) << "administrator rights only where the user may not write";
        const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
        const QString cause = lines[2];
        EXPECT_TRUE(cause.startsWith(Text("install_error_format_string")
                                         .arg(QString(), c.prefix + "/share/" + c.company + "/DevuduVedadado.guid")))
            << cause.toStdString();
        if (c.tools.isEmpty())
            EXPECT_TRUE(cause.endsWith(QStringLiteral(" %1 could not be created in %2: %3.")
                                           .arg(c.folder, QFileInfo(c.folder).path(), reason)))
                << cause.toStdString();
        else // mkdir's own line
            EXPECT_TRUE(cause.contains(" /bin/mkdir: ") && cause.contains(c.folder) && cause.endsWith(reason + "."))
                << cause.toStdString();
        EXPECT_EQ(lines[3], Text("install_error_title") + ": " + cause) << "one alert, with the cause";
        EXPECT_FALSE(QFileInfo::exists(psPlugins + "/Tesselwick")) << "the hosts are not reached";
    }
}

TEST_F(InstallPlanTest, AnOldEntryThatCannotBeRemovedIsNamedWithItsReason)
{
    // An old copy of the presets folder whose entries cannot be removed (what a root install
    // leaves in a user's prefix): the entry is named with the system's reason. In the user's own
    // folders no administrator rights are asked for; elsewhere they are, after a refusal only.
    const QString disk = home + "/disk", systemDisk = root + "/opt/disk";
    QDir().mkpath(disk);
    QDir().mkpath(systemDisk);
    const int refusal = ::geteuid() == 0 ? EPERM : EACCES; // the immutable flag for root, the mode else
    struct Case {
        const char* why;
        std::optional<SmallDisk> disk; // the old copy lies on a disk of its own (the prefix), else it is locked
        QString prefix;
        bool systemFolder;             // the user may not write in the prefix
        int error;
        QString tools;                 // the administrator runs
    };
    const Case cases[] = {
        {"a prefix of the user's own", std::nullopt, home + "/pfx", false, refusal, ""},
        {"a read-only disk in the user's own folder", SmallDisk::ReadOnly, disk, false, EROFS, ""},
        {"a folder the user may write outside the home: rights after the refusal", std::nullopt, root + "/pfx", false,
         refusal, "rm"},
        {"a system folder", std::nullopt, prefix, true, refusal, "rm"},
        {"a read-only disk where the user may not write: no rights for it either", SmallDisk::ReadOnly, systemDisk, true,
         EROFS, ""},
    };
    // The tools run as they would through pkexec, with their own reasons.
    SystemPrivilegedRunner tools(QStringLiteral(LUMI_INSTALLER_TEST_DIR "/fake-pkexec.sh"), false);
    runner.through = &tools;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        alerts.clear();
        runner.runs.clear();
        const QString presets = c.prefix + "/share/Tesselwick/Lumivane 5/Lumivane";
        const QString old = presets + "/Old.f1s";
        auto makeOldCopy = [&] { WriteFile(old, "old"); };
        PlugInFilesModel model(payload, c.prefix, "Tesselwick", "Lumivane 5");
        auto env = environment();
        env.userMayWrite = [&](const QString& p) { return !c.systemFolder || !p.startsWith(c.prefix); };
        auto install = [&] {
            InstallFiles files(model, env);
            files.installSettings();
            return (QStringList{files.fileOpErrorOccurred() ? "failed" : "installed", runner.toolsRun().join(' ')} +
                    files.failureCauses() + alerts)
                .join('\n')
                .toUtf8();
        };
        QByteArray report;
        if (c.disk) {
            report = RunOnSmallDisk(c.prefix, *c.disk, makeOldCopy, install);
            if (report == "no mount") {
                std::cout << "[ SKIPPED  ] " << c.why << ": no disk can be mounted here\n";
                continue;
            }
        } else {
            makeOldCopy();
            FolderLock lock(presets);
            if (!lock.Locked()) {
                std::cout << "[ SKIPPED  ] " << c.why << ": no way to lock a folder here\n";
                continue;
            }
            report = install();
        }
        const QStringList lines = QString::fromUtf8(report).split('\n');
        ASSERT_EQ(lines.size(), 4) << report.toStdString();
        EXPECT_EQ(lines[0], "failed");
        EXPECT_EQ(lines[1].toStdString(), c.tools.toStdString()) << "the administrator runs";
        const QString cause = lines[2];
        EXPECT_TRUE(cause.startsWith(Text("install_error_format_string").arg(QString(), presets) + " ")) << cause.toStdString();
        EXPECT_TRUE(cause.contains(old) && cause.endsWith(QString::fromLocal8Bit(std::strerror(c.error)) + "."))
            << cause.toStdString();
        EXPECT_EQ(lines[3], Text("install_error_title") + ": " + cause) << "one alert, with the cause";
        if (!c.disk) {
            EXPECT_EQ(ReadFile(old), "old") << "the old copy stays as it was";
        }
    }
}

TEST_F(InstallPlanTest, OldEntriesWhoseNamesAreNotTextAreRemovedByTheirBytes)
{
    // An old copy of the presets folder holding entries whose names are not valid UTF-8 (a
    // file, a folder with a file in it): a reinstall removes them with the rest and copies the
    // new presets. When such an entry truly cannot be removed (its folder is locked), the
    // failure names that entry, not the folder still holding it.
    const QString pfx = home + "/pfx";
    const QString presets = pfx + "/share/Tesselwick/Lumivane 5/Lumivane";
    const QByteArray folder = QFile::encodeName(presets);
    const int refusal = ::geteuid() == 0 ? EPERM : EACCES; // the immutable flag for root, the mode else
    struct Case {
        const char* why;
        QByteArray name;
        bool isFolder;
        bool locked;
    };
    const Case cases[] = {
        {"a file named in Latin-1", "old-r\xe9sum\xe9.f1s", false, false},
        {"a folder whose name is not UTF-8, with a file", "sub-\xff", true, false},
        {"a file named in Latin-1 that cannot be removed", "old-r\xe9sum\xe9.f1s", false, true},
        {"a folder whose name is not UTF-8 that cannot be removed", "sub-\xff", true, true},
    };
    PlugInFilesModel model(payload, pfx, "Tesselwick", "Lumivane 5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        alerts.clear();
        std::filesystem::remove_all(folder.constData());
        // The old copy: the odd entry, and (when nothing is locked) a plain one beside it.
        if (!c.locked)
            WriteFile(presets + "/Old.f1s", "old");
        QDir().mkpath(presets);
        const QByteArray odd = folder + '/' + c.name;
        const QByteArray file = c.isFolder ? odd + "/inside.f1s" : odd;
        ASSERT_TRUE(!c.isFolder || ::mkdir(odd.constData(), 0755) == 0);
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
        std::optional<FolderLock> lock;
        if (c.locked) {
            lock.emplace(presets);
            if (!lock->Locked()) {
                std::cout << "[ SKIPPED  ] " << c.why << ": no way to lock a folder here\n";
                continue;
            }
        }
        InstallFiles install(model, environment());
        install.installSettings();
        if (!c.locked) {
            EXPECT_FALSE(install.fileOpErrorOccurred()) << install.failureCauses().join('\n').toStdString();
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
            EXPECT_EQ(QDir(presets).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                      QStringList{"Look.f1s"});
            EXPECT_EQ(ReadFile(presets + "/Look.f1s"), "preset");
        } else {
            lock.reset();
            EXPECT_TRUE(install.fileOpErrorOccurred());
            const QString named = QFile::decodeName(odd);
            ASSERT_EQ(install.failureCauses().size(), 1);
            EXPECT_TRUE(install.failureCauses()[0].endsWith(
                QStringLiteral(" Could not remove %1: %2.").arg(named, QString::fromLocal8Bit(std::strerror(refusal)))))
                << install.failureCauses()[0].toStdString();
        }
    }
    std::filesystem::remove_all(folder.constData());
}
