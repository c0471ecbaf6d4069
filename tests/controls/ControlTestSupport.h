#pragma once
// Small helpers for the widget tests of the controls: a shown, active top-level window (so focus
// and key events behave as for a user) and a key-code literal.

#include <QApplication>
#include <QTest>
#include <QWidget>

inline void ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window, 2000);
}

constexpr int Code(const char (&c)[5])
{
    return (static_cast<unsigned char>(c[0]) << 24) | (static_cast<unsigned char>(c[1]) << 16)
           | (static_cast<unsigned char>(c[2]) << 8) | static_cast<unsigned char>(c[3]);
}
