/*
 * Implements the screenless wait window. The constructor registers this object and its static
 * callbacks as the plug-ins' wait-window service, and the destructor clears that service. RunModal
 * counts ticks until EndModal sets ended_, which can happen from the opened or tick callback or
 * from a scripted action. Scripted events and actions are keyed by the loop's tick number.
 * SetFrame and GetFrame share current_, which RunModal resets first.
 */
#include "platform/fakehost/FakeWaitWindow.h"

#include <chrono>
#include <thread>

namespace lumi::fakehost {

FakeWaitWindow::FakeWaitWindow()
{
    const LumiWaitWindowService service = {this, RunModal, EndModal, SetFrame, GetFrame, OrderOut, OrderFront};
    LumiPlugin_SetWaitWindowService(&service);
}

FakeWaitWindow::~FakeWaitWindow() { LumiPlugin_SetWaitWindowService(nullptr); }

void FakeWaitWindow::RunModal(void* context, const char* text, int width, int height, int tickMs,
                              const LumiWaitWindowEvents* events)
{
    auto* self = static_cast<FakeWaitWindow*>(context);
    self->texts_.push_back(text ? text : "");
    self->contentWidth_ = width;
    self->contentHeight_ = height;
    // Each loop starts at the origin with the content size, so a GetFrame before any SetFrame
    // reports, for example, {0, 0, 300, 120}.
    self->current_ = {0, 0, width, height, false};
    ++self->opened_;
    self->open_ = true;
    self->ended_ = false;
    self->timedOut_ = false;
    if (events && events->opened)
        events->opened(events->context);
    // The counter is per loop, so script keys count from 1 in every loop, while ticks_ adds up
    // over all loops.
    int tick = 0;
    while (!self->ended_) {
        // With maxTicks_ 3, ticks 1 to 3 run; the fourth increment sets timedOut_ and stops the
        // loop before tick 4's callbacks.
        if (++tick > self->maxTicks_) {
            self->timedOut_ = true;
            break;
        }
        ++self->ticks_;
        if (events && events->tick)
            events->tick(events->context);
        const auto range = self->script_.equal_range(tick);
        // Events stop once something sets ended_, but all of this tick's actions below still run.
        for (auto it = range.first; it != range.second && !self->ended_; ++it) {
            if (it->second == Event::BecomeMain && events && events->becameMain)
                events->becameMain(events->context);
            if (it->second == Event::ResignMain && events && events->resignedMain)
                events->resignedMain(events->context);
        }
        const auto actions = self->actions_.equal_range(tick);
        for (auto it = actions.first; it != actions.second; ++it)
            it->second();
        // There is no sleep once ended, and a tickMs of 0 loops without pausing.
        if (!self->ended_ && tickMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
    }
    self->open_ = false;
}

// This only sets the flag, which the loop checks at its next test, so it may be called from inside
// any of the loop's callbacks.
void FakeWaitWindow::EndModal(void* context) { static_cast<FakeWaitWindow*>(context)->ended_ = true; }

void FakeWaitWindow::SetFrame(void* context, int x, int y, int width, int height, int redraw)
{
    auto* self = static_cast<FakeWaitWindow*>(context);
    self->current_ = {x, y, width, height, redraw != 0};
    self->frames_.push_back(self->current_);
}

void FakeWaitWindow::GetFrame(void* context, int* x, int* y, int* width, int* height)
{
    const auto* self = static_cast<FakeWaitWindow*>(context);
    if (x) *x = self->current_.x;
    if (y) *y = self->current_.y;
    if (width) *width = self->current_.width;
    if (height) *height = self->current_.height;
}

void FakeWaitWindow::OrderOut(void* context) { ++static_cast<FakeWaitWindow*>(context)->hidden_; }
void FakeWaitWindow::OrderFront(void* context) { ++static_cast<FakeWaitWindow*>(context)->shown_; }

} // namespace lumi::fakehost
