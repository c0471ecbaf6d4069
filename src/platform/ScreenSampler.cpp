/*
 * Samples one screen pixel through Qt, and lets tests replace the real sampler through a
 * file-level pointer that Current consults on every call.
 */
#include "platform/ScreenSampler.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace {
// Not owned: whoever installs a sampler keeps it alive while it is installed.
const ScreenSampler* installed = nullptr;
}

std::optional<QRgb> ScreenSampler::ColorAt(const QPoint& global) const
{
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen)
        return std::nullopt;
    // grabWindow with window 0 takes coordinates relative to that screen, so the global point is
    // shifted by the screen's top-left corner.
    const QPoint local = global - screen->geometry().topLeft();
    const QPixmap grab = screen->grabWindow(0, local.x(), local.y(), 1, 1);
    if (grab.isNull())
        return std::nullopt;
    const QImage image = grab.toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    const QRgb pixel = image.pixel(0, 0);
    // Rebuilt with qRgb, so alpha is always 255 whatever the grabbed image held.
    return qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

const ScreenSampler& ScreenSampler::Current()
{
    static const ScreenSampler screen;
    return installed ? *installed : screen;
}

void ScreenSampler::Install(const ScreenSampler* sampler)
{
    installed = sampler;
}
