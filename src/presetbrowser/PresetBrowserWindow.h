#pragma once
// Where files dropped on the preset browser go: the editor window, which lives in a library above
// this one, through its slot "urlsDropped(QList<QUrl>)". The panel factory (RegisterPresetBrowserPanel)
// makes the window the target; tests set an object of their own. Without a target drops go nowhere.
//
// Thread rule: GUI thread only.

#include <QList>
#include <QUrl>

class QObject;

void SetPresetBrowserDropTarget(QObject* window);
QObject* PresetBrowserDropTarget();
// Hands the URLs to the target's urlsDropped slot; false without a target or such a slot.
bool DeliverDroppedUrls(const QList<QUrl>& urls);
