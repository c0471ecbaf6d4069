#pragma once
// Facts fixed when the program is built.

#include <QString>

namespace lumi::platform {

// The program's short version text ("5.0.0"), the project version of the build.
QString ApplicationShortVersion();

} // namespace lumi::platform
