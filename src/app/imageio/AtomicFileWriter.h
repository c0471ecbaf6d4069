#pragma once
// Writes a file through a temporary file in the target's folder that replaces the target only
// after everything was written, synced and closed without error. Until Commit succeeds the
// target is untouched; an uncommitted temporary file is removed when the writer goes away.

#include <QString>

namespace imageio {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& targetPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file (hidden, same folder, same extension so that format detection by
    // name still works). False with a reason when the folder cannot take it.
    bool Open(QString* error);
    int Descriptor() const { return m_fd; }
    const QString& TemporaryPath() const { return m_tempPath; }

    // Syncs and closes the descriptor (the temporary file stays); later steps may reopen the
    // temporary file by its path before Commit.
    bool CloseTemporary(QString* error);

    // Gives the temporary file the target's permissions (or the default ones for a new file),
    // syncs it and renames it over the target.
    bool Commit(QString* error);

private:
    QString m_target;
    QString m_tempPath;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace imageio
