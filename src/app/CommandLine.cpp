#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool IsChannelName(const QString& name)
{
    if (name.isEmpty() || name.size() > 10)
        return false;
    for (QChar c : name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

namespace CommandLine {

namespace {

const QString kHandOverFileName = QStringLiteral("com.apple.Aperture/tesselwick_aperture.filelist");

QDateTime Now(const Environment& environment)
{
    return environment.now ? environment.now() : QDateTime::currentDateTime();
}

std::optional<QString> Variable(const Environment& environment, const char* name)
{
    if (environment.variable)
        return environment.variable(name);
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return QString::fromLocal8Bit(value);
}

unsigned int UserId(const Environment& environment)
{
    return environment.userId ? environment.userId() : static_cast<unsigned int>(::getuid());
}

// The creation time as the toolkit reports it; file systems without birth times give the time
// of the last change of the file's metadata instead.
QDateTime CreationTime(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.metadataChangeTime();
}

// Opens the hand-over file for reading when it may be trusted: a regular file reached without
// following a link, owned by userId and writable by its owner alone. The checks are made on
// the opened file, so that it cannot be swapped between the check and the read. -1 otherwise.
int OpenTrustedFile(const QString& path, unsigned int userId)
{
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != userId || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The order of a file manager's name column: letter case aside, and runs of digits by their
// value, so that "p9.jpg" comes before "p10.jpg" and "P2.jpg" before "p3.jpg". Names that
// differ only there (letter case, leading zeros) keep a fixed order by their plain text.
bool ComesBeforeByName(const QString& a, const QString& b)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Compare the values without leading zeros: the longer number is the larger one.
            qsizetype startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == QLatin1Char('0'))
                ++startA;
            while (startB + 1 < endB && b[startB] == QLatin1Char('0'))
                ++startB;
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB;
            const int order = QStringView(a).mid(startA, endA - startA).compare(QStringView(b).mid(startB, endB - startB));
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const char16_t foldedA = a[i].toCaseFolded().unicode();
        const char16_t foldedB = b[j].toCaseFolded().unicode();
        if (foldedA != foldedB)
            return foldedA < foldedB;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;
}

enum class PathKind { Missing, Regular, Folder, Other };

// What path names, links followed. stat never opens the file, so a FIFO cannot hold it up.
PathKind KindOfPath(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return PathKind::Missing;
    if (S_ISREG(st.st_mode))
        return PathKind::Regular;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

// A file name's bytes for a console line: valid UTF-8 as it stands, a backslash doubled, every
// other byte (of a broken sequence, or a control character) as \xHH.
QString EscapedName(const QByteArray& bytes)
{
    QString out;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = lead < 0x80           ? 1
                                 : (lead >> 5) == 0x6  ? 2
                                 : (lead >> 4) == 0xE  ? 3
                                 : (lead >> 3) == 0x1E ? 4
                                                       : 0;
        const QByteArrayView piece = length > 0 && i + length <= bytes.size() ? QByteArrayView(bytes).sliced(i, length)
                                                                                : QByteArrayView();
        if (piece.isEmpty() || !piece.isValidUtf8() || lead < 0x20 || lead == 0x7F) {
            out += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
            continue;
        }
        out += lead == '\\' ? QStringLiteral("\\\\") : QString::fromUtf8(piece);
        i += length;
    }
    return out;
}

QString UndecodableReason(const QString& shown)
{
    return QStringLiteral("'%1' cannot be read: its name is not valid UTF-8.").arg(shown);
}

QString NotRegularReason(const QString& path)
{
    return QStringLiteral("'%1' is not a regular file (a pipe, socket or device); it is not read.").arg(path);
}

QString CannotBeReadReason(const QByteArray& path, int error)
{
    return QStringLiteral("'%1' cannot be read: %2.").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
}

// A folder by its device and inode: the same folder reached through a link is the same.
using FolderId = std::pair<quint64, quint64>;

struct FolderEntry {
    QByteArray name;
    QString sortName; // the name decoded, bytes that are not UTF-8 as U+FFFD
};

// The folder's entries without the hidden ones ("." and ".." among them), in name order.
// Listed by their bytes: the toolkit's listing passes over names that are not UTF-8. folder is
// an open descriptor of the folder, which stays open.
std::optional<QList<FolderEntry>> ListFolder(int folder)
{
    const int listed = ::dup(folder);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        const int error = errno;
        if (listed >= 0)
            ::close(listed);
        errno = error;
        return std::nullopt;
    }
    // The copy shares its position with the original: read from the start.
    ::rewinddir(dir);
    QList<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith('.'))
            entries.append({name, QString::fromUtf8(name)});
    }
    ::closedir(dir);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FolderEntry& a, const FolderEntry& b) { return ComesBeforeByName(a.sortName, b.sortName); });
    return entries;
}

