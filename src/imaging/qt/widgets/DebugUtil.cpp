/*
 * Routes failed assertions through the process-wide DebugUtil handler to BasicAssert or
 * GenfilterAssertFailed, which build an AssertionQuestion and ask it through a replaceable asker.
 * An answer of No switches the handler off for all threads, and Debugger raises SIGTRAP only under
 * a tracer. A worker thread's assertion is instead queued onto the application object as a
 * HandOverRequest shared with the queued call. The worker polls the request's state, withdraws it
 * on timeout or application end, and otherwise acts on the answer stored there. The switch-off
 * flags, the asker and the timeout are atomics or mutex-guarded globals shared by every thread.
 */
#include "imaging/qt/widgets/DebugUtil.h"

#include "imaging/qt/Console.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>

// Held by HandAssertionToGuiThread for a worker's whole hand-over, waiting included, so workers'
// hand-overs run one after another.
QMutex AssertionMutex;

namespace {

// The switch-off flags only ever go from true to false (tests excepted); atomics because they
// are read and written from every thread that fails an assertion.
std::atomic<bool> s_showAssertions{true};      // BasicAssert
std::atomic<bool> s_assertionsEnabled{true};   // GenfilterAssertFailed
// Set by the signals connected in watchApplicationEnd; once true, every later hand-over returns
// ApplicationClosing until ResetAssertionStateForTesting clears it.
std::atomic<bool> s_applicationQuitting{false};
// Limits only how long the GUI thread may take to pick a request up; once the question is on
// screen the worker waits without limit.
std::atomic<int> s_handOverTimeoutMs{10000};

std::mutex s_askerMutex;
// Read in ask, where it is copied under s_askerMutex and called outside it.
AssertionAsker s_asker;

// True only for a QApplication, not a bare QCoreApplication, on its own thread; a QMessageBox
// needs both.
bool isGuiApplicationThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

// Basic questions get custom translated buttons and Application questions the standard Yes and No;
// for either kind, any result other than No or the debug button counts as Yes.
AssertionAnswer defaultAsk(const AssertionQuestion& q)
{
    if (!isGuiApplicationThread() || QCoreApplication::closingDown()) {
        // No box possible: the console keeps the assertion (the application handler has
        // already written its line) and the answer is to go on.
        if (q.kind == AssertionQuestion::Basic)
            TW_WriteToConsole(q.text + QLatin1Char(' ') + q.informative);
        return AssertionAnswer::Yes;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(q.title);
    box.setText(q.text);
    box.setInformativeText(q.informative);
    QAbstractButton* debugButton = nullptr;
    if (q.kind == AssertionQuestion::Basic) {
        QPushButton* yes = box.addButton(QCoreApplication::translate("QObject", "Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QCoreApplication::translate("QObject", "No"), QMessageBox::NoRole);
        if (q.offerDebugger)
            debugButton = box.addButton(QCoreApplication::translate("QObject", "Debug"), QMessageBox::ActionRole);
        box.setDefaultButton(yes);
        box.exec();
        if (box.clickedButton() == no)
            return AssertionAnswer::No;
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        if (q.offerDebugger)
            debugButton = box.addButton(QCoreApplication::translate("QObject", "Debugger"), QMessageBox::ActionRole);
        box.exec();
        // button(No) returns the standard button created by setStandardButtons above.
        if (box.clickedButton() == box.button(QMessageBox::No))
            return AssertionAnswer::No;
    }
    // debugButton stays null when no debugger was offered; the null check keeps a null
    // clickedButton from matching it.
    if (debugButton && box.clickedButton() == debugButton)
        return AssertionAnswer::Debugger;
    return AssertionAnswer::Yes;
}

AssertionAnswer ask(const AssertionQuestion& q)
{
    // Copying first lets an asker replace itself or fail another assertion without deadlocking on
    // s_askerMutex.
    AssertionAsker asker;
    {
        std::lock_guard<std::mutex> lock(s_askerMutex);
        asker = s_asker;
    }
    return asker ? asker(q) : defaultAsk(q);
}

// Converts an answer into the int stored through a result pointer: QMessageBox::Yes,
// QMessageBox::No or AssertionAnswerDebugger (1).
int answerCode(AssertionAnswer a)
{
    switch (a) {
    case AssertionAnswer::Yes: return QMessageBox::Yes;
    case AssertionAnswer::No: return QMessageBox::No;
    case AssertionAnswer::Debugger: return AssertionAnswerDebugger;
    }
    // Reached only for a value outside the enumerators, which is treated as Yes.
    return QMessageBox::Yes;
}

// Null names become empty strings. File and function go through one two-argument arg call, so a
// '%' sequence inside the file name is not substituted again.
QString applicationMessage(const char* fileName, unsigned int lineNumber, const char* function)
{
    return QCoreApplication::translate("QObject", "Assertion failed on line %1 in file %2 (function %3).")
        .arg(lineNumber)
        .arg(QString::fromLatin1(fileName ? fileName : ""), QString::fromLatin1(function ? function : ""));
}

// Notices the end of the application so that waiting workers give up at once. Connecting is
// thread-safe; the connection is made once per application object.
void watchApplicationEnd(QCoreApplication* app)
{
    static std::mutex m;
    static QCoreApplication* watched = nullptr;
    std::lock_guard<std::mutex> lock(m);
    // Repeated calls for the same application object return here, so each object is connected
    // once; a new application object is connected afresh.
    if (watched == app)
        return;
    watched = app;
    // Both quitting and destruction set the flag, so a worker stops waiting even when the
    // application ends without emitting aboutToQuit.
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { s_applicationQuitting = true; });
    QObject::connect(app, &QObject::destroyed, [] { s_applicationQuitting = true; });
}

// One worker's question on its way to the GUI thread. Shared by the worker and the queued
// call, so that either may finish first without touching freed memory.
struct HandOverRequest
{
    // Pending until the queued call claims it, Running while the handler asks, and Done once it
    // returns. The worker sets Withdrawn only from Pending, so the queued call either runs the
    // handler fully or returns without running it.
    enum State { Pending, Running, Done, Withdrawn };
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
    // Written by the handler through the result pointer; it stays 0 when the handler stores
    // nothing.
    int answer = 0;
    // Owned copies, because a withdrawing worker returns and its char pointers may be gone by the
    // time the queued call runs.
    QString fileName, function;
    unsigned int lineNumber = 0;
};

} // namespace

// --- DebugUtil ------------------------------------------------------------------------------

DebugUtil::DebugUtil() : handler(&BasicAssert) {}

// Uses double-checked creation. The acquire load skips the lock once the instance exists, and the
// second load under the lock stops two first callers from both creating one. The release store
// publishes the fully built object to acquiring readers.
DebugUtil& DebugUtil::Instance()
{
    DebugUtil* d = single.load(std::memory_order_acquire);
    if (d)
        return *d;
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    d = single.load(std::memory_order_acquire);
    if (!d) {
        d = new DebugUtil; // lives until the process ends
        single.store(d, std::memory_order_release);
    }
    return *d;
}

void DebugUtil::setAssertHandler(AssertHandler h)
{
    QMutexLocker lock(&handlerMutex);
    handler = std::move(h);
}

void DebugUtil::assertFailed(const char* fileName, unsigned int lineNumber, const char* function, int* result)
{
    AssertHandler h;
    {
        QMutexLocker lock(&handlerMutex);
        // The copy keeps the handler alive while it runs, even if another thread replaces it
        // meanwhile.
        h = handler;
    }
    // Called outside the lock: the handler may fail an assertion itself or replace the handler.
    if (h)
        h(fileName, lineNumber, function, result);
}

void TWAssertionFailed(const char* fileName, unsigned int lineNumber, const char* function)
{
    // The null result pointer makes GenfilterAssertFailed act on the answer itself rather than
    // store it.
    DebugUtil::Instance().assertFailed(fileName, lineNumber, function, nullptr);
}

// --- debugger -------------------------------------------------------------------------------

long TracerPidFromStatus(const QByteArray& statusText)
{
    // Only the first TracerPid line counts. The text after the 10-character prefix is trimmed and
    // parsed, so "TracerPid:\t1234" gives 1234, and a zero, negative or non-numeric value gives 0.
    for (const QByteArray& line : statusText.split('\n')) {
        if (!line.startsWith("TracerPid:"))
            continue;
        bool ok = false;
        const long pid = line.mid(10).trimmed().toLong(&ok);
        return ok && pid > 0 ? pid : 0;
    }
    return 0;
}

bool DebuggerAttached()
{
    // Gives false wherever the file cannot be opened, such as on a system without /proc.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return TracerPidFromStatus(status.readAll()) != 0;
}

void InvokeDebugger()
{
    // SIGTRAP ends a process that nobody traces: only raise it under a debugger.
    if (DebuggerAttached())
        std::raise(SIGTRAP);
}

// --- handlers -------------------------------------------------------------------------------

void BasicAssert(const char* fileName, unsigned int lineNumber, const char* function, int*)
{
    // Once the user has answered No, every later call returns here without asking.
    if (!s_showAssertions.load())
        return;
    AssertionQuestion q;
    q.kind = AssertionQuestion::Basic;
    q.title = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    q.text = QStringLiteral("Assertion failed. Continue displaying assertions?");
    q.informative = QString::asprintf("Assertion failed on line %u in file %s (function %s)", lineNumber,
                                      fileName ? fileName : "", function ? function : "");
    // The Debug button is offered only if a tracer is attached at the moment of asking.
    q.offerDebugger = DebuggerAttached();
    switch (ask(q)) {
    case AssertionAnswer::Yes: break;
    case AssertionAnswer::No: s_showAssertions = false; break;
    case AssertionAnswer::Debugger: InvokeDebugger(); break;
    }
}

void TWAssertFailedOnGuiThread(const QString& fileName, unsigned int lineNumber, const QString& function, void* answer)
{
    // The byte arrays live until the handler returns, so the char pointers passed on stay valid
    // for its run; characters outside Latin-1 become '?'.
    const QByteArray file = fileName.toLatin1();
    const QByteArray func = function.toLatin1();
    DebugUtil::Instance().assertFailed(file.constData(), lineNumber, func.constData(), static_cast<int*>(answer));
}

AssertionHandOver HandAssertionToGuiThread(const char* fileName, unsigned int lineNumber, const char* function)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Gives up before queuing anything when there is no application or it is ending, so nothing is
    // posted to an event loop that may not run again.
    if (!app || QCoreApplication::closingDown() || s_applicationQuitting.load())
        return AssertionHandOver::ApplicationClosing;
    // Connected before waiting, so that quit or destruction can end the wait below.
    watchApplicationEnd(app);

    // A second worker blocks here rather than queuing a second question. The enabled check comes
    // after the lock, so a worker queued behind one that answered No returns Disabled.
    QMutexLocker serialise(&AssertionMutex);
    if (!s_assertionsEnabled.load())
        return AssertionHandOver::Disabled;

    // The shared_ptr copied into the lambda keeps the request alive until both the worker and the
    // queued call have finished with it.
    auto request = std::make_shared<HandOverRequest>();
    request->fileName = QString::fromLatin1(fileName ? fileName : "");
    request->function = QString::fromLatin1(function ? function : "");
    request->lineNumber = lineNumber;

    // Queued to the application object, so the lambda runs on that object's thread the next time
    // its event loop processes events.
    QMetaObject::invokeMethod(
        app,
        [request] {
            {
                std::lock_guard<std::mutex> lock(request->m);
                if (request->state != HandOverRequest::Pending)
                    return; // the worker has given up waiting
                // Once Running, the request can no longer be withdrawn, and the worker waits for
                // the answer however long the user takes.
                request->state = HandOverRequest::Running;
            }
            // Runs without request->m held, so the worker's short waits keep polling meanwhile.
            TWAssertFailedOnGuiThread(request->fileName, request->lineNumber, request->function, &request->answer);
            {
                std::lock_guard<std::mutex> lock(request->m);
                request->state = HandOverRequest::Done;
            }
            // The worker's predicate tests for Done, so a notification sent before the worker
            // starts waiting is not lost.
            request->cv.notify_all();
        },
        Qt::QueuedConnection);

    // With the default 10000 ms and 20 ms waits, the worker polls about 500 times before
    // NotPickedUp. With a timeout of 0, the first poll that still finds the request Pending
    // withdraws it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_handOverTimeoutMs.load());
    AssertionHandOver outcome = AssertionHandOver::Answered;
    {
        std::unique_lock<std::mutex> lock(request->m);
        for (;;) {
            // Short waits, so that the end of the application is noticed while waiting.
            if (request->cv.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return request->state == HandOverRequest::Done; }))
                break;
            if (request->state != HandOverRequest::Pending)
                continue; // the question is on screen: wait for the user
            // Checked before the deadline, so a closing application reports ApplicationClosing
            // even when the deadline has also passed.
            if (s_applicationQuitting.load() || QCoreApplication::closingDown()) {
                // Set under the lock, so the queued lambda, if it runs later, sees a state other
                // than Pending and returns at once.
                request->state = HandOverRequest::Withdrawn;
                outcome = AssertionHandOver::ApplicationClosing;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                request->state = HandOverRequest::Withdrawn;
                outcome = AssertionHandOver::NotPickedUp;
                break;
            }
        }
    }
    if (outcome != AssertionHandOver::Answered)
        return outcome;

    // Read after the loop. Done was set under the same mutex after the handler wrote answer, so
    // the worker sees the written value.
    const int answer = request->answer;
    // The handler received a result pointer and so only stored the answer; acting on it is left to
    // this worker, and No switches the handler off for every thread.
    if (answer == QMessageBox::No)
        s_assertionsEnabled = false;
    else if (answer == AssertionAnswerDebugger)
        InvokeDebugger();
    // Yes, and 0 from a handler that stored no answer, change nothing.
    return AssertionHandOver::Answered;
}

