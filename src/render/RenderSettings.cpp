#include "render/RenderSettings.h"

#include "imaging/qt/SettingsKeys.h"

#include <QSettings>

namespace RenderSettings {

int FavorSpeedFactor()
{
    QSettings settings;
    const QVariant value = settings.value(QLatin1String(SPEED_FAVOR_FACTOR_STR));
    if (!value.isValid())
        return 50;
    // Read as a whole number; a text such as "12.9" or "fast" is not one, and QVariant's
    // rounding of doubles (2.7 -> 3) is not wanted either.
    bool ok = false;
    const int factor = value.toString().trimmed().toInt(&ok);
    return ok ? factor : 50;
}

bool DisableGrain(const QString& filterName)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    settings.beginGroup(filterName);
    const bool disabled = settings.value(QLatin1String(DISABLE_GRAIN_STR), false).toBool();
    settings.endGroup();
    settings.endGroup();
    return disabled;
}

bool OutputOnNewLayer()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    const bool onNewLayer = settings.value(QLatin1String(OUTPUT_ON_NEW_LAYER_STR), true).toBool();
    settings.endGroup();
    return onNewLayer;
}

}  // namespace RenderSettings
