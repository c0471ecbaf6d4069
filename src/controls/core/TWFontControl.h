#pragma once
// Font sizes of the user interface as style-sheet fragments. Widgets get their font size from
// the style sheet this builds, so that one product style sheet can still override it.
//
//     label->setStyleSheet(TWFontControl::GetFontStyle("QLabel", TWFontControl::Size12, QString()));
//     // "QLabel { font-size:12pt; }"
//
// Pure text work: usable from any thread and without a GUI application.

#include <QString>

class TWFontControl
{
public:
    // The value of a size class is its point size.
    enum FontSizeClass {
        Size10 = 10,
        Size12 = 12,
        Size14 = 14,
        Size17 = 17,
        Size36 = 36,
    };

    // "%1 { font-size:%2pt; %3}" with the selector, the point size of the size class (shortest
    // number form: 12 gives "12") and the extra style text as given (it supplies its own closing
    // ";" and blank, if any).
    static QString GetFontStyle(const QString& selector, FontSizeClass size, const QString& extra);
};
