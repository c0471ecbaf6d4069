#pragma once
// A tool button that also reports double-clicks (the zoom tool's double-click zooms to 1:1).
// GUI thread only.

#include <QToolButton>

class CustomButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CustomButton(QWidget* parent = nullptr) : QToolButton(parent) {}

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
