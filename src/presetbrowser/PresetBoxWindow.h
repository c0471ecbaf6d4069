#pragma once
// What a group preset box needs of the editor window. The window implements it; the box's
// signals are wired to the window by the window itself (CurrentParametersChanged ->
// SetValueWithKey, ValueChanged -> OnUIParameterChanged, AddUndoStep -> AddStepToUndoStack,
// the filter object's newSettingLoaded -> VerifyPreset). Tests give a fake.
//
// Thread rule: GUI thread only.

class QWidget;

class PresetBoxWindow
{
public:
    virtual ~PresetBoxWindow() = default;
    // True while an undo or redo step is applied.
    virtual bool IsInUndoRedo() const = 0;
    // True while the window copies the current parameters into its controls.
    virtual bool IsPushingParameters() const = 0;
    // Shows the preset's name and modified state in the title.
    virtual void UpdateWindowTitle() = 0;
    // The parent for the boxes' dialogs and questions (may be null).
    virtual QWidget* DialogParent() = 0;
};
