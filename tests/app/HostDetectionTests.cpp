/*
 * Tests for HostDetection that use fake process tables. DetectLaunch looks at the parent of the
 * current process. It gives launch mode 2 for external-editor hosts, also when one is named only
 * in a loader's first argument, and mode 1 for anything else or for a parent it cannot read. The
 * host version joins a short host name to the program's version. getPIDFileVersion is asked about
 * single pids, HostShortName maps bundle-style ids, and the last test runs DetectLaunch on the
 * real process table.
 */
#include "FakeProcessFacts.h"

#include "platform/HostDetection.h"

#include <gtest/gtest.h>

using namespace HostDetection;

namespace {

// Every helper-built process has parent 1. An empty argument list becomes just the program path,
// as a program's own first argument would be.
FakeProcessFacts::Process program(const QString& executable, const QString& version = {}, QStringList arguments = {})
{
    if (arguments.isEmpty())
        arguments << executable;
    return {1, executable, arguments, version};
}

} // namespace

TEST(HostDetection, LaunchModeComesFromTheParentProgram)
{
    struct Case {
        const char* name;
        FakeProcessFacts::Process parent;
        int mode;
        QString hostVersion;
    };
    // Each case is a label for failure messages, the parent process, the expected mode and the
    // expected version string. Example: /opt/adobe/lightroom at 4.1 gives mode 2 and "LR 4.1".
    // Lightroom under Wine has no version, so it gives mode 2 with an empty host version.
    const Case cases[] = {
        // External-editor hosts, also run through a loader that names them in the first argument.
        {"Lightroom", program("/opt/adobe/lightroom", "4.1"), 2, "LR 4.1"},
        {"Lightroom under Wine",
         program("/usr/lib/wine/wine64-preloader", "", {"C:\\Program Files\\Adobe\\Adobe Lightroom\\Lightroom.exe"}), 2,
         ""},
        {"Aperture", program("/opt/Aperture", "3.4"), 2, "Aperture 3.4"},
        // Everything else a user starts from is mode 1: shells, file managers, launchers,
        // any program in a folder of installed programs, the debugger.
        {"shell", program("/usr/bin/bash"), 1, ""},
        {"file manager", program("/usr/bin/nautilus", "43.2"), 1, "nautilus 43.2"},
        {"desktop launcher", program("/usr/bin/gnome-shell", "43.9"), 1, "gnome-shell 43.9"},
        {"installed program", program("/usr/bin/gimp", "2.10"), 1, "gimp 2.10"},
        {"applications folder on a Mac", program("/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal"), 1, ""},
        {"debugger", program("/usr/bin/gdb", "13.1"), 1, "gdb 13.1"},
        {"Xcode naming Aperture", program("/Applications/com.apple.dt.Xcode.aperture"), 1, ""},
    };
    // Each case gets a fresh table: the parent is pid 50 and the current process keeps the default
    // pid 100.
    for (const Case& c : cases) {
        FakeProcessFacts facts;
        facts.Add(50, c.parent).StartedBy(50);
        const LaunchFacts launch = DetectLaunch(facts);
        EXPECT_EQ(launch.launchMode, c.mode) << c.name;
        EXPECT_EQ(launch.hostVersion, c.hostVersion) << c.name;
    }
}

TEST(HostDetection, ParentThatCannotBeInspectedIsModeOneWithoutVersion)
{
    FakeProcessFacts orphan;
    // Parent 0 is not in the table, so every lookup for it comes back empty.
    orphan.StartedBy(0);
    EXPECT_EQ(DetectLaunch(orphan).launchMode, 1);

    FakeProcessFacts hidden; // parent exists, but neither its program nor its arguments are readable
    // The parent's version 9.9 is readable, yet the host version must stay empty because there is
    // no program name to pair it with.
    hidden.Add(50, {1, QString(), QStringList(), QStringLiteral("9.9")}).StartedBy(50);
    const LaunchFacts launch = DetectLaunch(hidden);
    EXPECT_EQ(launch.launchMode, 1);
    EXPECT_TRUE(launch.hostVersion.isEmpty());
}

TEST(HostDetection, HostVersionNamesKnownHostsShortly)
{
    FakeProcessFacts facts;
    facts.Add(10, program("/opt/Adobe Photoshop Elements 11/PhotoshopElementsEditor", "11.0"))
        .Add(11, program("/opt/Adobe Photoshop CS6/Photoshop", "13.0.1"))
        .Add(12, program("/opt/Aperture", "3.4.5"))
        .Add(13, program("/opt/Lightroom", "5.0"))
        .Add(14, program("/usr/bin/eog", ""))
        .Add(15, program("/usr/bin/eog", "43.2"));
    EXPECT_EQ(getPIDFileVersion(10, facts), QStringLiteral("PSE 11.0"));
    EXPECT_EQ(getPIDFileVersion(11, facts), QStringLiteral("PS 13.0.1"));
    EXPECT_EQ(getPIDFileVersion(12, facts), QStringLiteral("Aperture 3.4.5"));
    EXPECT_EQ(getPIDFileVersion(13, facts), QStringLiteral("LR 5.0"));
    // An empty version gives an empty string, not the program name on its own.
    EXPECT_EQ(getPIDFileVersion(14, facts), QString()); // no version
    EXPECT_EQ(getPIDFileVersion(15, facts), QStringLiteral("eog 43.2"));
    EXPECT_EQ(getPIDFileVersion(99, facts), QString()); // no such process
}

TEST(HostDetection, ShortNamesFollowTheTestsInOrder)
{
    // Known hosts map to a short name; an id that matches none, like the GIMP one, comes back
    // unchanged.
    EXPECT_EQ(HostShortName(QStringLiteral("com.adobe.Lightroom4")), QStringLiteral("LR"));
    EXPECT_EQ(HostShortName(QStringLiteral("com.apple.Aperture")), QStringLiteral("Aperture"));
    EXPECT_EQ(HostShortName(QStringLiteral("com.adobe.Photoshop")), QStringLiteral("PS"));
    EXPECT_EQ(HostShortName(QStringLiteral("com.adobe.PhotoshopElements")), QStringLiteral("PSE"));
    EXPECT_EQ(HostShortName(QStringLiteral("org.gimp.GIMP")), QStringLiteral("org.gimp.GIMP"));
}

TEST(HostDetection, TheRealParentOfATestIsNoHost)
{
    // Only the mode is checked, since the version of whatever really started the tests varies.
    const LaunchFacts launch = DetectLaunch(*lumi::platform::ProcessFacts());
    EXPECT_EQ(launch.launchMode, 1);
}
