#pragma once
// A host adapter for the colour tests: a launch mode of choice (3: the plug-in server, whose
// dialog has CMYK fields), colour conversion by the built-in rules, fixed host colours. Building
// a FakeColorFilter makes it the filter object's adapter (pGenFilter) for the test's lifetime.

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "imaging/qt/TWColor.h"

class FakeColorHost : public IHostAdapter
{
public:
    explicit FakeColorHost(int mode) : mode(mode) {}
    int mode;
    int conversions = 0;

    IntRect GetLayerArea() override { return IntRect(); }
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override
    {
        ++conversions;
        TWColor::DefaultConvertColor(from, in, to, out);
    }
    int GetCurrentFile() override { return -1; }
    FilterParametersMap GetParametersMap(int) const override { return {}; }
    QString GetFileName(int) override { return QString(); }
    QList<int> GetAllIDs() override { return {}; }
    int launchMode() override { return mode; }
    void GetForegroundColor(ColorSpace& space, short* c) override
    {
        space = ColorSpaceRGB;
        c[0] = 10, c[1] = 20, c[2] = 30, c[3] = 0;
    }
};

struct FakeColorFilter
{
    explicit FakeColorFilter(int mode) : host(mode), filter(&host, 0) {}
    FakeColorHost host;
    GeneralFilter filter;
};
