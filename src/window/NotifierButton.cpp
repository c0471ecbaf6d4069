/*
 * Draws the button with a badge on top: the plain tool button first, then, only when badgeText is
 * not empty, a red rounded rectangle sized from the text's bounding box, with the text centred in
 * it in white.
 */
#include "window/NotifierButton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

NotifierButton::Badge NotifierButton::BadgeGeometry(int buttonWidth, double textWidth, double textHeight)
{
    Badge badge;
    const double w = textWidth + 6;
    const double h = textHeight + 3;
    badge.rect = QRectF(buttonWidth - 3 - w, 2, w, h);
    // For a 10 x 14 text box, w = 16 and h = 17, so r = 16 / 2 - 1 = 7; on a 40-pixel button the
    // rectangle starts at x = 40 - 3 - 16 = 21. A 4 x 5 text gives r = 3, which is raised to 4.
    double r = std::min(w, h) / 2 - 1;
    if (r <= 4)
        r = 4;
    badge.radius = r;
    return badge;
}

void NotifierButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (badgeText.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The text is measured in the painter's current font, before the bold font below is set.
    const QRectF textBox = painter.fontMetrics().boundingRect(badgeText);
    const Badge badge = BadgeGeometry(width(), textBox.width(), textBox.height());
    painter.setPen(Qt::black);
    painter.setBrush(Qt::red);
    painter.drawRoundedRect(badge.rect, badge.radius, badge.radius);

    QFont font = painter.font();
    font.setPointSize(11);
    font.setFamily(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold); // 75 in the old weight scale
    painter.setFont(font);
    painter.setPen(Qt::white);
    QRectF box(0, 0, textBox.width(), textBox.height());
    box.moveCenter(badge.rect.center() + QPointF(0, 0.5));
    painter.drawText(box, Qt::AlignCenter, badgeText);
}
