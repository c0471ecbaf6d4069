#pragma once
// Helpers of the installer tests: files with given contents and times, a recording privileged
// runner that runs the real tools but only on paths inside a test root, a snapshot of a tree,
// and work done in a child process as on a disk that fills up, or on a small disk of its own.

#include "installer/PrivilegedRunner.h"
#include "platform/ProcessFacts.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline void WriteFile(const QString& path, const QByteArray& content, const QDateTime& mtime = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
    f.flush();
    if (mtime.isValid())
        f.setFileTime(mtime, QFileDevice::FileModificationTime);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A "bundle": a folder with its VERSION file.
inline void MakeBundle(const QString& path, const QByteArray& version, const QByteArray& body = "body")
{
    WriteFile(path + "/VERSION", version + "\n");
    WriteFile(path + "/content", body);
}

// Runs work in a child process and returns what it returned. setup runs in the child first;
// when it returns a text, that is the answer and work is not run.
inline QByteArray RunInChild(const std::function<QByteArray()>& setup, const std::function<QByteArray()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "no child";
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray out = setup();
        if (out.isEmpty())
            out = work();
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.constData() + done, static_cast<size_t>(out.size() - done));
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : QByteArray("the child failed");
}

// Runs work in a child process whose files cannot grow past bytes, as on a disk that fills up
// (SIGXFSZ ignored, so a write past it fails with EFBIG), and returns what work returned.
inline QByteArray RunWithFileSizeLimit(rlim_t bytes, const std::function<QByteArray()>& work)
{
    return RunInChild(
        [bytes] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = bytes;
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? QByteArray() : QByteArray("no limit");
        },
        work);
}

// A disk of a child process's own: a small tmpfs mounted at mountPoint in a private mount
// namespace (a user namespace too where the tests do not run as root), gone with the child.
enum class SmallDisk { Full, ReadOnly };

inline bool MountSmallDisk(const QString& mountPoint)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        auto write = [](const char* file, const QByteArray& text) {
            QFile f(QString::fromLatin1(file));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
            !write("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=4m,nr_inodes=64,mode=0755") == 0;
}

// Runs work in a child process on a small disk at mountPoint (an existing folder), after
// prepare has put there what work is to find: the disk then has every inode used, or is made
// read-only. Answers "no mount" where the system lets the tests mount no disk.
inline QByteArray RunOnSmallDisk(const QString& mountPoint, SmallDisk state, const std::function<void()>& prepare,
                                 const std::function<QByteArray()>& work)
{
    return RunInChild(
        [&]() -> QByteArray {
            if (!MountSmallDisk(mountPoint))
                return "no mount";
            prepare();
            if (state == SmallDisk::ReadOnly)
                return ::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0
                           ? QByteArray()
                           : QByteArray("no read-only remount");
            for (int i = 0;; ++i) {
                const int fd = ::open(QFile::encodeName(mountPoint + "/.fill" + QString::number(i)).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                    return errno == ENOSPC ? QByteArray() : QByteArray("the disk did not fill");
                ::close(fd);
            }
        },
        work);
}

class FakeRunner : public lumi::installer::IPrivilegedRunner {
public:
    explicit FakeRunner(QString root) : m_root(QDir::cleanPath(std::move(root))) {}
    bool authorize = true;
    std::vector<QStringList> runs;
    // Returns a code to report instead of running the tool, or INT_MIN to run it.
    std::function<int(const QString&, const QStringList&)> answer;
    // Runs the tools through this runner instead, which then also gives its reasons.
    lumi::installer::IPrivilegedRunner* through = nullptr;

    bool Authorize() override { return authorize; }
    QString lastProblem() const override { return through ? through->lastProblem() : QString(); }
    int Run(const QString& tool, const QStringList& args, bool wait) override
    {
        runs.push_back(QStringList{tool} + args);
        for (const QString& a : args)
            if (a.startsWith('/'))
                EXPECT_TRUE(a.startsWith(m_root + '/')) << "privileged run outside the test root: " << a.toStdString();
        if (answer) {
            const int code = answer(tool, args);
            if (code != INT_MIN)
                return code;
        }
        if (tool.endsWith("update-desktop-database"))
            return 0;
        if (through)
            return through->Run(tool, args, wait);
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(-1);
        (void)wait;
        return lumi::installer::ReduceStatus(p.exitCode());
    }
    QStringList toolsRun() const
    {
        QStringList tools;
        for (const auto& r : runs)
            tools << QFileInfo(r.first()).fileName();
        return tools;
    }

private:
    QString m_root;
};

// "<kind> <mode> <owner> <relative path>[ -> link]" for every entry below root, sorted.
inline QStringList Snapshot(const QString& root, const QStringList& skipNames = {})
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        bool skip = false;
        for (const QString& s : skipNames)
            skip = skip || rel.contains(s);
        if (skip)
            continue;
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        const passwd* pw = ::getpwuid(st.st_uid);
        const char kind = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : 'f';
        QString line = QStringLiteral("%1 %2 %3 %4")
                           .arg(QChar(kind))
                           .arg(st.st_mode & 07777, 4, 8, QChar('0'))
                           .arg(pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid), rel);
        if (kind == 'l')
            line += " -> " + QFile::symLinkTarget(path);
        lines << line;
    }
    lines.sort();
    return lines;
}

// The real process facts, but a process list of only the processes a test started: other
// programs on the machine (another test's lumivane5, say) never hold up a wizard under test.
class OnlyTheseProcesses : public lumi::platform::LinuxProcessFacts {
public:
    QList<int> pids;
    QList<int> ProcessIds() const override
    {
        QList<int> running;
        for (int pid : LinuxProcessFacts::ProcessIds())
            if (pids.contains(pid))
                running << pid;
        return running;
    }
};
