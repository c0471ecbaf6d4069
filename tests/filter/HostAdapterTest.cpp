// What the filter object asks of the host adapter: colour conversions (also through TWColor's
// hook and the tone curve's grey eyedropper), the images' unsaved changes and the output size.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ToneCurve.h"
#include "imaging/qt/TWColor.h"

#include "QtPrinters.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// Records each conversion and answers ColorSpaceGray with grey in all four channels, echoing the
// input otherwise; images, keyed by ID, feed the ID list, the parameter maps and the current file.
class FakeAdapter : public IHostAdapter
{
public:
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override
    {
        ++conversions;
        lastFrom = from;
        lastTo = to;
        for (int i = 0; i < 4; ++i)
            out[i] = to == ColorSpaceGray ? grey : in[i];
    }
    IntRect GetLayerArea() override { return layer; }
    QList<int> GetAllIDs() override { return images.keys(); }
    FilterParametersMap GetParametersMap(int id) const override { return images.value(id); }
    // The lowest ID is current, or -1 when there are no images.
    int GetCurrentFile() override { return images.isEmpty() ? -1 : images.firstKey(); }
    QString GetFileName(int) override { return QString(); }

    int conversions = 0;
    ColorSpace lastFrom = ColorSpaceAny;
    ColorSpace lastTo = ColorSpaceAny;
    // 51 of 255 is 0.2, the control point the eyedropper check below expects.
    short grey = 51;
    // Corners, not a size: 110 - 10 = 100 and 70 - 20 = 50 give the (100, 50) that
    // OutputSizeDesired must return.
    IntRect layer{10, 20, 110, 70};
    QMap<int, FilterParametersMap> images;
};

}  // namespace

TEST(HostAdapter, ColourHookGoesToTheAdapterWhileTheFilterObjectLives)
{
    FakeAdapter adapter;
    {
        GeneralFilter general(&adapter, 0);
        EXPECT_EQ(TWColor::fnConvertColor.load(), &GeneralFilterConvertColor);
        TWColor color;
        color.SetRGB(10, 200, 30);
        unsigned char four[4];
        // Convert goes through the installed hook to the adapter, so the grey value is the
        // adapter's 51, not one TWColor computes.
        color.Convert(ColorSpaceGray, four);
        EXPECT_EQ(four[0], 51);
        EXPECT_EQ(adapter.lastFrom, ColorSpaceRGB);
        EXPECT_EQ(adapter.lastTo, ColorSpaceGray);

        // The grey eyedropper asks the host's conversion too.
        ToneCurve curve;
        curve.Reset(-1);
        const int before = adapter.conversions;
        // Setting the white point with the grey flag asks the host once; its answer 51 becomes the
        // last control point of curve 0, 51 / 255 = 0.2.
        curve.SetWhitePoint(color, true);
        EXPECT_EQ(adapter.conversions, before + 1);
        EXPECT_FLOAT_EQ(curve.GetControlPoints(0).back().first, 0.2f);
    }
    // No hook was installed before this filter object, so none is left after it.
    EXPECT_EQ(TWColor::fnConvertColor.load(), nullptr);
    EXPECT_EQ(pGenFilter, nullptr);
}

TEST(HostAdapter, ImagesHaveUnsavedChanges)
{
    FakeAdapter adapter;
    GeneralFilter general(&adapter, 0);
    EXPECT_FALSE(general.ImagesHaveUnsavedChanges());  // no images

    FilterParametersMap saved;
    saved.insert(Keys::FUsC, false);
    adapter.images.insert(0, saved);
    adapter.images.insert(3, saved);
    EXPECT_FALSE(general.ImagesHaveUnsavedChanges());
    // A default map holds only the three per-locale maps, without 'FUsC'.
    adapter.images.insert(5, FilterParametersMap());  // no 'FUsC': counts as unsaved
    EXPECT_TRUE(general.ImagesHaveUnsavedChanges());
    FilterParametersMap changed;
    changed.insert(Keys::FUsC, true);
    adapter.images.insert(5, changed);
    EXPECT_TRUE(general.ImagesHaveUnsavedChanges());

    GeneralFilter withoutAdapter(nullptr, 0);
    // Without an adapter there are no images to ask, so the answer is false.
    EXPECT_FALSE(withoutAdapter.ImagesHaveUnsavedChanges());
}

TEST(HostAdapter, OutputSizeIsTheLayerSize)
{
    FakeAdapter adapter;
    GeneralFilter general(&adapter, 0);
    EXPECT_EQ(general.OutputSizeDesired(), Vector2<int>(100, 50));

    IntRect out;
    general.GetFilter()->OutputAreaDesired(IntRect(1, 2, 3, 4), IntRect(0, 0, 9, 9), 2.0,
                                           general.CurrentParameters(), out);
    EXPECT_EQ(out, IntRect(1, 2, 3, 4));
}
