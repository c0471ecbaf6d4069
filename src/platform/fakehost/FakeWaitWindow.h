#pragma once
// The host simulator's wait window without a screen: it installs itself as the plug-ins' wait-
// window service (WaitWindow.h) for its lifetime, runs the modal loop as ticks, and records
// what a test looks at: the texts shown, every frame set, how often it was opened, hidden and
// shown. Window events are scripted by tick number (become main, resign main), so a test plays
// the user leaving the wait window and coming back.
//
// A loop that nobody ends stops after maxTicks ticks (TimedOut() then tells so), so a faulty
// run cannot hang a test. Host's main thread only.

#include "platform/hostapi/WaitWindow.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumi::fakehost {

struct WaitFrame {
    int x, y, width, height;
    bool redraw;
};

class FakeWaitWindow {
public:
    enum class Event { BecomeMain, ResignMain };

    FakeWaitWindow();
    ~FakeWaitWindow();
    FakeWaitWindow(const FakeWaitWindow&) = delete;
    FakeWaitWindow& operator=(const FakeWaitWindow&) = delete;

    // Plays event after the given tick (1-based) of the next modal loops.
    void ScriptEvent(int afterTick, Event event) { script_.emplace(afterTick, event); }
    // Runs action after the given tick (e.g. the server's OK arriving late).
    void ScriptAction(int afterTick, std::function<void()> action) { actions_.emplace(afterTick, std::move(action)); }
    void SetMaxTicks(int ticks) { maxTicks_ = ticks; }

    const std::vector<std::string>& Texts() const { return texts_; }
    const std::vector<WaitFrame>& Frames() const { return frames_; }
    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    int Opened() const { return opened_; }
    int Ticks() const { return ticks_; }
    int Hidden() const { return hidden_; }
    int Shown() const { return shown_; }
    bool IsOpen() const { return open_; }
    bool TimedOut() const { return timedOut_; }

private:
    static void RunModal(void* context, const char* text, int width, int height, int tickMs,
                         const LumiWaitWindowEvents* events);
    static void EndModal(void* context);
    static void SetFrame(void* context, int x, int y, int width, int height, int redraw);
    static void GetFrame(void* context, int* x, int* y, int* width, int* height);
    static void OrderOut(void* context);
    static void OrderFront(void* context);

    std::multimap<int, Event> script_;
    std::multimap<int, std::function<void()>> actions_;
    int maxTicks_ = 200000;
    std::vector<std::string> texts_;
    std::vector<WaitFrame> frames_;
    WaitFrame current_{0, 0, 0, 0, false};
    int contentWidth_ = 0, contentHeight_ = 0;
    int opened_ = 0, ticks_ = 0, hidden_ = 0, shown_ = 0;
    bool open_ = false, ended_ = false, timedOut_ = false;
};

} // namespace lumi::fakehost
