#pragma once
// Where the application's data lives on Linux.
//
//  - factory data ("AppData"): <install prefix>/share/Tesselwick/Lumivane 5, fixed when the build
//    is configured; the environment variable LUMIVANE_APPDATA replaces it (tests, runs from the
//    build tree);
//  - the common data folder: the folder two levels above the installed factory data folder
//    (<install prefix>/share), where the company folder lies;
//  - the user's data folder: the XDG data home (~/.local/share), created when missing.

#include <QString>

namespace lumi::platform {

// The factory data folder: $LUMIVANE_APPDATA when set and not empty, else the configured folder.
QString FactoryDataFolder();

// The folder that holds the company folder of the installed factory data.
QString CommonDataFolder();

// The user's data folder as an absolute path, created when it does not exist.
// Empty when there is no usable home (no HOME, or HOME is the file-system root, and no
// absolute XDG_DATA_HOME) or the folder cannot be created: callers then disable user data
// rather than write below the file-system root.
QString UserDataFolder();

} // namespace lumi::platform
