/*
 * Shows the plug-ins' wait window as a Qt modal dialog. The constructor registers this object's
 * static callbacks as the service, with the object as their context, and the destructor removes
 * them. RunModal keeps its stack-held dialog and the event table in members while exec blocks. The
 * other callbacks act on that dialog, and otherwise do nothing or report an empty frame. The event
 * filter relays activation changes as becoming or resigning main.
 */
#include "QtWaitWindow.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

QtWaitWindow::QtWaitWindow()
{
    // Positional initialisation: the callbacks must keep the order of the service struct's fields.
    const LumiWaitWindowService service = {this, RunModal, EndModal, SetFrame, GetFrame, OrderOut, OrderFront};
    LumiPlugin_SetWaitWindowService(&service);
}

QtWaitWindow::~QtWaitWindow() { LumiPlugin_SetWaitWindowService(nullptr); }

void QtWaitWindow::RunModal(void* context, const char* text, int width, int height, int tickMs,
                            const LumiWaitWindowEvents* events)
{
    auto* self = static_cast<QtWaitWindow*>(context);
    QDialog dialog;
    dialog.setWindowTitle(QString());
    auto* label = new QLabel(QString::fromUtf8(text ? text : ""), &dialog);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(label);
    dialog.resize(width, height);
    dialog.setModal(true);
    // Set before exec so callbacks arriving from inside the modal loop find the dialog; reset
    // after it returns so later calls do nothing.
    self->m_dialog = &dialog;
    self->m_events = events;
    dialog.installEventFilter(self);
    QTimer timer;
    timer.setInterval(tickMs);
    QObject::connect(&timer, &QTimer::timeout, [events] {
        if (events && events->tick)
            events->tick(events->context);
    });
    dialog.show();
    // Called after show, so a SetFrame made from opened moves a visible dialog.
    if (events && events->opened)
        events->opened(events->context);
    timer.start();
    dialog.exec();
    timer.stop();
    dialog.removeEventFilter(self);
    self->m_dialog = nullptr;
    self->m_events = nullptr;
}

bool QtWaitWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog && m_events) {
        if (event->type() == QEvent::WindowActivate && m_events->becameMain)
            m_events->becameMain(m_events->context);
        else if (event->type() == QEvent::WindowDeactivate && m_events->resignedMain)
            m_events->resignedMain(m_events->context);
    }
    // Events pass on unchanged; the filter only observes them.
    return QObject::eventFilter(watched, event);
}

void QtWaitWindow::EndModal(void* context)
{
    auto* self = static_cast<QtWaitWindow*>(context);
    // done(0) makes the exec inside RunModal return.
    if (self->m_dialog)
        self->m_dialog->done(0);
}

// Frames come with their origin at the bottom-left of the screen; Qt's is at the top-left.
void QtWaitWindow::SetFrame(void* context, int x, int y, int width, int height, int)
{
    auto* self = static_cast<QtWaitWindow*>(context);
    if (!self->m_dialog)
        return;
    const QScreen* screen = self->m_dialog->screen();
    // With no screen the height is 0, so the top becomes -y-height.
    const int screenHeight = screen ? screen->geometry().height() : 0;
    // Example: a screen 1080 high, y 400 and height 90 give top 1080-400-90 = 590, which puts the
    // window's bottom edge 400 above the screen's.
    self->m_dialog->setGeometry(x, screenHeight - y - height, width, height);
}

void QtWaitWindow::GetFrame(void* context, int* x, int* y, int* width, int* height)
{
    auto* self = static_cast<QtWaitWindow*>(context);
    QRect frame = self->m_dialog ? self->m_dialog->geometry() : QRect();
    const QScreen* screen = self->m_dialog ? self->m_dialog->screen() : nullptr;
    const int screenHeight = screen ? screen->geometry().height() : 0;
    if (x) *x = frame.x();
    // Reverses SetFrame's flip, giving back a bottom-left y.
    if (y) *y = screenHeight - frame.y() - frame.height();
    if (width) *width = frame.width();
    if (height) *height = frame.height();
}

void QtWaitWindow::OrderOut(void* context)
{
    auto* self = static_cast<QtWaitWindow*>(context);
    if (self->m_dialog)
        self->m_dialog->hide();
}

void QtWaitWindow::OrderFront(void* context)
{
    auto* self = static_cast<QtWaitWindow*>(context);
    if (self->m_dialog) {
        self->m_dialog->show();
        self->m_dialog->raise();
        self->m_dialog->activateWindow();
    }
}
