/*
 * Installs the product's files into system and user folders, using the user's own rights where the
 * destination allows it and otherwise handing fixed tools to the environment's runner, which runs
 * them with administrator rights. RunInstallation authorizes once and runs the host-independent
 * parts in a fixed order, checking stopped() between them. It then, for each selected host,
 * removes older copies of the plug-ins before installing new ones. installSourceFiles is the
 * common path: make the folder, decide whether to replace each item, remove the old one, copy,
 * compare the copy with its source, then settle modes and owner. m_authDenied,
 * m_fileOpErrorOccurred and m_lastToolProblem are shared per-run state; m_lastToolProblem carries
 * the latest reason into failedToInstall's message, and paths in the user's home folder are never
 * handed to the runner.
 */
#include "installer/InstallFiles.h"

#include "installer/InstallerTexts.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace lumi::installer {

namespace {

// Full paths of the tools this file runs, directly through QProcess or through the runner, so no
// search path decides which program runs.
const QString kRm = QStringLiteral("/bin/rm");
const QString kCp = QStringLiteral("/bin/cp");
const QString kMv = QStringLiteral("/bin/mv");
const QString kMkdir = QStringLiteral("/bin/mkdir");
const QString kChown = QStringLiteral("/bin/chown");
const QString kChmod = QStringLiteral("/bin/chmod");
const QString kUpdateDesktopDatabase = QStringLiteral("/usr/bin/update-desktop-database");
// Folders 0755, files 0644, programs 0755.
const QString kModes = QStringLiteral("u=rwX,go=rX");

// A dangling symbolic link counts as present: QFileInfo::exists follows links and reports false
// when the target is gone, yet the link still holds the name and would make a create fail.
bool existsOrIsLink(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Walks up until it reaches an existing folder: /opt/a/b with only /opt present gives /opt. "/"
// stops because its parent is itself, a relative path ends at "." at worst, and an empty path
// stays empty.
QString nearestExistingFolder(QString path)
{
    path = QDir::cleanPath(path);
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            break;
        path = up;
    }
    return path;
}

// True only when statvfs succeeds on the nearest existing folder and reports the read-only mount
// flag; a failing statvfs gives false.
bool onReadOnlyFileSystem(const QString& folder)
{
    struct statvfs fs {};
    return ::statvfs(QFile::encodeName(nearestExistingFolder(folder)).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
}

// The default userMayWrite test: access() must grant write and search on the nearest existing
// folder. A folder still to be made is therefore judged by the parent that will hold it.
bool defaultUserMayWrite(const QString& folder)
{
    const QString existing = nearestExistingFolder(folder);
    return !existing.isEmpty() && ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0;
}

// Gives 0644, or 0755 when executable; the User flags are set alongside the Owner flags.
QFileDevice::Permissions modeBits(bool executable)
{
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                 QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (executable)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return p;
}

// Links are left alone, since changing permissions through a link would change its target. Folders
// always get 0755. A file gets 0755 when any of owner, group or other could execute it, else 0644:
// 0700 becomes 0755, 0600 becomes 0644.
bool normalizeOne(const QFileInfo& info)
{
    if (info.isSymLink())
        return true;
    const bool exec = info.isDir() || (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                             QFileDevice::ExeOther));
    return QFile::setPermissions(info.filePath(), modeBits(exec));
}

// A desktop entry's string value as written in the file: backslashes and control characters
// escaped (the Desktop Entry specification's \\, \n, \t, \r).
QString desktopStringValue(const QString& text)
{
    // Example: the text a<tab>b\c becomes a\tb\\c; blanks and every other character pass
    // unchanged.
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// The inverse of desktopStringValue (\s is a blank; an unknown escape keeps its character).
QString desktopStringText(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that is the last character is kept as it stands rather than read as the
        // start of an escape.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar e = value.at(++i);
        out += e == QLatin1Char('s') ? QChar(' ') : e == QLatin1Char('n') ? QChar('\n')
             : e == QLatin1Char('t') ? QChar('\t') : e == QLatin1Char('r') ? QChar('\r') : e;
    }
    return out;
}

// A program path as the first argument of an Exec command line (before the string escapes):
// plain when it holds only plain characters, else quoted with ", `, $ and \ escaped by a
// backslash; a % is always doubled.
QString desktopExecArgument(const QString& path)
{
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-");
    // An empty path is never plain, so it comes out as a quoted empty string.
    bool simple = !path.isEmpty();
    for (QChar c : path)
        simple = simple && plain.contains(c);
    if (simple)
        return path;
    QString quoted;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Splits an Exec command line (string escapes already undone) into its program, unquoted, and
// the rest of the line as it stands.
void splitExecLine(const QString& line, QString& program, QString& rest)
{
    // program is cleared here, and rest is assigned on every path below, so neither keeps a value
    // from a previous call.
    program.clear();
    if (!line.startsWith(QLatin1Char('"'))) {
        // Unquoted: the program runs up to the first blank, with %% read back as %, and rest keeps
        // its leading blank; run %F gives run and " %F".
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        program = blank < 0 ? line : line.left(blank);
        program.replace(QStringLiteral("%%"), QStringLiteral("%"));
        rest = blank < 0 ? QString() : line.mid(blank);
        return;
    }
    // Quoted: a backslash takes the next character literally and a doubled % counts once. "/a
    // b/run" %u gives /a b/run and " %u"; with no closing quote the whole line is the program and
    // rest is empty.
    qsizetype i = 1;
    for (; i < line.size() && line.at(i) != QLatin1Char('"'); ++i) {
        if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size())
            ++i;
        program += line.at(i);
        if (line.at(i) == QLatin1Char('%') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('%'))
            ++i;
    }
    rest = line.mid(i + 1);
}

// Escapes for a Lua double-quoted string in the Lightroom template. Backslashes are doubled first,
// so the backslashes then added before quotes are not doubled again.
QString luaString(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

} // namespace

// Applies normalizeOne to path and, for a real folder, to every entry below it, hidden ones
// included; the iterator does not descend into linked folders. The result is false if any single
// entry failed.
bool NormalizeModesRecursive(const QString& path)
{
    const QFileInfo top(path);
    bool ok = normalizeOne(top);
    if (top.isDir() && !top.isSymLink()) {
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // normalizeOne is called before && so one failure does not skip the remaining entries.
            ok = normalizeOne(it.fileInfo()) && ok;
        }
    }
    return ok;
}

