#ifndef LUMI_HOSTAPI_AUTOMATIONSUITES_H
#define LUMI_HOSTAPI_AUTOMATIONSUITES_H
/*
 * What an automation plug-in sees of the host beyond the descriptor suites of HostSuites.h:
 * references (which object an event or a query means), lists, the action-control suite
 * (playing events, reading objects, event notifiers, history steps), and the messages the
 * host sends to the plug-in's one entry point.
 *
 * The entry point (named in the plug-in's property record) is
 *     SPErr entry(const char* caller, const char* selector, void* message);
 * with the callers and selectors
 *     "SP Access"    "Unload", "Reload"                 (message: SPMessageData*)
 *     "SP Interface" "Startup", "Shutdown", "About"     (message: SPMessageData*)
 *     "PS Photoshop" "Do It"                            (message: PSActionsPlugInMessage*)
 * The host keeps the message's globals pointer for the plug-in from one message to the next.
 */

#include "platform/hostapi/HostSuites.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPSActionReferenceSuite "df135117-c769-11d0-8079-00c04fd7ec47"
#define kPSActionReferenceSuiteVersion 2
#define kPSActionControlSuite "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee"
#define kPSActionControlSuiteVersion 2
#define kPSActionListSuite "df135116-c769-11d0-8079-00c04fd7ec47"
#define kPSActionListSuiteVersion 1

#define kSPAccessCaller "SP Access"
#define kSPInterfaceCaller "SP Interface"
#define kPSPhotoshopCaller "PS Photoshop"

typedef struct SPPluginOpaque* SPPluginRef;

/* Dialog options of a played event: 0 as recorded, 1 display, 2 silent. */
enum { kPlayDialogDontDisplay = 0, kPlayDialogDisplay = 1, kPlayDialogSilent = 2 };

typedef struct PSActionReferenceProcs {
    SPErr (*Make)(PIActionReference* reference);
    SPErr (*Free)(PIActionReference reference);
    SPErr (*PutClass)(PIActionReference reference, DescriptorClassID desiredClass);
    SPErr (*PutIndex)(PIActionReference reference, DescriptorClassID desiredClass, uint32_t index);
    SPErr (*PutProperty)(PIActionReference reference, DescriptorClassID desiredClass, DescriptorKeyID key);
    SPErr (*PutEnumerated)(PIActionReference reference, DescriptorClassID desiredClass, DescriptorEnumTypeID type,
                           DescriptorEnumID value);
} PSActionReferenceProcs;

typedef struct PSActionListProcs {
    SPErr (*Make)(PIActionList* list);
    SPErr (*Free)(PIActionList list);
    SPErr (*GetCount)(PIActionList list, uint32_t* count);
} PSActionListProcs;

typedef SPErr (*PIActionNotifyProc)(DescriptorEventID event, PIActionDescriptor descriptor, int32_t recordOptions,
                                    void* data);
typedef SPErr (*PIHistoryProc)(void* data);

typedef struct PSActionControlProcs {
    /* Plays an event; result (may be null) receives the event's answer, freed by the caller. */
    SPErr (*Play)(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
                  int32_t dialogOptions);
    /* Reads the object a reference names; the answer is freed by the caller. */
    SPErr (*Get)(PIActionDescriptor* result, PIActionReference reference);
    SPErr (*AddNotify)(SPPluginRef plugin, DescriptorEventID event, PIActionNotifyProc proc, void* data);
    SPErr (*RemoveNotify)(SPPluginRef plugin, DescriptorEventID event);
    SPErr (*StringIDToTypeID)(const char* stringID, DescriptorTypeID* typeID);
    SPErr (*TypeIDToStringID)(DescriptorTypeID typeID, char* stringID, uint32_t stringLength);
    /* Runs proc(data) as one history step named name of the document reference names. */
    SPErr (*SuspendHistory)(PIActionReference reference, PIHistoryProc proc, void* data, ASZString name);
} PSActionControlProcs;

typedef struct SPMessageData {
    SPPluginRef self;
    void* globals;
    SPBasicSuite* basic;
} SPMessageData;

typedef struct PIActionParameters {
    int32_t playInfo;   /* 1: dialogs are to be shown */
    int32_t recordInfo;
    PIActionDescriptor descriptor;
} PIActionParameters;

typedef struct PSActionsPlugInMessage {
    SPMessageData d;
    PIActionParameters* actionParameters;
} PSActionsPlugInMessage;

typedef SPErr (*AutomationEntryProc)(const char* caller, const char* selector, void* message);

#ifdef __cplusplus
}
#endif

#endif