bool LooksLikeImage(const QByteArray& name, const QStringList& suffixes)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 && suffixes.contains(QString::fromUtf8(name.mid(dot + 1)).toLower());
}

// Why the file path, whose name looks like an image, cannot be read (exists and error tell how
// the stat of what it leads to went, target holds its answer); nothing when it can be read.
QString UnreadableImageReason(const QByteArray& path, bool exists, int error, const struct stat& target)
{
    if (!QByteArrayView(path).isValidUtf8())
        return UndecodableReason(EscapedName(path));
    if (!exists)
        return CannotBeReadReason(path, error);
    if (!S_ISREG(target.st_mode))
        return NotRegularReason(QFile::decodeName(path));
    if (path.size() >= PATH_MAX) // the images are opened by their paths
        return CannotBeReadReason(path, ENAMETOOLONG);
    return {};
}

// Searches the folder name (opened relative to the descriptor at; folder is its whole path's
// bytes, for the lines) and, depth first, its sub-folders when the search enters them. With
// list, appends the images and adds a line to leftOut (when given) for each entry that looks
// like an image but cannot be read, and for each folder that cannot be listed. Without list it
// only looks: the answer says whether anything below looks like an image (a folder whose name is
// not UTF-8 is searched so: its photographs cannot be named, so the folder is named when it
// holds any). Each folder is opened through its parent's descriptor, so that a tree deeper than
// the longest path the system takes is still searched: a photograph below it is named, as it
// cannot be opened by its path.
bool SearchFolder(int at, const QByteArray& name, const QByteArray& folder, const FolderSearch& search,
                  QSet<FolderId>& searched, QStringList* list, QStringList* leftOut)
{
    struct stat st {};
    if (::fstatat(at, name.constData(), &st, 0) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const FolderId id{quint64(st.st_dev), quint64(st.st_ino)};
    if (searched.contains(id))
        return false;
    searched.insert(id);

    const int fd = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::optional<QList<FolderEntry>> entries = fd < 0 ? std::nullopt : ListFolder(fd);
    const int listError = errno;
    if (!entries) {
        if (fd >= 0)
            ::close(fd);
        if (list && leftOut)
            leftOut->append(CannotBeReadReason(folder, listError));
        return false;
    }
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    bool found = false;
    QList<QByteArray> folders;
    for (const FolderEntry& entry : *entries) {
        const QByteArray path = prefix + entry.name;
        struct stat target {};
        // What a link leads to counts; the entry is named by its own path.
        const bool exists = ::fstatat(fd, entry.name.constData(), &target, 0) == 0;
        const int error = errno;
        if (exists && S_ISDIR(target.st_mode)) {
            if (search.subFolders)
                folders.append(entry.name);
            continue;
        }
        if (!LooksLikeImage(entry.name, search.suffixes))
            continue;
        found = true;
        if (!list)
            continue;
        const QString reason = UnreadableImageReason(path, exists, error, target);
        if (reason.isEmpty())
            list->append(QFile::decodeName(path));
        else if (leftOut)
            leftOut->append(reason);
    }
    for (const QByteArray& entry : folders) {
        const QByteArray path = prefix + entry;
        if (!list || QByteArrayView(entry).isValidUtf8()) {
            found = SearchFolder(fd, entry, path, search, searched, list, leftOut) || found;
            continue;
        }
        // Looked through on a copy of the searched set: a link with a sound name to the same
        // folder still finds its photographs.
        QSet<FolderId> looked = searched;
        if (SearchFolder(fd, entry, path, search, looked, nullptr, nullptr)) {
            found = true;
            if (leftOut)
                leftOut->append(UndecodableReason(EscapedName(path)));
        }
    }
    ::close(fd);
    return found;
}

bool Unusable(Commands& commands, const QString& argument, const QString& reason)
{
    commands.unusableArgument = argument;
    commands.unusableReason = reason;
    return false;
}

// An image argument that names something other than a regular file ends the examination.
bool NotAFile(Commands& commands, const QString& argument, const QString& path, PathKind kind)
{
    return Unusable(commands, argument,
                    kind == PathKind::Folder ? QStringLiteral("'%1' is a folder, not an image file.").arg(path)
                                             : NotRegularReason(path));
}

// A path argument whose bytes are not valid UTF-8 cannot be used: the text made of it holds
// U+FFFD for the bytes that could not be decoded, and names another file or none. Ends the
// examination, showing the bytes escaped (or the text, when the bytes are not known).
bool UndecodableName(Commands& commands, const Environment& environment, qsizetype index, const QString& argument,
                     qsizetype prefixLength)
{
    const bool known = index < environment.rawArguments.size() &&
                       QString::fromLocal8Bit(environment.rawArguments[index]) == argument;
    const bool undecodable = known ? !environment.rawArguments[index].isValidUtf8()
                                   : argument.contains(QChar::ReplacementCharacter);
    if (!undecodable)
        return false;
    const QString shown = known ? EscapedName(environment.rawArguments[index].mid(prefixLength)) : argument.mid(prefixLength);
    Unusable(commands, argument, UndecodableReason(shown));
    return true;
}

} // namespace