namespace {

// Always returns false, so callers can return it directly; with a failure given, it records errno
// and a sentence such as "Could not create /x: File exists.".
bool copyFailed(CopyFailure* failure, int error, const char* what, const QString& path)
{
    if (failure) {
        failure->error = error;
        failure->text = QStringLiteral("%1 %2: %3.").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)));
    }
    return false;
}

// One regular file, created (never replacing), with source's mode bits and modification time.
// A file that could not be written whole is removed.
bool copyFile(const QString& source, const QString& target, const struct stat& st, CopyFailure* failure)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return copyFailed(failure, errno, "Could not read", source);
    // O_EXCL makes the create fail with EEXIST instead of writing into something already there.
    // Mode 0600 keeps the file private until fchmod gives it the source's bits once the data is
    // whole.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return copyFailed(failure, error, "Could not create", target);
    }
    int error = 0;
    bool reading = false; // the error came from the source
    std::vector<char> buffer(1 << 20);
    while (error == 0) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            reading = true;
            break;
        }
        if (n == 0)
            break;
        // write may take fewer bytes than asked, so each 1 MiB chunk is written in a loop until
        // all of it is out. A zero return is taken as EIO so the loop cannot spin.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
    }
    ::close(in);
    // & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    if (error == 0 && ::fchmod(out, st.st_mode & 07777) != 0)
        error = errno;
    // UTIME_OMIT leaves the access time as the system set it; only the source's modification time
    // is copied.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (error == 0 && ::futimens(out, times) != 0)
        error = errno;
    // Some file systems report a full disk only when the file is closed.
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    ::unlink(to.constData());
    // Every failure unlinks the partial file first. The message names the source when the read
    // failed and the target for any other failure.
    return reading ? copyFailed(failure, error, "Could not read", source)
                   : copyFailed(failure, error, "Could not write", target);
}

// Removes path and, for a folder, everything in it, as far as it can (links are removed, never
// followed). failure (when given) names the first entry that could not be removed and why.
// Entries are taken by their bytes: a name that is not valid text would not survive a round
// trip through QString, and the entry would stay behind.
bool removeTree(const QByteArray& name, CopyFailure* failure)
{
    struct stat st {};
    // The name becomes text only for the failure's words, after errno was taken.
    const auto failed = [&](int error) { return copyFailed(failure, error, "Could not remove", QFile::decodeName(name)); };
    // A name that is already gone counts as removed.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT || failed(errno);
    bool ok = true;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(name.constData())) {
            // Names are collected and the folder closed before descending, so only one directory
            // stream is open at a time however deep the tree is.
            QList<QByteArray> entries;
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    entries << QByteArray(entry->d_name);
            }
            ::closedir(dir);
            // Every entry is tried even after one fails, but only the first failure's reason is
            // copied into failure.
            for (const QByteArray& entry : entries) {
                CopyFailure inner;
                if (!removeTree(name + '/' + entry, &inner) && ok) {
                    ok = false;
                    if (failure)
                        *failure = inner;
                }
            }
        } else {
            // An unreadable folder is reported here; the rmdir below then keeps this reason rather
            // than its own.
            ok = failed(errno);
        }
    }
    // Folders go by rmdir and everything else, links included, by unlink, so a link's target is
    // never touched.
    if ((S_ISDIR(st.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData())) == 0)
        return ok;
    // The first entry that stood in the way is the reason, not the folder still holding it.
    return ok ? failed(errno) : false;
}

// A link's own text, as it stands (relative links stay relative); empty when it cannot be read.
QByteArray linkText(const QString& path)
{
    char text[4096];
    // readlink writes no terminating zero; n gives the length of the text.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof(text));
    return n < 0 ? QByteArray() : QByteArray(text, n);
}

// Copies by what lstat reports. A link is made again with the same text, and anything that is
// neither a link nor a folder goes through copyFile. A folder is made 0700, filled in name order
// and only then given the source's mode, so a read-only source folder can still be filled. The
// first failure ends the copy.
bool copyTree(const QString& source, const QString& target, CopyFailure* failure)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0)
        return copyFailed(failure, errno, "Could not read", source);
    if (S_ISLNK(st.st_mode)) {
        const QByteArray text = linkText(source);
        // An empty link text is treated as unreadable; errno is whatever readlink left.
        if (text.isEmpty())
            return copyFailed(failure, errno, "Could not read", source);
        if (::symlink(text.constData(), QFile::encodeName(target).constData()) != 0)
            return copyFailed(failure, errno, "Could not create", target);
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return copyFile(source, target, st, failure);
    // mkdir fails with EEXIST on an existing target, so nothing is ever merged into a folder
    // already there.
    if (::mkdir(QFile::encodeName(target).constData(), 0700) != 0)
        return copyFailed(failure, errno, "Could not create", target);
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names)
        if (!copyTree(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name, failure))
            return false;
    if (::chmod(QFile::encodeName(target).constData(), st.st_mode & 07777) != 0)
        return copyFailed(failure, errno, "Could not set the mode of", target);
    return true;
}

} // namespace

