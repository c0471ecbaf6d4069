#pragma once
// What the preset browser needs of the editor window, which lives in a library above it: the
// window implements this interface and registers itself while it exists (SetPresetBrowserWindow);
// tests register a fake. Without a registered window, drops go nowhere and the panel cannot be
// dragged wider.
//
// Thread rule: GUI thread only.

#include <QList>
#include <QUrl>

class QWidget;

class IPresetBrowserWindow
{
public:
    virtual ~IPresetBrowserWindow() = default;
    // The window as a widget (for its screen); may be null.
    virtual QWidget* windowWidget() = 0;
    // Image files dropped on the browser (launch mode 1 only).
    virtual void urlsDropped(const QList<QUrl>& urls) = 0;
    // The widest the preset pane may become.
    virtual int maxSettingWidth() = 0;
};

void SetPresetBrowserWindow(IPresetBrowserWindow* window);
IPresetBrowserWindow* PresetBrowserWindow();
