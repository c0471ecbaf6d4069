#include "imageio/AtomicFileWriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace imageio {

namespace {

std::atomic<bool> gUnnamedAllowed{true};

// The file a rename is about to replace, held open so that the rename only drops its name: the
// kernel frees a replaced file's blocks when its last reference goes, which for a large image
// takes as long as a good part of its render. The reference is dropped afterwards on a thread
// of its own (or here, without one), so a batch renders on meanwhile. Only regular files are
// held; nothing that could block on opening (no FIFO, no link followed).
class ReplacedFile
{
public:
    explicit ReplacedFile(const QByteArray& path)
    {
        m_fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (m_fd >= 0 && (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~ReplacedFile()
    {
        if (m_fd < 0)
            return;
        const int fd = m_fd;
        // A detached thread of its own: closing the last descriptor of a large replaced file frees
        // its blocks, which may take long after this object is gone; nobody waits for it.
        try {
            std::thread([fd] { close(fd); }).detach();
        } catch (const std::system_error&) {
            close(fd);
        }
    }
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

private:
    int m_fd = -1;
};

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The process's umask without changing it (umask(2) would, for every thread at once).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

bool SyncPath(const QByteArray& path, int flags)
{
    const int fd = open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

// The hidden name pattern of our temporary files, with the target's base name and suffix.
QString HiddenPattern(const QFileInfo& target)
{
    const QString suffix = target.suffix().isEmpty() ? QString() : QStringLiteral(".") + target.suffix();
    return target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() + QStringLiteral(".XXXXXX") + suffix;
}

// Six characters that mkstemp draws from.
const QRegularExpression& HiddenNameExpression()
{
    static const QRegularExpression expression(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}(\\.[^.]+)?$"));
    return expression;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString& targetPath) : m_target(targetPath) {}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_fd >= 0)
        close(m_fd);
    if (!m_committed && !m_tempPath.isEmpty())
        unlink(QFile::encodeName(m_tempPath).constData());
}

void AtomicFileWriter::SetUnnamedTemporariesAllowed(bool allowed)
{
    gUnnamedAllowed.store(allowed);
}

bool AtomicFileWriter::FolderRefusesFiles(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat existing {};
    return stat(path.constData(), &existing) == 0 && S_ISDIR(existing.st_mode) &&
           (faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0 || (existing.st_mode & 0222) == 0);
}

bool AtomicFileWriter::Open(QString* error)
{
    const QByteArray target = QFile::encodeName(m_target);
    const QFileInfo info(m_target);
    struct stat existing {};
    if ((stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
         (faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 || (existing.st_mode & 0222) == 0)) ||
        FolderRefusesFiles(info.absolutePath())) {
        if (error)
            *error = ErrnoText(EACCES);
        return false;
    }

    if (gUnnamedAllowed.load()) {
        const int fd = open(QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_unnamed = true;
            // Files named by an earlier process may be left over from a kill.
            RemoveStaleTemporaries();
            return true;
        }
        // EOPNOTSUPP, EISDIR or EINVAL: a file system or kernel without unnamed files.
    }
    RemoveStaleTemporaries();
    return OpenNamed(error);
}

bool AtomicFileWriter::OpenNamed(QString* error)
{
    const QFileInfo info(m_target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QByteArray pattern = QFile::encodeName(HiddenPattern(info));
    const int fd = mkostemps(pattern.data(), int(QFile::encodeName(suffix).size()), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    m_fd = fd;
    m_tempPath = QFile::decodeName(pattern);
    return true;
}

void AtomicFileWriter::RemoveStaleTemporaries() const
{
    // Once per folder and process: a batch writes many files into one folder.
    static QMutex mutex;
    static QSet<QString> cleaned;
    const QString folder = QFileInfo(m_target).absolutePath();
    {
        QMutexLocker lock(&mutex);
        if (cleaned.contains(folder))
            return;
        cleaned.insert(folder);
    }
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    const time_t now = std::time(nullptr);
    for (const QString& name : names) {
        if (!HiddenNameExpression().match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat s {};
        if (lstat(path.constData(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != geteuid())
            continue;
        if (now - s.st_mtime >= kStaleSeconds)
            unlink(path.constData());
    }
}

QString AtomicFileWriter::NamedTemporaryPath(QString* error)
{
    if (!m_unnamed)
        return m_tempPath;
    // linkat through /proc links the open file itself; AT_EMPTY_PATH would need a capability.
    const QByteArray source = QByteArray("/proc/self/fd/") + QByteArray::number(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray pattern = QFile::encodeName(HiddenPattern(QFileInfo(m_target)));
        // mkstemps would create the file; only a fresh name is wanted here.
        const QByteArray suffix = QFile::encodeName(QFileInfo(m_target).suffix());
        const int suffixLength = suffix.isEmpty() ? 0 : int(suffix.size()) + 1;
        const int fd = mkostemps(pattern.data(), suffixLength, O_CLOEXEC);
        if (fd < 0)
            break;
        close(fd);
        unlink(pattern.constData());
        if (linkat(AT_FDCWD, source.constData(), AT_FDCWD, pattern.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = QFile::decodeName(pattern);
            m_unnamed = false;
            return m_tempPath;
        }
        if (errno != EEXIST)
            break;
    }
    if (error)
        *error = ErrnoText(errno);
    return QString();
}

void AtomicFileWriter::StartWriteback() const
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (m_fd >= 0)
        (void)sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool AtomicFileWriter::CloseTemporary(QString* error)
{
    if (m_fd < 0)
        return true;
    const bool synced = fsync(m_fd) == 0;
    const int syncErrno = errno;
    if (m_unnamed) {
        if (!synced && error)
            *error = ErrnoText(syncErrno);
        return synced;
    }
    const bool closed = close(m_fd) == 0;
    const int closeErrno = errno;
    m_fd = -1;
    if (!synced || !closed) {
        if (error)
            *error = ErrnoText(synced ? closeErrno : syncErrno);
        return false;
    }
    return true;
}

bool AtomicFileWriter::Commit(QString* error)
{
    if (!CloseTemporary(error))
        return false;
    const QByteArray target = QFile::encodeName(m_target);

    struct stat existing {};
    const mode_t mode = stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                  : (0666 & ~CurrentUmask());
    if (m_unnamed) {
        if (fchmod(m_fd, mode) != 0 || fsync(m_fd) != 0) {
            if (error)
                *error = ErrnoText(errno);
            return false;
        }
        if (NamedTemporaryPath(error).isEmpty())
            return false;
    } else {
        // Later steps may have rewritten the temporary file by name: sync what is there now.
        const QByteArray temp = QFile::encodeName(m_tempPath);
        if (chmod(temp.constData(), mode) != 0 || !SyncPath(temp, O_RDONLY)) {
            if (error)
                *error = ErrnoText(errno);
            return false;
        }
    }
    const ReplacedFile replaced(target);
    if (std::rename(QFile::encodeName(m_tempPath).constData(), target.constData()) != 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    m_committed = true;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    SyncPath(QFile::encodeName(QFileInfo(m_target).absolutePath()), O_RDONLY | O_DIRECTORY); // best effort
    return true;
}

} // namespace imageio