bool CopyItemPreservingLinks(const QString& source, const QString& target, CopyFailure* failure)
{
    // The target must not exist before anything is made, so the cleanup below only ever removes
    // what this call created.
    if (existsOrIsLink(target))
        return copyFailed(failure, EEXIST, "Could not create", target);
    if (copyTree(source, target, failure))
        return true;
    // What this copy made is taken away again: a part of an item is never left behind.
    const QFileInfo made(target);
    if (made.isDir() && !made.isSymLink())
        QDir(target).removeRecursively();
    else if (existsOrIsLink(target))
        QFile::remove(target);
    return false;
}

// below holds "" for the top item itself and, for a folder, each path under it relative to source,
// such as "/sub/file". The first entry that is unreadable, missing, of another kind, of another
// size (regular files) or pointing elsewhere (links) yields a sentence; agreement yields an empty
// string. The contents of equal-sized files are not compared.
QString DifferenceFromSource(const QString& source, const QString& target)
{
    QStringList below{QString()};
    const QFileInfo top(source);
    if (top.isDir() && !top.isSymLink()) {
        // Links are neither followed nor searched through.
        QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            below << it.next().mid(source.size());
    }
    for (const QString& rest : below) {
        const QString from = source + rest;
        const QString to = target + rest;
        struct stat a {}, b {};
        if (::lstat(QFile::encodeName(from).constData(), &a) != 0)
            return QStringLiteral("%1 could not be read.").arg(from);
        if (::lstat(QFile::encodeName(to).constData(), &b) != 0)
            return QStringLiteral("%1 is missing.").arg(to);
        if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
            return QStringLiteral("%1 is not of the kind of %2.").arg(to, from);
        if (S_ISREG(a.st_mode) && a.st_size != b.st_size)
            return QStringLiteral("%1 holds %2 of %3 bytes.").arg(to).arg(b.st_size).arg(a.st_size);
        if (S_ISLNK(a.st_mode) && linkText(from) != linkText(to))
            return QStringLiteral("%1 does not point where %2 does.").arg(to, from);
    }
    return {};
}

// Without a userMayWrite test the access()-based default is used; without a home folder, the
// user's home path, which isInHome depends on.
InstallFiles::InstallFiles(const PlugInFilesModel& files, InstallEnvironment env)
    : m_files(files)
    , m_env(std::move(env))
{
    if (!m_env.userMayWrite)
        m_env.userMayWrite = defaultUserMayWrite;
    if (m_env.homeFolder.isEmpty())
        m_env.homeFolder = QDir::homePath();
}

// Clears the per-run state, so a second RunInstallation starts without the previous run's denial,
// errors or reasons.
void InstallFiles::resetFlags()
{
    m_authDenied = m_fileOpErrorOccurred = m_apertureInstalled = false;
    m_failureCauses.clear();
    m_lastToolProblem.clear();
}

// Each distinct non-empty cause is kept once, in the order it first appeared.
void InstallFiles::noteFailure(const QString& cause)
{
    if (!cause.isEmpty() && !m_failureCauses.contains(cause))
        m_failureCauses << cause;
}

void InstallFiles::show(const QString& text)
{
    // Every progress line goes to the log, and to showText when one is given.
    qInfo().noquote() << text;
    if (m_env.showText)
        m_env.showText(text);
}

// An empty home folder or "/" matches nothing; otherwise every path would count as the user's. The
// '/' appended in the prefix test keeps /home/u2 from matching home /home/u.
bool InstallFiles::isInHome(const QString& path) const
{
    const QString home = QDir::cleanPath(m_env.homeFolder);
    if (home.isEmpty() || home == QLatin1String("/"))
        return false;
    const QString p = QDir::cleanPath(path);
    return p == home || p.startsWith(home + QLatin1Char('/'));
}

bool InstallFiles::mayWrite(const QString& folder) const
{
    // On a read-only file system administrator rights would not help either: the user's own
    // attempt fails there with the system's reason.
    return m_env.userMayWrite(folder) || onReadOnlyFileSystem(folder);
}

// Before the runner sees anything, each absolute argument is checked. One inside the home folder
// refuses the whole call with kToolDidNotStart and a problem naming its folder. A non-zero code is
// kept in m_lastToolProblem, in the runner's words when it has any.
int InstallFiles::runPrivileged(const QString& tool, const QStringList& args, bool wait)
{
    for (const QString& a : args) {
        if (a.startsWith(QLatin1Char('/')) && isInHome(a)) {
            qWarning().noquote() << "refusing to run" << tool << "with administrator rights on" << a;
            m_lastToolProblem = QStringLiteral("%1 is not writable.").arg(QFileInfo(a).path());
            return kToolDidNotStart;
        }
    }
    if (!m_env.runner)
        return kToolDidNotStart;
    const int code = m_env.runner->Run(tool, args, wait);
    if (code != 0) {
        qWarning().noquote() << tool << "ended with code" << code;
        m_lastToolProblem = m_env.runner->lastProblem();
        if (m_lastToolProblem.isEmpty())
            m_lastToolProblem = QStringLiteral("%1 ended with status %2.").arg(tool).arg(code);
        // Without rights nothing further is installed: the reason is the user's to see.
        if (IsFatalAuthCode(code))
            noteFailure(m_lastToolProblem);
    }
    return code;
}

