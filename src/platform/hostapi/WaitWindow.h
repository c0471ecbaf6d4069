#ifndef LUMI_HOSTAPI_WAITWINDOW_H
#define LUMI_HOSTAPI_WAITWINDOW_H
/*
 * The host's wait window: a small modal window the filter plug-in shows inside the host while
 * the application's editor window is open, with a repeating timer whose ticks serve the
 * application's requests. The plug-in links no GUI toolkit, so the host (or the host
 * simulator) provides the window as a service:
 *
 *  - runModal opens the window with the text and the content size, calls events->opened once,
 *    then events->tick every
 *    tickMs milliseconds, events->becameMain when the window becomes the main window and
 *    events->resignedMain when it stops being it, until endModal is called (from a tick or an
 *    event); then it closes the window and returns;
 *  - setFrame and getFrame move and size the window's frame (origin at the bottom-left of the
 *    screen, as the plug-in's geometry expects); orderOut hides it, orderFront shows it and
 *    makes it key. These are called only while runModal runs.
 *
 * Without a service installed the default is headless: no window, the ticks alone, until
 * endModal. Everything runs on the host's main thread; one wait window at a time.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LumiWaitWindowEvents {
    void* context;
    void (*opened)(void* context); /* the window exists; called once before the first tick */
    void (*tick)(void* context);
    void (*becameMain)(void* context);
    void (*resignedMain)(void* context);
} LumiWaitWindowEvents;

typedef struct LumiWaitWindowService {
    void* context;
    void (*runModal)(void* context, const char* text, int contentWidth, int contentHeight, int tickMs,
                     const LumiWaitWindowEvents* events);
    void (*endModal)(void* context);
    void (*setFrame)(void* context, int x, int y, int width, int height, int redraw);
    void (*getFrame)(void* context, int* x, int* y, int* width, int* height);
    void (*orderOut)(void* context);
    void (*orderFront)(void* context);
} LumiWaitWindowService;

/* Installs a service (copied); null restores the headless default. */
void LumiPlugin_SetWaitWindowService(const LumiWaitWindowService* service);
/* The service in force (never null). */
const LumiWaitWindowService* LumiPlugin_WaitWindowService(void);

/*
 * Texts of a plug-in from a key→text table beside its shared object: the file
 * "<table>.<language>.strings" (language from LC_ALL, LC_MESSAGES or LANG, e.g. "de"), else
 * "<table>.strings", in the folder of the shared object that holds this function. Lines of the
 * form  "key" = "text";  with \n, \" and \\ escapes; other lines are ignored. The key itself is
 * the English text: without a table or an entry the answer is fallback (the key when fallback
 * is null). The text stays valid until the next call.
 */
const char* LumiPlugin_LocalizedText(const char* table, const char* key, const char* fallback);

#ifdef __cplusplus
}
#endif

#endif
