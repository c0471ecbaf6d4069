#pragma once
// The preferences dialog. What exists so far: the background drawn behind transparent parts of
// the preview and the navigator (CreateBackgroundBrush, which needs no dialog) and the icons of a
// background-style box (FillBackgroundStyleImages), drawn from the dialog's colours, which it
// reads from the settings store ("FilterDialog": "Preview Checkerboard Color 1" and "... 2",
// "Custom Matte Color").
//
// Style icons, 24 x 24: a black frame, a white ring one pixel wide, the interior (pixels 2..21)
// black (item 1), grey 160, 160, 164 (item 2), white (item 3), the checkerboard colour 1 with the
// top-left and bottom-right 10 x 10 squares in colour 2 (item 0), the custom colour (item 4).
//
// GUI thread only.

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>

class QComboBox;

class PreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

    // The brush of the stored background style: 0 checkerboard (a texture of 2c x 2c pixels,
    // colour 2 in the bottom-left and top-right squares), 1 black, 2 grey (160, 160, 164), 3 white,
    // 4 the custom colour; any other style leaves the brush as it was.
    static void CreateBackgroundBrush(QBrush& brush);
    // The five style icons for these colours, in item order 0..4.
    static QList<QImage> BackgroundStyleImages(const QColor& color1, const QColor& color2, const QColor& custom);

    QColor CheckerboardColor1() const { return m_color1; }
    QColor CheckerboardColor2() const { return m_color2; }
    QColor CustomMatteColor() const { return m_custom; }

public slots:
    // Draws the style icons into control (icon size 24 x 24), one per existing item.
    void FillBackgroundStyleImages(QComboBox* control = nullptr);

private:
    QColor m_color1;
    QColor m_color2;
    QColor m_custom;
};
