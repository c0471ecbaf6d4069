// The compound parameter texts a preset or a peer may carry: tone curves, texture layers, the
// colour converter's six weights, colours and centre positions. The first byte picks the
// reader; the rest is the text.
#include "FuzzSupport.h"

#include "filter/params/ColorConverterData.h"
#include "filter/TextureLayers.h"
#include "filter/params/ToneCurve.h"
#include "imaging/qt/TWColor.h"
#include "render/CenterPosition.h"
#include "imaging/qt/ColorText.h"
#include "render/ToneTables.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeFilter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QString text = fuzz::Text(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0: {
        // A tone curve channel, then the spline sampled across its range.
        FilterParameters parameters;
        const int keys[] = {Keys::CErg, Keys::CEre, Keys::CEgr, Keys::CEbl};
        parameters.SetParameter(keys[(data[0] / 6) % 4], text);
        ToneCurve curve = GetToneCurve(parameters);
        curve.InitCurves();
        for (int channel = 0; channel < 4; ++channel)
            for (int i = 0; i <= 16; ++i)
                (void)curve.Sample(channel, float(i) / 16.0f);
        break;
    }
    case 1: {
        SingleLayer layer;
        layer.SetValueWithText(text);
        SingleLayer again;
        again.SetValueWithText(layer.GetValueAsText());
        break;
    }
    case 2: {
        MultipleLayers layers;
        layers.SetValueWithText(text);
        (void)layers.GetValueAsText();
        break;
    }
    case 3: {
        ColorConverterData converter;
        converter.SetValueWithText(text);
        (void)converter.GetValueAsText();
        break;
    }
    case 4: {
        TWColor color;
        color.SetComponentsFromText(text);
        (void)color.GetComponentsAsText();
        float rgb[3];
        UnitRGBFromColorText(text, rgb);
        break;
    }
    default: {
        const Vector2<float> centre = CenterPositionFromText(text);
        if (!std::isfinite(centre.x) || !std::isfinite(centre.y))
            __builtin_trap();
        break;
    }
    }
    return 0;
}
