/*
 * Supplies plug-ins with host services (syslog logging, alerts, raising the host window, the
 * host's identifier and the display's ICC profile). Each service uses a hook installed through
 * LumiPlugin_SetServiceHooks when there is one, and otherwise falls back to behaviour local to the
 * process. The hooks and the cached identifier and profile are file-static state; installing hooks
 * resets both caches.
 */
#include "platform/hostapi/PluginServices.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Copy of the installed hooks; its displayProfile pointer is cleared once copied, so only
// s_displayProfile is read afterwards.
LumiPluginServiceHooks s_hooks{};
bool s_haveHooks = false;
std::string s_identifier;
std::vector<unsigned char> s_displayProfile;
// True once s_displayProfile holds the answer, even an empty one, so the X server is asked at most
// once per hook installation.
bool s_displayProfileKnown = false;

// Xlib's default error handler ends the process (here: the host's); a failed read must not.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Returns an empty profile when DISPLAY is unset, no connection opens, the atom does not exist yet
// (only_if_exists is True), or the property is not 8-bit data.
std::vector<unsigned char> ReadX11DisplayProfile()
{
    std::vector<unsigned char> profile;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return profile;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return profile;
    // The previous handler is restored at the end on every path that reaches it.
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    const Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A CARDINAL array of 8-bit items; 64 MiB (in 32-bit units) bounds it.
        if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 16L * 1024 * 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data && format == 8 && count > 0)
            profile.assign(data, data + count);
        if (data)
            XFree(data);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return profile;
}

std::string ProgramFileName()
{
    char path[4096];
    // readlink does not terminate the text; reading one byte less leaves room for the zero.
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
    s_displayProfile.clear();
    // A hook profile counts as known even with size 0, in which case X is never asked and the
    // result is null.
    s_displayProfileKnown = s_haveHooks && s_hooks.displayProfile;
    if (s_displayProfileKnown)
        s_displayProfile.assign(s_hooks.displayProfile, s_hooks.displayProfile + s_hooks.displayProfileSize);
    s_hooks.displayProfile = nullptr;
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
    // Without an alert hook the message goes to stderr and also to syslog at LOG_ERR.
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

const unsigned char* LumiPlugin_DisplayIccProfile(unsigned int* size)
{
    if (!s_displayProfileKnown) {
        s_displayProfile = ReadX11DisplayProfile();
        s_displayProfileKnown = true;
    }
    if (size)
        *size = static_cast<unsigned int>(s_displayProfile.size());
    // Null for an empty profile; the pointer stays valid until the next
    // LumiPlugin_SetServiceHooks.
    return s_displayProfile.empty() ? nullptr : s_displayProfile.data();
}

} // extern "C"
