/*
 * Builds process descriptions from an IProcessFacts source and derives the launch mode and host
 * version from the parent process. DetectLaunch asks the facts for the current pid's parent, and
 * ProcessInfoOf reads that pid's executable and arguments. IsExternalEditorHost then picks the
 * mode, and getPIDFileVersion adds the short host name and its version. Every fact comes through
 * the interface passed in, so a fake process tree drives the same path as the real system.
 */
#include "platform/HostDetection.h"

#include <QRegularExpression>

namespace HostDetection {

namespace {

// The last component of a path written with "/" or "\" (a Windows path under a loader).
QString programName(const QString& path)
{
    // Splits on both slash and backslash and drops empty pieces, so a trailing or doubled
    // separator cannot leave an empty name. For example, "C:\\Apps\\Host.exe" gives "Host.exe".
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = path.split(separators, Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

std::optional<ProcessInfo> ProcessInfoOf(int pid, const lumi::platform::IProcessFacts& facts)
{
    if (pid <= 0)
        return std::nullopt;
    const QString executable = facts.ExecutablePath(pid);
    const QStringList arguments = facts.CommandLine(pid);
    if (executable.isEmpty() && arguments.isEmpty())
        return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    // The path falls back to the first argument when the executable link cannot be read. The case
    // where both are empty was rejected above.
    info.bundlePath = executable.isEmpty() ? arguments.first() : executable;
    const QString fromArguments = arguments.isEmpty() ? QString() : programName(arguments.first());
    // The first argument's name wins, so a loader does not become the identifier. For example,
    // executable /usr/bin/wine64 with first argument C:\\x\\Lightroom.exe gives "Lightroom.exe".
    info.bundleIdentifier = fromArguments.isEmpty() ? programName(executable) : fromArguments;
    return info;
}

std::optional<ProcessInfo> copyParentProcessInfo(const lumi::platform::IProcessFacts& facts)
{
    return ProcessInfoOf(facts.ParentPid(facts.CurrentPid()), facts);
}

QString HostShortName(const QString& identifier)
{
    QString name = identifier;
    // The tests run in order and each replaces name, so a later match overrides an earlier one: an
    // identifier holding both "lightroom" and "photoshop" ends as "PS".
    if (name.toLower().contains(QLatin1String("lightroom")))
        name = QStringLiteral("LR");
    if (name.toLower().contains(QLatin1String("aperture")))
        name = QStringLiteral("Aperture");
    if (name.toLower().contains(QLatin1String("photoshop"))) {
        const bool elements = name.toLower().contains(QLatin1String("elements"));
        name = elements ? QStringLiteral("PSE") : QStringLiteral("PS");
    }
    return name;
}

QString getPIDFileVersion(int pid, const lumi::platform::IProcessFacts& facts)
{
    const std::optional<ProcessInfo> info = ProcessInfoOf(pid, facts);
    if (!info)
        return {};
    const QString version = facts.ApplicationVersion(pid);
    if (version.isEmpty() || info->bundleIdentifier.isEmpty())
        return {};
    // For example, identifier "Lightroom.exe" with version "4.1" gives "LR 4.1".
    return HostShortName(info->bundleIdentifier) + QStringLiteral(" %1").arg(version);
}

QString getPIDFileVersion(int pid)
{
    // Uses the process-wide facts. With LinuxProcessFacts, ApplicationVersion is empty, so this
    // answers empty unless SetProcessFacts installed other facts.
    return getPIDFileVersion(pid, *lumi::platform::ProcessFacts());
}

bool IsExternalEditorHost(const ProcessInfo& info)
{
    const QString id = info.bundleIdentifier.toLower();
    // The exclusion is tested first, so it wins over a later "lightroom" or "aperture" match.
    if (id.contains(QLatin1String("com.apple.dt.xcode")))
        return false;
    return id.contains(QLatin1String("lightroom")) || id.contains(QLatin1String("aperture"));
}

LaunchFacts DetectLaunch(const lumi::platform::IProcessFacts& facts)
{
    LaunchFacts result;
    const std::optional<ProcessInfo> parent = copyParentProcessInfo(facts);
    if (!parent)
        return result;
    // launchMode stays 1 for any other parent. hostVersion is asked of every parent that can be
    // inspected, external host or not.
    if (IsExternalEditorHost(*parent))
        result.launchMode = 2;
    result.hostVersion = getPIDFileVersion(parent->pid, facts);
    return result;
}

} // namespace HostDetection