// Returns false only when authorization fails; later failures still return true and show through
// the failure flags and causes. The runner is released only on the path that authorized.
bool InstallFiles::RunInstallation(const HostList& selectedHosts)
{
    resetFlags();
    if (!m_env.runner || !m_env.runner->Authorize()) {
        qWarning() << "SFAuthorization permit with rights error";
        show(Text(QStringLiteral("auth_error")));
        m_fileOpErrorOccurred = true;
        return false;
    }
    // The first failure ends the plan: what follows would meet the same refusal, one alert each.
    for (void (InstallFiles::*part)() : {&InstallFiles::installAnalytics, &InstallFiles::installTranslations,
                                         &InstallFiles::installSettings, &InstallFiles::installSettingsRouter,
                                         &InstallFiles::installStandAloneApps, &InstallFiles::runRegisterApps}) {
        // installStandAloneApps runs before runRegisterApps, so the desktop database is refreshed
        // after the new desktop entries are in place.
        if (stopped())
            break;
        (this->*part)();
    }
    for (const HostPtr& host : selectedHosts) {
        if (stopped())
            break;
        // Older copies are removed before the new ones are installed; installing is skipped when
        // the removal stopped the run.
        unInstallForHost(*host);
        if (!stopped())
            installFiles(*host);
    }
    show(Text(QStringLiteral("done")));
    m_env.runner->Release();
    return true;
}

// Writes the client identifier once: an existing file or link is kept, so the identifier stays the
// same across installs. The content is an upper-case UUID without braces, followed by a newline.
void InstallFiles::installAnalytics()
{
    const QString folder = m_files.companyAppSupportPath();
    const QString path = folder + QLatin1Char('/') + clientIdentifierFileName();
    if (existsOrIsLink(path))
        return;
    if (!ensureDirExists(folder)) {
        // A denial was already reported by the refusal itself; only other failures are reported
        // here.
        if (!m_authDenied)
            failedToInstall(path);
        return;
    }
    const QByteArray text = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() + '\n';
    if (!writeFileByRename(path, text, true))
        qWarning() << "can't write to guid file:" << path;
}

