#pragma once
// Who started this process, and which host application a process runs.
//
// The application runs in launch mode 2 (External: OK renders every image over its source file
// and quits) only when its parent process is a known external-editor host (Lightroom, Aperture).
// A start from a shell, a file manager, a desktop launcher or a debugger is launch mode 1, and so
// is every case where the parent cannot be inspected.
//
// On Linux a process has no bundle: its identifier is the file name of the program it runs (the
// program named by its first argument, so that a host run through a loader such as Wine is still
// recognised by its own name; the executable's name when the arguments cannot be read) and its
// path is the program file.

#include "platform/ProcessFacts.h"

#include <QString>
#include <optional>

namespace HostDetection {

struct ProcessInfo {
    QString bundleIdentifier; // program name; compared in lower case
    QString bundlePath;       // program file path
    int pid = 0;
};

// Facts of process pid; nothing when neither its program file nor its arguments can be read.
std::optional<ProcessInfo> ProcessInfoOf(int pid, const lumi::platform::IProcessFacts& facts);

// Facts of the process that started this one; nothing when it cannot be inspected.
std::optional<ProcessInfo> copyParentProcessInfo(const lumi::platform::IProcessFacts& facts);

// The short host name for a program identifier: "LR" (contains "lightroom"), "Aperture"
// (contains "aperture"), "PS" or "PSE" (contains "photoshop", with "elements"), else the
// identifier unchanged. Letter case is ignored in the tests.
QString HostShortName(const QString& identifier);

// Short name of the application that process pid runs, a blank and its version ("LR 4.1");
// empty when there is no such process, no identifier or no version.
QString getPIDFileVersion(int pid, const lumi::platform::IProcessFacts& facts);
QString getPIDFileVersion(int pid);

// True for the external-editor hosts: an identifier that contains "lightroom" or "aperture"
// (ignoring case), unless it names the development environment ("com.apple.dt.xcode").
bool IsExternalEditorHost(const ProcessInfo& info);

struct LaunchFacts {
    int launchMode = 1;  // 1 Standalone, 2 External
    QString hostVersion; // of the parent application; empty when unknown
};

// The launch mode and host version of this process, from its parent.
LaunchFacts DetectLaunch(const lumi::platform::IProcessFacts& facts);

} // namespace HostDetection
