#include "filter/UIUsage.h"

QMap<QString, int> _UIUsage;
