/*
 * Forwards toolkit strings to the core console writer as UTF-8.
 */
#include "imaging/qt/Console.h"

void TW_WriteToConsole(const QString& text) { TW_WriteToConsole(text.toStdString()); }
