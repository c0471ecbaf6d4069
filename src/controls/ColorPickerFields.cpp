/*
 * Implements the colour dialog's square field, vertical bar, two-colour swatch and percent box.
 * The field and the bar share one component mapping: ColorOfComponents builds a colour from a
 * dominant component and the two others, SplitIntoComponents takes a colour apart, and
 * NonDominantComponentIds names the two other ids. Each picker keeps its rendered gradient in a
 * pixmap, which is rebuilt on the next paint after Discard() or a size change. So every change
 * that alters the gradient goes through Discard() before update(). The widgets only emit signals;
 * keeping them in step is left to whatever connects them.
 */
#include "controls/ColorPickerFields.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

namespace {
const double kHueFactor = 1.411764705882353;  // 360 / 255

// An opaque HSV colour; a hue of 360 (or more) wraps to the same hue. Out-of-range arguments
// give an invalid colour (drawn black) without the toolkit's warning.
QColor Hsv(int h, int s, int v)
{
    // For example, 360 becomes 0 and 725 becomes 5. A hue of -1 passes through as the hue of a
    // grey; anything lower is rejected below.
    if (h >= 360)
        h %= 360;
    if (h < -1 || s < 0 || s > 255 || v < 0 || v > 255)
        return QColor();
    return QColor::fromHsv(h, s, v);
}

QColor Rgb(int r, int g, int b)
{
    // Any channel outside 0..255 yields an invalid colour, which the painters below draw black.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        return QColor();
    return QColor(r, g, b);
}

// The colour of a dominant component's value and the two other components' values (in the
// order NonDominantComponentIds gives them); invalid for ids above 5.
QColor ColorOfComponents(int dominantId, int dominant, int first, int second)
{
    switch (dominantId) {
    case 0: return Hsv(dominant, first, second);
    case 1: return Hsv(first, dominant, second);
    case 2: return Hsv(first, second, dominant);
    case 3: return Rgb(dominant, first, second);
    case 4: return Rgb(first, dominant, second);
    case 5: return Rgb(first, second, dominant);
    default: return QColor();
    }
}

// The reverse: c's value of the dominant component and of the two others (hue in degrees);
// nothing changes for ids above 5.
void SplitIntoComponents(const QColor& c, int dominantId, int& dominant, float& first, float& second)
{
    switch (dominantId) {
    case 0: dominant = c.hsvHue(); first = c.hsvSaturation(); second = c.value(); break;
    case 1: dominant = c.hsvSaturation(); first = c.hsvHue(); second = c.value(); break;
    case 2: dominant = c.value(); first = c.hsvHue(); second = c.hsvSaturation(); break;
    case 3: dominant = c.red(); first = c.green(); second = c.blue(); break;
    case 4: dominant = c.green(); first = c.red(); second = c.blue(); break;
    case 5: dominant = c.blue(); first = c.red(); second = c.green(); break;
    default: break;
    }
}
}  // namespace

bool NonDominantComponentIds(int dominant, int& first, int& second)
{
    // Row i holds the first and second ids for dominant id i, as in the header's table.
    static const int table[6][2] = {{1, 2}, {0, 2}, {0, 1}, {4, 5}, {3, 5}, {3, 4}};
    if (dominant < 0 || dominant > 5)
        return false;
    first = table[dominant][0];
    second = table[dominant][1];
    return true;
}

// ---------------------------------------------------------------------------------------------
TWColorPicker::TWColorPicker(QWidget* parent) : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_NoSystemBackground);
    setIndicatorLocation(QPoint(100, 100));
}

QSize TWColorPicker::sizeHint() const
{
    return QSize(300 + 2 * frameWidth(), 300 + 2 * frameWidth());
}

// Maps x to the first component. The range is 0..360 when that component is the hue (dominant
// saturation or value), else 0..255. Example: a 300-pixel contents rect gives span 299, and x 150
// maps to 150*255/299 = 127. For ids above 5 the scale stays 0, so every x maps to 0.
int TWColorPicker::pointTo1stNonDominantValue(const QPoint& p) const
{
    const QRect c = contentsRect();
    const int span = c.right() - c.left();
    int scale = 0;
    if (dominantId == 1 || dominantId == 2)
        scale = 360;
    else if (dominantId == 0 || (dominantId >= 3 && dominantId <= 5))
        scale = 255;
    return span > 0 ? p.x() * scale / span : 0;
}

// Maps y to the second component, inverted so the top is 255: with span 299, y 0 gives 255 and y
// 299 gives 0. A rect with no height gives 255.
int TWColorPicker::pointTo2ndNonDominantValue(const QPoint& p) const
{
    const QRect c = contentsRect();
    const int span = c.bottom() - c.top();
    return span > 0 ? 255 - p.y() * 255 / span : 255;
}

