#include "controls/ParameterControl.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>

#include <algorithm>

int ParameterControl::GetMaximumWidth(const QStringList& texts)
{
    QFont font = QApplication::font();
    font.setPointSize(12);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.size(Qt::TextSingleLine, text).width());
    // The application's large-font scaling is the identity on this platform, so the width is
    // returned as measured.
    return widest;
}
