/*
 * Emits doubleClicked first, then lets the tool button handle the double-click as usual.
 */
#include "window/CustomButton.h"

void CustomButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QToolButton::mouseDoubleClickEvent(event);
}
