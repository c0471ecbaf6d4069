#pragma once
// Assertions: one replaceable, process-wide handler (DebugUtil), the fallback handler
// BasicAssert and the application's handler GenfilterAssertFailed, which hands a worker
// thread's question to the GUI thread.
//
// Thread rules: assertions may fail on any thread. Questions are only ever shown on the
// application's (GUI) thread; worker threads are serialised by AssertionMutex and wait for the
// GUI thread's answer, but never forever: a request the GUI thread has not picked up within the
// hand-over timeout, or while the application is closing, is withdrawn and the worker goes on
// (its assertion is then written to the console instead).
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

using AssertHandler = std::function<void(const char* fileName, unsigned int lineNumber,
                                         const char* function, int* result)>;

class DebugUtil
{
public:
    // Installs BasicAssert as the handler.
    DebugUtil();

    // The one instance, created on first use and never destroyed. Thread-safe.
    static DebugUtil& Instance();
    // Set by Instance() (or by code that creates the instance itself at start).
    static inline std::atomic<DebugUtil*> single{nullptr};

    void setAssertHandler(AssertHandler handler);
    // Calls the handler with the same arguments; nothing when the handler is empty.
    void assertFailed(const char* fileName, unsigned int lineNumber, const char* function, int* result);

private:
    QMutex handlerMutex;
    AssertHandler handler;
};

// Reports a failed assertion through DebugUtil::Instance() without a result pointer.
void TWAssertionFailed(const char* fileName, unsigned int lineNumber, const char* function);

#define TW_ASSERT(expr)                                                                        \
    do {                                                                                       \
        if (!(expr))                                                                           \
            TWAssertionFailed(__FILE__, static_cast<unsigned int>(__LINE__), __func__);        \
    } while (0)

// The fallback handler: unless switched off, asks "Assertion failed. Continue displaying
// assertions?" with the detail "Assertion failed on line %u in file %s (function %s)" and the
// buttons "Yes", "No" and (only when a debugger is attached) "Debug". "No" switches it off for
// the rest of the process. Without a GUI application on the calling thread the question
// becomes one console line. The result pointer is not used.
void BasicAssert(const char* fileName, unsigned int lineNumber, const char* function, int* result);

// The application's handler (install it with DebugUtil::Instance().setAssertHandler). Writes
// "Assertion failed on line %1 in file %2 (function %3)." to the console when called on the GUI
// thread or without an application; unless switched off, asks "Continue viewing failed
// assertions?" on the GUI thread (handing a worker's question over, see above). With a result
// pointer the answer is stored there (QMessageBox::Yes, QMessageBox::No or
// AssertionAnswerDebugger) and not acted on; otherwise "No" switches the handler off for the
// rest of the process and "Debugger" breaks into an attached debugger.
void GenfilterAssertFailed(const char* fileName, unsigned int lineNumber, const char* function, int* result);

// Runs a handed-over assertion on the GUI thread: passes the arguments to
// DebugUtil::Instance().assertFailed with answer as the result pointer (an int*). An
// application object that offers its own "TWAssertFailed" slot forwards to this.
void TWAssertFailedOnGuiThread(const QString& fileName, unsigned int lineNumber,
                               const QString& function, void* answer);

// Serialises the hand-over of worker threads' assertions to the GUI thread.
extern QMutex AssertionMutex;

// The answer stored for the "Debugger" button; Yes and No are the QMessageBox values.
constexpr int AssertionAnswerDebugger = 1;

// Whether a debugger (tracer) is attached to this process: TracerPid in /proc/self/status.
bool DebuggerAttached();
// Breaks into the attached debugger (SIGTRAP); without one it does nothing, so it never ends
// an untraced process.
void InvokeDebugger();
// The tracer's process id from the text of /proc/<pid>/status; 0 when none or unreadable.
long TracerPidFromStatus(const QByteArray& statusText);

// --- how questions are asked ---------------------------------------------------------------

enum class AssertionAnswer { Yes, No, Debugger };

struct AssertionQuestion
{
    enum Kind { Basic, Application };
    Kind kind;
    QString title;          // window title (the application name for the application handler)
    QString text;           // main text
    QString informative;    // informative (detail) text
    bool offerDebugger;     // the "Debug"/"Debugger" button is shown
};

// Replaces how questions are asked (tests inject answers here); an empty function restores
// the default: a modal QMessageBox when a GUI application runs on the calling thread, else
// one console line and the answer Yes.
using AssertionAsker = std::function<AssertionAnswer(const AssertionQuestion&)>;
void SetAssertionAsker(AssertionAsker asker);

// How long a worker waits for the GUI thread to pick its question up (default 10000 ms).
void SetAssertionHandOverTimeout(int milliseconds);

enum class AssertionHandOver { Answered, Disabled, NotPickedUp, ApplicationClosing };
// Step of GenfilterAssertFailed on a worker thread, exposed so that its outcome can be
// observed: hands the question to the GUI thread and acts on the answer.
AssertionHandOver HandAssertionToGuiThread(const char* fileName, unsigned int lineNumber,
                                           const char* function);

// Switches both handlers on again and forgets that the application was closing. For tests
// only: in the application the switches only ever go from on to off.
void ResetAssertionStateForTesting();
