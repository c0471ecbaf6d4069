#include "imaging/qt/widgets/DebugUtil.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every test starts with the application handler installed, both switches on and a recording
// asker, and leaves the defaults behind.
class Assertions : public ::testing::Test
{
protected:
    struct Asked
    {
        AssertionQuestion question;
        bool onGuiThread;
    };

    void SetUp() override
    {
        ResetAssertionStateForTesting();
        SetAssertionHandOverTimeout(10000);
        DebugUtil::Instance().setAssertHandler(&GenfilterAssertFailed);
        SetAssertionAsker([this](const AssertionQuestion& q) {
            const int inFlight = ++boxesOpen;
            maxBoxesOpen = std::max(maxBoxesOpen.load(), inFlight);
            {
                std::lock_guard<std::mutex> lock(m);
                asked.push_back({q, QThread::currentThread() == qApp->thread()});
            }
            // Keep the "box" open for a few event-loop turns, as a modal box would, so that a
            // second hand-over had the chance to open a box on top of it.
            QEventLoop loop;
            QTimer::singleShot(30, &loop, &QEventLoop::quit);
            loop.exec();
            --boxesOpen;
            return nextAnswer.load();
        });
    }

    void TearDown() override
    {
        SetAssertionAsker({});
        SetAssertionHandOverTimeout(10000);
        DebugUtil::Instance().setAssertHandler(&BasicAssert);
        ResetAssertionStateForTesting();
    }

    // Runs the GUI event loop until every thread has finished.
    static void runUntilJoined(std::vector<std::thread>& threads, std::atomic<int>& finished)
    {
        while (finished.load() < static_cast<int>(threads.size()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (std::thread& t : threads)
            t.join();
    }

    std::vector<Asked> askedSoFar()
    {
        std::lock_guard<std::mutex> lock(m);
        return asked;
    }

    std::mutex m;
    std::vector<Asked> asked;
    std::atomic<int> boxesOpen{0};
    std::atomic<int> maxBoxesOpen{0};
    std::atomic<AssertionAnswer> nextAnswer{AssertionAnswer::Yes};
};

const char* kConsoleLine = "Assertion failed on line 42 in file worker.cpp (function work).";

} // namespace

TEST_F(Assertions, WorkerAssertionIsAskedOnceOnTheGuiThread)
{
    testing::internal::CaptureStderr();
    std::atomic<int> finished{0};
    std::atomic<bool> workerContinued{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        DebugUtil::Instance().assertFailed("worker.cpp", 42, "work", nullptr);
        workerContinued = true;
        ++finished;
    });
    runUntilJoined(threads, finished);
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(workerContinued);
    const auto a = askedSoFar();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].onGuiThread);
    EXPECT_EQ(a[0].question.kind, AssertionQuestion::Application);
    EXPECT_EQ(a[0].question.text, QString(kConsoleLine));
    EXPECT_EQ(a[0].question.informative, QString("Continue viewing failed assertions?"));
    EXPECT_EQ(a[0].question.title, QCoreApplication::applicationName());
    // Offered only with a tracer attached (never in an ordinary test run).
    EXPECT_EQ(a[0].question.offerDebugger, DebuggerAttached());
    // The console line is written once, by the GUI thread.
    const std::string line = std::string(kConsoleLine) + "\n";
    EXPECT_EQ(console, line);
}

TEST_F(Assertions, TwoWorkersGetTwoBoxesOneAfterTheOther)
{
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            DebugUtil::Instance().assertFailed("worker.cpp", 42, "work", nullptr);
            ++finished;
        });
    runUntilJoined(threads, finished);
    EXPECT_EQ(askedSoFar().size(), 2u);
    EXPECT_EQ(maxBoxesOpen.load(), 1);
}

TEST_F(Assertions, AnsweringNoSuppressesLaterBoxesButNotTheConsoleLine)
{
    nextAnswer = AssertionAnswer::No;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        DebugUtil::Instance().assertFailed("worker.cpp", 42, "work", nullptr);
        EXPECT_EQ(HandAssertionToGuiThread("worker.cpp", 43, "work"), AssertionHandOver::Disabled);
        ++finished;
    });
    runUntilJoined(threads, finished);
    EXPECT_EQ(askedSoFar().size(), 1u);

    testing::internal::CaptureStderr();
    DebugUtil::Instance().assertFailed("gui.cpp", 7, "paint", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Assertion failed on line 7 in file gui.cpp (function paint).\n");
    EXPECT_EQ(askedSoFar().size(), 1u);

    // The fallback handler has its own switch.
    BasicAssert("basic.cpp", 1, "f", nullptr);
    const auto a = askedSoFar();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].question.kind, AssertionQuestion::Basic);
    EXPECT_EQ(a[1].question.text, QString("Assertion failed. Continue displaying assertions?"));
    EXPECT_EQ(a[1].question.informative, QString("Assertion failed on line 1 in file basic.cpp (function f)"));
}

