#pragma once
// The news button of the tool bar: a tool button with a small red badge over its top right
// corner that shows a short text (the number of unread news). Whoever owns the button writes
// badgeText and calls update(); an empty text paints the plain button.
//
// Badge geometry for a text of w x h pixels in the painter's font: a rounded rectangle of
// (w + 6) x (h + 3), its top 2 pixels below the button's top and its right edge 3 pixels inside
// the button's right edge; corner radius half the smaller side minus 1, but 4 when that is not
// above 4. GUI thread only.

#include <QRectF>
#include <QToolButton>

class NotifierButton : public QToolButton
{
public:
    explicit NotifierButton(QWidget* parent = nullptr) : QToolButton(parent) {}

    QString badgeText;

    struct Badge
    {
        QRectF rect;
        double radius = 0;
    };
    // The badge for a text box of textWidth x textHeight pixels on a button buttonWidth wide.
    static Badge BadgeGeometry(int buttonWidth, double textWidth, double textHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
};
