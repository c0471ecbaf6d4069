// Upgrade of presets of the previous product version. The reader of the old preset document
// and the product's conversion of old parameters replace these bodies; until then no preset
// can be upgraded and the report says so.
#include "filter/Filter.h"

#include <QCoreApplication>

bool Filter::UpdateSetting(const QString&, const QString&, FilterParametersMap&, QString& report)
{
    report += QCoreApplication::translate("Filter", "Presets of the previous version cannot be upgraded yet.") +
              QLatin1Char('\n');
    return false;
}

bool Filter::UpdatePartialPreset(const QString& text, const QString& folder, FilterParametersMap& map,
                                 QString& report)
{
    return Filter::UpdateSetting(text, folder, map, report);
}