// Writes content to a temporary file beside path (or, in a system folder, in a private
// temporary folder first) and renames it into place. onlyWhenMissing keeps an existing file.
bool InstallFiles::writeFileByRename(const QString& path, const QByteArray& content, bool onlyWhenMissing)
{
    const QString folder = QFileInfo(path).path();
    // In a writable folder the temporary file sits beside the target, named /x/.id.XXXXXX for
    // /x/id. The rename then stays within one file system and replaces the target in one step.
    if (mayWrite(folder)) {
        QTemporaryFile temp(folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
        temp.setAutoRemove(true);
        if (!temp.open()) {
            qWarning() << "can't open file handle for" << path;
            return false;
        }
        if (temp.write(content) != content.size() || !temp.flush()) {
            qWarning() << "can't write" << temp.fileName() << temp.errorString();
            return false;
        }
        // Mode 0644 is set before the file becomes visible under its final name.
        temp.setPermissions(modeBits(false));
        const QByteArray from = QFile::encodeName(temp.fileName());
        const QByteArray to = QFile::encodeName(path);
        if (onlyWhenMissing) {
            // link() never replaces: a file that appeared meanwhile is kept.
            if (::link(from.constData(), to.constData()) != 0 && errno != EEXIST)
                return false;
            // EEXIST also counts as success. In both cases the temporary name is auto-removed, and
            // the hard link keeps the data under path.
            return true;
        }
        if (::rename(from.constData(), to.constData()) != 0)
            return false;
        // After the rename the temporary name no longer exists, so its auto-removal is switched
        // off.
        temp.setAutoRemove(false);
        return true;
    }
    // A home-folder path the user cannot write fails here; it is never written with administrator
    // rights.
    if (isInHome(path))
        return false;
    // Otherwise the content is staged in a private temporary folder. cp puts it beside the target
    // under a hidden unique name, chown and chmod 0644 settle it, and mv -T moves it onto the name
    // itself: -f replaces, -n keeps an existing file. The first non-zero code ends the chain.
    QTemporaryDir staging;
    if (!staging.isValid())
        return false;
    QFile temp(staging.filePath(QFileInfo(path).fileName()));
    if (!temp.open(QIODevice::WriteOnly) || temp.write(content) != content.size())
        return false;
    temp.close();
    const QString inPlace = folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QLatin1Char('.') +
                            QUuid::createUuid().toString(QUuid::Id128);
    for (const auto& [tool, args] : std::initializer_list<std::pair<QString, QStringList>>{
             {kCp, {QStringLiteral("--"), temp.fileName(), inPlace}},
             {kChown, {m_env.systemOwner, inPlace}},
             {kChmod, {QStringLiteral("0644"), inPlace}},
             {kMv, {onlyWhenMissing ? QStringLiteral("-nT") : QStringLiteral("-fT"), QStringLiteral("--"), inPlace, path}}}) {
        const int code = runPrivileged(tool, args);
        if (IsFatalAuthCode(code)) {
            m_authDenied = true;
            return false;
        }
        if (code != 0)
            break;
    }
    // A hidden copy left behind, for example by mv -n finding the target already there, is
    // removed. The result is whether path exists, so with onlyWhenMissing an existing file counts
    // as success.
    if (existsOrIsLink(inPlace))
        runPrivileged(kRm, {QStringLiteral("-f"), QStringLiteral("--"), inPlace});
    return QFileInfo::exists(path);
}

void InstallFiles::installTranslations()
{
    // An existing translation is replaced only when the bundle's copy is not older than it.
    installSourceFiles(m_files.getFullPathsOfTranslationsInBundle(), m_files.translationsInstallPath(), false, false);
}

void InstallFiles::installSettings()
{
    // alwaysInstall: settings folders are replaced on every run, whatever their dates.
    installSourceFiles(m_files.getFullPathsOfSettingsFilterDirsInBundle(), m_files.settingsInstallPath(), false, true);
}

void InstallFiles::installSettingsRouter()
{
    const QStringList sources = m_files.getFullPathOfSettingsRouterInBundle();
    // isBundle: an existing router is replaced according to the bundle versions.
    installSourceFiles(sources, m_files.settingsRouterInstallPath(), true, false);
}

void InstallFiles::installStandAloneApps()
{
    installSourceFiles(m_files.getFullPathsOfStandAloneAppsInBundle(), m_files.standAloneAppsInstallPath(), true, false);
    // No menu entry for a program that is not there.
    if (stopped())
        return;
    // Desktop entries name the program where this installation puts it.
    const QStringList entries = m_files.getFullPathsOfDesktopEntriesInBundle();
    if (entries.isEmpty())
        return;
    // The rewritten entries live in a temporary folder that stays until this method returns, after
    // installSourceFiles has copied them.
    QTemporaryDir rewritten;
    if (!rewritten.isValid())
        return;
    QStringList sources;
    for (const QString& entry : entries) {
        QFile in(entry);
        // An entry that cannot be read is left out without an alert.
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        // Exec is a command line (its program quoted and escaped when it needs it); TryExec is
        // a plain string, the path as it is, with only the string escapes.
        for (QString& line : lines) {
            if (line.startsWith(QLatin1String("Exec="))) {
                QString program, rest;
                // Only the file name of the old program is kept. Exec="/x/My App" %U with install
                // folder /opt/p becomes Exec="/opt/p/My App" %U.
                splitExecLine(desktopStringText(line.mid(5)), program, rest);
                const QString name = QFileInfo(program).fileName();
                if (!name.isEmpty())
                    line = QStringLiteral("Exec=") +
                           desktopStringValue(desktopExecArgument(m_files.standAloneAppsInstallPath() +
                                                                  QLatin1Char('/') + name) + rest);
            } else if (line.startsWith(QLatin1String("TryExec="))) {
                const QString name = QFileInfo(desktopStringText(line.mid(8))).fileName();
                if (!name.isEmpty())
                    line = QStringLiteral("TryExec=") +
                           desktopStringValue(m_files.standAloneAppsInstallPath() + QLatin1Char('/') + name);
            }
        }
        QFile out(rewritten.filePath(QFileInfo(entry).fileName()));
        if (out.open(QIODevice::WriteOnly) && out.write(lines.join(QLatin1Char('\n')).toUtf8()) >= 0)
            sources << out.fileName();
    }
    // alwaysInstall: menu entries are replaced on every run, so they always name this
    // installation's paths.
    installSourceFiles(sources, m_files.desktopEntriesInstallPath(), false, true);
}

// Refreshes the desktop entry database for the entries folder, and does nothing when the folder is
// missing. When the user may write there the tool runs directly, skipped with a warning if it is
// missing; otherwise it goes through the runner without waiting.
void InstallFiles::runRegisterApps()
{
    const QString folder = m_files.desktopEntriesInstallPath();
    if (!QFileInfo(folder).isDir())
        return;
    if (mayWrite(folder)) {
        if (!QFileInfo(kUpdateDesktopDatabase).isExecutable()) {
            qWarning() << "update-desktop-database is missing; the desktop database is not refreshed";
            return;
        }
        QProcess::execute(kUpdateDesktopDatabase, {folder});
        return;
    }
    runPrivileged(kUpdateDesktopDatabase, {folder}, false);
}

// Removes every item, at any depth below the host's plug-in folder, whose name matches one of the
// bundle's plug-ins or its auto-layer item, so copies in other subfolders go as well. Matches are
// collected first, so the iterator never walks a tree that is being removed.
void InstallFiles::unInstallForHost(const HostModel& host)
{
    // A host without a plug-in folder (Lightroom, Aperture) has nothing to search.
    const QString root = host.plugInPath;
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return;
    QStringList names;
    for (const QString& p : m_files.getFullPathsOfPlugInsInBundle() + m_files.getFullPathOfAutoLayerInBundle())
        names << QFileInfo(p).fileName();
    if (names.isEmpty())
        return;
    QStringList found;
    // Links are neither followed nor searched through.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (names.contains(it.fileName()))
            found << it.filePath();
    }
    for (const QString& path : found) {
        qInfo().noquote() << QStringLiteral("found %1 at %2").arg(QFileInfo(path).fileName(), path);
        if (!existsOrIsLink(path))
            continue; // inside something removed already
        // Each match is removed with the user's rights when its parent folder is writable,
        // otherwise through the runner.
        removeItem(path, !mayWrite(QFileInfo(path).path()));
        if (m_authDenied)
            return;
    }
}

void InstallFiles::installFiles(const HostModel& host)
{
    // Lightroom and Aperture only check the denial flag. A custom folder is treated as a Photoshop
    // host when its plug-ins are wanted and is skipped otherwise.
    switch (host.kind) {
    case HostKind::Lightroom:
        if (!m_authDenied)
            installStandAloneAppsForLightroom();
        return;
    case HostKind::Aperture:
        if (!m_authDenied)
            installAperturePlugin();
        return;
    case HostKind::Custom:
        if (!host.shouldInstallPlugIns)
            return;
        [[fallthrough]];
    case HostKind::Photoshop:
        installPlugin(host);
        if (!stopped())
            installAutolayer(host);
        return;
    }
}

