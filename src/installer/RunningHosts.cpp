/*
 * Collects the installing user's running processes by name and decides whether a selected host
 * application or one of the product's own programs is among them. RunningApplications reads the
 * process facts once; HostAppSearchString turns each selected host into a search word;
 * FindRunningHost matches a word against the collected list; CheckForRunningHosts applies those
 * over the hosts and then the product programs and stops at the first match.
 */
#include "installer/RunningHosts.h"

#include <QFileInfo>

namespace lumi::installer {

QList<RunningApplication> RunningApplications(const platform::IProcessFacts& facts)
{
    QList<RunningApplication> apps;
    const int self = facts.CurrentPid();
    // Only the installing user's programs: another user's session is not ours to wait for.
    const long long user = facts.ProcessOwner(self);
    for (int pid : facts.ProcessIds()) {
        if (pid == self || facts.ProcessOwner(pid) != user)
            continue;
        const QStringList args = facts.CommandLine(pid);
        // Processes with no readable command line or an empty argv[0] are skipped, so every listed
        // name is non-empty.
        if (args.isEmpty() || args.first().isEmpty())
            continue;
        apps.push_back({pid, QFileInfo(args.first()).fileName()});
    }
    return apps;
}

QString HostAppSearchString(const HostModel& host)
{
    switch (host.kind) {
    case HostKind::Custom:
        return QStringLiteral("Photoshop");
    case HostKind::Photoshop:
        return host.hostName.contains(QLatin1String("Elements")) ? QStringLiteral("Elements") : QStringLiteral("Photoshop");
    case HostKind::Lightroom:
        return QStringLiteral("Lightroom");
    case HostKind::Aperture:
        return QStringLiteral("Aperture");
    }
    // Reached only for a kind value outside the enumerators; the empty word matches nothing, since
    // FindRunningHost rejects it.
    return {};
}

const RunningApplication* FindRunningHost(const QString& word, const QList<RunningApplication>& running)
{
    if (word.isEmpty())
        return nullptr;
    const bool photoshop = word == QLatin1String("Photoshop");
    for (const RunningApplication& app : running) {
        if (!app.name.contains(word))
            continue;
        // The returned pointer points into running and stays valid only while that list lives
        // unchanged.
        if (photoshop ? app.name.startsWith(QLatin1String("Photoshop")) : !app.name.contains(QLatin1String("Installer")))
            return &app;
    }
    return nullptr;
}

RunningCheck CheckForRunningHosts(const HostList& selectedHosts, const QStringList& productPrograms,
                                  const QList<RunningApplication>& running)
{
    RunningCheck check;
    for (const HostPtr& host : selectedHosts) {
        check.hostName = HostAppSearchString(*host);
        if (const RunningApplication* app = FindRunningHost(check.hostName, running)) {
            check.running = true;
            check.pid = app->pid;
            return check;
        }
    }
    // Product programs are tried only after every selected host, so a running host wins even when
    // a product program also runs.
    for (const QString& program : productPrograms) {
        if (const RunningApplication* app = FindRunningHost(program, running)) {
            check.running = true;
            check.hostName = program;
            check.pid = app->pid;
            return check;
        }
    }
    return check;
}

} // namespace lumi::installer