QColor TWColorPicker::pointToColor(const QPoint& p) const
{
    return ColorOfComponents(dominantId, dominantValue, pointTo1stNonDominantValue(p), pointTo2ndNonDominantValue(p));
}

// Inverts the two point mappings, so the indicator sits where a click would produce the current
// first and second values. Ids above 5 put it at the origin.
QPoint TWColorPicker::currentColorToPoint() const
{
    float scale;
    if (dominantId == 1 || dominantId == 2)
        scale = 360.0f;
    else if (dominantId == 0 || (dominantId >= 3 && dominantId <= 5))
        scale = 255.0f;
    else
        return QPoint(0, 0);
    const QRect c = contentsRect();
    const int x = static_cast<int>(static_cast<float>(c.right() - c.left()) * first.value / scale);
    const int y = static_cast<int>(static_cast<float>(c.bottom() - c.top()) * (255.0f - second.value) / 255.0f);
    return QPoint(x, y);
}

// A point outside the contents rect is clamped into it before conversion, so a drag past an edge
// pins the value at that end of the range. An unchanged pair returns early and skips the repaint.
// The cached gradient stays valid here because only the indicator moves.
void TWColorPicker::setIndicatorLocation(const QPoint& point)
{
    const QRect c = contentsRect();
    QPoint p = point;
    if (!c.contains(p)) {
        p.setX(std::clamp(p.x(), c.left(), std::max(c.left(), c.right() - 1)));
        p.setY(std::clamp(p.y(), c.top(), std::max(c.top(), c.bottom() - 1)));
    }
    const int x = pointTo1stNonDominantValue(p), y = pointTo2ndNonDominantValue(p);
    if (x == first.value && y == second.value)
        return;
    first.value = static_cast<float>(x);
    second.value = static_cast<float>(y);
    update();
}

void TWColorPicker::mousePressEvent(QMouseEvent* event)
{
    // Positions are made contents-relative first. The signal goes out on every press and move,
    // even when setIndicatorLocation changed nothing.
    setIndicatorLocation(event->position().toPoint() - contentsRect().topLeft());
    emit newNonDominantValues(first, second);
}

void TWColorPicker::mouseMoveEvent(QMouseEvent* event)
{
    setIndicatorLocation(event->position().toPoint() - contentsRect().topLeft());
    emit newNonDominantValues(first, second);
}

// With hue dominant, dominantValue receives degrees here, and ColorOfComponents passes them
// straight to Hsv; the bar keeps its hue as 0..255 instead. The gradient depends on dominantValue,
// hence Discard().
void TWColorPicker::setCurrentColor(const QColor& c)
{
    SplitIntoComponents(c, dominantId, dominantValue, first.value, second.value);
    Discard();
    update();
}

void TWColorPicker::setDominantValue(int value)
{
    dominantValue = value;
    Discard();
    update();
}

void TWColorPicker::UpdateNonDominantComponentIds()
{
    NonDominantComponentIds(dominantId, first.id, second.id);
}

// Only the ids change here, and the cache is kept. A receiver of needCurrentColor that answers
// with setCurrentColor re-splits the colour under the new id and discards the cache.
void TWColorPicker::setDominantColorComponent(DominantComponentId id)
{
    dominantId = id;
    UpdateNonDominantComponentIds();
    emit needCurrentColor();
}

void TWColorPicker::resizeEvent(QResizeEvent* event)
{
    Discard();
    update();
    QFrame::resizeEvent(event);
}

void TWColorPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect c = contentsRect();
    // The gradient takes one pointToColor call per pixel, 90,000 for a 300-by-300 field. It is
    // therefore cached and rebuilt only after Discard() or a resize. Invalid colours, from ids
    // above 5, are painted black.
    if (cache.isNull() || cache.size() != c.size()) {
        QImage image(c.size(), QImage::Format_RGB32);
        for (int y = 0; y < c.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < c.width(); ++x) {
                const QColor color = pointToColor(QPoint(x, y));
                line[x] = color.isValid() ? color.rgb() : qRgb(0, 0, 0);
            }
        }
        cache = QPixmap::fromImage(image);
    }
    painter.drawPixmap(c.topLeft(), cache);
    const QPoint centre = c.topLeft() + currentColorToPoint();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    // A black ring 14 pixels across with a white ring of 12 inside keeps the indicator visible on
    // both light and dark gradients.
    painter.drawEllipse(QRect(centre - QPoint(7, 7), QSize(14, 14)));
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(centre - QPoint(6, 6), QSize(12, 12)));
}

