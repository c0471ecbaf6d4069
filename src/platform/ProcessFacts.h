#pragma once
// Facts about running processes: who we are, who started us, what program a process runs.
//
// The application decides how it was started (by the user or by a host application) from
// its parent process, and the plug-in link asks about its peer. Both go through this small
// interface so that tests can describe any process tree without starting real programs.

#include <QString>
#include <QStringList>
#include <memory>

namespace lumi::platform {

class IProcessFacts {
public:
    virtual ~IProcessFacts() = default;

    // Process id of this process.
    virtual int CurrentPid() const = 0;
    // Parent of pid; 0 when pid does not exist or its parent cannot be read.
    virtual int ParentPid(int pid) const = 0;
    // Absolute path of the program file that pid runs; empty when it cannot be read
    // (process gone, another user's process).
    virtual QString ExecutablePath(int pid) const = 0;
    // Argument vector of pid, program name first; empty when it cannot be read.
    virtual QStringList CommandLine(int pid) const = 0;
    // Short version text of the application pid runs; empty when the program carries none.
    virtual QString ApplicationVersion(int pid) const = 0;
    // pid exists and is not a zombie.
    virtual bool IsAlive(int pid) const = 0;
    // Ids of the processes running now, ascending. Empty when the list cannot be read (and in
    // fakes that describe only a process tree).
    virtual QList<int> ProcessIds() const { return {}; }
    // The user id pid runs for (its real uid); -1 when it cannot be read, and in fakes that
    // describe no users (where every process then counts as the current user's).
    virtual long long ProcessOwner(int pid) const { return -1; }
};

// The facts of the running system: getpid, /proc/<pid>/stat, /proc/<pid>/exe, /proc/<pid>/cmdline,
// /proc/<pid>/status, the numeric entries of /proc.
// Linux programs carry no version resource, so ApplicationVersion answers empty.
class LinuxProcessFacts : public IProcessFacts {
public:
    int CurrentPid() const override;
    int ParentPid(int pid) const override;
    QString ExecutablePath(int pid) const override;
    QStringList CommandLine(int pid) const override;
    QString ApplicationVersion(int pid) const override;
    bool IsAlive(int pid) const override;
    QList<int> ProcessIds() const override;
    long long ProcessOwner(int pid) const override; // getuid, or "Uid:" of /proc/<pid>/status
};

// The process-wide facts (the Linux ones unless replaced). Replace only at start-up or in
// tests, before anyone asks; the pointer is read on the GUI thread only.
std::shared_ptr<IProcessFacts> ProcessFacts();
void SetProcessFacts(std::shared_ptr<IProcessFacts> facts);

} // namespace lumi::platform
