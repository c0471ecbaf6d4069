/*
 * Answers process questions for the running Linux system from getpid, getppid, getuid, kill and
 * files under /proc, and holds the process-wide IProcessFacts pointer. Each /proc reader returns
 * an empty or failure value when its file cannot be opened or parsed, so a process that has gone
 * or belongs to another user reads as unknown instead of raising an error. ProcessFacts and
 * SetProcessFacts share one function-local shared pointer, which is created with LinuxProcessFacts
 * on first use.
 */
#include "platform/ProcessFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace lumi::platform {

namespace {

QString procPath(int pid, const char* entry)
{
    // For example, pid 42 and "stat" give "/proc/42/stat".
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// /proc/<pid>/stat is "pid (comm) state ppid ..."; comm may itself hold blanks and
// parentheses, so the fields after it are found from the last ')'.
bool readStatFields(int pid, char& state, int& ppid)
{
    if (pid <= 0)
        return false;
    QFile f(procPath(pid, "stat"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = f.readAll();
    // The last ')' is used, not the first, so a comm such as "a) b" still ends in the right place.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // After the last ')' the text is " S 1 ...". simplified drops the leading blank, so fields[0]
    // is the state and fields[1] the parent pid.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    bool ok = false;
    const int parent = fields[1].toInt(&ok);
    if (!ok)
        return false;
    state = fields[0].at(0);
    ppid = parent;
    return true;
}

std::shared_ptr<IProcessFacts>& currentFacts()
{
    // Created on the first call. A reference is returned, so SetProcessFacts replaces the one
    // instance every caller sees.
    static std::shared_ptr<IProcessFacts> facts = std::make_shared<LinuxProcessFacts>();
    return facts;
}

} // namespace

int LinuxProcessFacts::CurrentPid() const
{
    return static_cast<int>(::getpid());
}

int LinuxProcessFacts::ParentPid(int pid) const
{
    // This process is answered by getppid, with no /proc read.
    if (pid == CurrentPid())
        return static_cast<int>(::getppid());
    char state = 0;
    int ppid = 0;
    // 0 also comes back for a readable stat whose parent is 0, as for processes the kernel starts.
    return readStatFields(pid, state, ppid) ? ppid : 0;
}

QString LinuxProcessFacts::ExecutablePath(int pid) const
{
    if (pid <= 0)
        return {};
    // symLinkTarget is empty when the link cannot be read (another user's process).
    return QFileInfo(procPath(pid, "exe")).symLinkTarget();
}

QStringList LinuxProcessFacts::CommandLine(int pid) const
{
    if (pid <= 0)
        return {};
    QFile f(procPath(pid, "cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = f.readAll();
    // cmdline ends every argument with a NUL, so the last one is dropped before splitting; keeping
    // it would add an empty final argument. An empty file, as for kernel threads, gives no
    // arguments.
    if (text.endsWith('\0'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    QStringList args;
    for (const QByteArray& a : text.split('\0'))
        args << QString::fromLocal8Bit(a);
    return args;
}

QString LinuxProcessFacts::ApplicationVersion(int) const
{
    return {};
}

bool LinuxProcessFacts::IsAlive(int pid) const
{
    if (pid <= 0)
        return false;
    // Signal 0 only tests for existence. EPERM means the process exists but another user owns it,
    // so it still counts as present.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    char state = 0;
    int ppid = 0;
    // Z is a zombie and X a dead process. Both still answer kill, but neither is running.
    if (readStatFields(pid, state, ppid))
        return state != 'Z' && state != 'X';
    return true; // no /proc (or it vanished in between): kill's answer stands
}

QList<int> LinuxProcessFacts::ProcessIds() const
{
    QList<int> pids;
    // Only numeric entries are processes. Names such as "sys" fail toInt below and are skipped.
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok && pid > 0)
            pids << pid;
    }
    // Sorted to keep the ascending order the interface promises, whatever order the directory
    // listing gives.
    std::sort(pids.begin(), pids.end());
    return pids;
}

long long LinuxProcessFacts::ProcessOwner(int pid) const
{
    // This process is answered by getuid before the pid is checked.
    if (pid == CurrentPid())
        return static_cast<long long>(::getuid());
    if (pid <= 0)
        return -1;
    QFile f(procPath(pid, "status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>"
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        // The first number after "Uid:" is the real uid. For example,
        // "Uid:\t1000\t1000\t1000\t1000" gives 1000.
        const long long uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

std::shared_ptr<IProcessFacts> ProcessFacts()
{
    return currentFacts();
}

void SetProcessFacts(std::shared_ptr<IProcessFacts> facts)
{
    // A null argument puts the Linux facts back, so the shared pointer never becomes null.
    currentFacts() = facts ? std::move(facts) : std::make_shared<LinuxProcessFacts>();
}

} // namespace lumi::platform
