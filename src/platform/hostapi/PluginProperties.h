#ifndef LUMI_HOSTAPI_PLUGINPROPERTIES_H
#define LUMI_HOSTAPI_PLUGINPROPERTIES_H
/*
 * The property record of a plug-in as our host interface has it: a constant the shared object
 * exports under the name kLumiPluginPropertySymbol, read by the host before it calls the
 * plug-in. It names the entry point (looked up by that name), the plug-in's kind and menu
 * texts, and the identifiers of the scripting event its runs are recorded as.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define kLumiPluginPropertySymbol "LumiPluginProperties"
#define kLumiPluginPropertyVersion 1

typedef struct LumiPluginPropertyRecord {
    int32_t version;             /* kLumiPluginPropertyVersion */
    const char* kind;            /* "filter" or "automation" */
    const char* name;            /* the menu entry */
    const char* category;        /* the menu the entry sits in */
    const char* entryPoint;      /* the exported entry function's name */
    uint32_t eventId;            /* four-character code of the scripting event */
    const char* eventStringId;   /* the scripting event's string identifier */
    uint32_t supportedModes;     /* bit per host image mode (1 << kHostMode...) */
} LumiPluginPropertyRecord;

#ifdef __cplusplus
}
#endif

#endif
