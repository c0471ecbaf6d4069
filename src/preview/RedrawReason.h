#pragma once
// Why the editor window redraws the preview. The preview view always reports a change of the
// visible geometry (2); the window's own timer ticks (1) and parameter changes (3) reach the same
// scheduler. Other values do nothing there.

#include <QMetaType>

enum RedrawReason : int {
    RedrawTimerTick = 1,         // a tick of the window's redraw timer
    RedrawGeometry = 2,          // zoom, scroll position or view size changed
    RedrawViewChanged = 2,       // the window's name for the same reason
    RedrawParametersChanged = 3, // the parameters or the display settings changed
};

Q_DECLARE_METATYPE(RedrawReason)
