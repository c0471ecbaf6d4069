/*
 * Tests of the platform layer, each standing alone: LinuxProcessFacts reading pids, parents,
 * executable paths, command lines and liveness, plus the process-wide facts object that can be
 * swapped and restored; UserDataFolder choosing a data folder from XDG_DATA_HOME and HOME; the
 * build's short version; RgbTransform converting 8-bit RGB between ICC profiles built with lcms2;
 * and DisplayIccProfile with no X display. Environment changes go through EnvironmentGuard scoped
 * to a case, and a replaced facts object is put back with nullptr so that later tests see the real
 * process.
 */
#include "support/EnvironmentGuard.h"

#include "platform/BuildInfo.h"
#include "platform/DataFolders.h"
#include "platform/DisplayColor.h"
#include "platform/ProcessFacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace lumi::platform;

// --- process facts --------------------------------------------------------------------------------

TEST(LinuxProcessFacts, DescribesThisProcessAndItsParent)
{
    LinuxProcessFacts facts;
    const int self = facts.CurrentPid();
    EXPECT_EQ(self, static_cast<int>(::getpid()));
    EXPECT_EQ(facts.ParentPid(self), static_cast<int>(::getppid()));
    EXPECT_EQ(QFileInfo(facts.ExecutablePath(self)).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    const QStringList args = facts.CommandLine(self);
    ASSERT_FALSE(args.isEmpty());
    // The first argument is the test binary's own path, so only its ending is fixed.
    EXPECT_TRUE(args.first().endsWith(QStringLiteral("platform_tests")));
    EXPECT_TRUE(facts.IsAlive(self));
    // This test binary is expected to report no application version.
    EXPECT_TRUE(facts.ApplicationVersion(self).isEmpty());
    // The process list holds this process and its parent, ascending.
    const QList<int> pids = facts.ProcessIds();
    EXPECT_TRUE(pids.contains(self));
    EXPECT_TRUE(pids.contains(facts.ParentPid(self)));
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
}

TEST(LinuxProcessFacts, ParentOfAnotherProcessComesFromProc)
{
    LinuxProcessFacts facts;
    // The child only pauses until the SIGKILL below, so its parent and liveness can be read while
    // it runs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_EQ(facts.ParentPid(static_cast<int>(child)), static_cast<int>(::getpid()));
    EXPECT_TRUE(facts.IsAlive(static_cast<int>(child)));
    ::kill(child, SIGKILL);
    // Not reaped yet: a zombie counts as gone.
    siginfo_t info{};
    // WNOWAIT waits for the death but leaves the child unreaped, so the next check sees it as a
    // zombie.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(facts.IsAlive(static_cast<int>(child)));
    ::waitpid(child, nullptr, 0);
    // After the reap there is no process left at all, and it still reads as gone.
    EXPECT_FALSE(facts.IsAlive(static_cast<int>(child)));
}

TEST(LinuxProcessFacts, UnknownProcessesAnswerNothing)
{
    LinuxProcessFacts facts;
    // Pid 0, a negative pid and a pid far above Linux's pid limit: none names a readable process.
    for (int pid : {0, -1, 2147483600}) {
        EXPECT_EQ(facts.ParentPid(pid), 0) << pid;
        EXPECT_TRUE(facts.ExecutablePath(pid).isEmpty()) << pid;
        EXPECT_TRUE(facts.CommandLine(pid).isEmpty()) << pid;
        EXPECT_FALSE(facts.IsAlive(pid)) << pid;
    }
}

TEST(ProcessFacts, ProcessWideFactsCanBeReplacedAndRestored)
{
    class Fixed : public LinuxProcessFacts {
    public:
        int CurrentPid() const override { return 4242; }
    };
    // Must be undone before the test ends, or every later caller of ProcessFacts() would get 4242.
    SetProcessFacts(std::make_shared<Fixed>());
    EXPECT_EQ(ProcessFacts()->CurrentPid(), 4242);
    // Passing nullptr brings back the default facts, which report the real getpid().
    SetProcessFacts(nullptr);
    EXPECT_EQ(ProcessFacts()->CurrentPid(), static_cast<int>(::getpid()));
}

// --- data folders ---------------------------------------------------------------------------------

TEST(DataFolders, UserDataFolderIsCreatedAndNeverTheRoot)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string base = temp.path().toStdString();
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        // An expected value of "" means no folder at all; otherwise it is appended to temp's path.
        QString expected; // relative to temp, "" = disabled
    };
    // Only an absolute XDG_DATA_HOME is used; a relative one falls back to HOME/.local/share, and
    // a root or missing result gives an empty answer.
    const std::vector<Case> cases = {
        {"absolute XDG_DATA_HOME wins", base + "/xdg/data", base + "/home", QStringLiteral("/xdg/data")},
        {"no XDG_DATA_HOME: home's .local/share", std::nullopt, base + "/home", QStringLiteral("/home/.local/share")},
        {"relative XDG_DATA_HOME is ignored", "rel/data", base + "/home", QStringLiteral("/home/.local/share")},
        {"home is the root", std::nullopt, "/", QString()},
        {"no home at all", std::nullopt, std::nullopt, QString()},
        {"empty home, relative XDG", "rel", "", QString()},
        {"XDG_DATA_HOME is the root", "/", base + "/home", QString()},
    };
    for (const Case& c : cases) {
        // A guard per case restores both variables before the next case sets them.
        EnvironmentGuard env;
        env.Set("XDG_DATA_HOME", c.xdg);
        env.Set("HOME", c.home);
        const QString folder = UserDataFolder();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(folder.isEmpty()) << c.name << ": " << folder.toStdString();
        } else {
            EXPECT_EQ(folder, temp.path() + c.expected) << c.name;
            // The folder must also exist after the call, not merely be named.
            EXPECT_TRUE(QFileInfo(folder).isDir()) << c.name;
        }
    }
}

