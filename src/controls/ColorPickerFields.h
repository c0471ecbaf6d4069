#pragma once
// The parts of the colour dialog: the square field (TWColorPicker) that shows and sets two
// components of a colour for the value of the third, the vertical bar (TWColorLuminancePicker)
// that shows and sets that third, dominant component, the two-colour swatch (TWColorShowLabel:
// current colour above, initial colour below; drag and drop of colours; a click on the lower
// half reverts) and the percent field (TWPercentSpinBox).
//
// Components (DominantComponentId) and the two others each dominant one leaves, the first
// across the field, the second up it:
//   0 hue        -> 1 saturation, 2 value       3 red   -> 4 green, 5 blue
//   1 saturation -> 0 hue, 2 value              4 green -> 3 red, 5 blue
//   2 value      -> 0 hue, 1 saturation         5 blue  -> 3 red, 4 green
// Hue runs 0..359 (-1 for a grey), everything else 0..255. The bar holds a hue as 0..255 for
// 0..360 degrees (factor 360/255); a hue of 360 is painted as 0. An id above 5 paints black.
//
// The widgets know nothing of each other: the dialog connects them. GUI thread only.

#include "imaging/qt/TWColor.h"

#include <QColor>
#include <QFrame>
#include <QMetaType>
#include <QPixmap>
#include <QSpinBox>

enum DominantComponentId {
    HSV_H = 0,
    HSV_S = 1,
    HSV_V = 2,
    RGB_R = 3,
    RGB_G = 4,
    RGB_B = 5,
    LAB_L = 6,
    LAB_A = 7,
    LAB_B = 8,
};

struct TWColorComponentValue
{
    int id = 0;  // a DominantComponentId
    float value = 0;
};

Q_DECLARE_METATYPE(TWColorComponentValue)
Q_DECLARE_METATYPE(DominantComponentId)
Q_DECLARE_METATYPE(TWColor)

// The first and second component a dominant id leaves; false (nothing changed) for ids above 5.
bool NonDominantComponentIds(int dominant, int& first, int& second);

class TWColorPicker : public QFrame
{
    Q_OBJECT
public:
    explicit TWColorPicker(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    void setIndicatorLocation(const QPoint& point);  // contents-relative
    QColor pointToColor(const QPoint& point) const;
    QPoint currentColorToPoint() const;
    int pointTo1stNonDominantValue(const QPoint& point) const;
    int pointTo2ndNonDominantValue(const QPoint& point) const;
    void UpdateNonDominantComponentIds();

    int DominantId() const { return dominantId; }
    int DominantValue() const { return dominantValue; }
    TWColorComponentValue First() const { return first; }
    TWColorComponentValue Second() const { return second; }
    bool HasCachedImage() const { return !cache.isNull(); }

signals:
    void newNonDominantValues(TWColorComponentValue _1stComponent, TWColorComponentValue _2ndComponent);
    void needCurrentColor();

public slots:
    void setDominantColorComponent(DominantComponentId new_component);
    void setDominantValue(int value);
    void setCurrentColor(const QColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Discard() { cache = QPixmap(); }

    int dominantId = 2;
    int dominantValue = 100;
    TWColorComponentValue first{0, 0};
    TWColorComponentValue second{1, 0};
    QPixmap cache;
};

class TWColorLuminancePicker : public QWidget
{
    Q_OBJECT
public:
    explicit TWColorLuminancePicker(QWidget* parent = nullptr);

    int y2val(int y) const;
    int val2y(int v) const;
    QColor valueToColor(int v) const;
    QColor positionToColor(int y) const;
    QColor color() const { return valueToColor(dominantValue); }
    void updateFromMouse(QPointF position);
    void UpdateNonDominantComponentIds();

    int DominantId() const { return dominantId; }
    int DominantValue() const { return dominantValue; }
    bool HasCachedImage() const { return !cache.isNull(); }

    // Hue degrees of a bar value (0..255 -> 0..360).
    static int BarValueToHue(int v);

signals:
    void newColor(QColor c);
    void newDominantValue(int dominant_value);
    void needCurrentColor();

public slots:
    void setDominantColorComponent(DominantComponentId new_component);
    void setDominantValue(int v);
    void setNonDominantComponentValues(TWColorComponentValue first, TWColorComponentValue second);
    void setCurrentColor(const QColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Discard() { cache = QPixmap(); }

    int dominantId = 2;
    int dominantValue = 100;
    TWColorComponentValue first{0, 100.0f};
    TWColorComponentValue second{1, 100.0f};
    QPixmap cache;
};

class TWColorShowLabel : public QFrame
{
    Q_OBJECT
public:
    TWColorShowLabel(QWidget* parent, const TWColor& color);

    void setColor(const TWColor& color) { current = color; }  // the caller repaints
    void setColor(QColor color) { current = TWColor(color); }
    TWColor currentColor() const { return current; }
    TWColor initialColor() const { return initial; }

signals:
    void colorDropped(QRgb rgb);
    void colorReverted(const TWColor& original_color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QRect LowerHalf() const;

    TWColor current;
    TWColor initial;
    bool pressed = false;
    QPoint pressPosition;
};

// A percent field over a unit value (255 for 8-bit components): setValue(127.5) shows 50,
// value() gives back 127.5. Setting from code never emits valueChanged.
class TWPercentSpinBox : public QSpinBox
{
public:
    TWPercentSpinBox(QWidget* parent, float unit);
    void setValue(double v);
    double value() const;

private:
    float unit;
};
