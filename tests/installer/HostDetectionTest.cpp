// Host detection: reading paths files, versions and sort keys, which hosts are offered.
#include "InstallerTestSupport.h"

#include "installer/HostModels.h"

#include <QTemporaryDir>

using namespace lumi::installer;

namespace {

// A paths file: the application folder and the plug-ins folder, zero-terminated, from byte 140.
QByteArray PathsFile(const QByteArray& app, const QByteArray& plugins = {}, int header = 140)
{
    // The header bytes are 0x01, never zero, so the first terminator read is the one after the
    // application folder; a header of 0 puts that folder at byte 0.
    QByteArray data(header, '\x01');
    data += app + '\0';
    // Leaving the plug-ins string out makes a one-string file, which the reader completes with the
    // Plug-Ins folder inside the application folder.
    if (!plugins.isEmpty())
        data += plugins + '\0';
    return data;
}

// Hands the reader a wait that returns at once, so its retries cost the tests no time.
void NoWait(int) {}

} // namespace

TEST(PathsFile, ReadsFoldersOrLeavesTheHostNotInstalled)
{
    QTemporaryDir dir;
    struct Case { const char* why; QByteArray content; bool installed; QString app; QString plugins; };
    // The first two cases hold no folder string after the header, so the host stays not installed
    // with empty paths.
    const Case cases[] = {
        {"7 bytes are too short", QByteArray("/Apps/P"), false, {}, {}},
        {"exactly 140 bytes hold only a file specification", QByteArray(140, '\x02'), false, {}, {}},
        {"one string: the plug-ins folder is Plug-Ins inside it", PathsFile("/Apps/Photoshop CS5"), true,
         "/Apps/Photoshop CS5", "/Apps/Photoshop CS5/Plug-Ins"},
        {"two strings", PathsFile("/Apps/PS", "/Data/PS Plug-ins"), true, "/Apps/PS", "/Data/PS Plug-ins"},
        {"a short file starts at byte 0", PathsFile("/Apps/Short", "/P", 0), true, "/Apps/Short", "/P"},
        {"UTF-8 folder names", PathsFile("/Apps/Fotoprogramm \xc3\xa4"), true, QString::fromUtf8("/Apps/Fotoprogramm \xc3\xa4"),
         QString::fromUtf8("/Apps/Fotoprogramm \xc3\xa4/Plug-Ins")},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same file, whose name carries the host name checked below.
        const QString path = dir.filePath("Adobe Photoshop CS5 Paths");
        WriteFile(path, c.content);
        const HostPtr host = PhotoshopHostFromPathsFile(path, NoWait);
        EXPECT_EQ(host->hostIsInstalled, c.installed) << c.why;
        EXPECT_EQ(host->appPath, c.app) << c.why;
        EXPECT_EQ(host->plugInPath, c.plugins) << c.why;
        // The host name comes from the file name alone, so it is set even when the contents are
        // refused.
        EXPECT_EQ(host->hostName, "Adobe Photoshop CS5") << c.why;
    }
}

TEST(PathsFile, UnreadableFileIsTriedThreeMoreTimesWithoutSleeping)
{
    QTemporaryDir dir;
    std::vector<int> waits;
    // The wait is recorded instead of slept: one failed read and three retries give three waits of
    // 500 ms each.
    const HostPtr host = PhotoshopHostFromPathsFile(dir.filePath("Missing Paths"), [&](int ms) { waits.push_back(ms); });
    EXPECT_FALSE(host->hostIsInstalled);
    EXPECT_EQ(waits, (std::vector<int>{500, 500, 500}));
}