// ---------------------------------------------------------------------------------------------
TWColorLuminancePicker::TWColorLuminancePicker(QWidget* parent) : QWidget(parent) {}

// Rounds v * 360/255 to the nearest degree: 128 gives 181, and 255 gives 360, which Hsv paints as
// 0.
int TWColorLuminancePicker::BarValueToHue(int v)
{
    return static_cast<int>(std::floor(static_cast<float>(v) * kHueFactor + 0.5));
}

// The bar keeps 6 pixels at each end for the marker. Since 1530 is 6*255, this is 255 -
// (y-6)*255/d, with d the usable height. Example: height 300 gives d 287, so y 6 maps to 255 and y
// 293 to 0. Points above y 6 are capped at 255. Points past y 293 go negative, and updateFromMouse
// raises them to 0.
int TWColorLuminancePicker::y2val(int y) const
{
    const int d = height() - 13;
    if (d <= 0)
        return 255;
    return std::min(255, 255 - (y * 255 - 1530) / d);
}

// The inverse of y2val, used to place the marker: with d 287, value 255 sits at y 6 and value 0 at
// y 293.
int TWColorLuminancePicker::val2y(int v) const
{
    const int d = height() - 13;
    return 6 + d * (255 - v) / 255;
}

QColor TWColorLuminancePicker::valueToColor(int v) const
{
    return ColorOfComponents(dominantId, dominantId == 0 ? BarValueToHue(v) : v, static_cast<int>(first.value),
                             static_cast<int>(second.value));
}

// With hue dominant, each row shows a pure hue at full saturation and value, whatever the other
// two components are. For other ids, each row is the current colour with that row's dominant
// value.
QColor TWColorLuminancePicker::positionToColor(int y) const
{
    const int v = y2val(y);
    if (dominantId == 0)
        return Hsv(BarValueToHue(v), 255, 255);
    return valueToColor(v);
}

// Only the lower bound needs clamping, because y2val caps the top at 255. Both signals go out on
// every press and move. newDominantValue carries degrees for a hue bar and the raw 0..255 value
// otherwise.
void TWColorLuminancePicker::updateFromMouse(QPointF position)
{
    const int v = y2val(static_cast<int>(position.y()));
    if (v != dominantValue) {
        dominantValue = std::max(0, v);
        Discard();
        update();
    }
    emit newDominantValue(dominantId == 0 ? BarValueToHue(dominantValue) : dominantValue);
    emit newColor(valueToColor(dominantValue));
}

void TWColorLuminancePicker::mousePressEvent(QMouseEvent* event)
{
    updateFromMouse(event->position());
}

void TWColorLuminancePicker::mouseMoveEvent(QMouseEvent* event)
{
    updateFromMouse(event->position());
}

void TWColorLuminancePicker::setDominantValue(int v)
{
    if (v == dominantValue)
        return;
    // The value is clamped into 0..255. The early return skips the repaint only on an exact match
    // with the stored value.
    dominantValue = std::clamp(v, 0, 255);
    Discard();
    update();
}

void TWColorLuminancePicker::setNonDominantComponentValues(TWColorComponentValue f, TWColorComponentValue s)
{
    first = f;
    second = s;
    Discard();
    update();
    // New non-dominant values change every row of a non-hue bar, so the image is rebuilt and the
    // resulting colour is reported at once.
    emit newColor(valueToColor(dominantValue));
}

void TWColorLuminancePicker::setCurrentColor(const QColor& c)
{
    SplitIntoComponents(c, dominantId, dominantValue, first.value, second.value);
    if (dominantId == 0) // the bar holds the hue as 0..255
        dominantValue = std::clamp(static_cast<int>(std::floor(c.hsvHueF() * 255 + 0.5)), 0, 255);
    Discard();
    update();
}

void TWColorLuminancePicker::UpdateNonDominantComponentIds()
{
    NonDominantComponentIds(dominantId, first.id, second.id);
}

void TWColorLuminancePicker::setDominantColorComponent(DominantComponentId id)
{
    dominantId = id;
    UpdateNonDominantComponentIds();
    emit needCurrentColor();
    // Unlike the field, the bar drops its cache here, because its rows depend on the id directly.
    Discard();
    update();
}

