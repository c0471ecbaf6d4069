#include "render/CenterPosition.h"

#include "imaging/qt/VignetteCenterText.h"

Vector2<float> CenterPositionFromText(const QString& text)
{
    // One parser for the pickers that write a centre and the engine that reads it.
    return VignetteCenterText::GetCenterPostionFromText(text);
}

Vector2<float> CenterPositionFromParameters(const FilterParameters& parameters, int key)
{
    if (!parameters.contains(key))
        return Vector2<float>(0.5f, 0.5f);
    return CenterPositionFromText(parameters.GetParameter<QString>(key));
}
