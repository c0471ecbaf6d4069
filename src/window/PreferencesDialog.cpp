#include "window/PreferencesDialog.h"

#include "imaging/qt/TWColor.h"
#include "preview/PreviewBackground.h"

#include <QComboBox>
#include <QPainter>
#include <QSettings>

namespace {

QColor StoredColor(const QSettings& settings, const char* key, const char* fallback)
{
    TWColor colour;
    colour.SetComponentsFromText(QString::fromLatin1(fallback));
    colour.SetComponentsFromText(settings.value(QString::fromLatin1(key), QString::fromLatin1(fallback)).toString());
    return toQColor(colour);
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    m_color1 = StoredColor(settings, "Preview Checkerboard Color 1", "RGB: 204 204 204 ");
    m_color2 = StoredColor(settings, "Preview Checkerboard Color 2", "RGB: 255 255 255 ");
    m_custom = StoredColor(settings, "Custom Matte Color", "RGB: 0 255 255 ");
}

void PreferencesDialog::CreateBackgroundBrush(QBrush& brush)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    bool ok = false;
    const int style = settings.value(QStringLiteral("Preview Matte"), 0).toString().toInt(&ok);
    // The preview's own helper draws styles 0 to 4 (the scene and the navigator call it too);
    // a style this version does not know keeps the caller's brush.
    if (ok && style >= 0 && style <= 4)
        ::CreateBackgroundBrush(brush);
}

QList<QImage> PreferencesDialog::BackgroundStyleImages(const QColor& color1, const QColor& color2, const QColor& custom)
{
    QImage base(24, 24, QImage::Format_RGB32);
    base.fill(Qt::black);
    {
        QPainter p(&base);
        p.fillRect(1, 1, 22, 22, Qt::white);
        p.fillRect(2, 2, 20, 20, Qt::black);
    }
    auto withInterior = [&base](const QColor& colour) {
        QImage image = base.copy();
        QPainter p(&image);
        p.fillRect(2, 2, 20, 20, colour);
        return image;
    };
    QImage grid = withInterior(color1);
    {
        QPainter p(&grid);
        p.fillRect(2, 2, 10, 10, color2);
        p.fillRect(12, 12, 10, 10, color2);
    }
    return {grid, base, withInterior(QColor(160, 160, 164)), withInterior(Qt::white), withInterior(custom)};
}

void PreferencesDialog::FillBackgroundStyleImages(QComboBox* control)
{
    if (!control)
        return; // the dialog's own style box comes with its controls
    control->setIconSize(QSize(24, 24));
    const QList<QImage> images = BackgroundStyleImages(m_color1, m_color2, m_custom);
    for (int i = 0; i < control->count() && i < images.size(); ++i)
        control->setItemIcon(i, QIcon(QPixmap::fromImage(images.at(i))));
}
