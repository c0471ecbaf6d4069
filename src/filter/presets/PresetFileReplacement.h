#pragma once
// Replacing a preset file without ever losing it: the file at the target path is set aside
// (renamed to a hidden name in the same folder, which is not a ".f1s" name and so never taken
// for a preset), the successor is written, and only then is the old file deleted. When the
// successor cannot be written the old file goes back to its place.
//
// Setting a file aside needs exactly what deleting it needs (write access to its folder, no
// immutable flag, the sticky-folder rules), so a file that cannot be set aside could not have
// been deleted either: callers report that with the "could not be deleted" message.
//
//     PresetFileReplacement replacement(path);
//     if (!replacement.SetAside()) { ...tell the user...; return; }
//     if (!writer.WriteSettingsToFile(path, map, filter)) { replacement.Rollback(); ...; return; }
//     replacement.Commit();
//
// A replacement that is neither committed nor rolled back is rolled back by the destructor.
// A directory at the path is never set aside (a preset never replaces a folder).
//
// Thread rule: one replacement belongs to one thread; GUI thread in the preset store.

#include <QString>

class PresetFileReplacement
{
public:
    explicit PresetFileReplacement(const QString& path);
    ~PresetFileReplacement();

    PresetFileReplacement(const PresetFileReplacement&) = delete;
    PresetFileReplacement& operator=(const PresetFileReplacement&) = delete;

    // True when nothing is at the path or the file there was set aside; false when a file (or
    // a folder) is there and cannot be moved.
    bool SetAside();
    // The successor is in place: deletes the old file. False when it could not be deleted (it
    // then stays under its hidden name).
    bool Commit();
    // The successor failed: puts the old file back. False when that failed (the old file then
    // stays under its hidden name, never deleted).
    bool Rollback();

    const QString& Path() const { return m_path; }
    // The hidden name of the old file while it is set aside; empty otherwise.
    const QString& AsidePath() const { return m_aside; }

private:
    QString m_path;
    QString m_aside;
};