TEST(DataFolders, UserDataFolderThatCannotBeCreatedIsEmpty)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A plain file where a folder is needed makes creating "file/data" fail.
    QFile blocker(temp.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EnvironmentGuard env;
    env.Set("XDG_DATA_HOME", (temp.path() + QStringLiteral("/file/data")).toStdString());
    EXPECT_TRUE(UserDataFolder().isEmpty());
}

TEST(BuildInfo, VersionIsTheProjectVersion)
{
    EXPECT_EQ(ApplicationShortVersion(), QStringLiteral("5.0.0"));
}

// --- display colour -------------------------------------------------------------------------------

namespace {

QByteArray saveProfile(cmsHPROFILE profile)
{
    // The first call only asks for the size; the second writes into a buffer of exactly that size.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    // The helper closes the profile it is given, so callers hand over profiles they no longer use.
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray srgbProfile()
{
    return saveProfile(cmsCreate_sRGBProfile());
}

// A wide-gamut RGB profile (Adobe RGB primaries, gamma 2.2).
QByteArray wideProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return saveProfile(p);
}

std::vector<std::uint8_t> allLevelsRamp()
{
    std::vector<std::uint8_t> rgb;
    // There are 256 pixels: red rises, green falls and blue steps by 7 mod 256, which hits every
    // level because 7 is odd (v=37 gives 259&255=3).
    for (int v = 0; v < 256; ++v) {
        rgb.push_back(static_cast<std::uint8_t>(v));
        rgb.push_back(static_cast<std::uint8_t>(255 - v));
        rgb.push_back(static_cast<std::uint8_t>((v * 7) & 255));
    }
    return rgb;
}

// Compares over a's length, so b must be at least as long.
int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

TEST(RgbTransform, SrgbToSrgbIsTheIdentityWithinOneLevel)
{
    const std::vector<std::uint8_t> in = allLevelsRamp();
    // Explicit sRGB profiles, and empty ones that stand for sRGB.
    for (const auto& [source, destination] : {std::pair{srgbProfile(), srgbProfile()}, std::pair{QByteArray(), QByteArray()},
                                              std::pair{srgbProfile(), QByteArray()}}) {
        auto transform = RgbTransform::Create(source, destination);
        ASSERT_TRUE(transform);
        std::vector<std::uint8_t> out(in.size());
        transform->Apply(in.data(), out.data(), 256);
        // One level of slack allows for rounding in the transform.
        EXPECT_LE(largestDifference(in, out), 1);
    }
}

TEST(RgbTransform, ConvertsBetweenDifferentProfiles)
{
    auto transform = RgbTransform::Create(wideProfile(), srgbProfile());
    ASSERT_TRUE(transform);
    const std::uint8_t green[3] = {0, 200, 0};
    std::uint8_t out[3] = {};
    transform->Apply(green, out, 1);
    // A wide-gamut green lies outside sRGB: it comes out clipped or shifted, not unchanged.
    EXPECT_NE(std::vector<std::uint8_t>(out, out + 3), std::vector<std::uint8_t>(green, green + 3));
}

TEST(RgbTransform, UnreadableOrNonRgbProfilesStandForSrgb)
{
    const std::vector<std::uint8_t> in = allLevelsRamp();
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const QByteArray grey = saveProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    // Bytes that are not a profile, and a valid profile that is grey, both fall back to sRGB and
    // give the identity.
    for (const QByteArray& broken : {QByteArray("not a profile"), grey}) {
        auto transform = RgbTransform::Create(broken, QByteArray());
        ASSERT_TRUE(transform);
        std::vector<std::uint8_t> out(in.size());
        transform->Apply(in.data(), out.data(), 256);
        EXPECT_LE(largestDifference(in, out), 1);
    }
}

TEST(DisplayIccProfile, WithoutAnXDisplayThereIsNoProfile)
{
    EnvironmentGuard env;
    // Setting std::nullopt removes DISPLAY for this test; the guard puts it back afterwards.
    env.Set("DISPLAY", std::nullopt);
    EXPECT_TRUE(DisplayIccProfile().isEmpty());
}
