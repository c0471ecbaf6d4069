#include "presetbrowser/PresetBrowserWindow.h"

namespace {
IPresetBrowserWindow* s_window = nullptr;
}

void SetPresetBrowserWindow(IPresetBrowserWindow* window)
{
    s_window = window;
}

IPresetBrowserWindow* PresetBrowserWindow()
{
    return s_window;
}