void InstallFiles::installPlugin(const HostModel& host)
{
    // The shouldInstallPlugIns check repeats installFiles' test, so a direct call behaves the
    // same.
    if (host.kind == HostKind::Custom && !host.shouldInstallPlugIns)
        return;
    if (host.plugInPath.isEmpty())
        return;
    const QStringList plugIns = m_files.getFullPathsOfPlugInsInBundle();
    const QString destination = m_files.installationPathFromHostPlugInPath(host.plugInPath);
    installSourceFiles(plugIns, destination, true, false);
    if (stopped() || plugIns.isEmpty())
        return;
    // The filter starts the program of this installation, wherever it went: its path goes beside
    // the plug-ins, written like them (the user's in a folder of the user's, root's otherwise).
    const QStringList apps = m_files.getFullPathsOfStandAloneAppsInBundle();
    if (apps.isEmpty())
        return;
    // The record names the first stand-alone program only, at the place installStandAloneApps puts
    // it.
    const QString program = m_files.standAloneAppsInstallPath() + QLatin1Char('/') + QFileInfo(apps.first()).fileName();
    const QString record = destination + QLatin1Char('/') + QLatin1String(kServerRecordName);
    show(Text(QStringLiteral("installing_file")) + QLatin1String(kServerRecordName));
    // Cleared so the failure message carries only this write's reason.
    m_lastToolProblem.clear();
    // The content is the program path in file-name encoding plus a newline, replaced on each run.
    if (!writeFileByRename(record, QFile::encodeName(program) + '\n', false) && !m_authDenied)
        failedToInstall(record);
}

void InstallFiles::installAutolayer(const HostModel& host)
{
    if (host.kind == HostKind::Custom && !host.shouldInstallPlugIns)
        return;
    if (host.plugInPath.isEmpty())
        return;
    const QString productFolder = m_files.installationPathFromHostPlugInPath(host.plugInPath);
    // The auto-layer item goes into the parent of the product folder: for a product folder P/X it
    // lands in P.
    installSourceFiles(m_files.getFullPathOfAutoLayerInBundle(), QFileInfo(productFolder).path(), true, false);
}

QString InstallFiles::templateFileText(const QString& id, const QString& product, const QString& applicationPath)
{
    // The product name fills both internalName and title (%2 twice). Each inserted value goes
    // through luaString, so a quote or backslash in a path cannot end its string early.
    return QStringLiteral("s = {   id = \"%1\",\n"
                          "  internalName = \"%2\",\n"
                          "  title = \"%2\",\n"
                          "  type = \"ExternalEditor\",\n"
                          "  value = {\n"
                          "  externalEditingFormat = \"%3\",\n"
                          "  externalEditingFormat_dpi = 240,\n"
                          "  externalEditorFullPath  = \"%4\",\n"
                          "  },\n"
                          "  version = 0,\n"
                          "  }\n")
        .arg(luaString(id), luaString(product), QStringLiteral("TIFF_None_16_sRGB"), luaString(applicationPath));
}

void InstallFiles::installStandAloneAppsForLightroom()
{
    const QStringList apps = m_files.getFullPathsOfStandAloneAppsInBundle();
    installSourceFiles(apps, m_files.standAloneAppsInstallPath(), true, false);
    if (m_authDenied)
        return;
    const QString folder = m_env.lightroomPresetDir;
    // No preset folder from the environment means no template is written; the programs are still
    // installed.
    if (folder.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + m_files.product() + QStringLiteral(".lrtemplate");
    for (const QString& app : apps) {
        const QString text = templateFileText(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), m_files.product(),
                                              m_files.standAloneAppsInstallPath() + QLatin1Char('/') +
                                                  QFileInfo(app).fileName());
        // The preset folder is the user's: written with the user's rights only.
        if (!QDir().mkpath(folder) || !writeFileByRename(path, text.toUtf8(), false))
            qWarning() << "can't open lightroom file handle";
    }
}

void InstallFiles::installAperturePlugin()
{
    // The plug-ins are copied into the product's support folder. Each one is then linked from the
    // user's Aperture plug-in folder by an absolute link. m_apertureInstalled is set unless a link
    // fails; an empty link folder, or one that cannot be made, still counts as installed.
    installSourceFiles(m_files.getFullPathsOfAperturePlugInsInBundle(), m_files.productAppSupportPath(), true, false);
    if (m_authDenied)
        return;
    const QString linkFolder = m_env.apertureUserPluginDir;
    if (!linkFolder.isEmpty() && QDir().mkpath(linkFolder)) {
        for (const QString& name : m_files.getAperturePluginFilenames()) {
            const QString link = linkFolder + QLatin1Char('/') + name;
            const QFileInfo old(link);
            // The user's own folder: an old link or file is replaced, a folder is left alone.
            if (old.isSymLink() || (old.exists() && !old.isDir()))
                QFile::remove(link);
            const QString to = m_files.productAppSupportPath() + QLatin1Char('/') + name;
            if (::symlink(QFile::encodeName(to).constData(), QFile::encodeName(link).constData()) != 0) {
                m_fileOpErrorOccurred = true;
                const QString message = QStringLiteral("Could not link %1 to %2").arg(link, to);
                qWarning().noquote() << message;
                noteFailure(message + QLatin1Char('.'));
                if (m_env.alert)
                    m_env.alert(Text(QStringLiteral("install_error_title")), message,
                                Text(QStringLiteral("install_error_proceed")));
                return;
            }
        }
    }
    m_apertureInstalled = true;
}

