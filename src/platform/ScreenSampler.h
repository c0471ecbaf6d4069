#pragma once
// The colour of one screen pixel, for the screen eyedroppers: a 1 x 1 grab of the screen under
// a global position, as an opaque RGB value. A position on no screen, or a grab that fails (a
// platform that does not allow it), gives no colour: the eyedropper then commits nothing.
//
// Tests install a fake with Install(); Install(nullptr) returns to the real screen.
// GUI thread only (screen grabs need the GUI application).

#include <QPoint>
#include <QRgb>

#include <optional>

class ScreenSampler
{
public:
    virtual ~ScreenSampler() = default;

    virtual std::optional<QRgb> ColorAt(const QPoint& globalPosition) const;

    // The sampler in use: the installed one, or the real screen.
    static const ScreenSampler& Current();
    static void Install(const ScreenSampler* sampler);
};