TEST(HostVersion, VersionsAndSortKeys)
{
    struct Case { const char* name; unsigned version; int sortKey; };
    // Photoshop keys are 1000 minus the version (CC is version 7, key 993), Elements keys are 3000
    // minus the version (11 gives 2989), and a name without a number gets version 0 and the base
    // key.
    const Case cases[] = {
        {"Adobe Photoshop CS3", 3, 997},
        {"Adobe Photoshop CS4", 4, 996},
        {"Adobe Photoshop CS", 0, 1000},
        {"Adobe Photoshop CC", 7, 993},
        {"Adobe Photoshop Elements 9", 9, 2991},
        {"Adobe Photoshop Elements 11 Editor", 11, 2989},
        {"Adobe Photoshop Elements", 0, 3000},
        {"Some Editor", 0, 1000},
    };
    for (const Case& c : cases) {
        HostModel h;
        h.hostName = c.name;
        EXPECT_EQ(h.version(), c.version) << c.name;
        EXPECT_EQ(h.displaySortOrder(), c.sortKey) << c.name;
    }
    // Lightroom and custom folders sort after every Photoshop and Elements host.
    EXPECT_EQ(LightroomHost({})->displaySortOrder(), 5000);
    EXPECT_EQ(CustomHost({})->displaySortOrder(), 6000);
}

TEST(HostsModelTest, OffersRecentHostsSortedFromTheirPathsFiles)
{
    QTemporaryDir dir;
    const QString prefs = dir.filePath("prefs");
    WriteFile(prefs + "/Adobe Photoshop CS3 Settings/Adobe Photoshop CS3 Paths", PathsFile("/Apps/CS3"));
    WriteFile(prefs + "/Adobe Photoshop CS4 Settings/Adobe Photoshop CS4 Paths", PathsFile("/Apps/CS4"));
    WriteFile(prefs + "/deep/er/Adobe Photoshop CC PATHS", PathsFile("/Apps/CC")); // any letter case
    WriteFile(prefs + "/Adobe Photoshop Elements 9 Paths", PathsFile("/Apps/PSE9"));
    WriteFile(prefs + "/Adobe Photoshop Elements 8 Paths", PathsFile("/Apps/PSE8"));
    WriteFile(prefs + "/Adobe Photoshop CS5 Paths", QByteArray("short")); // not installed
    WriteFile(prefs + "/Photoshop Paths.txt.unrelated", QByteArray("x"));  // matches, but names no recent host
    // The Lightroom preset folder exists and the Aperture folder does not, so only Lightroom of
    // the two is offered.
    QDir().mkpath(dir.filePath("lr"));

    HostSearchConfig config;
    // A root that does not exist is searched without failing the model.
    config.pathsFileRoots = {prefs, dir.filePath("does-not-exist")};
    config.lightroomPresetDir = dir.filePath("lr");
    config.apertureSupportDir = dir.filePath("no-aperture");
    HostsModel model(config, NoWait);
    QStringList names;
    for (const HostPtr& h : model.foundHosts())
        names << h->hostName;
    // The order follows the sort keys 993, 996, 2991 and 5000, and the name keeps its file's
    // letter case.
    EXPECT_EQ(names, (QStringList{"Adobe Photoshop CC PATHS", "Adobe Photoshop CS4", "Adobe Photoshop Elements 9",
                                  "Adobe Lightroom"}));
    // CS3 and Elements 8 were read but not offered; Aperture is a candidate, not installed.
    EXPECT_EQ(model.allHosts().size(), 6u);
}

TEST(HostsModelTest, NothingFoundLeavesOnlyLightroomAndApertureAsCandidates)
{
    HostSearchConfig config;
    // A default configuration names no roots to search.
    HostsModel model(config, NoWait);
    EXPECT_EQ(model.allHosts().size(), 2u);
    EXPECT_TRUE(model.foundHosts().empty());
}

TEST(HostsModelTest, CustomFolderChooserRefusesBundlesAndFiles)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("plain"));
    // A folder holding Contents is treated as a bundle, not as a plain folder.
    QDir().mkpath(dir.filePath("bundle/Contents"));
    WriteFile(dir.filePath("file"), "x");
    EXPECT_TRUE(IsChoosableCustomFolder(dir.filePath("plain")));
    EXPECT_FALSE(IsChoosableCustomFolder(dir.filePath("bundle")));
    EXPECT_FALSE(IsChoosableCustomFolder(dir.filePath("file")));
}