bool InstallFiles::removeItem(const QString& target, bool privileged)
{
    // With the user's rights first, through the runner only after a refusal outside the home
    // folder; privileged goes straight to rm -fR. Success is judged by whether the target is gone,
    // not by rm's code.
    if (!privileged) {
        CopyFailure failure;
        if (removeTree(QFile::encodeName(target), &failure))
            return true;
        qWarning().noquote() << failure.text;
        m_lastToolProblem = failure.text;
        // As for a copy: administrator rights only after a refusal, and never in the user's own folders.
        if ((failure.error != EACCES && failure.error != EPERM) || isInHome(target))
            return false;
    }
    const int code = runPrivileged(kRm, {QStringLiteral("-fR"), QStringLiteral("--"), target});
    if (IsFatalAuthCode(code)) {
        m_authDenied = true;
        return false;
    }
    return !existsOrIsLink(target);
}

bool InstallFiles::copyItem(const QString& source, const QString& target, bool privileged)
{
    if (!privileged) {
        CopyFailure failure;
        if (CopyItemPreservingLinks(source, target, &failure))
            return true;
        qWarning().noquote() << failure.text;
        m_lastToolProblem = failure.text;
        // Only a refusal may be lifted by administrator rights; a full disk or an unreadable
        // source is the same for them. The user's own folders are never written with them.
        if ((failure.error != EACCES && failure.error != EPERM) || isInHome(target))
            return false;
    }
    // cp keeps links as links and preserves mode and modification time, as copyFile does. A
    // partial copy from the user's attempt was already removed by CopyItemPreservingLinks.
    const int code = runPrivileged(kCp, {QStringLiteral("-R"), QStringLiteral("--no-dereference"),
                                         QStringLiteral("--preserve=mode,timestamps"), QStringLiteral("--"), source, target});
    if (IsFatalAuthCode(code))
        m_authDenied = true;
    return code == 0;
}

// Items copied by the user get 0644 or 0755 from NormalizeModesRecursive. Items copied by the
// runner get chown -R -h, which changes links themselves and not their targets, then chmod with
// kModes. Only a fatal code makes the result false.
bool InstallFiles::settleAttributes(const QString& target, bool privileged)
{
    if (!privileged)
        return NormalizeModesRecursive(target);
    for (const auto& [tool, args] : std::initializer_list<std::pair<QString, QStringList>>{
             {kChown, {QStringLiteral("-R"), QStringLiteral("-h"), m_env.systemOwner, QStringLiteral("--"), target}},
             {kChmod, {QStringLiteral("-R"), kModes, QStringLiteral("--"), target}}}) {
        if (IsFatalAuthCode(runPrivileged(tool, args))) {
            m_authDenied = true;
            return false;
        }
    }
    return true;
}

void InstallFiles::installSourceFiles(const QStringList& sources, const QString& destination, bool isBundle,
                                      bool alwaysInstall)
{
    if (sources.isEmpty())
        return;
    m_lastToolProblem.clear();
    if (!ensureDirExists(destination)) {
        if (!m_authDenied)
            failedToInstall(destination + QLatin1Char('/') + QFileInfo(sources.first()).fileName());
        return;
    }
    // The reason left by making the folder is restored for each source, so one item's problem
    // never appears in another item's message.
    const QString folderProblem = m_lastToolProblem;
    // Decided once for the folder: every item in it is copied the same way.
    const bool privileged = !mayWrite(destination);
    for (const QString& source : sources) {
        m_lastToolProblem = folderProblem;
        const QString name = QFileInfo(source).fileName();
        show(Text(QStringLiteral("installing_file")) + name);
        const QString target = destination + QLatin1Char('/') + name;
        // A plain-file deliverable carries its version in a file beside it, which moves with it.
        QStringList items{source};
        if (isBundle && QFileInfo(source).isFile() && QFileInfo::exists(BundleVersionFile(source)))
            items << BundleVersionFile(source);

        if (existsOrIsLink(target)) {
            // Replace when alwaysInstall is set; otherwise bundles compare version files and other
            // items modification times.
            const bool replace = alwaysInstall || (isBundle ? isFileOkToInstallByBundleVersion(source, target)
                                                            : isFileOkToInstallByModificationTime(source, target));
            if (!replace)
                continue;
            qInfo() << "removing existing file...";
        }
        for (const QString& item : items) {
            const QString itemTarget = destination + QLatin1Char('/') + QFileInfo(item).fileName();
            // An old item that cannot be removed ends the whole call, not just this item.
            if (existsOrIsLink(itemTarget) && !removeItem(itemTarget, privileged)) {
                if (!m_authDenied)
                    failedToInstall(itemTarget);
                return;
            }
            bool copied = copyItem(item, itemTarget, privileged);
            if (m_authDenied)
                return;
            // A failed copy counts as present, so polling is skipped; otherwise the target is
            // polled up to 32 times 125 µs apart, about 4 ms.
            bool present = !copied || existsOrIsLink(itemTarget);
            for (int i = 0; !present && i < 32; ++i) {
                ::usleep(125);
                present = existsOrIsLink(itemTarget);
                if (present)
                    qInfo().noquote() << QStringLiteral("Took a delay to verify file %1").arg(name);
            }
            // Installed means every file of it arrived whole.
            const QString difference = copied ? DifferenceFromSource(item, itemTarget) : QString();
            if (!difference.isEmpty()) {
                qWarning().noquote() << difference;
                m_lastToolProblem = difference;
                copied = false;
            }
            if (!copied) {
                // A part of it is taken away again: nothing half-installed stays behind.
                const QString problem = m_lastToolProblem;
                if (existsOrIsLink(itemTarget) && !removeItem(itemTarget, privileged) && m_authDenied)
                    return;
                m_lastToolProblem = problem;
                failedToInstall(itemTarget);
                return;
            }
            // Only a denial makes this false, and then the rest of the list is skipped.
            if (!settleAttributes(itemTarget, privileged))
                return;
        }
    }
}

