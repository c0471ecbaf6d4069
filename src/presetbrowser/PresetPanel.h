#pragma once
// What the editor window asks of its preset panel (the visual preset browser on the left). The
// panel registers itself in tempLeftWidget while it exists; the window skips every call while the
// pointer is null, so a window without a browser (tests, a build without one) works unchanged.
//
// A panel factory registered here builds the panel for a window; without one the window's left
// pane shows an empty placeholder.
//
// GUI thread only.

#include <QString>

#include <functional>

class QWidget;

class IPresetPanel
{
public:
    virtual ~IPresetPanel() = default;
    // The panel's widget, placed in the window's left pane.
    virtual QWidget* Widget() = 0;
    // The browser no longer shows a preset as chosen.
    virtual void deselectSelectedSetting() = 0;
    // Shows the preset of that category, name and kind as chosen.
    virtual void MarkAsSelected(const QString& category, const QString& name, bool user) = 0;
    // Leaves any filter or search, so that every preset is listed.
    virtual void showAllf() = 0;
    // Scrolls the chosen preset into view.
    virtual void ensureSelectedIsVisible() = 0;
    // Applies the next or previous preset of the list.
    virtual void movetoNextSetting() = 0;
    virtual void movetoPreviousSetting() = 0;
    // Limits the panel's width while the window resizes.
    virtual void setMaximumPanelWidth(int width) = 0;
};

// The window's preset panel; null while none exists.
extern IPresetPanel* tempLeftWidget;

// Builds the preset panel of a window (the window widget is the panel's parent). The panel's
// owner is the Qt parent tree; it clears tempLeftWidget when destroyed.
using PresetPanelFactory = std::function<IPresetPanel*(QWidget* window)>;
void SetPresetPanelFactory(PresetPanelFactory factory);
const PresetPanelFactory& RegisteredPresetPanelFactory();
