/*
 * Gives the build's short version text from the LUMI_VERSION_TEXT macro.
 */
#include "platform/BuildInfo.h"

namespace lumi::platform {

QString ApplicationShortVersion()
{
    return QStringLiteral(LUMI_VERSION_TEXT);
}

} // namespace lumi::platform
