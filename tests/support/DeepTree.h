#pragma once
// A tree of folders deeper than the longest path the system takes, made and removed through
// folder descriptors (a path that long cannot be used for either).

#include <QByteArray>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace deeptree {

// Makes the folders, each inside the one before, below the folder root, and writes content into
// a file named leaf in the last. Answers the leaf's whole path; empty when anything failed.
inline QByteArray Make(const QByteArray& root, const QList<QByteArray>& folders, const QByteArray& leaf,
                       const QByteArray& content)
{
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QByteArray path = root;
    for (const QByteArray& name : folders) {
        if (fd < 0)
            return {};
        const bool made = ::mkdirat(fd, name.constData(), 0700) == 0 || errno == EEXIST;
        const int next = made ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        path += '/' + name;
    }
    if (fd < 0)
        return {};
    const int file = ::openat(fd, leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::close(fd);
    if (file < 0)
        return {};
    const bool written = ::write(file, content.constData(), size_t(content.size())) == content.size();
    ::close(file);
    return written ? path + '/' + leaf : QByteArray();
}

// depth folder names of length bytes each, told apart by their number.
inline QList<QByteArray> Names(int depth, int length)
{
    QList<QByteArray> names;
    for (int level = 0; level < depth; ++level)
        names.append(QByteArray::number(level).rightJustified(2, '0').leftJustified(length, 'x'));
    return names;
}

// Removes the entry name of the folder at, and everything below it, however deep.
inline void Remove(int at, const QByteArray& name)
{
    const int fd = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(at, name.constData(), 0);
        return;
    }
    QList<QByteArray> entries;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                entries.append(child);
        }
        ::closedir(dir);
    }
    for (const QByteArray& child : entries)
        Remove(fd, child);
    ::close(fd);
    ::unlinkat(at, name.constData(), AT_REMOVEDIR);
}

} // namespace deeptree
