/*
 * Narrows tool buttons and combo boxes by adjusting the widths the platform style computes.
 */
#include "controls/ToolBarStyle.h"

ToolBarStyle::ToolBarStyle() : QProxyStyle(nullptr) {}

QSize ToolBarStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Only the width shrinks; heights and every other content type pass through unchanged.
    if (type == CT_ToolButton)
        result.rwidth() -= 6;
    else if (type == CT_ComboBox)
        result.rwidth() -= 15;
    return result;
}
