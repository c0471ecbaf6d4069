#pragma once
// Gives the preset store (filter/presets/PresetStoreDialogs.h) its dialogs: the Preset
// Properties dialog and the questions of EditSettingsDlg, the message boxes and the folder
// chooser of PresetPrompts (so the test handlers of PresetPrompts answer the store too).
//
// Thread rule: GUI thread only.

// Installs the dialogs once; later calls do nothing. The preset browser and the editor window
// call it when they are made.
void InstallPresetStoreDialogs();
