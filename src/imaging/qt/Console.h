#pragma once
// Console lines that work with or without the toolkit's event loop. The plain lines
// (const char*, std::string) are the imaging core's (imaging/Console.h); the alert box is in
// imaging/qt/widgets/Alert.h.
#include <QString>

#include <string>

#include "imaging/Console.h"

// Converts with QString::toStdString() (UTF-8) and writes that.
void TW_WriteToConsole(const QString& text);
