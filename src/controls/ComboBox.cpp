#include "controls/ComboBox.h"

#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &ComboBox::sanitize);
}

void ComboBox::sanitize(int new_index)
{
    if (new_index == -1) {
        // An entry that no longer exists (the list was cleared or shortened) cannot be restored:
        // asking for it would answer -1 again and recurse without end.
        if (lastIndex != -1 && lastIndex < count())
            setCurrentIndex(lastIndex);  // comes back here as an accepted index
        return;
    }
    lastIndex = new_index;
    emit sanitizedCurrentIndexChanged(new_index);
}

void ComboNoWheel::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
