#pragma once
// The style of a group preset box's manage button: draws only the picture
// ":/icons/manage_preset_mac.png" at the top-left corner of the tool button's menu part (no
// frame, hover background, arrow or the button's own icon); everything else is drawn by the
// style it wraps (the application's style unless another is given).

#include <QProxyStyle>

class toolButtonStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit toolButtonStyle(QStyle* base = nullptr);
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
