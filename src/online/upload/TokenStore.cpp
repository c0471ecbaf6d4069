/*
 * Keeps one sign-in token either in a file or in the user's keyring, behind the ITokenStore
 * interface. Each keyring operation builds a QtKeychain job for the store's service with the key
 * "token" and hands it to runJob, which blocks the caller in a nested event loop until the job
 * finishes or the wait runs out. The file store works on raw POSIX descriptors so it can refuse
 * links and files that other users could read, and it writes through a temporary file that is
 * renamed into place. ChooseTokenStore probes the keyring once per process and caches the answer
 * for all later calls.
 */
#include "online/upload/TokenStore.h"

#include "imaging/qt/Console.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound for each keyring job. A job still running after this wait is reported as OtherError,
// so a keyring that never answers makes Available false.
constexpr int kKeyringWaitMs = 5000;
const QString kKey = QStringLiteral("token");

// Runs a keyring job to its end (or gives up after kKeyringWaitMs); the job's error code, or
// OtherError when it did not finish.
QKeychain::Error runJob(QKeychain::Job* job)
{
    // The job is not deleted on its own, so its error can still be read after finished fires. The
    // end of this function deletes it either way.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text copy
    bool done = false;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    // The timer uses the loop as its context, so if the job finishes first and the loop is
    // destroyed, the timeout never fires.
    QTimer::singleShot(kKeyringWaitMs, &loop, &QEventLoop::quit);
    job->start();
    // When start() emits finished before returning, done is already true and the nested loop is
    // not entered.
    if (!done)
        loop.exec();
    const QKeychain::Error error = done ? job->error() : QKeychain::OtherError;
    if (done)
        delete job;
    else {
        // Drops every connection, including a caller's lambda that captured its locals by
        // reference, so a late finish after the timeout reaches no one. deleteLater then removes
        // the job on a later event-loop pass.
        job->disconnect(); // nothing waits for it any more
        job->deleteLater();
    }
    return error;
}

// Loops because write() may accept fewer bytes than asked. An EINTR is retried, and a return of 0
// counts as failure so the loop cannot spin forever.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

// --- file ----------------------------------------------------------------------------------------

FileTokenStore::FileTokenStore(const QString& path) : m_path(path) {}

QString FileTokenStore::DefaultPath()
{
    // This is empty when Qt knows no writable configuration folder. A store built on an empty path
    // reads nothing and refuses writes.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/Tesselwick/Lumivane 5/flickr-token");
}

QString FileTokenStore::Read()
{
    if (m_path.isEmpty())
        return {};
    // With O_NOFOLLOW, open fails on a symbolic link, and that reads as no token.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray bytes;
    // Accepts only a regular file owned by the effective user, with no group or other permission
    // bits and smaller than 4096 bytes. For example, mode 0640 gives 0640 & 077 = 040, so the file
    // is logged and refused, and the token is empty.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
        info.st_size < 4096) {
        char buffer[4096];
        ssize_t n;
        // Reads until end of file or an error. Bytes read before an error are kept.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
    } else {
        TW_WriteToConsole(QStringLiteral("The Flickr sign-in file is not private to this user and is not used: %1").arg(m_path));
    }
    ::close(fd);
    // Surrounding whitespace, such as a trailing newline, is dropped.
    return QString::fromUtf8(bytes).trimmed();
}

bool FileTokenStore::Write(const QString& token)
{
    if (m_path.isEmpty())
        return false;
    const QFileInfo target(m_path);
    // Creates any missing parent folders, then tightens the folder to 0700. A failed chmod is
    // ignored.
    if (!QDir().mkpath(target.absolutePath()))
        return false;
    ::chmod(QFile::encodeName(target.absolutePath()).constData(), 0700);
    // The temporary sits beside the target so that rename stays within one folder. A leftover from
    // an earlier failed write is unlinked first, because O_EXCL would refuse an existing file.
    const QByteArray temporary = QFile::encodeName(m_path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fsync runs before rename so the new contents are on disk when the name switches over.
    const bool ok = writeAll(fd, token.toUtf8()) && ::fsync(fd) == 0;
    ::close(fd);
    // rename replaces the old file in one step, so a reader sees either the old token or the new
    // one, never a partial file.
    if (!ok || ::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void FileTokenStore::Remove()
{
    // A missing file is not an error, since unlink's result is ignored.
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}

// --- keyring -------------------------------------------------------------------------------------

KeychainTokenStore::KeychainTokenStore(const QString& service) : m_service(service) {}

QString KeychainTokenStore::Read()
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(kKey);
    job->setAutoDelete(false);
    QString token;
    // This lambda is connected before runJob adds its own handler and is bound to the job as
    // context, so it copies the text out on a successful finish. After a timeout, runJob
    // disconnects it and token stays empty.
    QObject::connect(job, &QKeychain::Job::finished, job, [&token, job] {
        if (job->error() == QKeychain::NoError)
            token = job->textData();
    });
    runJob(job);
    return token;
}

bool KeychainTokenStore::Write(const QString& token)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(kKey);
    job->setTextData(token);
    return runJob(job) == QKeychain::NoError;
}

void KeychainTokenStore::Remove()
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(kKey);
    // The result is ignored, so a failed delete and a missing entry look alike to the caller.
    runJob(job);
}

bool KeychainTokenStore::Available()
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(kKey);
    const QKeychain::Error error = runJob(job);
    // EntryNotFound counts as available: the keyring answered and simply holds no token yet.
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

std::shared_ptr<ITokenStore> ChooseTokenStore()
{
    // -1 means not yet asked, 1 means the keyring answered and 0 means it did not. The probe's
    // wait of up to kKeyringWaitMs happens only on the first call.
    static int keyringAnswers = -1; // asked once per process
    if (keyringAnswers < 0)
        keyringAnswers = KeychainTokenStore().Available() ? 1 : 0;
    if (keyringAnswers == 1)
        return std::make_shared<KeychainTokenStore>();
    // Falls back to the file. DefaultPath may be empty, which leaves a store that never holds a
    // token.
    return std::make_shared<FileTokenStore>(FileTokenStore::DefaultPath());
}
