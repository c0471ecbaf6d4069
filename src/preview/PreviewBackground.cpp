#include "preview/PreviewBackground.h"

#include "imaging/qt/SettingsKeys.h"
#include "imaging/qt/TWColor.h"

#include <QPainter>
#include <QImage>
#include <QSettings>

#include <algorithm>

namespace {

QColor ColorSetting(const QSettings& settings, const char* key, const char* fallback)
{
    TWColor colour;
    colour.SetComponentsFromText(QLatin1String(fallback));
    colour.SetComponentsFromText(settings.value(QLatin1String(key), QLatin1String(fallback)).toString());
    return toQColor(colour);
}

} // namespace

void CreateBackgroundBrush(QBrush& brush)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    bool ok = false;
    const int matte = settings.value(QStringLiteral("Preview Matte"), 0).toString().toInt(&ok);
    switch (ok ? matte : 0) {
    case 0:
        break;
    case 1:
        brush = QBrush(Qt::black);
        return;
    case 2:
        brush = QBrush(Qt::gray);
        return;
    case 3:
        brush = QBrush(Qt::white);
        return;
    case 4:
        brush = QBrush(ColorSetting(settings, "Custom Matte Color", "RGB: 0 255 255 "));
        return;
    default:
        return; // an unknown style leaves the caller's brush
    }
    int size = settings.value(QStringLiteral("Preview Checkerboard Size"), 8).toString().toInt(&ok);
    if (!ok)
        size = 8;
    // The size comes from the settings file: a square of at least 1 and at most 256 pixels keeps
    // the tile image small whatever the file holds.
    size = std::clamp(size, 1, 256);
    const QColor first = ColorSetting(settings, "Preview Checkerboard Color 1", "RGB: 204 204 204 ");
    const QColor second = ColorSetting(settings, "Preview Checkerboard Color 2", "RGB: 255 255 255 ");
    QImage tile(2 * size, 2 * size, QImage::Format_RGB32);
    tile.fill(first);
    QPainter painter(&tile);
    painter.fillRect(size, 0, size, size, second); // top right
    painter.fillRect(0, size, size, size, second); // bottom left
    painter.end();
    brush = QBrush(tile);
}