QStringList DefaultAllowedExtensions()
{
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff")};
}

QString HandOverFilePath(const Environment& environment)
{
    const std::optional<QString> tmp = Variable(environment, "TMPDIR");
    const QString folder = tmp && !tmp->isEmpty() ? *tmp : QDir::tempPath();
    return QDir(folder).filePath(kHandOverFileName);
}

std::optional<QStringList> ReadHandOverFileList(const Environment& environment)
{
    const QString path = HandOverFilePath(environment);
    const QDateTime created = CreationTime(path);
    if (!created.isValid())
        return std::nullopt;
    // Whole seconds in either direction: a clock set back must not make an old list fresh
    // forever, and a list written "in the future" by a little clock skew still counts.
    const qint64 seconds = std::llabs(created.msecsTo(Now(environment))) / 1000;
    if (seconds > 9)
        return std::nullopt;

    const int fd = OpenTrustedFile(path, UserId(environment));
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decode(QStringDecoder::System);
    const QString text = decode(bytes);

    // One path a line; empty lines count too, the line end after the last line does not.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

void AddImagesInFolder(QStringList& list, const QString& folder, QStringList* leftOut, const FolderSearch& search)
{
    if (folder.isEmpty())
        return;
    QSet<FolderId> searched;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    SearchFolder(AT_FDCWD, path, path, search, searched, &list, leftOut);
}

void AddImageFile(QStringList& list, const QByteArray& path, QStringList* leftOut, const FolderSearch& search)
{
    if (path.isEmpty())
        return;
    struct stat target {};
    const bool exists = ::stat(path.constData(), &target) == 0;
    const int error = errno;
    if (exists && S_ISDIR(target.st_mode)) {
        // A folder whose name is not UTF-8 cannot be searched by its text: named when it holds
        // anything that looks like an image, as such a sub-folder is.
        QSet<FolderId> looked;
        if (leftOut && !QByteArrayView(path).isValidUtf8() &&
            SearchFolder(AT_FDCWD, path, path, search, looked, nullptr, nullptr))
            leftOut->append(UndecodableReason(EscapedName(path)));
        return;
    }
    if (!LooksLikeImage(path.mid(path.lastIndexOf('/') + 1), search.suffixes))
        return;
    const QString reason = UnreadableImageReason(path, exists, error, target);
    if (reason.isEmpty())
        list.append(QFile::decodeName(path));
    else if (leftOut)
        leftOut->append(reason);
}

std::optional<PresetReference> PresetReference::Parse(const QString& text)
{
    QString reference = text;
    reference.remove(QLatin1Char('"'));
    const QStringList parts = reference.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    PresetReference result;
    result.kind = parts[0];
    result.category = parts[1];
    result.name = parts[2];
    result.factory = result.kind.compare(QStringLiteral("factory"), Qt::CaseInsensitive) == 0;
    return result;
}

bool Parse(const QStringList& arguments, const QStringList& allowedExtensions, const Environment& environment,
           Commands& commands)
{
    if (arguments.size() == 1) {
        if (std::optional<QStringList> handedOver = ReadHandOverFileList(environment))
            commands.files.append(*handedOver);
        return true;
    }

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1String("-f:"))) {
            if (UndecodableName(commands, environment, i, argument, 3))
                return false;
            const QString path = argument.mid(3);
            const PathKind kind = KindOfPath(path);
            if (kind == PathKind::Folder || kind == PathKind::Other)
                return NotAFile(commands, argument, path, kind);
            commands.files.append(path);
        } else if (argument.startsWith(QLatin1String("-s:"))) {
            commands.presets.append(argument.mid(3));
        } else if (argument.startsWith(QLatin1String("-no-ui"))) {
            commands.userInterface = false;
        } else if (argument.startsWith(QLatin1String("-server:"))) {
            commands.serverName = argument.mid(8);
            if (commands.serverName.isEmpty())
                return Unusable(commands, argument, QStringLiteral("\"-server:\" needs the name of the plug-in's channel."));
            // The name becomes part of shared file and semaphore names: digits only.
            if (!IsChannelName(commands.serverName))
                return Unusable(commands, argument,
                                QStringLiteral("\"-server:\" takes the plug-in's channel name of 1 to 10 decimal digits."));
            commands.userInterface = false;
            commands.serverMode = true;
        } else if (argument.startsWith(QLatin1String("-clientpid:"))) {
            bool ok = false;
            commands.clientPid = argument.mid(11).toInt(&ok, 10);
            if (!ok)
                return Unusable(commands, argument, QStringLiteral("\"-clientpid:\" needs a decimal process id."));
            commands.userInterface = false;
            commands.serverMode = true;
        } else {
            if (UndecodableName(commands, environment, i, argument, 0))
                return false;
            const QFileInfo path(argument);
            const PathKind kind = KindOfPath(argument);
            if (kind == PathKind::Missing)
                return Unusable(commands, argument, QStringLiteral("'%1' does not exist.").arg(argument));
            const bool imageName = allowedExtensions.contains(path.suffix().toLower());
            if (kind == PathKind::Folder && !imageName) {
                AddImagesInFolder(commands.files, argument, &commands.leftOut);
            } else if (kind != PathKind::Regular) {
                return NotAFile(commands, argument, argument, kind);
            } else if (imageName) {
                commands.files.append(argument);
            } else {
                commands.rejectedNames += path.fileName() + QLatin1Char('\n');
            }
        }
    }

    if (commands.presets.size() >= 2 && commands.presets.size() != commands.files.size()) {
        return Unusable(commands, QString(),
                        QStringLiteral("several \"-s:\" presets need one image each (presets: %1, images: %2).")
                            .arg(commands.presets.size())
                            .arg(commands.files.size()));
    }
    if (commands.rejectedNames.isEmpty())
        return true;
    return !commands.files.isEmpty();
}

} // namespace CommandLine
