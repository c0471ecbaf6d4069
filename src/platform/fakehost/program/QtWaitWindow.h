#pragma once
// The host simulator's wait window as a real window (Qt): a modal dialog with the plug-in's
// text, a 1 ms timer that ticks the plug-in, and the window's activation changes reported as
// becoming and resigning main. Installs itself as the plug-ins' wait-window service for its
// lifetime. GUI thread only.

#include "platform/hostapi/WaitWindow.h"

#include <QObject>

class QDialog;

class QtWaitWindow : public QObject
{
public:
    QtWaitWindow();
    ~QtWaitWindow() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void RunModal(void* context, const char* text, int width, int height, int tickMs,
                         const LumiWaitWindowEvents* events);
    static void EndModal(void* context);
    static void SetFrame(void* context, int x, int y, int width, int height, int redraw);
    static void GetFrame(void* context, int* x, int* y, int* width, int* height);
    static void OrderOut(void* context);
    static void OrderFront(void* context);

    QDialog* m_dialog = nullptr;
    const LumiWaitWindowEvents* m_events = nullptr;
};
