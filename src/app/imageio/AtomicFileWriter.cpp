/*
 * Writes a file by replacing it in one step. Open creates a hidden temporary file next to the
 * target, and the caller writes through Descriptor or TemporaryPath. Commit then syncs that file,
 * gives it the target's permissions and renames it over the target. The destructor closes a
 * descriptor that is still open and deletes any temporary file that was not committed, so every
 * early return leaves the target untouched.
 */
#include "app/imageio/AtomicFileWriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace imageio {

namespace {

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The process's umask without changing it (umask(2) would, for every thread at once).
mode_t CurrentUmask()
{
    // Reads the Umask line of /proc/self/status as octal; without that file or line, 022 is
    // assumed.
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
    // Both the sync and the close must succeed; the descriptor is closed even when the sync fails.
    return close(fd) == 0 && synced;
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

bool AtomicFileWriter::Open(QString* error)
{
    const QFileInfo info(m_target);
    // For the target /a/photo.tif the pattern is /a/.photo.XXXXXX.tif; mkostemps replaces the six
    // X before the 4-byte suffix, so the extension stays last.
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral(".XXXXXX") + suffix);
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

bool AtomicFileWriter::CloseTemporary(QString* error)
{
    if (m_fd < 0)
        return true;
    const bool synced = fsync(m_fd) == 0;
    // Each errno is saved right after its call, since close may overwrite it; when the sync fails,
    // its error is the one reported.
    const int syncErrno = errno;
    const bool closed = close(m_fd) == 0;
    const int closeErrno = errno;
    // Cleared even on failure, so the destructor never closes the descriptor a second time.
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
    const QByteArray temp = QFile::encodeName(m_tempPath);
    const QByteArray target = QFile::encodeName(m_target);

    // An existing target keeps its permission bits; a new one gets 0666 less the umask, e.g. 0644
    // for umask 022.
    struct stat existing {};
    const mode_t mode = stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                  : (0666 & ~CurrentUmask());
    // Later steps may have rewritten the temporary file by name: sync what is there now.
    if (chmod(temp.constData(), mode) != 0 || !SyncPath(temp, O_RDONLY)) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    // The temporary file lives in the target's folder, so the rename replaces the target in one
    // step; if any step fails, the destructor removes the temporary file.
    if (std::rename(temp.constData(), target.constData()) != 0) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    m_committed = true;
    SyncPath(QFile::encodeName(QFileInfo(m_target).absolutePath()), O_RDONLY | O_DIRECTORY); // best effort
    return true;
}

} // namespace imageio