// Parents are made first by recursion: with only /opt present, /opt/a/b makes /opt/a and then
// /opt/a/b. Each folder is judged on its own parent, so the user's rights and the runner may mix
// along one path.
bool InstallFiles::ensureDirExists(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    // The first folder that cannot be made keeps its reason: the ones below it fail with it.
    if (parent != path && !ensureDirExists(parent))
        return false;
    if (mayWrite(parent)) {
        if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0) {
            // mkdir's mode is reduced by the umask, so 0755 is set again explicitly.
            QFile::setPermissions(path, modeBits(true));
            return true;
        }
        const int error = errno;
        // A folder that appeared meanwhile, for example when mkdir failed with EEXIST, counts as
        // made.
        if (QFileInfo(path).isDir())
            return true;
        // Only a refusal may be lifted by administrator rights; a full or read-only disk is the
        // same for them. The user's own folders are never made with them.
        if ((error != EACCES && error != EPERM) || isInHome(path)) {
            m_lastToolProblem = QStringLiteral("%1 could not be created in %2: %3.")
                                    .arg(path, parent, QString::fromLocal8Bit(std::strerror(error)));
            qWarning().noquote() << m_lastToolProblem;
            return false;
        }
    } else if (isInHome(path)) {
        // The user's own folders are never written with administrator rights.
        m_lastToolProblem = QStringLiteral("%1 could not be created in %2: it is not writable.").arg(path, parent);
        qWarning().noquote() << m_lastToolProblem;
        return false;
    }
    // Parents already exist at this point, so -p adds nothing; chown then gives only this new
    // folder to the system owner.
    const int code = runPrivileged(kMkdir, {QStringLiteral("-m755"), QStringLiteral("-p"), QStringLiteral("--"), path});
    if (IsFatalAuthCode(code)) {
        m_authDenied = true;
        return false;
    }
    // A folder that was not made is not handed to chown: mkdir's own reason stands.
    if (!QFileInfo(path).isDir()) {
        if (m_lastToolProblem.isEmpty())
            m_lastToolProblem = QStringLiteral("%1 could not be created in %2.").arg(path, parent);
        return false;
    }
    if (IsFatalAuthCode(runPrivileged(kChown, {QStringLiteral("-h"), m_env.systemOwner, QStringLiteral("--"), path}))) {
        m_authDenied = true;
        return false;
    }
    return true;
}

// Marks the run as failed and builds the cause from the localized format, with an empty first
// argument and the target as the second, followed by the last tool problem. The cause goes to the
// list and, when an alert callback is given, to the user.
void InstallFiles::failedToInstall(const QString& target)
{
    m_fileOpErrorOccurred = true;
    qWarning().noquote() << QStringLiteral("Could not install file: %1").arg(target);
    QString cause = Text(QStringLiteral("install_error_format_string")).arg(QString(), target);
    if (!m_lastToolProblem.isEmpty())
        cause += QLatin1Char(' ') + m_lastToolProblem;
    noteFailure(cause);
    if (m_env.alert)
        m_env.alert(Text(QStringLiteral("install_error_title")), cause, Text(QStringLiteral("install_error_proceed")));
}

// -1 when the item or its version file is missing. Dots are removed and the leading digits read as
// one number: "2.1.3" gives 213, "1.10b" gives 110, and a text without a leading digit gives 0.
// Reading stops above 10^14, so value * 10 cannot leave the qint64 range.
qint64 InstallFiles::versionFromBundle(const QString& path)
{
    if (!QFileInfo::exists(path) || !QFileInfo::exists(BundleVersionFile(path)))
        return -1;
    QString digits = BundleVersionText(path);
    digits.remove(QLatin1Char('.'));
    // Read like a decimal number: leading digits count, anything else ends it.
    qint64 value = 0;
    for (QChar c : digits) {
        if (!c.isDigit() || value > 100000000000000LL)
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

// A target without a version is replaced, and a source without one never replaces a versioned
// target. Otherwise the source replaces a target of equal or lower number: 213 replaces 210 but
// not 220. A target above 999000000 is always replaced.
bool InstallFiles::isFileOkToInstallByBundleVersion(const QString& source, const QString& target)
{
    const qint64 targetVersion = versionFromBundle(target);
    if (targetVersion < 0)
        return true;
    const qint64 sourceVersion = versionFromBundle(source);
    if (sourceVersion < 0)
        return false;
    return sourceVersion >= targetVersion || targetVersion > 999000000;
}

// A missing target or an empty folder is replaced. Otherwise the source replaces the target unless
// it is older; equal times replace.
bool InstallFiles::isFileOkToInstallByModificationTime(const QString& source, const QString& target)
{
    const QFileInfo t(target);
    if (!t.exists())
        return true;
    if (t.isDir() && QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    return !(QFileInfo(source).lastModified() < t.lastModified());
}

} // namespace lumi::installer
