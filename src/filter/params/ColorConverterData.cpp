/*
 * Converts the six mixer weights to and from their blank-separated text form; a text that does not
 * split into six words leaves every weight as it was.
 */
#include "filter/params/ColorConverterData.h"

#include <QStringList>

#include <cmath>

namespace {
// Six significant digits: 0.1234567 is written as "0.123457", so a round trip through text can
// change a weight slightly.
inline QString Number(double v) { return QString::number(v, 'g', 6); }

inline double ReadNumber(const QString& word)
{
    bool ok = false;
    const double v = word.toDouble(&ok);
    return (ok && std::isfinite(v)) ? v : 0.0;
}
}  // namespace

QString ColorConverterData::GetValueAsText() const
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(Number(reds), Number(yellows), Number(greens), Number(cyans), Number(blues), Number(magentas));
}

void ColorConverterData::SetValueWithText(const QString& text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (words.size() != 6)
        return;
    reds = ReadNumber(words[0]);
    yellows = ReadNumber(words[1]);
    greens = ReadNumber(words[2]);
    cyans = ReadNumber(words[3]);
    blues = ReadNumber(words[4]);
    magentas = ReadNumber(words[5]);
}
