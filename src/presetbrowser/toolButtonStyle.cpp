/*
 * A proxy style that draws every tool button as one fixed preset-menu image at the top left of its
 * menu area, and nothing else. Every other control is drawn by the base style.
 */
#include "presetbrowser/toolButtonStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

toolButtonStyle::toolButtonStyle(QStyle* base) : QProxyStyle(base) {}

void toolButtonStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const
{
    if (control == CC_ToolButton && qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
        const QRect menuPart = subControlRect(CC_ToolButton, option, SC_ToolButtonMenu, widget);
        // Saving and restoring leave the painter's state as the caller set it.
        painter->save();
        painter->drawPixmap(menuPart.topLeft(), QPixmap(QStringLiteral(":/icons/manage_preset_mac.png")));
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
