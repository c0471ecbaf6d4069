/*
 * Writes a key's four bytes as text, most significant byte first.
 */
#include "filter/params/ParameterKeys.h"

QString KeyToText(int key)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int c = (static_cast<unsigned int>(key) >> shift) & 0xFF;
        text += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('?');
    }
    return text;
}
