#include "imaging/qt/ColorText.h"

#include "imaging/Pixel.h"
#include "imaging/PixelOrganization.h"
#include "imaging/qt/TWColor.h"

void UnitRGBFromColorText(const QString& text, float rgb[3])
{
    TWColor color;
    color.SetComponentsFromText(text);
    if (color.GetColorSpace() == ColorSpaceRGB) {
        // The same value SetPixelUnit writes for an RGB pixel: the low eight bits / 255.
        for (int k = 0; k < 3; ++k)
            rgb[k] = static_cast<float>((color.GetComponent(k) & 0xFF) / 255.0);
        return;
    }
    Pixel<float> pixel(PixelOrganization::RGB());
    color.SetPixelUnit(pixel);
    for (int k = 0; k < 3; ++k)
        rgb[k] = pixel.samples[k];
}
