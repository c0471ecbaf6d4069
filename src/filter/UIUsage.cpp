/*
 * Defines the two process-wide usage tables, both empty at program start.
 */
#include "filter/UIUsage.h"

QMap<QString, int> _UIUsage;
QMap<QString, QString> _UIUsageStates;