TEST_F(Assertions, BasicAssertSwitchOffLeavesTheApplicationHandlerOn)
{
    nextAnswer = AssertionAnswer::No;
    BasicAssert("basic.cpp", 1, "f", nullptr);
    BasicAssert("basic.cpp", 2, "f", nullptr);
    EXPECT_EQ(askedSoFar().size(), 1u);
    testing::internal::CaptureStderr();
    DebugUtil::Instance().assertFailed("gui.cpp", 7, "paint", nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(askedSoFar().size(), 2u);
}

TEST_F(Assertions, ResultPointerReceivesTheAnswerAndNothingIsSwitchedOff)
{
    struct Case { AssertionAnswer answer; int code; };
    const Case cases[] = {{AssertionAnswer::Yes, QMessageBox::Yes},
                          {AssertionAnswer::No, QMessageBox::No},
                          {AssertionAnswer::Debugger, AssertionAnswerDebugger}};
    testing::internal::CaptureStderr();
    for (const Case& k : cases) {
        nextAnswer = k.answer;
        int result = 0;
        GenfilterAssertFailed("gui.cpp", 7, "paint", &result);
        EXPECT_EQ(result, k.code);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(askedSoFar().size(), 3u); // "No" with a result pointer did not switch off
}

TEST_F(Assertions, WorkerDoesNotWaitForeverWhenTheGuiLoopDoesNotRun)
{
    SetAssertionHandOverTimeout(100);
    testing::internal::CaptureStderr();
    AssertionHandOver outcome = AssertionHandOver::Answered;
    std::thread worker([&] {
        outcome = HandAssertionToGuiThread("worker.cpp", 42, "work");
        GenfilterAssertFailed("worker.cpp", 42, "work", nullptr);
    });
    worker.join(); // the GUI thread processes no events meanwhile
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, AssertionHandOver::NotPickedUp);
    // Not lost: the worker wrote the line itself.
    EXPECT_EQ(console, std::string(kConsoleLine) + "\n");

    // The withdrawn questions are not asked later, when the loop runs again.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(askedSoFar().empty());
}

TEST_F(Assertions, WorkerGivesUpWhenTheApplicationQuits)
{
    AssertionHandOver outcome = AssertionHandOver::Answered;
    std::thread worker;
    // The question is posted while the GUI thread is busy; the application then quits before
    // it gets to it.
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] { outcome = HandAssertionToGuiThread("worker.cpp", 42, "work"); });
        // The worker holds AssertionMutex from the moment its question is on its way until
        // it returns.
        while (AssertionMutex.tryLock()) {
            AssertionMutex.unlock();
            std::this_thread::yield();
        }
        QCoreApplication::quit();
    });
    // The application's loop: leaves at once and emits aboutToQuit.
    QCoreApplication::exec();
    worker.join();
    EXPECT_EQ(outcome, AssertionHandOver::ApplicationClosing);
    QCoreApplication::processEvents();
    EXPECT_TRUE(askedSoFar().empty());
}

TEST(Debugger, TracerPidIsReadFromTheStatusText)
{
    EXPECT_EQ(TracerPidFromStatus("Name:\tx\nTracerPid:\t0\nUid:\t1\n"), 0);
    EXPECT_EQ(TracerPidFromStatus("Name:\tx\nTracerPid:\t4711\nUid:\t1\n"), 4711);
    EXPECT_EQ(TracerPidFromStatus("Name:\tx\n"), 0);
    EXPECT_EQ(TracerPidFromStatus("TracerPid:\tjunk\n"), 0);
    // An untraced process is not ended by a request to break into the debugger.
    if (!DebuggerAttached())
        InvokeDebugger();
}

TEST(DebugUtilHandler, ReplaceableAndEmptyHandler)
{
    DebugUtil& d = DebugUtil::Instance();
    EXPECT_EQ(DebugUtil::single.load(), &d);
    int calls = 0;
    unsigned seenLine = 0;
    d.setAssertHandler([&](const char*, unsigned int line, const char*, int* result) {
        ++calls;
        seenLine = line;
        if (result)
            *result = 5;
    });
    int r = 0;
    d.assertFailed("f", 9, "g", &r);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenLine, 9u);
    EXPECT_EQ(r, 5);
    TW_ASSERT(1 + 1 == 3);
    TW_ASSERT(true);
    EXPECT_EQ(calls, 2);
    d.setAssertHandler({});
    d.assertFailed("f", 9, "g", nullptr); // nothing happens
    d.setAssertHandler(&BasicAssert);
}
