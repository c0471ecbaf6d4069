#pragma once
// Which host applications run now.
//
// A running application's name is the file name of its first argument (argv[0]) from
// /proc/<pid>/cmdline: /proc/<pid>/comm is cut at 15 characters and loses names such as
// "Photoshop Elements 11". Matching follows the host's search word:
//   "Photoshop"  a name counts only when it begins with "Photoshop";
//   any other    a name counts when it contains the word and not "Installer".

#include "installer/HostModels.h"
#include "platform/ProcessFacts.h"

#include <QString>
#include <QStringList>

namespace lumi::installer {

struct RunningApplication {
    int pid = 0;
    QString name;
};

// The installing user's running processes with their names (those whose owner is this
// process's user), this process left out.
QList<RunningApplication> RunningApplications(const platform::IProcessFacts& facts);

// The search word of a host: "Photoshop" (Photoshop, custom folder), "Elements", "Lightroom", "Aperture".
QString HostAppSearchString(const HostModel& host);

// The first running application that counts for word; nothing when none does.
const RunningApplication* FindRunningHost(const QString& word, const QList<RunningApplication>& running);

struct RunningCheck {
    bool running = false;
    QString hostName; // the search word (or the product's program name) last looked at
    int pid = 0;      // the process found
};

// Selected hosts in order, then the product's own programs (names of the payload's
// applications); the first that runs answers.
RunningCheck CheckForRunningHosts(const HostList& selectedHosts, const QStringList& productPrograms,
                                  const QList<RunningApplication>& running);

} // namespace lumi::installer
