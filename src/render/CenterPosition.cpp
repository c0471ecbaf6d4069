#include "render/CenterPosition.h"

#include <QStringList>

#include <cmath>

Vector2<float> CenterPositionFromText(const QString& text)
{
    const Vector2<float> middle(0.5f, 0.5f);
    if (text.isEmpty())
        return middle;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return middle;
    float x = parts[0].toFloat();
    float y = parts[1].toFloat();
    // "nan" and "inf" convert; a centre must stay a usable position.
    if (!std::isfinite(x))
        x = 0.5f;
    if (!std::isfinite(y))
        y = 0.5f;
    return Vector2<float>(x, y);
}

Vector2<float> CenterPositionFromParameters(const FilterParameters& parameters, int key)
{
    if (!parameters.contains(key))
        return Vector2<float>(0.5f, 0.5f);
    return CenterPositionFromText(parameters.GetParameter<QString>(key));
}
