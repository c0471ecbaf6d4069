#pragma once
// What the test main set up before it built the application object.

#include <QByteArray>
#include <QString>

// The temporary folder holding home/, config/, data/ and appdata/ (LUMIVANE_APPDATA).
QString TestRoot();

// The style sheet written to appdata/styles/gray.txt before start.
inline QByteArray StartupStyleSheet()
{
    return "QWidget { color: #e6e6e6; }";
}
