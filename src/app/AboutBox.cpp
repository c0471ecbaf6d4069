#include "app/AboutBox.h"

#include "platform/BuildInfo.h"

QString AboutBox::GetVersion()
{
    return lumi::platform::ApplicationShortVersion();
}
