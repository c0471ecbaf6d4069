/*
 * Holds the wait-window service in force as process-wide state, starting with a headless one. Its
 * runModal calls opened, then ticks with a sleep of tickMs between ticks until endModal sets a
 * flag. Its frame calls only store and return four numbers. Installing copies the caller's table;
 * null puts the headless table back.
 */
#include "platform/hostapi/WaitWindow.h"

#include <chrono>
#include <thread>

namespace {

// The headless default: no window, the ticks alone.
struct HeadlessWindow {
    bool ended = false;
    int frame[4] = {0, 0, 0, 0};
};
HeadlessWindow s_headless;

void HeadlessRun(void*, const char*, int width, int height, int tickMs, const LumiWaitWindowEvents* events)
{
    // Clears the flag so that a run after an earlier endModal does not return at once.
    s_headless.ended = false;
    s_headless.frame[0] = s_headless.frame[1] = 0;
    s_headless.frame[2] = width;
    s_headless.frame[3] = height;
    if (events && events->opened)
        events->opened(events->context);
    while (!s_headless.ended) {
        if (events && events->tick)
            events->tick(events->context);
        // Checking the flag again lets an endModal from the tick return without a last sleep; with
        // tickMs 0 or less the loop ticks without pause.
        if (!s_headless.ended && tickMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
    }
}
void HeadlessEnd(void*) { s_headless.ended = true; }
void HeadlessSetFrame(void*, int x, int y, int w, int h, int)
{
    s_headless.frame[0] = x;
    s_headless.frame[1] = y;
    s_headless.frame[2] = w;
    s_headless.frame[3] = h;
}
void HeadlessGetFrame(void*, int* x, int* y, int* w, int* h)
{
    if (x) *x = s_headless.frame[0];
    if (y) *y = s_headless.frame[1];
    if (w) *w = s_headless.frame[2];
    if (h) *h = s_headless.frame[3];
}
void HeadlessNothing(void*) {}

const LumiWaitWindowService kHeadless = {nullptr,          HeadlessRun,     HeadlessEnd,    HeadlessSetFrame,
                                         HeadlessGetFrame, HeadlessNothing, HeadlessNothing};
LumiWaitWindowService s_service = kHeadless;


} // namespace

extern "C" {

void LumiPlugin_SetWaitWindowService(const LumiWaitWindowService* service)
{
    s_service = service ? *service : kHeadless;
}

const LumiWaitWindowService* LumiPlugin_WaitWindowService(void) { return &s_service; }

} // extern "C"
