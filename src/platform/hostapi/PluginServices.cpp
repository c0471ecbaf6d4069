#include "platform/hostapi/PluginServices.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

LumiPluginServiceHooks s_hooks{};
bool s_haveHooks = false;
std::string s_identifier;

std::string ProgramFileName()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "unknown";
    path[n] = '\0';
    const std::string full(path);
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

} // namespace

extern "C" {

void LumiPlugin_SetServiceHooks(const LumiPluginServiceHooks* hooks)
{
    s_haveHooks = hooks != nullptr;
    s_hooks = hooks ? *hooks : LumiPluginServiceHooks{};
    s_identifier.clear();
}

void LumiPlugin_Log(int priority, const char* text)
{
    ::openlog("Lumivane", LOG_PID, LOG_USER);
    ::syslog(priority, "%s", text ? text : "");
    ::closelog();
}

void LumiPlugin_ShowAlert(const char* title, const char* text)
{
    const char* t = title ? title : "";
    const char* m = text ? text : "";
    if (s_haveHooks && s_hooks.showAlert) {
        s_hooks.showAlert(s_hooks.context, t, m);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", t, m);
    std::fflush(stderr);
    LumiPlugin_Log(LOG_ERR, (std::string(t) + ": " + m).c_str());
}

void LumiPlugin_BringHostToFront(void)
{
    if (s_haveHooks && s_hooks.bringHostToFront)
        s_hooks.bringHostToFront(s_hooks.context);
}

const char* LumiPlugin_HostIdentifier(void)
{
    if (s_haveHooks && s_hooks.hostIdentifier)
        return s_hooks.hostIdentifier;
    if (s_identifier.empty())
        s_identifier = ProgramFileName();
    return s_identifier.c_str();
}

} // extern "C"