// The message reaches the console at most once: here on the GUI thread or without an application,
// and on a worker only after a hand-over that the GUI thread never saw.
void GenfilterAssertFailed(const char* fileName, unsigned int lineNumber, const char* function, int* result)
{
    QCoreApplication* app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    const QString message = applicationMessage(fileName, lineNumber, function);
    if (!app || onAppThread)
        TW_WriteToConsole(message);
    // Checked after the console write, so assertions on the GUI thread are still logged after the
    // handler is switched off.
    if (!s_assertionsEnabled.load())
        return;
    // Without an application object the fallback handler asks instead; by default that ends as a
    // console line with the answer Yes.
    if (!app) {
        BasicAssert(fileName, lineNumber, function, result);
        return;
    }
    if (!onAppThread) {
        const AssertionHandOver outcome = HandAssertionToGuiThread(fileName, lineNumber, function);
        if (outcome == AssertionHandOver::NotPickedUp || outcome == AssertionHandOver::ApplicationClosing)
            TW_WriteToConsole(message); // the GUI thread never saw it: keep it on the console
        return;
    }
    // A closing application is not asked; the message is already on the console.
    if (QCoreApplication::closingDown())
        return;

    AssertionQuestion q;
    q.kind = AssertionQuestion::Application;
    q.title = QCoreApplication::applicationName();
    q.text = message;
    q.informative = QCoreApplication::translate("QObject", "Continue viewing failed assertions?");
    q.offerDebugger = DebuggerAttached();
    const AssertionAnswer answer = ask(q);
    // A result pointer comes from a hand-over through TWAssertFailedOnGuiThread; the answer is
    // stored for the waiting worker, which acts on it itself.
    if (result) {
        *result = answerCode(answer);
        return;
    }
    switch (answer) {
    case AssertionAnswer::Yes: break;
    case AssertionAnswer::No: s_assertionsEnabled = false; break;
    case AssertionAnswer::Debugger: InvokeDebugger(); break;
    }
}

// --- configuration ----------------------------------------------------------------------------

void SetAssertionAsker(AssertionAsker asker)
{
    std::lock_guard<std::mutex> lock(s_askerMutex);
    s_asker = std::move(asker);
}

// Negative values become 0, which withdraws a request at the first poll that finds it still
// pending.
void SetAssertionHandOverTimeout(int milliseconds) { s_handOverTimeoutMs = std::max(0, milliseconds); }

void ResetAssertionStateForTesting()
{
    s_showAssertions = true;
    s_assertionsEnabled = true;
    s_applicationQuitting = false;
}
