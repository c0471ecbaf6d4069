/*
 * Builds the brush painted behind transparent preview pixels from the FilterDialog settings. Matte
 * values 1 to 4 give a solid colour, and any other value gives a tiled checkerboard.
 */
#include "preview/PreviewMatte.h"

#include "imaging/qt/TWColor.h"

#include <QPainter>
#include <QPixmap>
#include <QSettings>

namespace {
// The fallback text is applied first, then the stored text over it.
QColor ColorSetting(const QSettings& settings, const char* key, const char* fallback)
{
    TWColor color;
    color.SetComponentsFromText(QString::fromLatin1(fallback));
    color.SetComponentsFromText(settings.value(QString::fromLatin1(key)).toString());
    return color.ToQColor();
}
}  // namespace

void PreviewMatte::CreateBackgroundBrush(QBrush& brush)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    // A missing setting reads as 0, and so does any value outside 1 to 4, so both take the
    // checkerboard branch.
    switch (settings.value(QStringLiteral("Preview Matte"), 0).toInt()) {
    case 1:
        brush = QBrush(Qt::black);
        return;
    case 2:
        brush = QBrush(QColor(128, 128, 128));
        return;
    case 3:
        brush = QBrush(Qt::white);
        return;
    case 4:
        brush = QBrush(ColorSetting(settings, "Custom Matte Color", "RGB: 0 255 255 "));
        return;
    default: {
        int size = settings.value(QStringLiteral("Preview Checkerboard Size"), 8).toInt();
        // This range keeps the tile between 2 and 1024 pixels square.
        if (size < 1 || size > 512)
            size = 8;
        const QColor first = ColorSetting(settings, "Preview Checkerboard Color 1", "RGB: 204 204 204 ");
        const QColor second = ColorSetting(settings, "Preview Checkerboard Color 2", "RGB: 255 255 255 ");
        // The tile is two squares wide and high, with the first colour at top left and bottom
        // right and the second in the other two. For example, size 8 gives a 16×16 tile that the
        // brush repeats.
        QPixmap tile(2 * size, 2 * size);
        tile.fill(first);
        QPainter painter(&tile);
        painter.fillRect(size, 0, size, size, second);
        painter.fillRect(0, size, size, size, second);
        // Painting ends before the tile is handed to the brush.
        painter.end();
        brush = QBrush(tile);
    }
    }
}
