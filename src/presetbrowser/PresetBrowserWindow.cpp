/*
 * Keeps the drop target in a function-local QPointer, so a destroyed window reads back as null and
 * DeliverDroppedUrls returns false; invokeMethod finds the slot by its name.
 */
#include "presetbrowser/PresetBrowserWindow.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace {
QPointer<QObject>& target()
{
    static QPointer<QObject> window;
    return window;
}
}  // namespace

void SetPresetBrowserDropTarget(QObject* window)
{
    target() = window;
}

QObject* PresetBrowserDropTarget()
{
    return target().data();
}

bool DeliverDroppedUrls(const QList<QUrl>& urls)
{
    QObject* window = target().data();
    if (!window)
        return false;
    return QMetaObject::invokeMethod(window, "urlsDropped", Qt::DirectConnection, Q_ARG(QList<QUrl>, urls));
}
