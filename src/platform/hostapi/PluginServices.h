#ifndef LUMI_HOSTAPI_PLUGINSERVICES_H
#define LUMI_HOSTAPI_PLUGINSERVICES_H
/*
 * Desktop services a plug-in needs from the system it runs in, beyond what the host's record
 * offers: an alert the user must dismiss, the system log, bringing the host application to
 * the front, and the host application's identity. The plug-ins link no GUI toolkit, so:
 *
 *  - an alert is one line "<title>: <text>" on standard error and in the system log, unless
 *    the process that loaded the plug-in (the host, or the host simulator) installed hooks
 *    that show it its own way;
 *  - the log is syslog(3) with the identity "Lumivane" and the user facility;
 *  - bringing the host to the front is the host's business: without a hook it does nothing;
 *  - the host identity is the hook's text, otherwise the file name of the program the process
 *    runs (/proc/self/exe), the Linux counterpart of an application's bundle identifier;
 *  - the display's colour profile is the hook's, otherwise the ICC profile that colour
 *    managers publish as the _ICC_PROFILE property of the X11 root window; none (sRGB) when
 *    there is no X display or no profile.
 *
 * Everything runs on the host's main thread; the hooks are plain process-wide state.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LumiPluginServiceHooks {
    void* context;
    /* Shows a modal alert and returns when the user dismissed it (texts UTF-8). */
    void (*showAlert)(void* context, const char* title, const char* text);
    /* Makes the host application the active one. */
    void (*bringHostToFront)(void* context);
    /* The host application's identifier (e.g. "com.example.editor"); null: the default. */
    const char* hostIdentifier;
    /* The display's ICC profile (copied when the hooks are installed); null: the default. */
    const unsigned char* displayProfile;
    unsigned int displayProfileSize;
} LumiPluginServiceHooks;

/* Installs hooks (copied); null restores the defaults. */
void LumiPlugin_SetServiceHooks(const LumiPluginServiceHooks* hooks);

void LumiPlugin_ShowAlert(const char* title, const char* text);
void LumiPlugin_BringHostToFront(void);
/* Never null; the text stays valid until the hooks change. */
const char* LumiPlugin_HostIdentifier(void);

/* The display's ICC profile: its bytes and size, or null and 0 for none (take sRGB). The
 * bytes stay valid until the hooks change. */
const unsigned char* LumiPlugin_DisplayIccProfile(unsigned int* size);

/* syslog priorities (LOG_ERR 3, LOG_WARNING 4, LOG_NOTICE 5, LOG_INFO 6). */
void LumiPlugin_Log(int priority, const char* text);

#ifdef __cplusplus
}

#include <string>

namespace lumi::plugin {

// The plug-ins' modal alert (the third argument is not used).
inline void DisplayAlert(const std::string& title, const std::string& text, long = 0)
{
    LumiPlugin_ShowAlert(title.c_str(), text.c_str());
}

} // namespace lumi::plugin
#endif

#endif
