#pragma once
// The user settings the render engine reads (native settings store, QSettings with the
// application's organisation and name). Each read opens its own QSettings object, so the
// functions may be called from any thread.

#include <QString>

namespace RenderSettings {

// The keys are those of imaging/qt/SettingsKeys.h.

// "Favor Speed Factor" as an int (default 50; a stored value that is not a whole number reads
// as the default). Not clamped: the block rules clamp.
int FavorSpeedFactor();
// "FilterDialog" / filterName / "Disable Grain" (default false).
bool DisableGrain(const QString& filterName);
// "FilterDialog" / "Output On New Layer" (default true).
bool OutputOnNewLayer();

}  // namespace RenderSettings
