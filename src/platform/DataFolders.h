#pragma once
// The user's data folder on Linux: the XDG data home (~/.local/share), created when missing.
// (The factory data folder, "AppData", is the product's answer: ProductInfo::GetFactoryDataFolder.)

#include <QString>

namespace lumi::platform {

// The user's data folder as an absolute path, created when it does not exist.
// Empty when there is no usable home (no HOME, or HOME is the file-system root, and no
// absolute XDG_DATA_HOME) or the folder cannot be created: callers then disable user data
// rather than write below the file-system root.
QString UserDataFolder();

} // namespace lumi::platform
