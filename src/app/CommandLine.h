#pragma once
// The application's command line, the hand-over file list of the Aperture plug-in and the folder
// search for images. StandaloneHostApplication::parseCommands applies these to its members; they
// are free of the application object so that every case can be driven from a table.
//
// Arguments (the program name is dropped; each switch is a case-sensitive prefix of the whole
// argument, tested in this order):
//   "-f:<path>"            the path is appended to the file list as it is (its type is not checked);
//                          a path that exists but is a folder, pipe, socket or device is unusable
//   "-s:<reference>"       appended to the preset list ("kind|category|name", see PresetReference)
//   "-no-ui…"              no user interface (anything after the six characters is ignored)
//   "-server:<name>"       plug-in server mode on channel <name>: 1 to 10 decimal digits (it
//                          becomes part of shared file and semaphore names); anything else is unusable
//   "-clientpid:<number>"  plug-in server mode for that process; a non-decimal number is unusable
//   anything else          a path that must exist: a JPEG or TIFF file ("jpg", "jpeg", "tif",
//                          "tiff", compared with the lower-cased suffix) is appended; another
//                          regular file is rejected by name; a folder adds its JPEG files and
//                          those of its sub-folders (AddImagesInFolder); what it holds that
//                          looks like an image but cannot be read is named in leftOut and the
//                          rest is taken. A pipe, socket or device,
//                          and a folder named as an image ("x.jpg"), are unusable: only regular
//                          files are read (links are followed to what they name).
// A path (plain or after "-f:") whose bytes are not valid UTF-8 is unusable: the text made of it
// names another file or none; the reason shows its bytes escaped (\xFF).
// The first unusable argument ends the examination (what was gathered so far stays). Two or more
// presets are accepted only when their number equals the number of files.
//
// With the program name alone the file list comes from the hand-over file
// "com.apple.Aperture/tesselwick_aperture.filelist" in $TMPDIR (the system's temporary folder when
// TMPDIR is not set), one path a line, empty lines included. The file counts only when it was
// created at most 9 whole seconds before or after now, and is trusted only when it is a regular
// file (not a link) owned by this user and writable by nobody else: in a shared temporary folder
// anyone could otherwise hand the application a list of files to render over.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace CommandLine {

// What the parser reads of its surroundings; empty members take the real ones.
struct Environment {
    std::function<QDateTime()> now;                           // QDateTime::currentDateTime
    std::function<std::optional<QString>(const char*)> variable; // the process environment
    std::function<unsigned int()> userId;                     // getuid
    // The arguments' bytes as the process got them, program name first; empty: not known (a
    // path is then taken as undecodable when its text holds U+FFFD).
    QList<QByteArray> rawArguments;
};

// Everything a command line says about the run.
struct Commands {
    QStringList files;          // image paths, in order
    QStringList presets;        // texts of the "-s:" arguments
    bool userInterface = true;  // cleared by "-no-ui", a usable "-server:" or "-clientpid:"
    bool serverMode = false;
    QString serverName;
    int clientPid = 0;
    QString rejectedNames;      // each rejected file's name followed by "\n"
    QStringList leftOut;        // console lines naming what searched folders hold that looks like an
                                // image but cannot be read, and why (see AddImagesInFolder)
    QString unusableArgument;   // the argument that made the command line unusable
    QString unusableReason;     // why, as a console line
};

// The image suffixes the command line and open-file requests accept.
QStringList DefaultAllowedExtensions();

// Fills commands from the arguments (program name first) and answers whether the start may go
// on: false for an unusable command line, for a preset count that does not fit, and when files
// were rejected and none was accepted. The caller shows the rejected names and the lines of what
// searched folders left out.
bool Parse(const QStringList& arguments, const QStringList& allowedExtensions, const Environment& environment,
           Commands& commands);

// The hand-over file's path: $TMPDIR (or the temporary folder) joined with its relative name.
QString HandOverFilePath(const Environment& environment);
// The lines of the hand-over file when it is fresh and trusted (see above); nothing otherwise.
std::optional<QStringList> ReadHandOverFileList(const Environment& environment);

// What a folder search takes: the suffixes of image names (compared with the lower-cased
// suffix), and whether it enters sub-folders.
struct FolderSearch {
    QStringList suffixes = {QStringLiteral("jpg"), QStringLiteral("jpeg")};
    bool subFolders = true;
};

// Appends the absolute paths of the regular files named "*.jpg" or "*.jpeg" (any letter case,
// hidden files left out; search may name other suffixes) of folder, then, depth first, those of
// its sub-folders (unless search leaves them out). Files and
// sub-folders come in the order of a file manager's name column: letter case aside, numbers by
// value ("p9" before "p10"). Linked folders are followed, but a folder already searched (by
// its device and inode, however it was reached) is not searched again, so a cycle of links ends. Nothing for a folder that
// does not exist. Folders are listed by the bytes of their names. Left out, each with a console
// line in leftOut (when given) naming it by its own path (a link's, not its target's) and why:
// an entry with such a name that is no regular file (a FIFO, socket or device, a link to one, or
// a link that leads nowhere), one whose name is not UTF-8 (its bytes shown escaped: the text of
// the name would name another file or none), a sub-folder whose name is not UTF-8 when anything
// below it has such a name, a folder that cannot be listed, and a photograph whose path is
// longer than the system takes (sub-folders are opened one below the other, so a tree deeper than
// that is searched all the same).
void AddImagesInFolder(QStringList& list, const QString& folder, QStringList* leftOut = nullptr,
                       const FolderSearch& search = {});

// A file given by the bytes of its path (a dropped one): appended to list when its name has one of
// search's suffixes and it can be read; when it has such a name but cannot be read, named in
// leftOut as an entry of a searched folder would be. A folder is not searched (but one whose name
// is not UTF-8 is named in leftOut when it holds such a file); nothing for another name.
void AddImageFile(QStringList& list, const QByteArray& path, QStringList* leftOut = nullptr,
                  const FolderSearch& search = {});

// One "-s:" reference taken apart: double quotes removed, split at "|" with empty parts kept.
struct PresetReference {
    bool factory = false; // kind "factory" in any letter case
    QString kind;
    QString category;
    QString name;
    // Nothing unless the text gives exactly three parts.
    static std::optional<PresetReference> Parse(const QString& text);
};

} // namespace CommandLine
