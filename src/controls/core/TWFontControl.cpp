#include "controls/core/TWFontControl.h"

QString TWFontControl::GetFontStyle(const QString& selector, FontSizeClass size, const QString& extra)
{
    // The size class may be any int (a caller can pass a size not listed in the enumeration);
    // printed as a general number it never carries a decimal point or trailing zeros.
    return QStringLiteral("%1 { font-size:%2pt; %3}")
        .arg(selector, QString::number(static_cast<double>(size), 'g', 6), extra);
}
