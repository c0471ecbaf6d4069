#pragma once
// Writes a file through a temporary file in the target's folder that replaces the target only
// after everything was written, synced and closed without error. Until Commit succeeds the
// target is untouched; an uncommitted temporary file is removed when the writer goes away.
//
// Where the file system allows, the temporary file has no name (O_TMPFILE) until Commit links
// it into the folder and renames it over the target, so a process killed while writing leaves
// nothing behind. Elsewhere it is a hidden file ".<base>.XXXXXX.<suffix>"; before the first
// write into a folder, such files of ours older than a day (left by a killed process) are
// removed from it.
//
// A target that exists and that the user may not write (no write permission for this process,
// or no write permission bit at all, which protects the file from its owner too) is refused: a
// rename would replace it all the same. A folder is refused by the same rule (FolderRefusesFiles):
// a read-only folder stays so also for a process that could write it regardless.

#include <QString>

namespace imageio {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& targetPath);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Refuses a write-protected target and creates the temporary file. False with a reason when
    // the target is protected or the folder cannot take the temporary file.
    bool Open(QString* error);
    int Descriptor() const { return m_fd; }
    // Whether the temporary file has no name yet.
    bool Unnamed() const { return m_unnamed; }

    // Gives the temporary file its hidden name (if it has none yet) and returns its path, for
    // later steps that reopen the file by its path; empty with a reason on failure.
    QString NamedTemporaryPath(QString* error);

    // Asks the kernel to start writing what was written so far to the disk, without waiting for
    // it: the sync of CloseTemporary and Commit then has less left to wait for. Never fails (a
    // write error shows in the sync).
    void StartWriteback() const;

    // Syncs the temporary file and, when it has a name, closes the descriptor (the file stays);
    // later steps may then reopen it by its path before Commit. An unnamed file stays open.
    bool CloseTemporary(QString* error);

    // Gives the temporary file the target's permissions (or the default ones for a new file),
    // syncs it and renames it over the target.
    bool Commit(QString* error);

    // Whether folder exists but takes no new files: this process may not write into it, or it
    // has no write permission bit at all.
    static bool FolderRefusesFiles(const QString& folder);

    // Tests: whether unnamed temporary files are tried at all (true by default).
    static void SetUnnamedTemporariesAllowed(bool allowed);
    // The age from which a hidden temporary file of ours counts as left over, in seconds.
    static constexpr long kStaleSeconds = 24 * 60 * 60;

private:
    bool OpenNamed(QString* error);
    void RemoveStaleTemporaries() const;

    QString m_target;
    QString m_tempPath;
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_committed = false;
};

} // namespace imageio
