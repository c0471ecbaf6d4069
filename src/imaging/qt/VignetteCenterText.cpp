#include "imaging/qt/VignetteCenterText.h"

#include <QStringList>

#include <cmath>
#include <limits>

float VignetteCenterText::ReadCoordinate(const QString& piece)
{
    // QString::toDouble reads the C locale's form (".", sign, exponent) and skips surrounding
    // white space, but it also accepts "nan" and "inf" and reports an overflow only through ok:
    // every value that cannot be a position reads as 0, as an unreadable piece does.
    bool ok = false;
    const double value = piece.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(value);
}

Vector2<float> VignetteCenterText::GetCenterPostionFromText(const QString& text)
{
    const Vector2<float> middle(0.5f, 0.5f);
    if (text.isEmpty())
        return middle;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return middle;
    return Vector2<float>(ReadCoordinate(pieces[0]), ReadCoordinate(pieces[1]));
}
