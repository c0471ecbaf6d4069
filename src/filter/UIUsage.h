#pragma once
// The process-wide usage-counter table: how often the user did something, by counter name.
// An absent name counts from 0, so counting is `++_UIUsage[QStringLiteral("Setting Saved")]`.
// The usage report of a run reads the table when it is built.
//
// Thread rule: GUI thread only (every counted action is a user action).

#include <QMap>
#include <QString>

extern QMap<QString, int> _UIUsage;

// Its companion: the state of interface elements by name ("On"/"Off", "Docked"/"Floating"); an
// assignment replaces the text. Reported with the counters.
extern QMap<QString, QString> _UIUsageStates;