void TWColorLuminancePicker::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    // The gradient image starts at (1, 6) inside a shaded panel. One colour fills each row. The 10
    // pixels on the right hold the triangular marker, which points at val2y of the current value.
    const QRect panel(QPoint(0, 4), QPoint(w - 10, h - 5));
    const QSize imageSize(std::max(0, w - 11), std::max(0, h - 10));
    QPainter painter(this);
    if (cache.isNull() || cache.size() != imageSize) {
        QImage image(imageSize, QImage::Format_RGB32);
        for (int j = 0; j < imageSize.height(); ++j) {
            const QColor color = positionToColor(j);
            const QRgb rgb = color.isValid() ? color.rgb() : qRgb(0, 0, 0);
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(j));
            std::fill_n(line, imageSize.width(), rgb);
        }
        cache = QPixmap::fromImage(image);
    }
    painter.drawPixmap(1, 6, cache);
    qDrawShadePanel(&painter, panel, palette(), true, 1, nullptr);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::white);
    const int y = val2y(dominantValue);
    const QPoint triangle[3] = {QPoint(w - 9, y), QPoint(w - 2, y + 7), QPoint(w - 2, y - 7)};
    painter.drawPolygon(triangle, 3, Qt::OddEvenFill);
}

// ---------------------------------------------------------------------------------------------
TWColorShowLabel::TWColorShowLabel(QWidget* parent, const TWColor& color)
    : QFrame(parent), current(color), initial(color)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAcceptDrops(true);
}

QRect TWColorShowLabel::LowerHalf() const
{
    const QRect c = contentsRect();
    // The revert area is the bottom n rows, where n is half the contents height rounded down.
    const int n = c.height() / 2;
    return QRect(c.left(), c.top() + n, c.width(), n);
}

void TWColorShowLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect c = contentsRect();
    const int n = c.height() / 2;
    painter.fillRect(QRect(c.left(), c.top(), c.width(), n), current.ToQColor());
    painter.fillRect(LowerHalf(), initial.ToQColor());
}

void TWColorShowLabel::mousePressEvent(QMouseEvent* event)
{
    // The recorded press lets mouseMoveEvent tell a drag from a click and lets mouseReleaseEvent
    // ignore releases that did not start here.
    pressed = true;
    pressPosition = event->position().toPoint();
}

void TWColorShowLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed)
        return;
    // A drag starts only once the pointer moves beyond the platform's drag distance. pressed is
    // cleared before exec, so a later release cannot count as a revert click.
    if ((pressPosition - event->position().toPoint()).manhattanLength() <= QApplication::startDragDistance())
        return;
    auto* mime = new QMimeData;
    mime->setColorData(current.ToQColor());
    QPixmap picture(30, 20);
    picture.fill(current.ToQColor());
    QPainter painter(&picture);
    painter.drawRect(0, 0, 28, 18);
    painter.end();
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(picture);
    pressed = false;
    drag->exec(Qt::CopyAction);
}

void TWColorShowLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed)
        return;
    pressed = false;
    // Reverting works by signal only: current is left unchanged, and the signal carries the
    // initial colour.
    if (LowerHalf().contains(event->position().toPoint()))
        emit colorReverted(initial);
}

void TWColorShowLabel::dragEnterEvent(QDragEnterEvent* event)
{
    if (qvariant_cast<QColor>(event->mimeData()->colorData()).isValid())
        event->accept();
    else
        event->ignore();
}

void TWColorShowLabel::dragLeaveEvent(QDragLeaveEvent*) {}

void TWColorShowLabel::dropEvent(QDropEvent* event)
{
    const QColor color = qvariant_cast<QColor>(event->mimeData()->colorData());
    if (!color.isValid()) {
        event->ignore();
        return;
    }
    // The dropped colour replaces the current one and is reported as a QRgb.
    current = TWColor(color);
    update();
    emit colorDropped(current.ToQColor().rgb());
    event->accept();
}

// ---------------------------------------------------------------------------------------------
TWPercentSpinBox::TWPercentSpinBox(QWidget* parent, float unit) : QSpinBox(parent), unit(unit)
{
    setRange(0, 100);
}

void TWPercentSpinBox::setValue(double v)
{
    // Signals are blocked so that setting from code emits nothing, and the earlier blocking state
    // is restored afterwards. Example: unit 255 and v 127.5 give floor(50 + 0.5) = 50.
    const bool was = blockSignals(true);
    QSpinBox::setValue(static_cast<int>(std::floor(v * 100 / unit + 0.5)));
    blockSignals(was);
}

double TWPercentSpinBox::value() const
{
    // The inverse scale: 50 with unit 255 gives 127.5. Because setValue rounds to a whole percent,
    // other values do not survive the round trip exactly.
    return QSpinBox::value() * static_cast<double>(unit) / 100;
}
